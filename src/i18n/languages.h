#pragma once
// The twelve languages the installation knows: code, the name the settings
// combo box shows, and the language file in the data folder.

#include <span>
#include <string_view>

struct LanguageInfo {
    std::string_view Code;         // "en", stored as conf "Lng"
    std::string_view DisplayName;  // item of ComboLng, "US/English"
    std::string_view FileName;     // "en.csv", inside data/
};

// In the order of the start-up table ("en" first).
std::span<const LanguageInfo> Languages();

// nullptr when the code or name is not one of the twelve (exact, case-sensitive).
const LanguageInfo* LanguageByCode(std::string_view code);
const LanguageInfo* LanguageByDisplayName(std::string_view displayName);

// Arabic is written right to left; every other language left to right.
enum class TextDirection {
    LeftToRight,
    RightToLeft
};
TextDirection TextDirectionOf(std::string_view code);

// The four flag buttons of the main window, left to right.
enum class LanguageFlag {
    Sv,
    Am,
    Fr,
    It
};
std::string_view FlagCode(LanguageFlag flag);  // "sv", "en", "fr", "it"

// How the stored language is applied: on every repaint of the main window and
// after "Save Settings". Italian has a flag but is loaded only-if-present after
// saving, so a missing it.csv is reported there and stays silent on repaint.
enum class ApplyMoment {
    Paint,
    SaveSettings
};
enum class ApplyRoute {
    Flag,
    LoadIfInstalled,
    Nothing
};
ApplyRoute ApplyRouteFor(std::string_view code, ApplyMoment moment);
