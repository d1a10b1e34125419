/*
 * Hands out OAuth access tokens for each account and renews them through OAuthClient with the
 * account's refresh token. AccessToken looks the account up, keeps one Held entry per account
 * number in held_, and calls Refresh only when the keeper asks for it. Refresh writes a rotated
 * refresh token through store_ before it is kept in memory.
 */
#include "accounts/accesstokens.h"

QString SignInAgainText(int account) {
    return QStringLiteral("sign in again with \"Sign in…\" in the account editor, or with: veltrix accounts signin %1")
        .arg(account);
}

OAuthAccessTokens::OAuthAccessTokens(QNetworkAccessManager& network, Lookup lookup, StoreRefreshToken store,
                                     Now now)
    : network_(network), lookup_(std::move(lookup)), store_(std::move(store)), now_(std::move(now)) {
    // Without a clock of its own, the current UTC time is used.
    if (!now_) now_ = [] { return QDateTime::currentDateTimeUtc(); };
}

bool OAuthAccessTokens::AccessToken(int account, bool renew, QByteArray& token, QString& error) {
    OAuthAccount found;
    if (!lookup_(account, found, error)) return false;
    if (found.RefreshToken.isEmpty()) {
        error = QStringLiteral("Account %1 is not signed in; %2").arg(account).arg(SignInAgainText(account));
        return false;
    }
    // operator[] makes an empty entry on an account's first request.
    Held& held = held_[account];
    // A new sign-in (or another client) replaced the refresh token: what was held belongs to the old one.
    if (held.RefreshToken != found.RefreshToken) held = {found.RefreshToken, {}};
    // A refused token is dropped before NeedsRefresh is asked.
    if (renew) held.Keeper.Forget();
    if (held.Keeper.NeedsRefresh(now_()) && !Refresh(account, found, held, error)) return false;
    token = held.Keeper.AccessToken();
    return true;
}

bool OAuthAccessTokens::Refresh(int account, const OAuthAccount& found, Held& held, QString& error) {
    OAuthClient client(&network_, found.Endpoints, found.ClientId, found.Scopes);
    client.SetClientSecret(found.ClientSecret);
    client.SetRequestTimeout(requestTimeoutMs_);
    // Any refusal to start is reported as the https error.
    if (!client.StartRefresh(found.RefreshToken)) {
        error = QStringLiteral("The sign-in provider's addresses must be https");
        return false;
    }
    if (!client.Wait()) {
        error = client.ErrorText();
        if (client.Error() == OAuthError::Revoked)
            error = QStringLiteral("The sign-in of account %1 has expired or was revoked; %2")
                        .arg(account)
                        .arg(SignInAgainText(account));
        return false;
    }
    const OAuthTokens tokens = client.Tokens();
    // An empty refresh token in the reply keeps the one already held and stored.
    if (!tokens.RefreshToken.isEmpty() && tokens.RefreshToken != found.RefreshToken) {
        // The provider rotated it: the old one may stop working at once.
        if (!store_(account, tokens.RefreshToken)) {
            error = QStringLiteral("The new sign-in of account %1 could not be stored; %2")
                        .arg(account)
                        .arg(SignInAgainText(account));
            return false;
        }
        // Without this, the next AccessToken would find the stored new token different from held
        // and throw the fresh access token away.
        held.RefreshToken = tokens.RefreshToken;
    }
    held.Keeper.Keep(tokens, now_());
    return true;
}
