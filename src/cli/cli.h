#pragma once
// The command line: `veltrix [--home DIR] COMMAND ...`, on the same operations as
// the window. Streams are parameters so tests can run commands in-process.

#include <iostream>
#include <string>
#include <vector>

#include "app/startup.h"

struct AppState;
class Veltrix;

enum ExitStatus {
    ExitOk = 0,
    ExitFailure = 1,
    ExitUsage = 2,
    // Another Veltrix held the program folder's lock for the whole wait: nothing
    // was changed, and the same command can simply run again (EX_TEMPFAIL).
    ExitBusy = 75
};

struct CliContext {
    std::ostream& Out;
    std::ostream& Err;
    std::istream& In;
    bool Interactive = false;    // stdin is a terminal (prompts may be shown)
    Veltrix* App = nullptr;      // the running program, started up before a command runs
    AppState* State = nullptr;   // its state
    bool OutIsTerminal = false;  // standard output is a terminal (raw mail bytes must not reach it)
};

using Args = std::vector<std::string>;

struct Command {
    const char* Name;
    const char* Summary;
    const char* Usage;  // full --help text
    int (*Run)(CliContext& cli, const Args& args);
};

// All commands, in the order `veltrix --help` lists them.
const std::vector<Command>& Commands();

// Runs one command line (argv without the program name). Without --home the
// program folder is chosen from `sources` once a command runs (see
// ChooseProgramFolder); --help names it without making it.
int RunCommandLine(const Args& argv, const ProgramFolderSources& sources, CliContext& cli);
// The same with a fixed program folder used without --home.
int RunCommandLine(const Args& argv, const std::string& defaultHome, CliContext& cli);

// Small helpers for the commands.
bool WantsHelp(const Args& args);
int UsageError(CliContext& cli, const Command& command, const std::string& message);
int Failure(CliContext& cli, const std::string& message);
// Selects the account a command-line argument names (a number from 1 to the
// count of accounts). A stored port that is no number fails unless
// `portMayBeBad`: `accounts set` repairs it and `accounts delete` removes it.
bool SelectAccountArgument(AppState& s, const std::string& text, bool portMayBeBad, std::string& error);
// A value for a column of tab-separated output: a tab would start another
// column and becomes a blank; any other control byte is made printable.
std::string ColumnText(std::string value);
// Removes every occurrence of the switch `flag` from args; true when there was one.
bool TakeFlag(Args& args, const std::string& flag);
// Reads "--name value" pairs into the given map entries; false on an unknown or valueless option.
bool ParseOptions(const Args& args, size_t first, std::vector<std::pair<std::string, std::string*>> options,
                  std::string& error);
