#pragma once
// The mail grids of the core (GOOD MAILS, BAD MAILS and the scratch grid of the
// re-sort), free of any widget: typed mail rows shown in ten columns plus a
// check box, under a fixed caption row 0. The grid knows how many of its rows
// hold the mails written so far. The desktop grids are views over it and learn
// of every change through MailGridObserver.

#include "classify/mailsummary.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum MailColumn : int {
    ColMarker = 0,  // "H": Message-ID part (GOOD MAILS) or "x" for multipart/html (BAD MAILS)
    ColReason = 1,  // "L": reason code
    ColSize = 2,    // "S": size in bytes
    ColNumber = 3,  // "#": message number on the server, the key of every action
    ColCheck = 4,   // the check box; its cell text is not used
    ColFrom = 5,
    ColSubject = 6,
    ColTo = 7,
    ColSizeK = 8,
    ColDate = 9,
};
inline constexpr int MailColumnCount = 10;

// The two mail grids the user sees: GOOD MAILS and BAD MAILS.
enum class GridSide {
    Good,
    Bad
};

inline GridSide Opposite(GridSide side) {
    return side == GridSide::Good ? GridSide::Bad : GridSide::Good;
}

// From this many data rows on a grid shows its scroll bar, and the captions over
// its columns move left to stay above them.
inline constexpr int CaptionShiftRows = 13;

// One mail of a grid. The typed fields are what every action works with; the
// texts are shown as they are. A row that names no mail (Number 0) shows nothing.
struct MailRow {
    int Number = 0;                     // the message number on the server, the key of every action
    int Size = 0;                       // octets, from the LIST reply
    int Reason = 0;                     // the reason code of the verdict
    GridSide Verdict = GridSide::Good;  // the grid the mail was sorted (or moved) to
    std::string Evidence;               // why the classifier decided so (DescribeEvidence)

    std::string Marker;  // column "H": Message-ID part, "x", or nothing
    std::string From;
    std::string Subject;
    std::string To;
    std::string Date;

    bool HasCheckBox = false;
    bool Checked = false;

    bool NamesMail() const { return Number > 0; }
    // What the column shows: the display text, or the typed value as text.
    std::string Text(int column) const;
};

class MailGridObserver {
public:
    virtual ~MailGridObserver() = default;
    // Row numbers count the caption row as 0, as the grid does.
    virtual void RowsAboutToBeInserted(int /*first*/, int /*last*/) {}
    virtual void RowsInserted(int /*first*/, int /*last*/) {}
    virtual void RowsAboutToBeRemoved(int /*first*/, int /*last*/) {}
    virtual void RowsRemoved(int /*first*/, int /*last*/) {}
    virtual void RowChanged(int /*row*/) {}  // cells or check box
    virtual void CaptionsMoved(bool /*shifted*/) {}
    virtual void HeaderCheckChanged(bool /*checked*/) {}
};

class MailGrid {
public:
    // markerCaption is the caption of column 0: "H" for the visible grids, "B"
    // for the scratch grid.
    explicit MailGrid(std::string_view markerCaption = "H");

    // Rows including the caption row: a fresh grid has 2 (the caption row and one
    // empty data row).
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // RowCount() as the observers know it: without the rows a batch holds back.
    int ToldRowCount() const { return RowCount() - heldRows_; }

    // While a batch is open, rows added at the end reach the observers together,
    // one insertion for many rows: a view that lays itself out again for every
    // insertion would spend more on that than a scan spends on the mail. The
    // rows held back are told when the batch ends, at the first row added
    // `interval` after the last telling (so a long scan shows its rows as it
    // goes), and before any row is deleted. Batches nest; the outermost counts.
    static constexpr std::chrono::milliseconds DefaultBatchInterval{100};
    void BeginBatch(std::chrono::milliseconds interval = DefaultBatchInterval);
    void EndBatch();
    // The observers learn of the rows held back now.
    void TellHeldRows();

    // The text a column shows; row 0 holds the captions.
    std::string Cell(int col, int row) const;
    const MailRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    // Replaces a data row's content, check box included.
    void SetRow(int row, MailRow content);
    void SetEvidence(int row, std::string_view text);

    // The data rows 1 .. UsedRows() hold the mails written so far; the next
    // one goes to NextFreeRow().
    int UsedRows() const { return usedRows_; }
    int NextFreeRow() const { return usedRows_ + 1; }
    // A new scan writes from row 1 again; the old rows stay until overwritten.
    void RestartRows() { usedRows_ = 0; }

    bool HasCheckBox(int row) const { return Row(row).HasCheckBox; }
    bool IsChecked(int row) const { return Row(row).Checked; }
    void PutCheckBox(int row);  // a new, unticked box
    void SetChecked(int row, bool checked);  // no effect on a row without a box
    void ToggleCheck(int row);               // no effect on a row without a box

    void AddRow();            // one empty row at the end
    void DeleteRow(int row);  // a data row; the rows below move up. The last data row stays.
    // Data rows first..last at once, told as one removal (a view told of each
    // row alone does work in proportion to all rows, every time). Taking every
    // data row keeps the first one, emptied, as DeleteRow keeps the last.
    void DeleteRows(int first, int last);
    void EmptyRow(int row);   // every cell empty, no check box
    void EmptyAllCells();     // every data row emptied (check boxes stay); the rows stay

    // The first data row names a mail: an emptied row does not.
    bool FirstRowInUse() const { return Row(1).NamesMail(); }

    // Captions over the columns: shifted left while the scroll bar shows.
    bool CaptionsShifted() const { return captionsShifted_; }
    void SetCaptionsShifted(bool shifted);
    // Shifted exactly when the next free row (rowCounter) lies past row 13.
    void PlaceCaptionsFor(int rowCounter) { SetCaptionsShifted(rowCounter > CaptionShiftRows); }

    // The tick box over column 4 and what it does to rows 1 .. rowCounter-1.
    bool HeaderChecked() const { return headerChecked_; }
    void SetHeaderChecked(bool checked);
    void CheckAllRows(bool checked, int rowCounter);

    void AddObserver(MailGridObserver* observer);
    void RemoveObserver(MailGridObserver* observer);

private:
    void CheckDataRow(int row) const;
    template <class Event>
    void Notify(Event event);
    void NotifyChanged(int row);  // only for a row the observers know


    std::array<std::string, MailColumnCount> captions_;
    std::vector<MailRow> rows_;  // rows_[0] stands for the caption row
    std::vector<MailGridObserver*> observers_;
    int usedRows_ = 0;
    int batchDepth_ = 0;
    int heldRows_ = 0;  // the last rows, added in a batch and not yet told
    std::chrono::milliseconds batchInterval_{DefaultBatchInterval};
    std::chrono::steady_clock::time_point toldAt_;
    bool captionsShifted_ = false;
    bool headerChecked_ = false;
};

// A batch of the grid's for as long as it lives.
class GridBatch {
public:
    explicit GridBatch(MailGrid& grid, std::chrono::milliseconds interval = MailGrid::DefaultBatchInterval)
        : grid_(grid) {
        grid_.BeginBatch(interval);
    }
    ~GridBatch() { grid_.EndBatch(); }
    GridBatch(const GridBatch&) = delete;
    GridBatch& operator=(const GridBatch&) = delete;

private:
    MailGrid& grid_;
};

// Writes row to the end of target (filling target's first row when that one
// names no mail), with a fresh unticked check box. Returns its row number.
int AppendMailRow(MailGrid& target, MailRow row);

// Deletes the row; the only data row of a grid is emptied instead.
void RemoveMailRow(MailGrid& grid, int row);
void RemoveMailRows(MailGrid& grid, int first, int last);

// Column-0 marker of a freshly scanned mail: its Message-ID part in GOOD MAILS;
// in BAD MAILS "x" when a header line after the first mentions "multipart" or
// "html", otherwise nothing is written (nullopt).
std::optional<std::string> ScanMarker(GridSide side, const MailSummary& mail);

// Writes a judged mail into the grid's next free row; a row is added at the
// end first unless the grid holds no mail yet (row 1 always exists). Column 0
// gets marker when there is one (else the row keeps the marker text it had);
// the row keeps its verdict and evidence.
void WriteMailRow(MailGrid& grid, GridSide verdict, const MailSummary& mail, int reason,
                  const std::optional<std::string>& marker, std::string_view evidence = {});
