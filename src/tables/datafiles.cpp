#include "tables/datafiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

//                       field            default
DataFile ConfFileDefaults() {
    return {"conf.csv",
            {{"Auto", "off"},
             {"Autointerval", "240000"},  // milliseconds
             {"Size", "on"},
             {"Sizelevel", "20000"},  // bytes
             {"Savedeleted", "on"},
             {"Nmbrcleaned", "0"},
             {"Http", "3"},
             {"Color", "3"},
             {"Hint", "on"},
             {"Lng", "en"},
             {"Alias", "off"}}};
}

DataFile LogFileDefaults() {
    return {"log.csv", {{"Event", " "}, {"Time", " "}, {"Subject", " "}}};
}

// The one-field lists: their first record is the title the list editors show.
DataFile FriendFileDefaults() {
    return {"friend.csv", {{"Friend", "Friends list"}}};
}
DataFile GoodFileDefaults() {
    return {"good.csv", {{"Good", "Good words"}}};
}
DataFile BadFileDefaults() {
    return {"bad.csv", {{"Bad", "Bad words"}}};
}
DataFile EnemyFileDefaults() {
    return {"enemy.csv", {{"Enemy", "Not friends"}}};
}
DataFile NewEnemyFileDefaults() {
    return {"newenemy.csv", {{"Enemy", "Not friends"}}};
}
DataFile AliasFileDefaults() {
    return {"alias.csv", {{"Alias", "Alias list"}}};
}

DataFile ServerFileDefaults() {
    return {"server.csv", {{"Server", PlaceholderServer}}};
}

// A cycle may delete at most 200 mails, and at most half of a mailbox of more
// than 20; "Dryrun" on makes every cycle a rehearsal.
DataFile AutopilotFileDefaults() {
    return {"autopilot.csv",
            {{"Dryrun", "off"}, {"Brakemails", "200"}, {"Brakepercent", "50"}, {"Brakemailbox", "20"}}};
}

DataFile UsersFileDefaults(std::string server) {
    return {"users.csv",
            {{"Server", std::move(server)},
             {"Email", PlaceholderEmail},
             {"Username", PlaceholderUsername},
             {"Password", PlaceholderPassword},  // deliberately not enciphered
             {"Port", "110"}}};
}

std::vector<DataFile> DataFileCatalogue(const std::string& server) {
    return {ConfFileDefaults(),   LogFileDefaults(),       FriendFileDefaults(),     GoodFileDefaults(),
            BadFileDefaults(),    EnemyFileDefaults(),     NewEnemyFileDefaults(),   AliasFileDefaults(),
            ServerFileDefaults(), AutopilotFileDefaults(), UsersFileDefaults(server)};
}

namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

void BuildDefaults(TMlb2& table, const DataFile& file) {
    for (const DataField& field : file.Fields)
        table.AddField(field.Name);
    table.AppendRecord();
    table.GoToRecord(1);
    for (const DataField& field : file.Fields)
        table.SetFieldValue(field.Name, field.DefaultValue);
}

}  // namespace

bool OpenDataFile(TMlb2& table, const std::string& path, const DataFile& file, bool* created) {
    table.Separator = ',';
    table.FileMode = 0600;  // lists, accounts, settings and the log are private
    const bool missing = !Exists(path);
    if (created) *created = missing;
    if (!missing) {
        const bool loaded = table.LoadCsv(path);
        table.GoToRecord(1);
        return loaded;
    }
    table.Clear();
    BuildDefaults(table, file);
    return table.SaveCsv(path);  // the only record stays current
}

std::string DataFileDamage(const std::string& path, const std::vector<std::string>& requiredFields,
                           bool needsRecord) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return "cannot be read";
    if (bytes.empty()) return "is empty (0 bytes)";
    if (bytes.find_first_not_of(std::string_view(" \r\n\0", 4)) == std::string::npos)
        return "holds nothing but zero bytes and blanks";
    // Inside quotes a doubled quote stands for one, a single one closes: an odd
    // count leaves the last value open, so the end of the file is missing.
    if (std::count(bytes.begin(), bytes.end(), '"') % 2 != 0)
        return "ends inside a quoted value (the end of the file is missing)";
    TMlb2 table;
    table.Separator = ',';
    if (!table.LoadCsv(path)) return "cannot be read";
    for (const std::string& field : requiredFields)
        if (table.FieldIndex(field) == 0) return "lacks the field \"" + field + "\" in its first line";
    if (needsRecord && table.RecordCount() == 0) return "holds no record";
    return {};
}
