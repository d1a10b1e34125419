/*
 * Turns the two installation values into checked base URLs and reports each rejected one in
 * Problems. It then builds the banner, link and update addresses by appending fixed paths to the
 * base chosen for a language.
 */
#include "web/webaddresses.h"

#include <QHostAddress>

namespace {

QUrl ReadBase(const char* key, const std::string& value, std::vector<std::string>& problems) {
    if (value.empty()) return {};
    QString text = QString::fromStdString(value);
    if (text.endsWith(u'/')) text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const bool plain = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
                       url.path().isEmpty() && !url.hasQuery() && !url.hasFragment();
    if (!plain || !IsAllowedWebAddress(url)) {
        problems.push_back(std::string(key) +
                           " is not an address of the form https://host and is left unused; the program "
                           "fetches nothing from it");
        return {};
    }
    return url;
}

QUrl WithPath(const QUrl& base, const QString& pathAndQuery) {
    if (base.isEmpty()) return {};
    return QUrl(base.toString() + pathAndQuery, QUrl::TolerantMode);
}

}  // namespace

std::string InstalledVersion() {
    return VELTRIX_VERSION;
}

WebBases ReadWebBases(const std::string& webBase, const std::string& webBaseSv) {
    WebBases bases;
    bases.WebBase = ReadBase("WebBase", webBase, bases.Problems);
    bases.WebBaseSv = ReadBase("WebBaseSv", webBaseSv, bases.Problems);
    return bases;
}

bool IsAllowedWebAddress(const QUrl& address) {
    if (!address.isValid() || address.host().isEmpty()) return false;
    if (address.scheme() == QLatin1String("https")) return true;
    if (address.scheme() != QLatin1String("http")) return false;
    QHostAddress host;
    // setAddress accepts only a literal IP address, so a host name such as "localhost" is refused
    // even though it names the loopback.
    return host.setAddress(address.host()) && host.isLoopback();
}

QUrl BaseFor(const WebBases& bases, const std::string& language) {
    // Only the exact code "sv" picks WebBaseSv.
    return language == "sv" ? bases.WebBaseSv : bases.WebBase;
}

QUrl BannerAddress(const WebBases& bases, const std::string& language) {
    return WithPath(BaseFor(bases, language), QStringLiteral("/topbanner.gif"));
}

QUrl LinkAddress(const WebBases& bases, const std::string& language) {
    return WithPath(BaseFor(bases, language), QStringLiteral("/toplink.html"));
}

QUrl UpdateAddress(const WebBases& bases, const std::string& language, const std::string& version) {
    return WithPath(BaseFor(bases, language),
                    QStringLiteral("/update.php?version=") + QString::fromStdString(version));
}
