// The keyboard: mnemonics, Tab order, the shortcuts of the File menu, F1.

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

#include "ui/contactimport.h"
#include "ui/keyboard.h"
#include "ui/listeditor.h"
#include "ui/mainwindow.h"

#include "ui/accountspanel.h"
#include "ui/autopilotswitch.h"
#include "ui/rowmap.h"
#include "ui/settingspanel.h"
#include "ui/uihelpers.h"
#include "ui/wordpicker.h"

namespace {

// The focused control shows a ring the colour of the window's highlights.
const char* const kFocusStyle = R"(
#TForm1 QPushButton:focus, #TForm1 QToolButton:focus { border: 2px solid #ffb300; }
#TForm1 QTableView:focus, #TForm1 QListWidget:focus, #TForm1 QPlainTextEdit:focus,
#TForm1 QLineEdit:focus, #TForm1 QComboBox:focus, #TForm1 QScrollBar:focus { border: 2px solid #ffb300; }
)";

// The English caption of a control, for captions without a letter to type.
QString EnglishCaption(const QAbstractButton* button) {
    static const std::pair<const char*, const char*> kMenuCommands[] = {
        {"FileClean", "Clean mails"}, {"FileDisconnect", "Disconnect"}, {"FileDelete", "Delete selected"},
        {"HideHint", "Hints"}};
    const QByteArray name = button->objectName().toLatin1();
    for (const auto& [control, text] : kMenuCommands)
        if (name == control) return QString::fromLatin1(text);
    for (const RowBinding& binding : RowMap())
        if (binding.Control == name.constData() && binding.Property == TextProperty::Caption)
            return QString::fromUtf8(binding.DesignText.data(), binding.DesignText.size());
    return {};
}

std::vector<QAbstractButton*> PushButtonsOf(const QWidget* panel) {
    std::vector<QAbstractButton*> buttons;
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        buttons.push_back(button);
    return buttons;
}

// A menu entry that shows its shortcut at its far end.
QPushButton* ShortcutEntry(QWidget* menu, const char* name, const QKeySequence& keys, int y) {
    QPushButton* entry = Button(menu, name, 1, y, menu->width() - 2, 26);
    auto* layout = new QHBoxLayout(entry);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->addStretch();
    auto* shown = new QLabel(keys.toString(QKeySequence::NativeText), entry);
    shown->setObjectName(QString::fromLatin1(name) + QStringLiteral("Keys"));
    shown->setStyleSheet("color: #5c6690;");
    shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(shown);
    return entry;
}

}  // namespace

void TForm1::BuildKeyboard() {
    setStyleSheet(styleSheet() + QString::fromLatin1(kFocusStyle));
    // The window strip's own buttons stay out of the Tab order (the File menu has Exit).
    for (QToolButton* button : {minimize, Exit})
        button->setFocusPolicy(Qt::NoFocus);
    // Enter presses the focused button, not the main button of its panel.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(true);

    // Clean mails, Disconnect and Delete selected: at the top of the File menu,
    // with their shortcuts shown there; the keys work with the menu closed too.
    const int shift = 3 * 26;
    FilePanel->resize(FilePanel->width(), FilePanel->height() + shift);
    for (QPushButton* entry : {Import, ClearLog1, GetUpdate, Exit1})
        entry->move(entry->x(), entry->y() + shift);
    const std::tuple<QPushButton**, const char*, QKeySequence, QAbstractButton*> commands[] = {
        {&FileClean, "FileClean", QKeySequence(Qt::Key_F5), ConnectButton},
        {&FileDisconnect, "FileDisconnect", QKeySequence(Qt::CTRL | Qt::Key_D), DisconnectButton},
        {&FileDelete, "FileDelete", QKeySequence(Qt::SHIFT | Qt::Key_Delete), DelSelButton}};
    int y = 1;
    for (const auto& [entry, name, keys, target] : commands) {
        *entry = ShortcutEntry(FilePanel, name, keys, y);
        (*entry)->setAutoDefault(true);
        y += 26;
        auto press = [this, target = target] {
            FilePanel->hide();
            if (target->isVisibleTo(this) && target->isEnabled()) target->click();
        };
        connect(*entry, &QPushButton::clicked, this, press);
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, press);
        addAction(action);
    }
    // Entries only where their command can run now.
    connect(File, &QPushButton::clicked, this, [this] {
        FileClean->setEnabled(ConnectButton->isVisibleTo(this) && !DisconnectPanel->isVisibleTo(this) &&
                              ConnectButton->isEnabled());
        FileDisconnect->setEnabled(DisconnectPanel->isVisibleTo(this) && DisconnectButton->isEnabled());
        FileDelete->setEnabled(DelSelButton->isEnabled());
    });

    // F1: the help of the panel that has the focus, else the manual.
    for (ListEditor* editor : listEditors_)
        editor->setProperty("helpText", editor->Design().HelpText);
    settingsPanel_->setProperty("helpText", Row(TextId::SettingsHelp));
    accountsPanel_->setProperty("helpText", Row(TextId::AccountsHelp));
    accountList_->setProperty("helpText", Row(TextId::AccountsHelp));
    FriendPanel1->setProperty("helpText", Row(TextId::FriendsHelp));
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &TForm1::HelpOfFocus);

    std::vector<QWidget*> panels{FilePanel,      EditPanel, accountList_, accountsPanel_,
                                 settingsPanel_, picker_,   FriendPanel1, autopilotSwitch_->SafetyPanel()};
    for (ListEditor* editor : listEditors_)
        panels.push_back(editor);
    for (QWidget* panel : panels)
        OrderPanelTabs(panel);
}

void TForm1::HelpOfFocus() {
    for (QWidget* widget = QApplication::focusWidget(); widget && widget != this; widget = widget->parentWidget())
        if (const QVariant text = widget->property("helpText"); text.isValid() && widget->isVisible())
            return ShowVeltrix(text.toInt());
    HelpClick();
}

void TForm1::ApplyMnemonics() {
    FileClean->setText(ConnLabel->text());
    FileDisconnect->setText(DisLabel->text());
    FileDelete->setText(WithoutMnemonic(DelSelButton->text()).trimmed());
    // What is always on screen first, the menu bar's letters never shared;
    // each panel or menu then picks among the letters left, as it opens on top.
    QSet<QChar> menuBar;
    GiveMnemonics({File, Edit, Settings1, EncartaButton11}, menuBar, EnglishCaption);
    QSet<QChar> always = menuBar;
    GiveMnemonics({EncartaButton1, EncartaButton2, DelSelButton, HideHint}, always, EnglishCaption, menuBar);
    std::vector<QWidget*> panels{FilePanel,      EditPanel,    accountList_,
                                 accountsPanel_, settingsPanel_, FriendPanel1, autopilotSwitch_->SafetyPanel()};
    for (ListEditor* editor : listEditors_)
        panels.push_back(editor);
    for (QWidget* panel : panels) {
        QSet<QChar> taken = always;
        GiveMnemonics(PushButtonsOf(panel), taken, EnglishCaption, menuBar);
    }
    QSet<QChar> dialog;
    GiveMnemonics(PushButtonsOf(importDialog_), dialog, EnglishCaption);
    FitMenuBar();
}

// The menu bar's buttons widen where a caption needs it (a Japanese caption
// with its letter in brackets after it), never below the design's widths; the
// drop-down menus stay under their buttons.
void TForm1::FitMenuBar() {
    static constexpr int kDesignWidths[] = {64, 60, 74, 56};
    static constexpr int kPadding = 18;  // the style's 8 pixels each side, and a little air
    QPushButton* const buttons[] = {File, Edit, Settings1, EncartaButton11};
    int x = File->x();
    for (std::size_t i = 0; i < std::size(buttons); ++i) {
        QPushButton* button = buttons[i];
        // As drawn: the marks gone, an appended letter in brackets kept.
        QString shown;
        const QString text = button->text().trimmed();
        for (qsizetype at = 0; at < text.size(); ++at) {
            if (text[at] == u'&' && at + 1 < text.size()) ++at;
            shown += text[at];
        }
        const int needed = button->fontMetrics().horizontalAdvance(shown) + kPadding;
        button->setGeometry(x, button->y(), std::max(kDesignWidths[i], needed), button->height());
        x += button->width();
    }
    FilePanel->move(File->x(), FilePanel->y());
    EditPanel->move(Edit->x(), EditPanel->y());
}
