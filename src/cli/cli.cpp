#include "cli/cli.h"

#include <algorithm>
#include <memory>

#include "accounts/accountstore.h"
#include "app/veltrix.h"
#include "cli/commands.h"
#include "tables/printable.h"

namespace {

const char* kGeneralHelp =
    "Usage: veltrix [--home DIR]                    open the window\n"
    "       veltrix --demo                          try the window on a demo mailbox\n"
    "       veltrix [--home DIR] COMMAND [ARGS...]  run a command\n"
    "\n"
    "Veltrix cleans POP3 mailboxes: it reads only the headers of waiting mail,\n"
    "sorts every message into good and bad mail, and deletes what you mark.\n"
    "\n"
    "Options:\n"
    "  --home DIR   the program folder holding data/ and backup/\n"
    "               (default: the folder of the veltrix program)\n"
    "  --help       show this help; COMMAND --help shows a command's help\n"
    "\n"
    "Commands:\n";

std::string GeneralHelp() {
    std::string text = kGeneralHelp;
    for (const Command& c : Commands()) {
        std::string name = c.name;
        name.resize(12, ' ');
        text += "  " + name + c.summary + "\n";
    }
    return text;
}

}  // namespace

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = AllCommands();
    return commands;
}

bool WantsHelp(const Args& args) {
    for (const auto& a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

int UsageError(CliContext& cli, const Command& command, const std::string& message) {
    cli.err << "veltrix " << command.name << ": " << message << "\n\n" << command.usage;
    return ExitUsage;
}

int Failure(CliContext& cli, const std::string& message) {
    cli.err << "veltrix: " << Printable(message) << "\n";
    return ExitFailure;
}

bool TakeFlag(Args& args, const std::string& flag) {
    const auto kept = std::remove(args.begin(), args.end(), flag);
    const bool found = kept != args.end();
    args.erase(kept, args.end());
    return found;
}

bool ParseOptions(const Args& args, size_t first, std::vector<std::pair<std::string, std::string*>> options,
                  std::string& error) {
    for (size_t i = first; i < args.size(); ++i) {
        bool known = false;
        for (auto& [name, target] : options) {
            if (args[i] != name) continue;
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            *target = args[++i];
            known = true;
            break;
        }
        if (!known) {
            error = "unknown argument \"" + args[i] + "\"";
            return false;
        }
    }
    return true;
}

bool SelectAccountArgument(AppState& s, const std::string& text, bool portMayBeBad, std::string& error) {
    AccountStore store = AccountsOf(s);
    int number = 0;
    if (!ParseDecimal(text, number) || number < 1) {
        error = "\"" + text + "\" is not an account number";
        return false;
    }
    if (number > store.Count()) {
        error = "there is no account " + text + " (there are " + std::to_string(store.Count()) +
                "; see veltrix accounts)";
        return false;
    }
    try {
        store.Select(number);
    } catch (const ConversionError& e) {
        error = e.what();
        return portMayBeBad;
    }
    return true;
}

int RunCommandLine(const Args& argv, const std::string& defaultHome, CliContext& cli) {
    std::string home = defaultHome;
    size_t i = 0;
    while (i < argv.size() && argv[i].rfind("--", 0) == 0) {
        if (argv[i] == "--home") {
            if (i + 1 >= argv.size()) {
                cli.err << "veltrix: --home needs a folder\n\n" << GeneralHelp();
                return ExitUsage;
            }
            home = argv[i + 1];
            i += 2;
        } else if (argv[i] == "--help") {
            cli.out << GeneralHelp();
            return ExitOk;
        } else {
            cli.err << "veltrix: unknown option \"" << argv[i] << "\"\n\n" << GeneralHelp();
            return ExitUsage;
        }
    }
    if (i >= argv.size()) {
        cli.out << GeneralHelp();
        return ExitOk;
    }
    const std::string name = argv[i];
    const Args args(argv.begin() + static_cast<long>(i) + 1, argv.end());
    for (const Command& command : Commands()) {
        if (name != command.name) continue;
        if (WantsHelp(args)) {
            cli.out << command.usage;
            return ExitOk;
        }
        // Every command starts like the window does, so a first run creates the data files.
        std::unique_ptr<Veltrix> app;
        try {
            app = std::make_unique<Veltrix>(home);
            for (const auto& warning : app->Report().Warnings)
                cli.err << "veltrix: warning: " << Printable(warning) << "\n";
        } catch (const std::exception& e) {
            return Failure(cli, e.what());
        }
        cli.app = app.get();
        cli.state = &app->State();
        const int status = command.run(cli, args);
        cli.app = nullptr;
        cli.state = nullptr;
        return status;
    }
    cli.err << "veltrix: unknown command \"" << name << "\"\n\n" << GeneralHelp();
    return ExitUsage;
}
