/*
 * Reads, writes and keeps in force the settings of conf.csv and autopilot.csv. ReadSettings and
 * ReadKeepHeaders parse record 1 into a Settings, and the Write functions set fields and save the
 * whole table. SettingsStore keeps two copies: stored_, as the files last held them, and current_,
 * which also carries the window's unsaved changes. Each file's FileStamp decides when a re-read
 * loads it again, and Follow merges only what the file changed. Open must run first, since it sets
 * the paths, tables and stamps that every re-read and save compares against.
 */
#include "app/settings.h"

#include <sys/stat.h>

#include "accounts/accountstore.h"
#include "tables/datafiles.h"

namespace {

const char* OnOff(bool on) {
    return on ? "on" : "off";
}

// The value comes from record 1 whatever record is current; on failure the error names the file,
// the field and the text found.
bool ReadNumber(const TMlb2& conf, const std::string& fileName, const char* field, int& target,
                std::string& error) {
    const std::string& value = conf.Value(conf.FieldIndex(field), 1);
    if (ParseDecimal(value, target)) return true;
    error = fileName + ": field \"" + field + "\" of record 1 must be a whole number, but holds \"" + value +
            "\"";
    return false;
}

// A failed save reports the path; the table itself already holds the new values.
SettingsResult Save(TMlb2& conf, const std::string& path) {
    if (conf.SaveCsv(path)) return {};
    return {"could not write " + path + "; the settings there are unchanged"};
}

// A value the file changed since it was last read follows the file; one it
// did not change keeps the value in force (a change the window has not saved).
template <class T>
void Follow(T& inForce, const T& before, const T& after) {
    // Example: stored AutoInterval 240000, window set 60000. If the file now says 300000, the
    // window's value gives way to it; if the file still says 240000, the 60000 stays.
    if (!(before == after)) inForce = after;
}

// Loads an existing file into a table of its own, checked before it replaces
// the one in use: a damaged file must not become the next save's contents.
SettingsResult LoadChecked(const std::string& path, const std::vector<std::string>& fields, TMlb2& table) {
    // A fresh table gets the comma separator and mode 0600 before loading, because it later
    // replaces conf_ or autopilot_ and is saved from there.
    if (const std::string damage = DataFileDamage(path, fields, true); !damage.empty())
        return {path + " is damaged: it " + damage + "; the settings in force stay as they are"};
    table.Separator = ',';
    table.FileMode = 0600;
    if (!table.LoadCsv(path)) return {"cannot read " + path + "; the settings in force stay as they are"};
    table.GoToRecord(1);
    return {};
}

// The fields autopilot.csv must have. conf.csv passes none, because its fields are checked when
// they are read.
const std::vector<std::string> kAutopilotFields{"Dryrun", "Brakemails", "Brakepercent", "Brakemailbox"};

}  // namespace

std::string ReadKeepHeaders(const TMlb2& table, const std::string& fileName, bool& keepHeaders) {
    const int field = table.FieldIndex("Headercache");
    // FieldIndex 0 marks a missing field, which reads as empty and so as on; "OFF" or "no" is an
    // error.
    const std::string value = field == 0 ? std::string() : table.Value(field, 1);
    if (value != "" && value != "on" && value != "off")
        return fileName + ": field \"Headercache\" of record 1 must be \"on\" or \"off\", but holds \"" + value +
               "\"";
    keepHeaders = value != "off";
    return {};
}

SettingsResult ReadSettings(const TMlb2& conf, const std::string& fileName, Settings& settings) {
    // Works on a copy, so settings changes only when all five numbers parse.
    Settings read = settings;
    std::string error;
    // The numbers in the order start-up has always checked them.
    if (!ReadNumber(conf, fileName, "Nmbrcleaned", read.CleanedCount, error) ||
        !ReadNumber(conf, fileName, "Autointerval", read.AutoInterval, error) ||
        !ReadNumber(conf, fileName, "Sizelevel", read.SizeLevel, error) ||
        !ReadNumber(conf, fileName, "Http", read.LinkLimit, error) ||
        !ReadNumber(conf, fileName, "Color", read.ColorLimit, error))
        return {error};
    // Text fields cannot fail. The switches differ in their default: Auto and Size are on unless
    // "off", the rest are on only when "on".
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
    // SetFieldValue writes the current record, so record 1 is selected first.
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

SettingsResult WriteCycleSafety(TMlb2& table, const std::string& path, const CycleSafety& safety) {
    // An empty table gets one record, so the field writes below have a row to land on.
    if (table.RecordCount() == 0) table.AppendRecord();
    table.GoToRecord(1);  // autopilot.csv holds a single record
    table.SetFieldValue("Dryrun", OnOff(safety.DryRun));
    table.SetFieldValue("Brakemails", std::to_string(safety.BrakeMails));
    table.SetFieldValue("Brakepercent", std::to_string(safety.BrakePercent));
    table.SetFieldValue("Brakemailbox", std::to_string(safety.BrakeMailbox));
    return Save(table, path);
}

SettingsResult WriteHint(TMlb2& conf, const std::string& path, bool hintsOn) {
    conf.GoToRecord(1);  // conf.csv holds a single record
    conf.SetFieldValue("Hint", OnOff(hintsOn));
    return Save(conf, path);
}

FileStamp FileStamp::Of(const std::string& path) {
    struct stat st {};
    // A failed stat or a non-regular file gives the empty stamp, which the re-reads treat as
    // missing. The time is seconds times 1e9 plus nanoseconds, so two changes within the same
    // second still differ.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

SettingsResult SettingsStore::Open(const std::string& dataFolder) {
    // On an error the function returns before current_, stored_ and the stamps are set.
    confFile_ = dataFolder + "conf.csv";
    autopilotFile_ = dataFolder + "autopilot.csv";
    OpenDataFile(conf_, confFile_, ConfFileDefaults());
    Settings read;
    if (SettingsResult result = ReadSettings(conf_, "conf.csv", read); !result.Ok()) return result;
    OpenDataFile(autopilot_, autopilotFile_, AutopilotFileDefaults());
    if (std::string error = ReadCycleSafety(autopilot_, "autopilot.csv", read.Safety); !error.empty())
        return {error};
    if (std::string error = ReadKeepHeaders(autopilot_, "autopilot.csv", read.KeepHeaders); !error.empty())
        return {error};
    // Both copies start equal, so nothing counts as unsaved.
    current_ = stored_ = read;
    confStamp_ = FileStamp::Of(confFile_);
    autopilotStamp_ = FileStamp::Of(autopilotFile_);
    return {};
}

SettingsResult SettingsStore::RereadChanged() {
    SettingsResult conf = RereadConf();
    SettingsResult autopilot = RereadAutopilot();
    // Both files are re-read even when the first fails; conf.csv's error is the one reported.
    return conf.Ok() ? autopilot : conf;
}

SettingsResult SettingsStore::RereadConf() {
    const FileStamp stamp = FileStamp::Of(confFile_);
    // A missing file has nothing to say; the next write brings it back.
    if (stamp == confStamp_ || stamp == FileStamp{}) return {};
    TMlb2 table;
    // On an error the stamp stays old, so each later call loads the file again and reports it
    // until it is fixed.
    if (SettingsResult loaded = LoadChecked(confFile_, {}, table); !loaded.Ok()) return loaded;
    // Starts from stored_, so Safety and KeepHeaders, which ReadSettings does not set, keep their
    // stored values.
    Settings read = stored_;
    if (SettingsResult result = ReadSettings(table, "conf.csv", read); !result.Ok()) return result;
    Follow(current_.AutoAtStart, stored_.AutoAtStart, read.AutoAtStart);
    Follow(current_.AutoInterval, stored_.AutoInterval, read.AutoInterval);
    Follow(current_.SizeCheck, stored_.SizeCheck, read.SizeCheck);
    Follow(current_.SizeLevel, stored_.SizeLevel, read.SizeLevel);
    Follow(current_.SaveDeleted, stored_.SaveDeleted, read.SaveDeleted);
    Follow(current_.CleanedCount, stored_.CleanedCount, read.CleanedCount);
    Follow(current_.LinkLimit, stored_.LinkLimit, read.LinkLimit);
    Follow(current_.ColorLimit, stored_.ColorLimit, read.ColorLimit);
    Follow(current_.HintsOn, stored_.HintsOn, read.HintsOn);
    Follow(current_.Language, stored_.Language, read.Language);
    Follow(current_.AliasCheck, stored_.AliasCheck, read.AliasCheck);
    // stored_ is replaced only after the merge, so the next comparison is against this read.
    stored_ = read;
    conf_ = std::move(table);
    confStamp_ = stamp;
    return {};
}

SettingsResult SettingsStore::RereadAutopilot() {
    const FileStamp stamp = FileStamp::Of(autopilotFile_);
    if (stamp == autopilotStamp_ || stamp == FileStamp{}) return {};
    TMlb2 table;
    if (SettingsResult loaded = LoadChecked(autopilotFile_, kAutopilotFields, table); !loaded.Ok())
        return loaded;
    CycleSafety read;
    if (std::string error = ReadCycleSafety(table, "autopilot.csv", read); !error.empty()) return {error};
    bool keepHeaders = true;
    if (std::string error = ReadKeepHeaders(table, "autopilot.csv", keepHeaders); !error.empty()) return {error};
    // autopilot.csv is written only by SaveSafety (which reads it first) or by
    // hand: the file is the whole truth.
    current_.Safety = stored_.Safety = read;
    current_.KeepHeaders = stored_.KeepHeaders = keepHeaders;
    // A file with Dryrun off cannot end a rehearsal set for this run.
    if (rehearseThisRun_) current_.Safety.DryRun = true;
    autopilot_ = std::move(table);
    autopilotStamp_ = stamp;
    return {};
}

SettingsResult SettingsStore::Save(const Settings& wanted) {
    // A change made on disk meanwhile is taken first, so the write below keeps
    // what it does not set (the plain-text login answers).
    if (SettingsResult reread = RereadConf(); !reread.Ok()) return reread;
    // NoteWritten moves stored_ and the stamp forward, so this program's own write is not later
    // taken for a change made by hand.
    const SettingsResult written = WriteSettings(conf_, confFile_, wanted);
    if (written.Ok()) NoteWritten();
    // Starts from current_ so Safety and KeepHeaders keep their values in force. Even after a
    // failed save, conf_ holds wanted's values, so they come into force all the same.
    Settings read = current_;
    // A number spoilt by hand stops the rest, as at start-up.
    if (SettingsResult result = ReadSettings(conf_, "conf.csv", read); !result.Ok()) return result;
    read.AutoInterval = current_.AutoInterval;
    read.CleanedCount = current_.CleanedCount;
    read.HintsOn = current_.HintsOn;
    current_ = read;
    return written;
}

SettingsResult SettingsStore::SaveHint(bool hintsOn) {
    // The switch counts in this run even when the file cannot take it.
    const SettingsResult reread = RereadConf();
    current_.HintsOn = hintsOn;
    if (!reread.Ok()) return reread;
    const SettingsResult written = WriteHint(conf_, confFile_, hintsOn);
    if (written.Ok()) NoteWritten();
    return written;
}

SettingsResult SettingsStore::SaveSafety(const CycleSafety& safety) {
    // An edit by hand meanwhile is read first: a damaged file is reported, not overwritten.
    if (SettingsResult reread = RereadAutopilot(); !reread.Ok()) return reread;
    // A copy is written, so a failed save leaves autopilot_ as it was.
    TMlb2 table = autopilot_;
    if (SettingsResult written = WriteCycleSafety(table, autopilotFile_, safety); !written.Ok()) return written;
    autopilot_ = std::move(table);
    // The stamp is taken after the write, so the next re-read does not load this program's own
    // file again.
    autopilotStamp_ = FileStamp::Of(autopilotFile_);
    current_.Safety = stored_.Safety = safety;
    if (rehearseThisRun_) current_.Safety.DryRun = true;
    return {};
}

void SettingsStore::NoteWritten() {
    Settings read = stored_;
    // A value that does not parse leaves stored_ as it was, yet the stamp moves forward all the
    // same.
    if (ReadSettings(conf_, "conf.csv", read).Ok()) stored_ = read;
    confStamp_ = FileStamp::Of(confFile_);
}

void SettingsStore::RehearseThisRun() {
    rehearseThisRun_ = true;
    // Sets both the flag and the value in force; the flag makes the re-reads and SaveSafety apply
    // it again.
    current_.Safety.DryRun = true;
}
