#include "contacts/addresstext.h"

#include <QByteArray>

namespace {
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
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
    if (text.find('@') == std::string_view::npos) return std::nullopt;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    }
    return std::string(text);
}
