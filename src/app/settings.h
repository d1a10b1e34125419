#pragma once
// The user's settings: conf.csv (the settings panel's values) and autopilot.csv
// (the rehearsal and brake of unattended cycles). One reader that checks every
// field, one writer, and one store that keeps them in force and re-reads a file
// that changed on disk, so an edit takes effect without a restart.

#include <sys/types.h>

#include <string>

#include "autopilot/cyclesafety.h"
#include "tables/tmlb2.h"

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
    CycleSafety Safety;           // autopilot.csv
    // autopilot.csv "Headercache": a scan takes the headers it read before from
    // the header cache. On unless exactly "off"; older files lack the field.
    bool KeepHeaders = true;
};

// Reads "Headercache" of autopilot.csv's record 1: missing, empty or "on" is
// on, "off" is off; anything else is an error naming the file, field and value.
std::string ReadKeepHeaders(const TMlb2& table, const std::string& fileName, bool& keepHeaders);

struct [[nodiscard]] SettingsResult {
    std::string Error;  // names the file, and for a bad number the field and the value

    bool Ok() const { return Error.empty(); }
};

// Reads record 1 of conf without moving its current record. A numeric field
// that is not a decimal whole number (a missing field reads as empty) is an
// error; settings is then left as it was. Safety is not touched.
SettingsResult ReadSettings(const TMlb2& conf, const std::string& fileName, Settings& settings);

// Sets every field of record 1 and saves the whole file. A failed save leaves
// the file as it was; the table holds the new values all the same.
SettingsResult WriteSettings(TMlb2& conf, const std::string& path, const Settings& settings);

// The rehearsal and brake: sets every field of record 1 of autopilot.csv and saves it.
SettingsResult WriteCycleSafety(TMlb2& table, const std::string& path, const CycleSafety& safety);

// The hint switch: writes "Hint" only.
SettingsResult WriteHint(TMlb2& conf, const std::string& path, bool hintsOn);

// What a file was on disk when it was last read or written; a different stamp
// means someone changed it since. A missing file (or no regular file) has the
// empty stamp.
struct FileStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    long long ModifiedNs = -1;

    static FileStamp Of(const std::string& path);
    bool operator==(const FileStamp&) const = default;
};

class SettingsStore {
public:
    // Opens conf.csv and autopilot.csv in dataFolder (each created with its
    // defaults when missing) and reads both.
    SettingsResult Open(const std::string& dataFolder);

    // The settings in force: what the files hold, with the window's changes
    // that are not saved yet.
    Settings& Current() { return current_; }
    const Settings& Current() const { return current_; }

    // Re-reads each file that changed on disk since it was last read or
    // written. A setting the file changed follows the file; the others keep
    // their value in force. A damaged file changes nothing and is reported.
    SettingsResult RereadChanged();

    // Writes conf.csv from wanted and reads it back: the settings the file
    // holds then are in force, except the autopilot's interval, the count and
    // the hints, which stay as they run.
    SettingsResult Save(const Settings& wanted);
    // Writes the hint switch alone.
    SettingsResult SaveHint(bool hintsOn);
    // Writes autopilot.csv from safety; in force at once (the next cycle reads it).
    SettingsResult SaveSafety(const CycleSafety& safety);

    // This run only rehearses, whatever autopilot.csv says (a re-read keeps it so).
    void RehearseThisRun();

    // conf.csv also holds the mailbox's count and its plain-text login answers.
    TMlb2& ConfTable() { return conf_; }
    const std::string& ConfFile() const { return confFile_; }
    const std::string& AutopilotFile() const { return autopilotFile_; }

private:
    SettingsResult RereadConf();
    SettingsResult RereadAutopilot();
    void NoteWritten();

    std::string confFile_;
    std::string autopilotFile_;
    TMlb2 conf_;
    TMlb2 autopilot_;
    Settings current_;
    Settings stored_;  // as the files held them when last read or written
    FileStamp confStamp_;
    FileStamp autopilotStamp_;
    bool rehearseThisRun_ = false;
};
