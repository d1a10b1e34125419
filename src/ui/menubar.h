#pragma once
// The menu bar under the title strip and its File and Edit drop-down menus.
// The menus' entries say what the user asked for; what it means is the
// window's. The tool bar's main commands also sit at the top of the File
// menu, with the shortcuts that work with the menu closed too.

#include <QKeySequence>
#include <QObject>
#include <functional>
#include <vector>

#include "lists/lists.h"

class QAbstractButton;
class QFrame;
class QPushButton;
class QWidget;

class MenuBar : public QObject {
    Q_OBJECT
public:
    MenuBar(QWidget& window, int width);

    QFrame* Bar() const { return bar_; }  // the account area sits at its right end
    QFrame* FileMenu() const { return fileMenu_; }
    QFrame* EditMenu() const { return editMenu_; }
    // The bar's buttons: File, Edit, Settings, Help.
    std::vector<QAbstractButton*> Titles() const;

    void OpenFile();  // a click on File
    void OpenEdit();  // a click on Edit
    void HideMenus();
    void EnableUpdate(bool enabled);

    // A command of the tool bar in the File menu: it presses Target when
    // CanRun says the command can run now; Caption is the entry's text.
    struct Command {
        const char* Name;
        QKeySequence Keys;
        QAbstractButton* Target;
        std::function<bool()> CanRun;
        std::function<QString()> Caption;
    };
    void AddCommands(std::vector<Command> commands);
    void ShowCommandCaptions();
    // The bar's buttons widen where a caption needs it; the menus stay under them.
    void Fit();

signals:
    void Opened();  // a menu that was closed opens
    void FileOpening();
    void SettingsRequested();
    void HelpRequested();
    void ImportRequested();
    void ClearLogRequested();
    void UpdateRequested();
    void ExitRequested();
    void AccountsRequested();
    void ListRequested(ListKind kind);

private:
    QWidget& window_;
    QFrame* bar_ = nullptr;  // MenuPanel
    QPushButton* file_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* settings_ = nullptr;
    QPushButton* help_ = nullptr;
    QFrame* fileMenu_ = nullptr;  // FilePanel
    QFrame* editMenu_ = nullptr;  // EditPanel
    QPushButton* update_ = nullptr;
    std::vector<Command> commands_;
    std::vector<QPushButton*> commandEntries_;
};
