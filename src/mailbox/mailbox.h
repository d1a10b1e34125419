#pragma once
// The mailbox: the header session and the retrieval session to
// the selected account, the "Clean mails" / "Disconnect" operation, the header
// scan, message retrieval, the delete run and Undelete.
//
// Everything runs on one thread. Waiting POP3 calls keep the event loop running,
// so any operation may start while another waits; the flags of its state
// (MailboxIdle, Connected, PopOpen, Reconnecting) are how they refuse.

#include "accounts/accountstore.h"
#include "classify/classifier.h"
#include "classify/mailgrid.h"
#include "mailbox/activitylog.h"
#include "mailbox/clock.h"
#include "mailbox/deletionjournal.h"
#include "mailbox/mailboxstate.h"
#include "mailbox/mailboxview.h"
#include "pop3/pop3client.h"
#include "tables/tmlb2.h"

#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class AccessTokenSource;

// What the mailbox shares with the rest of the program. The application object
// owns all of it and outlives the mailbox.
struct MailboxShared {
    const SelectedAccount& Account;                // the account being cleaned
    std::function<ClassifierSettings()> Settings;  // read at the start of every scan
    MailLists& Lists;                              // the user's lists the classifier reads
    MailGrid& GoodGrid;
    MailGrid& BadGrid;

    const std::string& ProgramFolder;  // ends with '/'; msg.eml goes there
    const std::string& BackupFolder;
    const std::string& CaFile;  // extra trusted CA certificates; may be empty
    TMlb2& ConfTable;           // conf.csv: "Nmbrcleaned" and the plain-text login answers
    const std::string& ConfFile;
    TMlb2& LogTable;  // log.csv, the activity log
    const std::string& LogFile;

    int& CleanedCount;        // conf "Nmbrcleaned": mails scanned so far
    const bool& AutoOn;       // the autopilot runs: every BAD MAILS row is deleted
    const bool& SaveDeleted;  // the autopilot keeps a backup copy of each deletion
};

class Mailbox : public QObject, public MessageTextSource {
    Q_OBJECT
public:
    Mailbox(const MailboxShared& shared, const Clock& clock, QObject* parent = nullptr);

    // The face that shows what the mailbox does; until it is set nothing is shown.
    void SetView(MailboxView& view) { view_ = &view; }
    // Timeouts, limits and pipelining of both POP3 sessions, from the next login on.
    void SetSessionConfig(const Pop3Config& config) { sessionConfig_ = config; }
    // Where an OAuth account's access token comes from; without it such an account cannot log in.
    void SetAccessTokens(AccessTokenSource& tokens) { accessTokens_ = &tokens; }

    // --- operations of the window and the autopilot

    // "Clean mails" opens both sessions (the header session's opened event then
    // scans); "Disconnect" closes both when no mailbox operation runs.
    enum class ConnectOutcome {
        NoAccount,     // the account holds the example address: the account editor opens
        AutopilotOn,   // refused while the autopilot works the mailbox
        LoginFailed,   // the error has been shown
        Scanned,       // logged in and scanned; LastScan() tells how the scan ended
        Busy,          // connected while an operation runs: nothing happened
        Disconnected,  // both sessions closed
    };
    ConnectOutcome Connect();
    enum class ScanOutcome {
        Done,     // every message read and sorted
        Refused,  // another mailbox operation runs (MailboxIdle is 0): nothing changed
        Failed,   // stopped on an error, which has been shown; MailboxIdle stays 0
        Stopped,  // the user stopped it: the rows judged so far stay, nothing else happens
    };
    // The header scan. The header session's TOP and LIST go pipelined when the
    // server allows it, and the whole texts the classifier will ask for are
    // fetched ahead (on the retrieval session, or on the header session when
    // the retrieval session could not log in); the rows are those of reading
    // one mail after the other.
    ScanOutcome GetMail();
    // Asks the running scan to stop after what is on the wire; it then ends
    // with Stopped. Nothing when no scan runs.
    void StopScan();
    bool ScanRunning() const { return inScan_; }
    ScanOutcome LastScan() const { return lastScan_; }
    // The delete run over the ticked BAD MAILS rows (every row with the autopilot
    // on). False when the header session refused a DELE or was lost: the run
    // stops at that row, no rows are removed and DeletedSome stays as it was.
    bool DeleteTicked();
    void Undelete();
    void OpenBackupFolder();

    // --- session steps the autopilot cycle composes

    // Logs the header session in and takes the message count (its opened event
    // runs on success); with openRetrievalToo the retrieval session's open starts
    // right after the login. False after a failure, which has been reported.
    bool ConnectHeader(bool openRetrievalToo);
    // Opens the retrieval session and waits for the login (or for the open
    // already under way). True when it is logged in.
    bool OpenRetrievalAndWait();
    // LIST on the open retrieval session, to keep it in use.
    bool ListRetrievalAndWait();
    // QUIT on the header session, then on the retrieval session; waits for both.
    // Deletions of earlier delete runs are reported (OnMailDeleted, "Auto delete"
    // log rows) only now, and only those a session whose QUIT the server
    // answered "+OK" had marked. False when marked mails were not deleted (the
    // error has been shown).
    bool CloseSessions();
    // True when the retrieval session received a greeting since the last call.
    bool TakeRetrievalGreeted();

    // The classifier's whole-text source: message n through the retrieval
    // session. nullopt when the retrieval failed or timed out (never the text of
    // an earlier retrieval), or when the retrieval session's message n is not
    // the mail the header session calls n.
    std::optional<std::string> RetrieveWholeText(int mailNumber) override;

    // Reading message n of the grid: through the retrieval session (opened when
    // needed) when it holds the same mail under n, otherwise through the header
    // session. Its end writes msg.eml and shows it. False when neither could.
    bool ReadMessage(int mailNumber);

    // The message window's text: the lines of the last message retrieved for
    // reading or checking.
    const std::vector<std::string>& MessageText() const { return messageText_; }

    Pop3Client& HeaderSession() { return header_; }
    Pop3Client& RetrievalSession() { return pop_; }
    MailboxState& State() { return state_; }
    const MailboxState& State() const { return state_; }
    const MailboxShared& Shared() const { return shared_; }
    MailboxView& View() { return *view_; }  // the face set by SetView
    ActivityLog& Log() { return log_; }

    // A row of the activity log, saved at once; a failed save is shown as an
    // error. Server texts in it come from the POP3 client, which masks the
    // password in them; the log makes the subject printable.
    bool WriteLog(const std::string& event, const std::string& subject);

    // Told about each mail the server deleted (number, backup stem): after the
    // QUIT that carried out a delete run's marks was answered "+OK".
    std::function<void(int, const std::string&)> OnMailDeleted;
    // Runs after a QUIT carried out automatic deletions, before their log rows
    // are saved: a test stops the run here as a crash would.
    std::function<void()> BeforeDeletionsLogged;
    // The journal of automatic deletions between QUIT and their log rows.
    const DeletionJournal& Journal() const { return journal_; }

    // --- handlers of the header session's events
    void OnHeaderConnected();
    void OnHeaderClosed();
    void OnHeaderConnectionFailed();
    void OnHeaderAuthenticationFailed();
    void OnHeaderCommandFailed();
    void OnHeaderReset();

    // --- handlers of the retrieval session's events
    void OnRetrievalConnected();
    void OnRetrievalClosed();
    void OnRetrievalRequestDone(int error, const QString& errorText);
    void OnRetrievalMessageBegin();
    void OnRetrievalMessageLine(const QByteArray& line);
    void OnRetrievalMessageEnd();

private:
    // A mail the scan has read the header of, waiting for its verdict.
    struct ScannedMail {
        MailSummary mail;
        bool truncated = false;  // a header line over the line limit was left out
    };
    // A BAD MAILS row the delete run takes.
    struct Deletion {
        int row = 0;  // in BAD MAILS
        int number = 0;
        std::string subject;  // sanitized
        int size = 0;
        std::string date;
        std::string stem;  // what the log row and the backup copy are named
        bool copied = false;
        std::string copyPath;
    };
    // A mail marked on the server, reported once a QUIT carried it out.
    struct MarkedMail {
        int number = 0;
        std::string stem;
        bool automatic = false;  // the autopilot deleted it: it gets a log row
        bool onHeader = true;    // marked on the header session's current login
        std::string uniqueId;    // its UIDL on the header session, when known
    };
    // What a text-stage retrieval found for one mail.
    struct FetchedText {
        enum class Kind {
            Text,
            Failed,
            NotSameMail
        } kind = Kind::Failed;
        std::vector<std::string> lines;
    };

    // Gives the session the account's server and secret (for an OAuth account a
    // token good for now; renewToken: the server refused the last one). False,
    // with signinError_, when there is no token to log in with.
    bool Configure(Pop3Client& session, bool renewToken = false);
    // Why the header session's login failed, in words.
    std::string LoginErrorText() const;
    ScanOutcome ScanMessages();
    bool ReadHeaders(int first, int last, bool judgeAtOnce, std::vector<ScannedMail>& read);
    bool JudgeAndWrite(const ScannedMail& scanned);
    void FetchTextsAhead(const std::vector<ScannedMail>& mails);
    void FlushMessageFile();
    void CountScanned();
    bool RunEach(Pop3Client& session, const QList<Pop3Client::Request>& requests,
                 const std::function<void(const Pop3Client::Reply&)>& onReply);
    void LearnIds(const std::vector<int>& numbers);
    bool KnownSameMail(int number) const;
    std::vector<Deletion> CollectDeletions();
    void SaveBackupCopies(std::vector<Deletion>& run);
    bool JournalBeforeQuit(const std::vector<MarkedMail>& marked);
    void SettlePendingDeletions();
    std::string JournalAccountKey() const;
    PendingDeletion PendingFor(const MarkedMail& mail) const;
    std::string KnownId(int number) const;
    bool ReportJournal(bool written);
    bool ConfirmDeletions(const std::vector<MarkedMail>& marked, bool headerQuitOk, bool popQuitOk,
                          const QSet<int>& popMarked, const std::string& reason);
    std::optional<std::string> RetrieveThroughHeaderSession(int mailNumber);
    void KeepRetrievalMarks(std::vector<MarkedMail> marks, bool reportLost);
    bool LoginHeader();
    bool AllowPlainTextAfterAsking();
    void StartRetrievalOpen();
    bool WaitForRetrievalOpen();
    bool RefreshHeaderSession();
    void EmptyGrids();
    bool WriteBackup(const std::vector<std::string>& lines);
    bool RetrievalHasSameMail(int number);
    std::optional<QByteArray> UniqueIdOf(Pop3Client& session, std::map<int, QByteArray>& ids, int number);
    void ShowReadMessage();
    std::string BackupDate() const;
    void ShowStatus(StatusText text) { view_->ShowStatus(text); }
    bool ReportSave(bool saved, const std::string& file);
    bool ReportLogDamage();
    std::vector<std::string>& TargetBuffer();

    MailboxShared shared_;
    MailboxState state_;
    MailboxView quiet_;  // shows nothing, until SetView
    MailboxView* view_ = &quiet_;
    Pop3Config sessionConfig_;
    AccessTokenSource* accessTokens_ = nullptr;
    QString signinError_;  // why the last Configure found no access token
    const Clock& clock_;
    ActivityLog log_;
    DeletionJournal journal_;
    std::string journalError_;
    Pop3Client header_;
    Pop3Client pop_;

    std::vector<std::string> messageText_;   // the message window's text area
    std::vector<std::string> backupBuffer_;  // lines of a backup retrieval
    // UIDL answers by message number, each for its own session's login only.
    std::map<int, QByteArray> headerIds_;
    std::map<int, QByteArray> popIds_;
    ClassifierSettings settings_;                  // the current scan's
    ScanOutcome lastScan_ = ScanOutcome::Refused;  // how the latest scan ended
    bool inScan_ = false;                          // the header scan runs (its refresh reopens the session)
    bool stopRequested_ = false;                   // StopScan during the scan
    bool headerScanBatch_ = false;                 // the header session runs the scan's TOP/LIST batch
    std::string scanMonth_;                        // MailMonth carried from one summary to the next
    int judged_ = 0;                               // mails the current scan has written rows for
    std::map<int, FetchedText> fetched_;           // whole texts fetched ahead for the scan's verdicts
    bool fetchingAhead_ = false;                   // retrieval lines go to the batch, not the text area
    bool messageFileDue_ = false;                  // msg.eml is written once the scan ends
    std::vector<MarkedMail> marked_;               // deleted by delete runs, until QUIT
    bool retrievalGreeted_ = false;
    // The retrieval session's last login failed (a maildrop locked for one
    // session, say): the header session then fetches texts itself.
    bool retrievalRefused_ = false;
    bool backupWritten_ = false;
    std::string backupStem_;                   // the name the latest backup copy took, without ".eml"
    std::optional<std::string> runDate_;       // the date of the delete run's current row
    static constexpr int TextStageChunk = 64;  // mails read ahead of their verdicts at spam level 2 and up
};
