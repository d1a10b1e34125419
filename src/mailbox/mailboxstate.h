#pragma once
// The mailbox's own state: the flags of its two sessions and the counters of
// the header scan. Only the mailbox changes them; the faces read them.

#include "classify/mailsummary.h"

#include <string>

// What the retrieval session's current request is for: its message end goes to
// the message window (Retr) or to a backup copy (Delete).
enum class PopCommand {
    None,
    Open,    // logging in
    List,    // keeping the session in use
    Retr,    // a message for reading or for the classifier's text check
    Delete,  // a backup copy before a deletion
    Ready,   // the backup copy has been written
};

struct MailboxState {
    // Sessions
    bool Connected = false;     // the header session is logged in
    bool PopOpen = false;       // the retrieval session is logged in
    bool MailboxIdle = true;    // no scan, reading or delete run is under way
    bool Reconnecting = false;  // the scan reopens the header session
    bool DeletedSome = false;   // a delete run ran on this connection (no re-sort then)
    bool ViewPending = false;   // a mail read for the message window goes to the web view

    // The header scan
    int MessageCount = 0;
    int ScanNumber = 1;
    int Reason = 0;    // reason code of the last verdict
    MailSummary Mail;  // the mail being looked at

    PopCommand Command = PopCommand::None;
    std::string RetrFile;  // the last backup copy's path
};
