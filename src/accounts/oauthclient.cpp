/*
 * Runs the three OAuth flows declared in the header as an event-driven state machine on one client
 * object. A Start method checks the endpoints and resets the shared state (busy_, grant_, error_,
 * tokens_). It then either opens the browser with a loopback listener or posts a form. Every
 * network answer returns through Post's finished handler to OnTokenReply or OnDeviceCodeReply, and
 * every path ends in Finish, which stops the timer, listener and reply and emits Finished. One
 * timer is both the browser flow's deadline and the device flow's poll clock, so its timeout
 * connection is replaced whenever a flow changes its use; each Start refuses while busy_ is set.
 */
#include "accounts/oauthclient.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

// A redirect request larger than this is dropped unanswered; OnRedirectRequest checks it against
// everything buffered so far, not against one read.
constexpr qsizetype MaxRedirectRequest = 8 * 1024;
constexpr qsizetype MaxTokenLength = 8 * 1024;
// Upper bound of ExpirySeconds: 366 days, 31,622,400 seconds, so a huge expires_in gives at most a
// year and a day.
constexpr qint64 MaxExpirySeconds = 366LL * 24 * 3600;
constexpr qint64 DefaultExpirySeconds = 3600;
const QByteArray DeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

// Unpadded base64url, as PKCE and the state value use: 32 bytes give 43 characters, 16 bytes give
// 22.
QByteArray Base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray RandomBytes(int count) {
    QByteArray bytes(count, '\0');
    // Uses the system generator, not a seeded one, for the verifier and the state.
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// Visible ASCII only: a token or code that could break a header, a command or a terminal is refused.
bool IsTokenText(const QString& text, qsizetype maxLength = MaxTokenLength) {
    // Empty text is refused too, and anything over maxLength (8 KiB unless given) fails before the
    // loop. Space (0x20), control characters, DEL and all non-ASCII fail, so "ab c" and "é" are
    // refused.
    if (text.isEmpty() || text.size() > maxLength) return false;
    for (QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) return false;
    return true;
}

// Pairs are joined by '&'. Names are written as they are and only values are percent-encoded, so
// an '&', '=' or space in a token cannot split a field. Example: {grant_type, refresh_token},
// {refresh_token, a/b} gives grant_type=refresh_token&refresh_token=a%2Fb.
QByteArray FormBody(const QList<std::pair<QByteArray, QByteArray>>& form) {
    QByteArray body;
    for (const auto& [name, value] : form) {
        if (!body.isEmpty()) body += '&';
        body += name + '=' + value.toPercentEncoding();
    }
    return body;
}

// "expires_in": a number of seconds, as a JSON number or (some providers) a string.
qint64 ExpirySeconds(const QJsonValue& value) {
    // Absent, or neither number nor string: one hour. Traced: 3599.9 gives 3599, "7200" gives
    // 7200, and "abc" or 0 gives 0, which the clamp raises to 1; -5 gives 1.
    qint64 seconds = DefaultExpirySeconds;
    if (value.isDouble())
        seconds = qint64(value.toDouble());
    else if (value.isString())
        seconds = value.toString().toLongLong();
    return std::clamp<qint64>(seconds, 1, MaxExpirySeconds);
}

// Writes a whole HTTP/1.1 response to the browser in one write and then closes. The text is
// HTML-escaped, and Content-Length counts the UTF-8 bytes of the body.
void Answer(QTcpSocket* socket, const QByteArray& status, const QString& text) {
    const QByteArray body =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Veltrix</title></head><body><p>" +
        text.toHtmlEscaped().toUtf8() + "</p></body></html>";
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // disconnectFromHost lets the written data go out before closing; the disconnected signal then
    // deletes the socket (see OnBrowserConnection).
    socket->disconnectFromHost();
}

}  // namespace

bool IsAcceptableEndpoint(const QUrl& url) {
    // Refused: an invalid URL, one without a host, or one carrying user info such as
    // user:pass@host.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    const QHostAddress host(url.host());
    return url.scheme() == QLatin1String("http") && !host.isNull() && host.isLoopback();
}

// Maps each error to a sentence and appends the detail after a colon. Example: Refused with
// "invalid_scope" gives "The sign-in provider refused the request: invalid_scope". None gives
// empty text whatever the detail.
QString OAuthErrorText(OAuthError error, const QString& detail) {
    QString text;
    switch (error) {
        case OAuthError::None:
            return {};
        case OAuthError::Unreachable:
            text = QStringLiteral("The sign-in provider cannot be reached");
            break;
        case OAuthError::Revoked:
            text = QStringLiteral("The sign-in has expired or was revoked; sign in to this account again");
            break;
        case OAuthError::Cancelled:
            text = QStringLiteral("The sign-in was cancelled");
            break;
        case OAuthError::Refused:
            text = QStringLiteral("The sign-in provider refused the request");
            break;
        case OAuthError::BadReply:
            text = QStringLiteral("The sign-in provider sent an answer that is not understood");
            break;
        case OAuthError::NotSupported:
            text = QStringLiteral(
                "The sign-in provider has no sign-in by code for a computer without a browser");
            break;
    }
    return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
}

QByteArray NewCodeVerifier() {
    return Base64Url(RandomBytes(32));  // 43 characters of [A-Za-z0-9-_]
}

// The base64url of the SHA-256 of the verifier's bytes; 32 digest bytes give 43 characters. The
// token request later sends the verifier itself.
QByteArray CodeChallenge(const QByteArray& verifier) {
    return Base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
}

OAuthClient::OAuthClient(QNetworkAccessManager* network, OAuthEndpoints endpoints, QString clientId,
                         QString scopes, QObject* parent)
    : QObject(parent),
      network_(network),
      endpoints_(std::move(endpoints)),
      clientId_(std::move(clientId)),
      scopes_(std::move(scopes)),
      timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
}

OAuthClient::~OAuthClient() {
    // reply_ is a QPointer and is null once the reply has been deleted, so only a request still
    // alive is aborted here.
    if (reply_) reply_->abort();
}

bool OAuthClient::StartBrowserSignin(const std::function<void(const QUrl&)>& openBrowser) {
    // Refuses without touching any state, so a previous result stays readable when the client is
    // busy or an endpoint fails IsAcceptableEndpoint.
    if (busy_ || !IsAcceptableEndpoint(endpoints_.Authorization) || !IsAcceptableEndpoint(endpoints_.Token))
        return false;
    listener_ = new QTcpServer(this);
    // Port 0 lets the system choose a free port, which is read back below for the redirect
    // address. On failure the listener is deleted before anything else changes.
    if (!listener_->listen(QHostAddress::LocalHost, 0)) {
        StopListening();
        return false;
    }
    // From here the flow is under way: old tokens and errors are dropped, and a new verifier and
    // state are made for this attempt only.
    busy_ = true;
    grant_ = Grant::AuthorizationCode;
    error_ = OAuthError::None;
    errorText_.clear();
    tokens_ = {};
    verifier_ = NewCodeVerifier();
    state_ = Base64Url(RandomBytes(16));
    // RFC 8252, 7.3: the loopback address itself, not "localhost", and a port of our own.
    redirectUri_ = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(listener_->serverPort()));
    connect(listener_, &QTcpServer::newConnection, this, &OAuthClient::OnBrowserConnection);

    // The provider's own query items, if any, are kept; the PKCE and state items are added after
    // them.
    QUrl url = endpoints_.Authorization;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), clientId_);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri_.toString());
    query.addQueryItem(QStringLiteral("scope"), scopes_);
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(state_));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(CodeChallenge(verifier_)));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    url.setQuery(query);

    // The timer may still carry the device flow's poll connection from an earlier run. It is
    // cleared so that a timeout now only cancels this sign-in.
    timer_->disconnect();
    connect(timer_, &QTimer::timeout, this, [this] {
        Finish(OAuthError::Cancelled, QStringLiteral("the browser sign-in was not finished in time"));
    });
    timer_->start(browserTimeoutMs_);
    // Called last, after the deadline is running, and its outcome is not checked: if no browser
    // opens, the deadline ends the flow as Cancelled.
    openBrowser(url);
    return true;
}

void OAuthClient::OnBrowserConnection() {
    // Takes every pending connection, since a browser may open more than one. listener_ is null
    // once StopListening has run.
    while (listener_ && listener_->hasPendingConnections()) {
        QTcpSocket* socket = listener_->nextPendingConnection();
        // Parented to the client, so a socket still open when the client goes is deleted with it;
        // a closed socket deletes itself later.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Each socket keeps its own buffered request in the "request" property, so several
        // connections do not mix their bytes.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnRedirectRequest(socket); });
    }
}

void OAuthClient::OnRedirectRequest(QTcpSocket* socket) {
    // A request can arrive in several reads. The bytes kept from earlier reads are joined with the
    // new ones until the blank line that ends the headers appears.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    if (request.size() > MaxRedirectRequest) {
        socket->abort();
        return;
    }
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n")) return;
    // Only the request line is read. For example, "GET /?code=abc&state=xyz HTTP/1.1" splits into
    // three words; headers and body play no part.
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    if (words.size() != 3 || words[0] != "GET" || !words[2].startsWith("HTTP/1.")) {
        Answer(socket, "400 Bad Request", QStringLiteral("Bad request."));
        return;
    }
    // The target is only a path and query, so the loopback host is put in front to make a full
    // URL; StrictMode refuses malformed percent-encoding. A path other than "/" (such as
    // /favicon.ico) gets 404 and leaves the flow running.
    const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + words[1], QUrl::StrictMode);
    if (!target.isValid() || target.path() != QLatin1String("/")) {
        Answer(socket, "404 Not Found", QStringLiteral("Not found."));
        return;
    }
    const QUrlQuery query(target);
    // Another program on this computer may call too: only the answer to our own request counts.
    if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != QString::fromLatin1(state_)) {
        Answer(socket, "400 Bad Request",
               QStringLiteral("This answer does not belong to the sign-in under way."));
        return;
    }
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // An error, or a missing or unprintable code, finishes the flow at once. access_denied counts
    // as Cancelled; anything else counts as Refused, with the provider's error cut to 200
    // characters.
    if (!error.isEmpty() || !IsTokenText(code)) {
        Answer(socket, "200 OK", QStringLiteral("The sign-in did not finish. You may close this page."));
        if (error == QLatin1String("access_denied"))
            Finish(OAuthError::Cancelled, QStringLiteral("the sign-in was turned down in the browser"));
        else
            Finish(OAuthError::Refused, error.isEmpty() ? QStringLiteral("no code") : error.left(200));
        return;
    }
    // The browser is answered first. Then the listener and the deadline stop, so later requests
    // get no answer and the browser deadline cannot cut off the token exchange.
    Answer(socket, "200 OK", QStringLiteral("Veltrix is signed in. You may close this page."));
    StopListening();
    timer_->stop();
    // Exchanges the code. redirect_uri must be the same address that went into the authorization
    // request, and code_verifier is the value whose hash was sent as code_challenge.
    RequestToken({{"grant_type", "authorization_code"},
                  {"code", code.toLatin1()},
                  {"redirect_uri", redirectUri_.toEncoded()},
                  {"client_id", clientId_.toUtf8()},
                  {"code_verifier", verifier_}});
}

bool OAuthClient::StartDeviceSignin() {
    // The error is reset before the device endpoint is checked, so a missing endpoint leaves
    // NotSupported readable through Error() and ErrorText() without any Finished signal.
    if (busy_) return false;
    error_ = OAuthError::None;
    errorText_.clear();
    tokens_ = {};
    if (endpoints_.Device.isEmpty()) {
        error_ = OAuthError::NotSupported;
        errorText_ = OAuthErrorText(error_);
        return false;
    }
    if (!IsAcceptableEndpoint(endpoints_.Device) || !IsAcceptableEndpoint(endpoints_.Token)) return false;
    busy_ = true;
    grant_ = Grant::DeviceCode;
    // This first step only asks for a device code; OnDeviceCodeReply starts the polling.
    Post(endpoints_.Device, {{"client_id", clientId_.toUtf8()}, {"scope", scopes_.toUtf8()}},
         &OAuthClient::OnDeviceCodeReply);
    return true;
}

bool OAuthClient::StartRefresh(const QByteArray& refreshToken) {
    if (busy_ || !IsAcceptableEndpoint(endpoints_.Token) || refreshToken.isEmpty()) return false;
    busy_ = true;
    grant_ = Grant::Refresh;
    error_ = OAuthError::None;
    errorText_.clear();
    tokens_ = {};
    // Kept for OnTokenReply: a reply without refresh_token keeps this one.
    oldRefreshToken_ = refreshToken;
    RequestToken({{"grant_type", "refresh_token"},
                  {"refresh_token", refreshToken},
                  {"client_id", clientId_.toUtf8()}});
    return true;
}

// Returns at once when nothing runs, reporting the last result. Otherwise it blocks in a nested
// loop until Finished. The result is true only without an error and with an access token.
bool OAuthClient::Wait() {
    if (busy_) {
        QEventLoop loop;
        connect(this, &OAuthClient::Finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return error_ == OAuthError::None && !tokens_.AccessToken.isEmpty();
}

void OAuthClient::Cancel() {
    if (busy_) Finish(OAuthError::Cancelled);
}

void OAuthClient::RequestToken(QList<std::pair<QByteArray, QByteArray>> form) {
    // When a client secret is set, it is added to every token request of all three grants; the
    // device-code request in StartDeviceSignin goes without it.
    if (!clientSecret_.isEmpty()) form.append({"client_secret", clientSecret_});
    Post(endpoints_.Token, form, &OAuthClient::OnTokenReply);
}

void OAuthClient::Post(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& form,
                       void (OAuthClient::*handler)(QNetworkReply*)) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(requestTimeoutMs_);
    // Redirects are not followed: a 3xx answer reaches the handler with its own status and is
    // judged like any other non-200 answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->post(request, FormBody(form));
    // Only the newest reply counts; reply_ is what Finish aborts and what the finished handler
    // compares against.
    reply_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Aborting once MaxReplyBytes is exceeded makes the reply end with OperationCanceledError,
        // which Parse reports as too large.
        if (received > MaxReplyBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, handler] {
        reply->deleteLater();
        // Finish clears reply_ before it aborts, so a reply ended by Cancel or by a finished flow
        // never reaches its handler.
        if (reply_ != reply || !busy_) return;  // cancelled meanwhile
        reply_ = nullptr;
        (this->*handler)(reply);
    });
}

namespace {

// What a reply says, in the order Parse checks it: a transport failure, or else the HTTP status
// and the body as JSON when it is a JSON object.
struct ParsedReply {
    OAuthError transport = OAuthError::None;
    QString detail;
    int status = 0;
    QJsonObject json;
    bool isJson = false;
};

ParsedReply Parse(QNetworkReply* reply) {
    ParsedReply parsed;
    parsed.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No HTTP status means no HTTP answer came at all, as with a connection, TLS or timeout
    // failure; errorString tells which.
    if (parsed.status == 0) {
        parsed.transport = OAuthError::Unreachable;
        parsed.detail = reply->errorString();
        return parsed;
    }
    // Reads one byte over the limit, so an oversized body shows up even when the progress check
    // did not abort it.
    const QByteArray body = reply->read(OAuthClient::MaxReplyBytes + 1);
    if (body.size() > OAuthClient::MaxReplyBytes || reply->error() == QNetworkReply::OperationCanceledError) {
        parsed.transport = OAuthError::BadReply;
        parsed.detail = QStringLiteral("the answer is too large");
        return parsed;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A valid JSON array or a non-JSON error page leaves isJson false and json empty.
    parsed.isJson = error.error == QJsonParseError::NoError && document.isObject();
    parsed.json = document.object();
    return parsed;
}

// The provider's error in a few words: its code and description, cut short.
QString ProviderError(const QJsonObject& json) {
    // Example: {"error":"invalid_client","error_description":"Unknown client"} gives
    // "invalid_client (Unknown client)". The code is cut to 80 characters and the description to
    // 300.
    QString text = json.value(QStringLiteral("error")).toString().left(80);
    const QString description = json.value(QStringLiteral("error_description")).toString().left(300);
    if (!description.isEmpty()) text += QStringLiteral(" (") + description + QLatin1Char(')');
    return text;
}

}  // namespace

// Handles every token reply of the three grants. Transport failures and non-JSON answers end the
// flow first, and non-200 JSON errors are mapped to an OAuthError. Tokens come only from a 200
// with a printable access token, a bearer type and, if present, a printable refresh token.
void OAuthClient::OnTokenReply(QNetworkReply* reply) {
    const ParsedReply parsed = Parse(reply);
    if (parsed.transport != OAuthError::None) return Finish(parsed.transport, parsed.detail);
    if (!parsed.isJson) return Finish(OAuthError::BadReply, QStringLiteral("HTTP %1").arg(parsed.status));
    const QJsonObject& json = parsed.json;
    if (parsed.status != 200) {
        const QString code = json.value(QStringLiteral("error")).toString();
        // Only the device flow waits on these codes. The timer that PollDeviceCode hangs on is
        // re-armed instead of finishing the flow.
        if (grant_ == Grant::DeviceCode &&
            (code == QLatin1String("authorization_pending") || code == QLatin1String("slow_down"))) {
            // slow_down lengthens every later poll: 5000 ms becomes 10000, and a second slow_down
            // makes it 15000.
            if (code == QLatin1String("slow_down")) pollMs_ += 5000;  // RFC 8628, 3.5
            timer_->start(pollMs_);
            return;
        }
        // invalid_grant means the code, device code or refresh token is no longer good, so the
        // account must sign in again.
        if (code == QLatin1String("invalid_grant")) return Finish(OAuthError::Revoked, ProviderError(json));
        if (code == QLatin1String("access_denied"))
            return Finish(OAuthError::Cancelled, QStringLiteral("the sign-in was turned down"));
        if (code == QLatin1String("expired_token"))
            return Finish(OAuthError::Cancelled, QStringLiteral("the code ran out before it was entered"));
        return Finish(OAuthError::Refused,
                      code.isEmpty() ? QStringLiteral("HTTP %1").arg(parsed.status) : ProviderError(json));
    }
    const QString access = json.value(QStringLiteral("access_token")).toString();
    const QString type = json.value(QStringLiteral("token_type")).toString();
    const QJsonValue refresh = json.value(QStringLiteral("refresh_token"));
    if (!IsTokenText(access)) return Finish(OAuthError::BadReply, QStringLiteral("no valid access token"));
    // "Bearer" and "bearer" both pass; a token of any other type is refused.
    if (type.compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0)
        return Finish(OAuthError::BadReply, QStringLiteral("the token is not a bearer token"));
    // A refresh_token that is present but null, a number or unprintable text is refused rather
    // than ignored.
    if (!refresh.isUndefined() && !IsTokenText(refresh.toString()))
        return Finish(OAuthError::BadReply, QStringLiteral("no valid refresh token"));
    tokens_.AccessToken = access.toLatin1();
    // A provider that does not rotate refresh tokens sends none with a refresh: the old one stands.
    tokens_.RefreshToken = refresh.isUndefined() ? oldRefreshToken_ : refresh.toString().toLatin1();
    // expires_in becomes an absolute UTC time between 1 second and 366 days from now, bounded by
    // ExpirySeconds.
    tokens_.ExpiresAt =
        QDateTime::currentDateTimeUtc().addSecs(ExpirySeconds(json.value(QStringLiteral("expires_in"))));
    Finish(OAuthError::None);
}

// The device code must be printable, the user code printable and at most 64 characters. The
// verification address must pass IsAcceptableEndpoint, so plain http is allowed only to this
// computer.
void OAuthClient::OnDeviceCodeReply(QNetworkReply* reply) {
    const ParsedReply parsed = Parse(reply);
    if (parsed.transport != OAuthError::None) return Finish(parsed.transport, parsed.detail);
    if (!parsed.isJson) return Finish(OAuthError::BadReply, QStringLiteral("HTTP %1").arg(parsed.status));
    const QJsonObject& json = parsed.json;
    if (parsed.status != 200) return Finish(OAuthError::Refused, ProviderError(json));
    const QString deviceCode = json.value(QStringLiteral("device_code")).toString();
    const QString userCode = json.value(QStringLiteral("user_code")).toString();
    // "verification_url" is how one large provider spells it.
    QString address = json.value(QStringLiteral("verification_uri")).toString();
    if (address.isEmpty()) address = json.value(QStringLiteral("verification_url")).toString();
    const QUrl verification(address, QUrl::StrictMode);
    if (!IsTokenText(deviceCode) || !IsTokenText(userCode, 64) || !IsAcceptableEndpoint(verification))
        return Finish(OAuthError::BadReply, QStringLiteral("no valid device code"));
    deviceCode_ = deviceCode.toLatin1();
    // The device code's life is held to at most one hour, whatever the provider says;
    // PollDeviceCode gives up after it.
    deviceExpiresAt_ = QDateTime::currentDateTimeUtc().addSecs(
        std::clamp<qint64>(ExpirySeconds(json.value(QStringLiteral("expires_in"))), 1, 3600));
    const QJsonValue interval = json.value(QStringLiteral("interval"));
    // Interval seconds are clamped to 0..60 (5 when absent or not a number), and the result is at
    // least minimumPollMs_. Traced: 5 gives 5000 ms, absent gives 5000, 0.2 gives 200 raised to
    // 1000 by the default minimum, and 300 gives 60000.
    pollMs_ = std::max(minimumPollMs_,
                       int(std::clamp<double>(interval.isDouble() ? interval.toDouble() : 5, 0, 60) * 1000));
    // Replaces any earlier timeout connection; from now on a timeout means the next poll.
    timer_->disconnect();
    connect(timer_, &QTimer::timeout, this, &OAuthClient::PollDeviceCode);
    emit DeviceCodeReady(verification.toString(), userCode);
    // A slot of DeviceCodeReady may call Cancel, which finishes the flow, so the poll is armed
    // only if the flow still runs.
    if (busy_) timer_->start(pollMs_);
}

void OAuthClient::PollDeviceCode() {
    // Checked before each poll, so a code past deviceExpiresAt_ ends the flow without another
    // request.
    if (QDateTime::currentDateTimeUtc() > deviceExpiresAt_)
        return Finish(OAuthError::Cancelled, QStringLiteral("the code ran out before it was entered"));
    RequestToken(
        {{"grant_type", DeviceGrant}, {"device_code", deviceCode_}, {"client_id", clientId_.toUtf8()}});
}

void OAuthClient::StopListening() {
    // A second call does nothing, because listener_ is null after the first.
    if (!listener_) return;
    listener_->close();
    listener_->deleteLater();
    listener_ = nullptr;
}

// Every flow ends here. The timer, listener and pending reply are stopped, the per-flow secrets
// are cleared, and tokens survive only on success. busy_ is false before Finished is emitted, so a
// slot may start the next flow at once.
void OAuthClient::Finish(OAuthError error, const QString& detail) {
    timer_->stop();
    StopListening();
    if (reply_) {
        // reply_ is cleared before the abort, so the finished handler, if the abort raises it,
        // sees a stale reply and does nothing.
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->abort();
    }
    busy_ = false;
    grant_ = Grant::None;
    verifier_.clear();
    deviceCode_.clear();
    oldRefreshToken_.clear();
    error_ = error;
    errorText_ = OAuthErrorText(error, detail);
    if (error != OAuthError::None) tokens_ = {};
    emit Finished(error);
}
