// GOOD MAILS and BAD MAILS: views of the core's mail grids, their clicks, tick
// boxes, captions and hints, and the spam level control that re-sorts them.

#include <QCheckBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include "app/veltrix.h"
#include "mailbox/mailbox.h"
#include "ui/displaytext.h"
#include "ui/gridhints.h"
#include "ui/mailboxpresenter.h"
#include "ui/mailgridmodel.h"
#include "ui/mainwindow.h"
#include "ui/msgwindow.h"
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
// Row of the tables above: GOOD MAILS first.
int Index(GridSide side) {
    return side == GridSide::Bad ? 1 : 0;
}

const char* const kCaptionNames[2][5] = {{"Label32", "Label36", "Label37", "Label38", "Label39"},
                                         {"Label40", "Label41", "Label42", "Label43", "Label44"}};

}  // namespace

void TForm1::BuildMainPanel() {
    MainPanel = Panel(this, "MainPanel", 104, 124, 868, 522, "plain");
    MainPanel->setMouseTracking(true);
    MainPanel->installEventFilter(this);
    BuildGrid(GridSide::Good, MainPanel, 0);
    BuildGrid(GridSide::Bad, MainPanel, 262);
    GoodGridView = good_.View;
    BadGridView = bad_.View;
    CheckBoxGood = good_.HeaderTick;
    CheckBoxBad = bad_.HeaderTick;
}

void TForm1::BuildGrid(GridSide side, QWidget* panel, int top) {
    GridParts& parts = Parts(side);
    QLabel* title = Label(panel, side == GridSide::Bad ? "Label9" : "Label8", 0, top, 300, kTitleHeight);
    title->setProperty("role", "gridtitle");
    // The grid never mirrors, so its title stays at the grid's left end in every language
    // (a plain label aligns a right-to-left text to the right unless told the side is absolute).
    title->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    if (side == GridSide::Bad)
        Label9 = title;
    else
        Label8 = title;

    parts.Model = new MailGridModel(GridOf(side), this);
    parts.Proxy = new QSortFilterProxyModel(this);
    parts.Proxy->setSourceModel(parts.Model);
    parts.Proxy->setSortRole(MailGridModel::SortRole);
    parts.Proxy->setDynamicSortFilter(false);

    QTableView* view = Place(new QTableView(panel), side == GridSide::Bad ? "BadGrid" : "GoodGrid", 0,
                             top + kTitleHeight, 868, kGridHeight);
    parts.View = view;
    // The column captions and the tick box sit over fixed columns, and the
    // hints follow the mouse by column position: the columns never mirror.
    view->setLayoutDirection(Qt::LeftToRight);
    view->setModel(parts.Proxy);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setAlternatingRowColors(true);
    view->setWordWrap(false);
    // A click takes the keyboard: Space then ticks the clicked mail of this grid.
    view->setFocusPolicy(Qt::ClickFocus);
    view->installEventFilter(this);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(18);
    QHeaderView* header = view->horizontalHeader();
    header->setFixedHeight(20);
    header->setMinimumSectionSize(5);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSortIndicatorShown(false);
    header->setHighlightSections(false);
    const int* widths = side == GridSide::Bad ? kBadWidths : kGoodWidths;
    for (int col = 0; col < MailColumnCount; ++col)
        view->setColumnWidth(col, widths[col]);
    auto* narrow = new NarrowColumnDelegate(view);
    for (int col : {ColMarker, ColReason, ColSize})
        view->setItemDelegateForColumn(col, narrow);
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);

    connect(view, &QTableView::clicked, this, [this, side](const QModelIndex& index) {
        const QModelIndex source = Parts(side).Proxy->mapToSource(index);
        GridClickCell(side, MailGridModel::GridRow(source), source.column());
    });
    connect(view, &QTableView::doubleClicked, this, [this, side](const QModelIndex& index) {
        const QModelIndex source = Parts(side).Proxy->mapToSource(index);
        GridDblClickCell(side, MailGridModel::GridRow(source), source.column());
    });
    connect(header, &QHeaderView::sectionClicked, this, [this, side](int column) {
        GridClickCell(side, 0, column);
        SortGrid(side, column);
    });

    const int tickX = widths[0] + widths[1] + widths[2] + widths[3] + (widths[4] - 14) / 2 + 1;
    parts.HeaderTick =
        Check(panel, side == GridSide::Bad ? "CheckBoxBad" : "CheckBoxGood", tickX, top + kTitleHeight + 2);
    // Never the keyboard's: a later Space would tick every mail of this grid.
    parts.HeaderTick->setFocusPolicy(Qt::NoFocus);
    connect(parts.HeaderTick, &QCheckBox::clicked, this,
            [this, side](bool checked) { HeaderTickClick(side, checked); });
    connect(parts.Model, &MailGridModel::HeaderTickChanged, parts.HeaderTick,
            [tick = parts.HeaderTick](bool on) {
                const QSignalBlocker blocker(tick);
                tick->setChecked(on);
            });

    for (int i = 0; i < 5; ++i) {
        parts.Captions[i] = Label(panel, kCaptionNames[Index(side)][i], 0, top + kTitleHeight + 1, 80, 18);
        parts.Captions[i]->setProperty("role", "colcaption");
        parts.Captions[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Each caption starts at its column's left edge, as the columns never mirror:
        // right-aligned it would slide over the next column (or past the window's edge).
        parts.Captions[i]->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    }
    connect(parts.Model, &MailGridModel::CaptionsShifted, this,
            [this, side](bool shifted) { PlaceGridCaptions(side, shifted); });
    PlaceGridCaptions(side, false);
}

void TForm1::PlaceGridCaptions(GridSide side, bool shifted) {
    GridParts& parts = Parts(side);
    for (int i = 0; i < 5; ++i)
        parts.Captions[i]->move(kCaptionX[Index(side)][shifted][i], parts.Captions[i]->y());
}

void TForm1::SortGrid(GridSide side, int column) {
    GridParts& parts = Parts(side);
    if (GridOf(side).RowCount() - 1 < 2) return;
    parts.SortDescending = parts.SortColumn == column && !parts.SortDescending;
    parts.SortColumn = column;
    const Qt::SortOrder order = parts.SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
    parts.Proxy->sort(column, order);
    parts.View->horizontalHeader()->setSortIndicatorShown(true);
    parts.View->horizontalHeader()->setSortIndicator(column, order);
}

void TForm1::ShowReasonText(GridSide side, int row) {
    const MailRow& mail = GridOf(side).Row(row);
    for (int reason = 0; reason <= 14; ++reason) {
        if (mail.NamesMail() && mail.Reason == reason) {
            QString text = LanguageText(NthText(TextId::ReasonFirst, reason));
            // The evidence says which entry, header line or count decided.
            const std::string& evidence = mail.Evidence;
            if (!evidence.empty()) text += "\n" + DisplayText(evidence);
            LevelLabel->setText(text);
            LevelLabel->setToolTip(text);
            return;
        }
    }
    LevelLabel->clear();
    LevelLabel->setToolTip({});
}

void TForm1::SetSelectionShown(GridSide side, bool shown) {
    QTableView* view = Parts(side).View;
    view->clearSelection();
    view->setSelectionMode(shown ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
}

void TForm1::GridClickCell(GridSide side, int row, int col) {
    HidePanels();
    if (col == ColNumber) ShowReasonText(side, row);
    if (col == ColCheck && row >= 1) {
        GridOf(side).ToggleCheck(row);
        SetSelectionShown(GridSide::Good, false);
        SetSelectionShown(GridSide::Bad, false);
    }
}

bool TForm1::GridKeyPress(GridSide side, int key) {
    if (key != Qt::Key_Space) return false;
    const QModelIndex current = Parts(side).View->currentIndex();
    if (current.isValid())
        GridClickCell(side, MailGridModel::GridRow(Parts(side).Proxy->mapToSource(current)), ColCheck);
    return true;
}

void TForm1::GridDblClickCell(GridSide side, int row, int col) {
    HidePanels();
    if (col == ColNumber) ShowReasonText(side, row);
    if (col == ColCheck && row >= 1) GridOf(side).ToggleCheck(row);
    const bool picker = row >= 1 && col != ColNumber && col != ColCheck && col != ColFrom && col != ColSizeK;
    if (!picker)
        SetSelectionShown(side, false);
    else
        OpenWordPicker(side, row, col);
    if (col == ColFrom && row >= 1) OpenMessage(side, row);
}

void TForm1::OpenMessage(GridSide side, int row) {
    if (side == GridSide::Good) SetSelectionShown(GridSide::Bad, false);
    if (app_.MailboxBusy()) {
        ShowStatus(LanguageText(TextId::MailboxBusy));
        return;
    }
    ShowStatus(LanguageText(TextId::FetchingForReading));
    const int number = GridOf(side).Row(row).Number;
    if (number <= 0) return;  // an emptied row names no message
    msgWindow_->PlaceBeside(geometry());
    msgWindow_->ShowWaiting();
    app_.ReadMessage(number);
    msgWindow_->DoneWaiting();
    // The mail is shown (or a failure said): the fetching text is stale now.
    if (StatusText() == LanguageText(TextId::FetchingForReading)) ShowStatus(QString());
    AdvPanel4->hide();
}

void TForm1::HeaderTickClick(GridSide side, bool checked) {
    app_.TickAll(side, checked);
}

void TForm1::GridMouseMove(GridSide side, int x) {
    const GridHintState hint{scan_.Connected, scan_.MailboxIdle, app_.CurrentSettings().AliasCheck,
                             app_.CurrentSettings().CleanedCount};
    if (const TextId text = GridHintText(side, x, hint); text != TextId::None)
        Help->setText(LanguageText(text));
    ShowHintBox();
    FilePanel->hide();
    EditPanel->hide();
    UserShowPanel->hide();
}

void TForm1::ShowHintBox() {
    if (!app_.CurrentSettings().HintsOn) return;
    if (Help->text().isEmpty()) {
        // Nothing said yet: the hint of the grids' left edge in the present state.
        const GridHintState hint{scan_.Connected, scan_.MailboxIdle, app_.CurrentSettings().AliasCheck,
                                 app_.CurrentSettings().CleanedCount};
        Help->setText(LanguageText(GridHintText(GridSide::Good, 0, hint)));
    }
    HelpImg->show();
    Help->show();
}

void TForm1::LevelScrollbarChange(int position) {
    app_.Resort(position, *presenter_);
}
