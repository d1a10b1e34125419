#pragma once
// POP3 client (RFC 1939) over a Pop3Transport (QSslSocket in the program, a
// scripted fake in the transcript tests), used for both mailbox sessions. Every
// request is asynchronous and ends with RequestDone; Wait() turns any of them
// into a waiting call: client.Wait(client.Stat()). The connection (the
// transport, the lines, TLS and the timers) is Pop3Connection's; the client
// decides what each of its events means for the request under way. The login
// runs in Pop3Login; a batch (every request but the login and QUIT is one) in
// Pop3Batch, which keeps the outcome rules, its requests on the wire in
// Pop3Pipeline and the reply at the pipeline's head in Pop3ReplyReader; the
// protocol's pure functions (pop3protocol.h) parse what the server says.
//
// Rules the class keeps:
// - One request or batch at a time. A request started while another runs, or
//   (except Open) while not logged in, fails at once: it returns false, sends
//   nothing and emits nothing; LastError() and ErrorText() say why.
// - Batches (Run): a list of requests answered in order. When the
//   server lists PIPELINING in CAPA, a bounded window of them is in flight at
//   once (Pop3Config's window); otherwise one at a time. Either way the outcome is
//   the same: that of one at a time (Pop3Batch).
// - Wait() runs a nested QEventLoop until the request ends, the application
//   quits, or the inactivity timeout passes without a line from the server
//   (Pop3Config::TimeoutMs, restarted by every line; Pop3Connection keeps the
//   time). A timeout aborts the request, closes the connection and leaves the
//   error text "426 Timeout". Besides, a request (the whole login counts as
//   one) fails when the server sends it fewer than Pop3Config::SpeedFloorBytes
//   in SpeedFloorMs (Pop3Connection counts the bytes): a server that trickles
//   a line now and then cannot hold it, and a large mail on a slow link still
//   comes through. No threads.
// - Replies are bounded (Pop3Config::limits) and parsed strictly: "+OK" counts only
//   as the whole first word; numbers are plain digits in range.
// - TLS: port 995 or a "pop3s://" server is implicit TLS (Pop3Connection);
//   otherwise the login asks CAPA and upgrades with STLS when offered. Any TLS failure closes the
//   connection before the login. Without STLS the login goes in clear only
//   to a loopback host or when the account's PlainTextAllowed says so.
// - The login takes the strongest way the server offers that fits the secret
//   (Pop3Login, ChooseLogin): SCRAM, CRAM-MD5, APOP, then PLAIN/LOGIN only over
//   TLS or to this computer, then USER/PASS; an OAuth access token goes with
//   OAUTHBEARER or XOAUTH2. The account's Kind, Secret and PinnedMechanism say what to use.
// - The secret never appears in an error text, a status line or a diagnostic,
//   even when a server echoes it (Pop3Connection::Masked). Server texts are
//   passed on as they came (decoded, not filtered): whoever shows or stores
//   one makes it printable (Printable()).
// - A header line over MaxLineLength in a TOP reply is left out (Pop3Connection
//   skips it) and the reply marked truncated, so one mail cannot stop every
//   scan; elsewhere such a line ends the request and the connection. Likewise
//   a TOP reply over its limit keeps the lines before it, drops the rest up to
//   its "." (at most up to MaxMessage) and is marked truncated.
// - RetrHeader (RETR for a server without TOP) keeps what TOP n 0 would: the
//   header up to its blank line, under the same rules; the body is read and
//   dropped, and a reply past the mail's bound (LIST size and slack) fails
//   and closes the connection rather than reading on.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "pop3/pop3config.h"
#include "pop3/pop3connection.h"
#include "pop3/pop3login.h"
#include "pop3/pop3protocol.h"
#include "pop3/pop3transport.h"

class Pop3Batch;

// How the server answered QUIT. Only Accepted means the server entered the
// UPDATE state and carried out the deletions (RFC 1939).
enum class Pop3QuitOutcome {
    NotSent,           // no QUIT went out (not logged in, or nothing asked yet)
    Accepted,          // "+OK"
    Refused,           // anything else; the deletions did not happen
    NoReply,           // the timeout passed, or the server was too slow, without a reply
    ConnectionClosed,  // the connection closed before a reply
};

class Pop3Client : public QObject {
    Q_OBJECT
public:
    enum Error {
        NoError = 0,
        ServerError,           // no "+OK", or numbers that do not parse or fit; ErrorText() is the reply line
        ConnectionFailed,      // could not reach the server, TLS failure, plain text refused
        ConnectionTimedOut,    // no TCP/TLS connection within the timeout
        AuthenticationFailed,  // the login refused or impossible, or empty credentials: LastLoginFailure()
        ConnectionLost,        // the server closed the connection during a request
        LineTooLong,           // the server sent a line over MaxLineLength
        Busy,                  // another request (or waiting call) is under way
        NotLoggedIn,           // request needs a logged-in session
        AlreadyConnected,      // open while the session is connected
        Aborted,               // the application is quitting, or Close() during a request
        ReplyTooLarge,         // a reply passed its limit (Pop3ReplyLimits); connection closed
        TooSlow,               // fewer bytes than the speed floor asks arrived; connection closed
        Cancelled,             // a batch request not carried out because an earlier one failed
        Timeout = 426,         // no line from the server within the timeout
    };
    Q_ENUM(Error)

    using Command = Pop3Command;
    using Request = Pop3Request;

    // The answer to one request.
    struct Reply {
        Pop3Request Request;
        Pop3Client::Error Error = NoError;
        QString ErrorText;  // the server's line for ServerError, else the reason
        int Count = 0;      // Stat: number of messages
        qint64 Octets = 0;  // Stat: mailbox size; ListOne: message size
        // Top, RetrHeader: header lines, the blank line after them, "." last;
        // Retr: unstuffed lines, no "."
        QList<QByteArray> Lines;
        QByteArray UniqueId;  // Uidl
        // Top, RetrHeader: the header was cut: a line over MaxLineLength was left
        // out, or the lines past the reply's limit (the rest of the reply stands).
        bool Truncated = false;
        QList<Pop3SizeEntry> Sizes;          // ListAll: every message's size, by rising number
        QList<Pop3UniqueIdEntry> UniqueIds;  // UidlAll: every message's unique id, by rising number
        // The RFC 2449 code of a "-ERR [CODE] ..." status line ([IN-USE], [SYS/TEMP], ...).
        Pop3ResponseCode ResponseCode = Pop3ResponseCode::None;
        bool Ok() const { return Error == NoError; }
    };

    static constexpr qsizetype MaxLineLength = Pop3Connection::MaxLineLength;

    using ReplyHandler = std::function<void(const Reply&)>;
    using TransportFactory = Pop3Connection::TransportFactory;

    explicit Pop3Client(QObject* parent = nullptr);
    ~Pop3Client() override;

    // Test seams: every open asks the factory for a fresh transport (default:
    // Pop3SocketTransport); the timers run the inactivity timeout and the
    // speed floor's checks (default: QTimer).
    void SetTransportFactory(TransportFactory factory);
    void SetTimers(std::unique_ptr<Pop3Timer> inactivity, std::unique_ptr<Pop3Timer> speedCheck);

    // Settings, read by the next open: client.Account().UserName = ...
    Pop3Account& Account() { return account_; }
    // Timeouts, limits and pipelining; values out of range keep their defaults.
    void SetConfig(const Pop3Config& config);
    const Pop3Config& Config() const { return config_; }

    // Asynchronous requests: true when started; each ends with RequestDone.
    bool Open();                     // connect, greeting, CAPA, [STLS, CAPA], the login
    bool Stat();                     // STAT -> MessageCount(), LastReply().Count
    bool Top(int number);            // TOP n 0 -> LastReply().Lines
    bool ListOne(int number);        // LIST n -> LastReply().Octets
    bool ListAll();                  // LIST -> LastReply().Sizes
    bool UidlAll();                  // UIDL -> LastReply().UniqueIds; "-ERR" from a server without UIDL
    bool Retrieve(int number);       // RETR n -> MessageBegin, MessageLine..., MessageEnd
    bool DeleteMessage(int number);  // DELE n
    bool Uidl(int number);           // UIDL n -> LastReply().UniqueId; "-ERR" from a server without UIDL
    bool Reset();                    // RSET; ResetDone on "+OK"
    bool Quit();                     // QUIT, then close; LastQuitOutcome() tells how it went
    void Close();                    // QUIT (when logged in and idle), else close; returns at once

    // A batch: the requests are sent in order (pipelined when the server allows
    // it) and their replies matched in order. For every request, in order,
    // exactly one ReplyReady(reply, index, total) follows, after onReply
    // (optional) saw the same reply; then one RequestDone with the batch's
    // outcome (the first failure, or NoError). The outcome is that of sending
    // them one at a time and stopping at the first failure; the rules, with
    // the restoring of deletion marks a pipelining server set too early, are
    // Pop3Batch's.
    bool Run(const QList<Request>& requests, ReplyHandler onReply = {});
    // Ends the batch under way as if it had been sent one request at a time
    // and stopped after the reply being read (see Pop3Batch): the batch ends
    // with Cancelled. (With the whole batch on the wire, answering it all
    // would make Stop do nothing.) Nothing is closed.
    void StopBatch();

    // The waiting call: runs a nested event loop until the request under way
    // ends. Pass what the starting call returned, client.Wait(client.Open()):
    // false at once when it did not start. True when the request ended without
    // error; for Quit() that means the server answered "+OK" (the deletions
    // happen), LastQuitOutcome() tells the other cases apart. A request started
    // while another is waited for is refused as Busy, like any request started
    // while one runs. When the application quits, the request is aborted.
    bool Wait(bool started = true);

    // Results of the last request.
    Error LastError() const { return error_; }
    QString ErrorText() const { return errorText_; }
    QString FailureCause() const { return failureCause_; }  // precise cause of a connection or login failure
    // How the last login failed, when it failed after the greeting (else nothing).
    std::optional<Pop3LoginFailure> LastLoginFailure() const { return loginFailure_; }
    // The way the last login went ("SCRAM-SHA-256", "APOP", "USER", ...).
    QByteArray LoginMechanism() const { return loginMechanism_; }
    QString ReplyLine() const { return replyLine_; }  // last status line from the server
    int MessageCount() const;                         // from the session's last STAT
    // The reply to the last request; of a batch, the last one read before it
    // ended. A reply that failed keeps only its request, error and text, so a
    // failed UIDL n never shows the id of an earlier one; a request that is
    // refused before it starts leaves the previous reply. The results are the
    // reply's fields: Count (STAT), Octets (LIST n), UniqueId (UIDL n), Sizes
    // and UniqueIds (LIST, UIDL: one entry per message not marked for deletion,
    // by rising number; a listing with any malformed line, a number out of order
    // or beyond the STAT count, or an id given twice fails as ServerError),
    // Lines (TOP: header lines, the "." line last; RETR: unstuffed, no ".").
    const Reply& LastReply() const;
    // The RFC 2449 code of the last status line ("-ERR [IN-USE] ..." after a
    // refused login): tells a mailbox in use or a passing fault from wrong
    // credentials.
    Pop3ResponseCode LastResponseCode() const { return responseCode_; }
    Pop3QuitOutcome LastQuitOutcome() const { return quitOutcome_; }
    // Message numbers this login marked with DELE (and no RSET took back).
    QSet<int> MarkedForDeletion() const;

    bool IsConnected() const;  // the greeting arrived and the connection stands
    bool IsLoggedIn() const { return loggedIn_; }
    bool IsBusy() const { return step_ != Step::Idle; }
    bool IsEncrypted() const;
    bool IsPipelining() const;  // batches of this login go pipelined

signals:
    void SessionConnected();  // greeting received
    void SessionClosed();     // a connection that had greeted closed
    void ConnectionFailure(const QString& cause);
    void AuthenticationFailure(const QString& replyLine);
    void CommandFailed(const QByteArray& command, const QString& replyLine);  // "-ERR" to a DELE
    void ResetDone();
    void MessageBegin();  // the RETR reply under way began ("+OK")
    void MessageLine(const QByteArray& line);
    void MessageEnd();
    void ReplyReady(const Pop3Client::Reply& reply, int index, int total);  // batch progress, in order
    void RequestDone(int error, const QString& errorText);
    void Diagnostic(const QString& text);  // commands and replies; PASS masked

private:
    enum class Step {
        Idle,
        Connecting,
        Login,
        Batch,  // the batch's own repair of the deletion marks included
        Quit,
    };

    bool CheckReady();
    bool Refuse(Error error, const QString& text);
    QString NoteStatusLine(const QByteArray& line);
    void OnConnectionFailed(Pop3Connection::Failure failure, const QString& text);
    void OnConnectionClosed();
    void HandleLine(const QByteArray& line);
    void OnLoginFailed(Pop3LoginFailure failure, const QString& detail);
    void Finish(Error error = NoError, const QString& text = QString());
    void FailConnection(Error error, const QString& headline, const QString& cause);
    // Ends the session and its connection: cut at once, or (orderly) closed as TLS and TCP ask.
    void DropConnection(bool orderly = false);
    void Abort(const QString& text);

    Pop3Account account_;
    Pop3Config config_;
    std::unique_ptr<Pop3Batch> batch_;            // reads config_, so comes after it
    std::unique_ptr<Pop3Connection> connection_;  // reads account_, config_ and batch_
    std::unique_ptr<Pop3Login> login_;            // sends through connection_
    std::unique_ptr<Pop3Login> retiredLogin_;     // the last one, which may still be on the stack

    Step step_ = Step::Idle;
    bool greeted_ = false;
    bool loggedIn_ = false;
    bool serverPipelines_ = false;  // CAPA (over TLS, when upgraded) listed PIPELINING

    Error error_ = NoError;
    QString errorText_;
    QString failureCause_;
    std::optional<Pop3LoginFailure> loginFailure_;
    QByteArray loginMechanism_;
    QString replyLine_;
    Pop3ResponseCode responseCode_ = Pop3ResponseCode::None;
    Pop3QuitOutcome quitOutcome_ = Pop3QuitOutcome::NotSent;
};

Q_DECLARE_METATYPE(Pop3Client::Reply)
