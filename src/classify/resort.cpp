#include "classify/resort.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

// Resorting must be clear again however the re-sort ends.
class ResortingGuard {
public:
    explicit ResortingGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~ResortingGuard() { flag_ = false; }
    ResortingGuard(const ResortingGuard&) = delete;
    ResortingGuard& operator=(const ResortingGuard&) = delete;

private:
    bool& flag_;
};

std::optional<int> DecimalValue(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || rest != end) return std::nullopt;
    return value;
}

// Moves every listed row of grid to the scratch grid and leaves grid with its
// one empty row.
void CollectRows(MailGrid& grid, int& rows, MailGrid& temp, ResortReport& report) {
    for (int row = 1; row < rows; ++row)
        AppendMailRow(temp, grid, row);
    report.ShowRowsCollected(rows - 1);
    for (int row = rows - 1; row >= 1; --row)
        RemoveMailRow(grid, row);
    rows = grid.RowCount() - 1;
    grid.SetHeaderChecked(false);
    grid.PlaceCaptionsFor(rows);
}

// Judges the mail of one scratch row again and writes it to the grid chosen.
// A row without a message number (the empty row of empty grids) is skipped.
void Reclassify(ResortContext& c, int row) {
    const MailGrid& temp = c.TempGrid;
    const std::optional<int> number = DecimalValue(temp.Cell(ColNumber, row));
    if (!number) return;
    c.Mail.MailNumber = *number;
    c.Mail.MailSize = DecimalValue(temp.Cell(ColSize, row)).value_or(0);
    c.Mail.MailSubject = temp.Cell(ColSubject, row);
    c.Mail.MailFrom = temp.Cell(ColFrom, row);
    c.Mail.MailTo = temp.Cell(ColTo, row);
    if (const std::optional<int> stored = DecimalValue(temp.Cell(ColReason, row))) c.Reason = *stored;

    // A mail that keeps its stored code keeps the evidence stored with it.
    Evidence evidence;
    evidence.Rule = temp.Row(row).Evidence;
    const bool good = Checkmail(c.Mail, c.Settings, c.Lists, c.Texts, c.Reason, &evidence);

    MailSummary written = c.Mail;
    written.MailDate = temp.Cell(ColDate, row);
    MailGrid& grid = good ? c.GoodGrid : c.BadGrid;
    int& rows = good ? c.GoodRows : c.BadRows;
    WriteMailRow(grid, rows, written, c.Reason, std::nullopt, DescribeEvidence(evidence));
    grid.PlaceCaptionsFor(rows);
}

}  // namespace

int SpamLevelAtPosition(int position) {
    return 4 - std::clamp(position, 0, 4);
}

int LevelHelpText(int position) {
    return 109 + std::clamp(position, 0, 4);
}

bool LevelScrollbarChange(int position, ResortContext& c, ResortReport& report) {
    c.Settings.SpamLevel = SpamLevelAtPosition(position);
    report.ShowLevelHelp(LevelHelpText(position));
    if (c.DeletedSome || !c.Connected || !c.MailboxIdle) return false;
    // A move of the control while a re-sort waits for a retrieval only sets the
    // level: a nested re-sort would empty the grids under the running one.
    if (c.Settings.Resorting) return false;

    ResortingGuard resorting(c.Settings.Resorting);
    c.TempGrid.EmptyAllCells();
    CollectRows(c.GoodGrid, c.GoodRows, c.TempGrid, report);
    CollectRows(c.BadGrid, c.BadRows, c.TempGrid, report);

    const int lastRow = c.TempGrid.RowCount() - 1;
    for (c.ScanNumber = 1; c.ScanNumber <= lastRow; ++c.ScanNumber)
        Reclassify(c, c.ScanNumber);

    for (int row = lastRow; row >= 1; --row)
        RemoveMailRow(c.TempGrid, row);
    return true;
}
