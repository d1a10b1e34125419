/*
 * Holds the fixed table of the twelve known languages, answers lookups by code or display name
 * with a linear search, and gives the per-code rules for text direction, flag buttons and how a
 * stored code is applied.
 */
#include "i18n/languages.h"

#include <algorithm>
#include <array>

namespace {

// Languages returns this table as it stands, so this order is the one callers see.
constexpr std::array<LanguageInfo, 12> kLanguages{{
    {"en", "US/English", "en.csv"},
    {"sv", "Swedish", "sv.csv"},
    {"fr", "French", "fr.csv"},
    {"de", "German", "de.csv"},
    {"dk", "Danish", "dk.csv"},
    {"no", "Norwegian", "no.csv"},
    {"fi", "Finnish", "fi.csv"},
    {"es", "Spanish", "es.csv"},
    {"it", "Italian", "it.csv"},
    {"ja", "Japanese", "ja.csv"},
    {"tr", "Turkish", "tr.csv"},
    {"ar", "Arabic", "ar.csv"},
}};

// member points to one string_view field, so one search serves both Code and DisplayName; the
// result points into the static table and stays valid for the whole run.
template <typename Member>
const LanguageInfo* FindBy(Member member, std::string_view wanted) {
    auto it = std::find_if(kLanguages.begin(), kLanguages.end(),
                           [&](const LanguageInfo& info) { return info.*member == wanted; });
    return it == kLanguages.end() ? nullptr : &*it;
}

}  // namespace

std::span<const LanguageInfo> Languages() {
    return kLanguages;
}

const LanguageInfo* LanguageByCode(std::string_view code) {
    return FindBy(&LanguageInfo::Code, code);
}

const LanguageInfo* LanguageByDisplayName(std::string_view displayName) {
    return FindBy(&LanguageInfo::DisplayName, displayName);
}

TextDirection TextDirectionOf(std::string_view code) {
    return code == "ar" ? TextDirection::RightToLeft : TextDirection::LeftToRight;
}

std::string_view FlagCode(LanguageFlag flag) {
    switch (flag) {
        case LanguageFlag::Sv:
            return "sv";
        case LanguageFlag::Am:
            return "en";
        case LanguageFlag::Fr:
            return "fr";
        case LanguageFlag::It:
            return "it";
    }
    // A value outside the four enumerators falls to English.
    return "en";
}

ApplyRoute ApplyRouteFor(std::string_view code, ApplyMoment moment) {
    // Unknown codes apply nothing. English, Swedish and French always take the flag route; Italian
    // does on repaint but is checked for presence after saving; any other known code, such as
    // "de", loads only if its file exists.
    if (!LanguageByCode(code)) return ApplyRoute::Nothing;
    if (code == "en" || code == "sv" || code == "fr") return ApplyRoute::Flag;
    if (code == "it" && moment == ApplyMoment::Paint) return ApplyRoute::Flag;
    return ApplyRoute::LoadIfInstalled;
}
