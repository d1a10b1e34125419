#pragma once
// The login of one POP3 connection, fed the server's lines: the greeting, CAPA,
// STLS and CAPA again over TLS, then the way that proves who the user is:
// ChooseLogin picks it from the greeting, the capabilities and the account's
// secret, and it runs here (an AUTH exchange, APOP, or USER and PASS). It
// writes and reports through its Connection; the client owns the socket, the
// timers and the signals.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

#include "pop3/loginchoice.h"
#include "pop3/saslexchange.h"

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
    Refused,               // the server refused the user name or password
    TokenRejected,         // the server refused the OAuth access token: expired or revoked
    NoMechanism,           // no way to log in that the server offers fits the account
    ExchangeFailed,        // the AUTH exchange broke off (a server that proved nothing, a damaged step)
};

class Pop3Login {
public:
    // What the login needs of the connection it runs on.
    class Connection {
    public:
        virtual void SendCommand(const QByteArray& command) = 0;
        // A command that carries the secret or a proof of it: shown as shown.
        virtual void SendSecretCommand(const QByteArray& command, const QString& shown) = 0;
        virtual void StartTls() = 0;
        virtual bool IsEncrypted() const = 0;
        virtual void LoginGreeted() = 0;
        virtual void LoginFailed(Pop3LoginFailure failure, const QString& detail) = 0;
        virtual void LoggedIn() = 0;

    protected:
        ~Connection() = default;
    };

    struct Account {
        QString Host;
        QString UserName;
        QByteArray Secret;  // the password (UTF-8) or the OAuth access token
        SecretKind Kind = SecretKind::Password;
        QByteArray PinnedMechanism;     // empty: the strongest the server offers
        bool PlainTextAllowed = false;  // the user accepted a login without TLS
        qint64 MaxCapabilities = 64 * 1024;
    };

    Pop3Login(Connection& connection, Account account);
    ~Pop3Login();

    // The next line of the server; replyLine is its text as the client keeps it.
    void OnLine(const QByteArray& line, const QString& replyLine);
    // The STLS handshake completed: the capabilities are asked again over TLS.
    void OnEncrypted();

    // A status line comes next (not a line of the CAPA list).
    bool ExpectsStatusLine() const { return !readingCapabilities_; }
    // Between "+OK" to STLS and the end of the handshake: no line is trusted.
    bool InHandshake() const { return stage_ == Stage::Handshake; }
    bool ServerPipelines() const { return capabilities_.contains("PIPELINING"); }
    // The way chosen ("SCRAM-SHA-256", "APOP", "USER", ...); empty before the choice.
    QByteArray ChosenMechanism() const { return plan_.Mechanism; }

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
    LoginOffer Offer() const;
    void Authenticate();
    void StartSasl();
    void OnSaslStep(const SaslExchange::Step& step);
    void OnAuthenticationLine(const QByteArray& line, const QString& replyLine);
    bool ApopRefusalFallsBack(const QByteArray& line) const;
    void Fail(Pop3LoginFailure failure, const QString& detail);

    Connection& connection_;
    Account account_;
    Stage stage_ = Stage::Greeting;
    LoginPlan plan_;
    std::unique_ptr<SaslExchange> exchange_;  // for LoginMethod::Sasl
    int authenticationStep_ = 0;              // USER/PASS: commands answered so far
    bool readingCapabilities_ = false;
    qint64 capabilityBytes_ = 0;
    QList<QByteArray> capabilities_;      // their names
    QList<QByteArray> capabilityLines_;  // whole, for the SASL list
    QByteArray greeting_;  // kept for mechanisms that use its challenge
};
