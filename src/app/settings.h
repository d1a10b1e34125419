#pragma once
// The user's settings in conf.csv: one reader that checks every field, one
// writer, used by start-up and by the settings panel's "Save Settings" alike.

#include <string>

#include "tables/tmlb2.h"

struct AppState;

struct Settings {
    bool AutoAtStart = false;     // "Auto": on unless exactly "off"
    int AutoInterval = 240000;    // "Autointerval", milliseconds
    bool SizeCheck = true;        // "Size": on unless exactly "off"
    int SizeLevel = 20000;        // "Sizelevel", bytes
    bool SaveDeleted = true;      // "Savedeleted": on only when exactly "on"
    int CleanedCount = 0;         // "Nmbrcleaned"
    int LinkLimit = 3;            // "Http"
    int ColorLimit = 3;           // "Color"
    bool HintsOn = true;          // "Hint": on only when exactly "on"
    std::string Language = "en";  // "Lng"
    bool AliasCheck = false;      // "Alias": on only when exactly "on"
};

struct [[nodiscard]] SettingsResult {
    std::string Error;  // names the file, and for a bad number the field and the value

    bool Ok() const { return Error.empty(); }
};

// Reads record 1 of conf without moving its current record. A numeric field
// that is not a decimal whole number (a missing field reads as empty) is an
// error; settings is then left as it was.
SettingsResult ReadSettings(const TMlb2& conf, const std::string& fileName, Settings& settings);

// Sets every field of record 1 and saves the whole file. A failed save leaves
// the file as it was; the table holds the new values all the same.
SettingsResult WriteSettings(TMlb2& conf, const std::string& path, const Settings& settings);

// The hint switch: writes "Hint" only.
SettingsResult WriteHint(TMlb2& conf, const std::string& path, bool hintsOn);

// The settings as the state holds them ("Auto" from whether the autopilot is on).
Settings SettingsOf(const AppState& state);
// Start-up takes every setting.
void ApplyAtStartup(AppState& state, const Settings& settings);
// After "Save Settings" the state follows the file in the settings that are read
// back; the autopilot, its interval, the count and the hints stay as they run.
void ApplyAfterSave(AppState& state, const Settings& settings);
