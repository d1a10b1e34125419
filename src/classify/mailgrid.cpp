/*
 * Holds the rows of a mail grid under a fixed caption row and tells every attached observer of
 * each change, so a view can mirror it. Rows are MailRow values in rows_, with rows_[0] standing
 * for the captions; usedRows_ counts the data rows from row 1 that hold written mails, and
 * heldRows_ counts rows appended during a batch that observers have not heard of yet. Insertions
 * and removals are told in two steps around the vector change, and row changes reach observers
 * only for rows they already count. The free functions build appending, deleting and writing
 * judged mails on top of this.
 */
#include "classify/mailgrid.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

std::string MailRow::Text(int column) const {
    // Typed columns of a row naming no mail show nothing, so an emptied row shows no "0" under L,
    // S or # and no "0K".
    const bool typed = column == ColReason || column == ColSize || column == ColNumber || column == ColSizeK;
    if (typed && !NamesMail()) return {};
    switch (column) {
        case ColMarker:
            return Marker;
        case ColReason:
            return std::to_string(Reason);
        case ColSize:
            return std::to_string(Size);
        case ColNumber:
            return std::to_string(Number);
        case ColFrom:
            return From;
        case ColSubject:
            return Subject;
        case ColTo:
            return To;
        case ColSizeK:
            // Integer division truncates: a size of 2047 shows "1K", anything under 1024 shows
            // "0K".
            return std::to_string(Size / 1024) + "K";
        case ColDate:
            return Date;
        default:
            return {};
    }
}

// Column 0 takes the caller's caption and column 4 a single space; rows_(2) creates the caption
// row plus one empty data row, so row 1 exists from the start.
MailGrid::MailGrid(std::string_view markerCaption)
    : captions_{std::string(markerCaption), "L", "S", "#", " ", "From", "Subject", "To", "Size", "Date"},
      rows_(2) {}

template <class Event>
void MailGrid::Notify(Event event) {
    // A copy, so an observer may detach itself while being told.
    const std::vector<MailGridObserver*> observers = observers_;
    for (MailGridObserver* observer : observers)
        event(*observer);
}

void MailGrid::NotifyChanged(int row) {
    // A row held back is read whole when it is told.
    if (row >= ToldRowCount()) return;
    Notify([row](MailGridObserver& o) { o.RowChanged(row); });
}

void MailGrid::BeginBatch(std::chrono::milliseconds interval) {
    // Only the outermost BeginBatch sets the interval and starts the clock; nested calls just
    // deepen the count.
    if (batchDepth_++ > 0) return;
    batchInterval_ = interval;
    toldAt_ = std::chrono::steady_clock::now();
}

void MailGrid::EndBatch() {
    // Called with no batch open it does nothing, so batchDepth_ never goes below zero.
    if (batchDepth_ == 0 || --batchDepth_ > 0) return;
    TellHeldRows();
}

void MailGrid::TellHeldRows() {
    // The clock restarts even when nothing is held, so the next interval counts from here.
    toldAt_ = std::chrono::steady_clock::now();
    if (heldRows_ == 0) return;
    // Example: RowCount 12 with 4 held tells rows 8 to 11 as one insertion.
    const int first = ToldRowCount();
    const int last = RowCount() - 1;
    // The observers count the rows as before until the insertion is told.
    Notify([first, last](MailGridObserver& o) { o.RowsAboutToBeInserted(first, last); });
    // Cleared between the two notifications: during RowsAboutToBeInserted ToldRowCount is still
    // the old count, during RowsInserted it includes the new rows.
    heldRows_ = 0;
    Notify([first, last](MailGridObserver& o) { o.RowsInserted(first, last); });
}

void MailGrid::CheckDataRow(int row) const {
    // Row 0 is the caption row and is never a data row; anything past the end throws as well.
    if (row < 1 || row >= RowCount())
        throw std::out_of_range("mail grid: no data row " + std::to_string(row));
}

std::string MailGrid::Cell(int col, int row) const {
    // Both paths go through at(), so a column or row out of range throws std::out_of_range.
    if (row == 0) return captions_.at(static_cast<std::size_t>(col));
    return Row(row).Text(col);
}

void MailGrid::SetRow(int row, MailRow content) {
    CheckDataRow(row);
    rows_[static_cast<std::size_t>(row)] = std::move(content);
    // usedRows_ only rises here: writing row 5 while 2 rows are used makes 5 used.
    usedRows_ = std::max(usedRows_, row);
    NotifyChanged(row);
}

void MailGrid::SetEvidence(int row, std::string_view text) {
    CheckDataRow(row);
    std::string& evidence = rows_[static_cast<std::size_t>(row)].Evidence;
    // Unchanged text sends no notification.
    if (evidence == text) return;
    evidence = text;
    NotifyChanged(row);
}

void MailGrid::PutCheckBox(int row) {
    CheckDataRow(row);
    MailRow& r = rows_[static_cast<std::size_t>(row)];
    r.HasCheckBox = true;
    // Any existing tick is cleared as well.
    r.Checked = false;
    NotifyChanged(row);
}

void MailGrid::SetChecked(int row, bool checked) {
    CheckDataRow(row);
    MailRow& r = rows_[static_cast<std::size_t>(row)];
    if (!r.HasCheckBox || r.Checked == checked) return;
    r.Checked = checked;
    NotifyChanged(row);
}

void MailGrid::ToggleCheck(int row) {
    SetChecked(row, !IsChecked(row));
}

void MailGrid::AddRow() {
    if (batchDepth_ > 0) {
        // The rows held so far are told before the new row is appended, so the new row is held for
        // the next telling.
        if (std::chrono::steady_clock::now() - toldAt_ >= batchInterval_) TellHeldRows();
        rows_.emplace_back();
        ++heldRows_;
        return;
    }
    const int row = RowCount();
    Notify([row](MailGridObserver& o) { o.RowsAboutToBeInserted(row, row); });
    rows_.emplace_back();
    Notify([row](MailGridObserver& o) { o.RowsInserted(row, row); });
}

void MailGrid::DeleteRow(int row) {
    DeleteRows(row, row);
}

void MailGrid::DeleteRows(int first, int last) {
    CheckDataRow(first);
    CheckDataRow(last);
    if (first > last) return;
    // Held rows are told first, so the indices in the removal match the rows the observers count.
    TellHeldRows();
    // This holds only for first 1 and last RowCount()-1; with 3 data rows, deleting 1..3 empties
    // row 1 and removes rows 2..3.
    if (last - first + 1 >= RowCount() - 1) {  // every data row: the first stays, emptied
        EmptyRow(first);
        if (first == last) return;
        ++first;
    }
    // Counts the removed rows that were in use: with 5 used, removing 4..8 takes 2 and leaves 3;
    // removing 7..8 takes none.
    const int usedTaken = std::max(0, std::min(last, usedRows_) - first + 1);
    Notify([first, last](MailGridObserver& o) { o.RowsAboutToBeRemoved(first, last); });
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    usedRows_ -= usedTaken;
    Notify([first, last](MailGridObserver& o) { o.RowsRemoved(first, last); });
}

void MailGrid::EmptyRow(int row) {
    CheckDataRow(row);
    rows_[static_cast<std::size_t>(row)] = MailRow{};
    // Rows below the emptied one stop counting as used though their content stays: with 5 used,
    // emptying row 3 leaves 2.
    usedRows_ = std::min(usedRows_, row - 1);
    NotifyChanged(row);
}

void MailGrid::EmptyAllCells() {
    usedRows_ = 0;
    for (int row = 1; row < RowCount(); ++row) {
        MailRow& r = rows_[static_cast<std::size_t>(row)];
        MailRow emptied;
        emptied.HasCheckBox = r.HasCheckBox;
        emptied.Checked = r.Checked;
        // Only the check box and its tick survive; every other field goes back to its default.
        r = std::move(emptied);
        NotifyChanged(row);
    }
}

void MailGrid::SetCaptionsShifted(bool shifted) {
    if (captionsShifted_ == shifted) return;
    captionsShifted_ = shifted;
    Notify([shifted](MailGridObserver& o) { o.CaptionsMoved(shifted); });
}

void MailGrid::SetHeaderChecked(bool checked) {
    if (headerChecked_ == checked) return;
    headerChecked_ = checked;
    Notify([checked](MailGridObserver& o) { o.HeaderCheckChanged(checked); });
}

void MailGrid::CheckAllRows(bool checked, int rowCounter) {
    // A rowCounter past the end is clipped to the rows that exist; rows without a box are left
    // alone by SetChecked.
    for (int row = 1; row < std::min(rowCounter, RowCount()); ++row)
        SetChecked(row, checked);
}

void MailGrid::AddObserver(MailGridObserver* observer) {
    // An observer already attached is not added twice.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void MailGrid::RemoveObserver(MailGridObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

int AppendMailRow(MailGrid& target, MailRow row) {
    // While row 1 names no mail it is filled in place; otherwise a row is appended and the mail
    // goes to the last row.
    if (target.FirstRowInUse()) target.AddRow();
    const int at = target.RowCount() - 1;
    row.HasCheckBox = true;
    row.Checked = false;
    target.SetRow(at, std::move(row));
    return at;
}

void RemoveMailRow(MailGrid& grid, int row) {
    grid.DeleteRow(row);
}

void RemoveMailRows(MailGrid& grid, int first, int last) {
    grid.DeleteRows(first, last);
}

std::optional<std::string> ScanMarker(GridSide side, const MailSummary& mail) {
    if (side == GridSide::Good) return mail.MailId;
    // The first header line is skipped; the search is case-sensitive and any line containing
    // either word gives "x".
    for (std::size_t i = 1; i < mail.HeaderLines.size(); ++i) {
        const std::string& line = mail.HeaderLines[i];
        if (line.find("multipart") != std::string::npos || line.find("html") != std::string::npos)
            return std::string("x");
    }
    return std::nullopt;
}

void WriteMailRow(MailGrid& grid, GridSide verdict, const MailSummary& mail, int reason,
                  const std::optional<std::string>& marker, std::string_view evidence) {
    // With no rows used the mail goes to row 1, which always exists; with 3 used a row is appended
    // and the mail goes to row 4.
    if (grid.UsedRows() > 0) grid.AddRow();
    const int row = grid.NextFreeRow();
    MailRow written;
    written.Number = mail.MailNumber;
    written.Size = mail.MailSize;
    written.Reason = reason;
    written.Verdict = verdict;
    written.Evidence = evidence;
    // Without a marker the row keeps the marker text already in the target row.
    written.Marker = marker ? *marker : grid.Row(row).Marker;
    written.From = mail.MailFrom;
    written.Subject = mail.MailSubject;
    written.To = mail.MailTo;
    written.Date = mail.MailDate;
    // Checked keeps its default, so the box starts unticked.
    written.HasCheckBox = true;
    grid.SetRow(row, std::move(written));
}
