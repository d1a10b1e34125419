#pragma once
// The mailbox: the header session (NMPOP31) and the retrieval session (pop) to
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
    void SetView(MailboxView& view) { maskingView_.SetFace(view); }
    // Inactivity limit of every POP3 request (the client's own, 15 s, when unset).
    void SetSessionTimeout(int milliseconds) { sessionTimeoutMs_ = milliseconds; }

    // --- operations of the window and the autopilot

    // "Clean mails" opens both sessions (the header session's opened event then
    // scans); "Disconnect" closes both when no mailbox operation runs.
    void Connect();
    enum class ScanOutcome {
        Done,     // every message read and sorted
        Refused,  // another mailbox operation runs (MailboxIdle is 0): nothing changed
        Failed,   // stopped on an error, which has been shown; MailboxIdle stays 0
    };
    // The header scan.
    ScanOutcome GetMail();
    // The delete run over the ticked BAD MAILS rows (every row with the autopilot
    // on). False when the header session refused a DELE or was lost: the run
    // stops at that row, no rows are removed and DeletedSome stays as it was.
    bool DeleteButton1Click();
    void UndeleteClick();
    void BackupClick();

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
    void CloseSessions();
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
    MailboxView& View() { return maskingView_.Face(); }  // the face set by SetView
    ActivityLog& Log() { return log_; }

    // A row of the activity log, saved at once; a failed save is shown as an
    // error. The account's password is masked in the subject (a server's reply
    // may quote it).
    bool WriteLog(const std::string& event, const std::string& subject);

    // Told about each mail the delete run deleted (number, backup stem).
    std::function<void(int, const std::string&)> OnMailDeleted;

    // --- handlers of the header session's events
    void NMPOP31Connected();
    void NMPOP31Disconnect();
    void NMPOP31ConnectionFailed();
    void NMPOP31AuthenticationFailed();
    void NMPOP31Failure();
    void NMPOP31Reset();

    // --- handlers of the retrieval session's events
    void popSessionConnected();
    void popSessionClosed();
    void popRequestDone(int error, const QString& errorText);
    void popMessageBegin();
    void popMessageLine(const QByteArray& line);
    void popMessageEnd();

private:
    void Configure(Pop3Client& session);
    bool LoginHeader();
    bool AllowPlainTextAfterAsking();
    void StartRetrievalOpen();
    bool WaitForRetrievalOpen();
    bool ScanMessage();
    bool RefreshHeaderSession();
    void EmptyGrids();
    bool DeleteRow(int row, int& deleted);
    bool SaveBackupCopy(int number);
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
    MaskingMailboxView maskingView_;  // the face, with the password masked in what it is shown
    MailboxView* view_ = &maskingView_;
    int sessionTimeoutMs_ = 0;
    const Clock& clock_;
    ActivityLog log_;
    Pop3Client header_;
    Pop3Client pop_;

    std::vector<std::string> messageText_;   // the message window's text area
    std::vector<std::string> backupBuffer_;  // lines of a backup retrieval
    // UIDL answers by message number, each for its own session's login only.
    std::map<int, QByteArray> headerIds_;
    std::map<int, QByteArray> popIds_;
    ClassifierSettings settings_;  // the current scan's
    bool inScan_ = false;          // the header scan runs (its refresh reopens the session)
    bool retrievalGreeted_ = false;
    bool backupWritten_ = false;
    std::string backupStem_;              // the name the latest backup copy took, without ".eml"
    std::optional<std::string> runDate_;  // the date of the delete run's current row
};
