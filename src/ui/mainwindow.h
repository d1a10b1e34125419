#pragma once
// TForm1: the main window, a thin face over one Veltrix. A borderless window
// made of parts, each owning its controls: the frame with its title strip,
// the menu bar, the tool bar, help and hints, the level column, the grid
// area, the account area, the settings panel, the word picker, the list
// panels, the activity log, the autopilot's switch and the web commands. The
// window keeps what they share: the status bar, the language texts, the
// floating panels (one open at a time) and the keyboard.
// Controls carry the names the texts and the language files use (objectName),
// so the row map of the language files finds them.

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n/languageswitch.h"
#include "i18n/textids.h"

struct AppState;

class AccountArea;
class LogCommands;
class AutopilotSwitch;
class GridArea;
class HelpDesk;
class LanguageFlags;
class LevelColumn;
class ListPanels;
class MailboxPresenter;
class MenuBar;
class QAbstractButton;
class QFileSystemWatcher;
class QProgressBar;
class QPushButton;
class QStatusBar;
class SettingsPanel;
class TFormMsg;
class ToolBar;
class Veltrix;
class WebCommands;
class WindowFrame;
class WordPicker;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 974;
    static constexpr int ClientHeight = 671;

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
    // The window's parts.
    ToolBar& Tools() { return *toolBar_; }
    GridArea& Grids() { return *grids_; }
    HelpDesk& Help() { return *help_; }
    LogCommands& Log() { return *log_; }
    ListPanels& Lists() { return *lists_; }
    AccountArea& Accounts() { return *accounts_; }
    SettingsPanel& SettingsPane() { return *settingsPanel_; }
    AutopilotSwitch& AutopilotControls() { return *autopilotSwitch_; }
    TFormMsg* MessageWindow() { return msgWindow_.get(); }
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

    // One floating panel at a time: every panel and menu closes.
    void HidePanels();
    void ApplyStoredLanguage(ApplyMoment moment);
    // "Save Settings", with what the window shows after it.
    void SaveSettingsClick();

signals:
    // The window was closed: the program ends (the window may have been hidden
    // behind the tray icon, so the last visible window is no guide).
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A floating panel and the button Enter presses in it (none for the menus).
    struct FloatingPanel {
        QWidget* Panel;
        QAbstractButton* MainButton;
    };
    std::vector<FloatingPanel> FloatingPanels() const;
    std::optional<FloatingPanel> TopPanel() const;

    void BuildMenuBar();
    void BuildLeftColumn();
    void BuildStatusBar();
    void BuildKeyboard();
    void AnchorToEdges();
    void OpenSettings();
    void ApplyDesignTexts();
    void ApplyMnemonics();

    // Language
    void AfterLanguageApplied();
    void ShowWindowTexts();
    void WatchLanguageFile();
    QString NotInstalledText() const;

    Veltrix& app_;
    const AppState& state_;
    std::unique_ptr<TFormMsg> msgWindow_;
    WindowFrame* frame_ = nullptr;
    MenuBar* menuBar_ = nullptr;
    ToolBar* toolBar_ = nullptr;
    HelpDesk* help_ = nullptr;
    LevelColumn* levelColumn_ = nullptr;
    LanguageFlags* languageFlags_ = nullptr;
    std::unique_ptr<GridArea> grids_;
    AccountArea* accounts_ = nullptr;
    SettingsPanel* settingsPanel_ = nullptr;
    std::unique_ptr<MailboxPresenter> presenter_;
    WordPicker* picker_ = nullptr;
    ListPanels* lists_ = nullptr;
    LogCommands* log_ = nullptr;
    AutopilotSwitch* autopilotSwitch_ = nullptr;
    WebCommands* web_ = nullptr;
    QFileSystemWatcher* languageWatcher_ = nullptr;
    bool firstShowDone_ = false;
    // What the status line shows when made of language texts, to make it again
    // after a language switch.
    std::function<QString()> statusCompose_;

    // The status bar, named as the texts and language files know it.
    QStatusBar* StatusBar1 = nullptr;
    QPushButton* StopScanButton = nullptr;  // shown with the progress bar of a scan
    QProgressBar* Progress = nullptr;
};
