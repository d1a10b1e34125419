#include "ui/gridpane.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include "ui/mailgridmodel.h"
#include "ui/uihelpers.h"

namespace {

// The narrow columns (marker, reason code, bytes) show what fits, without an ellipsis.
class NarrowColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideNone;
    }
};

constexpr int kGoodWidths[MailColumnCount] = {20, 20, 9, 28, 25, 169, 301, 180, 36, 74};
constexpr int kBadWidths[MailColumnCount] = {18, 18, 15, 29, 24, 168, 300, 180, 41, 72};
constexpr int kTitleHeight = 18;
constexpr int kGridHeight = 240;

// Caption positions (pixels from the grid's left edge) of From .. Date, for
// fewer than 13 rows and for 13 or more (the scroll bar shows).
constexpr int kCaptionX[2][2][5] = {
    {{106, 275, 576, 755, 793}, {106, 271, 569, 743, 780}},  // GOOD MAILS
    {{106, 276, 576, 755, 795}, {106, 271, 569, 743, 782}},  // BAD MAILS
};
const char* const kCaptionNames[2][5] = {{"Label32", "Label36", "Label37", "Label38", "Label39"},
                                         {"Label40", "Label41", "Label42", "Label43", "Label44"}};

// Row of the tables above: GOOD MAILS first.
int Index(GridSide side) {
    return side == GridSide::Bad ? 1 : 0;
}

const int* WidthsOf(GridSide side) {
    return side == GridSide::Bad ? kBadWidths : kGoodWidths;
}

}  // namespace

GridPane::GridPane(GridSide side, MailGrid& grid, QWidget* panel, int top) : side_(side), grid_(grid) {
    QLabel* title = Label(panel, side == GridSide::Bad ? "Label9" : "Label8", 0, top, 300, kTitleHeight);
    title->setProperty("role", "gridtitle");
    // The grid never mirrors, so its title stays at the grid's left end in every language
    // (a plain label aligns a right-to-left text to the right unless told the side is absolute).
    title->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);

    model_ = new MailGridModel(grid, this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(MailGridModel::SortRole);
    proxy_->setDynamicSortFilter(false);
    BuildView(panel, top + kTitleHeight);
    BuildHeaderTick(panel, top + kTitleHeight);
    BuildCaptions(panel, top + kTitleHeight);
}

// The views and captions belong to the window's panel, which goes first.
GridPane::~GridPane() = default;

void GridPane::BuildView(QWidget* panel, int top) {
    view_ = Place(new QTableView(panel), side_ == GridSide::Bad ? "BadGrid" : "GoodGrid", 0, top, 868,
                  kGridHeight);
    // The column captions and the tick box sit over fixed columns, and the
    // hints follow the mouse by column position: the columns never mirror.
    view_->setLayoutDirection(Qt::LeftToRight);
    view_->setModel(proxy_);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setAlternatingRowColors(true);
    view_->setWordWrap(false);
    // A click takes the keyboard: Space then ticks the clicked mail of this grid.
    view_->setFocusPolicy(Qt::ClickFocus);
    view_->installEventFilter(this);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(18);
    QHeaderView* header = view_->horizontalHeader();
    header->setFixedHeight(20);
    header->setMinimumSectionSize(5);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSortIndicatorShown(false);
    header->setHighlightSections(false);
    const int* widths = WidthsOf(side_);
    for (int col = 0; col < MailColumnCount; ++col)
        view_->setColumnWidth(col, widths[col]);
    auto* narrow = new NarrowColumnDelegate(view_);
    for (int col : {ColMarker, ColReason, ColSize})
        view_->setItemDelegateForColumn(col, narrow);
    view_->viewport()->setMouseTracking(true);
    view_->viewport()->installEventFilter(this);

    connect(view_, &QTableView::clicked, this,
            [this](const QModelIndex& index) { emit CellClicked(GridRowOf(index), index.column()); });
    connect(view_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { emit CellDoubleClicked(GridRowOf(index), index.column()); });
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        emit CellClicked(0, column);
        Sort(column);
    });
}

void GridPane::BuildHeaderTick(QWidget* panel, int top) {
    const int* widths = WidthsOf(side_);
    const int tickX = widths[0] + widths[1] + widths[2] + widths[3] + (widths[4] - 14) / 2 + 1;
    headerTick_ = Check(panel, side_ == GridSide::Bad ? "CheckBoxBad" : "CheckBoxGood", tickX, top + 2);
    // Never the keyboard's: a later Space would tick every mail of this grid.
    headerTick_->setFocusPolicy(Qt::NoFocus);
    connect(headerTick_, &QCheckBox::clicked, this, &GridPane::HeaderTickClicked);
    connect(model_, &MailGridModel::HeaderTickChanged, headerTick_, [tick = headerTick_](bool on) {
        const QSignalBlocker blocker(tick);
        tick->setChecked(on);
    });
}

void GridPane::BuildCaptions(QWidget* panel, int top) {
    for (int i = 0; i < 5; ++i) {
        captions_[i] = Label(panel, kCaptionNames[Index(side_)][i], 0, top + 1, 80, 18);
        captions_[i]->setProperty("role", "colcaption");
        captions_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Each caption starts at its column's left edge, as the columns never mirror:
        // right-aligned it would slide over the next column (or past the window's edge).
        captions_[i]->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    }
    connect(model_, &MailGridModel::CaptionsShifted, this, &GridPane::PlaceCaptions);
    PlaceCaptions(false);
}

void GridPane::PlaceCaptions(bool shifted) {
    for (int i = 0; i < 5; ++i)
        captions_[i]->move(kCaptionX[Index(side_)][shifted][i], captions_[i]->y());
}

void GridPane::Sort(int column) {
    if (grid_.RowCount() - 1 < 2) return;
    sortDescending_ = sortColumn_ == column && !sortDescending_;
    sortColumn_ = column;
    const Qt::SortOrder order = sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder;
    proxy_->sort(column, order);
    view_->horizontalHeader()->setSortIndicatorShown(true);
    view_->horizontalHeader()->setSortIndicator(column, order);
}

void GridPane::UseTexts(const TextSource& text) {
    model_->Text = text;
}

void GridPane::ShowSelection(bool shown) {
    view_->clearSelection();
    view_->setSelectionMode(shown ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
}

void GridPane::SelectCell(int row, int col) {
    view_->setCurrentIndex(proxy_->mapFromSource(model_->index(row - 1, col)));
}

int GridPane::GridRowOf(const QModelIndex& shown) const {
    return MailGridModel::GridRow(proxy_->mapToSource(shown));
}

bool GridPane::eventFilter(QObject* watched, QEvent* event) {
    // Space ticks the mail of the current cell, as a click on its tick box does.
    if (event->type() == QEvent::KeyPress && watched == view_ &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        if (const QModelIndex current = view_->currentIndex(); current.isValid())
            emit CellClicked(GridRowOf(current), ColCheck);
        return true;
    }
    if (event->type() == QEvent::MouseMove && watched == view_->viewport())
        emit MouseMovedTo(static_cast<QMouseEvent*>(event)->position().toPoint().x());
    return QObject::eventFilter(watched, event);
}
