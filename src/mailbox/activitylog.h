#pragma once
// Rows of the activity log (log.csv: "Event", "Time", "Subject"). The mailbox
// writes deletions and retrieval failures, the autopilot its start, stop and
// failed cycles.

#include "mailbox/clock.h"
#include "tables/tmlb2.h"

#include <array>
#include <string>
#include <vector>

inline constexpr const char* LogAutopilotStart = "Autopilot Start ***************";
inline constexpr const char* LogAutopilotStop = "Autopilot Stop ***************";
inline constexpr const char* LogAutopilotError = "Autopilot Error";
// A failure of a session the user started ("Clean mails", reading, deleting by
// hand): padded as "Autopilot Error", so the time lines up.
inline constexpr const char* LogManualError = "Manual Error   ";
inline constexpr const char* LogAutoDelete = "Auto delete   ";  // trailing blanks keep the time apart
// What the mailbox found out about a server and works around (no UIDL, one
// session per mailbox, no TOP): not an error, said once per run.
inline constexpr const char* LogMailboxNote = "Mailbox note  ";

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
    // Saves the rows appended since the last save to log.csv as it is now:
    // under the program folder's lock the file is read again and the rows are
    // added at its end, so the rows another run wrote meanwhile stay. The table
    // then holds the file as saved. A file without the three fields (damaged)
    // is not merged into: the table is saved as it is, as before. False when
    // the lock or the save failed; the rows are kept for the next save then.
    [[nodiscard]] bool Save();
    // Append, then save the whole table.
    [[nodiscard]] bool Write(const std::string& event, const std::string& subject);

private:
    TMlb2& table_;
    const std::string& file_;
    const Clock& clock_;
    std::vector<std::array<std::string, 3>> unsaved_;  // Event, Time, Subject
};
