#include "classify/mailgrid.h"

#include <algorithm>
#include <stdexcept>

MailGrid::MailGrid(std::string_view markerCaption) {
    MailRow captions;
    captions.Cells = {
        std::string(markerCaption), "L", "S", "#", " ", "From", "Subject", "To", "Size", "Date"};
    rows_.push_back(captions);
    rows_.emplace_back();
}

template <class Event>
void MailGrid::Notify(Event event) {
    // A copy, so an observer may detach itself while being told.
    const std::vector<MailGridObserver*> observers = observers_;
    for (MailGridObserver* observer : observers)
        event(*observer);
}

void MailGrid::CheckDataRow(int row) const {
    if (row < 1 || row >= RowCount())
        throw std::out_of_range("mail grid: no data row " + std::to_string(row));
}

const std::string& MailGrid::Cell(int col, int row) const {
    return Row(row).Cells.at(static_cast<std::size_t>(col));
}

void MailGrid::SetCell(int col, int row, std::string_view text) {
    std::string& cell = rows_.at(static_cast<std::size_t>(row)).Cells.at(static_cast<std::size_t>(col));
    if (cell == text) return;
    cell = text;
    Notify([row](MailGridObserver& o) { o.RowChanged(row); });
}

void MailGrid::SetEvidence(int row, std::string_view text) {
    std::string& evidence = rows_.at(static_cast<std::size_t>(row)).Evidence;
    if (evidence == text) return;
    evidence = text;
    Notify([row](MailGridObserver& o) { o.RowChanged(row); });
}

void MailGrid::PutCheckBox(int row) {
    CheckDataRow(row);
    MailRow& r = rows_[static_cast<std::size_t>(row)];
    r.HasCheckBox = true;
    r.Checked = false;
    Notify([row](MailGridObserver& o) { o.RowChanged(row); });
}

void MailGrid::RemoveCheckBox(int row) {
    CheckDataRow(row);
    MailRow& r = rows_[static_cast<std::size_t>(row)];
    r.HasCheckBox = false;
    r.Checked = false;
    Notify([row](MailGridObserver& o) { o.RowChanged(row); });
}

void MailGrid::SetChecked(int row, bool checked) {
    CheckDataRow(row);
    MailRow& r = rows_[static_cast<std::size_t>(row)];
    if (!r.HasCheckBox || r.Checked == checked) return;
    r.Checked = checked;
    Notify([row](MailGridObserver& o) { o.RowChanged(row); });
}

void MailGrid::ToggleCheck(int row) {
    SetChecked(row, !IsChecked(row));
}

void MailGrid::AddRow() {
    const int row = RowCount();
    Notify([row](MailGridObserver& o) { o.RowsAboutToBeInserted(row, row); });
    rows_.emplace_back();
    Notify([row](MailGridObserver& o) { o.RowsInserted(row, row); });
}

void MailGrid::DeleteRow(int row) {
    CheckDataRow(row);
    if (RowCount() < 3) {
        EmptyRow(row);
        return;
    }
    Notify([row](MailGridObserver& o) { o.RowsAboutToBeRemoved(row, row); });
    rows_.erase(rows_.begin() + row);
    Notify([row](MailGridObserver& o) { o.RowsRemoved(row, row); });
}

void MailGrid::EmptyRow(int row) {
    CheckDataRow(row);
    rows_[static_cast<std::size_t>(row)] = MailRow{};
    Notify([row](MailGridObserver& o) { o.RowChanged(row); });
}

void MailGrid::EmptyAllCells() {
    for (int row = 1; row < RowCount(); ++row) {
        MailRow& r = rows_[static_cast<std::size_t>(row)];
        for (std::string& cell : r.Cells)
            cell.clear();
        r.Evidence.clear();
        Notify([row](MailGridObserver& o) { o.RowChanged(row); });
    }
}

bool MailGrid::FirstRowInUse() const {
    return Cell(ColNumber, 1) > " ";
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
    for (int row = 1; row < std::min(rowCounter, RowCount()); ++row)
        SetChecked(row, checked);
}

void MailGrid::AddObserver(MailGridObserver* observer) {
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void MailGrid::RemoveObserver(MailGridObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void AppendMailRow(MailGrid& target, const MailGrid& source, int sourceRow) {
    const MailRow copy = source.Row(sourceRow);  // source and target may be one grid
    if (target.FirstRowInUse()) target.AddRow();
    const int row = target.RowCount() - 1;
    for (int col = 0; col < MailColumnCount; ++col)
        target.SetCell(col, row, copy.Cells[static_cast<std::size_t>(col)]);
    target.SetEvidence(row, copy.Evidence);
    target.PutCheckBox(row);
}

void RemoveMailRow(MailGrid& grid, int row) {
    grid.DeleteRow(row);
}

std::optional<std::string> ScanMarker(GridSide side, const MailSummary& mail) {
    if (side == GridSide::Good) return mail.MailId;
    for (std::size_t i = 1; i < mail.HeaderLines.size(); ++i) {
        const std::string& line = mail.HeaderLines[i];
        if (line.find("multipart") != std::string::npos || line.find("html") != std::string::npos)
            return std::string("x");
    }
    return std::nullopt;
}

void WriteMailRow(MailGrid& grid, int& rowCounter, const MailSummary& mail, int reason,
                  const std::optional<std::string>& marker, std::string_view evidence) {
    if (rowCounter > 1) grid.AddRow();
    const int row = rowCounter;
    if (marker) grid.SetCell(ColMarker, row, *marker);
    grid.SetCell(ColNumber, row, std::to_string(mail.MailNumber));
    grid.PutCheckBox(row);
    grid.SetCell(ColFrom, row, mail.MailFrom);
    grid.SetCell(ColSubject, row, mail.MailSubject);
    grid.SetCell(ColTo, row, mail.MailTo);
    grid.SetCell(ColSizeK, row, std::to_string(mail.MailSize / 1024) + "K");
    grid.SetCell(ColDate, row, mail.MailDate);
    grid.SetCell(ColReason, row, std::to_string(reason));
    grid.SetCell(ColSize, row, std::to_string(mail.MailSize));
    grid.SetEvidence(row, evidence);
    ++rowCounter;
}
