/*
 * Turns the "Signin" field into a kind and a pinned method, writes it back, and puts it in words.
 * SigninField writes back what ParseSigninField reads, with the method in upper case.
 */
#include "accounts/signin.h"

namespace {

const std::string OAuthWord = "oauth";

// RFC 4422's mechanism names, plus APOP and USER: A-Z 0-9 - _, 1 to 20 characters.
bool IsMethodName(const std::string& name) {
    if (name.empty() || name.size() > 20) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    return true;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

}  // namespace

const std::vector<std::string>& SigninFieldNames() {
    static const std::vector<std::string> names{"Signin", "Provider", "ClientId", "Scopes", "Token"};
    return names;
}

bool ParseSigninField(const std::string& field, SigninSettings& settings, std::string& error) {
    SigninSettings parsed;
    std::string method = field;
    // The "oauth" prefix is compared case-sensitively; for "oauth" alone substr starts at min(5,
    // 6) = 5 and the method is empty, while "oauth xoauth2" gives "xoauth2", upper-cased next.
    if (field == OAuthWord || field.rfind(OAuthWord + ' ', 0) == 0) {
        parsed.Kind = SigninKind::OAuth;
        method = field.substr(std::min(field.size(), OAuthWord.size() + 1));
    }
    method = Upper(method);
    // An empty method passes: it means the strongest the server offers.
    if (!method.empty() && !IsMethodName(method)) {
        error = "the sign-in field \"" + field + "\" names no sign-in method";
        return false;
    }
    parsed.Mechanism = method;
    // Parsing into a local first leaves settings untouched on failure; only Kind and Mechanism are
    // copied, so Provider, ClientId and Scopes keep what the caller had.
    settings.Kind = parsed.Kind;
    settings.Mechanism = parsed.Mechanism;
    return true;
}

std::string SigninField(const SigninSettings& settings) {
    if (settings.Kind == SigninKind::Password) return settings.Mechanism;
    return settings.Mechanism.empty() ? OAuthWord : OAuthWord + ' ' + settings.Mechanism;
}

std::string DescribeSignin(const SigninSettings& settings) {
    if (settings.Kind == SigninKind::OAuth) {
        std::string text = "OAuth 2.0";
        if (!settings.Provider.empty()) text += " with " + settings.Provider;
        if (!settings.Mechanism.empty()) text += ", " + settings.Mechanism;
        return text;
    }
    if (settings.Mechanism.empty()) return "password (strongest method offered)";
    return "password, " + settings.Mechanism;
}
