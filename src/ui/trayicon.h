#pragma once
// The tray icon, present while the autopilot runs, with its menu PopupMenu1:
// "&Show/Hide" (Properties1) and "&Shutdown" (Shutdown1). A left click shows the
// window. Where the desktop has no tray, nothing is shown and Available() is false:
// the window is then minimised instead of hidden.

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // The menu belongs to owner, so the language texts reach its items.
    explicit TrayIcon(QWidget* owner);

    static bool Available();
    void Add();     // shows the icon (when the desktop has a tray)
    void Remove();  // removes it
    bool Shown() const;
    // A balloon message from the icon (nothing when the icon is not shown).
    void ShowMessage(const QString& title, const QString& text);

    QMenu* PopupMenu1 = nullptr;
    QAction* Properties1 = nullptr;
    QAction* Shutdown1 = nullptr;

signals:
    void ShowHideRequested();
    void ShowRequested();
    void ShutdownRequested();
    void MessageClicked();  // the user clicked the latest balloon message

private:
    QSystemTrayIcon* icon_ = nullptr;
};
