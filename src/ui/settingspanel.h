#pragma once
// The settings panel (SettingsPanel): combo boxes that take effect at once,
// check boxes that count once saved, the language list and "Save Settings".

#include <QFrame>

#include "app/settings.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QToolButton;
class QPushButton;
class Veltrix;

class SettingsPanel : public QFrame {
    Q_OBJECT
public:
    SettingsPanel(QWidget* window, Veltrix& app);

    // "Save Settings": also the button Enter presses while the panel is on top.
    QAbstractButton* MainButton() const;
    // The controls show the settings in force; the language list offers the
    // installed languages.
    void Fill();
    // Writes conf.csv from the settings in force and the check boxes; the panel
    // closes when that worked.
    SettingsResult Save();
    // The numbers as conf.csv holds them after a save.
    void ShowSavedNumbers();

    // The user's handlers (named as the controls they belong to).
    void ImageButton3Click();
    void ComboLngChange(const QString& item);

    // The language list, with the suffix of a missing language in the language shown.
    void FillLanguageCombo();

private:
    void ConnectCombos();
    void ComboChanged(QComboBox* combo, const char* fallback, int factor, int Settings::*target);

    Veltrix& app_;
    bool settingControls_ = false;  // the program fills a control: no change handler
    QToolButton* ImageButton3 = nullptr;
    QComboBox* ComboAuto = nullptr;
    QCheckBox* StartAutoBox = nullptr;
    QCheckBox* AutoBox = nullptr;
    QCheckBox* BigBox = nullptr;
    QComboBox* ComboBig = nullptr;
    QComboBox* ComboHttp = nullptr;
    QComboBox* ComboColor = nullptr;
    QCheckBox* AliasBox = nullptr;
    QComboBox* ComboLng = nullptr;
    QPushButton* SaveSettings = nullptr;
};
