/*
 * Builds MainPanel with GOOD MAILS above BAD MAILS and turns each pane's cell signals into actions
 * on the window, the word picker and the application. A click or double click is routed by column.
 * The number column shows the mail's reason, the tick column toggles a row, the sender column
 * opens the message, and other text columns open the word picker. UsePicker must be called before
 * the first click, since Click and OpenMessage use the picker unchecked. Place always works from
 * the panel's design geometry.
 */
#include "ui/gridarea.h"

#include <QFrame>
#include <QMouseEvent>

#include "app/veltrix.h"
#include "ui/gridpane.h"
#include "ui/mainwindow.h"
#include "ui/msgwindow.h"
#include "ui/uihelpers.h"
#include "ui/wordpicker.h"

GridArea::GridArea(TForm1& window, Veltrix& app) : window_(window), app_(app) {
    // Kept so that every Place adds its extra size to the design rectangle rather than to the
    // previous size.
    panel_ = Panel(&window, "MainPanel", 104, 124, 868, 522, "plain");
    design_ = panel_->geometry();
    panel_->setMouseTracking(true);
    panel_->installEventFilter(this);
    good_ = std::make_unique<GridPane>(GridSide::Good, app_.GoodGrid(), panel_, 0);
    bad_ = std::make_unique<GridPane>(GridSide::Bad, app_.BadGrid(), panel_, BadGridTop);
    for (GridPane* pane : {good_.get(), bad_.get()}) {
        connect(pane, &GridPane::CellClicked, this,
                [this, pane](int row, int col) { Click(*pane, row, col); });
        connect(pane, &GridPane::CellDoubleClicked, this,
                [this, pane](int row, int col) { DoubleClick(*pane, row, col); });
        connect(pane, &GridPane::HeaderTickClicked, this,
                [this, pane](bool checked) { app_.TickAll(pane->Side(), checked); });
        connect(pane, &GridPane::MouseMovedTo, this, [this, pane](int x) {
            if (PointerOverGrid) PointerOverGrid(pane->Side(), x);
        });
    }
}

// The models watch the core grids: the views and models go before the panes.
GridArea::~GridArea() {
    delete panel_;
    good_.reset();
    bad_.reset();
}

bool GridArea::eventFilter(QObject* watched, QEvent* event) {
    // Only moves more than 100 pixels below the panel's top count.
    if (watched == panel_ && event->type() == QEvent::MouseMove && PointerBelowMenus &&
        static_cast<QMouseEvent*>(event)->position().y() > 100)
        PointerBelowMenus();
    return QObject::eventFilter(watched, event);
}

GridPane& GridArea::Other(const GridPane& pane) {
    // Any pane other than GOOD MAILS maps to GOOD MAILS.
    return &pane == good_.get() ? *bad_ : *good_;
}

void GridArea::Click(GridPane& pane, int row, int col) {
    // Ticking a mail opens no panel, so it closes none: the word picker stays
    // open with its cell while the user ticks the mails to move.
    const bool tick = col == ColCheck && row >= 1;
    // Read before HidePanels, so a tick can show the picker again afterwards.
    const bool pickerOpen = picker_->isVisible();
    window_.HidePanels();
    if (tick && pickerOpen) picker_->show();
    if (col == ColNumber && ShowReason) ShowReason(pane.Grid().Row(row));
    if (tick) {
        pane.Grid().ToggleCheck(row);
        // With the picker closed the tick also drops any selected cell; with it open the picked
        // cell stays selected.
        if (!pickerOpen) ClearSelections();
    }
}

void GridArea::DoubleClick(GridPane& pane, int row, int col) {
    window_.HidePanels();
    if (col == ColNumber && ShowReason) ShowReason(pane.Grid().Row(row));
    if (col == ColCheck && row >= 1) pane.Grid().ToggleCheck(row);
    // The picker opens only on data rows and not on the number, tick, sender or size columns. Row
    // 0 is the header row, as the header click's CellClicked(0, column) shows.
    const bool picker = row >= 1 && col != ColNumber && col != ColCheck && col != ColFrom && col != ColSizeK;
    if (!picker)
        pane.ShowSelection(false);
    else
        OpenWordPicker(pane, row, col);
    if (col == ColFrom && row >= 1) OpenMessage(pane, row);
}

void GridArea::OpenWordPicker(GridPane& pane, int row, int col) {
    pane.ShowSelection(true);
    pane.SelectCell(row, col);
    Other(pane).ShowSelection(false);
    picker_->Open(pane.Side(), col, pane.Grid().Cell(col, row));
}

void GridArea::OpenMessage(GridPane& pane, int row) {
    // A message opened from GOOD MAILS clears only BAD MAILS' selection.
    if (pane.Side() == GridSide::Good) bad_->ShowSelection(false);
    if (app_.MailboxBusy()) {
        window_.ShowLanguageStatus([this] { return window_.LanguageText(TextId::MailboxBusy); });
        return;
    }
    window_.ShowLanguageStatus([this] { return window_.LanguageText(TextId::FetchingForReading); });
    const int number = pane.Grid().Row(row).Number;
    // The fetching text stays on the status line when the row holds no message.
    if (number <= 0) return;  // an emptied row names no message
    TFormMsg* message = window_.MessageWindow();
    message->PlaceBeside(window_.geometry());
    message->ShowWaiting();
    // The message window waits around this call, so ReadMessage has finished or failed when
    // DoneWaiting runs.
    app_.ReadMessage(number);
    message->DoneWaiting();
    // The mail is shown (or a failure said): the fetching text is stale now.
    if (window_.StatusText() == window_.LanguageText(TextId::FetchingForReading))
        window_.ShowStatus(QString());
    picker_->hide();
}

void GridArea::ClearSelections() {
    good_->ShowSelection(false);
    bad_->ShowSelection(false);
}

void GridArea::ResetSelections() {
    picker_->Reset();
    ClearSelections();
}

void GridArea::Place(int extraWidth, int extraHeight) {
    panel_->setGeometry(design_.adjusted(0, 0, extraWidth, extraHeight));
    // GOOD MAILS takes the odd pixel's other half.
    const int goodExtra = extraHeight / 2;
    good_->Place(0, panel_->width(), GridHeight + goodExtra);
    bad_->Place(BadGridTop + goodExtra, panel_->width(), GridHeight + extraHeight - goodExtra);
}

void GridArea::ShowTexts(const TextSource& text, bool rightToLeft) {
    for (GridPane* pane : {good_.get(), bad_.get()}) {
        pane->SpaceTitleLetters(!rightToLeft);  // the one right-to-left language joins its letters
        pane->UseTexts(text);
    }
}

void GridArea::FitColumns() {
    good_->FitColumns();
    bad_->FitColumns();
}
