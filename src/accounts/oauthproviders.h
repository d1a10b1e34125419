#pragma once
// The OAuth 2.0 provider presets of the installation (data/providers.csv):
// where a provider's sign-in pages are, which scopes mail needs, and its POP3
// server. A provider that asks installed programs for a client secret (Google)
// gets it from the optional field "ClientSecret": a setting that comes with the
// client id, readable by anyone, so nothing is compiled in.

#include <string>
#include <vector>

struct OAuthProvider {
    std::string Name;              // "microsoft", as accounts name it
    std::string AuthorizationUrl;  // the browser's sign-in page
    std::string TokenUrl;          // codes and refresh tokens are exchanged here
    std::string DeviceUrl;         // the device-code flow starts here; empty: the provider has none
    std::string Scopes;            // blank-separated
    std::string Server;            // the account's "Server" field for this provider
    std::string ClientSecret;      // optional; empty: the provider asks for none
};

// Reads the presets; false with the reason when the file cannot be read or
// lacks a field. Rows without a name are left out.
bool LoadOAuthProviders(const std::string& path, std::vector<OAuthProvider>& providers, std::string& error);

// The preset of that name (case-insensitive); nullptr when there is none.
const OAuthProvider* FindOAuthProvider(const std::vector<OAuthProvider>& providers, const std::string& name);

// The preset named name, read from the providers file; false with the reason.
bool LoadOAuthProvider(const std::string& path, const std::string& name, OAuthProvider& provider,
                       std::string& error);

// An issuer's address an account may name instead of a preset: https, a host,
// no user name or password in it, printable ASCII only. Plain http is taken
// for 127.0.0.1 alone (an issuer on this computer), never for a host name.
bool IsIssuerAddress(const std::string& text);
