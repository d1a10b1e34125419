#pragma once
// The table of commands. Each command lives in its own cmd_*.cpp file and is
// listed here once.

#include <vector>

#include "cli/cli.h"

extern const Command AccountsCommand;
extern const Command ListCommand;
extern const Command ScanCommand;
extern const Command CleanCommand;
extern const Command AutopilotCommand;
extern const Command ClassifyCommand;
extern const Command LogCommand;

inline std::vector<Command> AllCommands() {
    return {ScanCommand,     CleanCommand, AutopilotCommand, ClassifyCommand,
            AccountsCommand, ListCommand,  LogCommand};
}
