#pragma once
// Reading and clearing the activity log for the log window, and the rule that
// finds the backup copy behind a line of it.

#include <optional>
#include <string>
#include <vector>

#include "tables/tmlb2.h"

// A rehearsed cycle's row for each mail a live cycle would have deleted; its
// subject is the mail's subject. No backup copy stands behind it.
inline constexpr const char* LogWouldDelete =
    "Would delete  ";  // padded as "Auto delete   ", so the time lines up

// The first line of the log window.
inline constexpr const char* LogHeading = "Event           Time      Date           Subject";

struct LogListing {
    std::vector<std::string> Lines;  // the heading, then one line per record
    std::string Error;               // the file could not be read (the lines are those in memory)
};

// Rereads file into table and lists it: "Event" + "Time" + " " + "Subject" per record.
LogListing ListLog(TMlb2& table, const std::string& file);

// Removes every record and saves the field names alone; false when the save failed
// (the records stay in memory then).
[[nodiscard]] bool ClearLog(TMlb2& table, const std::string& file);

enum class LogLineKind {
    NoMail,     // an autopilot start, stop, error or rehearsal line: nothing to open
    BackupCopy  // the line names a backup copy
};

struct LogLineTarget {
    LogLineKind Kind = LogLineKind::NoMail;
    std::string Path;   // the backup copy, inside backupFolder
    std::string Error;  // the line names no file that can be inside the folder
};

// The backup copy behind a log line: the part from character 24 on (where the
// subject of an "Auto delete   " line starts, the time being hh:mm:ss), blanks
// trimmed, plus ".eml". A name that would leave the folder is refused.
LogLineTarget BackupCopyOfLine(const std::string& line, const std::string& backupFolder);
