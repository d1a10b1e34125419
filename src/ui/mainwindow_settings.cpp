// The settings panel in the window: opening it, "Save Settings" with what the
// window shows after it, and the hint switch.

#include <QLabel>
#include <QPushButton>

#include "app/veltrix.h"
#include "ui/mainwindow.h"
#include "ui/settingspanel.h"

void TForm1::SettingsClick() {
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

    ApplyStoredLanguage(ApplyMoment::SaveSettings);
    settingsPanel_->ShowSavedNumbers();
}

void TForm1::HideHintClick() {
    const bool hintsOn = !app_.CurrentSettings().HintsOn;
    if (!hintsOn) {
        HideHint->setText(LanguageText(TextId::HideHintWhileHidden));
        HelpImg->hide();
        Help->hide();
    } else {
        Settings settings = app_.CurrentSettings();
        settings.HintsOn = true;
        app_.UseSettings(settings);
        SaveSettingsClick();
        ShowHintBox();
        HideHint->setText(LanguageText(TextId::HideHintWhileShown));
    }
    ApplyMnemonics();  // the new caption needs its letter again
    if (const SettingsResult written = app_.SaveHint(hintsOn); !written.Ok()) ShowError(written.Error);
}
