#pragma once
// The mailbox of the selected account: the "Clean mails" / "Disconnect"
// operation and what the window and the autopilot do with it. It is a facade
// over four parts: the two sessions (MailboxSessions), the header scan
// (HeaderScan), reading whole messages (MessageReader) and the delete run
// (DeleteRun).
//
// Everything runs on one thread. Waiting POP3 calls keep the event loop running,
// so any operation may start while another waits; the flags of its state
// (MailboxIdle, Connected, PopOpen, Reconnecting) are how they refuse.

#include "mailbox/deleterun.h"
#include "mailbox/headerscan.h"
#include "mailbox/mailboxcontext.h"
#include "mailbox/mailboxsessions.h"
#include "mailbox/messagereader.h"

#include <QObject>

#include <optional>
#include <string>
#include <vector>

class Mailbox : public QObject, public MessageTextSource, public DeletionListeners {
    Q_OBJECT
public:
    Mailbox(const MailboxShared& shared, const Clock& clock, QObject* parent = nullptr);

    // The face that shows what the mailbox does; until it is set nothing is shown.
    void SetView(MailboxView& view) { context_.SetView(view); }
    // Timeouts, limits and pipelining of both POP3 sessions, from the next login on.
    void SetSessionConfig(const Pop3Config& config) { sessions_.SetConfig(config); }
    // Where an OAuth account's access token comes from; without it such an account cannot log in.
    void SetAccessTokens(AccessTokenSource& tokens) { sessions_.SetAccessTokens(tokens); }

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

    // The header scan. The header session's TOP and LIST go pipelined when the
    // server allows it, and the whole texts the classifier will ask for are
    // fetched ahead (on the retrieval session, or on the header session when
    // the retrieval session could not log in); the rows are those of reading
    // one mail after the other.
    using ScanOutcome = HeaderScan::Outcome;
    ScanOutcome GetMail() { return scan_.Run(); }
    // Asks the running scan to stop after what is on the wire; it then ends
    // with Stopped. Nothing when no scan runs.
    void StopScan() { scan_.Stop(); }
    bool ScanRunning() const { return scan_.Running(); }
    ScanOutcome LastScan() const { return scan_.Last(); }

    // The delete run over the ticked BAD MAILS rows (every row with the
    // autopilot on). Stopped when the header session refused a DELE or was
    // lost: the run stops at that row, no rows are removed and DeletedSome
    // stays as it was.
    using DeleteOutcome = DeleteRun::Outcome;
    DeleteOutcome DeleteTicked() { return deletes_.Run(); }
    void Undelete() { deletes_.Undelete(); }
    void OpenBackupFolder();

    // --- session steps the autopilot cycle composes

    // Logs the header session in and takes the message count (its opened event
    // runs on success); with openRetrievalToo the retrieval session's open starts
    // right after the login. False after a failure, which has been reported.
    bool ConnectHeader(bool openRetrievalToo);
    // Opens the retrieval session and waits for the login (or for the open
    // already under way). True when it is logged in.
    bool OpenRetrievalAndWait() { return sessions_.OpenRetrievalAndWait(); }
    // LIST on the open retrieval session, to keep it in use.
    bool ListRetrievalAndWait() { return sessions_.ListRetrieval(); }
    // QUIT on the header session, then on the retrieval session; waits for both.
    // Deletions of earlier delete runs are reported (OnMailDeleted, "Auto delete"
    // log rows) only now, and only those a session whose QUIT the server
    // answered "+OK" had marked. False when marked mails were not deleted (the
    // error has been shown).
    bool CloseSessions() { return deletes_.CloseSessions(); }
    // The retrieval session has work in a scan or a cycle (see MailboxSessions).
    bool RetrievalWanted() const { return sessions_.RetrievalWanted(); }
    // True when the retrieval session received a greeting since the last call.
    bool TakeRetrievalGreeted() { return sessions_.TakeRetrievalGreeted(); }
    // The server allows one session per mailbox: the header session does all
    // the work, and the retrieval session is not opened again.
    bool WorksOnOneSession() const { return sessions_.OneSession(); }

    // The classifier's whole-text source: message n through the retrieval
    // session. nullopt when the retrieval failed or timed out (never the text of
    // an earlier retrieval), or when the retrieval session's message n is not
    // the mail the header session calls n.
    std::optional<std::string> RetrieveWholeText(int mailNumber) override {
        return reader_.RetrieveWholeText(mailNumber);
    }

    // Reading message n of the grid: through the retrieval session (opened when
    // needed) when it holds the same mail under n, otherwise through the header
    // session. Its end writes msg.eml and shows it.
    using ReadOutcome = MessageReader::ReadOutcome;
    ReadOutcome ReadMessage(int mailNumber) { return reader_.ReadMessage(mailNumber); }

    // The message window's text: the lines of the last message retrieved for
    // reading or checking.
    const std::vector<std::string>& MessageText() const { return reader_.MessageText(); }

    Pop3Client& HeaderSession() { return sessions_.Header(); }
    Pop3Client& RetrievalSession() { return sessions_.Retrieval(); }
    MailboxState& State() { return context_.State(); }
    const MailboxState& State() const { return context_.State(); }
    const MailboxShared& Shared() const { return context_.Shared(); }
    MailboxView& View() { return context_.View(); }  // the face set by SetView
    ActivityLog& Log() { return context_.Log(); }

    // A row of the activity log, saved at once; a failed save is shown as an
    // error. Server texts in it come from the POP3 client, which masks the
    // password in them; the log makes the subject printable.
    bool WriteLog(const std::string& event, const std::string& subject) {
        return context_.WriteLog(event, subject);
    }

    // The journal of automatic deletions between QUIT and their log rows.
    const DeletionJournal& Journal() const { return deletes_.Journal(); }

private:
    void OnHeaderConnected();
    void OnHeaderClosed();

    MailboxContext context_;
    MailboxSessions sessions_;
    MessageReader reader_;
    DeleteRun deletes_;
    HeaderScan scan_;
};
