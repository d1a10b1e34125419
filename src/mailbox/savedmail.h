#pragma once
// Saved mail files (backup copies and msg.eml): one message as the retrieval
// session delivered it, each line followed by CR LF, bytes unchanged.

#include <QDate>
#include <QTime>

#include <string>
#include <string_view>
#include <vector>

// Writes the lines, each followed by CR LF, through a temporary file that
// replaces `path` (see WriteFileSafely); the file is readable by its owner only.
// On failure the old file is untouched, `error` names the cause, result false.
bool WriteSavedMail(const std::string& path, const std::vector<std::string>& lines,
                    std::string* error = nullptr);

// The date as it stands in backup names and the log's "Subject": yyyy-MM-dd,
// which holds no character a file name refuses.
std::string BackupDateText(const QDate& date);

// The log's time form, always eight characters (hh:mm:ss), so the subject part
// of a log line starts at a fixed column.
std::string LogTimeText(const QTime& time);

// The delete run's subject form: leading and trailing blanks (and control
// characters) removed, then each of  : . ; / ? ! * \  replaced by "-", and so is
// every control byte (C0, DEL, C1; NUL among them) and every byte that is not
// part of valid UTF-8.
std::string SanitizeSubject(std::string_view subject);

// date + " " + sanitized subject, cut so that the file name with a counter
// (" (9999)") and ".eml" stays within the file system's 255-byte limit (never
// inside a UTF-8 sequence). This is the backup name without folder and ".eml".
std::string BackupStem(const std::string& dateText, std::string_view subject);

// backupFolder + "/" + BackupStem + ".eml": always a file directly inside the folder.
std::string BackupFilePath(const std::string& backupFolder, const std::string& dateText,
                           std::string_view subject);

// Writes a backup copy (as WriteSavedMail) under a name no file has yet:
// BackupStem + ".eml", or when that exists BackupStem + " (2).eml", " (3)", ...
// An existing copy is never replaced, and two writers never take one name.
// `stem` receives the name taken without folder and ".eml": the log row's
// "Subject", by which the log window finds this copy again.
[[nodiscard]] bool WriteBackupCopy(const std::string& backupFolder, const std::string& dateText,
                                   std::string_view subject, const std::vector<std::string>& lines,
                                   std::string& stem, std::string* error = nullptr);
