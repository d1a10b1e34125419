/*
 * Builds an OAuthAccessTokens with two callbacks: one reads an account's client id, refresh token,
 * endpoints, scopes and client secret, the other writes a new refresh token back to users.csv.
 * Preset accounts take their endpoints from providers.csv on every read. Issuer accounts ask the
 * issuer's metadata once, blocking in a nested event loop, and keep the endpoints in a map owned
 * by the reading callback. Only discoveries that succeed are kept, keyed by the Provider text
 * exactly as written.
 */
#include "app/accounttokens.h"

#include <QUrl>

#include <map>
#include <string>

#include "accounts/accountstore.h"
#include "accounts/oauthdiscovery.h"
#include "accounts/oauthproviders.h"
#include "app/installsettings.h"

namespace {

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// The endpoints of issuers already asked, for the life of the program: not
// secret, and an issuer's metadata seldom changes.
using IssuerEndpoints = std::map<std::string, OAuthEndpoints>;

// Issuer accounts get only the account's own scopes and no client secret; with no refresh token
// stored, the endpoints are left as they were and no request is made.
bool IssuerAccount(QNetworkAccessManager& network, IssuerEndpoints& known, const SigninSettings& signin,
                   int account, OAuthAccount& found, QString& error) {
    found.Scopes = FromStd(signin.Scopes);
    if (found.RefreshToken.isEmpty()) return true;  // never signed in: nothing to ask the issuer yet
    auto endpoints = known.find(signin.Provider);
    if (endpoints == known.end()) {
        IssuerDiscovery discovery(&network);
        // When Start refuses, discovery.Error() is still None, hence the fixed message; a failed
        // Wait leaves an error and its text.
        if (!discovery.Start(FromStd(signin.Provider)) || !discovery.Wait()) {
            error = QStringLiteral("Account %1: %2")
                        .arg(account)
                        .arg(discovery.Error() == DiscoveryError::None ? QStringLiteral("no issuer's address")
                                                                       : discovery.ErrorText());
            return false;
        }
        // emplace returns the new entry's iterator as first, so endpoints points at it for the
        // line below.
        endpoints = known.emplace(signin.Provider, discovery.Endpoints()).first;
    }
    found.Endpoints = endpoints->second;
    return true;
}

bool ReadAccount(AppState& state, QNetworkAccessManager& network, IssuerEndpoints& known, int account,
                 OAuthAccount& found, QString& error) {
    // A new store per call, so each read sees the users table as it is then.
    AccountStore store(state.UsersTable, state.UsersFile, state.Cipher, state.Account);
    SigninSettings signin;
    std::string why;
    if (!store.Signin(account, signin, why)) {
        error = QStringLiteral("users.csv: account %1: %2").arg(account).arg(FromStd(why));
        return false;
    }
    found.ClientId = FromStd(signin.ClientId);
    // Read before the branch because IssuerAccount decides on it whether to ask the issuer at all.
    found.RefreshToken = QByteArray::fromStdString(store.RefreshToken(account));
    if (IsIssuerAddress(signin.Provider)) return IssuerAccount(network, known, signin, account, found, error);
    OAuthProvider provider;
    if (!LoadOAuthProvider(FindInstallFile(state.ProgramFolder, "providers.csv"), signin.Provider, provider,
                           why)) {
        error = QStringLiteral("Account %1: %2").arg(account).arg(FromStd(why));
        return false;
    }
    found.Endpoints = {QUrl(FromStd(provider.AuthorizationUrl)), QUrl(FromStd(provider.TokenUrl)),
                       QUrl(FromStd(provider.DeviceUrl))};
    found.Scopes = FromStd(signin.Scopes.empty() ? provider.Scopes : signin.Scopes);
    found.ClientSecret = QByteArray::fromStdString(provider.ClientSecret);
    return true;
}

}  // namespace

std::unique_ptr<OAuthAccessTokens> MakeAccessTokens(AppState& state, QNetworkAccessManager& network,
                                                    OAuthAccessTokens::Now now) {
    // state and network are captured by reference and must outlive the returned object; the map is
    // held by shared_ptr so every copy of the callback shares one cache.
    return std::make_unique<OAuthAccessTokens>(
        network,
        [&state, &network, known = std::make_shared<IssuerEndpoints>()](int account, OAuthAccount& found,
                                                                        QString& error) {
            return ReadAccount(state, network, *known, account, found, error);
        },
        [&state](int account, const QByteArray& token) {
            AccountStore store(state.UsersTable, state.UsersFile, state.Cipher, state.Account);
            return store.SetRefreshToken(account, token.toStdString());
        },
        std::move(now));
}
