#pragma once
// The delete run over the ticked BAD MAILS rows (every row with the autopilot
// on), Undelete, and the QUIT that carries the deletions out. A deletion is
// reported (and an automatic one logged) only after the QUIT of a session
// that marked it was answered "+OK". Automatic deletions go through the
// journal of pending deletions, so a run that dies between QUIT and its log
// rows leaves them for the next login to settle.

#include "mailbox/deletionjournal.h"
#include "mailbox/mailboxcontext.h"
#include "mailbox/mailboxsessions.h"

#include <QSet>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Who hears of the deletions the server carried out.
struct DeletionListeners {
    // Each mail the server deleted (number, backup stem): after the QUIT that
    // carried out a delete run's marks was answered "+OK".
    std::function<void(int, const std::string&)> OnMailDeleted;
    // Runs after a QUIT carried out automatic deletions, before their log
    // rows are saved: a test stops the run here as a crash would.
    std::function<void()> BeforeDeletionsLogged;
};

class DeleteRun {
public:
    DeleteRun(MailboxContext& context, MailboxSessions& sessions, const DeletionListeners& listeners);

    enum class Outcome {
        Marked,      // every row taken is marked on the server and gone from the grid
        Stopped,     // the header session refused a DELE or was lost: the run stopped
                     // at that row, no rows were removed (the error has been shown)
        LogDamaged,  // the autopilot cannot log deletions: nothing was sent
    };
    // DELE for each ticked row on the header session, and on the retrieval
    // session where it holds the same mail; with the autopilot's backup
    // copies on, a mail whose copy could not be written stays.
    Outcome Run();
    // RSET on both sessions: nothing marked is deleted.
    void Undelete();

    // QUIT on both sessions; reports what they carried out. False when marked
    // mails were not deleted (the error has been shown).
    bool CloseSessions();
    // QUIT on the header session alone, before a scan logs it in again.
    void QuitHeaderSession();
    // The header session's connection ended without QUIT: of its marks, only
    // those the retrieval session set too can still be carried out.
    void HeaderClosed();
    // Settles what a run that died after its QUIT left in the journal for this
    // account. Runs after each login of the header session.
    void SettlePendingDeletions();

    const DeletionJournal& Journal() const { return journal_; }

private:
    // A BAD MAILS row the run takes.
    struct Deletion {
        int Row = 0;  // in BAD MAILS
        int Number = 0;
        std::string Subject;  // sanitized
        int Size = 0;
        std::string Date;
        std::string Stem;  // what the log row and the backup copy are named
        bool Copied = false;
        std::string CopyPath;
    };
    // A mail marked on the server, reported once a QUIT carried it out.
    struct MarkedMail {
        int Number = 0;
        std::string Stem;
        bool Automatic = false;  // the autopilot deleted it: it gets a log row
        bool OnHeader = true;    // marked on the header session's current login
        std::string UniqueId;    // its UIDL on the header session, when known
    };

    std::vector<Deletion> CollectDeletions();
    void SaveBackupCopies(std::vector<Deletion>& run);
    bool WriteBackup(const Deletion& row, const std::vector<std::string>& lines, std::string& stem);
    bool JournalBeforeQuit(const std::vector<MarkedMail>& marked);
    bool ConfirmDeletions(const std::vector<MarkedMail>& marked, bool headerQuitOk, bool popQuitOk,
                          const QSet<int>& popMarked, const std::string& reason);
    void KeepRetrievalMarks(std::vector<MarkedMail> marks, bool reportLost);
    std::string JournalAccountKey() const;
    PendingDeletion PendingFor(const MarkedMail& mail) const;
    bool ReportJournal(bool written);

    MailboxContext& context_;
    MailboxState& state_;
    MailboxSessions& sessions_;
    const DeletionListeners& listeners_;
    DeletionJournal journal_;
    std::string journalError_;
    std::vector<MarkedMail> marked_;  // deleted by delete runs, until QUIT
};
