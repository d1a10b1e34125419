#pragma once
// Start-up: fills the application state from the data files of a program folder,
// creating every missing file with its defaults. The window and every command
// of the command line run it first.

#include <stdexcept>
#include <string>
#include <vector>

struct AppState;

// Start-up cannot go on; the message names the file, the field and the value.
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StartupReport {
    std::vector<std::string> Warnings;  // things the user should know, start-up went on
};

// programFolder: the folder holding data/ and backup/ (with or without a trailing '/').
// Throws StartupError before writing anything when a setting is unusable.
StartupReport Startup(AppState& state, const std::string& programFolder);
