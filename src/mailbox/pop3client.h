#pragma once
// POP3 client (RFC 1939) on QSslSocket, used for both mailbox sessions: the
// header session (blocking-style "...AndWait" calls) and the retrieval session
// (asynchronous requests completed by requestDone, plus the waiting variants).
//
// Rules the class keeps:
// - One request at a time. A request started while another runs, or (except
//   open) while not logged in, fails at once: it returns false, sends nothing
//   and emits nothing; error() and errorText() say why.
// - Waiting calls run a nested QEventLoop until the request ends, the
//   application quits, or the inactivity timeout passes without a line from
//   the server (15 s, restarted by every line; VELTRIX_POP3_TIMEOUT_MS or
//   setTimeout()). A timeout aborts the request, closes the connection and
//   leaves the error text "426 Timeout". No threads.
// - TLS: port 995 or a "pop3s://" server is implicit TLS; otherwise the client
//   asks CAPA and upgrades with STLS when offered. Any TLS failure closes the
//   connection before USER/PASS. Without STLS the password goes in clear only
//   to a loopback host or when setPlainTextAllowed(true).
// - The password never appears in an error text or a diagnostic.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QTimer>

class QSslSocket;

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
        ServerError,           // "-ERR" (or no "+OK") reply; errorText() is the reply line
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

    explicit Pop3Client(QObject* parent = nullptr);
    ~Pop3Client() override;

    // Settings, read by the next open.
    void setServer(const QString& host, quint16 port, Pop3Tls tls = Pop3Tls::Auto);
    void setServerField(const QString& field, quint16 port);  // through ParsePop3Server
    void setUserName(const QString& userName);
    void setPassword(const QString& password);
    void setCaFile(const QString& path);     // extra trusted CA certificates (PEM)
    void setPlainTextAllowed(bool allowed);  // the user accepted a login without TLS
    void setTimeout(int milliseconds);       // inactivity timeout of every request
    int timeout() const { return m_timeoutMs; }

    // Asynchronous requests: true when started; each ends with requestDone.
    bool open();                     // connect, greeting, [CAPA, STLS, CAPA], USER, PASS
    bool stat();                     // STAT -> messageCount()
    bool top(int number);            // TOP n 0 -> headerLines()
    bool listOne(int number);        // LIST n -> messageSize()
    bool listAll();                  // LIST; the lines are read and dropped
    bool retrieve(int number);       // RETR n -> messageBegin, messageLine..., messageEnd
    bool deleteMessage(int number);  // DELE n
    bool uidl(int number);           // UIDL n -> uniqueId(); "-ERR" from a server without UIDL
    bool reset();                    // RSET; resetDone on "+OK"
    void close();                    // QUIT (when logged in), then close; returns at once

    // Waiting variants: true when the request completed without error.
    bool openAndWait();
    bool statAndWait();
    bool topAndWait(int number);
    bool listOneAndWait(int number);
    bool listAndWait();
    bool retrieveAndWait(int number);
    bool deleteAndWait(int number);
    bool uidlAndWait(int number);
    bool resetAndWait();
    bool quitAndWait();  // QUIT, wait for the reply, close
    // Header session connect: open, then STAT; messageCount() holds the count.
    bool connectAndStat();

    // Results of the last request.
    Error error() const { return m_error; }
    QString errorText() const { return m_errorText; }
    QString failureCause() const { return m_failureCause; }  // precise cause of a connection failure
    QString replyLine() const { return m_replyLine; }        // last status line from the server
    int messageCount() const { return m_messageCount; }
    int messageSize() const { return m_messageSize; }
    // UIDL reply: the message's unique id, the same in every session of the mailbox.
    QByteArray uniqueId() const { return m_uniqueId; }
    // TOP reply: header lines without line ends, the "." line as the last entry.
    QList<QByteArray> headerLines() const { return m_headerLines; }
    // RETR reply: message lines without line ends, unstuffed, no "." line.
    QList<QByteArray> messageLines() const { return m_messageLines; }

    bool isConnected() const;  // the greeting arrived and the connection stands
    bool isLoggedIn() const { return m_loggedIn; }
    bool isBusy() const { return m_step != Step::Idle; }
    bool isEncrypted() const;

signals:
    void sessionConnected();  // greeting received
    void sessionClosed();     // a connection that had greeted closed
    void connectionFailed(const QString& cause);
    void authenticationFailed(const QString& replyLine);
    void commandFailed(const QByteArray& command, const QString& replyLine);  // "-ERR" to a command
    void resetDone();
    void messageBegin();
    void messageLine(const QByteArray& line);
    void messageEnd();
    void requestDone(int error, const QString& errorText);
    void diagnostic(const QString& text);  // commands and replies; PASS masked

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

    bool checkReady();
    bool startCommand(Step step, const QByteArray& command);
    bool refuse(Error error, const QString& text);
    bool waitFor(bool started);
    void send(const QByteArray& command);
    void onConnected();
    void onEncrypted();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    void onSslErrors(const QList<QSslError>& errors);
    void onTimeout();
    void handleLine(const QByteArray& line);
    void handleStatusLine(const QByteArray& line);
    void handleDataLine(const QByteArray& line);
    void endOfData();
    void afterCapabilities();
    void startTls();
    void sendUser();
    void finish(Error error = NoError, const QString& text = QString());
    void failConnection(Error error, const QString& headline, const QString& cause);
    void dropConnection();
    void resetSocket();

    QSslSocket* m_socket = nullptr;
    QTimer m_timer;
    QString m_host;
    quint16 m_port = 110;
    Pop3Tls m_tls = Pop3Tls::Auto;
    QString m_userName;
    QString m_password;
    QString m_caFile;
    bool m_plainTextAllowed = false;
    int m_timeoutMs = DefaultTimeoutMs;

    Step m_step = Step::Idle;
    bool m_inData = false;  // between a multi-line reply's "+OK" and its "."
    bool m_greeted = false;
    bool m_loggedIn = false;
    bool m_waiting = false;
    QByteArray m_buffer;  // received bytes not yet split into lines
    QList<QByteArray> m_capabilities;
    QList<QSslError> m_sslErrors;

    Error m_error = NoError;
    QString m_errorText;
    QString m_failureCause;
    QString m_replyLine;
    int m_messageCount = 0;
    int m_messageSize = 0;
    QByteArray m_uniqueId;
    QByteArray m_uidlNumber;  // the message number the UIDL under way asked about
    QList<QByteArray> m_headerLines;
    QList<QByteArray> m_messageLines;
};
