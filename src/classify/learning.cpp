/*
 * Turns the user's corrections into list changes. MoveTickedRows takes each ticked row's sender
 * address from SenderAddress, teaches it with TeachSender and then moves the row. AddPickedLine
 * appends a subject word or a recipient line chosen from the lines PickerLines offers. Source rows
 * are removed only after the scan, and the first failed list change ends a move.
 */
#include "classify/learning.h"

#include <algorithm>

namespace {

bool IsBlankOrControl(char c) {
    // The unsigned cast keeps bytes from 0x80 up as text; only the blank and bytes below it are
    // trimmed.
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Without(std::string_view text, std::string_view removed) {
    std::string result;
    std::copy_if(text.begin(), text.end(), std::back_inserter(result),
                 [&](char c) { return removed.find(c) == std::string_view::npos; });
    return result;
}

}  // namespace

std::string SenderAddress(std::string_view sender) {
    const std::size_t bracket = sender.find('<');
    std::string_view part = sender;
    // A "<" at position 0 keeps the whole text, so "<b>" still gives "b" once the brackets are
    // dropped.
    if (bracket != std::string_view::npos && bracket >= 1) part = sender.substr(bracket + 1);
    // The 60-character cut comes before trimming, so blanks after the bracket use up part of it.
    part = part.substr(0, 60);
    return Without(Trimmed(part), "\"<>");
}

std::vector<std::string> PickerLines(std::string_view cellText) {
    const std::string_view text = Trimmed(cellText);
    // The whole trimmed text is always the first line: "cheap pills" gives "cheap pills", "cheap"
    // and "pills"; a single word gives one line.
    std::vector<std::string> lines{std::string(text)};
    if (text.find(' ', 1) == std::string_view::npos) return lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Past the last blank, find gives npos, which is clamped to the end so the final word is
        // still taken.
        const std::size_t blank = std::min(text.find(' ', start), text.size());
        if (blank > start)  // several blanks in a row give no empty line
            lines.emplace_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    return lines;
}

std::string AliasEntry(std::string_view line) {
    return Without(line, "\"<>");
}

namespace {

// Teaches one sender: it joins one list and leaves the other.
ListResult TeachSender(EditableList& joined, EditableList& left, const std::string& address) {
    // The removal is tried only after the addition succeeded, so a failed save leaves the other
    // list untouched.
    if (ListResult added = joined.AddUnlessPresent(address); !added) return added;
    return left.RemoveEvery(address);
}

void PlaceCaptions(MailGrid& grid, int rows) {
    // Fires only when the grid reaches exactly this row count, not for every later row.
    if (rows == CaptionShiftRows + 1) grid.SetCaptionsShifted(true);
}

}  // namespace

MoveResult MoveTickedRows(const MailGrids& grids, GridSide from, ListSet& lists) {
    MailGrid& source = grids.Grid(from);
    MailGrid& target = grids.Grid(Opposite(from));
    EditableList& joined = from == GridSide::Bad ? lists.Friends : lists.Spammers;
    EditableList& left = from == GridSide::Bad ? lists.Spammers : lists.Friends;

    MoveResult result;
    std::vector<int> moved;
    for (int row = 1; row <= source.UsedRows(); ++row) {
        if (!source.IsChecked(row)) continue;
        MailRow mail = source.Row(row);
        const ListResult taught = TeachSender(joined, left, SenderAddress(mail.From));
        if (!taught) {
            result.Error = taught.Message;
            break;
        }
        mail.Verdict = Opposite(from);  // the user's verdict now
        AppendMailRow(target, std::move(mail));
        PlaceCaptions(target, target.NextFreeRow());
        moved.push_back(row);
    }
    result.Moved = static_cast<int>(moved.size());
    // Removing from the highest index down keeps lower indices valid: with rows 2 and 5 ticked, 5
    // goes first; removing 2 first would shift the old row 5 to 4.
    for (auto row = moved.rbegin(); row != moved.rend(); ++row)
        RemoveMailRow(source, *row);
    if (source.NextFreeRow() < CaptionShiftRows + 1) source.SetCaptionsShifted(false);
    source.SetHeaderChecked(false);
    return result;
}

PickResult AddPickedLine(ListSet& lists, int column, PickButton button,
                         const std::optional<std::string>& line) {
    PickResult result;
    std::string entry;
    if (column == ColSubject) {
        result.List = button == PickButton::Good ? ListKind::GoodWords : ListKind::BadWords;
        if (line) entry = *line;
    } else if (column == ColTo && button == PickButton::Good) {
        result.List = ListKind::Aliases;
        if (line) entry = AliasEntry(*line);
    } else {
        return result;
    }
    // List is already set here, so a result with no picked line still names the list the button
    // would fill.
    if (!line) {
        result.Outcome = PickOutcome::NoLineSelected;
        return result;
    }
    EditableList& list = lists.Of(result.List);
    // The title record of the file is no word of the list: it is not counted.
    auto words = [&list] { return static_cast<int>(list.UserEntries().size()); };
    result.CountBefore = words();
    const ListResult added = list.Append(entry);
    result.Outcome = added ? PickOutcome::Added : PickOutcome::Failed;
    result.Error = added.Message;
    result.CountAfter = words();
    return result;
}
