/*
 * Parses the global options in front of a command, finds the command in the table Commands()
 * returns, and runs it on a started Veltrix program. Before a command runs, the program folder is
 * chosen or made, the lock wait is set and, for the commands ChangesData names, the data folder's
 * lock is taken and held to the end. Each command reaches the program and its state through
 * CliContext, whose pointers are set only while its Run executes. Help, version and errors in the
 * global options return before any folder is made.
 */
#include "cli/cli.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "accounts/accountstore.h"
#include "app/veltrix.h"
#include "cli/commands.h"
#include "tables/folderlock.h"
#include "tables/printable.h"
#include "tables/safefile.h"

namespace {

const char* kUsage =
    "Usage: veltrix [--home DIR]                    open the window\n"
    "       veltrix [--home DIR] --demo             try the window on a demo mailbox\n"
    "                                               (in the settings of DIR, never changing them)\n"
    "       veltrix [--home DIR] COMMAND [ARGS...]  run a command\n"
    "\n"
    "Veltrix cleans POP3 mailboxes: it reads only the headers of waiting mail,\n"
    "sorts every message into good and bad mail, and deletes what you mark.\n"
    "\n"
    "Options:\n"
    "  --home DIR   the program folder holding data/ and backup/; without it:\n"
    "               $VELTRIX_HOME, else the program's own folder when it holds a\n"
    "               writable data/ (a build or a portable copy), else\n"
    "               $XDG_DATA_HOME/veltrix (~/.local/share/veltrix)\n";

const char* kMoreOptions =
    "  --wait SECONDS  how long a command that changes data waits while\n"
    "               another Veltrix is at work in the same folder (default 30)\n"
    "  --help       show this help; COMMAND --help shows a command's help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 done, 1 failed (the reason is on standard error), 2 bad\n"
    "usage, 75 another Veltrix was at work in the folder the whole wait and\n"
    "nothing was changed (run the command again later).\n"
    "\n"
    "Commands:\n";

// Names the folder this run would use, without making it.
std::string DefaultFolderLine(const ProgramFolderSources& sources) {
    // The false asks ChooseProgramFolder not to create the folder, so showing help leaves the disk
    // as it was.
    try {
        return "               Here: " + Printable(ChooseProgramFolder(sources, false).Path) + "\n";
    } catch (const StartupError&) {
        return "               Here: none (neither XDG_DATA_HOME nor HOME is set)\n";
    }
}

std::string GeneralHelp(const ProgramFolderSources& sources) {
    std::string text = kUsage + DefaultFolderLine(sources) + kMoreOptions;
    for (const Command& c : Commands()) {
        std::string name = c.Name;
        // Pads each name with blanks to 12 characters so the summaries start in one column;
        // "accounts" gets four blanks.
        name.resize(12, ' ');
        text += "  " + name + c.Summary + "\n";
    }
    return text;
}

// The folder without --home; a folder made now is named, so the user knows
// where the data went.
std::string DefaultFolder(const ProgramFolderSources& sources, CliContext& cli) {
    const ProgramFolder folder = ChooseProgramFolder(sources, true);
    // Only a folder made by this call is announced, and on standard error, so standard output
    // stays the command's own.
    if (folder.Created)
        cli.Err << "veltrix: keeping your data in " << Printable(folder.Path) << " (made it now)\n";
    return folder.Path;
}

// The commands that change data files hold the program folder's lock from
// start-up to their end, so two of them never interleave their reads and
// saves. `autopilot` takes it for each cycle instead (it runs for days), and
// `scan` only for the count it adds to conf.csv.
bool ChangesData(const std::string& command, const Args& args) {
    if (command == "clean") return true;
    // `accounts` alone only lists; any argument after it, even "list", takes the lock.
    if (command == "accounts") return !args.empty();
    if (command == "list")
        return args.size() >= 2 && std::find(args.begin(), args.end(), "--dry-run") == args.end();
    // Only --clear as the first argument writes; every other `log` call just reads.
    if (command == "log") return !args.empty() && args[0] == "--clear";
    return false;
}

// The folder whose lock guards the data files (see FolderLock).
std::string DataFolderOf(std::string home) {
    // Puts exactly one slash before data: "/x" and "/x/" both give "/x/data"; an empty home gives
    // the relative "data".
    if (!home.empty() && home.back() != '/') home += '/';
    return home + "data";
}

constexpr int DefaultWaitSeconds = 30;
// One day, the largest --wait accepted.
constexpr int MaxWaitSeconds = 24 * 3600;

}  // namespace

const std::vector<Command>& Commands() {
    // Built once, on the first call, from AllCommands; later calls return the same vector.
    static const std::vector<Command> commands = AllCommands();
    return commands;
}

bool WantsHelp(const Args& args) {
    // Any position counts, so `COMMAND x --help` shows help instead of running.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

int UsageError(CliContext& cli, const Command& command, const std::string& message) {
    // The message is followed by a blank line and the command's full usage text; the status is 2.
    cli.Err << "veltrix " << command.Name << ": " << message << "\n\n" << command.Usage;
    return ExitUsage;
}

int Failure(CliContext& cli, const std::string& message) {
    // The message passes through Printable, so control bytes in an exception text reach the
    // terminal only in printable form.
    cli.Err << "veltrix: " << Printable(message) << "\n";
    return ExitFailure;
}

std::string ColumnText(std::string value) {
    // Tabs become blanks before Printable sees them, so "a\tb" stays in one column as "a b".
    std::replace(value.begin(), value.end(), '\t', ' ');
    return Printable(value);
}

bool TakeFlag(Args& args, const std::string& flag) {
    // std::remove moves the elements that differ from flag to the front and returns the new end;
    // whatever lies past it matched. For {"--dry-run","1","--dry-run"} the kept part is {"1"} and
    // the result is true.
    const auto kept = std::remove(args.begin(), args.end(), flag);
    const bool found = kept != args.end();
    args.erase(kept, args.end());
    return found;
}

bool ParseOptions(const Args& args, size_t first, std::vector<std::pair<std::string, std::string*>> options,
                  std::string& error) {
    // Arguments before `first`, such as an action and an account number, are left to the caller;
    // from there on each argument must be a known option followed by its value.
    for (size_t i = first; i < args.size(); ++i) {
        bool known = false;
        // Names are matched exactly; an option given twice keeps its last value.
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
    // Only a decimal number of at least 1 passes; "0", "-1" and "two" all fail here.
    if (!ParseDecimal(text, number) || number < 1) {
        error = "\"" + text + "\" is not an account number";
        return false;
    }
    // Checked before selecting, so the message can state how many accounts exist.
    if (number > store.Count()) {
        error = "there is no account " + text + " (there are " + std::to_string(store.Count()) +
                "; see veltrix accounts)";
        return false;
    }
    try {
        store.Select(number);
    } catch (const ConversionError& e) {
        error = e.what();
        // The error text is set either way; with portMayBeBad the caller gets true and may ignore
        // it.
        return portMayBeBad;
    }
    return true;
}

int RunCommandLine(const Args& argv, const std::string& defaultHome, CliContext& cli) {
    ProgramFolderSources fixed;
    fixed.Chosen = defaultHome;
    return RunCommandLine(argv, fixed, cli);
}

int RunCommandLine(const Args& argv, const ProgramFolderSources& sources, CliContext& cli) {
    std::string home;
    int waitSeconds = DefaultWaitSeconds;
    size_t i = 0;
    // Global options are read only while arguments begin with "--"; the first other argument is
    // the command and the rest go to it unread, so `veltrix clean --home D` hands --home to clean.
    while (i < argv.size() && argv[i].rfind("--", 0) == 0) {
        if (argv[i] == "--wait") {
            // A missing, non-decimal, negative or over-a-day value is refused; "--wait 0" is
            // accepted.
            if (i + 1 >= argv.size() || !ParseDecimal(argv[i + 1], waitSeconds) || waitSeconds < 0 ||
                waitSeconds > MaxWaitSeconds) {
                cli.Err << "veltrix: --wait needs a number of seconds (0 to " << MaxWaitSeconds << ")\n\n"
                        << GeneralHelp(sources);
                return ExitUsage;
            }
            i += 2;
        } else if (argv[i] == "--home") {
            // An empty folder is refused because an empty home later means the default folder is
            // chosen.
            if (i + 1 >= argv.size() || argv[i + 1].empty()) {
                cli.Err << "veltrix: --home needs a folder\n\n" << GeneralHelp(sources);
                return ExitUsage;
            }
            home = argv[i + 1];
            i += 2;
        } else if (argv[i] == "--help") {
            cli.Out << GeneralHelp(sources);
            return ExitOk;
        } else if (argv[i] == "--version") {
            cli.Out << "veltrix " << VELTRIX_VERSION << "\n";
            return ExitOk;
        } else {
            cli.Err << "veltrix: unknown option \"" << Printable(argv[i], 200) << "\"\n\n"
                    << GeneralHelp(sources);
            return ExitUsage;
        }
    }
    // Global options alone, or no arguments at all, show the general help with status 0.
    if (i >= argv.size()) {
        cli.Out << GeneralHelp(sources);
        return ExitOk;
    }
    const std::string name = argv[i];
    // The command's arguments start right after its name: ["--home","D","clean","1"] gives "clean"
    // and ["1"].
    const Args args(argv.begin() + static_cast<long>(i) + 1, argv.end());
    for (const Command& command : Commands()) {
        if (name != command.Name) continue;
        // Checked before the folder is chosen, so asking a command for help never creates a
        // program folder.
        if (WantsHelp(args)) {
            cli.Out << command.Usage;
            return ExitOk;
        }
        try {
            if (home.empty()) home = DefaultFolder(sources, cli);
        } catch (const std::exception& e) {
            return Failure(cli, e.what());
        }
        // The --wait value applies to the lock taken below.
        SetDefaultLockWait(std::chrono::seconds(waitSeconds));
        // Declared before app, so it is destroyed after it: the lock is let go only once the
        // Veltrix object is gone.
        std::optional<FolderLock> lock;
        if (ChangesData(name, args)) {
            // The data folder must exist before its lock can be taken inside it; start-up then
            // fills it.
            MakePrivateFolder(DataFolderOf(home));  // a first run: start-up fills it
            lock.emplace(FolderLock::Take(DataFolderOf(home)));
            if (!lock->Held()) {
                cli.Err << "veltrix: " << Printable(lock->Error()) << "\n";
                // 75 when another Veltrix held the lock for the whole wait, so the same command
                // can run again later; 1 for any other lock failure.
                return lock->Busy() ? ExitBusy : ExitFailure;
            }
        }
        // Every command starts like the window does, so a first run creates the data files.
        std::unique_ptr<Veltrix> app;
        try {
            // A start-up exception ends the run with status 1; warnings are only printed, and the
            // command still runs.
            app = std::make_unique<Veltrix>(home);
            for (const auto& warning : app->Report().Warnings)
                cli.Err << "veltrix: warning: " << Printable(warning) << "\n";
        } catch (const std::exception& e) {
            return Failure(cli, e.what());
        }
        // Both pointers are cleared after Run, before app is destroyed, so the context never
        // points at a program that is gone.
        cli.App = app.get();
        cli.State = &app->State();
        const int status = command.Run(cli, args);
        cli.App = nullptr;
        cli.State = nullptr;
        return status;
    }
    // Reached only when no command's name matches.
    cli.Err << "veltrix: unknown command \"" << Printable(name, 200) << "\"\n\n" << GeneralHelp(sources);
    return ExitUsage;
}
