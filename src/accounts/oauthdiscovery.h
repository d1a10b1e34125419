#pragma once
// Where an OAuth 2.0 issuer keeps its sign-in pages, for an account that names
// the issuer's address instead of a preset: the issuer's metadata document
// (OpenID Connect Discovery's "/.well-known/openid-configuration", else RFC
// 8414's "/.well-known/oauth-authorization-server"), fetched from the issuer
// itself, bounded in size and time and parsed strictly. The document must name
// the very issuer it was fetched for (RFC 8414, 3.3), so a server cannot send
// the sign-in elsewhere, and its endpoints must be https. Nothing in it is
// secret; what it gives is held in memory only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "accounts/oauthclient.h"

class QNetworkAccessManager;
class QNetworkReply;

enum class DiscoveryError {
    None,
    Unreachable,  // the issuer could not be reached, or did not answer in time
    NotAnIssuer,  // the address answers, but publishes no OAuth metadata
    Damaged,      // the metadata is too large, no JSON, names another issuer or lacks an endpoint
    Cancelled,
};

// The words a user reads: the issuer's address (made printable by whoever
// shows it) and, for a damaged document, what is wrong with it.
QString DiscoveryErrorText(DiscoveryError error, const QString& issuer, const QString& detail = {});

// Where the metadata of an issuer is looked for, in that order.
QList<QUrl> MetadataAddresses(const QUrl& issuer);

// An endpoint the metadata of issuer may name: https, or plain http to
// 127.0.0.1 when the issuer itself is there on plain http.
bool IsIssuerEndpoint(const QUrl& endpoint, const QUrl& issuer);

// Reads a metadata document of issuer (its address as the account names it);
// false with what is wrong. The device endpoint is optional.
bool ParseIssuerMetadata(const QByteArray& document, const QString& issuer, OAuthEndpoints& endpoints,
                         QString& problem);

class IssuerDiscovery : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxDocumentBytes = 64 * 1024;

    explicit IssuerDiscovery(QNetworkAccessManager* network, QObject* parent = nullptr);
    ~IssuerDiscovery() override;

    void SetRequestTimeout(int milliseconds) { requestTimeoutMs_ = milliseconds; }

    // Fetches the metadata of issuer (an address IsIssuerAddress takes); ends
    // with Finished. False when the address is none or a discovery is under way.
    bool Start(const QString& issuer);
    void Cancel();  // Finished(Cancelled) follows
    // Runs a nested event loop until it finishes; true when the endpoints are known.
    bool Wait();

    bool IsBusy() const { return busy_; }
    OAuthEndpoints Endpoints() const { return endpoints_; }
    DiscoveryError Error() const { return error_; }
    QString ErrorText() const { return errorText_; }
    QString Issuer() const { return issuer_; }

signals:
    void Finished(DiscoveryError error);

private:
    void Fetch();
    void OnReply(QNetworkReply* reply);
    void Finish(DiscoveryError error, const QString& detail = {});

    QNetworkAccessManager* network_;
    int requestTimeoutMs_ = OAuthClient::DefaultRequestTimeoutMs;
    bool busy_ = false;
    QString issuer_;
    QList<QUrl> addresses_;  // still to try
    QPointer<QNetworkReply> reply_;
    bool tooLarge_ = false;
    OAuthEndpoints endpoints_;
    DiscoveryError error_ = DiscoveryError::None;
    QString errorText_;
};
