#include "app/helpmanual.h"

#include "app/installsettings.h"

namespace {
constexpr const char* GeneralManual = "Veltrix.html";
}

std::string ManualName(const std::string& language) {
    if (language == "sv") return "Veltrixsv.html";
    if (language == "it") return "Veltrixit.html";
    return GeneralManual;
}

std::string FindManual(const std::string& programFolder, const std::string& language) {
    const std::string own = FindInstallFile(programFolder, ManualName(language));
    if (!own.empty()) return own;
    return FindInstallFile(programFolder, GeneralManual);
}
