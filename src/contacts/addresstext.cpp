#include "contacts/addresstext.h"

#include <QByteArray>
#include <QList>

namespace {
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Two or more labels between dots, none empty, no blank or other separator.
bool IsDomain(std::string_view domain) {
    if (domain.empty() || domain.front() == '.' || domain.back() == '.') return false;
    if (domain.find('.') == std::string_view::npos || domain.find("..") != std::string_view::npos)
        return false;
    for (const char c : domain)
        if (c == ' ' || c == '@' || c == ',' || c == ';' || c == '<' || c == '>' || c == '"') return false;
    return true;
}

// Characters a terminal or a text view obeys instead of showing, or that
// show nothing: they could make an entry look like another one.
bool IsHiddenOrControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
           c == 0xFEFF;
}

// Valid UTF-8 holding no control or hidden character.
bool IsShowableText(std::string_view text) {
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (decoded.toUtf8() != QByteArray(text.data(), static_cast<qsizetype>(text.size()))) return false;
    for (const char32_t c : decoded.toUcs4())
        if (IsHiddenOrControl(c)) return false;
    return true;
}
}  // namespace

std::optional<std::string> CleanAddress(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    constexpr std::string_view Mailto = "mailto:";
    if (text.size() > Mailto.size() &&
        QByteArray(text.data(), Mailto.size()).toLower() == QByteArray(Mailto.data(), Mailto.size()))
        text.remove_prefix(Mailto.size());
    if (text.empty() || text.size() > MaxAddressBytes) return std::nullopt;
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos || at == 0 || !IsDomain(text.substr(at + 1))) return std::nullopt;
    if (!IsShowableText(text)) return std::nullopt;
    return std::string(text);
}
