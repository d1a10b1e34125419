#pragma once
// The addresses of the maker's web server: two base addresses from the
// installation settings (WebBase for every language but Swedish, WebBaseSv for
// Swedish), each a scheme and a host with nothing after, and the fixed paths of
// the banner picture, the page behind the banner and the update page.

#include <QUrl>

#include <string>
#include <vector>

// The installed version, as the update page receives it.
std::string InstalledVersion();

struct WebBases {
    QUrl WebBase;                       // empty: no web for these languages
    QUrl WebBaseSv;                     // empty: no web for Swedish
    std::vector<std::string> Problems;  // a value that was set aside, and why
};

// The base addresses from the installation values "WebBase" and "WebBaseSv".
// An empty value means no web. A value that is not an address this program
// may use (see IsAllowedWebAddress) or that carries more than a scheme, a host
// and a port (a trailing '/' is dropped) counts as empty and is named in Problems.
WebBases ReadWebBases(const std::string& webBase, const std::string& webBaseSv);

// HTTPS to any host; plain HTTP only to a loopback address given as such
// (127.0.0.0/8 or ::1), which the tests use. Nothing else.
bool IsAllowedWebAddress(const QUrl& address);

// The base address for `language` ("sv" or any other code); empty when none is set.
QUrl BaseFor(const WebBases& bases, const std::string& language);

// base + "/topbanner.gif", "/toplink.html", "/update.php?version=" + version;
// each empty when the language has no base address.
QUrl BannerAddress(const WebBases& bases, const std::string& language);
QUrl LinkAddress(const WebBases& bases, const std::string& language);
QUrl UpdateAddress(const WebBases& bases, const std::string& language, const std::string& version);
