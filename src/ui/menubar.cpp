/*
 * Builds a menu bar out of push buttons on the main window, with its File and Edit menus as hidden
 * drop-down panels under their titles. Title and entry clicks only emit MenuBar signals, and Edit
 * entries emit ListRequested with the kind from ListEditorDesigns(). AddCommands grows the File
 * menu at its top with entries that press another button of the window, and each gets a
 * window-wide shortcut; OpenFile enables each of them by its CanRun. After captions change,
 * ShowCommandCaptions and Fit redo the command texts and the title widths.
 */
#include "ui/menubar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/listeditor.h"
#include "ui/uihelpers.h"

namespace {

// Menus are entries times this height plus 2, leaving one pixel of border above and below.
constexpr int kEntryHeight = 26;

// A menu entry that shows its shortcut at its far end.
QPushButton* ShortcutEntry(QWidget* menu, const char* name, const QKeySequence& keys, int y) {
    // The entry spans the menu less one pixel each side. Its layout pushes the keys label to the
    // far end, 10 pixels from the edge.
    QPushButton* entry = Button(menu, name, 1, y, menu->width() - 2, kEntryHeight);
    auto* layout = new QHBoxLayout(entry);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->addStretch();
    auto* shown = new QLabel(keys.toString(QKeySequence::NativeText), entry);
    shown->setObjectName(QString::fromLatin1(name) + QStringLiteral("Keys"));
    shown->setStyleSheet("color: #5c6690;");
    // Clicks on the keys text fall through to the entry button.
    shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(shown);
    return entry;
}

}  // namespace

MenuBar::MenuBar(QWidget& window, int width) : QObject(&window), window_(window) {
    // The bar sits at y 30 and is 26 tall, so the drop-downs at y 56 open right under it. Each
    // drop-down's x matches its title's design x: 4 for File, 68 for Edit.
    bar_ = Panel(&window, "MenuPanel", 0, 30, width, 26, "menubar");
    file_ = Button(bar_, "File", 4, 0, 64, 26);
    edit_ = Button(bar_, "Edit", 68, 0, 60, 26);
    settings_ = Button(bar_, "Settings1", 128, 0, 74, 26);
    help_ = Button(bar_, "EncartaButton11", 202, 0, 56, 26);
    connect(file_, &QPushButton::clicked, this, &MenuBar::OpenFile);
    connect(edit_, &QPushButton::clicked, this, &MenuBar::OpenEdit);
    connect(settings_, &QPushButton::clicked, this, &MenuBar::SettingsRequested);
    connect(help_, &QPushButton::clicked, this, &MenuBar::HelpRequested);

    fileMenu_ = Panel(&window, "FilePanel", 4, 56, 180, 4 * kEntryHeight + 2, "dropdown");
    // A signal's member pointer serves as the slot, so a click on the entry emits that signal.
    const std::pair<const char*, void (MenuBar::*)()> fileEntries[] = {
        {"Import", &MenuBar::ImportRequested},
        {"ClearLog1", &MenuBar::ClearLogRequested},
        {"GetUpdate", &MenuBar::UpdateRequested},
        {"Exit1", &MenuBar::ExitRequested}};
    int y = 1;
    for (const auto& [name, request] : fileEntries) {
        QPushButton* entry = Button(fileMenu_, name, 1, y, 178, kEntryHeight);
        connect(entry, &QPushButton::clicked, this, request);
        // update_ is kept so that EnableUpdate can reach this entry later.
        if (entry->objectName() == QLatin1String("GetUpdate")) update_ = entry;
        y += kEntryHeight;
    }

    editMenu_ = Panel(&window, "EditPanel", 68, 56, 160, 6 * kEntryHeight + 2, "dropdown");
    QPushButton* accounts = Button(editMenu_, "MailAddress1", 1, 1, 158, kEntryHeight);
    connect(accounts, &QPushButton::clicked, this, &MenuBar::AccountsRequested);
    // The list editors in their order: Friens1, Spammers1, Good1, Bad1, Aliases1.
    const char* const listEntries[] = {"Friens1", "Spammers1", "Good1", "Bad1", "Aliases1"};
    // List entries start below the accounts entry, one entry height down.
    y = 1 + kEntryHeight;
    for (std::size_t i = 0; i < std::size(listEntries); ++i) {
        QPushButton* entry = Button(editMenu_, listEntries[i], 1, y, 158, kEntryHeight);
        // The kind comes from ListEditorDesigns() by position, so listEntries must keep the
        // designs' order.
        connect(entry, &QPushButton::clicked, this,
                [this, kind = ListEditorDesigns()[i].Kind] { emit ListRequested(kind); });
        y += kEntryHeight;
    }
    fileMenu_->hide();
    editMenu_->hide();
}

std::vector<QAbstractButton*> MenuBar::Titles() const {
    return {file_, edit_, settings_, help_};
}

void MenuBar::OpenFile() {
    editMenu_->hide();
    fileMenu_->raise();
    // Opened is emitted only when the menu was closed. FileOpening is emitted on every click,
    // before the entries are enabled.
    if (!fileMenu_->isVisible()) emit Opened();
    emit FileOpening();
    // Entries only where their command can run now.
    for (std::size_t i = 0; i < commands_.size(); ++i)
        commandEntries_[i]->setEnabled(commands_[i].CanRun());
    fileMenu_->show();
}

void MenuBar::OpenEdit() {
    editMenu_->raise();
    fileMenu_->hide();
    if (!editMenu_->isVisible()) emit Opened();
    editMenu_->show();
}

void MenuBar::HideMenus() {
    fileMenu_->hide();
    editMenu_->hide();
}

void MenuBar::EnableUpdate(bool enabled) {
    update_->setEnabled(enabled);
}

void MenuBar::AddCommands(std::vector<Command> commands) {
    // With two commands the shift is 52 pixels: the menu grows 52, the existing entries move down
    // 52, and the commands take y 1 and 27.
    const int shift = static_cast<int>(commands.size()) * kEntryHeight;
    fileMenu_->resize(fileMenu_->width(), fileMenu_->height() + shift);
    for (QPushButton* entry : fileMenu_->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        entry->move(entry->x(), entry->y() + shift);
    commands_ = std::move(commands);
    int y = 1;
    for (const Command& command : commands_) {
        QPushButton* entry = ShortcutEntry(fileMenu_, command.Name, command.Keys, y);
        entry->setAutoDefault(true);
        commandEntries_.push_back(entry);
        y += kEntryHeight;
        auto press = [this, target = command.Target] {
            fileMenu_->hide();
            // A shortcut or entry presses its target only if the target is visible within the
            // window and enabled.
            if (target->isVisibleTo(&window_) && target->isEnabled()) target->click();
        };
        connect(entry, &QPushButton::clicked, this, press);
        auto* action = new QAction(&window_);
        action->setShortcut(command.Keys);
        // The keys work while the window is active, with the menu closed.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, press);
        window_.addAction(action);
    }
}

void MenuBar::ShowCommandCaptions() {
    for (std::size_t i = 0; i < commands_.size(); ++i)
        commandEntries_[i]->setText(commands_[i].Caption());
}

// The menu bar's buttons widen where a caption needs it (a Japanese caption
// with its letter in brackets after it), never below the design's widths; the
// drop-down menus stay under their buttons.
void MenuBar::Fit() {
    static constexpr int kDesignWidths[] = {64, 60, 74, 56};
    // Combined with the text width, a caption that measures 70 pixels gives 88, so File becomes 88
    // wide instead of 64.
    static constexpr int kPadding = 18;  // the style's 8 pixels each side, and a little air
    QPushButton* const buttons[] = {file_, edit_, settings_, help_};
    // Buttons are laid end to end from File's x, so a wider one pushes the titles after it to the
    // right.
    int x = file_->x();
    for (std::size_t i = 0; i < std::size(buttons); ++i) {
        QPushButton* button = buttons[i];
        // As drawn: the marks gone, an appended letter in brackets kept.
        QString shown;
        const QString text = button->text().trimmed();
        for (qsizetype at = 0; at < text.size(); ++at) {
            // A mark is dropped and the next character kept: "&File" gives "File", and "&&" gives
            // "&".
            if (text[at] == u'&' && at + 1 < text.size()) ++at;
            shown += text[at];
        }
        const int needed = button->fontMetrics().horizontalAdvance(shown) + kPadding;
        button->setGeometry(x, button->y(), std::max(kDesignWidths[i], needed), button->height());
        x += button->width();
    }
    // Only x changes; the drop-downs keep their y under the bar.
    fileMenu_->move(file_->x(), fileMenu_->y());
    editMenu_->move(edit_->x(), editMenu_->y());
}
