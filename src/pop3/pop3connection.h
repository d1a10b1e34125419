#pragma once
// The POP3 client's connection to the server: it owns the transport and its
// events, splits the received bytes into lines, runs TLS (implicit or STLS),
// the inactivity timeout and the speed floor. It knows no requests: every
// line, and every way the connection can fail, goes to the client through
// its Link, and the client decides what it means for the request under way.
//
// Rules the class keeps:
// - Bytes that arrive before the connection stands, or between "+OK" to STLS
//   and the end of the handshake, are dropped; so is whatever was buffered
//   when a handshake begins or ends: nothing sent before it is trusted.
// - A line over MaxLineLength inside a TOP header is dropped up to its line
//   end and the reply goes on (the batch marks it truncated and counts its
//   bytes towards the reply's limit); anywhere else it is a failure.
// - The inactivity timeout (Pop3Config::TimeoutMs) restarts with every chunk
//   of lines while a request is under way. The speed floor counts the bytes
//   received in each window of SpeedFloorMs; a window with fewer than
//   SpeedFloorBytes is a failure.
// - A command that carries the secret is shown masked in the diagnostics
//   (PASS, and what the login sends as secret); Masked() takes the secret out
//   of any text, such as a server's line that echoes it.
// - The login (Pop3Login) sends through the connection; what it concludes
//   goes on to the client.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "pop3/pop3config.h"
#include "pop3/pop3login.h"
#include "pop3/pop3transport.h"

class Pop3Batch;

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

// Where and as whom a client logs in; read by the next open.
struct Pop3Account {
    QString Host{};
    quint16 Port = 110;
    Pop3Tls Tls = Pop3Tls::Auto;
    QString UserName{};
    // What proves who the user is: a password, or an OAuth access token.
    SecretKind Kind = SecretKind::Password;
    QString Secret{};
    // The way to log in the account asks for ("CRAM-MD5", "APOP", ...); empty: the strongest offered.
    QByteArray PinnedMechanism{};
    QString CaFile{};               // extra trusted CA certificates (PEM)
    bool PlainTextAllowed = false;  // the user accepted a login without TLS
};

class Pop3Connection : public QObject, public Pop3Login::Connection {
    Q_OBJECT
public:
    static constexpr qsizetype MaxLineLength = 1024 * 1024;

    enum class Failure {
        Closed,             // the server closed the connection
        Lost,               // the transport broke (refused, reset, TLS failure, ...)
        ConnectTimeout,     // no TCP connection
        TimedOut,           // no line within the inactivity timeout
        HandshakeTimedOut,  // the same, during the STLS handshake
        TooSlow,            // fewer bytes than the speed floor asks in one window
        LineTooLong,        // a line over MaxLineLength outside a TOP header
    };

    using TransportFactory = std::function<std::unique_ptr<Pop3Transport>()>;

    // What the connection tells, and asks, the client.
    struct Link {
        std::function<bool()> Busy;              // a request awaits the server
        std::function<void(bool encrypted)> Up;  // connected, or a TLS handshake completed
        std::function<void(const QByteArray&)> Line;
        std::function<void(Failure, const QString&)> Failed;  // the text says why (empty for Closed)
        // The login's outcomes, passed on.
        std::function<void()> Greeted;
        std::function<void(Pop3LoginFailure, const QString&)> LoginFailed;
        std::function<void()> LoggedIn;
    };

    // The account and config are read as they stand at each use; the batch
    // tells whether an over-long line may be skipped.
    Pop3Connection(const Pop3Account& account, const Pop3Config& config, Pop3Batch& batch, Link link);
    ~Pop3Connection() override;

    // Test seams: see Pop3Client.
    void SetTransportFactory(TransportFactory factory);
    void SetTimers(std::unique_ptr<Pop3Timer> inactivity, std::unique_ptr<Pop3Timer> speedCheck);

    // A fresh transport to the account's server; the timeout and the first
    // speed window start.
    void Open();
    // Ends the connection: cut at once, or (orderly) closed as TLS and TCP ask.
    // The timers stop; no event follows.
    void Drop(bool orderly = false);
    bool IsOpen() const { return transport_ != nullptr; }

    void RestartTimeout();
    void StartSpeedWindow();  // each request (the login, a reply of a batch, QUIT) gets its own windows
    void StopTimers();

    QString Masked(QString text) const;  // the secret replaced, wherever a server put it

    // The login's side of the connection.
    void SendCommand(const QByteArray& command) override;
    void SendSecretCommand(const QByteArray& command, const QString& shown) override;
    void StartTls() override;
    bool IsEncrypted() const override;
    void LoginGreeted() override { link_.Greeted(); }
    void LoginFailed(Pop3LoginFailure failure, const QString& detail) override {
        link_.LoginFailed(failure, detail);
    }
    void LoggedIn() override { link_.LoggedIn(); }

signals:
    void Diagnostic(const QString& text);  // commands sent; PASS masked

private:
    void OnConnected();
    void OnEncrypted();
    void OnReceived(const QByteArray& bytes);
    void OnTransportFailed(Pop3TransportError error, const QString& text);
    void OnSpeedCheck();
    bool SkipHeaderLine(qsizetype end);
    void ClearBuffer();

    const Pop3Account& account_;
    const Pop3Config& config_;
    Pop3Batch& batch_;
    Link link_;
    TransportFactory transportFactory_;
    std::unique_ptr<Pop3Transport> transport_;
    std::unique_ptr<Pop3Timer> timer_;
    std::unique_ptr<Pop3Timer> speedCheck_;
    qint64 bytesInWindow_ = 0;  // received since the speed floor's window began
    bool up_ = false;           // connected (over TLS, when implicit): lines are read
    bool inHandshake_ = false;  // between "+OK" to STLS and the end of the handshake
    QByteArray buffer_;         // received bytes; those from bufferStart_ on are not yet split into lines
    qsizetype bufferStart_ = 0;
};
