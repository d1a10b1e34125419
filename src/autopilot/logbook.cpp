/*
 * Lists the activity log for the log window, empties it, and maps a log line to the backup copy it
 * names. ListLog and ClearLog both keep a copy of the table and put it back when the file read or
 * save fails, so the table in memory is never left half changed. BackupCopyOfLine works on a
 * listed line alone: it filters out lines that name no mail, then cuts the subject out at a fixed
 * column.
 */
#include "autopilot/logbook.h"

#include "mailbox/activitylog.h"
#include "tables/folderlock.h"

namespace {

constexpr std::size_t SubjectColumn = 23;  // character 24, counted from 0
constexpr std::size_t NameLimit = 200;     // characters 24 to 223

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // Only spaces are trimmed: "  ab " becomes "ab", and a line of spaces becomes empty.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

LogListing ListLog(TMlb2& table, const std::string& file) {
    LogListing listing;
    TMlb2 before = table;
    if (!table.LoadCsv(file)) {
        // On a failed load the old records come back and are still listed below, with Error set.
        table = std::move(before);
        listing.Error = "could not read " + file;
    }
    listing.Lines.push_back(LogHeading);
    const int event = table.FieldIndex("Event");
    const int time = table.FieldIndex("Time");
    const int subject = table.FieldIndex("Subject");
    auto value = [&](int field, int record) {
        // A missing field contributes an empty string, so a file lacking a column still lists.
        return field > 0 ? table.Value(field, record) : std::string();
    };
    for (int r = 1; r <= table.RecordCount(); ++r)
        listing.Lines.push_back(value(event, r) + value(time, r) + " " + value(subject, r));
    return listing;
}

bool ClearLog(TMlb2& table, const std::string& file) {
    const FolderLock lock = FolderLock::ForFile(file);
    // Without the folder lock nothing is touched and false is returned.
    if (!lock) return false;
    TMlb2 before = table;
    while (table.RecordCount() > 0)
        table.DeleteRecord(table.RecordCount());
    if (table.SaveCsv(file)) return true;
    table = std::move(before);
    return false;
}

LogLineTarget BackupCopyOfLine(const std::string& line, const std::string& backupFolder) {
    // Either word anywhere in the line, a subject included, yields NoMail.
    if (line.find("Autopilot") != std::string::npos || line.find("Manual") != std::string::npos) return {};
    if (line.rfind(LogWouldDelete, 0) == 0) return {};  // a rehearsal deleted nothing, kept no copy
    if (line.rfind(LogMailboxNote, 0) == 0) return {};  // a note about the server
    const std::string name =
        Trimmed(line.size() > SubjectColumn ? line.substr(SubjectColumn, NameLimit) : std::string()) + ".eml";
    LogLineTarget target;
    target.Kind = LogLineKind::BackupCopy;
    // A log file edited by hand must not reach a file outside the backup folder.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name == ".eml") {
        target.Error = "\"" + name + "\" is not the name of a backup copy";
        return target;
    }
    std::string folder = backupFolder;
    // A trailing slash is added only when missing; an empty folder leaves the bare file name.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    target.Path = folder + name;
    return target;
}
