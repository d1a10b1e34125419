#pragma once
// TForm1: the main window. A borderless window with its own title strip, the
// menu bar and its drop-down panels, the tool buttons, the account area, the
// spam level control, the GOOD MAILS and BAD MAILS grids; the account list and
// editor, the settings panel and the word picker are panes of their own.
// Controls carry the names the texts and the language files use (objectName),
// so the row map of the language files finds them.

#include <QPoint>
#include <QRect>
#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "autopilot/autopilot.h"
#include "classify/learning.h"
#include "classify/mailgrid.h"
#include "classify/resort.h"
#include "i18n/languageswitch.h"
#include "i18n/textids.h"
#include "lists/lists.h"
#include "mailbox/mailboxstate.h"
#include "mailbox/mailboxview.h"
#include "web/webaddresses.h"

struct AppState;
struct GridHintState;
struct Settings;

class Veltrix;
class MailGridModel;
class QCheckBox;
class QAbstractButton;
class QComboBox;
class QFileSystemWatcher;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class TMlb2;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QSortFilterProxyModel;
class QStatusBar;
class QTableView;
class QTableWidget;
class QToolButton;
class TFormButler;
class TFormMsg;
class TFormLog;
class TForm3;
class FriendImportPanel;
class WebImage;
class ListEditor;
class TrayIcon;
class AutopilotSwitch;
class Mailbox;
class MailboxPresenter;
class GridPane;
class WordPicker;
class SettingsPanel;
class AccountList;
class AccountsPanel;
class LanguageFlags;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 974;
    static constexpr int ClientHeight = 671;
    // The grids at the design size: each 240 pixels high, BAD MAILS' title 262 below GOOD MAILS'.
    static constexpr int GridHeight = 240;
    static constexpr int BadGridTop = 262;

    explicit TForm1(Veltrix& app, QWidget* parent = nullptr);
    ~TForm1() override;

    // The general error display; a test may answer it instead of a message box.
    std::function<void(const QString&)> ErrorDisplay;
    // A yes/no question to the user (a plain-text login); a test may answer it.
    std::function<bool(const QString&)> QuestionDisplay;
    // A question before what cannot be undone (Delete selected, Clear Log,
    // deleting an account); true goes ahead. Only a user's own click asks it,
    // never the autopilot. A test may answer it.
    std::function<bool(const QString&)> ConfirmDisplay;
    // Opens a file or address with the desktop's default handler; a test may
    // look at what would be opened instead.
    std::function<bool(const QUrl&)> OpenUrl;

    Veltrix& App() { return app_; }
    const AppState& State() const { return state_; }
    LanguageSwitch& Languages();
    MailGrid& GoodGrid();
    MailGrid& BadGrid();
    GridPane& GoodPane() { return *goodPane_; }
    GridPane& BadPane() { return *badPane_; }
    TFormMsg* MessageWindow() { return msgWindow_.get(); }
    TFormButler* HelpWindow() { return helpWindow_.get(); }
    TFormLog* LogWindow() { return logWindow_.get(); }
    TForm3* ImportDialog() { return importDialog_; }
    ListEditor* ListEditorOf(ListKind kind);
    TrayIcon* Tray();
    AutopilotSwitch& AutopilotControls() { return *autopilotSwitch_; }
    // Where the installation's language files are looked up (the program's
    // own folder by default); call before the window is first shown.
    void UseInstallationFolder(const std::string& folder);

    QString LanguageText(TextId id) const;
    QString LanguageText(int row) const;  // by row number of the language file
    QString StatusText() const;
    void ShowStatus(const QString& text);
    // A status text made of language texts: compose runs now and again after
    // a language switch, so the line is always in the language shown.
    void ShowLanguageStatus(std::function<QString()> compose);
    void ShowError(const QString& text);
    void ShowError(const std::string& text);
    // Neither grid shows a selected cell.
    void ClearGridSelections();
    // The word picker closed and emptied, and no cell selected.
    void ResetSelections();
    // Hidden behind the tray icon, or minimised where the desktop has no tray.
    void HideMainWindow();

    // Shell (menu panels, account area)
    void FileClick();
    void EditClick();
    void HidePanels();
    void CurAccountClick();
    void MainPanelMouseMove(int y);

    // Languages
    void ApplyStoredLanguage(ApplyMoment moment);

    // Settings panel
    void SettingsClick();
    void SaveSettingsClick();
    void HideHintClick();

    // Accounts: "Edit Accounts", the Edit menu's "Mail Accounts", and a login
    // that needs the account's settings all open the editor.
    void OpenAccountEditor();
    void MailAddressClick();
    AccountsPanel& AccountEditor() { return *accountsPanel_; }

    // Mailbox ("Clean mails" / "Disconnect", deleting)
    void ConnectClick();
    void StopScanClick();  // "Stop" beside the progress bar while a scan runs
    void DelSelButtonClick();
    void UndeleteClick();
    void BackupClick();

    // Learning: moving ticked mails, the word picker
    void UpButtonClick();
    void DownButtonClick();
    void OpenWordPicker(GridPane& pane, int row, int col);

    // List editors (Edit menu), the activity log, help
    void ShowListEditor(ListKind kind);  // FriendsClick, SpammersClick, ...
    void LogButtonClick();
    void clearlogClick();
    void LogListBoxDblClick(const std::string& line);
    void ShowVeltrix(int languageText);
    void HelpClick();

    // Contact import (the address book dialog and the paste panel)
    void ImportAdressbookClick();

    // The maker's web server: the banner, its page and the update page
    void WebImage1Click();
    void GetUpdateClick();
    void OpenURL(const QUrl& address);

    // Autopilot and tray icon
    void AutoOffClick();
    void AutoOnClick();
    void AutoOnMouseEnter();
    void Properties1Click();
    void Shutdown1Click();

    // Spam level and mail grids
    void LevelScrollbarChange(int position);
    void GridClickCell(GridPane& pane, int row, int col);
    void GridDblClickCell(GridPane& pane, int row, int col);
    void GridMouseMove(const GridPane& pane, int x);

signals:
    // The window was closed: the program ends (the window may have been hidden
    // behind the tray icon, so the last visible window is no guide).
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A floating panel and the button Enter presses in it (none for the menus).
    struct FloatingPanel {
        QWidget* Panel;
        QAbstractButton* MainButton;
    };
    std::vector<FloatingPanel> FloatingPanels() const;
    std::optional<FloatingPanel> TopPanel() const;

    void BuildTitleStrip();
    void BuildMenuBar();
    void BuildToolBar();
    void BuildLeftColumn();
    void BuildMainPanel();
    void BuildAccountArea();
    void BuildStatusBar();
    void ApplyDesignTexts();
    void BuildListEditors();
    void BuildHelpButtons();
    void BuildAutopilot();
    void ShowListTexts();
    void BuildContactImport();
    void BuildWebImage();
    void ShowWebCommands();
    void BuildKeyboard();
    void BuildResizing();
    // Places the controls for the window's size (the design size or larger).
    void LayOut();
    void ToggleMaximized();
    void ApplyMnemonics();
    void FitMenuBar();
    void HelpOfFocus();  // F1

    // Language
    void AfterLanguageApplied();
    void ShowWindowTexts();
    void WatchLanguageFile();

    // Accounts
    void ShowSelectedAccount();

    // Grids
    GridPane& OtherPane(const GridPane& pane);
    void ShowReasonText(const MailRow& mail);
    void OpenMessage(GridPane& pane, int row);
    void MoveTickedRows(GridSide from);
    std::vector<int> TickedBadMails() const;  // message numbers, in grid order
    GridHintState HintState() const;

    void ShowHintBox();          // when hints are on; never with an empty text
    void ShowHint(TextId text);  // the hint box's text, kept for a language switch
    QString AccountTitle() const;
    QString NotInstalledText() const;

    Veltrix& app_;
    const AppState& state_;
    const MailboxState& scan_;
    std::unique_ptr<MailboxPresenter> presenter_;
    std::unique_ptr<GridPane> goodPane_;
    std::unique_ptr<GridPane> badPane_;
    WordPicker* picker_ = nullptr;
    SettingsPanel* settingsPanel_ = nullptr;
    AccountList* accountList_ = nullptr;
    AccountsPanel* accountsPanel_ = nullptr;
    LanguageFlags* languageFlags_ = nullptr;
    bool firstShowDone_ = false;
    // A control that follows the window's right or bottom edge, with its place at the design size.
    struct Anchor {
        QWidget* Widget;
        QRect Design;
        bool MoveX;
        bool StretchX;
        bool MoveY;
    };
    std::vector<Anchor> anchors_;
    QRect mainPanelDesign_;
    std::vector<QWidget*> resizeEdges_;  // right, bottom, corner
    QPoint dragOffset_;
    bool dragging_ = false;
    std::unique_ptr<TFormMsg> msgWindow_;
    std::unique_ptr<TFormButler> helpWindow_;
    std::unique_ptr<TFormLog> logWindow_;
    std::array<ListEditor*, 5> listEditors_{};
    AutopilotSwitch* autopilotSwitch_ = nullptr;
    QFileSystemWatcher* languageWatcher_ = nullptr;
    TForm3* importDialog_ = nullptr;
    WebBases webBases_;
    // What the language texts on screen were made from, to make them again
    // after a language switch.
    std::function<QString()> statusCompose_;
    TextId hintText_ = TextId::None;
    int helpText_ = 0;  // the help window's row

    // Controls, named as the texts and language files know them; code outside
    // the window reaches one by its objectName.
    QFrame* Image4 = nullptr;  // title strip
    QLabel* Slogan = nullptr;
    QFrame* AdvPanel1 = nullptr;
    QToolButton* minimize = nullptr;
    QToolButton* Exit = nullptr;
    QFrame* MenuPanel = nullptr;
    QPushButton* File = nullptr;
    QPushButton* Edit = nullptr;
    QPushButton* Settings1 = nullptr;
    QPushButton* EncartaButton11 = nullptr;
    QFrame* FilePanel = nullptr;
    QPushButton* Import = nullptr;
    QPushButton* ClearLog1 = nullptr;
    QPushButton* GetUpdate = nullptr;
    QPushButton* Exit1 = nullptr;
    QPushButton* FileClean = nullptr;  // File menu entries of the tool buttons, with their shortcuts
    QPushButton* FileDisconnect = nullptr;
    QPushButton* FileDelete = nullptr;
    QFrame* EditPanel = nullptr;
    QPushButton* MailAddress1 = nullptr;
    QPushButton* Friens1 = nullptr;
    QPushButton* Spammers1 = nullptr;
    QPushButton* Good1 = nullptr;
    QPushButton* Bad1 = nullptr;
    QPushButton* Aliases1 = nullptr;
    QToolButton* ConnectButton = nullptr;
    QLabel* ConnLabel = nullptr;
    QFrame* DisconnectPanel = nullptr;
    QToolButton* DisconnectButton = nullptr;
    QLabel* DisLabel = nullptr;
    QToolButton* UndeleteButton = nullptr;
    QLabel* UndLabel = nullptr;
    QToolButton* LogButton = nullptr;
    QLabel* LogLabel = nullptr;
    QToolButton* BackupButton = nullptr;
    QLabel* BackLabel = nullptr;
    QToolButton* AutoOff = nullptr;
    QToolButton* AutoOn = nullptr;
    QLabel* AutoLabel = nullptr;
    QLabel* Label11 = nullptr;  // "Version 1.1"
    QFrame* HelpPanel = nullptr;
    QLabel* HelpImg = nullptr;
    QLabel* Help = nullptr;
    QLabel* Label26 = nullptr;  // "Account"
    QToolButton* Image2 = nullptr;
    QPushButton* CurAccount = nullptr;
    QLabel* Label16 = nullptr;  // "Spam Level"
    QScrollBar* LevelScrollbar = nullptr;
    QLabel* Levelhelp = nullptr;
    QLabel* LevelLabel = nullptr;
    QPushButton* EncartaButton1 = nullptr;
    QPushButton* EncartaButton2 = nullptr;
    QPushButton* DelSelButton = nullptr;
    QPushButton* HideHint = nullptr;
    QFrame* MainPanel = nullptr;
    FriendImportPanel* FriendPanel1 = nullptr;
    WebImage* WebImage1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* StopScanButton = nullptr;  // shown with the progress bar of a scan
};
