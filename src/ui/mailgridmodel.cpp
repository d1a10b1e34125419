/*
 * Presents one core MailGrid as a Qt table model. Each data call reads the cell from the grid and
 * decodes it or makes it printable, depending on the role. The grid's observer calls are turned
 * into Qt's begin/end row signals, with each row number lowered by one. The model registers as an
 * observer when built and deregisters when destroyed, so it must not outlive the grid. SortRole
 * gives numbers for the columns that sort by value, and the header comes from the grid's caption
 * row.
 */
#include "ui/mailgridmodel.h"

#include "ui/displaytext.h"

MailGridModel::MailGridModel(MailGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
    grid_.AddObserver(this);
}

MailGridModel::~MailGridModel() {
    grid_.RemoveObserver(this);
}

int MailGridModel::rowCount(const QModelIndex& parent) const {
    // The caption row is not a model row. A grid that has told 1 row has 0 model rows; one that
    // has told 4 has 3.
    return parent.isValid() ? 0 : grid_.ToldRowCount() - 1;
}

int MailGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : MailColumnCount;
}

QVariant MailGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = GridRow(index);
    const int col = index.column();
    // The cell is read once for every role, including roles that do not use it.
    const std::string cell = grid_.Cell(col, row);
    switch (role) {
        case Qt::ToolTipRole:
            // The "L" cell explains its code: the evidence of the verdict.
            if (col == ColReason && !grid_.Row(row).Evidence.empty())
                return DisplayText(grid_.Row(row).Evidence);
            // Without evidence, or in any other column, the tool-tip is the cell's display text.
            [[fallthrough]];
        case Qt::DisplayRole:
            if (col == ColCheck) return {};
            if (col == ColFrom || col == ColSubject || col == ColTo)
                return DecodedHeaderText(cell).trimmed();  // the value keeps the blank after the colon
            return DisplayText(cell);
        case Qt::CheckStateRole:
            if (col == ColCheck && grid_.HasCheckBox(row))
                return grid_.IsChecked(row) ? Qt::Checked : Qt::Unchecked;
            return {};
        case SortRole:
            if (col == ColReason) return grid_.Row(row).Reason;
            if (col == ColSize) return grid_.Row(row).Size;
            if (col == ColNumber) return grid_.Row(row).Number;
            // A ticked row sorts as 1 and an unticked one as 0, so sorting on the check column
            // groups the ticked rows.
            if (col == ColCheck) return grid_.IsChecked(row) ? 1 : 0;
            // The other columns sort by their display text.
            return data(index, Qt::DisplayRole);
        case Qt::TextAlignmentRole:
            // The narrow columns show the start of what they hold.
            if (col == ColNumber || col == ColSizeK) return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

namespace {

// The one-letter titles say little by themselves.
QVariant ColumnToolTip(int column, const TextSource& text) {
    // Without a text source no column has a tool-tip; only the marker, reason and size columns
    // have one.
    if (!text) return {};
    switch (column) {
        case ColMarker:
            return text(TextId::ColumnHintMarker);
        case ColReason:
            return text(TextId::ColumnHintReason);
        case ColSize:
            return text(TextId::ColumnHintSize);
        default:
            return {};
    }
}

}  // namespace

QVariant MailGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::ToolTipRole) return ColumnToolTip(section, Text);
    if (role != Qt::DisplayRole) return {};
    // The captions of From .. Date are labels laid over the header row.
    if (section >= ColFrom) return QString();
    // Sections before ColFrom take their titles from the grid's caption row, row 0.
    return DisplayText(grid_.Cell(section, 0));
}

Qt::ItemFlags MailGridModel::flags(const QModelIndex& index) const {
    // No cell is editable; the check box is toggled by the window's click handler.
    return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
}

void MailGridModel::RowsAboutToBeInserted(int first, int last) {
    // Grid rows map one lower. For example, grid rows 3..5 become model rows 2..4; the begin call
    // must come before the grid changes, and the matching end call after.
    beginInsertRows({}, first - 1, last - 1);
}

void MailGridModel::RowsInserted(int, int) {
    endInsertRows();
}

void MailGridModel::RowsAboutToBeRemoved(int first, int last) {
    // Uses the same one-lower mapping as insertion.
    beginRemoveRows({}, first - 1, last - 1);
}

void MailGridModel::RowsRemoved(int, int) {
    endRemoveRows();
}

void MailGridModel::RowChanged(int row) {
    // A change to row 0 changes the captions, so every horizontal header section is reported
    // instead of a data row.
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, 0, MailColumnCount - 1);
        return;
    }
    // Grid row r is model row r - 1, and every column of it is reported as changed.
    emit dataChanged(index(row - 1, 0), index(row - 1, MailColumnCount - 1));
}

void MailGridModel::HeaderCheckChanged(bool checked) {
    emit HeaderTickChanged(checked);
}
