#pragma once
// Learning from mails: moving ticked rows between GOOD MAILS and BAD MAILS
// teaches the sender to the friends or the spammers, and the word picker adds a
// word of a subject to the good or bad words, or a recipient to the aliases.
// Every list change is saved at once; a failed save stops the operation and
// its message reaches the user.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classify/mailgrid.h"
#include "lists/lists.h"

// The bare address of a sender text: what follows the first "<" when that is
// not the first character (else the text itself), at most 60 characters,
// without surrounding blanks and control characters, quotes and angle brackets.
std::string SenderAddress(std::string_view sender);

// The cell's text trimmed, then, when it holds a blank after its first
// character, each blank-separated word on a line of its own.
std::vector<std::string> PickerLines(std::string_view cellText);

// A picked recipient line as stored in the aliases: without quotes and angle brackets.
std::string AliasEntry(std::string_view line);

// The two visible grids.
struct MailGrids {
    MailGrid& Good;
    MailGrid& Bad;

    MailGrid& Grid(GridSide side) const { return side == GridSide::Good ? Good : Bad; }
};

struct [[nodiscard]] MoveResult {
    int Moved = 0;      // rows moved and taught
    std::string Error;  // empty when every ticked row was moved

    bool Ok() const { return Error.empty(); }
};

// "Add  to Good Mails" (from Bad) and "Add to Bad Mails   " (from Good): each
// ticked row's sender joins the list of the target side (friends for Good,
// spammers for Bad) unless it is there, leaves the other list, and the row
// moves. Both lists are reread first, so entries another face saved stay. A
// list that cannot be read or saved stops the move at that row: it and the
// rows after it stay where they are. The source's header box is unticked.
MoveResult MoveTickedRows(const MailGrids& grids, GridSide from, ListSet& lists);

// The word picker's two buttons.
enum class PickButton {
    Good,
    Bad
};

enum class PickOutcome {
    Nothing,         // the button does nothing for this column
    NoLineSelected,  // the user picked no line; no list changed
    Added,
    Failed,  // the list could not be saved; Result says why
};

struct [[nodiscard]] PickResult {
    PickOutcome Outcome = PickOutcome::Nothing;
    ListKind List = ListKind::GoodWords;
    int CountBefore = 0;  // entries of the list before the addition
    int CountAfter = 0;
    std::string Error;
};

// A subject's line goes to the good or bad words, a recipient's line (Good
// button only) to the aliases without quotes and angle brackets. Equal entries
// are not looked for: the same word can be added twice.
PickResult AddPickedLine(ListSet& lists, int column, PickButton button,
                         const std::optional<std::string>& line);
