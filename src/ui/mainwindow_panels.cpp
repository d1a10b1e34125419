// The list editors of the Edit menu, the activity log window and help.

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/helpmanual.h"
#include "app/veltrix.h"
#include "autopilot/logbook.h"
#include "mailbox/backupcopy.h"
#include "ui/contactimport.h"
#include "ui/displaytext.h"
#include "ui/helpwindow.h"
#include "ui/listeditor.h"
#include "ui/logwindow.h"
#include "ui/mainwindow.h"
#include "ui/msgwindow.h"
#include "ui/accountspanel.h"
#include "ui/settingspanel.h"
#include "ui/uihelpers.h"

// ---------------------------------------------------------------- list editors

void TForm1::BuildListEditors() {
    // The core's lists are read once, when the editors are built; each editor gets the list of its
    // own design's kind.
    ListSet lists = app_.Lists();
    // Entry i, ListEditorDesigns()[i] and slot i of listEditors_ belong to one list kind.
    QPushButton* menuItems[] = {Friens1, Spammers1, Good1, Bad1, Aliases1};
    for (std::size_t i = 0; i < listEditors_.size(); ++i) {
        const ListEditorDesign& design = ListEditorDesigns()[i];
        auto* editor = new ListEditor(design, lists.Of(design.Kind), this);
        // The editor asks the window for each text when it needs it, so it always gets the
        // language applied at that moment.
        editor->Text = [this](TextId id) { return LanguageText(id); };
        // Over the grids, all five in the same place.
        editor->move(300, 128);
        listEditors_[i] = editor;
        // The entry carries the list kind, not the index, and ShowListEditor finds the editor
        // through ListEditorOf.
        connect(menuItems[i], &QPushButton::clicked, this,
                [this, kind = design.Kind] { ShowListEditor(kind); });
        connect(editor, &ListEditor::Failed, this, [this](const QString& message) { ShowError(message); });
        connect(editor, &ListEditor::HelpRequested, this, &TForm1::ShowVeltrix);
        // Only the friends editor's close button closes the others too; any other editor hides
        // only itself.
        connect(editor, &ListEditor::CloseRequested, this, [this, editor] {
            // The friends editor's close button closes every list editor and the settings.
            if (editor->Design().Kind != ListKind::Friends) return editor->hide();
            for (ListEditor* each : listEditors_)
                each->hide();
            settingsPanel_->hide();
        });
    }
}

void TForm1::BuildHelpButtons() {
    // The help buttons of the settings panel and the account editor, at their bottom right.
    const std::tuple<QWidget*, const char*, int> buttons[] = {{settingsPanel_, "HelpSettings", 217},
                                                              {accountsPanel_, "ImageButton1", 216}};
    // Each tuple gives the panel, the button's object name and the language-text row that its help
    // shows: the settings button shows row 217, the account editor's shows row 216.
    for (const auto& [panel, name, text] : buttons) {
        // The place comes from the panel's size at this call: 26 pixels in from its right edge and
        // 24 up from its bottom.
        QToolButton* button =
            ImageButton(panel, name, "help", panel->width() - 26, panel->height() - 24, 20, 20, 16);
        connect(button, &QToolButton::clicked, this, [this, text = text] { ShowVeltrix(text); });
    }
}

ListEditor* TForm1::ListEditorOf(ListKind kind) {
    // This is a linear search by kind, and it gives nullptr when no editor has that kind.
    for (ListEditor* editor : listEditors_)
        if (editor->Design().Kind == kind) return editor;
    return nullptr;
}

void TForm1::ShowListEditor(ListKind kind) {
    // Other panels are hidden first. Raising the editor then puts it above the grids it lies over.
    HidePanels();
    ListEditor* editor = ListEditorOf(kind);
    editor->show();
    editor->raise();
    editor->ShowList();
}

void TForm1::ShowListTexts() {
    for (ListEditor* editor : listEditors_)
        editor->setToolTip(LanguageText(editor->Design().PanelHint));
    FriendPanel1->FriendMemo->setPlaceholderText(LanguageText(TextId::PasteHint));
    FriendPanel1->ImportSave->setToolTip(LanguageText(TextId::SaveHint));
    logWindow_->ShowTexts([this](TextId id) { return LanguageText(id); });
}

// ---------------------------------------------------------------- activity log

void TForm1::LogButtonClick() {
    const LogListing listing = app_.ListLog();
    // The lines are shown even when the listing reports an error, and the error follows them.
    logWindow_->ShowLines(listing.Lines);
    if (!listing.Error.empty()) ShowError(QString::fromStdString(listing.Error));
}

void TForm1::clearlogClick() {
    HidePanels();
    if (!ConfirmDisplay(LanguageText(TextId::ConfirmClearLog))) return;
    // The listing is shown before the clear. It is shown again after ClearLog, so the window shows
    // what is left, whether the clear worked or not.
    LogButtonClick();
    if (!app_.ClearLog())
        ShowError(LanguageText(TextId::LogNotCleared).arg(QString::fromStdString(state_.LogFile)));
    LogButtonClick();
}

void TForm1::LogListBoxDblClick(const std::string& line) {
    const std::optional<BackupCopy> copy = app_.OpenBackupCopy(line);
    // When OpenBackupCopy gives no copy, nothing is shown.
    if (!copy) return;
    // The message window opens beside the main window before the copy is checked, so a failure is
    // reported with that window already on screen.
    msgWindow_->PlaceBeside(frameGeometry());
    msgWindow_->show();
    msgWindow_->raise();
    // The words in the language; the reason as the core gives it, for whoever looks into it.
    if (!copy->Ok)
        return ShowError(LanguageText(TextId::BackupCopyNotOpened) + QStringLiteral("\n\n") +
                         DisplayText(copy->Error));
    // The same bytes fill the message text and are handed to ShowMessage.
    const QByteArray raw = QByteArray::fromStdString(copy->Bytes);
    msgWindow_->SetMessageText(raw);
    // If the copy can't be kept as the last read mail, the error is shown, but the message is
    // still displayed.
    if (const std::string error = app_.KeepAsLastRead(copy->Bytes); !error.empty())
        ShowError(LanguageText(TextId::MailNotKept) + QStringLiteral("\n\n") + DisplayText(error));
    msgWindow_->ShowMessage(raw);
}

// ---------------------------------------------------------------- help

void TForm1::ShowVeltrix(int languageText) {
    // This remembers which text the help window shows.
    helpText_ = languageText;
    helpWindow_->ShowVeltrix(LanguageText(languageText));
}

void TForm1::HelpClick() {
    HidePanels();
    const std::string manual = FindManual(state_.ProgramFolder, app_.CurrentSettings().Language);
    // An empty path means FindManual found no manual for this program folder and language.
    if (manual.empty()) {
        // The English manual is the one every installation should have.
        const QString missing = QString::fromStdString(ManualName("en"));
        ShowLanguageStatus([this, missing] { return LanguageText(TextId::HelpManualMissing).arg(missing); });
        return;
    }
    // If the manual exists but the system cannot open it, the status bar names its path.
    if (!OpenUrl(QUrl::fromLocalFile(QString::fromStdString(manual)))) {
        const QString path = QString::fromStdString(manual);
        ShowLanguageStatus([this, path] { return LanguageText(TextId::HelpManualNotOpened).arg(path); });
    }
}
