#pragma once
// Choosing, storing and applying the interface language, without widgets.
//
// The window maps its four flag buttons, the language combo box and its repaint
// onto these calls; after any call that reports the texts as applied it copies
// the texts of Table into its controls (see rowmap.h).

#include "i18n/languages.h"
#include "i18n/languagetable.h"
#include "tables/tmlb2.h"

#include <string>
#include <string_view>

// Status text when the chosen language has no file in the data folder.
inline constexpr std::string_view NotInstalledMessage =
    "This language is not installed, click File->Get Update to download!";

enum class ApplyResult {
    Applied,       // Setlang ran: the texts of Table are current
    NotInstalled,  // no file for the language; show NotInstalledMessage
    Nothing,       // not one of the twelve codes; nothing changed
};

class LanguageSwitch {
public:
    // programFolder holds data/ (and conf.csv inside it); installFolder, when
    // given, is a second place whose data/ ships the language files, used when
    // programFolder's data/ has no file for the language.
    explicit LanguageSwitch(std::string programFolder, std::string installFolder = {});

    std::string Language;      // current code, conf "Lng"
    std::string LanguageFile;  // file loaded last, or about to be loaded
    LanguageTable Table;

    // Start-up: take the stored code; nothing is loaded until the first repaint.
    void StartUp(std::string_view storedCode);

    // A flag button (or the dispatch acting as one): stores the code as "Lng"
    // in conf.csv when it changed, reads the language file and applies it. A
    // missing file keeps and re-applies what the table held. False when conf.csv
    // could not be written (the language is applied all the same).
    [[nodiscard]] bool SelectFlag(std::string_view code, TMlb2& confTable, const std::string& confFile);

    // Loads and applies the file of Language only when it exists; conf.csv is
    // never written here.
    ApplyResult LoadIfInstalled();

    // ComboLngChange: the item text picks the code; nothing is stored or
    // loaded. False (Language unchanged) for a text that is none of the twelve.
    bool ChooseDisplayName(std::string_view displayName);

    // Applies Language as the repaint or "Save Settings" does; conf.csv already
    // holds it, so nothing is written.
    ApplyResult ApplyStored(ApplyMoment moment);

    std::string LanguageText(int n) const { return Table.LanguageText(n); }
    std::string LanguageText(TextId id) const { return Table.LanguageText(id); }

    // data/ + the code's file under the program folder, or under the
    // installation folder when only that one has the file; data without a file
    // name for a code outside the twelve.
    std::string LanguageFileFor(std::string_view code) const;

    // Whether the code's language file is in either data folder.
    bool IsInstalled(std::string_view code) const;
    // The chosen language has no file: the English texts are applied instead,
    // so no caption is left empty. Language keeps the chosen code.
    ApplyResult ApplyEnglishInstead();

private:
    void Load(std::string_view code);

    std::string programFolder_;
    std::string installFolder_;
};
