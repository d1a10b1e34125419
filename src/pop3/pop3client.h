#pragma once
// POP3 client (RFC 1939) over a Pop3Transport (QSslSocket in the program, a
// scripted fake in the transcript tests), used for both mailbox sessions: the
// header session (blocking-style "...AndWait" calls) and the retrieval session
// (asynchronous requests completed by RequestDone, plus the waiting variants).
//
// Rules the class keeps:
// - One request at a time. A request started while another runs, or (except
//   open) while not logged in, fails at once: it returns false, sends nothing
//   and emits nothing; LastError() and ErrorText() say why.
// - Waiting calls run a nested QEventLoop until the request ends, the
//   application quits, or the inactivity timeout passes without a line from
//   the server (15 s, restarted by every line; VELTRIX_POP3_TIMEOUT_MS or
//   SetTimeout()). A timeout aborts the request, closes the connection and
//   leaves the error text "426 Timeout". No threads.
// - TLS: port 995 or a "pop3s://" server is implicit TLS; otherwise the client
//   asks CAPA and upgrades with STLS when offered. Any TLS failure closes the
//   connection before USER/PASS. Without STLS the password goes in clear only
//   to a loopback host or when SetPlainTextAllowed(true).
// - The password never appears in an error text or a diagnostic.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "pop3/pop3transport.h"

enum class Pop3Tls {
    Auto,      // STLS when the server offers it; implicit TLS on port 995
    Implicit,  // TLS from the first byte, any port
};

struct Pop3Server {
    QString host;
    Pop3Tls tls = Pop3Tls::Auto;
};

// Reads the account's server field: "pop3s://host" is implicit TLS, "host" and
// "pop3://host" use STLS when offered. Surrounding blanks and a trailing "/" go.
Pop3Server ParsePop3Server(const QString& field);

// True for "localhost", 127.0.0.0/8 and ::1: a plain-text login cannot leave the machine.
bool IsLoopbackHost(const QString& host);

// Whether USER/PASS may go over a connection without TLS: only to a loopback
// host, or when the user allowed plain text for this host.
bool PlainTextLoginAllowed(const QString& host, bool allowedByUser);

class Pop3Client : public QObject {
    Q_OBJECT
public:
    enum Error {
        NoError = 0,
        ServerError,           // "-ERR" (or no "+OK") reply; ErrorText() is the reply line
        ConnectionFailed,      // could not reach the server, TLS failure, plain text refused
        ConnectionTimedOut,    // no TCP/TLS connection within the timeout
        AuthenticationFailed,  // USER or PASS refused, or empty credentials
        ConnectionLost,        // the server closed the connection during a request
        LineTooLong,           // the server sent a line over MaxLineLength
        Busy,                  // another request (or waiting call) is under way
        NotLoggedIn,           // request needs a logged-in session
        AlreadyConnected,      // open while the session is connected
        Aborted,               // the application is quitting
        Timeout = 426,         // no line from the server within the timeout
    };
    Q_ENUM(Error)

    static constexpr int DefaultTimeoutMs = 15000;
    static constexpr qsizetype MaxLineLength = 1024 * 1024;

    using TransportFactory = std::function<std::unique_ptr<Pop3Transport>()>;

    explicit Pop3Client(QObject* parent = nullptr);
    ~Pop3Client() override;

    // Test seams: every open asks the factory for a fresh transport (default:
    // Pop3SocketTransport); the timer runs the inactivity timeout (default: QTimer).
    void SetTransportFactory(TransportFactory factory);
    void SetTimer(std::unique_ptr<Pop3Timer> timer);

    // Settings, read by the next open.
    void SetServer(const QString& host, quint16 port, Pop3Tls tls = Pop3Tls::Auto);
    void SetServerField(const QString& field, quint16 port);  // through ParsePop3Server
    void SetUserName(const QString& userName);
    void SetPassword(const QString& password);
    void SetCaFile(const QString& path);     // extra trusted CA certificates (PEM)
    void SetPlainTextAllowed(bool allowed);  // the user accepted a login without TLS
    void SetTimeout(int milliseconds);       // inactivity timeout of every request
    int TimeoutMs() const { return timeoutMs_; }

    // Asynchronous requests: true when started; each ends with requestDone.
    bool Open();                     // connect, greeting, [CAPA, STLS, CAPA], USER, PASS
    bool Stat();                     // STAT -> MessageCount()
    bool Top(int number);            // TOP n 0 -> HeaderLines()
    bool ListOne(int number);        // LIST n -> MessageSize()
    bool ListAll();                  // LIST; the lines are read and dropped
    bool Retrieve(int number);       // RETR n -> messageBegin, messageLine..., messageEnd
    bool DeleteMessage(int number);  // DELE n
    bool Uidl(int number);           // UIDL n -> UniqueId(); "-ERR" from a server without UIDL
    bool Reset();                    // RSET; ResetDone on "+OK"
    void Close();                    // QUIT (when logged in), then close; returns at once

    // Waiting variants: true when the request completed without error.
    bool OpenAndWait();
    bool StatAndWait();
    bool TopAndWait(int number);
    bool ListOneAndWait(int number);
    bool ListAndWait();
    bool RetrieveAndWait(int number);
    bool DeleteAndWait(int number);
    bool UidlAndWait(int number);
    bool ResetAndWait();
    bool QuitAndWait();  // QUIT, wait for the reply, close
    // Header session connect: open, then STAT; MessageCount() holds the count.
    bool ConnectAndStat();

    // Results of the last request.
    Error LastError() const { return error_; }
    QString ErrorText() const { return errorText_; }
    QString FailureCause() const { return failureCause_; }  // precise cause of a connection failure
    QString ReplyLine() const { return replyLine_; }        // last status line from the server
    int MessageCount() const { return messageCount_; }
    int MessageSize() const { return messageSize_; }
    // UIDL reply: the message's unique id, the same in every session of the mailbox.
    QByteArray UniqueId() const { return uniqueId_; }
    // TOP reply: header lines without line ends, the "." line as the last entry.
    QList<QByteArray> HeaderLines() const { return headerLines_; }
    // RETR reply: message lines without line ends, unstuffed, no "." line.
    QList<QByteArray> MessageLines() const { return messageLines_; }

    bool IsConnected() const;  // the greeting arrived and the connection stands
    bool IsLoggedIn() const { return loggedIn_; }
    bool IsBusy() const { return step_ != Step::Idle; }
    bool IsEncrypted() const;

signals:
    void SessionConnected();  // greeting received
    void SessionClosed();     // a connection that had greeted closed
    void ConnectionFailure(const QString& cause);
    void AuthenticationFailure(const QString& replyLine);
    void CommandFailed(const QByteArray& command, const QString& replyLine);  // "-ERR" to a command
    void ResetDone();
    void MessageBegin();
    void MessageLine(const QByteArray& line);
    void MessageEnd();
    void RequestDone(int error, const QString& errorText);
    void Diagnostic(const QString& text);  // commands and replies; PASS masked

private:
    enum class Step {
        Idle,
        Connecting,
        Greeting,
        Capa,
        Stls,
        Handshake,
        CapaAfterTls,
        User,
        Pass,
        Stat,
        Top,
        ListOne,
        ListAll,
        Retr,
        Dele,
        Uidl,
        Rset,
        Quit,
    };

    bool CheckReady();
    bool StartCommand(Step step, const QByteArray& command);
    bool Refuse(Error error, const QString& text);
    bool WaitFor(bool started);
    void Send(const QByteArray& command);
    QString ServerText(const QByteArray& line) const;
    void OnConnected();
    void OnEncrypted();
    void OnReceived(const QByteArray& bytes);
    void OnDisconnected();
    void OnTransportFailed(Pop3TransportError error, const QString& text);
    void OnTimeout();
    void HandleLine(const QByteArray& line);
    void HandleStatusLine(const QByteArray& line);
    void HandleDataLine(const QByteArray& line);
    void EndOfData();
    void AfterCapabilities();
    void StartTls();
    void SendUser();
    void Finish(Error error = NoError, const QString& text = QString());
    void FailConnection(Error error, const QString& headline, const QString& cause);
    void DropConnection();
    void ResetTransport();

    TransportFactory transportFactory_;
    std::unique_ptr<Pop3Transport> transport_;
    std::unique_ptr<Pop3Timer> timer_;
    QString host_;
    quint16 port_ = 110;
    Pop3Tls tls_ = Pop3Tls::Auto;
    QString userName_;
    QString password_;
    QString caFile_;
    bool plainTextAllowed_ = false;
    int timeoutMs_ = DefaultTimeoutMs;

    Step step_ = Step::Idle;
    bool inData_ = false;  // between a multi-line reply's "+OK" and its "."
    bool greeted_ = false;
    bool loggedIn_ = false;
    bool waiting_ = false;
    QByteArray buffer_;  // received bytes not yet split into lines
    QList<QByteArray> capabilities_;

    Error error_ = NoError;
    QString errorText_;
    QString failureCause_;
    QString replyLine_;
    int messageCount_ = 0;
    int messageSize_ = 0;
    QByteArray uniqueId_;
    QByteArray uidlNumber_;  // the message number the UIDL under way asked about
    QList<QByteArray> headerLines_;
    QList<QByteArray> messageLines_;
};
