#include "app/helpmanual.h"

#include "app/installsettings.h"
#include "i18n/languages.h"

#include <QFileInfo>

namespace {

constexpr const char* GeneralManual = "Veltrix.html";

// data/NAME in the program folder, then in the installation folder.
std::string FindIn(const std::string& programFolder, const std::string& installationFolder,
                   const std::string& name) {
    for (const std::string& folder : {programFolder, installationFolder}) {
        if (folder.empty()) continue;
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + "data/" + name;
        if (QFileInfo::exists(QString::fromStdString(path))) return path;
    }
    return {};
}

}  // namespace

std::string ManualName(const std::string& language) {
    // Only the installation's own codes name a file: "Lng" comes from conf.csv,
    // and a value such as "../x" must not choose the file that is opened.
    if (language == "en" || LanguageByCode(language) == nullptr) return GeneralManual;
    return "Veltrix" + language + ".html";
}

std::string FindManual(const std::string& programFolder, const std::string& language) {
    return FindManual(programFolder, InstallationFolder(), language);
}

std::string FindManual(const std::string& programFolder, const std::string& installationFolder,
                       const std::string& language) {
    const std::string own = FindIn(programFolder, installationFolder, ManualName(language));
    if (!own.empty()) return own;
    return FindIn(programFolder, installationFolder, GeneralManual);
}
