#pragma once
// How an account signs in, as users.csv keeps it.
//
// The fields "Signin", "Provider", "ClientId", "Scopes" and "Token" follow the
// five first ones; a users.csv without them is read as before (password,
// strongest method offered). "Signin" is empty for a password with the
// method chosen per login, a method's name to pin it ("CRAM-MD5", "APOP",
// "USER", ...), "oauth" for an OAuth 2.0 account, or "oauth " and a method
// ("oauth XOAUTH2"). "Token" holds the OAuth refresh token, enciphered like the
// password; it is never shown.

#include <string>
#include <vector>

enum class SigninKind {
    Password,
    OAuth,
};

struct SigninSettings {
    SigninKind Kind = SigninKind::Password;
    std::string Mechanism;  // pinned method, upper case; empty: the strongest the server offers
    std::string Provider;   // OAuth: a preset's name (data/providers.csv) or an issuer's https address
    std::string ClientId;   // OAuth: the client id registered with the provider
    std::string Scopes;     // OAuth: blank-separated; empty: the preset's

    bool operator==(const SigninSettings&) const = default;
};

// The names of the added fields, in the order they follow "Port".
const std::vector<std::string>& SigninFieldNames();

// The "Signin" field: false with the reason when it is damaged.
bool ParseSigninField(const std::string& field, SigninSettings& settings, std::string& error);
std::string SigninField(const SigninSettings& settings);

// How the account signs in, in words, without secrets: "password (strongest
// method offered)", "password, CRAM-MD5", "OAuth 2.0 with microsoft".
std::string DescribeSignin(const SigninSettings& settings);
