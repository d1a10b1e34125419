/*
 * Runs one SASL sign-in over the POP3 AUTH command. Start checks the credentials and builds the
 * client's first message: OAUTHBEARER and XOAUTH2 messages are built by hand, and the other
 * mechanisms go through a GNU SASL session. It then returns the AUTH command, with the first
 * message attached when the caller allows it and the line fits. OnServerLine takes each server
 * line in turn: "+OK" ends the exchange, "-ERR" ends it with a reason, and a "+" challenge is
 * answered. Cancel sends "*" and keeps its reason until the server's "-ERR" arrives. finished_
 * stops any later line from being accepted.
 */
#include "pop3/saslexchange.h"

#include <gsasl.h>

namespace {

// Client-first mechanisms whose first message may ride on the AUTH command.
// LOGIN is left out: servers disagree on whether its first message is the user name.
bool ClientFirst(const QByteArray& mechanism) {
    return mechanism == "PLAIN" || mechanism.startsWith("SCRAM-") || mechanism == "OAUTHBEARER" ||
           mechanism == "XOAUTH2";
}

bool IsScram(const QByteArray& mechanism) {
    return mechanism.startsWith("SCRAM-");
}

// RFC 6750's b64token: what an access token may hold, so that it cannot break
// the message it is put in.
bool IsBearerToken(const QByteArray& token) {
    // Accepts one or more token characters followed only by '=' padding: "abc==" passes, while
    // "==" (no leading characters) and "a=b" (a character after the padding) fail.
    if (token.isEmpty()) return false;
    qsizetype i = 0;
    while (i < token.size()) {
        const char c = token[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
        if (!plain) break;
        ++i;
    }
    if (i == 0) return false;
    while (i < token.size() && token[i] == '=')
        ++i;
    return i == token.size();
}

// BearerMessage separates its fields with \x01, so a user name holding a control byte could add
// fields of its own.
bool HasControlBytes(const QByteArray& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// The first word of a status line, exactly.
bool Is(const QByteArray& line, const char* status) {
    // Compares the whole first word, so "+OKAY" does not count as "+OK".
    const qsizetype blank = line.indexOf(' ');
    return (blank < 0 ? line : line.left(blank)) == status;
}

// RFC 5034, 4: the AUTH command with its initial response, CR LF included, may not pass 255 octets.
constexpr qsizetype MaxAuthCommand = 255;

}  // namespace

// Owns the GNU SASL context and session; the destructor finishes the session before it ends the
// context that created it.
struct SaslExchange::GsaslState {
    Gsasl* context = nullptr;
    Gsasl_session* session = nullptr;
    ~GsaslState() {
        if (session) gsasl_finish(session);
        if (context) gsasl_done(context);
    }
};

SaslExchange::SaslExchange(const QByteArray& mechanism, const SaslCredentials& credentials)
    : mechanism_(mechanism.toUpper()), credentials_(credentials) {}

SaslExchange::~SaslExchange() = default;

bool SaslExchange::IsBearer() const {
    return mechanism_ == "OAUTHBEARER" || mechanism_ == "XOAUTH2";
}

QByteArray SaslExchange::BearerMessage() const {
    const QByteArray auth = "auth=Bearer " + credentials_.Secret + "\x01\x01";
    if (mechanism_ == "XOAUTH2") return "user=" + credentials_.UserName + "\x01" + auth;
    // RFC 7628: a GS2 header naming the user (',' and '=' escaped), then the key-value pairs.
    QByteArray user = credentials_.UserName;
    // Escapes '=' before ',' so the "=2C" it adds is not escaped again: "a,b" becomes "a=2Cb", not
    // "a=3D2Cb".
    user.replace("=", "=3D").replace(",", "=2C");
    return "n,a=" + user + ",\x01" + auth;
}

// Setting finished_ makes any later server line fail in OnServerLine.
SaslExchange::Step SaslExchange::Fail(SaslFailure failure, const QString& text) {
    finished_ = true;
    failure_ = failure;
    failureText_ = text;
    return {Next::Failed, {}};
}

SaslExchange::Step SaslExchange::Start(bool initialResponse) {
    // An exchange runs only once; a second Start fails without touching the first one's state.
    if (started_) return Fail(SaslFailure::LocalError, QStringLiteral("The sign-in was already started"));
    started_ = true;
    if (credentials_.UserName.isEmpty() || credentials_.Secret.isEmpty())
        return Fail(SaslFailure::BadCredentials, QStringLiteral("The user name or the secret is empty"));
    if (HasControlBytes(credentials_.UserName))
        return Fail(SaslFailure::BadCredentials, QStringLiteral("The user name holds control characters"));

    QByteArray first;
    if (IsBearer()) {
        if (!IsBearerToken(credentials_.Secret))
            return Fail(SaslFailure::BadCredentials,
                        QStringLiteral("The access token is not a valid bearer token"));
        first = BearerMessage();
    } else {
        // The secret is passed to gsasl_property_set as a C string, where a zero byte would cut it
        // short.
        if (credentials_.Secret.contains('\0'))
            return Fail(SaslFailure::BadCredentials, QStringLiteral("The password holds a zero byte"));
        gsasl_ = std::make_unique<GsaslState>();
        if (gsasl_init(&gsasl_->context) != GSASL_OK)
            return Fail(SaslFailure::LocalError, QStringLiteral("GNU SASL could not start"));
        if (!gsasl_client_support_p(gsasl_->context, mechanism_.constData()) ||
            gsasl_client_start(gsasl_->context, mechanism_.constData(), &gsasl_->session) != GSASL_OK)
            return Fail(
                SaslFailure::LocalError,
                QStringLiteral("This program cannot sign in with %1").arg(QString::fromLatin1(mechanism_)));
        gsasl_property_set(gsasl_->session, GSASL_AUTHID, credentials_.UserName.constData());
        gsasl_property_set(gsasl_->session, GSASL_PASSWORD, credentials_.Secret.constData());
        gsasl_property_set(gsasl_->session, GSASL_SERVICE, "pop");
        if (!credentials_.Host.isEmpty())
            gsasl_property_set(gsasl_->session, GSASL_HOSTNAME, credentials_.Host.constData());
        // With an initial response, Answer on empty input computes a client-first message now, so
        // it can ride on the AUTH line.
        if (ClientFirst(mechanism_) && initialResponse && !Answer({}, first)) return {Next::Failed, {}};
    }

    // Without an initial response, or for a server-first mechanism, AUTH goes alone, and
    // pendingFirst_ waits for the server's empty "+" challenge.
    if (!initialResponse || !ClientFirst(mechanism_)) {
        pendingFirst_ = first;
        return Send("AUTH " + mechanism_);
    }
    // "=" stands for an empty initial response. The "+ 2" counts the CR LF that the line will
    // carry.
    const QByteArray command = "AUTH " + mechanism_ + ' ' + (first.isEmpty() ? "=" : first.toBase64());
    if (command.size() + 2 > MaxAuthCommand) {
        pendingFirst_ = first;  // sent after the server's empty challenge
        return Send("AUTH " + mechanism_);
    }
    firstSent_ = true;
    return Send(command);
}

// GSASL_OK means the mechanism has finished, for SCRAM after it checked the server's final
// message; GSASL_NEEDS_MORE expects another challenge. Only non-empty challenges count as
// answered.
bool SaslExchange::Answer(const QByteArray& challenge, QByteArray& response) {
    char* output = nullptr;
    size_t outputLength = 0;
    const int rc =
        gsasl_step(gsasl_->session, challenge.constData(), size_t(challenge.size()), &output, &outputLength);
    response = QByteArray(output, qsizetype(outputLength));
    gsasl_free(output);
    if (rc == GSASL_OK || rc == GSASL_NEEDS_MORE) {
        mechanismDone_ = rc == GSASL_OK;
        if (!challenge.isEmpty()) ++challengesAnswered_;
        return true;
    }
    // SCRAM's second server message carries the server's proof: failing on it means the server is not who it
    // says.
    pendingFailure_ = IsScram(mechanism_) && challengesAnswered_ > 0 ? SaslFailure::ServerUnproven
                                                                     : SaslFailure::ProtocolError;
    // The GNU SASL error text is kept, to be reported when the server answers the "*" with "-ERR".
    pendingText_ = QString::fromLatin1(gsasl_strerror(rc));
    return false;
}

SaslExchange::Step SaslExchange::OnServerLine(const QByteArray& line) {
    if (!started_ || finished_)
        return Fail(SaslFailure::ProtocolError, QStringLiteral("The server spoke after the sign-in ended"));
    if (line.size() > MaxServerLine)
        return Fail(SaslFailure::ProtocolError, QStringLiteral("The server sent an over-long sign-in line"));

    // After Cancel, the client's own reason is reported rather than the server's text; after a
    // bearer rejection, the server's error report is reported.
    if (Is(line, "-ERR")) {
        const QString serverText = QString::fromUtf8(line);
        if (cancelled_)
            return Fail(pendingFailure_,
                        SaslFailureText(pendingFailure_) + QStringLiteral(": ") + pendingText_);
        if (bearerRejected_)
            return Fail(SaslFailure::TokenRejected,
                        SaslFailureText(SaslFailure::TokenRejected) + QStringLiteral(": ") + pendingText_);
        return Fail(SaslFailure::Refused,
                    SaslFailureText(SaslFailure::Refused) + QStringLiteral(": ") + serverText);
    }
    // A "+OK" after "*" or after a bearer rejection breaks the protocol. For SCRAM, "+OK" before
    // the mechanism finished means the server never proved itself.
    if (Is(line, "+OK")) {
        if (cancelled_ || bearerRejected_)
            return Fail(SaslFailure::ProtocolError,
                        QStringLiteral("The server accepted a sign-in that the client had called off"));
        if (IsScram(mechanism_) && !mechanismDone_)
            return Fail(SaslFailure::ServerUnproven, SaslFailureText(SaslFailure::ServerUnproven));
        finished_ = true;
        return {Next::Succeeded, {}};
    }
    // A challenge line is "+" alone or "+ " followed by base64; anything else ends the exchange.
    if (!(line == "+" || line.startsWith("+ ")))
        return Fail(
            SaslFailure::ProtocolError,
            QStringLiteral("The server sent no valid step of the sign-in: %1").arg(QString::fromUtf8(line)));
    if (cancelled_ || bearerRejected_)
        return Fail(SaslFailure::ProtocolError,
                    QStringLiteral("The server went on after the sign-in was called off"));

    // For a bare "+", mid(2) is empty, so the challenge is empty.
    const QByteArray encoded = line.mid(2).trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // A bad challenge is answered with "*" rather than ended at once, so the server can close the
    // AUTH with "-ERR".
    if (!decoded)
        return Cancel(SaslFailure::ProtocolError, QStringLiteral("the challenge is not valid base64"));
    const QByteArray challenge = decoded.decoded;

    // firstSent_ is still false only when AUTH went without the first message; this challenge asks
    // for it.
    if (!firstSent_) {
        // The server asks for the first message that did not ride on AUTH.
        firstSent_ = true;
        if (IsBearer() || ClientFirst(mechanism_)) {
            if (!challenge.isEmpty())
                return Cancel(SaslFailure::ProtocolError,
                              QStringLiteral("a client-first mechanism got a challenge"));
            // A non-bearer message that was not computed in Start is computed here. A bearer
            // message was already built there.
            if (!IsBearer() && pendingFirst_.isEmpty() && !Answer({}, pendingFirst_))
                return Cancel(pendingFailure_, pendingText_);
            return Send(pendingFirst_.toBase64());
        }
    }
    // Any challenge to a bearer mechanism after its first message is an error report. The reply
    // acknowledges it: a fixed base64 line for OAUTHBEARER and an empty line for XOAUTH2.
    if (IsBearer()) {
        // An error report (RFC 7628, 3.2.2); the client acknowledges it and the server ends with "-ERR".
        bearerRejected_ = true;
        pendingText_ = QString::fromUtf8(challenge.left(512));
        return Send(mechanism_ == "OAUTHBEARER" ? QByteArray("AQ==") : QByteArray());
    }
    // Once gsasl_step returned GSASL_OK, the mechanism has nothing left to answer.
    if (mechanismDone_)
        return Cancel(SaslFailure::ProtocolError,
                      QStringLiteral("the server sent more after the exchange was complete"));
    QByteArray response;
    if (!Answer(challenge, response)) return Cancel(pendingFailure_, pendingText_);
    return Send(response.toBase64());
}

SaslExchange::Step SaslExchange::Cancel(SaslFailure failure, const QString& text) {
    cancelled_ = true;
    pendingFailure_ = failure;
    pendingText_ = text;
    return Send("*");
}

QString SaslFailureText(SaslFailure failure) {
    switch (failure) {
        case SaslFailure::None:
            return {};
        case SaslFailure::Refused:
            return QStringLiteral("The server refused the user name or password");
        case SaslFailure::TokenRejected:
            return QStringLiteral("The server refused the sign-in token (expired or revoked)");
        case SaslFailure::ServerUnproven:
            return QStringLiteral(
                "The server could not prove that it knows the password; the sign-in was called off");
        case SaslFailure::BadCredentials:
            return QStringLiteral("The user name or secret cannot be sent with this sign-in method");
        case SaslFailure::ProtocolError:
            return QStringLiteral("The server broke the sign-in exchange");
        case SaslFailure::LocalError:
            return QStringLiteral("The sign-in could not be prepared");
    }
    // Reached only for a value outside the enumerators.
    return {};
}
