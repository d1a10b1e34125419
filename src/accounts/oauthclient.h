#pragma once
// OAuth 2.0 sign-in of a mail account, on QNetworkAccessManager:
// - the authorization code flow with PKCE (RFC 7636) and a loopback redirect
//   (RFC 8252): the system browser shows the provider's page, which sends the
//   browser back to a one-shot listener of ours on 127.0.0.1;
// - the device-code flow (RFC 8628) for a machine without a browser: the user
//   opens the address on another device and types the code shown;
// - the refresh of an access token with the stored refresh token.
// Every reply is bounded in size and time and parsed strictly. Tokens are
// never put into an error text; the texts from the provider that are passed
// on are whoever shows them to make printable.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpServer;
class QTcpSocket;
class QTimer;

struct OAuthEndpoints {
    QUrl Authorization;  // the browser's sign-in page
    QUrl Token;          // codes and refresh tokens are exchanged here
    QUrl Device;         // the device-code flow starts here; empty: none
};

// A provider's addresses must be https; plain http only to this computer.
bool IsAcceptableEndpoint(const QUrl& url);

struct OAuthTokens {
    QByteArray AccessToken;
    QByteArray RefreshToken;  // empty when the provider sent none (a refresh keeps the old one)
    QDateTime ExpiresAt;      // UTC
};

enum class OAuthError {
    None,
    Unreachable,   // the provider could not be reached, or did not answer in time
    Revoked,       // the refresh token (or the code) is no longer good: sign in again
    Cancelled,     // the user turned the sign-in down, closed it, or let it run out
    Refused,       // the provider refused the request for another reason (client id, scope, ...)
    BadReply,      // the provider's answer was no valid token reply
    NotSupported,  // the provider has no device-code flow
};

// The words a user reads for an error; detail (the provider's own, if any) is added.
QString OAuthErrorText(OAuthError error, const QString& detail = {});

// PKCE (RFC 7636): a fresh verifier and its S256 challenge.
QByteArray NewCodeVerifier();
QByteArray CodeChallenge(const QByteArray& verifier);

class OAuthClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxReplyBytes = 64 * 1024;
    static constexpr int DefaultRequestTimeoutMs = 30000;
    static constexpr int DefaultBrowserTimeoutMs = 5 * 60 * 1000;

    OAuthClient(QNetworkAccessManager* network, OAuthEndpoints endpoints, QString clientId, QString scopes,
                QObject* parent = nullptr);
    ~OAuthClient() override;

    // Some providers (Google) ask an installed program for the "client secret"
    // that came with its client id. It proves nothing, as anyone can read it
    // out of the program, so it is a setting (data/providers.csv), not a secret.
    void SetClientSecret(const QByteArray& secret) { clientSecret_ = secret; }
    void SetRequestTimeout(int milliseconds) { requestTimeoutMs_ = milliseconds; }
    void SetBrowserTimeout(int milliseconds) { browserTimeoutMs_ = milliseconds; }
    // The shortest pause between two polls of the device-code flow (providers
    // ask for 5 s; a test asks for less).
    void SetMinimumPollInterval(int milliseconds) { minimumPollMs_ = milliseconds; }

    // The browser flow: listens on 127.0.0.1, then hands the sign-in address to
    // openBrowser (QDesktopServices::openUrl in the program). Ends with Finished.
    bool StartBrowserSignin(const std::function<void(const QUrl&)>& openBrowser);
    // The device-code flow: DeviceCodeReady tells what to show; ends with Finished.
    bool StartDeviceSignin();
    // A new access token from the refresh token; ends with Finished.
    bool StartRefresh(const QByteArray& refreshToken);
    // Stops whatever runs; Finished(Cancelled) follows.
    void Cancel();

    // Runs a nested event loop until the flow under way finishes; true when it
    // got tokens. For the command line and the mailbox's waiting login.
    bool Wait();

    bool IsBusy() const { return busy_; }
    OAuthTokens Tokens() const { return tokens_; }
    OAuthError Error() const { return error_; }
    QString ErrorText() const { return errorText_; }
    QUrl RedirectUri() const { return redirectUri_; }

signals:
    void DeviceCodeReady(const QString& verificationUri, const QString& userCode);
    void Finished(OAuthError error);

private:
    enum class Grant {
        None,
        AuthorizationCode,
        DeviceCode,
        Refresh
    };

    void OnBrowserConnection();
    void OnRedirectRequest(QTcpSocket* socket);
    void RequestToken(QList<std::pair<QByteArray, QByteArray>> form);
    void RequestDeviceCode();
    void Post(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& form,
              void (OAuthClient::*handler)(QNetworkReply*));
    void OnTokenReply(QNetworkReply* reply);
    void OnDeviceCodeReply(QNetworkReply* reply);
    void PollDeviceCode();
    void Finish(OAuthError error, const QString& detail = {});
    void StopListening();

    QNetworkAccessManager* network_;
    OAuthEndpoints endpoints_;
    QString clientId_;
    QString scopes_;
    QByteArray clientSecret_;
    int requestTimeoutMs_ = DefaultRequestTimeoutMs;
    int browserTimeoutMs_ = DefaultBrowserTimeoutMs;
    int minimumPollMs_ = 1000;

    bool busy_ = false;
    Grant grant_ = Grant::None;
    QByteArray verifier_;
    QByteArray state_;
    QUrl redirectUri_;
    QTcpServer* listener_ = nullptr;
    QTimer* timer_ = nullptr;  // the browser step's limit, and the device flow's polls
    QPointer<QNetworkReply> reply_;
    QByteArray deviceCode_;
    int pollMs_ = 5000;
    QDateTime deviceExpiresAt_;
    QByteArray oldRefreshToken_;

    OAuthTokens tokens_;
    OAuthError error_ = OAuthError::None;
    QString errorText_;
};

// When an account's access token must be renewed: when there is none, shortly
// before it runs out (so a login under way never carries a dying token), and
// after the server refused it. Held in memory only.
class AccessTokenKeeper {
public:
    // Renewed this long before it runs out; a token that lives shorter than
    // twice as long is renewed halfway, so it serves more than one login.
    static constexpr qint64 MarginSeconds = 300;

    bool NeedsRefresh(const QDateTime& now) const { return accessToken_.isEmpty() || now > renewAt_; }
    void Keep(const OAuthTokens& tokens, const QDateTime& now = QDateTime::currentDateTimeUtc()) {
        accessToken_ = tokens.AccessToken;
        const qint64 lifetime = std::max<qint64>(0, now.secsTo(tokens.ExpiresAt));
        renewAt_ = tokens.ExpiresAt.addSecs(-std::min(MarginSeconds, lifetime / 2));
    }
    void Forget() { accessToken_.clear(); }  // the server refused it
    QByteArray AccessToken() const { return accessToken_; }

private:
    QByteArray accessToken_;
    QDateTime renewAt_;
};
