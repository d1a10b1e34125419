// veltrix accounts: list, add, change and delete the mail accounts of users.csv.

#include <termios.h>
#include <unistd.h>

#include "accounts/accountstore.h"
#include "app/veltrix.h"
#include "cli/accountsignin.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "tables/printable.h"

namespace {

// Shown by `accounts --help` and after each usage error of this command.
const char* kUsage =
    "Usage: veltrix accounts                      list the accounts and how each signs in (never a secret)\n"
    "       veltrix accounts add [OPTIONS]        add an account\n"
    "       veltrix accounts set N [OPTIONS]      change account N\n"
    "       veltrix accounts password N           set the password of account N\n"
    "       veltrix accounts delete N             delete account N (never account 1)\n"
    "       veltrix accounts signin N [--browser] sign OAuth account N in: with a code entered\n"
    "                                             in a browser on any device, or with a browser here\n"
    "\n"
    "Options:\n"
    "  --server S     POP3 server: a host name, or pop3s://host for TLS on any port\n"
    "  --email E      the account's e-mail address\n"
    "  --user U       POP3 user name\n"
    "  --port P       POP3 port (110 plain or STARTTLS, 995 TLS)\n"
    "  --signin HOW   password: the strongest method the server offers (the default);\n"
    "                 a method to pin: SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, APOP, PLAIN, LOGIN, USER;\n"
    "                 oauth: OAuth 2.0 (OAUTHBEARER or XOAUTH2, or pin one: \"oauth XOAUTH2\")\n"
    "  --provider P   OAuth: a provider of data/providers.csv (microsoft, google, ...)\n"
    "                 or an issuer's https address (its settings are fetched from it)\n"
    "  --client-id C  OAuth: the client id registered with the provider\n"
    "  --scopes S     OAuth: the scopes, blank-separated (default: the provider's)\n"
    "\n"
    "The password is read from standard input, or asked for without echo when\n"
    "standard input is a terminal; it is never taken from the command line.\n"
    "An OAuth account is signed in with `accounts signin N`; its refresh token is\n"
    "kept enciphered in users.csv and never shown.\n";

// One tab-separated line per account, rows 1 to Count: number, e-mail, server, user name, port and
// how it signs in.
int List(CliContext& cli) {
    AccountStore store = cli.App->Accounts();
    for (int r = 1; r <= store.Count(); ++r) {
        SigninSettings signin;
        std::string error;
        // A sign-in field that cannot be read does not stop the listing; its row shows "damaged:"
        // and the reason.
        std::string how = store.Signin(r, signin, error) ? DescribeSignin(signin) : "damaged: " + error;
        // Only a readable OAuth setting is checked: an OAuth account without a refresh token is
        // marked as not signed in.
        if (error.empty() && signin.Kind == SigninKind::OAuth && !store.HasRefreshToken(r))
            how += ", not signed in";
        cli.Out << r << '\t' << Printable(store.Email(r)) << '\t' << Printable(store.Server(r)) << '\t'
                << Printable(store.Username(r)) << '\t' << Printable(store.Port(r)) << '\t' << Printable(how)
                << '\n';
    }
    return ExitOk;
}

// Applies the sign-in options to the selected account's, unset ones kept.
bool SigninWithOptions(const SigninSettings& current, const std::string& how, const std::string& provider,
                       const std::string& clientId, const std::string& scopes, SigninSettings& signin,
                       std::string& error) {
    // Starts from the account's current settings, so each option left empty keeps its stored
    // value; an option therefore cannot clear a field.
    signin = current;
    // --signin is parsed first and provider, client id and scopes are laid over its result, so
    // they also apply to a method given in the same call.
    if (!how.empty() && !ParseSigninOption(how, signin, error)) return false;
    if (!provider.empty()) signin.Provider = provider;
    if (!clientId.empty()) signin.ClientId = clientId;
    if (!scopes.empty()) signin.Scopes = scopes;
    return true;
}

// Applies --server/--email/--user/--port and the sign-in options to the
// editor texts and saves them.
int SaveWithOptions(CliContext& cli, AccountStore& store, AccountForm form, const Args& args, size_t first) {
    std::string error;
    std::string how, provider, clientId, scopes;
    // The form already holds the account's texts, so only the options given change it; arguments
    // before `first` are the action and number.
    if (!ParseOptions(args, first,
                      {{"--server", &form.Server},
                       {"--email", &form.Email},
                       {"--user", &form.Username},
                       {"--port", &form.Port},
                       {"--signin", &how},
                       {"--provider", &provider},
                       {"--client-id", &clientId},
                       {"--scopes", &scopes}},
                      error))
        return UsageError(cli, AccountsCommand, error);
    // The row that Add or SelectAccountArgument selected before this call.
    const int row = cli.State->Account.AccountRow;
    SigninSettings current, signin;
    std::string damaged;
    // Its result is not checked: a damaged field only leaves `damaged` set, and the options below
    // can still replace it.
    store.Signin(row, current, damaged);  // a damaged field is what --signin repairs
    if (!SigninWithOptions(current, how, provider, clientId, scopes, signin, error))
        return UsageError(cli, AccountsCommand, error);
    // Checked only when --provider was given; a stored provider is not judged again.
    if (!provider.empty() && !cli.App->IsProviderChoice(provider))
        return UsageError(cli, AccountsCommand,
                          "the provider \"" + Printable(provider) +
                              "\" is neither a provider of data/providers.csv nor an issuer's https address");
    int port = 0;
    // Checked after the options are applied, whether the port came from --port or from the stored
    // text; "0", "65536" and "abc" all fail before anything is written.
    if (!ParseDecimal(form.Port, port) || port < 1 || port > 65535)
        return Failure(cli, "the port must be a number from 1 to 65535, not \"" + form.Port + "\"");
    // First, so that a damaged sign-in field is repaired before the account is read back.
    if ((signin != current || (!damaged.empty() && !how.empty())) && !store.SetSignin(row, signin))
        return Failure(cli, "could not write " + cli.State->UsersFile);
    try {
        if (!store.Save(form)) return Failure(cli, "could not write " + cli.State->UsersFile);
    } catch (const ConversionError& e) {
        return Failure(cli, e.what());
    }
    return ExitOk;
}

int Add(CliContext& cli, const Args& args) {
    AccountStore store = cli.App->Accounts();
    AccountForm form;
    try {
        // A failure to store the new account ends the command with status 1 before anything is
        // printed.
        form = store.Add();
    } catch (const AccountSaveError& e) {
        return Failure(cli, e.what());
    }
    cli.Out << "Added account " << cli.State->Account.AccountRow << '\n';
    // Only "add" was given: the new account keeps the values Add gave it.
    if (args.size() == 1) return ExitOk;
    return SaveWithOptions(cli, store, form, args, 1);
}

int Set(CliContext& cli, const Args& args) {
    // args[0] is "set", args[1] the account number, and the options start at args[2].
    if (args.size() < 2) return UsageError(cli, AccountsCommand, "which account? give its number");
    std::string error;
    // A bad stored port is exactly what `set --port` repairs.
    if (!SelectAccountArgument(*cli.State, args[1], true, error)) return Failure(cli, error);
    AccountStore store = cli.App->Accounts();
    AccountForm form = store.ModFormFromuser();
    // The form's port becomes the stored port text, so without --port the check in SaveWithOptions
    // judges exactly what is stored and quotes it in its message.
    form.Port = store.Port(cli.State->Account.AccountRow);
    return SaveWithOptions(cli, store, form, args, 2);
}

std::string ReadPassword(CliContext& cli) {
    std::string password;
    // Piped input: the first line is the password, and a carriage return left by a CRLF line end
    // is dropped.
    if (!cli.Interactive) {
        std::getline(cli.In, password);
        if (!password.empty() && password.back() == '\r') password.pop_back();
        return password;
    }
    // The prompt goes to standard error so standard output carries only results.
    cli.Err << "New password: " << std::flush;
    termios old{};
    // When the terminal settings cannot be read, the password is still read, but with echo on.
    const bool canHide = tcgetattr(STDIN_FILENO, &old) == 0;
    if (canHide) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHO is cleared only on a copy; TCSAFLUSH also discards input typed before the prompt.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::getline(cli.In, password);
    // The saved settings are restored right after the line is read, so echo returns before any
    // further output.
    if (canHide) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // Ends the prompt line, since the Enter key was not echoed.
    cli.Err << '\n';
    return password;
}

int Password(CliContext& cli, const Args& args) {
    // Exactly "password" and the number; any extra argument is refused.
    if (args.size() != 2)
        return UsageError(cli, AccountsCommand, "give the account number, and nothing else");
    std::string error;
    // Unlike `set` and `delete`, a stored port that is no number stops this action.
    if (!SelectAccountArgument(*cli.State, args[1], false, error)) return Failure(cli, error);
    const int number = cli.State->Account.AccountRow;
    AccountStore store = cli.App->Accounts();
    AccountForm form = store.ModFormFromuser();
    form.Password = ReadPassword(cli);
    // An empty line or the end of input leaves the stored password untouched.
    if (form.Password.empty()) return Failure(cli, "no password given; nothing changed");
    try {
        if (!store.Save(form)) return Failure(cli, "could not write " + cli.State->UsersFile);
    } catch (const ConversionError& e) {
        return Failure(cli, e.what());
    }
    cli.Out << "Password of account " << number << " saved\n";
    return ExitOk;
}

int Delete(CliContext& cli, const Args& args) {
    if (args.size() != 2)
        return UsageError(cli, AccountsCommand, "give the account number, and nothing else");
    std::string error;
    // Deleting an account does not need its port.
    if (!SelectAccountArgument(*cli.State, args[1], true, error)) return Failure(cli, error);
    // Kept before Delete, which afterwards selects the account before this one.
    const int number = cli.State->Account.AccountRow;
    // The first account is refused before anything is changed.
    if (number == 1) return Failure(cli, "account 1 cannot be deleted");
    AccountStore store = cli.App->Accounts();
    try {
        store.Delete();
    } catch (const AccountSaveError& e) {
        return Failure(cli, e.what());
    } catch (const ConversionError& e) {
        // Deleted and saved; only selecting the account before it failed.
        cli.Err << "veltrix: warning: " << e.what() << '\n';
    }
    cli.Out << "Deleted account " << number << '\n';
    return ExitOk;
}

int Run(CliContext& cli, const Args& args) {
    // No action, or "list", lists; every other action gets the whole args, with its own name at
    // args[0].
    if (args.empty() || args[0] == "list") return List(cli);
    if (args[0] == "add") return Add(cli, args);
    if (args[0] == "set") return Set(cli, args);
    if (args[0] == "password") return Password(cli, args);
    if (args[0] == "delete") return Delete(cli, args);
    if (args[0] == "signin") return SigninAccount(cli, args);
    return UsageError(cli, AccountsCommand, "unknown action \"" + args[0] + "\"");
}

}  // namespace

// Its name, the summary the general help lists, the usage text and the Run that dispatches on the
// action.
const Command AccountsCommand{"accounts", "list, add, change and delete mail accounts", kUsage, Run};
