// GOOD MAILS and BAD MAILS in the window: what a click, a double click, the
// header tick box and the mouse over a grid pane mean, and the spam level
// control that re-sorts them.

#include <QLabel>

#include <QRegularExpression>
#include <algorithm>

#include "app/veltrix.h"
#include "ui/accountspanel.h"
#include "ui/displaytext.h"
#include "ui/gridhints.h"
#include "ui/gridpane.h"
#include "ui/mailboxpresenter.h"
#include "ui/mainwindow.h"
#include "ui/msgwindow.h"
#include "ui/uihelpers.h"
#include "ui/wordpicker.h"

void TForm1::BuildMainPanel() {
    MainPanel = Panel(this, "MainPanel", 104, 124, 868, 522, "plain");
    MainPanel->setMouseTracking(true);
    MainPanel->installEventFilter(this);
    goodPane_ = std::make_unique<GridPane>(GridSide::Good, GoodGrid(), MainPanel, 0);
    badPane_ = std::make_unique<GridPane>(GridSide::Bad, BadGrid(), MainPanel, BadGridTop);
    for (GridPane* pane : {goodPane_.get(), badPane_.get()}) {
        connect(pane, &GridPane::CellClicked, this,
                [this, pane](int row, int col) { GridClickCell(*pane, row, col); });
        connect(pane, &GridPane::CellDoubleClicked, this,
                [this, pane](int row, int col) { GridDblClickCell(*pane, row, col); });
        connect(pane, &GridPane::HeaderTickClicked, this,
                [this, pane](bool checked) { app_.TickAll(pane->Side(), checked); });
        connect(pane, &GridPane::MouseMovedTo, this, [this, pane](int x) { GridMouseMove(*pane, x); });
    }
}

GridPane& TForm1::OtherPane(const GridPane& pane) {
    return &pane == goodPane_.get() ? *badPane_ : *goodPane_;
}

void TForm1::ShowReasonText(const MailRow& mail) {
    for (int reason = 0; reason <= 14; ++reason) {
        if (mail.NamesMail() && mail.Reason == reason) {
            QString text = LanguageText(NthText(TextId::ReasonFirst, reason));
            // The evidence says which entry, header line or count decided.
            const std::string& evidence = mail.Evidence;
            if (!evidence.empty()) text += "\n" + DisplayText(evidence);
            LevelLabel->setToolTip(text);
            // Addresses and links in the evidence have no blanks: they may break after @ . / _ - too.
            static const QRegularExpression breakAfter(QStringLiteral("([@./_-])"));
            QString shown = LanguageText(NthText(TextId::ReasonFirst, reason));
            if (!evidence.empty())
                shown += "\n" + DisplayText(evidence).replace(breakAfter, QStringLiteral("\\1\u200b"));
            LevelLabel->setText(shown);
            // The whole evidence shows: the box grows upwards over the level help.
            const QRect home(4, 316, 98, 86);
            const int needed = LevelLabel->heightForWidth(home.width());
            const int height = std::clamp(needed, home.height(), home.bottom() - Levelhelp->y());
            LevelLabel->setGeometry(home.x(), home.bottom() + 1 - height, home.width(), height);
            LevelLabel->raise();
            return;
        }
    }
    LevelLabel->setGeometry(4, 316, 98, 86);
    LevelLabel->clear();
    LevelLabel->setToolTip({});
}

void TForm1::GridClickCell(GridPane& pane, int row, int col) {
    // Ticking a mail opens no panel, so it closes none: the word picker stays
    // open with its cell while the user ticks the mails to move.
    const bool tick = col == ColCheck && row >= 1;
    const bool pickerOpen = picker_->isVisible();
    HidePanels();
    if (tick && pickerOpen) picker_->show();
    if (col == ColNumber) ShowReasonText(pane.Grid().Row(row));
    if (tick) {
        pane.Grid().ToggleCheck(row);
        if (!pickerOpen) ClearGridSelections();
    }
}

void TForm1::GridDblClickCell(GridPane& pane, int row, int col) {
    HidePanels();
    if (col == ColNumber) ShowReasonText(pane.Grid().Row(row));
    if (col == ColCheck && row >= 1) pane.Grid().ToggleCheck(row);
    const bool picker = row >= 1 && col != ColNumber && col != ColCheck && col != ColFrom && col != ColSizeK;
    if (!picker)
        pane.ShowSelection(false);
    else
        OpenWordPicker(pane, row, col);
    if (col == ColFrom && row >= 1) OpenMessage(pane, row);
}

void TForm1::OpenMessage(GridPane& pane, int row) {
    if (pane.Side() == GridSide::Good) badPane_->ShowSelection(false);
    if (app_.MailboxBusy()) {
        ShowLanguageStatus([this] { return LanguageText(TextId::MailboxBusy); });
        return;
    }
    ShowLanguageStatus([this] { return LanguageText(TextId::FetchingForReading); });
    const int number = pane.Grid().Row(row).Number;
    if (number <= 0) return;  // an emptied row names no message
    msgWindow_->PlaceBeside(geometry());
    msgWindow_->ShowWaiting();
    app_.ReadMessage(number);
    msgWindow_->DoneWaiting();
    // The mail is shown (or a failure said): the fetching text is stale now.
    if (StatusText() == LanguageText(TextId::FetchingForReading)) ShowStatus(QString());
    picker_->hide();
}

void TForm1::GridMouseMove(const GridPane& pane, int x) {
    if (const TextId text = GridHintText(pane.Side(), x, HintState()); text != TextId::None) ShowHint(text);
    ShowHintBox();
    FilePanel->hide();
    EditPanel->hide();
    accountList_->hide();
}

GridHintState TForm1::HintState() const {
    const Settings& settings = app_.CurrentSettings();
    return {scan_.Connected, scan_.MailboxIdle, settings.AliasCheck, settings.CleanedCount};
}

void TForm1::ShowHintBox() {
    if (!app_.CurrentSettings().HintsOn) return;
    // Nothing said yet: the hint of the grids' left edge in the present state.
    if (Help->text().isEmpty()) ShowHint(GridHintText(GridSide::Good, 0, HintState()));
    HelpImg->show();
    Help->show();
}

void TForm1::ShowHint(TextId text) {
    hintText_ = text;
    Help->setText(LanguageText(text));
}

void TForm1::LevelScrollbarChange(int position) {
    app_.Resort(position, *presenter_);
}

void TForm1::ClearGridSelections() {
    goodPane_->ShowSelection(false);
    badPane_->ShowSelection(false);
}
