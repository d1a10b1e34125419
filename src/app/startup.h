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

// Where a run keeps its data when no --home names a folder. Each value may be
// empty (not set).
struct ProgramFolderSources {
    std::string Chosen;            // VELTRIX_HOME, or a folder the caller fixed: used as it is
    std::string ExecutableFolder;  // the folder of the veltrix program
    std::string XdgDataHome;       // XDG_DATA_HOME
    std::string UserHome;          // HOME

    // The environment's values, with the given program folder.
    static ProgramFolderSources FromEnvironment(const std::string& executableFolder);
};

struct ProgramFolder {
    std::string Path;
    bool Created = false;  // made by this call: start-up says where the data goes
};

// The program folder without --home: the chosen folder; else the executable's
// folder when it is a writable program folder (a build tree, a portable copy:
// it holds a writable data/); else $XDG_DATA_HOME/veltrix (~/.local/share/veltrix),
// made 0700 when `create` is set and it is missing. Throws StartupError when no
// folder can be named, or the per-user one cannot be made or written.
ProgramFolder ChooseProgramFolder(const ProgramFolderSources& sources, bool create);

// programFolder: the folder holding data/ and backup/ (with or without a trailing '/').
// Throws StartupError before writing anything when a setting is unusable.
StartupReport Startup(AppState& state, const std::string& programFolder);
