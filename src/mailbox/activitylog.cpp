/*
 * Keeps the activity log table in memory and merges its new rows into log.csv on save. Append
 * stamps a row and also queues a copy of its three fields in unsaved_. Save, under the folder
 * lock, rereads the file, replays the queued rows onto it and writes it back, so rows another run
 * saved meanwhile survive. Write is Append followed by Save.
 */
#include "mailbox/activitylog.h"

#include "mailbox/savedmail.h"
#include "tables/folderlock.h"
#include "tables/printable.h"

#include <sys/stat.h>

namespace {

bool HasLogFields(const TMlb2& table) {
    return table.FieldIndex("Event") > 0 && table.FieldIndex("Time") > 0 && table.FieldIndex("Subject") > 0;
}

}  // namespace

bool ActivityLog::CanRecord() const {
    return HasLogFields(table_);
}

void ActivityLog::Append(const std::string& event, const std::string& subject) {
    table_.AppendRecord();
    table_.GoToLastRecord();
    table_.SetFieldValue("Event", event);
    table_.SetFieldValue("Time", LogTimeText(clock_.Now().time()));
    table_.SetFieldValue("Subject", Printable(subject));
    // Reads Time and Subject back from the table, so the queued row holds exactly what was stored,
    // including the printable subject.
    unsaved_.push_back({event, table_.GetFieldValue("Time"), table_.GetFieldValue("Subject")});
}

std::string ActivityLog::Today() const {
    return BackupDateText(clock_.Now().date());
}

bool ActivityLog::Save() {
    const FolderLock lock = FolderLock::ForFile(file_);
    if (!lock) return false;
    TMlb2 now;
    now.Separator = table_.Separator;
    now.FileMode = table_.FileMode;
    struct stat existing {};
    const bool present = ::stat(file_.c_str(), &existing) == 0;
    if (present && !now.LoadCsv(file_)) return false;  // unreadable: never written over
    // A missing file, or one without the three log fields, gets the whole in-memory table written
    // in place of a merge.
    if (!present || !HasLogFields(now)) {
        if (!table_.SaveCsv(file_)) return false;
        unsaved_.clear();
        return true;
    }
    for (const auto& row : unsaved_) {
        now.AppendRecord();
        now.GoToLastRecord();
        now.SetFieldValue("Event", row[0]);
        now.SetFieldValue("Time", row[1]);
        now.SetFieldValue("Subject", row[2]);
    }
    if (!now.SaveCsv(file_)) return false;
    // The table becomes the merged file only after a successful write; on any earlier return
    // unsaved_ is kept, so the next Save retries those rows.
    table_ = std::move(now);
    unsaved_.clear();
    return true;
}

bool ActivityLog::Write(const std::string& event, const std::string& subject) {
    Append(event, subject);
    return Save();
}
