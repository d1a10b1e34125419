// The autopilot switch of the window and the tray icon it brings.

#include <QEvent>
#include <QLabel>
#include <QToolButton>

#include "app/veltrix.h"
#include "ui/displaytext.h"
#include "ui/mailboxpresenter.h"
#include "ui/mainwindow.h"
#include "ui/trayicon.h"
#include "ui/uihelpers.h"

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
        if (!presenter_->TakeBrakeShown()) return;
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

// Hidden behind the tray icon; where the desktop has no tray, minimised, so the
// window can always be reached again.
void TForm1::HideMainWindow() {
    if (tray_->Shown())
        hide();
    else
        showMinimized();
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
