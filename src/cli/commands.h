#pragma once
// The table of commands. Each command lives in its own cmd_*.cpp file and is
// listed here once.

#include <vector>

#include "cli/cli.h"

extern const Command AccountsCommand;
extern const Command ListCommand;

inline std::vector<Command> AllCommands() {
    return {AccountsCommand, ListCommand};
}
