#pragma once
// The OAuth 2.0 provider presets of the installation (data/providers.csv):
// where a provider's sign-in pages are, which scopes mail needs, and its POP3
// server. Addresses only; no client secret is kept here or in the program.

#include <string>
#include <vector>

struct OAuthProvider {
    std::string Name;              // "microsoft", as accounts name it
    std::string AuthorizationUrl;  // the browser's sign-in page
    std::string TokenUrl;          // codes and refresh tokens are exchanged here
    std::string DeviceUrl;         // the device-code flow starts here; empty: the provider has none
    std::string Scopes;            // blank-separated
    std::string Server;            // the account's "Server" field for this provider
};

// Reads the presets; false with the reason when the file cannot be read or
// lacks a field. Rows without a name are left out.
bool LoadOAuthProviders(const std::string& path, std::vector<OAuthProvider>& providers, std::string& error);

// The preset of that name (case-insensitive); nullptr when there is none.
const OAuthProvider* FindOAuthProvider(const std::vector<OAuthProvider>& providers, const std::string& name);
