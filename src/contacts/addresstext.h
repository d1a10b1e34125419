#pragma once
// The rules an imported address passes before it can become a friend.

#include <optional>
#include <string>
#include <string_view>

// Longest address we take (RFC 5321 allows 254 octets in a path; a little slack).
inline constexpr std::size_t MaxAddressBytes = 320;

// The address trimmed, or nothing when it cannot be a mail address: empty, no
// '@', a control character, or longer than MaxAddressBytes. A leading "mailto:"
// is dropped. Quotes are kept as they stand.
std::optional<std::string> CleanAddress(std::string_view text);
