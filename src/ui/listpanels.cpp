/*
 * Builds the five list editors of the Edit menu and the friends import, and routes their failures,
 * help requests and close requests to the main window. The constructor creates one ListEditor per
 * design, stacks them all at the same spot, and gives each the window's language texts.
 * BuildImport then creates the address book dialog and the paste panel over the friends list;
 * ShowTexts uses the paste panel, so BuildImport must have run before it. Show and OpenImport
 * first hide the window's other panels, then bring the chosen panel to the front.
 */
#include "ui/listpanels.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "app/veltrix.h"
#include "ui/contactimport.h"
#include "ui/helpdesk.h"
#include "ui/listeditor.h"
#include "ui/mainwindow.h"
#include "ui/settingspanel.h"

namespace {

// The paste panel sits over the right part of the grids, clear of the dialog,
// which opens over the middle of the window.
constexpr QPoint PastePanelPlace{680, 150};

}  // namespace

ListPanels::ListPanels(TForm1& window, Veltrix& app) : QObject(&window), window_(window), app_(app) {
    // The editors are built from one snapshot of the application's lists, taken once here; each
    // editor gets the list of its design's kind.
    ListSet lists = app_.Lists();
    for (std::size_t i = 0; i < editors_.size(); ++i) {
        // Editor i follows design i, so the order of ListEditorDesigns() decides the order of
        // editors_.
        const ListEditorDesign& design = ListEditorDesigns()[i];
        auto* editor = new ListEditor(design, lists.Of(design.Kind), &window);
        editor->Text = [this](TextId id) { return window_.LanguageText(id); };
        // Over the grids, all five in the same place.
        editor->move(300, 128);
        editors_[i] = editor;
        connect(editor, &ListEditor::Failed, this,
                [this](const QString& message) { window_.ShowError(message); });
        connect(editor, &ListEditor::HelpRequested, this,
                [this](int languageText) { window_.Help().ShowVeltrix(languageText); });
        connect(editor, &ListEditor::CloseRequested, this, [this, editor] {
            // The friends editor's close button closes every list editor and the settings.
            if (editor->Design().Kind != ListKind::Friends) return editor->hide();
            for (ListEditor* each : editors_)
                each->hide();
            window_.SettingsPane().hide();
        });
    }
}

void ListPanels::BuildImport() {
    const ListSet lists = app_.Lists();
    // The dialog and the paste panel both work on the same friends list, taken from a fresh
    // snapshot of the lists.
    importDialog_ = new TForm3(lists.Friends, &window_);
    pastePanel_ = new FriendImportPanel(lists.Friends, &window_);
    pastePanel_->move(PastePanelPlace);
    const auto showFailure = [this](const QString& message) { window_.ShowError(message); };
    connect(importDialog_, &TForm3::Failed, this, showFailure);
    connect(pastePanel_, &FriendImportPanel::Failed, this, showFailure);
    connect(pastePanel_, &FriendImportPanel::HelpRequested, this,
            [this](int languageText) { window_.Help().ShowVeltrix(languageText); });
    pastePanel_->Text = [this](TextId id) { return window_.LanguageText(id); };
    // The dialog reads its texts through the same function as the paste panel, so both follow the
    // window's current language.
    importDialog_->Text = pastePanel_->Text;
    connect(importDialog_, &TForm3::Saved, this, [this](int added, int known) {
        // The status is kept as a composer, so it can be built again in another language. For
        // example, with 3 added and 2 already known it reads as the FriendsAdded text, "3", the
        // AlreadyFriends text, then "2".
        window_.ShowLanguageStatus([this, added, known] {
            return window_.LanguageText(TextId::FriendsAdded) + QString::number(added) +
                   window_.LanguageText(TextId::AlreadyFriends) + QString::number(known);
        });
    });
}

ListEditor* ListPanels::EditorOf(ListKind kind) const {
    // Returns the first editor whose design has this kind; it returns nullptr when no editor has
    // that kind.
    for (ListEditor* editor : editors_)
        if (editor->Design().Kind == kind) return editor;
    return nullptr;
}

void ListPanels::Show(ListKind kind) {
    // Hides the other panels before showing one; the editors all share one place, so only the
    // chosen one is visible.
    window_.HidePanels();
    ListEditor* editor = EditorOf(kind);
    editor->show();
    editor->raise();
    // Shows the list after the editor is visible and on top.
    editor->ShowList();
}

void ListPanels::OpenImport() {
    window_.HidePanels();
    if (importDialog_->HasAddressBook()) {
        importDialog_->ShowCentredOn(window_.frameGeometry());
        window_.Help().ShowVeltrix(Row(TextId::AddressBookFound));
    } else {
        window_.Help().ShowVeltrix(Row(TextId::AddressBookMissing));
    }
    // The paste panel is offered either way; only its own close button hides it.
    pastePanel_->show();
    pastePanel_->raise();
}

void ListPanels::ShowTexts() {
    for (ListEditor* editor : editors_)
        editor->setToolTip(window_.LanguageText(editor->Design().PanelHint));
    // The paste panel's hint and save tool-tip are set together with the editors' tool-tips, so
    // all of them change with the language.
    pastePanel_->FriendMemo->setPlaceholderText(window_.LanguageText(TextId::PasteHint));
    pastePanel_->ImportSave->setToolTip(window_.LanguageText(TextId::SaveHint));
}
