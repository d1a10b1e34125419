/*
 * Builds the floating settings panel and keeps its controls in step with the application's
 * settings. Fill loads the settings in force into the controls while settingControls_ is set, so
 * the handlers wired by ConnectCombos ignore those edits made by the program. A pick or an edit in
 * a numeric combo box is checked against its item list, scaled and handed at once to UseSettings.
 * The check boxes are read only by Save, which combines them with the settings in force and hides
 * the panel when writing worked. ShowSavedNumbers reloads three of the numbers the same guarded
 * way.
 */
#include "ui/settingspanel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>

#include "app/veltrix.h"
#include "i18n/languages.h"
#include "ui/displaytext.h"
#include "ui/rowmirror.h"
#include "ui/uihelpers.h"

namespace {

// Minutes for ComboAuto: ComboChanged multiplies the chosen item by 60000, so "5" is stored as
// 300000 in AutoInterval.
const QStringList kMinutes = {"2", "5", "10", "20", "30", "60", "120", "240"};
// One item list shared by ComboHttp and ComboColor, stored unscaled (factor 1).
const QStringList kLimits = {"1", "2", "3", "4", "5", "10", "20", "30", "40", "100"};

// Ten items, 10000 to 100000 in steps of 10000, for ComboBig; "10000" is also its fallback in
// ConnectCombos.
QStringList SizeItems() {
    QStringList items;
    for (int bytes = 10000; bytes <= 100000; bytes += 10000)
        items << QString::number(bytes);
    return items;
}

// Converted with DisplayName's own size rather than read up to a terminator.
QString NameOf(const LanguageInfo& language) {
    return QString::fromUtf8(language.DisplayName.data(),
                             static_cast<qsizetype>(language.DisplayName.size()));
}

// Only the languages whose file is there can be chosen.
QStringList InstalledLanguageItems(const LanguageSwitch& languages) {
    QStringList items;
    for (const LanguageInfo& language : Languages())
        if (languages.IsInstalled(language.Code)) items << NameOf(language);
    // Sorted by the names shown, so the list's order does not follow the order of Languages().
    items.sort();
    return items;
}

}  // namespace

SettingsPanel::SettingsPanel(QWidget* window, Veltrix& app) : QFrame(window), app_(app) {
    Place(this, "SettingsPanel", 300, 128, 420, 336);
    setProperty("kind", QStringLiteral("panel"));
    const PanelTitle title = AddPanelTitle(this, "Label24", "ImageButton3");
    ImageButton3 = title.close;
    new RowMirror(this, {title.caption, title.close});
    connect(ImageButton3, &QToolButton::clicked, this, &SettingsPanel::ImageButton3Click);

    // Row by row: label, control, unit.
    Label(this, "Label1", 16, 40, 180, 24);
    ComboAuto = Combo(this, "ComboAuto", 200, 40, 90, 24, kMinutes, true);
    Label(this, "Label23", 298, 40, 100, 24);
    StartAutoBox = Check(this, "StartAutoBox", 16, 76);
    Label(this, "Label17", 40, 73, 300, 24);
    AutoBox = Check(this, "AutoBox", 16, 106);
    Label(this, "Label10", 40, 103, 300, 24);
    BigBox = Check(this, "BigBox", 16, 140);
    Label(this, "Label3", 40, 137, 156, 24);
    ComboBig = Combo(this, "ComboBig", 200, 137, 90, 24, SizeItems(), true);
    Label(this, "Label25", 298, 137, 100, 24);
    Label(this, "Label27", 16, 171, 180, 24);
    ComboHttp = Combo(this, "ComboHttp", 200, 171, 90, 24, kLimits, true);
    Label(this, "Label28", 298, 171, 100, 24);
    Label(this, "Label29", 16, 203, 180, 24);
    ComboColor = Combo(this, "ComboColor", 200, 203, 90, 24, kLimits, true);
    Label(this, "Label30", 298, 203, 100, 24);
    AliasBox = Check(this, "AliasBox", 16, 240);
    Label(this, "Label46", 40, 237, 300, 24);
    Label(this, "Label45", 16, 270, 180, 24);
    // Neither editable nor filled here: FillLanguageCombo supplies its items, and ConnectCombos
    // gives it no text handler.
    ComboLng = Combo(this, "ComboLng", 200, 270, 190, 24, {}, false);
    ComboLng->setMaxVisibleItems(4);
    SaveSettings = Button(this, "SaveSettings", 16, 300, 160, 28);
    // ConnectCombos needs each editable combo's line edit, so it runs only after all of them
    // exist.
    hide();
    ConnectCombos();
}

QAbstractButton* SettingsPanel::MainButton() const {
    return SaveSettings;
}

void SettingsPanel::Fill() {
    settingControls_ = true;
    // The guard clears the flag on every way out of Fill, so later edits by the user are handled
    // again.
    const auto done = qScopeGuard([this] { settingControls_ = false; });
    const Settings& settings = app_.CurrentSettings();
    // AutoInterval is held in milliseconds: 300000 shows as "5"; integer division drops any
    // remainder.
    ComboAuto->setEditText(QString::number(settings.AutoInterval / 60000));
    StartAutoBox->setChecked(settings.AutoAtStart);
    BigBox->setChecked(settings.SizeCheck);
    ComboBig->setEditText(QString::number(settings.SizeLevel));
    AutoBox->setChecked(settings.SaveDeleted);
    ComboHttp->setEditText(QString::number(settings.LinkLimit));
    ComboColor->setEditText(QString::number(settings.ColorLimit));
    AliasBox->setChecked(settings.AliasCheck);
    FillLanguageCombo();
}

void SettingsPanel::FillLanguageCombo() {
    const LanguageSwitch& languages = app_.Languages();
    ComboLng->clear();
    ComboLng->addItems(InstalledLanguageItems(languages));
    const LanguageInfo* language = LanguageByCode(app_.CurrentSettings().Language);
    // A stored code with no known language leaves no item selected.
    if (!language) return ComboLng->setCurrentIndex(-1);
    // The stored language may have lost its file: the box says so plainly.
    if (!languages.IsInstalled(language->Code))
        ComboLng->addItem(NameOf(*language) + NotInstalledSuffix(languages));
    // An installed language matches its plain name. A missing one was appended above, after the
    // sorted list, as its name plus the suffix, and is found under that text instead.
    const int index = ComboLng->findText(NameOf(*language));
    ComboLng->setCurrentIndex(
        index >= 0 ? index : ComboLng->findText(NameOf(*language) + NotInstalledSuffix(languages)));
}

void SettingsPanel::ConnectCombos() {
    // A pick from the list (activated) and typing in the edit (textEdited) both reach one handler;
    // the combo, fallback, factor and field are captured by value for each connection.
    auto watch = [this](QComboBox* combo, const char* fallback, int factor, int Settings::*target) {
        auto changed = [=, this] { ComboChanged(combo, fallback, factor, target); };
        connect(combo, &QComboBox::activated, this, changed);
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, changed);
    };
    watch(ComboAuto, "2", 60000, &Settings::AutoInterval);
    watch(ComboBig, "10000", 1, &Settings::SizeLevel);
    watch(ComboHttp, "2", 1, &Settings::LinkLimit);
    watch(ComboColor, "2", 1, &Settings::ColorLimit);
    connect(ComboLng, &QComboBox::textActivated, this, &SettingsPanel::ComboLngChange);
}

void SettingsPanel::ComboChanged(QComboBox* combo, const char* fallback, int factor, int Settings::*target) {
    if (settingControls_) return;
    // Only an item is a value: any other text is replaced by the fallback at once.
    if (combo->findText(combo->currentText(), Qt::MatchExactly) < 0)
        combo->setEditText(QString::fromLatin1(fallback));
    Settings settings = app_.CurrentSettings();
    // The member pointer picks the field; e.g. ComboAuto "10" with factor 60000 stores 600000 in
    // AutoInterval.
    settings.*target = combo->currentText().toInt() * factor;
    app_.UseSettings(settings);
}

void SettingsPanel::ComboLngChange(const QString& item) {
    if (settingControls_) return;
    app_.ChooseLanguage(StoredText(item));
}

void SettingsPanel::ImageButton3Click() {
    hide();
}

SettingsResult SettingsPanel::Save() {
    // The combo boxes took effect at once; the check boxes count from now on.
    Settings settings = app_.CurrentSettings();
    settings.AutoAtStart = StartAutoBox->isChecked();
    settings.SizeCheck = BigBox->isChecked();
    settings.SaveDeleted = AutoBox->isChecked();
    settings.AliasCheck = AliasBox->isChecked();
    const SettingsResult written = app_.SaveSettings(settings);
    // On failure the panel stays open and the caller receives the result.
    if (written.Ok()) hide();
    return written;
}

void SettingsPanel::ShowSavedNumbers() {
    // Only the three unscaled combos are refreshed; ComboAuto and the check boxes are left as they
    // are.
    settingControls_ = true;
    const auto done = qScopeGuard([this] { settingControls_ = false; });
    const Settings& settings = app_.CurrentSettings();
    ComboBig->setEditText(QString::number(settings.SizeLevel));
    ComboHttp->setEditText(QString::number(settings.LinkLimit));
    ComboColor->setEditText(QString::number(settings.ColorLimit));
}
