#pragma once
// The access token an OAuth account logs in with. It is held in memory and
// renewed with the stored refresh token when there is none yet, shortly
// before it runs out, and after the server refused it; nobody is asked, so
// the autopilot keeps signing in for as long as the provider keeps the refresh
// token good. A refresh token the provider sends back in place of the old one
// is stored at once.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>

#include "accounts/oauthclient.h"

class QNetworkAccessManager;

// Where the mailbox gets the token for a login.
class AccessTokenSource {
public:
    virtual ~AccessTokenSource() = default;
    // A token for the next login of account number account; renew: the server
    // refused the last one. False with the reason in words; when the user must
    // sign in again, the reason says where.
    virtual bool AccessToken(int account, bool renew, QByteArray& token, QString& error) = 0;
};

// What a refresh needs of an account.
struct OAuthAccount {
    OAuthEndpoints Endpoints;
    QString ClientId;
    QString Scopes;
    QByteArray ClientSecret;  // see OAuthClient::SetClientSecret
    QByteArray RefreshToken;  // deciphered; empty: the account was never signed in
};

// Where to sign account number account in again, for an error text.
QString SignInAgainText(int account);

class OAuthAccessTokens : public AccessTokenSource {
public:
    // Reads an account; false with the reason (no such preset, a damaged record).
    using Lookup = std::function<bool(int account, OAuthAccount& found, QString& error)>;
    // Stores a new refresh token of an account; false when it could not be written.
    using StoreRefreshToken = std::function<bool(int account, const QByteArray& token)>;
    using Now = std::function<QDateTime()>;  // UTC

    OAuthAccessTokens(QNetworkAccessManager& network, Lookup lookup, StoreRefreshToken store, Now now = {});

    bool AccessToken(int account, bool renew, QByteArray& token, QString& error) override;
    void SetRequestTimeout(int milliseconds) { requestTimeoutMs_ = milliseconds; }

private:
    struct Held {
        QByteArray RefreshToken;  // the one the access token came from
        AccessTokenKeeper Keeper;
    };

    bool Refresh(int account, const OAuthAccount& found, Held& held, QString& error);

    QNetworkAccessManager& network_;
    Lookup lookup_;
    StoreRefreshToken store_;
    Now now_;
    int requestTimeoutMs_ = OAuthClient::DefaultRequestTimeoutMs;
    std::map<int, Held> held_;
};
