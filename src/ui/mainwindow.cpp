/*
 * Builds the frameless main window and connects its parts to the application core. The constructor
 * creates the menu bar, tool bar, help desk, level column and language flags, grid area, account
 * area, settings panel and status bar, then the presenter, word picker, list panels, autopilot
 * switch and web commands. Parts that need another part are created after it, and menu handlers
 * look their targets up only when clicked. Status texts built from language ids are kept as
 * composers in statusCompose_, and ShowStatus drops them. The destructor and closeEvent detach the
 * core and the application's failure handler from the window.
 */
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include "app/veltrix.h"
#include "mailbox/mailbox.h"
#include "ui/accountarea.h"
#include "ui/accountspanel.h"
#include "ui/autopilotswitch.h"
#include "ui/desktopapplication.h"
#include "ui/displaytext.h"
#include "ui/gridarea.h"
#include "ui/helpdesk.h"
#include "ui/helpwindow.h"
#include "ui/languageflags.h"
#include "ui/levelcolumn.h"
#include "ui/listpanels.h"
#include "ui/logcommands.h"
#include "ui/logwindow.h"
#include "ui/mailboxpresenter.h"
#include "ui/menubar.h"
#include "ui/messagebox.h"
#include "ui/msgwindow.h"
#include "ui/rowmap.h"
#include "ui/settingspanel.h"
#include "ui/toolbar.h"
#include "ui/uihelpers.h"
#include "ui/webcommands.h"
#include "ui/windowframe.h"
#include "ui/wordpicker.h"

namespace {

// Window background: red 73, green 97, blue 177.
const char* const kStyle = R"(
#TForm1 { background: #4961b1; }
#TForm1 QLabel { color: #ffffff; }
#Image4 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #34498f, stop:1 #26387a); }
#Image4 QLabel#Title { font-weight: bold; font-size: 11pt; }
#Slogan { color: #c9d3f2; font-style: italic; }
#MenuPanel { background: #3a519f; border-bottom: 1px solid #2c3f86; }
#MenuPanel QPushButton { color: #ffffff; background: transparent; border: none; padding: 0 8px; text-align: left; }
#MenuPanel QPushButton:hover, #MenuPanel QPushButton:pressed { background: #5c74c4; }
#CurAccount { color: #ffffff; background: #2c3f86; border: 1px solid #6f85cf; border-radius: 3px;
              padding: 0 6px; text-align: left; }
#CurAccount:hover { background: #3a519f; }
QFrame[kind="dropdown"] { background: #f7f8fd; border: 1px solid #26387a; }
QFrame[kind="dropdown"] QPushButton { color: #1d2b5e; background: transparent; border: none; text-align: left;
                                      padding: 0 12px; }
QFrame[kind="dropdown"] QPushButton:hover { background: #dfe5f5; }
QFrame[kind="dropdown"] QPushButton:disabled { color: #9aa3c0; }
QFrame[kind="panel"] { background: #f4f6fc; border: 1px solid #26387a; border-radius: 5px; }
#TForm1 QFrame[kind="panel"] QLabel { color: #1d2b5e; }
#TForm1 QFrame[kind="panel"] QLabel[role="title"] { color: #ffffff; background: #3a519f; font-weight: bold;
                                                   padding-left: 8px; border-top-left-radius: 4px;
                                                   border-top-right-radius: 4px; padding-right: 30px; }
QFrame[kind="panel"] QPushButton { background: #ffffff; color: #1d2b5e; border: 1px solid #8ea0dc;
                                   border-radius: 3px; padding: 0 8px; }
QFrame[kind="panel"] QPushButton:hover { background: #e6ebf9; }
QFrame[kind="toolbar"] { background: #3f58a8; border-bottom: 1px solid #2c3f86; }
QToolButton { border: 1px solid transparent; border-radius: 6px; }
QToolButton:hover { background: rgba(255, 255, 255, 40); border-color: rgba(255, 255, 255, 90); }
QToolButton:disabled { background: transparent; }
#TForm1 QLabel[role="toolcaption"] { qproperty-alignment: AlignCenter; font-size: 8pt; }
#TForm1 QLabel:disabled { color: #a9b6e0; }
#AutoLabel { border-radius: 3px; color: #1d2b5e; }
QPushButton[role="side"] { background: #eef1fa; color: #1d2b5e; border: 1px solid #26387a; border-radius: 4px;
                           text-align: left; padding: 0 4px; font-size: 7pt; }
QPushButton[role="side"]:hover { background: #ffffff; }
QPushButton[role="side"]:disabled { color: #8d96b5; }
#Levelhelp { background: #3a519f; border: 1px solid #6f85cf; border-radius: 4px; padding: 3px; font-size: 7pt; }
#LevelLabel { background: #2c3f86; border-radius: 4px; padding: 3px; font-size: 7pt; }
#HelpPanel { background: transparent; }
#TForm1 #Help { background: #fffbe6; border: 1px solid #d8c77a; border-radius: 5px; color: #3b3200; font-size: 8pt;
                padding-left: 44px; padding-right: 6px; }
#MainPanel { background: transparent; }
#TForm1 QLabel[role="gridtitle"] { font-weight: bold; letter-spacing: 1px; }
#TForm1 QLabel[role="gridtitlejoined"] { font-weight: bold; }
#TForm1 QLabel[role="colcaption"] { color: #1d2b5e; font-weight: bold; font-size: 8pt; }
QTableView { background: #ffffff; alternate-background-color: #f3f5fc; gridline-color: #dde2f2;
             border: 1px solid #26387a; font-size: 8pt; color: #1b1b1b; }
#GoodGrid { selection-background-color: #2e8b57; selection-color: #ffffff; }
#BadGrid { selection-background-color: #800000; selection-color: #ffffff; }
QHeaderView::section { background: #dfe5f5; color: #1d2b5e; border: none; border-right: 1px solid #c2cbe8;
                       border-bottom: 1px solid #c2cbe8; padding: 0 2px; font-size: 8pt; }
#StatusBar1 { background: #26387a; color: #ffffff; padding-right: 4px; }
#StatusBar1::item { border: none; }
#StatusBar1 QLabel { color: #ffffff; }
QProgressBar { background: #ffffff; border: 1px solid #6f85cf; border-radius: 3px; height: 12px; }
QProgressBar::chunk { background: #3cb371; }
#TFormButler, #TFormMsg { background: #ffffff; }
/* The focused control shows a ring the colour of the window's highlights. */
#TForm1 QPushButton:focus, #TForm1 QToolButton:focus { border: 2px solid #ffb300; }
#TForm1 QTableView:focus, #TForm1 QListWidget:focus, #TForm1 QPlainTextEdit:focus,
#TForm1 QLineEdit:focus, #TForm1 QComboBox:focus, #TForm1 QScrollBar:focus { border: 2px solid #ffb300; }
)";

}  // namespace

TForm1::TForm1(Veltrix& app, QWidget* parent) : QWidget(parent), app_(app), state_(app.State()) {
    setObjectName("TForm1");
    setWindowTitle(QStringLiteral("Veltrix"));  // until a language is applied
    setWindowIcon(Icon("veltrix", QSize(64, 64)));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(kStyle);  // set once, before the controls: each new sheet polishes them all again
    // Errors, yes/no questions and confirmations go through these function members. ShowError
    // always calls ErrorDisplay, so replacing it changes how every error appears. The question and
    // the confirmation both ask yes/no under the window's title.
    ErrorDisplay = [this](const QString& text) {
        ShowMessageBox(this, QMessageBox::Critical, windowTitle(), text);
    };
    QuestionDisplay = [this](const QString& text) { return AskYesNo(this, windowTitle(), text); };
    ConfirmDisplay = [this](const QString& text) { return AskYesNo(this, windowTitle(), text); };
    // The handler captures this, so the destructor clears it again.
    if (DesktopApplication* application = DesktopApplication::Instance())
        application->HandlerFailed = [this](const QString& what) {
            // Before any language file was read there are no words but the exception's own.
            const QString words = LanguageText(TextId::UnexpectedError);
            // An empty exception message falls back to the UnknownError text.
            const QString reason = what.isEmpty() ? LanguageText(TextId::UnknownError) : what;
            // With a language loaded, the reason fills the %1 place of the UnexpectedError text;
            // without one, the reason is shown alone.
            ShowError(words.isEmpty() ? reason : words.arg(reason));
        };
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // The message window has no Qt parent, so it is its own top-level window; closeEvent closes
    // it.
    msgWindow_ = std::make_unique<TFormMsg>(QString::fromStdString(state_.ProgramFolder));
    // The log commands must exist before the tool bar, whose Log signal is connected to them just
    // below.
    log_ = new LogCommands(*this, app_);

    // The parts in the order of the Tab key, top to bottom, panels last.
    frame_ = new WindowFrame(*this, QSize(ClientWidth, ClientHeight));
    BuildMenuBar();
    toolBar_ = new ToolBar(*this, app_, ClientWidth);
    connect(toolBar_, &ToolBar::LogRequested, log_, &LogCommands::Show);
    // The help desk must exist before the left column, which takes its hint switch from it.
    help_ = new HelpDesk(*this, app_, toolBar_->Frame());
    connect(help_, &HelpDesk::SwitchCaptionChanged, this, &TForm1::ApplyMnemonics);
    BuildLeftColumn();
    grids_ = std::make_unique<GridArea>(*this, app_);
    accounts_ = new AccountArea(*this, app_, menuBar_->Bar());
    settingsPanel_ = new SettingsPanel(this, app_);
    connect(settingsPanel_->MainButton(), &QAbstractButton::clicked, this, &TForm1::SaveSettingsClick);
    BuildStatusBar();
    // The presenter is built only after the status bar and the level column, because its controls
    // include the progress bar, the Stop button and the column's delete button and level help.
    presenter_ = std::make_unique<MailboxPresenter>(
        *this, app_,
        MailboxPresenter::Controls{Progress, StopScanButton, toolBar_->CleanButton(),
                                   toolBar_->CleanCaption(), toolBar_->DisconnectFace(),
                                   levelColumn_->DeleteButton(), levelColumn_->LevelHelp()});
    app_.ShowOn(*presenter_);  // the autopilot's face follows with its switch
    picker_ = new WordPicker(this, app_);
    connect(picker_, &WordPicker::Failed, this, [this](const std::string& error) { ShowError(error); });
    grids_->UsePicker(picker_);
    // A row's reason is shown in the level column when the grids pass it on.
    grids_->ShowReason = [this](const MailRow& mail) { levelColumn_->ShowReason(mail); };
    // Moving over a grid shows the hint for that side and position, and closes any open menu and
    // the account list.
    grids_->PointerOverGrid = [this](GridSide side, int x) {
        help_->ShowGridHint(side, x);
        menuBar_->HideMenus();
        accounts_->List().hide();
    };
    grids_->PointerBelowMenus = [this] {
        menuBar_->HideMenus();
        accounts_->List().hide();
    };
    lists_ = new ListPanels(*this, app_);
    // The help buttons of the settings panel and the account editor, at their bottom right.
    help_->AddHelpButton(settingsPanel_, "HelpSettings", 217);
    help_->AddHelpButton(&accounts_->Editor(), "ImageButton1", 216);
    autopilotSwitch_ =
        new AutopilotSwitch(*this, app_, toolBar_->AutopilotButton(), toolBar_->AutopilotCaption());
    // Passed to the core again, now that the autopilot switch exists.
    app_.ShowOn(*presenter_, autopilotSwitch_);
    // Entering the tool buttons shows the hint box (when hints are on).
    help_->WatchHover(autopilotSwitch_->OnButton());
    help_->WatchHover(toolBar_->AutopilotButton());
    for (QWidget* tool : toolBar_->HintButtons())
        help_->WatchHover(tool);
    lists_->BuildImport();
    web_ = new WebCommands(*this, app_, toolBar_->Frame(), help_->HintBox());
    // Whether "Update" is enabled depends on web_, so it is set only after web_ is built; it is
    // checked again each time the File menu opens.
    menuBar_->EnableUpdate(web_->HasUpdatePage());
    BuildKeyboard();
    // Anchoring comes after every anchored control exists: the menu bar, the account controls, the
    // tool bar, the status bar and the flags.
    AnchorToEdges();
    // The design texts are applied before the flags, the settings and the selected account are
    // filled in.
    ApplyDesignTexts();
    languageFlags_->ShowInstalled();
    settingsPanel_->Fill();
    accounts_->ShowSelected();

    // The watcher reports only the files added to it; each change applies the stored language
    // again at the Paint moment.
    languageWatcher_ = new QFileSystemWatcher(this);
    connect(languageWatcher_, &QFileSystemWatcher::fileChanged, this,
            [this] { ApplyStoredLanguage(ApplyMoment::Paint); });

    // Last step of start-up: the autopilot the user asked for at start.
    if (app_.CurrentSettings().AutoAtStart) autopilotSwitch_->SwitchOn();
}

TForm1::~TForm1() {
    if (DesktopApplication* application = DesktopApplication::Instance())
        application->HandlerFailed = nullptr;
    // The autopilot's timer may tick on after this window: it shows on nothing then.
    app_.ShowOnNothing();
    // The grid area is released first, while the window's other members still exist.
    grids_.reset();
}

// ---------------------------------------------------------------- building

void TForm1::BuildMenuBar() {
    menuBar_ = new MenuBar(*this, ClientWidth);
    // The parts the entries lead to come later: they are looked up at the click.
    connect(menuBar_, &MenuBar::Opened, this, [this] { ShowStatus(QString()); });
    // The Update entry is checked again each time the File menu opens, since the update page can
    // appear or disappear.
    connect(menuBar_, &MenuBar::FileOpening, this, [this] { menuBar_->EnableUpdate(web_->HasUpdatePage()); });
    connect(menuBar_, &MenuBar::SettingsRequested, this, &TForm1::OpenSettings);
    connect(menuBar_, &MenuBar::HelpRequested, this, [this] { help_->OpenManual(); });
    connect(menuBar_, &MenuBar::ImportRequested, this, [this] { lists_->OpenImport(); });
    connect(menuBar_, &MenuBar::ClearLogRequested, this, [this] { log_->Clear(); });
    connect(menuBar_, &MenuBar::UpdateRequested, this, [this] { web_->OpenUpdatePage(); });
    connect(menuBar_, &MenuBar::ExitRequested, this, &QWidget::close);  // closing disconnects first
    connect(menuBar_, &MenuBar::AccountsRequested, this, [this] { accounts_->OpenEditor(); });
    connect(menuBar_, &MenuBar::ListRequested, this, [this](ListKind kind) { lists_->Show(kind); });
}

void TForm1::BuildLeftColumn() {
    levelColumn_ = new LevelColumn(*this, app_);
    connect(levelColumn_, &LevelColumn::LevelChanged, this,
            [this](int position) { app_.Resort(position, *presenter_); });
    std::vector<QAbstractButton*> buttons = levelColumn_->Buttons();
    buttons.push_back(help_->BuildHintSwitch(this));
    for (QAbstractButton* button : buttons)
        button->setProperty("role", "side");

    languageFlags_ = new LanguageFlags(this, app_);
    // When the language could not be stored, the error names the configuration file that could not
    // be written.
    connect(languageFlags_, &LanguageFlags::Selected, this, [this](bool stored) {
        AfterLanguageApplied();
        if (!stored)
            ShowError(
                LanguageText(TextId::CannotWrite).arg(QString::fromStdString(state_.Config.ConfFile())));
    });
    connect(languageFlags_, &LanguageFlags::NotInstalled, this,
            [this] { ShowLanguageStatus([this] { return NotInstalledText(); }); });
}

void TForm1::BuildStatusBar() {
    // A 22-pixel strip along the window's bottom edge; AnchorToEdges later lets it stretch and
    // move with the window.
    StatusBar1 = Place(new QStatusBar(this), "StatusBar1", 0, ClientHeight - 22, ClientWidth, 22);
    StatusBar1->setSizeGripEnabled(false);
    // Starts at 180 by 14 pixels and hidden; MailboxPresenter::ShowProgress resets its width and
    // range for each run.
    Progress = Place(new QProgressBar(StatusBar1), "Progress", 0, 0, 180, 14);
    Progress->setFixedSize(180, 14);
    Progress->setTextVisible(false);
    Progress->setRange(0, 100);
    Progress->setValue(0);
    StatusBar1->addPermanentWidget(Progress);
    Progress->hide();
    StopScanButton = new QPushButton(StatusBar1);
    StopScanButton->setObjectName(QStringLiteral("StopScanButton"));
    StatusBar1->addPermanentWidget(StopScanButton);
    StopScanButton->hide();
    // "Stop" beside the progress bar while a scan runs.
    connect(StopScanButton, &QPushButton::clicked, this, [this] {
        app_.Box().StopScan();
        StopScanButton->hide();
    });
}

// The strips across the window stretch, the account area keeps to the right
// edge, the flags and the status bar to the bottom; the grids share the rest.
void TForm1::AnchorToEdges() {
    frame_->Anchor(menuBar_->Bar(), WindowFrame::StretchX);
    for (QWidget* control : accounts_->RightEdgeControls())
        frame_->Anchor(control, WindowFrame::MoveX);
    frame_->Anchor(toolBar_->Frame(), WindowFrame::StretchX);
    frame_->Anchor(StatusBar1, WindowFrame::StretchX | WindowFrame::MoveY);
    // The flag buttons are found by object name, so renaming one leaves it unanchored.
    for (const char* flag : {"SvButton", "AmButton", "FrButton", "ItButton"})
        frame_->Anchor(findChild<QToolButton*>(QString::fromLatin1(flag)), WindowFrame::MoveY);
    // The grids receive how much wider and taller the window is than its design size, and share
    // that extra space.
    frame_->PlaceContent = [this](int extraWidth, int extraHeight) {
        grids_->Place(extraWidth, extraHeight);
    };
    frame_->Finish();
}

// ---------------------------------------------------------------- shell

QString TForm1::StatusText() const {
    return StatusBar1->currentMessage();
}

void TForm1::ShowStatus(const QString& text) {
    // Drops any composer, so a plain text is not replaced by an older language text.
    statusCompose_ = nullptr;
    StatusBar1->showMessage(text);
}

void TForm1::ShowLanguageStatus(std::function<QString()> compose) {
    // Shows the composed text now and keeps the composer in statusCompose_.
    StatusBar1->showMessage(compose());
    statusCompose_ = std::move(compose);
}

void TForm1::ShowError(const QString& text) {
    ErrorDisplay(text);
}

void TForm1::ShowError(const std::string& text) {
    ShowError(DisplayText(text));
}

void TForm1::OpenSettings() {
    HidePanels();
    settingsPanel_->raise();
    settingsPanel_->show();
}

void TForm1::SaveSettingsClick() {
    const SettingsResult written = settingsPanel_->Save();
    // Said again in the language the save applies.
    if (written.Ok())
        ShowLanguageStatus([this] { return LanguageText(TextId::SettingsSaved); });
    else
        ShowError(written.Error);

    // The stored language is applied after the status is set, then the panel shows its numbers as
    // saved.
    ApplyStoredLanguage(ApplyMoment::SaveSettings);
    settingsPanel_->ShowSavedNumbers();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show applies the language and handles the first start.
    if (firstShowDone_) return;
    firstShowDone_ = true;
    ApplyStoredLanguage(ApplyMoment::Paint);
    // On a first start, the hint box gives way to the first-start help and the account editor
    // opens.
    if (app_.TakeFirstStart()) {
        help_->HideHintBox();
        help_->ShowVeltrix(static_cast<int>(TextId::FirstStartHelp));
        accounts_->Editor().Open();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Ends the core's work for the exit before the other windows close; Closed is emitted last.
    app_.EndForExit();
    msgWindow_->close();
    help_->Window()->close();
    log_->Window()->close();
    QWidget::closeEvent(event);
    emit Closed();
}
