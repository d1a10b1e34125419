#pragma once
// Rows of the activity log (log.csv: "Event", "Time", "Subject"). The mailbox
// writes deletions and retrieval failures, the autopilot its start, stop and
// failed cycles.

#include "mailbox/clock.h"
#include "tables/tmlb2.h"

#include <string>

inline constexpr const char* LogAutopilotStart = "Autopilot Start ***************";
inline constexpr const char* LogAutopilotStop = "Autopilot Stop ***************";
inline constexpr const char* LogAutopilotError = "Autopilot Error";
inline constexpr const char* LogAutoDelete = "Auto delete   ";  // trailing blanks keep the time apart

class ActivityLog {
public:
    ActivityLog(TMlb2& table, const std::string& file, const Clock& clock)
        : table_(table), file_(file), clock_(clock) {}

    // The table has the three fields of a log row (a log.csv that lost its
    // first line has none, and a row appended to it would record nothing).
    bool CanRecord() const;
    // Appends a row stamped with the current time (hh:mm:ss) and makes it
    // current. The subject is made printable: it may hold a server's or a mail's text.
    void Append(const std::string& event, const std::string& subject);
    // The current date as the log and the backup names write it.
    std::string Today() const;
    [[nodiscard]] bool Save();
    // Append, then save the whole table.
    [[nodiscard]] bool Write(const std::string& event, const std::string& subject);

private:
    TMlb2& table_;
    const std::string& file_;
    const Clock& clock_;
};
