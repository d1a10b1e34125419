#include "cli/accountsignin.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include "accounts/accountstore.h"
#include "accounts/oauthclient.h"
#include "accounts/oauthproviders.h"
#include "app/appstate.h"
#include "app/installsettings.h"
#include "cli/commands.h"
#include "pop3/loginchoice.h"
#include "tables/printable.h"

namespace {

std::string Text(const QString& text) {
    return Printable(text.toStdString());
}

// The preset the account names; false with the reason when there is none.
bool ProviderOf(const AppState& s, const SigninSettings& signin, OAuthProvider& provider,
                std::string& error) {
    return LoadOAuthProvider(FindInstallFile(s.ProgramFolder, "providers.csv"), signin.Provider, provider, error);
}

}  // namespace

bool ParseSigninOption(const std::string& text, SigninSettings& settings, std::string& error) {
    SigninSettings parsed;
    if (text != "password" && !ParseSigninField(text, parsed, error)) return false;
    const SecretKind kind = parsed.Kind == SigninKind::OAuth ? SecretKind::OAuthToken : SecretKind::Password;
    if (!parsed.Mechanism.empty() &&
        !MechanismsFor(kind).contains(QByteArray::fromStdString(parsed.Mechanism))) {
        error = "\"" + text + "\" is no sign-in method for " +
                (kind == SecretKind::OAuthToken ? "OAuth (OAUTHBEARER, XOAUTH2)"
                                                : "a password (SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, APOP, "
                                                  "PLAIN, LOGIN, USER)");
        return false;
    }
    settings.Kind = parsed.Kind;
    settings.Mechanism = parsed.Mechanism;
    return true;
}

int SigninAccount(CliContext& cli, const Args& given) {
    Args args = given;
    const bool browser = TakeFlag(args, "--browser");
    if (args.size() != 2)
        return UsageError(cli, AccountsCommand, "give the account number, and nothing else");
    std::string error;
    if (!SelectAccountArgument(*cli.state, args[1], true, error)) return Failure(cli, error);
    AppState& s = *cli.state;
    const int number = s.Account.AccountRow;
    AccountStore store(s.UsersTable, s.UsersFile, s.Cipher, s.Account);
    SigninSettings signin;
    if (!store.Signin(number, signin, error))
        return Failure(cli, "account " + std::to_string(number) + ": " + error);
    if (signin.Kind != SigninKind::OAuth)
        return Failure(
            cli, "account " + std::to_string(number) +
                     " signs in with a password; make it an OAuth account first: veltrix accounts set " +
                     std::to_string(number) + " --signin oauth --provider NAME --client-id ID");
    if (signin.ClientId.empty())
        return Failure(cli, "account " + std::to_string(number) + " has no client id (--client-id)");
    OAuthProvider provider;
    if (!ProviderOf(s, signin, provider, error)) return Failure(cli, error);

    QNetworkAccessManager network;
    const OAuthEndpoints endpoints{QUrl(QString::fromStdString(provider.AuthorizationUrl)),
                                   QUrl(QString::fromStdString(provider.TokenUrl)),
                                   QUrl(QString::fromStdString(provider.DeviceUrl))};
    const std::string scopes = signin.Scopes.empty() ? provider.Scopes : signin.Scopes;
    OAuthClient client(&network, endpoints, QString::fromStdString(signin.ClientId),
                       QString::fromStdString(scopes));
    client.SetClientSecret(QByteArray::fromStdString(provider.ClientSecret));
    QObject::connect(&client, &OAuthClient::DeviceCodeReady,
                     [&cli](const QString& address, const QString& code) {
                         cli.out << "To sign in, open " << Text(address)
                                 << " in a browser on any device and enter the code " << Text(code) << '\n'
                                 << std::flush;
                     });
    const bool started = browser ? client.StartBrowserSignin([&cli](const QUrl& url) {
        cli.out << "To sign in, open this address in a browser on this computer:\n"
                << Printable(url.toEncoded().toStdString()) << '\n'
                << std::flush;
    })
                                 : client.StartDeviceSignin();
    if (!started)
        return Failure(cli, client.Error() == OAuthError::None
                                ? "the provider's addresses in data/providers.csv must be https"
                                : Text(client.ErrorText()));
    if (!client.Wait()) return Failure(cli, Text(client.ErrorText()));

    if (!store.SetRefreshToken(number, client.Tokens().RefreshToken.toStdString()))
        return Failure(cli, "could not write " + s.UsersFile);
    if (client.Tokens().RefreshToken.isEmpty())
        cli.err
            << "veltrix: warning: the provider gave no refresh token (is offline_access among the scopes?); "
               "the sign-in lasts only as long as its access token\n";
    cli.out << "Account " << number << " is signed in with " << Printable(provider.Name) << '\n';
    return ExitOk;
}
