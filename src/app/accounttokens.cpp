#include "app/accounttokens.h"

#include <QUrl>

#include "accounts/accountstore.h"
#include "accounts/oauthproviders.h"
#include "app/installsettings.h"

namespace {

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

bool ReadAccount(AppState& state, int account, OAuthAccount& found, QString& error) {
    AccountStore store(state.UsersTable, state.UsersFile, state.Cipher, state.Account);
    SigninSettings signin;
    std::string why;
    if (!store.Signin(account, signin, why)) {
        error = QStringLiteral("users.csv: account %1: %2").arg(account).arg(FromStd(why));
        return false;
    }
    OAuthProvider provider;
    if (!LoadOAuthProvider(FindInstallFile(state.ProgramFolder, "providers.csv"), signin.Provider, provider,
                           why)) {
        error = QStringLiteral("Account %1: %2").arg(account).arg(FromStd(why));
        return false;
    }
    found.Endpoints = {QUrl(FromStd(provider.AuthorizationUrl)), QUrl(FromStd(provider.TokenUrl)),
                       QUrl(FromStd(provider.DeviceUrl))};
    found.ClientId = FromStd(signin.ClientId);
    found.Scopes = FromStd(signin.Scopes.empty() ? provider.Scopes : signin.Scopes);
    found.ClientSecret = QByteArray::fromStdString(provider.ClientSecret);
    found.RefreshToken = QByteArray::fromStdString(store.RefreshToken(account));
    return true;
}

}  // namespace

std::unique_ptr<OAuthAccessTokens> MakeAccessTokens(AppState& state, QNetworkAccessManager& network,
                                                    OAuthAccessTokens::Now now) {
    return std::make_unique<OAuthAccessTokens>(
        network,
        [&state](int account, OAuthAccount& found, QString& error) {
            return ReadAccount(state, account, found, error);
        },
        [&state](int account, const QByteArray& token) {
            AccountStore store(state.UsersTable, state.UsersFile, state.Cipher, state.Account);
            return store.SetRefreshToken(account, token.toStdString());
        },
        std::move(now));
}
