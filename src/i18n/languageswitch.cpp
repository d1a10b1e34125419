/*
 * Tracks the current language code and loads its language file into Table, looking first in the
 * program folder's data/ and then in the install folder's data/. StartUp only records the stored
 * code and its path; SelectFlag stores a changed code in the conf table and loads it; ApplyStored
 * follows ApplyRouteFor to load at once or only when the file exists.
 */
#include "i18n/languageswitch.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Lets paths be built by plain concatenation: "app" becomes "app/"; an empty folder stays empty,
// so paths become relative, such as "data/en.csv".
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The error_code overload reports a missing or unreadable path as false instead of throwing.
bool IsFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

LanguageSwitch::LanguageSwitch(std::string programFolder, std::string installFolder)
    : programFolder_(WithSlash(std::move(programFolder))),
      installFolder_(installFolder.empty() ? std::string() : WithSlash(std::move(installFolder))) {}

// An unknown code gives the data folder itself, which IsFile rejects. The program folder's copy
// wins; the install folder's is used only when it exists, and with neither the own path is
// returned so a later check reports it missing.
std::string LanguageSwitch::LanguageFileFor(std::string_view code) const {
    const LanguageInfo* info = LanguageByCode(code);
    if (!info) return programFolder_ + "data";
    const std::string own = programFolder_ + "data/" + std::string(info->FileName);
    if (installFolder_.empty() || IsFile(own)) return own;
    const std::string shipped = installFolder_ + "data/" + std::string(info->FileName);
    return IsFile(shipped) ? shipped : own;
}

void LanguageSwitch::StartUp(std::string_view storedCode) {
    Language = storedCode;
    LanguageFile = LanguageFileFor(Language);
}

bool LanguageSwitch::SelectFlag(std::string_view code, TMlb2& confTable, const std::string& confFile) {
    bool stored = true;
    // The conf table is written only when the code changes, yet the file is loaded every time; the
    // result reports only the save.
    if (Language != code) {
        Language = code;
        // conf.csv holds a single record: the settings.
        confTable.GoToRecord(1);
        confTable.SetFieldValue("Lng", Language);
        stored = confTable.SaveCsv(confFile);
    }
    Load(code);
    return stored;
}

void LanguageSwitch::Load(std::string_view code) {
    LanguageFile = LanguageFileFor(code);
    Table.LoadCsv(LanguageFile);
    Table.Setlang();
}

ApplyResult LanguageSwitch::LoadIfInstalled() {
    LanguageFile = LanguageFileFor(Language);
    if (!IsFile(LanguageFile)) return ApplyResult::NotInstalled;
    Table.LoadCsv(LanguageFile);
    Table.Setlang();
    return ApplyResult::Applied;
}

bool LanguageSwitch::ChooseDisplayName(std::string_view displayName) {
    const LanguageInfo* info = LanguageByDisplayName(displayName);
    if (!info) return false;
    Language = info->Code;
    return true;
}

ApplyResult LanguageSwitch::ApplyStored(ApplyMoment moment) {
    switch (ApplyRouteFor(Language, moment)) {
        case ApplyRoute::Flag:
            Load(Language);  // the stored code: nothing to store
            return ApplyResult::Applied;
        case ApplyRoute::LoadIfInstalled:
            return LoadIfInstalled();
        case ApplyRoute::Nothing:
            break;
    }
    return ApplyResult::Nothing;
}

bool LanguageSwitch::IsInstalled(std::string_view code) const {
    return LanguageByCode(code) && IsFile(LanguageFileFor(code));
}

ApplyResult LanguageSwitch::ApplyEnglishInstead() {
    LanguageFile = LanguageFileFor("en");
    if (!IsFile(LanguageFile)) return ApplyResult::NotInstalled;
    Table.LoadCsv(LanguageFile);
    Table.Setlang();
    return ApplyResult::Applied;
}
