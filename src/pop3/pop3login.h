#pragma once
// The login of one POP3 connection, fed the server's lines: the greeting, CAPA,
// STLS and CAPA again over TLS, then the mechanism that proves who the user is
// (ChooseMechanism, the one place where it is picked). It writes and reports
// through its Connection; the client owns the socket, the timers and the signals.

#include <QByteArray>
#include <QList>
#include <QString>

// True for "localhost", 127.0.0.0/8 and ::1: a plain-text login cannot leave the machine.
bool IsLoopbackHost(const QString& host);

// Whether the password may go over a connection without TLS: only to a
// loopback host, or when the user allowed plain text for this host.
bool PlainTextLoginAllowed(const QString& host, bool allowedByUser);

// How a login ended when it did not log in.
enum class Pop3LoginFailure {
    GreetingRefused,       // the greeting was not "+OK"
    StlsRefused,           // "-ERR" to an offered STLS
    NoTls,                 // no STLS offered, and plain text is not allowed for this host
    CapabilitiesTooLarge,  // the CAPA reply passed its limit
    Refused,               // the server refused the credentials
};

class Pop3Login {
public:
    // What the login needs of the connection it runs on.
    class Connection {
    public:
        virtual void SendCommand(const QByteArray& command) = 0;
        virtual void StartTls() = 0;
        virtual bool IsEncrypted() const = 0;
        virtual void LoginGreeted() = 0;
        virtual void LoginFailed(Pop3LoginFailure failure, const QString& detail) = 0;
        virtual void LoggedIn() = 0;

    protected:
        ~Connection() = default;
    };

    struct Account {
        QString host;
        QString userName;
        QString password;
        bool plainTextAllowed = false;  // the user accepted a login without TLS
        qint64 maxCapabilities = 64 * 1024;
    };

    // How the user proves who they are.
    enum class Mechanism {
        UserPass,  // USER, PASS
    };

    Pop3Login(Connection& connection, Account account);

    // The next line of the server; replyLine is its text as the client keeps it.
    void OnLine(const QByteArray& line, const QString& replyLine);
    // The STLS handshake completed: the capabilities are asked again over TLS.
    void OnEncrypted();

    // A status line comes next (not a line of the CAPA list).
    bool ExpectsStatusLine() const { return !readingCapabilities_; }
    // Between "+OK" to STLS and the end of the handshake: no line is trusted.
    bool InHandshake() const { return stage_ == Stage::Handshake; }
    bool ServerPipelines() const { return capabilities_.contains("PIPELINING"); }

private:
    enum class Stage {
        Greeting,
        Capabilities,
        Stls,
        Handshake,
        Authenticating,
        Done,
    };

    void AskCapabilities();
    void OnCapabilityLine(const QByteArray& line);
    void AfterCapabilities();
    Mechanism ChooseMechanism() const;
    void Authenticate();
    void OnAuthenticationLine(const QByteArray& line, const QString& replyLine);
    void Fail(Pop3LoginFailure failure, const QString& detail);

    Connection& connection_;
    Account account_;
    Stage stage_ = Stage::Greeting;
    Mechanism mechanism_ = Mechanism::UserPass;
    int authenticationStep_ = 0;  // commands of the mechanism answered so far
    bool readingCapabilities_ = false;
    qint64 capabilityBytes_ = 0;
    QList<QByteArray> capabilities_;
    QByteArray greeting_;  // kept for mechanisms that use its challenge
};
