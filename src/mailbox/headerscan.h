#pragma once
// The header scan: reads the header of every waiting mail through the header
// session (TOP n 0, LIST n, pipelined when the server allows it), has each
// judged by the classifier and writes its row into GOOD MAILS or BAD MAILS.
// The rows are those of reading one mail after the other.

#include "mailbox/mailboxcontext.h"
#include "mailbox/mailboxsessions.h"
#include "mailbox/messagereader.h"

#include <string>
#include <vector>

class DeleteRun;

class HeaderScan {
public:
    HeaderScan(MailboxContext& context, MailboxSessions& sessions, MessageReader& reader, DeleteRun& deletes);

    enum class Outcome {
        Done,     // every message read and sorted
        Refused,  // another mailbox operation runs (MailboxIdle is 0): nothing changed
        Failed,   // stopped on an error, which has been shown; MailboxIdle stays 0
        Stopped,  // the user stopped it: the rows judged so far stay, nothing else happens
    };
    // A second scan on the same login first reopens the header session, so it
    // sees the mailbox as it is now.
    Outcome Run();
    // Asks the running scan to stop after what is on the wire; it then ends
    // with Stopped. Nothing when no scan runs.
    void Stop();
    bool Running() const { return running_; }
    Outcome Last() const { return last_; }
    // A login is starting a scan: until it ends, Last() says Refused.
    void ForgetLast() { last_ = Outcome::Refused; }

private:
    // A mail the scan has read the header of, waiting for its verdict.
    struct ScannedMail {
        MailSummary Mail;
        bool Truncated = false;  // a header line over the line limit was left out
    };

    Outcome ScanMessages();
    bool ReadHeaders(int first, int last, bool judgeAtOnce, std::vector<ScannedMail>& read);
    bool JudgeAndWrite(const ScannedMail& scanned);
    void FetchTextsAhead(const std::vector<ScannedMail>& mails);
    void CountScanned();
    bool RefreshHeaderSession();

    MailboxContext& context_;
    MailboxState& state_;
    MailboxSessions& sessions_;
    MessageReader& reader_;
    DeleteRun& deletes_;

    ClassifierSettings settings_;      // the current scan's
    Outcome last_ = Outcome::Refused;  // how the latest scan ended
    bool running_ = false;             // (its refresh reopens the session)
    bool stopRequested_ = false;
    bool headerBatch_ = false;                 // the header session runs the scan's TOP/LIST batch
    std::string scanMonth_;                    // MailMonth carried from one summary to the next
    int judged_ = 0;                           // mails the current scan has written rows for
    static constexpr int TextStageChunk = 64;  // mails read ahead of their verdicts at spam level 2 and up
};
