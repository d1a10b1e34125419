#include "ui/gridpane.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

#include "ui/mailgridmodel.h"
#include "ui/uihelpers.h"

namespace {

// The narrow columns (reason code, bytes) show their start, without an ellipsis.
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
constexpr int kGridWidth = 868;
constexpr int kGridHeight = 240;
// A cell needs this much beside its text: the style's margins on both sides.
constexpr int kCellPadding = 10;
// How far each caption of From .. Date starts right of its column's line.
constexpr int kCaptionIndent[2][5] = {{3, 3, 3, 2, 4}, {1, 3, 3, 2, 1}};
// From, Subject and To take what the other columns leave; none goes narrower.
constexpr int kMinShared = 40;
const char* const kCaptionNames[2][5] = {{"Label32", "Label36", "Label37", "Label38", "Label39"},
                                         {"Label40", "Label41", "Label42", "Label43", "Label44"}};
constexpr int kCaptionColumns[5] = {ColFrom, ColSubject, ColTo, ColSizeK, ColDate};

// Row of the tables above: GOOD MAILS first.
int Index(GridSide side) {
    return side == GridSide::Bad ? 1 : 0;
}

const int* WidthsOf(GridSide side) {
    return side == GridSide::Bad ? kBadWidths : kGoodWidths;
}

int DesignTotal(GridSide side) {
    int total = 0;
    for (int col = 0; col < MailColumnCount; ++col)
        total += WidthsOf(side)[col];
    return total;
}

bool Shared(int col) {
    return col == ColFrom || col == ColSubject || col == ColTo;
}

}  // namespace

GridPane::GridPane(GridSide side, MailGrid& grid, QWidget* panel, int top) : side_(side), grid_(grid) {
    QLabel* title = Label(panel, side == GridSide::Bad ? "Label9" : "Label8", 0, top, 300, kTitleHeight);
    title_ = title;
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
    view_ = ::Place(new QTableView(panel), side_ == GridSide::Bad ? "BadGrid" : "GoodGrid", 0, top,
                    kGridWidth, kGridHeight);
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
    for (int col : {ColReason, ColSize})
        view_->setItemDelegateForColumn(col, narrow);
    // Values grow the columns that show them whole; a model reset measures afresh.
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { MeasureRows(first, last); });
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { MeasureRows(from.row(), to.row()); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        std::fill(std::begin(contentWidths_), std::end(contentWidths_), 0);
        MeasureRows(0, model_->rowCount() - 1);
    });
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
    // Its x follows the tick column (FitColumns).
    headerTick_ = Check(panel, side_ == GridSide::Bad ? "CheckBoxBad" : "CheckBoxGood", 0, top + 2);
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
    // The scroll bar that shows from the 13th row narrows the viewport: the
    // viewport's resize fits the columns again.
    FitColumns();
}

void GridPane::Place(int top, int width, int viewHeight) {
    title_->move(0, top);
    view_->setGeometry(0, top + kTitleHeight, width, viewHeight);
    headerTick_->move(headerTick_->x(), top + kTitleHeight + 2);
    for (QLabel* caption : captions_)
        caption->move(caption->x(), top + kTitleHeight + 1);
    FitColumns();
}

void GridPane::MeasureRows(int first, int last) {
    view_->ensurePolished();  // the style sheet's font
    const QFontMetrics metrics = view_->fontMetrics();
    bool grown = false;
    for (int row = std::max(first, 0); row <= last && row < model_->rowCount(); ++row) {
        for (int col : {ColMarker, ColReason, ColSize, ColNumber, ColSizeK, ColDate}) {
            const int needed =
                metrics.horizontalAdvance(model_->index(row, col).data().toString()) + kCellPadding;
            if (needed > contentWidths_[col]) {
                contentWidths_[col] = needed;
                grown = true;
            }
        }
    }
    if (grown) FitColumns();
}

void GridPane::SpaceTitleLetters(bool spaced) {
    title_->setProperty("role", spaced ? "gridtitle" : "gridtitlejoined");
    title_->style()->unpolish(title_);
    title_->style()->polish(title_);
}

void GridPane::FitColumns() {
    if (!captions_[4]) return;  // still being built
    const int* design = WidthsOf(side_);
    int widths[MailColumnCount];
    int sharedDesign = 0;
    for (int col = 0; col < MailColumnCount; ++col) {
        widths[col] = std::max(design[col], contentWidths_[col]);
        if (Shared(col)) sharedDesign += design[col];
    }
    // The start of a Message-ID is 20 characters: "H" grows to a sixth of the
    // grid at most (an odd font), and its cell's tool tip holds the whole value.
    const int viewport = view_->viewport()->width();
    widths[ColMarker] = std::min(widths[ColMarker], std::max(design[ColMarker], viewport / 6));
    for (int i = 3; i < 5; ++i) {  // Size and Date: wide enough for their captions too
        captions_[i]->ensurePolished();
        const int caption = captions_[i]->fontMetrics().horizontalAdvance(captions_[i]->text()) +
                            kCaptionIndent[Index(side_)][i] + 3;
        widths[kCaptionColumns[i]] = std::max(widths[kCaptionColumns[i]], caption);
    }
    int fixedTotal = 0;
    for (int col = 0; col < MailColumnCount; ++col)
        if (!Shared(col)) fixedTotal += widths[col];
    // At the design size (no scroll bar, values that fit) every column keeps its design width.
    const int designViewport = kGridWidth - 2 * view_->frameWidth();
    const int designSpare = designViewport - DesignTotal(side_);
    const int shared = std::max(3 * kMinShared, viewport - designSpare - fixedTotal);
    int given = 0;
    for (int col : {ColFrom, ColSubject}) {
        widths[col] = std::max(kMinShared, shared * design[col] / sharedDesign);
        given += widths[col];
    }
    widths[ColTo] = std::max(kMinShared, shared - given);
    for (int col = 0; col < MailColumnCount; ++col)
        if (view_->columnWidth(col) != widths[col]) view_->setColumnWidth(col, widths[col]);
    PlaceCaptions();
}

void GridPane::PlaceCaptions() {
    const QHeaderView* header = view_->horizontalHeader();
    const int left = view_->x() + view_->frameWidth();
    for (int i = 0; i < 5; ++i) {
        const int col = kCaptionColumns[i];
        // Within its column: a long caption is cut at the column's line, never drawn over it.
        const int indent = kCaptionIndent[Index(side_)][i];
        captions_[i]->setGeometry(left + header->sectionViewportPosition(col) + indent, captions_[i]->y(),
                                  std::max(0, view_->columnWidth(col) - indent - 1), captions_[i]->height());
    }
    const int tick = header->sectionViewportPosition(ColCheck);
    headerTick_->move(view_->x() + tick + (view_->columnWidth(ColCheck) - 14) / 2 + 1, headerTick_->y());
}

// The hint rules know the columns where they are at the design size.
int GridPane::DesignX(int x) const {
    const int col = view_->columnAt(x);
    if (col < 0) return x;
    const int* design = WidthsOf(side_);
    int designStart = 0;
    for (int c = 0; c < col; ++c)
        designStart += design[c];
    const int start = view_->horizontalHeader()->sectionViewportPosition(col);
    const int width = std::max(1, view_->columnWidth(col));
    return designStart + (x - start) * design[col] / width;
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
        emit MouseMovedTo(DesignX(static_cast<QMouseEvent*>(event)->position().toPoint().x()));
    if (event->type() == QEvent::Resize && watched == view_->viewport()) FitColumns();
    return QObject::eventFilter(watched, event);
}
