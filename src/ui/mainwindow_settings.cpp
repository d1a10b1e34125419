// The settings panel: combo boxes that take effect at once, check boxes that
// take effect when saved, "Save Settings" and the hint switch.

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStatusBar>

#include "app/veltrix.h"
#include "i18n/languages.h"
#include "ui/mainwindow.h"
#include "ui/uihelpers.h"

namespace {

const QStringList kMinutes = {"2", "5", "10", "20", "30", "60", "120", "240"};
const QStringList kLimits = {"1", "2", "3", "4", "5", "10", "20", "30", "40", "100"};

QStringList SizeItems() {
    QStringList items;
    for (int bytes = 10000; bytes <= 100000; bytes += 10000)
        items << QString::number(bytes);
    return items;
}

QString NameOf(const LanguageInfo& language) {
    return QString::fromUtf8(language.DisplayName.data(),
                             static_cast<qsizetype>(language.DisplayName.size()));
}

// Only the languages whose file is there can be chosen.
QStringList InstalledLanguageItems(const LanguageSwitch& languages) {
    QStringList items;
    for (const LanguageInfo& language : Languages())
        if (languages.IsInstalled(language.Code)) items << NameOf(language);
    items.sort();
    return items;
}

// Mirrors the fixed places of a panel's rows in a right-to-left language, so
// each text stays beside its own box; the panel's title strip keeps its place.
class RowMirror : public QObject {
public:
    RowMirror(QWidget* panel, QList<QWidget*> titleStrip)
        : QObject(panel), panel_(panel), titleStrip_(std::move(titleStrip)) {
        panel->installEventFilter(this);
    }

    void Place() {
        const bool mirrored = panel_->layoutDirection() == Qt::RightToLeft;
        for (QWidget* child : panel_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (titleStrip_.contains(child)) continue;
            // A child seen for the first time was never mirrored: its place is the left-to-right one.
            if (!child->property(kPlace).isValid()) child->setProperty(kPlace, child->geometry());
            const QRect place = child->property(kPlace).toRect();
            child->move(mirrored ? panel_->width() - place.x() - place.width() : place.x(), place.y());
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == panel_ && event->type() == QEvent::LayoutDirectionChange) Place();
        return false;
    }

private:
    static constexpr const char* kPlace = "leftToRightPlace";
    QWidget* panel_;
    QList<QWidget*> titleStrip_;
};

}  // namespace

void TForm1::BuildSettingsPanel() {
    SettingsPanel = Panel(this, "SettingsPanel", 300, 128, 420, 336, "panel");
    const PanelTitle title = AddPanelTitle(SettingsPanel, "Label24", "ImageButton3");
    ImageButton3 = title.close;
    new RowMirror(SettingsPanel, {title.caption, title.close});
    connect(ImageButton3, &QToolButton::clicked, this, &TForm1::ImageButton3Click);

    // Row by row: label, control, unit.
    Label(SettingsPanel, "Label1", 16, 40, 180, 24);
    ComboAuto = Combo(SettingsPanel, "ComboAuto", 200, 40, 90, 24, kMinutes, true);
    Label(SettingsPanel, "Label23", 298, 40, 100, 24);
    StartAutoBox = Check(SettingsPanel, "StartAutoBox", 16, 76);
    Label(SettingsPanel, "Label17", 40, 73, 300, 24);
    AutoBox = Check(SettingsPanel, "AutoBox", 16, 106);
    Label(SettingsPanel, "Label10", 40, 103, 300, 24);
    BigBox = Check(SettingsPanel, "BigBox", 16, 140);
    Label(SettingsPanel, "Label3", 40, 137, 156, 24);
    ComboBig = Combo(SettingsPanel, "ComboBig", 200, 137, 90, 24, SizeItems(), true);
    Label(SettingsPanel, "Label25", 298, 137, 100, 24);
    Label(SettingsPanel, "Label27", 16, 171, 180, 24);
    ComboHttp = Combo(SettingsPanel, "ComboHttp", 200, 171, 90, 24, kLimits, true);
    Label(SettingsPanel, "Label28", 298, 171, 100, 24);
    Label(SettingsPanel, "Label29", 16, 203, 180, 24);
    ComboColor = Combo(SettingsPanel, "ComboColor", 200, 203, 90, 24, kLimits, true);
    Label(SettingsPanel, "Label30", 298, 203, 100, 24);
    AliasBox = Check(SettingsPanel, "AliasBox", 16, 240);
    Label(SettingsPanel, "Label46", 40, 237, 300, 24);
    Label(SettingsPanel, "Label45", 16, 270, 180, 24);
    ComboLng = Combo(SettingsPanel, "ComboLng", 200, 270, 190, 24, {}, false);
    ComboLng->setMaxVisibleItems(4);
    SaveSettings = Button(SettingsPanel, "SaveSettings", 16, 300, 160, 28);
    connect(SaveSettings, &QPushButton::clicked, this, &TForm1::SaveSettingsClick);
    SettingsPanel->hide();
}

void TForm1::FillSettingsControls() {
    settingControls_ = true;
    ComboAuto->setEditText(QString::number(app_.CurrentSettings().AutoInterval / 60000));
    StartAutoBox->setChecked(app_.CurrentSettings().AutoAtStart);
    BigBox->setChecked(app_.CurrentSettings().SizeCheck);
    ComboBig->setEditText(QString::number(app_.CurrentSettings().SizeLevel));
    AutoBox->setChecked(app_.CurrentSettings().SaveDeleted);
    ComboHttp->setEditText(QString::number(app_.CurrentSettings().LinkLimit));
    ComboColor->setEditText(QString::number(app_.CurrentSettings().ColorLimit));
    AliasBox->setChecked(app_.CurrentSettings().AliasCheck);
    FillLanguageCombo();
    settingControls_ = false;
}

void TForm1::FillLanguageCombo() {
    ComboLng->clear();
    ComboLng->addItems(InstalledLanguageItems(Languages()));
    const LanguageInfo* language = LanguageByCode(app_.CurrentSettings().Language);
    if (!language) return ComboLng->setCurrentIndex(-1);
    // The stored language may have lost its file: the box says so plainly.
    if (!Languages().IsInstalled(language->Code)) ComboLng->addItem(NameOf(*language) + NotInstalledSuffix());
    const int index = ComboLng->findText(NameOf(*language));
    ComboLng->setCurrentIndex(index >= 0 ? index
                                         : ComboLng->findText(NameOf(*language) + NotInstalledSuffix()));
}

void TForm1::ConnectSettingsCombos() {
    auto watch = [this](QComboBox* combo, const char* fallback, int factor, int Settings::*target) {
        auto changed = [=, this] { ComboChanged(combo, fallback, factor, target); };
        connect(combo, &QComboBox::activated, this, changed);
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, changed);
    };
    watch(ComboAuto, "2", 60000, &Settings::AutoInterval);
    watch(ComboBig, "10000", 1, &Settings::SizeLevel);
    watch(ComboHttp, "2", 1, &Settings::LinkLimit);
    watch(ComboColor, "2", 1, &Settings::ColorLimit);
    connect(ComboLng, &QComboBox::textActivated, this, &TForm1::ComboLngChange);
}

void TForm1::ComboChanged(QComboBox* combo, const char* fallback, int factor, int Settings::*target) {
    if (settingControls_) return;
    // Only an item is a value: any other text is replaced by the fallback at once.
    if (combo->findText(combo->currentText(), Qt::MatchExactly) < 0)
        combo->setEditText(QString::fromLatin1(fallback));
    Settings settings = app_.CurrentSettings();
    settings.*target = combo->currentText().toInt() * factor;
    app_.UseSettings(settings);
}

void TForm1::SettingsClick() {
    HidePanels();
    SettingsPanel->raise();
    SettingsPanel->show();
}

void TForm1::ImageButton3Click() {
    SettingsPanel->hide();
}

void TForm1::SaveSettingsClick() {
    // The combo boxes took effect at once; the check boxes count from now on.
    Settings settings = app_.CurrentSettings();
    settings.AutoAtStart = StartAutoBox->isChecked();
    settings.SizeCheck = BigBox->isChecked();
    settings.SaveDeleted = AutoBox->isChecked();
    settings.AliasCheck = AliasBox->isChecked();
    const SettingsResult written = app_.SaveSettings(settings);
    const QString saved = LanguageText(TextId::SettingsSaved);
    if (written.Ok()) {
        ShowStatus(saved);
        SettingsPanel->hide();
    } else {
        ShowError(written.Error);
    }

    ApplyStoredLanguage(ApplyMoment::SaveSettings);
    if (written.Ok() && StatusText() == saved)
        ShowStatus(LanguageText(TextId::SettingsSaved));  // in the language just applied
    ShowSavedNumbers();
}

void TForm1::ShowSavedNumbers() {
    settingControls_ = true;
    const auto done = qScopeGuard([this] { settingControls_ = false; });
    const Settings& settings = app_.CurrentSettings();
    ComboBig->setEditText(QString::number(settings.SizeLevel));
    ComboHttp->setEditText(QString::number(settings.LinkLimit));
    ComboColor->setEditText(QString::number(settings.ColorLimit));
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
    if (const SettingsResult written = app_.SaveHint(hintsOn); !written.Ok()) ShowError(written.Error);
}
