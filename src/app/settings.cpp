#include "app/settings.h"

#include "accounts/accountstore.h"
#include "app/appstate.h"

namespace {

const char* OnOff(bool on) {
    return on ? "on" : "off";
}

bool ReadNumber(const TMlb2& conf, const std::string& fileName, const char* field, int& target,
                std::string& error) {
    const std::string& value = conf.Value(conf.FieldIndex(field), 1);
    if (ParseDecimal(value, target)) return true;
    error = fileName + ": field \"" + field + "\" of record 1 must be a whole number, but holds \"" + value +
            "\"";
    return false;
}

SettingsResult Save(TMlb2& conf, const std::string& path) {
    if (conf.SaveCsv(path)) return {};
    return {"could not write " + path + "; the settings there are unchanged"};
}

}  // namespace

SettingsResult ReadSettings(const TMlb2& conf, const std::string& fileName, Settings& settings) {
    Settings read;
    std::string error;
    // The numbers in the order start-up has always checked them.
    if (!ReadNumber(conf, fileName, "Nmbrcleaned", read.CleanedCount, error) ||
        !ReadNumber(conf, fileName, "Autointerval", read.AutoInterval, error) ||
        !ReadNumber(conf, fileName, "Sizelevel", read.SizeLevel, error) ||
        !ReadNumber(conf, fileName, "Http", read.LinkLimit, error) ||
        !ReadNumber(conf, fileName, "Color", read.ColorLimit, error))
        return {error};
    auto text = [&](const char* field) { return conf.Value(conf.FieldIndex(field), 1); };
    read.AutoAtStart = text("Auto") != "off";
    read.SizeCheck = text("Size") != "off";
    read.SaveDeleted = text("Savedeleted") == "on";
    read.HintsOn = text("Hint") == "on";
    read.Language = text("Lng");
    read.AliasCheck = text("Alias") == "on";
    settings = read;
    return {};
}

SettingsResult WriteSettings(TMlb2& conf, const std::string& path, const Settings& s) {
    conf.GoToRecord(1);
    conf.SetFieldValue("Autointerval", std::to_string(s.AutoInterval));
    conf.SetFieldValue("Auto", OnOff(s.AutoAtStart));
    conf.SetFieldValue("Size", OnOff(s.SizeCheck));
    conf.SetFieldValue("Sizelevel", std::to_string(s.SizeLevel));
    conf.SetFieldValue("Savedeleted", OnOff(s.SaveDeleted));
    conf.SetFieldValue("Nmbrcleaned", std::to_string(s.CleanedCount));
    conf.SetFieldValue("Http", std::to_string(s.LinkLimit));
    conf.SetFieldValue("Color", std::to_string(s.ColorLimit));
    conf.SetFieldValue("Hint", OnOff(s.HintsOn));
    conf.SetFieldValue("Lng", s.Language);
    conf.SetFieldValue("Alias", OnOff(s.AliasCheck));
    return Save(conf, path);
}

SettingsResult WriteHint(TMlb2& conf, const std::string& path, bool hintsOn) {
    conf.GoToRecord(1);  // conf.csv holds a single record
    conf.SetFieldValue("Hint", OnOff(hintsOn));
    return Save(conf, path);
}

Settings SettingsOf(const AppState& s) {
    Settings settings;
    settings.AutoAtStart = s.AutoOn;
    settings.AutoInterval = s.AutoInterval;
    settings.SizeCheck = s.SizeCheck;
    settings.SizeLevel = s.SizeLevel;
    settings.SaveDeleted = s.SaveDeleted;
    settings.CleanedCount = s.CleanedCount;
    settings.LinkLimit = s.LinkLimit;
    settings.ColorLimit = s.ColorLimit;
    settings.HintsOn = s.HintsOn;
    settings.Language = s.Language;
    settings.AliasCheck = s.AliasCheck;
    return settings;
}

void ApplyAtStartup(AppState& s, const Settings& settings) {
    s.AutoOn = settings.AutoAtStart;
    s.AutoInterval = settings.AutoInterval;
    s.CleanedCount = settings.CleanedCount;
    s.HintsOn = settings.HintsOn;
    ApplyAfterSave(s, settings);
}

void ApplyAfterSave(AppState& s, const Settings& settings) {
    s.SizeCheck = settings.SizeCheck;
    s.SizeLevel = settings.SizeLevel;
    s.SaveDeleted = settings.SaveDeleted;
    s.LinkLimit = settings.LinkLimit;
    s.ColorLimit = settings.ColorLimit;
    s.Language = settings.Language;
    s.AliasCheck = settings.AliasCheck;
}
