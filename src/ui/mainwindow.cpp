#include "ui/mainwindow.h"

#include "ui/autopilotswitch.h"
#include "ui/mailboxpresenter.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QWindow>

#include "app/installsettings.h"
#include "app/veltrix.h"
#include "mailbox/mailbox.h"
#include "ui/accountspanel.h"
#include "ui/contactimport.h"
#include "ui/desktopapplication.h"
#include "ui/displaytext.h"
#include "ui/gridpane.h"
#include "ui/helpwindow.h"
#include "ui/languageflags.h"
#include "ui/listeditor.h"
#include "ui/logwindow.h"
#include "ui/mailgridmodel.h"
#include "ui/messagebox.h"
#include "ui/msgwindow.h"
#include "ui/rowmap.h"
#include "ui/safetextbrowser.h"
#include "ui/settingspanel.h"
#include "ui/textsource.h"
#include "ui/uihelpers.h"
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
)";

void SetControlText(QObject* control, TextProperty property, const QString& text) {
    if (property == TextProperty::Hint) {
        if (auto* widget = qobject_cast<QWidget*>(control)) widget->setToolTip(text);
        return;
    }
    if (auto* action = qobject_cast<QAction*>(control)) return action->setText(text);
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* widget = qobject_cast<QWidget*>(control); widget && widget->isWindow())
        widget->setWindowTitle(text);
}

}  // namespace

TForm1::TForm1(Veltrix& app, QWidget* parent)
    : QWidget(parent), app_(app), state_(app.State()), scan_(app.MailboxStatus()) {
    setObjectName("TForm1");
    setWindowTitle(QStringLiteral("Veltrix"));  // until a language is applied
    setWindowIcon(Icon("veltrix", QSize(64, 64)));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(kStyle);
    ErrorDisplay = [this](const QString& text) {
        ShowMessageBox(this, QMessageBox::Critical, windowTitle(), text);
    };
    QuestionDisplay = [this](const QString& text) { return AskYesNo(this, windowTitle(), text); };
    ConfirmDisplay = [this](const QString& text) { return AskYesNo(this, windowTitle(), text); };
    if (DesktopApplication* application = DesktopApplication::Instance())
        application->HandlerFailed = [this](const QString& what) {
            // Before any language file was read there are no words but the exception's own.
            const QString words = LanguageText(TextId::UnexpectedError);
            const QString reason = what.isEmpty() ? LanguageText(TextId::UnknownError) : what;
            ShowError(words.isEmpty() ? reason : words.arg(reason));
        };
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    msgWindow_ = std::make_unique<TFormMsg>(QString::fromStdString(state_.ProgramFolder));
    helpWindow_ = std::make_unique<TFormButler>();
    logWindow_ = std::make_unique<TFormLog>();
    connect(logWindow_.get(), &TFormLog::LineOpened, this, &TForm1::LogListBoxDblClick);

    BuildTitleStrip();
    BuildMenuBar();
    BuildToolBar();
    BuildLeftColumn();
    BuildMainPanel();
    BuildAccountArea();
    settingsPanel_ = new SettingsPanel(this, app_);
    connect(settingsPanel_->MainButton(), &QAbstractButton::clicked, this, &TForm1::SaveSettingsClick);
    BuildStatusBar();
    presenter_ = std::make_unique<MailboxPresenter>(
        *this, app_,
        MailboxPresenter::Controls{Progress, StopScanButton, ConnectButton, ConnLabel, DisconnectPanel,
                                   DelSelButton, Levelhelp});
    app_.ShowOn(*presenter_);  // the autopilot's face follows with its switch
    picker_ = new WordPicker(this, app_);
    connect(picker_, &WordPicker::Failed, this, [this](const std::string& error) { ShowError(error); });
    BuildListEditors();
    BuildHelpButtons();
    BuildAutopilot();
    BuildContactImport();
    BuildWebImage();
    BuildKeyboard();
    BuildResizing();
    ApplyDesignTexts();
    languageFlags_->ShowInstalled();
    settingsPanel_->Fill();
    ShowSelectedAccount();

    languageWatcher_ = new QFileSystemWatcher(this);
    connect(languageWatcher_, &QFileSystemWatcher::fileChanged, this,
            [this] { ApplyStoredLanguage(ApplyMoment::Paint); });

    // Last step of start-up: the autopilot the user asked for at start.
    if (app_.CurrentSettings().AutoAtStart) AutoOffClick();
}

LanguageSwitch& TForm1::Languages() {
    return app_.Languages();
}

TForm1::~TForm1() {
    if (DesktopApplication* application = DesktopApplication::Instance())
        application->HandlerFailed = nullptr;
    // The autopilot's timer may tick on after this window: it shows on nothing then.
    app_.ShowOnNothing();
    // The models watch the core grids, which are members and go before the
    // widget's children: let the views and models go first.
    delete MainPanel;
    goodPane_.reset();
    badPane_.reset();
}

// ---------------------------------------------------------------- building

void TForm1::BuildTitleStrip() {
    Image4 = Panel(this, "Image4", 0, 0, ClientWidth, 30, "strip");
    // Logo, name and slogan from the left, window buttons at the right, in
    // every language.
    Image4->setLayoutDirection(Qt::LeftToRight);
    auto* logo = Label(Image4, "Logo", 8, 5, 20, 20);
    logo->setPixmap(IconPixmap("veltrix", QSize(20, 20)));
    auto* title = Label(Image4, "Title", 34, 0, 70, 30);
    title->setText("Veltrix");
    Slogan = Label(Image4, "Slogan", 104, 0, 300, 30);
    AdvPanel1 = Panel(Image4, "AdvPanel1", ClientWidth - 66, 0, 66, 30, "strip");
    minimize = ImageButton(AdvPanel1, "minimize", "minimize", 4, 3, 28, 24, 16);
    Exit = ImageButton(AdvPanel1, "Exit", "close", 34, 3, 28, 24, 16);
    connect(minimize, &QToolButton::clicked, this, [this] { showMinimized(); });
    connect(Exit, &QToolButton::clicked, this, &QWidget::close);
}

void TForm1::BuildMenuBar() {
    MenuPanel = Panel(this, "MenuPanel", 0, 30, ClientWidth, 26, "menubar");
    File = Button(MenuPanel, "File", 4, 0, 64, 26);
    Edit = Button(MenuPanel, "Edit", 68, 0, 60, 26);
    Settings1 = Button(MenuPanel, "Settings1", 128, 0, 74, 26);
    EncartaButton11 = Button(MenuPanel, "EncartaButton11", 202, 0, 56, 26);
    connect(File, &QPushButton::clicked, this, &TForm1::FileClick);
    connect(Edit, &QPushButton::clicked, this, &TForm1::EditClick);
    connect(Settings1, &QPushButton::clicked, this, &TForm1::SettingsClick);
    connect(EncartaButton11, &QPushButton::clicked, this, &TForm1::HelpClick);

    FilePanel = Panel(this, "FilePanel", 4, 56, 180, 4 * 26 + 2, "dropdown");
    Import = Button(FilePanel, "Import", 1, 1, 178, 26);
    ClearLog1 = Button(FilePanel, "ClearLog1", 1, 27, 178, 26);
    GetUpdate = Button(FilePanel, "GetUpdate", 1, 53, 178, 26);
    Exit1 = Button(FilePanel, "Exit1", 1, 79, 178, 26);
    connect(ClearLog1, &QPushButton::clicked, this, &TForm1::clearlogClick);
    connect(Exit1, &QPushButton::clicked, this, &QWidget::close);  // closing disconnects first

    EditPanel = Panel(this, "EditPanel", 68, 56, 160, 6 * 26 + 2, "dropdown");
    const std::pair<QPushButton**, const char*> items[] = {{&MailAddress1, "MailAddress1"},
                                                           {&Friens1, "Friens1"},
                                                           {&Spammers1, "Spammers1"},
                                                           {&Good1, "Good1"},
                                                           {&Bad1, "Bad1"},
                                                           {&Aliases1, "Aliases1"}};
    int y = 1;
    for (const auto& [button, name] : items) {
        *button = Button(EditPanel, name, 1, y, 158, 26);
        y += 26;
    }
    connect(MailAddress1, &QPushButton::clicked, this, &TForm1::MailAddressClick);
    FilePanel->hide();
    EditPanel->hide();
}

void TForm1::BuildToolBar() {
    auto* bar = Panel(this, "ToolPanel", 0, 56, ClientWidth, 66, "toolbar");
    bar->lower();
    auto tool = [&](QToolButton*& button, const char* name, const char* icon, QLabel*& caption,
                    const char* captionName, int x) {
        button = ImageButton(bar, name, icon, x + 22, 4, 44, 40, 32);
        caption = Label(bar, captionName, x, 44, 88, 18);
        caption->setProperty("role", "toolcaption");
    };
    tool(ConnectButton, "ConnectButton", "clean", ConnLabel, "ConnLabel", 110);
    DisconnectPanel = Panel(bar, "DisconnectPanel", 110, 0, 88, 66, "plain");
    DisconnectButton = ImageButton(DisconnectPanel, "DisconnectButton", "disconnect", 22, 4, 44, 40, 32);
    DisLabel = Label(DisconnectPanel, "DisLabel", 0, 44, 88, 18);
    DisLabel->setProperty("role", "toolcaption");
    DisconnectPanel->hide();
    tool(UndeleteButton, "UndeleteButton", "undelete", UndLabel, "UndLabel", 200);
    tool(LogButton, "LogButton", "log", LogLabel, "LogLabel", 290);
    tool(BackupButton, "BackupButton", "backup", BackLabel, "BackLabel", 380);
    tool(AutoOff, "AutoOff", "autopilot", AutoLabel, "AutoLabel", 470);
    AutoLabel->setGeometry(478, 45, 72, 16);
    connect(ConnectButton, &QToolButton::clicked, this, &TForm1::ConnectClick);
    connect(DisconnectButton, &QToolButton::clicked, this, &TForm1::ConnectClick);
    connect(UndeleteButton, &QToolButton::clicked, this, &TForm1::UndeleteClick);
    connect(BackupButton, &QToolButton::clicked, this, &TForm1::BackupClick);
    connect(LogButton, &QToolButton::clicked, this, &TForm1::LogButtonClick);

    Label11 = Label(bar, "Label11", 8, 44, 96, 18);
    Label11->setStyleSheet("color: #c9d3f2; font-size: 7pt;");

    HelpPanel = Panel(bar, "HelpPanel", 574, 5, 392, 56, "hint");
    Help = Label(HelpPanel, "Help", 0, 0, 392, 56);
    Help->setWordWrap(true);
    HelpImg = Label(HelpPanel, "HelpImg", 8, 12, 32, 32);
    HelpImg->setPixmap(IconPixmap("help", QSize(30, 30)));
    HelpImg->hide();
    Help->hide();
}

void TForm1::BuildLeftColumn() {
    Label16 = Label(this, "Label16", 6, 126, 96, 18);
    Label16->setStyleSheet("font-weight: bold;");
    LevelScrollbar = Place(new QScrollBar(Qt::Horizontal, this), "LevelScrollbar", 6, 146, 94, 16);
    LevelScrollbar->setRange(0, 4);
    LevelScrollbar->setPageStep(1);
    LevelScrollbar->setValue(2);
    connect(LevelScrollbar, &QScrollBar::valueChanged, this, &TForm1::LevelScrollbarChange);
    Levelhelp = Label(this, "Levelhelp", 4, 168, 98, 142);
    Levelhelp->setWordWrap(true);
    Levelhelp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LevelLabel = Label(this, "LevelLabel", 4, 316, 98, 86);
    LevelLabel->setWordWrap(true);
    LevelLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    EncartaButton1 = Button(this, "EncartaButton1", 4, 410, 98, 26);
    EncartaButton2 = Button(this, "EncartaButton2", 4, 440, 98, 26);
    DelSelButton = Button(this, "DelSelButton", 4, 470, 98, 26);
    HideHint = Button(this, "HideHint", 4, 510, 98, 24);
    for (QPushButton* button : {EncartaButton1, EncartaButton2, DelSelButton, HideHint})
        button->setProperty("role", "side");
    connect(EncartaButton1, &QPushButton::clicked, this, &TForm1::UpButtonClick);
    connect(EncartaButton2, &QPushButton::clicked, this, &TForm1::DownButtonClick);
    connect(DelSelButton, &QPushButton::clicked, this, &TForm1::DelSelButtonClick);
    connect(HideHint, &QPushButton::clicked, this, &TForm1::HideHintClick);

    languageFlags_ = new LanguageFlags(this, app_);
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
    StatusBar1 = Place(new QStatusBar(this), "StatusBar1", 0, ClientHeight - 22, ClientWidth, 22);
    StatusBar1->setSizeGripEnabled(false);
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
    connect(StopScanButton, &QPushButton::clicked, this, &TForm1::StopScanClick);
}

void TForm1::ApplyDesignTexts() {
    for (const RowBinding& binding : RowMap()) {
        if (binding.Window != "TForm1") continue;
        if (QObject* control = findChild<QObject*>(QString::fromLatin1(binding.Control)))
            SetControlText(control, binding.Property, QString::fromUtf8(binding.DesignText));
    }
    ApplyMnemonics();
    goodPane_->FitColumns();  // Size and Date are as wide as their captions
    badPane_->FitColumns();
}

// ---------------------------------------------------------------- shell

QString TForm1::LanguageText(TextId id) const {
    return DisplayText(app_.Languages().LanguageText(id));
}

QString TForm1::LanguageText(int row) const {
    return DisplayText(app_.Languages().LanguageText(row));
}

QString TForm1::StatusText() const {
    return StatusBar1->currentMessage();
}

void TForm1::ShowStatus(const QString& text) {
    statusCompose_ = nullptr;
    StatusBar1->showMessage(text);
}

void TForm1::ShowLanguageStatus(std::function<QString()> compose) {
    StatusBar1->showMessage(compose());
    statusCompose_ = std::move(compose);
}

// The language's own words; before any language file was read, the program's.
QString TForm1::NotInstalledText() const {
    const QString text = LanguageText(TextId::LanguageNotInstalled);
    return text.isEmpty() ? DisplayText(NotInstalledMessage) : text;
}

void TForm1::ShowError(const QString& text) {
    ErrorDisplay(text);
}

void TForm1::FileClick() {
    EditPanel->hide();
    FilePanel->raise();
    if (!FilePanel->isVisible()) ShowStatus(QString());
    ShowWebCommands();
    FilePanel->show();
}

void TForm1::EditClick() {
    EditPanel->raise();
    FilePanel->hide();
    if (!EditPanel->isVisible()) ShowStatus(QString());
    EditPanel->show();
}

void TForm1::HidePanels() {
    // One floating panel at a time: the account list, the account editor and
    // the word picker go too, so no panel ever opens on top of another.
    for (QWidget* panel : std::initializer_list<QWidget*>{settingsPanel_, FilePanel, EditPanel, accountList_,
                                                          accountsPanel_, picker_})
        panel->hide();
    if (autopilotSwitch_) autopilotSwitch_->SafetyPanel()->hide();
    for (ListEditor* editor : listEditors_)
        editor->hide();
}

std::vector<TForm1::FloatingPanel> TForm1::FloatingPanels() const {
    std::vector<FloatingPanel> panels = {{settingsPanel_, settingsPanel_->MainButton()},
                                         {accountsPanel_, accountsPanel_->MainButton()},
                                         {accountList_, accountList_->MainButton()},
                                         {picker_, picker_->MainButton()},
                                         {FilePanel, nullptr},
                                         {EditPanel, nullptr}};
    if (autopilotSwitch_)
        panels.push_back({autopilotSwitch_->SafetyPanel(), autopilotSwitch_->SafetySaveButton()});
    for (ListEditor* editor : listEditors_)
        panels.push_back({editor, editor->SaveButton});
    return panels;
}

// The open panel on top, if any.
std::optional<TForm1::FloatingPanel> TForm1::TopPanel() const {
    std::optional<FloatingPanel> top;
    qsizetype topIndex = -1;
    for (const FloatingPanel& panel : FloatingPanels()) {
        const qsizetype index = children().indexOf(panel.Panel);
        if (panel.Panel->isVisible() && index > topIndex) {
            top = panel;
            topIndex = index;
        }
    }
    return top;
}

// Esc closes the panel on top; Enter presses its main button.
void TForm1::keyPressEvent(QKeyEvent* event) {
    const std::optional<FloatingPanel> top = TopPanel();
    if (top && event->key() == Qt::Key_Escape) {
        if (top->Panel == accountsPanel_)
            accountsPanel_->ImageButton12Click();
        else
            top->Panel->hide();
        return;
    }
    if (top && top->MainButton && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        top->MainButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::CurAccountClick() {
    if (accountList_->isVisible()) return accountList_->hide();
    HidePanels();
    accountList_->show();
    accountList_->raise();
}

void TForm1::MainPanelMouseMove(int y) {
    if (y <= 100) return;
    FilePanel->hide();
    EditPanel->hide();
    accountList_->hide();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstShowDone_) return;
    firstShowDone_ = true;
    ApplyStoredLanguage(ApplyMoment::Paint);
    if (app_.TakeFirstStart()) {
        HelpImg->hide();
        Help->hide();
        ShowVeltrix(static_cast<int>(TextId::FirstStartHelp));
        accountsPanel_->Open();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // QUIT: the server carries out the deletions of this connection.
    // Leaving with the autopilot on switches it off (logged) and quits both sessions.
    if (state_.AutoOn)
        app_.Pilot().SwitchOffForExit();
    else if (scan_.Connected)
        app_.Box().CloseSessions();
    msgWindow_->close();
    helpWindow_->close();
    logWindow_->close();
    QWidget::closeEvent(event);
    emit Closed();
}

// Dragging: any point of the window's own surface (the title strip, the gaps
// between controls) moves the borderless window.
void TForm1::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter &&
        (watched == AutoOn || watched == AutoOff || watched == UndeleteButton || watched == LogButton ||
         watched == BackupButton))
        AutoOnMouseEnter();
    if (event->type() == QEvent::MouseMove && watched == MainPanel)
        MainPanelMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint().y());
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- language

void TForm1::ApplyStoredLanguage(ApplyMoment moment) {
    // A language whose file is missing would leave every caption empty: the
    // English texts stand in, and the status bar says what is missing.
    const Veltrix::LanguageApplied applied = app_.ApplyStoredLanguage(moment);
    if (applied.Result == ApplyResult::Applied) AfterLanguageApplied();
    if (applied.Missing || applied.Result == ApplyResult::NotInstalled)
        ShowLanguageStatus([this] { return NotInstalledText(); });
}

void TForm1::UseInstallationFolder(const std::string& folder) {
    app_.UseInstallationFolder(folder);
    languageFlags_->ShowInstalled();
    settingsPanel_->Fill();
}

void TForm1::AfterLanguageApplied() {
    const LanguageTable& table = app_.Languages().Table;
    auto apply = [&](QWidget* root, std::string_view window) {
        for (const RowBinding& binding : RowMap()) {
            if (binding.Window != window) continue;
            const QString text = DisplayText(table.LanguageText(binding.Row));
            QObject* control = binding.Control == window
                                   ? root
                                   : root->findChild<QObject*>(QString::fromLatin1(binding.Control));
            if (control) SetControlText(control, binding.Property, text);
        }
    };
    apply(this, "TForm1");
    apply(msgWindow_.get(), "TFormMsg");
    apply(logWindow_.get(), "TFormLog");
    apply(importDialog_, "TForm3");
    const bool rightToLeft = TextDirectionOf(app_.Languages().Language) == TextDirection::RightToLeft;
    QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    goodPane_->SpaceTitleLetters(!rightToLeft);  // the one right-to-left language joins its letters
    badPane_->SpaceTitleLetters(!rightToLeft);
    ShowWindowTexts();

    // What the repaint keeps in step with the state.
    Levelhelp->setText(LanguageText(NthText(TextId::LevelHelpFirst, LevelScrollbar->value())));
    HideHint->setText(LanguageText(app_.CurrentSettings().HintsOn ? TextId::HideHintWhileShown
                                                                  : TextId::HideHintWhileHidden));
    accountsPanel_->ShowTexts();
    accountList_->ShowTexts();
    ShowListTexts();
    autopilotSwitch_->ApplyLanguage();
    ApplyMnemonics();
    goodPane_->FitColumns();
    badPane_->FitColumns();
    WatchLanguageFile();
}

// The window's texts the row map does not bind, and every text on screen made
// from language texts: all in the language just applied.
void TForm1::ShowWindowTexts() {
    const TextSource text = [this](TextId id) { return LanguageText(id); };
    setWindowTitle(LanguageText(TextId::WindowTitle));
    Label11->setText(LanguageText(TextId::VersionLabel).arg(QString::fromStdString(state_.Version)));
    StopScanButton->setText(LanguageText(TextId::StopScan));
    StopScanButton->setToolTip(LanguageText(TextId::StopScanHint));
    CurAccount->setText(AccountTitle());
    goodPane_->UseTexts(text);
    badPane_->UseTexts(text);
    msgWindow_->ShowTexts(text);
    helpWindow_->ShowTexts(text, helpText_ != 0 ? LanguageText(helpText_) : QString());
    SafeTextBrowser::SetBlockedText(LanguageText(TextId::RemoteImageBlocked));
    languageFlags_->ShowInstalled();
    settingsPanel_->FillLanguageCombo();
    if (hintText_ != TextId::None) Help->setText(LanguageText(hintText_));
    if (statusCompose_) StatusBar1->showMessage(statusCompose_());
}

void TForm1::WatchLanguageFile() {
    // An editor that saves by renaming drops the watch: add it again each time.
    const QString path = QString::fromStdString(app_.Languages().LanguageFile);
    if (!languageWatcher_->files().isEmpty() && languageWatcher_->files() != QStringList{path})
        languageWatcher_->removePaths(languageWatcher_->files());
    if (QFileInfo(path).isFile() && !languageWatcher_->files().contains(path))
        languageWatcher_->addPath(path);
}
