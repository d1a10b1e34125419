#pragma once
// What guards an unattended cycle before it deletes: the rehearsal (dry run)
// and the brake on a runaway deletion. Its settings live in data/autopilot.csv,
// apart from conf.csv; the defaults stop a cycle that would delete more than
// 200 mails, or more than half of a mailbox of more than 20.

#include <optional>
#include <string>

#include "tables/datafiles.h"
#include "tables/tmlb2.h"

struct CycleSafety {
    bool DryRun = false;    // "Dryrun": the cycle deletes nothing and logs what it would delete
    int BrakeMails = 200;   // "Brakemails": most mails one cycle may delete
    int BrakePercent = 50;  // "Brakepercent": most share of the mailbox one cycle may delete ...
    int BrakeMailbox = 20;  // "Brakemailbox": ... once the mailbox holds more than this many mails
};

// Reads record 1; a number that is not a whole number of 0 or more, or a switch
// other than "on" and "off", is an error naming the file, field and value
// (safety is left as it was then).
std::string ReadCycleSafety(const TMlb2& table, const std::string& fileName, CycleSafety& safety);

// Why a cycle that would delete `toDelete` of the `mailboxCount` waiting mails
// must not; nothing when it may.
std::optional<std::string> BrakeReason(int toDelete, int mailboxCount, const CycleSafety& safety);
