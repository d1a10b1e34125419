#include "classify/resort.h"

#include <algorithm>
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

// Moves every listed row of grid to the scratch grid and leaves grid with its
// one empty row.
int CollectRows(MailGrid& grid, MailGrid& temp, ResortReport& report) {
    const int used = grid.UsedRows();
    for (int row = 1; row <= used; ++row)
        AppendMailRow(temp, grid.Row(row));
    report.ShowRowsCollected(used);
    if (used > 0) RemoveMailRows(grid, 1, used);
    grid.SetHeaderChecked(false);
    grid.PlaceCaptionsFor(grid.NextFreeRow());
    return used;
}

// Judges the mail of one scratch row again and writes it to the grid chosen.
// A row without a message number (the empty row of empty grids) is skipped.
std::optional<GridSide> Reclassify(ResortContext& c, int row) {
    const MailRow& stored = c.TempGrid.Row(row);
    if (!stored.NamesMail()) return std::nullopt;
    c.Mail.MailNumber = stored.Number;
    c.Mail.MailSize = stored.Size;
    c.Mail.MailSubject = stored.Subject;
    c.Mail.MailFrom = stored.From;
    c.Mail.MailTo = stored.To;
    c.Reason = stored.Reason;

    // A mail that keeps its stored code keeps the evidence stored with it.
    Evidence evidence;
    evidence.Rule = stored.Evidence;
    const std::string date = stored.Date;  // taken before the verdict, which may wait for a retrieval
    const std::string marker = stored.Marker;  // "H" stays with its mail
    const GridSide side =
        Checkmail(c.Mail, c.Settings, c.Lists, c.Texts, c.Reason, &evidence) ? GridSide::Good : GridSide::Bad;

    MailSummary written = c.Mail;
    written.MailDate = date;
    MailGrid& grid = side == GridSide::Good ? c.GoodGrid : c.BadGrid;
    WriteMailRow(grid, side, written, c.Reason, marker, DescribeEvidence(evidence));
    grid.PlaceCaptionsFor(grid.NextFreeRow());
    return side;
}

}  // namespace

int SpamLevelAtPosition(int position) {
    return 4 - std::clamp(position, 0, 4);
}

int LevelHelpText(int position) {
    return 109 + std::clamp(position, 0, 4);
}

bool ResortAtLevel(int position, ResortContext& c, ResortReport& report) {
    c.Settings.SpamLevel = SpamLevelAtPosition(position);
    report.ShowLevelHelp(LevelHelpText(position));
    if (c.DeletedSome || !c.Connected || !c.MailboxIdle) return false;
    // A move of the control while a re-sort waits for a retrieval only sets the
    // level: a nested re-sort would empty the grids under the running one.
    if (c.Settings.Resorting) return false;

    ResortingGuard resorting(c.Settings.Resorting);
    c.TempGrid.EmptyAllCells();
    // The scratch grid holds the good mails first: a row's place says where it stood.
    const int wereGood = CollectRows(c.GoodGrid, c.TempGrid, report);
    CollectRows(c.BadGrid, c.TempGrid, report);

    const int lastRow = c.TempGrid.RowCount() - 1;
    int changedGrid = 0;
    {
        const GridBatch good(c.GoodGrid), bad(c.BadGrid);
        for (c.ScanNumber = 1; c.ScanNumber <= lastRow; ++c.ScanNumber) {
            const int row = c.ScanNumber;  // the verdict may wait for a retrieval that moves ScanNumber
            const std::optional<GridSide> side = Reclassify(c, row);
            if (side && (*side == GridSide::Good) != (row <= wereGood)) ++changedGrid;
        }
    }
    report.ShowResorted(changedGrid);

    if (lastRow > 0) RemoveMailRows(c.TempGrid, 1, lastRow);
    return true;
}
