/*
 * Runs the window's help: the hint box on the tool bar, the help window owned through helpWindow_,
 * and the manual. Hovering a watched control or a grid shows the hint box, but only while the
 * settings have hints on, and the switch turns hints on or off and saves that choice. The last
 * hint's TextId and the help window's row are kept, so ShowTexts can put both in again in a newly
 * applied language. F1 walks up from the focused widget to a panel's helpText property and falls
 * back to the manual.
 */
#include "ui/helpdesk.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include "app/helpmanual.h"
#include "app/veltrix.h"
#include "ui/gridhints.h"
#include "ui/helpwindow.h"
#include "ui/mainwindow.h"
#include "ui/uihelpers.h"

HelpDesk::HelpDesk(TForm1& window, Veltrix& app, QWidget* bar)
    : QObject(&window), window_(window), app_(app), helpWindow_(std::make_unique<TFormButler>()) {
    QFrame* box = Panel(bar, "HelpPanel", 574, 5, 392, 56, "hint");
    hint_ = Label(box, "Help", 0, 0, 392, 56);
    hint_->setWordWrap(true);
    picture_ = Label(box, "HelpImg", 8, 12, 32, 32);
    picture_->setPixmap(IconPixmap("help", QSize(30, 30)));
    // Hidden until a hover or a grid hint calls ShowHintBox, which also checks HintsOn.
    HideHintBox();
}

HelpDesk::~HelpDesk() = default;

QWidget* HelpDesk::HintBox() const {
    return hint_;
}

QPushButton* HelpDesk::BuildHintSwitch(QWidget* parent) {
    switch_ = Button(parent, "HideHint", 4, 510, 98, 24);
    connect(switch_, &QPushButton::clicked, this, &HelpDesk::SwitchHints);
    return switch_;
}

void HelpDesk::WatchHover(QWidget* control) {
    control->installEventFilter(this);
}

// Only Enter matters. The event goes on to QObject's default filter, which does not consume it, so
// the watched control still gets it.
bool HelpDesk::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter) ShowHintBox();
    return QObject::eventFilter(watched, event);
}

void HelpDesk::AddHelpButton(QWidget* panel, const char* name, int languageText) {
    // 26 pixels from the right and 24 from the bottom put the 20 x 20 button 6 pixels in from the
    // right edge and 4 up from the bottom.
    QToolButton* button =
        ImageButton(panel, name, "help", panel->width() - 26, panel->height() - 24, 20, 20, 16);
    connect(button, &QToolButton::clicked, this, [this, languageText] { ShowVeltrix(languageText); });
}

void HelpDesk::ShowVeltrix(int languageText) {
    // The row is kept so ShowTexts can show the same help in a new language.
    helpText_ = languageText;
    helpWindow_->ShowVeltrix(window_.LanguageText(languageText));
}

void HelpDesk::OpenManual() {
    window_.HidePanels();
    const std::string manual = FindManual(app_.State().ProgramFolder, app_.CurrentSettings().Language);
    if (manual.empty()) {
        // The English manual is the one every installation should have.
        const QString missing = QString::fromStdString(ManualName("en"));
        window_.ShowLanguageStatus(
            [this, missing] { return window_.LanguageText(TextId::HelpManualMissing).arg(missing); });
        return;
    }
    // If the window cannot open the file, the status names the path that was found.
    if (!window_.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(manual)))) {
        const QString path = QString::fromStdString(manual);
        window_.ShowLanguageStatus(
            [this, path] { return window_.LanguageText(TextId::HelpManualNotOpened).arg(path); });
    }
}

// Walks from the focused widget up through its parents, stopping at the main window; the first
// visible one with a helpText property gives the row. Example: focus in an edit inside a panel
// with helpText 12 shows row 12; with no such ancestor the manual opens.
void HelpDesk::HelpOfFocus() {
    for (QWidget* widget = QApplication::focusWidget(); widget && widget != &window_;
         widget = widget->parentWidget())
        if (const QVariant text = widget->property("helpText"); text.isValid() && widget->isVisible())
            return ShowVeltrix(text.toInt());
    OpenManual();
}

void HelpDesk::HideHintBox() {
    picture_->hide();
    hint_->hide();
}

GridHintState HelpDesk::HintState() const {
    const Settings& settings = app_.CurrentSettings();
    const MailboxState& scan = app_.MailboxStatus();
    // The grid hints depend on the connection, whether the mailbox is idle, the alias check and
    // the cleaned count, gathered here for GridHintText.
    return {scan.Connected, scan.MailboxIdle, settings.AliasCheck, settings.CleanedCount};
}

void HelpDesk::ShowGridHint(GridSide side, int x) {
    // A position with no hint (TextId::None) keeps the previous text; the box is still shown if
    // hints are on.
    if (const TextId text = GridHintText(side, x, HintState()); text != TextId::None) ShowHint(text);
    ShowHintBox();
}

void HelpDesk::ShowHintBox() {
    if (!app_.CurrentSettings().HintsOn) return;
    // Nothing said yet: the hint of the grids' left edge in the present state.
    if (hint_->text().isEmpty()) ShowHint(GridHintText(GridSide::Good, 0, HintState()));
    picture_->show();
    hint_->show();
}

void HelpDesk::ShowHint(TextId text) {
    // The TextId, not the text, is kept so ShowTexts can redo it in another language.
    hintText_ = text;
    hint_->setText(window_.LanguageText(text));
}

void HelpDesk::SwitchHints() {
    // hintsOn is the new state, the opposite of the current setting. Turning on writes HintsOn
    // into the settings and saves them before showing the box. Turning off only hides the box and
    // relabels the switch here.
    const bool hintsOn = !app_.CurrentSettings().HintsOn;
    if (!hintsOn) {
        switch_->setText(window_.LanguageText(TextId::HideHintWhileHidden));
        HideHintBox();
    } else {
        Settings settings = app_.CurrentSettings();
        settings.HintsOn = true;
        app_.UseSettings(settings);
        window_.SaveSettingsClick();
        ShowHintBox();
        switch_->setText(window_.LanguageText(TextId::HideHintWhileShown));
    }
    // The caption changed in both branches, so the signal goes out before the save, whatever its
    // result.
    emit SwitchCaptionChanged();
    if (const SettingsResult written = app_.SaveHint(hintsOn); !written.Ok())
        window_.ShowError(written.Error);
}

void HelpDesk::ShowTexts() {
    // helpText_ of 0 means no help row has been shown, so an empty text is passed;
    // TFormButler::ShowTexts refills only while visible and already holding a text.
    helpWindow_->ShowTexts([this](TextId id) { return window_.LanguageText(id); },
                           helpText_ != 0 ? window_.LanguageText(helpText_) : QString());
    if (hintText_ != TextId::None) hint_->setText(window_.LanguageText(hintText_));
    switch_->setText(window_.LanguageText(app_.CurrentSettings().HintsOn ? TextId::HideHintWhileShown
                                                                         : TextId::HideHintWhileHidden));
}
