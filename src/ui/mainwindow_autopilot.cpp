// The autopilot switch of the window and the tray icon it brings.

#include <QEvent>
#include <QLabel>
#include <QToolButton>

#include "app/veltrix.h"
#include "ui/displaytext.h"
#include "ui/mainwindow.h"
#include "ui/trayicon.h"
#include "ui/uihelpers.h"

using namespace ui;

void TForm1::BuildAutopilot() {
    // AutoOn lies over AutoOff: the one shown says what a click does.
    AutoOn = ImageButton(AutoOff->parentWidget(), "AutoOn", "autopilot", AutoOff->x(), AutoOff->y(),
                         AutoOff->width(), AutoOff->height(), 32);
    AutoOn->setStyleSheet("#AutoOn { background: rgba(251, 40, 40, 90); border-color: #fb2828; }");
    AutoOn->hide();
    // Entering the tool buttons shows the hint box (when hints are on).
    for (QWidget* tool : {AutoOn, AutoOff, UndeleteButton, LogButton, BackupButton})
        tool->installEventFilter(this);
    connect(AutoOff, &QToolButton::clicked, this, &TForm1::AutoOffClick);
    connect(AutoOn, &QToolButton::clicked, this, &TForm1::AutoOnClick);

    tray_ = new TrayIcon(this);
    connect(tray_, &TrayIcon::ShowHideRequested, this, &TForm1::Properties1Click);
    connect(tray_, &TrayIcon::ShowRequested, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    connect(tray_, &TrayIcon::ShutdownRequested, this, &TForm1::Shutdown1Click);
    // A click on the brake's message confirms its deletions once.
    connect(tray_, &TrayIcon::MessageClicked, this, [this] {
        if (!brakeShown_) return;
        brakeShown_ = false;
        app_.Pilot().ConfirmBrakeOnce();
        ShowStatus(QStringLiteral("Confirmed: the next autopilot cycle deletes over the brake, once"));
    });
}

void TForm1::AutoOffClick() {
    app_.SwitchAutopilot(true);
}

void TForm1::AutoOnClick() {
    app_.SwitchAutopilot(false);
}

void TForm1::AutoOnMouseEnter() {
    ShowHintBox();
}

void TForm1::ShowAutopilotOn(bool on) {
    AutoOn->setVisible(on);
    AutoOff->setVisible(!on);
    if (on) {
        AutoOn->raise();
        tray_->Add();
    } else {
        tray_->Remove();
    }
    AutoLabel->setText(LanguageText(on ? 152 : 153));
    AutoLabel->setStyleSheet(on ? "background: #fb2828; color: #ffffff;" : "background: #98a6d5;");
}

// Hidden behind the tray icon; where the desktop has no tray, minimised, so the
// window can always be reached again.
void TForm1::HideMainWindow() {
    if (tray_->Shown())
        hide();
    else
        showMinimized();
}

// A rehearsal: nothing was deleted; the count is what a live cycle would delete.
void TForm1::ShowWouldDelete(int count) {
    const QString text =
        QStringLiteral("Dry run: a live cycle would delete %1 mails (see the log)").arg(count);
    ShowStatus(text);
    tray_->ShowMessage(QStringLiteral("Veltrix"), text);
}

void TForm1::ShowBraked(const std::string& why) {
    const QString text = DisplayText(why);
    ShowStatus(text);
    brakeShown_ = true;
    tray_->ShowMessage(
        QStringLiteral("Veltrix autopilot stopped"),
        text + QStringLiteral("\nClick here to delete them at the next cycle, once, or raise the "
                              "limit in data/autopilot.csv."));
}

void TForm1::Properties1Click() {
    if (isVisible() && !isMinimized()) return HideMainWindow();
    showNormal();
    raise();
    activateWindow();
}

void TForm1::Shutdown1Click() {
    close();
}
