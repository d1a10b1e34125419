/*
 * Runs the autopilot's on/off switch, its tray icon, the brake bar and the safety panel of the
 * main window. The constructor lays an "AutoOn" button over the existing off button, ties the
 * tray's requests to showing, hiding or closing the window, and builds the brake bar and the
 * safety panel, both hidden. ShowAutopilotOn swaps the two buttons, adds or removes the tray icon
 * and recolours the caption. When a cycle is braked, ShowBraked keeps the counts and shows the bar
 * and a tray balloon; an answer hides the bar and may queue a new cycle. The safety panel is
 * loaded from the current CycleSafety settings on each opening and written back through the app on
 * Save.
 */
#include "ui/autopilotswitch.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include "app/veltrix.h"
#include "ui/displaytext.h"
#include "ui/mainwindow.h"
#include "ui/rowmirror.h"
#include "ui/trayicon.h"
#include "ui/uihelpers.h"

namespace {

// Dark text on a light bar: the window's style paints labels white on blue.
constexpr const char* kBrakeBarStyle =
    "#BrakeBar { background: #fff4c2; border: 1px solid #d9a400; border-radius: 3px; }"
    "#BrakeBar QLabel { color: #202020; background: transparent; }";

// Starts at 0, so no negative count can be entered; the maximum is 100 for the percentage and
// 1000000 for the two mail counts.
QSpinBox* Count(QWidget* parent, const char* name, int x, int y, int maximum) {
    auto* box = Place(new QSpinBox(parent), name, x, y, 90, 24);
    box->setRange(0, maximum);
    return box;
}

}  // namespace

AutopilotSwitch::AutopilotSwitch(TForm1& window, Veltrix& app, QToolButton* off, QLabel* caption)
    : QObject(&window), window_(window), app_(app), off_(off), caption_(caption) {
    // AutoOn lies over AutoOff: the one shown says what a click does.
    on_ = ImageButton(off->parentWidget(), "AutoOn", "autopilot", off->x(), off->y(), off->width(),
                      off->height(), 32);
    // A translucent red face, so the button showing while the autopilot runs looks different from
    // the off button at the same spot.
    on_->setStyleSheet("#AutoOn { background: rgba(251, 40, 40, 90); border-color: #fb2828; }");
    on_->hide();
    connect(off, &QToolButton::clicked, this, &AutopilotSwitch::SwitchOn);
    connect(on_, &QToolButton::clicked, this, &AutopilotSwitch::SwitchOff);

    tray_ = new TrayIcon(&window_);
    // Toggle: a window that is visible and not minimised goes away through HideMainWindow, and any
    // other state is restored, raised and activated.
    connect(tray_, &TrayIcon::ShowHideRequested, this, [this] {
        if (window_.isVisible() && !window_.isMinimized()) return HideMainWindow();
        window_.showNormal();
        window_.raise();
        window_.activateWindow();
    });
    connect(tray_, &TrayIcon::ShowRequested, this, [this] {
        window_.showNormal();
        window_.raise();
        window_.activateWindow();
    });
    // Shutdown closes the window, not only hides it.
    connect(tray_, &TrayIcon::ShutdownRequested, &window_, &QWidget::close);
    // A click on a balloon brings the window, where the brake's bar asks.
    connect(tray_, &TrayIcon::MessageClicked, this, [this] {
        window_.showNormal();
        window_.raise();
    });

    // Placed from the off button's position: 92 px to the right and 40 px below it.
    safetyButton_ = Button(off->parentWidget(), "SafetyButton", off->x() + 92, off->y() + 40, 84, 20);
    connect(safetyButton_, &QPushButton::clicked, this, &AutopilotSwitch::OpenSafetyPanel);
    BuildBrakeBar();
    BuildSafetyPanel();
}

void AutopilotSwitch::BuildBrakeBar() {
    brakeBar_ = Panel(&window_, "BrakeBar", 108, 586, 860, 58, "plain");
    brakeBar_->setStyleSheet(kBrakeBarStyle);
    brakeText_ = Label(brakeBar_, "BrakeText", 10, 4, 840, 22);
    brakeDelete_ = Button(brakeBar_, "BrakeDeleteNow", 10, 28, 200, 24);
    brakeRehearse_ = Button(brakeBar_, "BrakeRehearse", 220, 28, 200, 24);
    brakeNotNow_ = Button(brakeBar_, "BrakeNotNow", 430, 28, 160, 24);
    connect(brakeDelete_, &QPushButton::clicked, this, [this] { AnswerBrake(BrakeAnswer::DeleteNow); });
    connect(brakeRehearse_, &QPushButton::clicked, this, [this] { AnswerBrake(BrakeAnswer::RehearseFirst); });
    connect(brakeNotNow_, &QPushButton::clicked, this, [this] { AnswerBrake(BrakeAnswer::NotNow); });
    new RowMirror(brakeBar_, {});
    brakeBar_->hide();
}

void AutopilotSwitch::BuildSafetyPanel() {
    safetyPanel_ = Panel(&window_, "SafetyPanel", 470, 128, 460, 226, "panel");
    const PanelTitle title = AddPanelTitle(safetyPanel_, "SafetyTitle", "SafetyClose");
    safetyTitle_ = title.caption;
    safetyClose_ = title.close;
    connect(title.close, &QToolButton::clicked, safetyPanel_, &QWidget::hide);
    dryRunBox_ = Check(safetyPanel_, "DryRunBox", 16, 42);
    dryRunLabel_ = Label(safetyPanel_, "DryRunLabel", 40, 39, 410, 24);
    // Two lines for each text: some languages need them.
    brakeMailsLabel_ = Label(safetyPanel_, "BrakeMailsLabel", 16, 68, 326, 34);
    brakeMails_ = Count(safetyPanel_, "BrakeMailsBox", 350, 73, 1000000);
    brakePercentLabel_ = Label(safetyPanel_, "BrakePercentLabel", 16, 106, 326, 34);
    brakePercent_ = Count(safetyPanel_, "BrakePercentBox", 350, 111, 100);
    brakeMailboxLabel_ = Label(safetyPanel_, "BrakeMailboxLabel", 16, 144, 326, 34);
    brakeMailbox_ = Count(safetyPanel_, "BrakeMailboxBox", 350, 149, 1000000);
    for (QLabel* label : {dryRunLabel_, brakeMailsLabel_, brakePercentLabel_, brakeMailboxLabel_})
        label->setWordWrap(true);
    safetySave_ = Button(safetyPanel_, "SafetySave", 16, 186, 160, 28);
    connect(safetySave_, &QPushButton::clicked, this, &AutopilotSwitch::SaveSafety);
    new RowMirror(safetyPanel_, {safetyTitle_, safetyClose_});
    safetyPanel_->hide();
}

QString AutopilotSwitch::Text(TextId id) const {
    return window_.LanguageText(id);
}

void AutopilotSwitch::ApplyLanguage() {
    safetyButton_->setText(Text(TextId::SafetyOpen));
    safetyTitle_->setText(Text(TextId::SafetyTitle));
    dryRunLabel_->setText(Text(TextId::SafetyDryRun));
    brakeMailsLabel_->setText(Text(TextId::SafetyBrakeMails));
    brakePercentLabel_->setText(Text(TextId::SafetyBrakePercent));
    brakeMailboxLabel_->setText(Text(TextId::SafetyBrakeMailbox));
    safetySave_->setText(Text(TextId::SafetySave));
    brakeDelete_->setText(Text(TextId::BrakeDeleteNow));
    brakeRehearse_->setText(Text(TextId::BrakeRehearse));
    brakeNotNow_->setText(Text(TextId::BrakeNotNow));
    // The caption's text and colour come from the app's current state, so a language switch keeps
    // the on or off look.
    ShowCaption(app_.State().AutoOn);
    caption_->setAlignment(Qt::AlignCenter);
    // The question is rebuilt only while the bar is up, from the counts ShowBraked kept; a hidden
    // bar gets fresh text the next time it is shown.
    if (BrakeAsked())
        brakeText_->setText(Text(TextId::BrakeQuestion).arg(brakedCount_).arg(brakedOf_));
}

// ---------------------------------------------------------------- the switch

void AutopilotSwitch::SwitchOn() {
    app_.SwitchAutopilot(true);
}

void AutopilotSwitch::SwitchOff() {
    brakeBar_->hide();  // nothing left to decide
    app_.SwitchAutopilot(false);
}

void AutopilotSwitch::ShowAutopilotOn(bool on) {
    on_->setVisible(on);
    off_->setVisible(!on);
    // Raised so the on button lies above the off button that shares its place.
    if (on) {
        on_->raise();
        tray_->Add();
    } else {
        tray_->Remove();
    }
    ShowCaption(on);
}

void AutopilotSwitch::ShowCaption(bool on) {
    caption_->setText(Text(on ? TextId::AutoLabelOn : TextId::AutoLabelOff));
    caption_->setStyleSheet(on ? "background: #fb2828; color: #ffffff;" : "background: #98a6d5;");
}

// Hidden behind the tray icon; where the desktop has no tray, minimised, so the
// window can always be reached again.
void AutopilotSwitch::HideMainWindow() {
    if (tray_->Shown())
        window_.hide();
    else
        window_.showMinimized();
}

void AutopilotSwitch::ShowStopping() {
    ShowAutopilotOn(false);
    // Handed over as a function so the status line is composed again in the new language after a
    // switch.
    window_.ShowLanguageStatus([this] { return Text(TextId::AutopilotStopping); });
}

void AutopilotSwitch::ShowFolderBusy(const std::string& why) {
    window_.ShowStatus(DisplayText(why));
}

// A rehearsal: nothing was deleted; the count is what a live cycle would delete.
void AutopilotSwitch::ShowWouldDelete(int count) {
    // The count is captured by value, so a later rehearsal with another count does not change this
    // status text.
    window_.ShowLanguageStatus([this, count] { return Text(TextId::DryRunDone).arg(count); });
    tray_->ShowMessage(Text(TextId::TrayTitle), Text(TextId::DryRunDone).arg(count));
}

// ---------------------------------------------------------------- the brake

void AutopilotSwitch::ShowBraked(int toDelete, int mailboxCount, const std::string& /*why*/) {
    // Kept for ApplyLanguage: with 250 mails to delete out of 1000, the question is filled with
    // 250 as its first argument and 1000 as its second in whatever language is set.
    brakedCount_ = toDelete;
    brakedOf_ = mailboxCount;
    const QString question = Text(TextId::BrakeQuestion).arg(toDelete).arg(mailboxCount);
    brakeText_->setText(question);
    brakeBar_->show();
    brakeBar_->raise();
    window_.ShowLanguageStatus([this, toDelete, mailboxCount] {
        return Text(TextId::BrakeQuestion).arg(toDelete).arg(mailboxCount);
    });
    // Where there is a tray the window may be hidden: the balloon leads to the bar.
    tray_->ShowMessage(Text(TextId::TrayTitle), question);
}

bool AutopilotSwitch::BrakeAsked() const {
    // isHidden, not isVisible: a bar that was shown still counts as asking while the whole window
    // sits hidden behind the tray icon.
    return !brakeBar_->isHidden();
}

void AutopilotSwitch::AnswerBrake(BrakeAnswer answer) {
    // The bar goes away whatever the answer, so a second click cannot answer twice.
    brakeBar_->hide();
    // The first two answers tell the pilot and then queue a cycle; NotNow only clears the status
    // line and leaves the pilot unchanged.
    switch (answer) {
        case BrakeAnswer::DeleteNow:
            app_.Pilot().ConfirmBrakeOnce();
            RunCycleSoon();
            return;
        case BrakeAnswer::RehearseFirst:
            app_.Pilot().RehearseOnce();
            RunCycleSoon();
            return;
        case BrakeAnswer::NotNow:
            window_.ShowStatus(QString());
            return;
    }
}

void AutopilotSwitch::RunCycleSoon() {
    // A zero-delay single shot runs the cycle once control is back in the event loop, not inside
    // the click handler; with this as context it is dropped if the switch is destroyed first.
    QTimer::singleShot(0, this, [this] { app_.Pilot().RunCycle(); });
}

// ---------------------------------------------------------------- safety panel

void AutopilotSwitch::OpenSafetyPanel() {
    // The other panels are hidden first so the safety panel is the only one on top.
    window_.HidePanels();
    // Refilled from the stored settings on each opening, so edits left unsaved in an earlier
    // opening are thrown away.
    const CycleSafety& safety = app_.CurrentSettings().Safety;
    dryRunBox_->setChecked(safety.DryRun);
    brakeMails_->setValue(safety.BrakeMails);
    brakePercent_->setValue(safety.BrakePercent);
    brakeMailbox_->setValue(safety.BrakeMailbox);
    safetyPanel_->show();
    safetyPanel_->raise();
}

void AutopilotSwitch::SaveSafety() {
    const CycleSafety safety{.DryRun = dryRunBox_->isChecked(),
                             .BrakeMails = brakeMails_->value(),
                             .BrakePercent = brakePercent_->value(),
                             .BrakeMailbox = brakeMailbox_->value()};
    // On failure the panel stays open with the values as entered, so they can be corrected; only a
    // successful save hides it and posts the status.
    if (const SettingsResult saved = app_.SaveSafety(safety); !saved.Ok()) {
        window_.ShowError(saved.Error);
        return;
    }
    safetyPanel_->hide();
    window_.ShowLanguageStatus([this] { return Text(TextId::SafetySaved); });
}
