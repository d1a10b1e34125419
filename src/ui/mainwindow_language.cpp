// The window in the language applied: the texts the row map binds to the
// controls, the texts made from language texts, and the language file
// watched for edits.

#include <QAction>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include "app/veltrix.h"
#include "ui/accountarea.h"
#include "ui/autopilotswitch.h"
#include "ui/contactimport.h"
#include "ui/displaytext.h"
#include "ui/gridarea.h"
#include "ui/helpdesk.h"
#include "ui/languageflags.h"
#include "ui/levelcolumn.h"
#include "ui/listpanels.h"
#include "ui/logcommands.h"
#include "ui/logwindow.h"
#include "ui/mainwindow.h"
#include "ui/msgwindow.h"
#include "ui/rowmap.h"
#include "ui/safetextbrowser.h"
#include "ui/settingspanel.h"
#include "ui/textsource.h"
#include "ui/toolbar.h"

namespace {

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

void TForm1::ApplyDesignTexts() {
    for (const RowBinding& binding : RowMap()) {
        if (binding.Window != "TForm1") continue;
        if (QObject* control = findChild<QObject*>(QString::fromLatin1(binding.Control)))
            SetControlText(control, binding.Property, QString::fromUtf8(binding.DesignText));
    }
    ApplyMnemonics();
    grids_->FitColumns();  // Size and Date are as wide as their captions
}

QString TForm1::LanguageText(TextId id) const {
    return DisplayText(app_.Languages().LanguageText(id));
}

QString TForm1::LanguageText(int row) const {
    return DisplayText(app_.Languages().LanguageText(row));
}

// The language's own words; before any language file was read, the program's.
QString TForm1::NotInstalledText() const {
    const QString text = LanguageText(TextId::LanguageNotInstalled);
    return text.isEmpty() ? DisplayText(NotInstalledMessage) : text;
}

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
    apply(log_->Window(), "TFormLog");
    apply(lists_->ImportDialog(), "TForm3");
    const bool rightToLeft = TextDirectionOf(app_.Languages().Language) == TextDirection::RightToLeft;
    QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    ShowWindowTexts();

    // What the repaint keeps in step with the state.
    levelColumn_->ShowLevelHelp();
    accounts_->ShowTexts();
    lists_->ShowTexts();
    log_->Window()->ShowTexts([this](TextId id) { return LanguageText(id); });
    autopilotSwitch_->ApplyLanguage();
    ApplyMnemonics();
    grids_->FitColumns();
    WatchLanguageFile();
}

// The window's texts the row map does not bind, and every text on screen made
// from language texts: all in the language just applied.
void TForm1::ShowWindowTexts() {
    const TextSource text = [this](TextId id) { return LanguageText(id); };
    setWindowTitle(LanguageText(TextId::WindowTitle));
    toolBar_->ShowVersion(LanguageText(TextId::VersionLabel).arg(QString::fromStdString(state_.Version)));
    StopScanButton->setText(LanguageText(TextId::StopScan));
    StopScanButton->setToolTip(LanguageText(TextId::StopScanHint));
    // The one right-to-left language joins its letters: the grid titles are not spaced there.
    grids_->ShowTexts(text, QGuiApplication::layoutDirection() == Qt::RightToLeft);
    msgWindow_->ShowTexts(text);
    help_->ShowTexts();
    SafeTextBrowser::SetBlockedText(LanguageText(TextId::RemoteImageBlocked));
    languageFlags_->ShowInstalled();
    settingsPanel_->FillLanguageCombo();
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
