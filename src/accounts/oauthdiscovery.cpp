/*
 * Finds a sign-in issuer's OAuth endpoints from the metadata it publishes. Start checks the issuer
 * address and builds two well-known addresses with MetadataAddresses. Fetch takes them in order,
 * OnReply moves to the second when the first gives no 200 JSON answer, and ParseIssuerMetadata
 * checks the document found. Every path ends in Finish, which aborts a pending reply, sets the
 * error text and emits Finished; only one discovery runs at a time.
 */
#include "accounts/oauthdiscovery.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "accounts/oauthproviders.h"

namespace {

constexpr qsizetype MaxAddressLength = 2048;
const QString LoopbackHost = QStringLiteral("127.0.0.1");

bool IsLoopbackHttp(const QUrl& url) {
    return url.scheme() == QLatin1String("http") && url.host() == LoopbackHost;
}

// The issuer's path without the slash at its end: both well-known addresses are built on it.
QString PathOf(const QUrl& issuer) {
    // All trailing slashes are dropped: "/tenant//" gives "/tenant", and an issuer without a path
    // gives empty text.
    QString path = issuer.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

}  // namespace

// The detail is appended only for Unreachable and Damaged.
QString DiscoveryErrorText(DiscoveryError error, const QString& issuer, const QString& detail) {
    switch (error) {
        case DiscoveryError::None:
            return {};
        case DiscoveryError::Unreachable:
            return QStringLiteral("The sign-in issuer %1 cannot be reached").arg(issuer) +
                   (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
        case DiscoveryError::NotAnIssuer:
            return QStringLiteral("%1 is no OAuth sign-in issuer: it publishes no sign-in settings")
                .arg(issuer);
        case DiscoveryError::Damaged:
            return QStringLiteral("The sign-in settings that %1 publishes are damaged").arg(issuer) +
                   (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
        case DiscoveryError::Cancelled:
            return QStringLiteral("The sign-in was cancelled");
    }
    return {};
}

QList<QUrl> MetadataAddresses(const QUrl& issuer) {
    const QString path = PathOf(issuer);
    QUrl openId = issuer;
    openId.setPath(path + QStringLiteral("/.well-known/openid-configuration"), QUrl::StrictMode);
    // RFC 8414, 3.1: the well-known part goes between the host and the issuer's path.
    QUrl metadata = issuer;
    metadata.setPath(QStringLiteral("/.well-known/oauth-authorization-server") + path, QUrl::StrictMode);
    return {openId, metadata};
}

bool IsIssuerEndpoint(const QUrl& endpoint, const QUrl& issuer) {
    // An endpoint with user info or a fragment is refused; https to any host passes.
    if (!endpoint.isValid() || endpoint.host().isEmpty() || !endpoint.userInfo().isEmpty() ||
        endpoint.hasFragment())
        return false;
    if (endpoint.scheme() == QLatin1String("https")) return true;
    return IsLoopbackHttp(issuer) && IsLoopbackHttp(endpoint);
}

bool ParseIssuerMetadata(const QByteArray& document, const QString& issuer, OAuthEndpoints& endpoints,
                         QString& problem) {
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        problem = QStringLiteral("it is no JSON object");
        return false;
    }
    const QJsonObject object = json.object();
    const QJsonValue named = object.value(QStringLiteral("issuer"));
    // The issuer named in the document must equal the requested one character for character,
    // trailing slash included.
    if (!named.isString() || named.toString() != issuer) {
        problem = named.isString() ? QStringLiteral("it names another issuer")
                                   : QStringLiteral("it names no issuer");
        return false;
    }
    const QUrl issuerUrl(issuer, QUrl::StrictMode);
    // An endpoint as the document gives it; an absent optional one is empty.
    const auto endpoint = [&](const char* field, bool required, QUrl& url) {
        const QJsonValue value = object.value(QLatin1String(field));
        // Only an absent optional field counts as none; one present as null or a number is refused
        // like a bad address.
        if (value.isUndefined() && !required) return true;
        const QString text = value.toString();
        url = QUrl(text, QUrl::StrictMode);
        if (!value.isString() || text.size() > MaxAddressLength || !IsIssuerEndpoint(url, issuerUrl)) {
            problem =
                QStringLiteral("its %1 is %2")
                    .arg(QLatin1String(field), value.isUndefined() ? QStringLiteral("missing")
                                                                   : QStringLiteral("no https address"));
            url.clear();
            return false;
        }
        return true;
    };
    // Filled into a local copy, so the caller's endpoints change only when all three checks pass.
    OAuthEndpoints found;
    if (!endpoint("authorization_endpoint", true, found.Authorization) ||
        !endpoint("token_endpoint", true, found.Token) ||
        !endpoint("device_authorization_endpoint", false, found.Device))
        return false;
    endpoints = found;
    return true;
}

IssuerDiscovery::IssuerDiscovery(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), network_(network) {}

IssuerDiscovery::~IssuerDiscovery() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

bool IssuerDiscovery::Start(const QString& issuer) {
    const QUrl url(issuer, QUrl::StrictMode);
    // Refused without any change while busy, or for an address that has a query or fragment or
    // that IsIssuerAddress turns down.
    if (busy_ || !IsIssuerAddress(issuer.toStdString()) || !url.isValid() || url.hasQuery() ||
        url.hasFragment())
        return false;
    busy_ = true;
    issuer_ = issuer;
    addresses_ = MetadataAddresses(url);
    endpoints_ = {};
    error_ = DiscoveryError::None;
    errorText_.clear();
    Fetch();
    return true;
}

void IssuerDiscovery::Fetch() {
    // Takes the next well-known address off the list; OnReply calls Fetch again only while the
    // list is not empty.
    QNetworkRequest request(addresses_.takeFirst());
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(requestTimeoutMs_);
    // The document lives at the issuer's own address; a redirect elsewhere is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    tooLarge_ = false;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // An announced total over the limit aborts before the body arrives. An unknown total is
        // -1, and then only the received count matters.
        if (received <= MaxDocumentBytes && total <= MaxDocumentBytes) return;
        tooLarge_ = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply_ != reply || !busy_) return;  // cancelled meanwhile
        reply_ = nullptr;
        OnReply(reply);
    });
}

void IssuerDiscovery::OnReply(QNetworkReply* reply) {
    // tooLarge_ is checked first, since an aborted reply would otherwise look like an unreachable
    // issuer.
    if (tooLarge_) return Finish(DiscoveryError::Damaged, QStringLiteral("the document is too large"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || reply->error() == QNetworkReply::OperationCanceledError)
        return Finish(DiscoveryError::Unreachable, reply->errorString().left(200));
    // Reads one byte past the limit, so a body just over it is still caught below.
    const QByteArray body = reply->read(MaxDocumentBytes + 1);
    const bool isJson = reply->header(QNetworkRequest::ContentTypeHeader)
                            .toString()
                            .startsWith(QLatin1String("application/json"), Qt::CaseInsensitive);
    // A 200 answer counts as a document when its content type is JSON or its body begins with '{'.
    // Anything else, such as a 404 or an HTML page, sends the search to the next address, and
    // after both it ends as NotAnIssuer.
    if (status != 200 || (!isJson && !body.trimmed().startsWith('{'))) {
        // Not here: the other well-known address, then the verdict.
        if (!addresses_.isEmpty()) return Fetch();
        return Finish(DiscoveryError::NotAnIssuer);
    }
    if (body.size() > MaxDocumentBytes)
        return Finish(DiscoveryError::Damaged, QStringLiteral("the document is too large"));
    QString problem;
    if (!ParseIssuerMetadata(body, issuer_, endpoints_, problem))
        return Finish(DiscoveryError::Damaged, problem);
    Finish(DiscoveryError::None);
}

bool IssuerDiscovery::Wait() {
    if (busy_) {
        QEventLoop loop;
        connect(this, &IssuerDiscovery::Finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // True only with no error and a token endpoint found.
    return error_ == DiscoveryError::None && !endpoints_.Token.isEmpty();
}

void IssuerDiscovery::Cancel() {
    if (busy_) Finish(DiscoveryError::Cancelled);
}

void IssuerDiscovery::Finish(DiscoveryError error, const QString& detail) {
    // reply_ is cleared before the abort, so the finished handler ignores this reply.
    if (reply_) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->abort();
    }
    busy_ = false;
    addresses_.clear();
    error_ = error;
    errorText_ = DiscoveryErrorText(error, issuer_, detail);
    if (error != DiscoveryError::None) endpoints_ = {};
    emit Finished(error);
}
