#pragma once
// One AUTH exchange (RFC 5034) as step functions: the client's first line,
// then, for every line the server sends, the line the client answers or the
// end. Challenge-response mechanisms (SCRAM, CRAM-MD5) and PLAIN/LOGIN run
// through GNU SASL; the OAuth 2.0 bearer mechanisms (OAUTHBEARER, RFC 7628,
// and XOAUTH2) are two fixed messages built here.
//
// Lines are without CR LF. Every client line may carry the secret (PLAIN sends
// it base64-encoded): never log, show or store one. Server lines are bounded
// and parsed strictly; the texts of failures are passed on as they came, and
// whoever shows one makes it printable.

#include <QByteArray>
#include <QString>

#include <memory>

#include "pop3/loginchoice.h"

struct SaslCredentials {
    QByteArray UserName;  // UTF-8
    QByteArray Secret;    // the password, or the OAuth access token
    QByteArray Host;      // the server's host name (SCRAM and DIGEST use it)
};

// How an exchange ended, when it did not succeed.
enum class SaslFailure {
    None,
    Refused,         // "-ERR": wrong user name or secret (or the server refused the mechanism)
    TokenRejected,   // OAuth: the server said the token is not (or no longer) good
    ServerUnproven,  // SCRAM: the server could not show that it knows the password
    BadCredentials,  // the user name or secret cannot be sent with this mechanism
    ProtocolError,   // the server sent something that is no valid step of the exchange
    LocalError,      // GNU SASL failed on our side
};

class SaslExchange {
public:
    // The longest server line taken: RFC 5034 leaves it open; real challenges are small.
    static constexpr qsizetype MaxServerLine = 16 * 1024;

    enum class Next {
        Send,       // send line()
        Succeeded,  // the server said "+OK": logged in
        Failed,     // see failure() and failureText(); nothing more is sent
    };

    struct Step {
        Next next = Next::Failed;
        QByteArray line;  // for Send
    };

    SaslExchange(const QByteArray& mechanism, const SaslCredentials& credentials);
    ~SaslExchange();
    SaslExchange(const SaslExchange&) = delete;
    SaslExchange& operator=(const SaslExchange&) = delete;

    // The AUTH command. With initialResponse (the server lists SASL in CAPA)
    // the first client message rides along ("=" when it is empty), unless the
    // command would pass 255 octets (RFC 5034, 4). Failed when the mechanism
    // cannot start (unknown to GNU SASL, or the credentials do not fit it).
    Step Start(bool initialResponse);
    // The client's answer to one server line.
    Step OnServerLine(const QByteArray& line);

    QByteArray mechanism() const { return mechanism_; }
    SaslFailure failure() const { return failure_; }
    // The failure in words; for Refused and TokenRejected the server's text follows.
    QString failureText() const { return failureText_; }

private:
    struct GsaslState;

    bool IsBearer() const;
    QByteArray BearerMessage() const;
    // The client's reply to a decoded challenge; false (and failed) on error.
    bool Answer(const QByteArray& challenge, QByteArray& response);
    Step Fail(SaslFailure failure, const QString& text);
    // Calls the exchange off ("*"); the server's "-ERR" then ends it with this failure.
    Step Cancel(SaslFailure failure, const QString& text);
    Step Send(const QByteArray& line) { return {Next::Send, line}; }

    QByteArray mechanism_;
    SaslCredentials credentials_;
    std::unique_ptr<GsaslState> gsasl_;
    QByteArray pendingFirst_;  // the first client message, when it did not ride on AUTH
    bool started_ = false;
    bool firstSent_ = false;  // the first client message went out
    int challengesAnswered_ = 0;
    bool mechanismDone_ = false;   // GNU SASL finished (SCRAM: the server's proof checked)
    bool cancelled_ = false;       // we sent "*"; the server's "-ERR" ends it
    bool bearerRejected_ = false;  // the server sent an OAuth error; its "-ERR" follows
    bool finished_ = false;
    SaslFailure failure_ = SaslFailure::None;
    SaslFailure pendingFailure_ = SaslFailure::None;
    QString pendingText_;
    QString failureText_;
};

// The words a user reads for a failure.
QString SaslFailureText(SaslFailure failure);
