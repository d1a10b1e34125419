// The keyboard: mnemonics, Tab order, the shortcuts of the File menu, F1, and
// Esc and Enter on the floating panel on top (one open at a time).

#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

#include "ui/accountarea.h"
#include "ui/accountspanel.h"
#include "ui/autopilotswitch.h"
#include "ui/contactimport.h"
#include "ui/helpdesk.h"
#include "ui/keyboard.h"
#include "ui/levelcolumn.h"
#include "ui/listeditor.h"
#include "ui/listpanels.h"
#include "ui/mainwindow.h"
#include "ui/menubar.h"
#include "ui/rowmap.h"
#include "ui/settingspanel.h"
#include "ui/toolbar.h"
#include "ui/wordpicker.h"

namespace {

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

}  // namespace

void TForm1::BuildKeyboard() {
    // Enter presses the focused button, not the main button of its panel.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(true);

    // Clean mails, Disconnect and Delete selected: at the top of the File menu,
    // with their shortcuts shown there; the keys work with the menu closed too.
    QPushButton* deleteButton = levelColumn_->DeleteButton();
    menuBar_->AddCommands({{"FileClean", QKeySequence(Qt::Key_F5), toolBar_->CleanButton(),
                            [this] { return toolBar_->CanClean(); },
                            [this] { return toolBar_->CleanCaption()->text(); }},
                           {"FileDisconnect", QKeySequence(Qt::CTRL | Qt::Key_D), toolBar_->DisconnectButton(),
                            [this] { return toolBar_->CanDisconnect(); },
                            [this] { return toolBar_->DisconnectCaption()->text(); }},
                           {"FileDelete", QKeySequence(Qt::SHIFT | Qt::Key_Delete), deleteButton,
                            [deleteButton] { return deleteButton->isEnabled(); },
                            [deleteButton] { return WithoutMnemonic(deleteButton->text()).trimmed(); }}});

    // F1: the help of the panel that has the focus, else the manual.
    for (ListEditor* editor : lists_->Editors())
        editor->setProperty("helpText", editor->Design().HelpText);
    settingsPanel_->setProperty("helpText", Row(TextId::SettingsHelp));
    accounts_->Editor().setProperty("helpText", Row(TextId::AccountsHelp));
    accounts_->List().setProperty("helpText", Row(TextId::AccountsHelp));
    lists_->PastePanel()->setProperty("helpText", Row(TextId::FriendsHelp));
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, help_, &HelpDesk::HelpOfFocus);

    std::vector<QWidget*> panels{menuBar_->FileMenu(), menuBar_->EditMenu(), &accounts_->List(),
                                 &accounts_->Editor(),  settingsPanel_,       picker_,
                                 lists_->PastePanel(),  autopilotSwitch_->SafetyPanel()};
    for (ListEditor* editor : lists_->Editors())
        panels.push_back(editor);
    for (QWidget* panel : panels)
        OrderPanelTabs(panel);
}

void TForm1::ApplyMnemonics() {
    menuBar_->ShowCommandCaptions();
    // What is always on screen first, the menu bar's letters never shared;
    // each panel or menu then picks among the letters left, as it opens on top.
    QSet<QChar> menuBar;
    GiveMnemonics(menuBar_->Titles(), menuBar, EnglishCaption);
    QSet<QChar> always = menuBar;
    std::vector<QAbstractButton*> side = levelColumn_->Buttons();
    side.push_back(help_->HintSwitch());
    GiveMnemonics(side, always, EnglishCaption, menuBar);
    std::vector<QWidget*> panels{menuBar_->FileMenu(), menuBar_->EditMenu(), &accounts_->List(),
                                 &accounts_->Editor(),  settingsPanel_,       lists_->PastePanel(),
                                 autopilotSwitch_->SafetyPanel()};
    for (ListEditor* editor : lists_->Editors())
        panels.push_back(editor);
    for (QWidget* panel : panels) {
        QSet<QChar> taken = always;
        GiveMnemonics(PushButtonsOf(panel), taken, EnglishCaption, menuBar);
    }
    QSet<QChar> dialog;
    GiveMnemonics(PushButtonsOf(lists_->ImportDialog()), dialog, EnglishCaption);
    menuBar_->Fit();
}

void TForm1::HidePanels() {
    // One floating panel at a time: the account list, the account editor and
    // the word picker go too, so no panel ever opens on top of another.
    menuBar_->HideMenus();
    for (QWidget* panel : std::initializer_list<QWidget*>{settingsPanel_, &accounts_->List(),
                                                          &accounts_->Editor(), picker_})
        panel->hide();
    if (autopilotSwitch_) autopilotSwitch_->SafetyPanel()->hide();
    if (lists_)
        for (ListEditor* editor : lists_->Editors())
            editor->hide();
}

std::vector<TForm1::FloatingPanel> TForm1::FloatingPanels() const {
    std::vector<FloatingPanel> panels = {{settingsPanel_, settingsPanel_->MainButton()},
                                         {&accounts_->Editor(), accounts_->Editor().MainButton()},
                                         {&accounts_->List(), accounts_->List().MainButton()},
                                         {picker_, picker_->MainButton()},
                                         {menuBar_->FileMenu(), nullptr},
                                         {menuBar_->EditMenu(), nullptr}};
    if (autopilotSwitch_)
        panels.push_back({autopilotSwitch_->SafetyPanel(), autopilotSwitch_->SafetySaveButton()});
    for (ListEditor* editor : lists_->Editors())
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
        if (top->Panel == &accounts_->Editor())
            accounts_->Editor().ImageButton12Click();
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
