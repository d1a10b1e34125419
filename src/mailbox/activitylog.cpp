#include "mailbox/activitylog.h"

#include "mailbox/savedmail.h"
#include "tables/printable.h"

bool ActivityLog::CanRecord() const {
    return table_.FieldIndex("Event") > 0 && table_.FieldIndex("Time") > 0 &&
           table_.FieldIndex("Subject") > 0;
}

void ActivityLog::Append(const std::string& event, const std::string& subject) {
    table_.AppendRecord();
    table_.GoToLastRecord();
    table_.SetFieldValue("Event", event);
    table_.SetFieldValue("Time", LogTimeText(clock_.Now().time()));
    table_.SetFieldValue("Subject", Printable(subject));
}

std::string ActivityLog::Today() const {
    return BackupDateText(clock_.Now().date());
}

bool ActivityLog::Save() {
    return table_.SaveCsv(file_);
}

bool ActivityLog::Write(const std::string& event, const std::string& subject) {
    Append(event, subject);
    return Save();
}
