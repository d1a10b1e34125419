#pragma once
// Values of the installation that are kept out of conf.csv: the password cipher's
// key and filler, the web addresses and an extra CA file for TLS. They live in
// data/install.ini, looked up in the program folder and then in the installation.

#include <map>
#include <optional>
#include <string>

#include "pop3/pop3config.h"

struct InstallSettings {
    std::string Path;  // the file that was read
    std::map<std::string, std::string> Values;

    std::string Value(const std::string& key) const;

    // The extra CA file for TLS: `CaFile` (relative to this file's folder),
    // overridden by the environment variable VELTRIX_CA_FILE when set.
    std::string CaFile() const;

    // The POP3 sessions' timing, over the client's defaults: Pop3Timeout
    // (seconds without a line from the server), Pop3SpeedFloorBytes and
    // Pop3SpeedFloorSeconds (a request fails when fewer bytes came in that many
    // seconds; 0 bytes: no floor). An empty or missing key keeps its default;
    // any other value that is not a whole number in range is an error naming it.
    bool ReadSessionConfig(Pop3Config& config, std::string& error) const;
};

// The folder whose data/ holds the installation's own data (ends with '/'):
// the executable's folder when data/ is beside it (a build, a copied folder),
// else the installed share/veltrix. Empty when there is neither.
std::string InstallationFolder();

// Where a file of the installation data lives: the program folder's data/
// first, then the installation's data/. Empty when neither has it.
std::string FindInstallFile(const std::string& programFolder, const std::string& name);

// Reads "key=value" lines; ';' and '#' start comments, '[' lines are ignored.
// Empty when the file cannot be read.
std::optional<InstallSettings> LoadInstallSettings(const std::string& path);

// The extra CA file named by the installation settings file at `path` (see
// InstallSettings::CaFile); without that file only the environment counts.
std::string ConfiguredCaFile(const std::string& path);
