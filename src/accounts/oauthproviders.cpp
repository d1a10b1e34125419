/*
 * Reads the provider presets from a comma-separated table, looks one up by name, and checks the
 * issuer addresses an account may name instead of a preset. LoadOAuthProvider chains the first two
 * steps: it reads the whole file on every call, then takes the first row whose Provider matches
 * case-insensitively, so of several rows with one name the first wins. IsIssuerAddress checks the
 * text alone and opens no connection.
 */
#include "accounts/oauthproviders.h"

#include <algorithm>

#include "tables/tmlb2.h"

namespace {

// Each of these must be a column of the first line; "ClientSecret" is looked for apart from them
// because it may be absent.
const char* const Fields[] = {"Provider", "AuthorizationUrl", "TokenUrl", "DeviceUrl", "Scopes", "Server"};

bool SameNoCase(const std::string& a, const std::string& b) {
    // The four-iterator std::equal also compares lengths, so "Google" matches "google" but not
    // "googlemail".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
    });
}

}  // namespace

bool LoadOAuthProviders(const std::string& path, std::vector<OAuthProvider>& providers, std::string& error) {
    TMlb2 table;
    table.Separator = ',';
    if (!table.LoadCsv(path)) {
        error = path + " cannot be read";
        return false;
    }
    // A FieldIndex of 0 is taken to mean the column is absent.
    for (const char* field : Fields)
        if (table.FieldIndex(field) == 0) {
            error = path + " lacks the field \"" + field + "\" in its first line";
            return false;
        }
    // Cleared only once the file is read and every field found, so a failed load leaves the
    // caller's list as it was.
    providers.clear();
    const bool hasSecret = table.FieldIndex("ClientSecret") != 0;
    for (int r = 1; r <= table.RecordCount(); ++r) {
        // Records are counted from 1, as the loop bounds show.
        auto value = [&](const char* field) { return table.Value(table.FieldIndex(field), r); };
        if (value("Provider").empty()) continue;
        providers.push_back({value("Provider"), value("AuthorizationUrl"), value("TokenUrl"),
                             value("DeviceUrl"), value("Scopes"), value("Server"),
                             hasSecret ? value("ClientSecret") : std::string()});
    }
    return true;
}

const OAuthProvider* FindOAuthProvider(const std::vector<OAuthProvider>& providers, const std::string& name) {
    for (const OAuthProvider& provider : providers)
        if (SameNoCase(provider.Name, name)) return &provider;
    return nullptr;
}

bool LoadOAuthProvider(const std::string& path, const std::string& name, OAuthProvider& provider,
                       std::string& error) {
    std::vector<OAuthProvider> providers;
    if (path.empty() || !LoadOAuthProviders(path, providers, error)) {
        // An empty path gets this message unless error already holds text from the caller.
        if (error.empty()) error = "the provider presets (data/providers.csv) are missing";
        return false;
    }
    const OAuthProvider* found = FindOAuthProvider(providers, name);
    if (!found) {
        error = "\"" + name + "\" is no provider of data/providers.csv";
        return false;
    }
    provider = *found;
    return true;
}

bool IsIssuerAddress(const std::string& text) {
    const std::string https = "https://", http = "http://";
    const bool secure = text.compare(0, https.size(), https) == 0;
    if (!secure && text.compare(0, http.size(), http) != 0) return false;
    const std::string rest = text.substr(secure ? https.size() : http.size());
    if (rest.empty() || text.size() > 2048) return false;
    for (char c : text)
        if (c <= ' ' || c > '~') return false;
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string::npos || authority.front() == ':')
        return false;
    // Plain http only to this computer's own loopback address, where nothing crosses a network.
    return secure || authority == "127.0.0.1" || authority.rfind("127.0.0.1:", 0) == 0;
}
