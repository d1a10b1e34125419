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
    if (field == OAuthWord || field.rfind(OAuthWord + ' ', 0) == 0) {
        parsed.kind = SigninKind::OAuth;
        method = field.substr(std::min(field.size(), OAuthWord.size() + 1));
    }
    method = Upper(method);
    if (!method.empty() && !IsMethodName(method)) {
        error = "the sign-in field \"" + field + "\" names no sign-in method";
        return false;
    }
    parsed.mechanism = method;
    settings.kind = parsed.kind;
    settings.mechanism = parsed.mechanism;
    return true;
}

std::string SigninField(const SigninSettings& settings) {
    if (settings.kind == SigninKind::Password) return settings.mechanism;
    return settings.mechanism.empty() ? OAuthWord : OAuthWord + ' ' + settings.mechanism;
}

std::string DescribeSignin(const SigninSettings& settings) {
    if (settings.kind == SigninKind::OAuth) {
        std::string text = "OAuth 2.0";
        if (!settings.provider.empty()) text += " with " + settings.provider;
        if (!settings.mechanism.empty()) text += ", " + settings.mechanism;
        return text;
    }
    if (settings.mechanism.empty()) return "password (strongest method offered)";
    return "password, " + settings.mechanism;
}
