#include "app/installsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <fstream>

namespace {
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}
}  // namespace

std::string InstallSettings::Value(const std::string& key) const {
    const auto it = Values.find(key);
    return it == Values.end() ? std::string() : it->second;
}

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

std::string ConfiguredCaFile(const std::string& path) {
    if (const auto settings = LoadInstallSettings(path)) return settings->CaFile();
    return qEnvironmentVariable("VELTRIX_CA_FILE").toStdString();
}

std::string InstallationFolder() {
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
