/*
 * Builds the tool bar strip under the menu bar and passes its clicks on to the application. The
 * tool lambda places each icon button above its caption in 88-wide columns 90 apart. Disconnect
 * lives on its own panel over the same slot as "Clean mails", hidden at first, so whichever face
 * is visible covers that place. CanClean and CanDisconnect read that visibility together with
 * whether the button is enabled. Both faces call Scan.
 */
#include "ui/toolbar.h"

#include <QLabel>
#include <QToolButton>

#include "app/veltrix.h"
#include "mailbox/mailbox.h"
#include "ui/uihelpers.h"

ToolBar::ToolBar(QWidget& window, Veltrix& app, int width) : QObject(&window), window_(window), app_(app) {
    bar_ = Panel(&window, "ToolPanel", 0, 56, width, 66, "toolbar");
    // Moved to the bottom of its siblings' stacking order.
    bar_->lower();
    auto tool = [this](QToolButton*& button, const char* name, const char* icon, QLabel*& caption,
                       const char* captionName, int x) {
        // Centres the 44-wide icon in the 88-wide column: x + 22.
        button = ImageButton(bar_, name, icon, x + 22, 4, 44, 40, 32);
        caption = Label(bar_, captionName, x, 44, 88, 18);
        caption->setProperty("role", "toolcaption");
    };
    tool(connect_, "ConnectButton", "clean", connectCaption_, "ConnLabel", 110);
    disconnectFace_ = Panel(bar_, "DisconnectPanel", 110, 0, 88, 66, "plain");
    disconnect_ = ImageButton(disconnectFace_, "DisconnectButton", "disconnect", 22, 4, 44, 40, 32);
    disconnectCaption_ = Label(disconnectFace_, "DisLabel", 0, 44, 88, 18);
    disconnectCaption_->setProperty("role", "toolcaption");
    disconnectFace_->hide();
    // The captions of Undelete, Log and Backup are not kept; this local only receives them.
    QLabel* caption = nullptr;
    tool(undelete_, "UndeleteButton", "undelete", caption, "UndLabel", 200);
    tool(log_, "LogButton", "log", caption, "LogLabel", 290);
    tool(backup_, "BackupButton", "backup", caption, "BackLabel", 380);
    tool(autoOff_, "AutoOff", "autopilot", autoCaption_, "AutoLabel", 470);
    // Replaces the geometry the tool lambda gave this caption with a narrower 72-wide one.
    autoCaption_->setGeometry(478, 45, 72, 16);
    connect(connect_, &QToolButton::clicked, this, &ToolBar::ConnectClick);
    connect(disconnect_, &QToolButton::clicked, this, &ToolBar::ConnectClick);
    connect(undelete_, &QToolButton::clicked, this, &ToolBar::UndeleteClick);
    connect(backup_, &QToolButton::clicked, this, &ToolBar::BackupClick);
    // Log runs no command here; the click is passed on as the LogRequested signal.
    connect(log_, &QToolButton::clicked, this, &ToolBar::LogRequested);

    version_ = Label(bar_, "Label11", 8, 44, 96, 18);
    version_->setStyleSheet("color: #c9d3f2; font-size: 7pt;");
}

std::vector<QWidget*> ToolBar::HintButtons() const {
    return {undelete_, log_, backup_};
}

bool ToolBar::CanClean() const {
    // isVisibleTo the window gives the answer as if the window were shown, so it holds while the
    // window itself is hidden or minimised.
    return connect_->isVisibleTo(&window_) && !disconnectFace_->isVisibleTo(&window_) &&
           connect_->isEnabled();
}

bool ToolBar::CanDisconnect() const {
    return disconnectFace_->isVisibleTo(&window_) && disconnect_->isEnabled();
}

void ToolBar::ShowVersion(const QString& text) {
    version_->setText(text);
}

void ToolBar::ConnectClick() {
    app_.Scan();
}

void ToolBar::UndeleteClick() {
    app_.Box().Undelete();
}

void ToolBar::BackupClick() {
    app_.Box().OpenBackupFolder();
}
