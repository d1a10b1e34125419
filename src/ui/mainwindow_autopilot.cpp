// The autopilot's handlers of the window: they hand over to AutopilotSwitch.

#include <QEvent>
#include <QToolButton>

#include "app/veltrix.h"
#include "ui/autopilotswitch.h"
#include "ui/mailboxpresenter.h"
#include "ui/mainwindow.h"
#include "ui/trayicon.h"

void TForm1::BuildAutopilot() {
    autopilotSwitch_ = new AutopilotSwitch(*this, app_, AutoOff, AutoLabel);
    AutoOn = autopilotSwitch_->OnButton();
    app_.ShowOn(*presenter_, autopilotSwitch_);
    // Entering the tool buttons shows the hint box (when hints are on).
    for (QWidget* tool : {AutoOn, AutoOff, UndeleteButton, LogButton, BackupButton})
        tool->installEventFilter(this);
}

TrayIcon* TForm1::Tray() {
    return autopilotSwitch_->Tray();
}

void TForm1::AutoOffClick() {
    autopilotSwitch_->SwitchOn();
}

void TForm1::AutoOnClick() {
    autopilotSwitch_->SwitchOff();
}

void TForm1::AutoOnMouseEnter() {
    ShowHintBox();
}

// Hidden behind the tray icon; where the desktop has no tray, minimised, so the
// window can always be reached again.
void TForm1::HideMainWindow() {
    if (Tray()->Shown())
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
