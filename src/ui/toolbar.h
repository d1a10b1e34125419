#pragma once
// The tool bar under the menu bar: "Clean mails" (with "Disconnect" over it
// while connected), Undelete, Log, Backup and the autopilot's AutoOff, each
// with its caption, and the version at the left end. The mailbox commands run
// here; the presenter and the File menu reach the buttons through it.

#include <QObject>
#include <vector>

class QFrame;
class QLabel;
class QToolButton;
class QWidget;
class Veltrix;

class ToolBar : public QObject {
    Q_OBJECT
public:
    ToolBar(QWidget& window, Veltrix& app, int width);

    QFrame* Frame() const { return bar_; }  // ToolPanel: the hint box and the banner sit at its right end
    QToolButton* CleanButton() const { return connect_; }
    QLabel* CleanCaption() const { return connectCaption_; }
    QFrame* DisconnectFace() const { return disconnectFace_; }
    QToolButton* DisconnectButton() const { return disconnect_; }
    QLabel* DisconnectCaption() const { return disconnectCaption_; }
    QToolButton* AutopilotButton() const { return autoOff_; }
    QLabel* AutopilotCaption() const { return autoCaption_; }
    // The buttons whose hover shows the hint box: Undelete, Log, Backup.
    std::vector<QWidget*> HintButtons() const;
    // Whether "Clean mails" or "Disconnect" can be pressed now.
    bool CanClean() const;
    bool CanDisconnect() const;
    void ShowVersion(const QString& text);

    void ConnectClick();  // "Clean mails" and "Disconnect" alike
    void UndeleteClick();
    void BackupClick();

signals:
    void LogRequested();

private:
    QWidget& window_;
    Veltrix& app_;
    QFrame* bar_ = nullptr;
    QToolButton* connect_ = nullptr;  // ConnectButton
    QLabel* connectCaption_ = nullptr;
    QFrame* disconnectFace_ = nullptr;
    QToolButton* disconnect_ = nullptr;
    QLabel* disconnectCaption_ = nullptr;
    QToolButton* undelete_ = nullptr;
    QToolButton* log_ = nullptr;
    QToolButton* backup_ = nullptr;
    QToolButton* autoOff_ = nullptr;
    QLabel* autoCaption_ = nullptr;
    QLabel* version_ = nullptr;  // Label11
};
