#pragma once
// The rules an imported address passes before it can become a friend, and the
// text helpers the address-book readers share.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace contacts {

// Longest address we take (RFC 5321 allows 254 octets in a path; a little slack).
inline constexpr std::size_t MaxAddressBytes = 320;

// The address trimmed, or nothing when it cannot be a mail address: empty, no
// '@', a control character, or longer than MaxAddressBytes. A leading "mailto:"
// is dropped. Quotes are kept as they stand.
std::optional<std::string> CleanAddress(std::string_view text);

// Text from a file or database made safe for a message: control characters
// become '?', and it is cut to `maxChars`.
std::string Printable(const QString& text, int maxChars = 200);

}  // namespace contacts
