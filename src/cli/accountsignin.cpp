/*
 * Signs an account in from the command line and checks the --signin option. SigninAccount selects
 * the account, starts an AccountSignin in device-code or browser flow, prints the steps from its
 * callbacks, waits for the outcome and reports failure or the provider. ParseSigninOption accepts
 * a value only when its pinned mechanism belongs to the secret kind it implies.
 */
#include "cli/accountsignin.h"

#include <QProcess>
#include <QUrl>

#include "app/accountsignin.h"
#include "app/appstate.h"
#include "app/veltrix.h"
#include "cli/commands.h"
#include "pop3/loginchoice.h"
#include "tables/printable.h"

namespace {

std::string Text(const QString& text) {
    return Printable(text.toStdString());
}

// Opens the sign-in address in the user's browser: the first program of
// $BROWSER, else xdg-open. The address is its one argument, with no shell in
// between; it carries no secret (PKCE's verifier stays here). False when no
// browser could be started: the printed address is then the way.
bool LaunchBrowser(const QUrl& url) {
    // $BROWSER may list programs separated by colons; only the first is tried, trimmed, so
    // "firefox:chromium" starts firefox.
    QString program = qEnvironmentVariable("BROWSER").section(QLatin1Char(':'), 0, 0).trimmed();
    if (program.isEmpty()) program = QStringLiteral("xdg-open");
    // Detached, the browser outlives this command; the address is passed in its encoded form.
    return QProcess::startDetached(program, {QString::fromLatin1(url.toEncoded())});
}

}  // namespace

bool ParseSigninOption(const std::string& text, SigninSettings& settings, std::string& error) {
    SigninSettings parsed;
    // "password" skips ParseSigninField and keeps parsed as default-constructed.
    if (text != "password" && !ParseSigninField(text, parsed, error)) return false;
    const SecretKind kind = parsed.Kind == SigninKind::OAuth ? SecretKind::OAuthToken : SecretKind::Password;
    // An empty mechanism pins none, so there is nothing to check.
    if (!parsed.Mechanism.empty() &&
        !MechanismsFor(kind).contains(QByteArray::fromStdString(parsed.Mechanism))) {
        error = "\"" + text + "\" is no sign-in method for " +
                (kind == SecretKind::OAuthToken ? "OAuth (OAUTHBEARER, XOAUTH2)"
                                                : "a password (SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, APOP, "
                                                  "PLAIN, LOGIN, USER)");
        return false;
    }
    // Settings are written only after every check passed, so a rejected value leaves the caller's
    // settings as they were.
    settings.Kind = parsed.Kind;
    settings.Mechanism = parsed.Mechanism;
    return true;
}

int SigninAccount(CliContext& cli, const Args& given) {
    Args args = given;
    // The flag is taken out first, so the count check below sees only the command word and the
    // account number.
    const bool browser = TakeFlag(args, "--browser");
    if (args.size() != 2)
        return UsageError(cli, AccountsCommand, "give the account number, and nothing else");
    std::string error;
    if (!SelectAccountArgument(*cli.State, args[1], true, error)) return Failure(cli, error);
    // The account number is read from the state that SelectAccountArgument just set.
    const int number = cli.State->Account.AccountRow;

    const std::unique_ptr<AccountSignin> started = cli.App->NewSignin();
    AccountSignin& signin = *started;
    QObject::connect(&signin, &AccountSignin::DeviceCodeReady,
                     [&cli](const QString& address, const QString& code) {
                         cli.Out << "To sign in, open " << Text(address)
                                 << " in a browser on any device and enter the code " << Text(code) << '\n'
                                 << std::flush;
                     });
    const auto openBrowser = [&cli](const QUrl& url) {
        cli.Out << "To sign in, open this address in a browser on this computer:\n"
                << Printable(url.toEncoded().toStdString()) << '\n'
                << std::flush;
        if (!LaunchBrowser(url)) cli.Out << "(no browser could be started; open it yourself)\n" << std::flush;
        // The address is already printed, so the sign-in goes on even when no browser started.
        return true;
    };
    if (!signin.Start(number, browser ? AccountSignin::Flow::Browser : AccountSignin::Flow::DeviceCode,
                      openBrowser)) {
        // An account not set up for OAuth gets the command that would set it up appended to the
        // error.
        if (signin.Result() == AccountSignin::Outcome::NotOAuth)
            return Failure(cli, signin.Error() + ": veltrix accounts set " + std::to_string(number) +
                                    " --signin oauth --provider NAME --client-id ID");
        return Failure(cli, signin.Error());
    }
    if (!signin.Wait()) return Failure(cli, signin.Error());
    // A missing refresh token is only a warning on Err; the command still succeeds.
    if (signin.WithoutRefreshToken())
        cli.Err
            << "veltrix: warning: the provider gave no refresh token (is offline_access among the scopes?); "
               "the sign-in lasts only as long as its access token\n";
    cli.Out << "Account " << number << " is signed in with " << signin.ProviderName() << '\n';
    return ExitOk;
}
