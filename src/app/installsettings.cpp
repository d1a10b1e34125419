/*
 * Reads data/install.ini as key=value pairs into one map and answers lookups on it, and finds
 * files of the installation data. LoadInstallSettings fills Values and Path. Value, CaFile and
 * ReadSessionConfig then all read from that map, and CaFile resolves a relative name against the
 * folder of Path. FindInstallFile tries the program folder's data/ first and then the folder
 * InstallationFolder reports, which is empty without a QCoreApplication.
 */
#include "app/installsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <fstream>

namespace {
// Strips spaces, tabs and carriage returns from both ends, so " Key = v\r" splits into "Key" and
// "v"; a line of only these gives an empty string.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}
}  // namespace

// A missing key and a key with an empty value both give an empty string, and callers treat the two
// alike.
std::string InstallSettings::Value(const std::string& key) const {
    const auto it = Values.find(key);
    return it == Values.end() ? std::string() : it->second;
}

// The environment variable wins even when the file names a CA file. A relative value such as
// "ca.pem", read from /opt/v/data/install.ini, becomes /opt/v/data/ca.pem; an absolute one stays
// as it is.
std::string InstallSettings::CaFile() const {
    const QString fromEnvironment = qEnvironmentVariable("VELTRIX_CA_FILE");
    if (!fromEnvironment.isEmpty()) return fromEnvironment.toStdString();
    const std::string value = Value("CaFile");
    if (value.empty()) return {};
    return QFileInfo(QString::fromStdString(Path))
        .dir()
        .absoluteFilePath(QString::fromStdString(value))
        .toStdString();
}

bool InstallSettings::ReadSessionConfig(Pop3Config& config, std::string& error) const {
    // The key's whole number from min to max; nothing when the key is empty or missing.
    const auto readNumber = [&](const char* key, long long min, long long max, auto apply) {
        const std::string value = Value(key);
        if (value.empty()) return true;
        // At most ten digits keeps stoll within range. A sign, a space or an eleventh digit gives
        // -1, which is below every minimum used here (0 or 1), so the value is reported.
        const bool digits = value.size() <= 10 && value.find_first_not_of("0123456789") == std::string::npos;
        const long long number = digits ? std::stoll(value) : -1;
        if (number < min || number > max) {
            error = "\"" + std::string(key) + "\" must be a whole number from " + std::to_string(min) +
                    " to " + std::to_string(max) + ", but holds \"" + value + "\"";
            return false;
        }
        apply(number);
        return true;
    };
    // The || chain stops at the first bad key, and its error names that key. For example,
    // Pop3Timeout "30" with Pop3SpeedFloorSeconds "0" leaves config's old timeout in place.
    Pop3Config next = config;  // a bad value leaves config as it was
    if (!readNumber("Pop3Timeout", 1, 3600, [&](long long s) { next.TimeoutMs = int(s * 1000); }) ||
        !readNumber("Pop3SpeedFloorBytes", 0, 1LL << 30, [&](long long b) { next.SpeedFloorBytes = b; }) ||
        !readNumber("Pop3SpeedFloorSeconds", 1, 3600,
                    [&](long long s) { next.SpeedFloorMs = int(s * 1000); }))
        return false;
    config = next;
    return true;
}

// When the file cannot be read, only VELTRIX_CA_FILE counts, and an unset variable gives an empty
// path.
std::string ConfiguredCaFile(const std::string& path) {
    if (const auto settings = LoadInstallSettings(path)) return settings->CaFile();
    return qEnvironmentVariable("VELTRIX_CA_FILE").toStdString();
}

std::string InstallationFolder() {
    // applicationDirPath needs an application object; without one there is no folder to report.
    if (!QCoreApplication::instance()) return {};
    const QDir program(QCoreApplication::applicationDirPath());
    if (program.exists(QStringLiteral("data"))) return program.absolutePath().toStdString() + "/";
    // `cmake --install` puts the program in bin/ and its data in share/veltrix/data.
    const QString installed = program.absoluteFilePath(QStringLiteral(VELTRIX_INSTALLED_HOME));
    if (QDir(installed).exists(QStringLiteral("data"))) return QDir::cleanPath(installed).toStdString() + "/";
    return {};
}

std::string FindInstallFile(const std::string& programFolder, const std::string& name) {
    const QString file = QStringLiteral("data/") + QString::fromStdString(name);
    const QString inHome = QDir(QString::fromStdString(programFolder)).filePath(file);
    if (QFileInfo::exists(inHome)) return inHome.toStdString();
    if (const std::string installation = InstallationFolder(); !installation.empty()) {
        const QString shipped = QDir(QString::fromStdString(installation)).filePath(file);
        if (QFileInfo::exists(shipped)) return shipped.toStdString();
    }
    return {};
}

// The text is split at the first '=', so a value may itself hold '='. A later duplicate key
// overwrites an earlier one, and section lines are skipped, so keys of every section share one
// map.
std::optional<InstallSettings> LoadInstallSettings(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    InstallSettings settings;
    settings.Path = path;
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == ';' || text[0] == '#' || text[0] == '[') continue;
        const auto eq = text.find('=');
        if (eq == std::string::npos) continue;
        settings.Values[Trim(text.substr(0, eq))] = Trim(text.substr(eq + 1));
    }
    return settings;
}
