#pragma once
// The rules an imported address passes before it can become a friend.

#include <optional>
#include <string>
#include <string_view>

// Longest address we take (RFC 5321 allows 254 octets in a path; a little slack).
inline constexpr std::size_t MaxAddressBytes = 320;

// The address trimmed, or nothing when it is not one complete mail address. A
// friend entry matches every sender that contains it, so an address book must
// never add a fragment such as "@", "@gmail.com" or ".@.": the address needs a
// local part and, after its last '@', a domain of two or more labels (no empty
// label, no blank). It must be valid UTF-8 without control characters (C0, DEL,
// C1) or the characters that reorder or hide text (bidirectional marks and
// overrides, zero-width characters, the byte-order mark), and at most
// MaxAddressBytes long. A leading "mailto:" is dropped. Quotes stay as they stand.
std::optional<std::string> CleanAddress(std::string_view text);
