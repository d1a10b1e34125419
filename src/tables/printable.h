#pragma once
// Text from a server, a mail or a data file made safe to print: on a terminal,
// in a log row, in an error message. Plain C++, no Qt.

#include <string>
#include <string_view>

// Valid UTF-8 stays as it is, except the characters that steer a terminal or
// break a line: C0 controls (TAB, CR and LF included), DEL and the C1 controls
// (U+0080 to U+009F) are written as "\xNN" per byte, as is every byte that is
// not part of valid UTF-8 (a lone 0x9B among them). A backslash is written
// "\\", so an escape in the output always came from this function.
// The result is one line and holds no control byte.
// A text longer than `maxBytes` is cut to at most that many of its bytes (never
// inside a UTF-8 character) before the escaping, and "..." marks the cut.
std::string Printable(std::string_view text, std::size_t maxBytes = std::string_view::npos);

// Every occurrence of `secret` in `text` replaced by "********". An empty
// secret changes nothing.
std::string MaskSecret(std::string_view text, std::string_view secret);

// Length of the valid UTF-8 sequence at the start of `text` (1 to 4), or 0 when
// the bytes there are not one (overlong forms, surrogates and code points past
// U+10FFFF count as invalid).
std::size_t Utf8SequenceLength(std::string_view text);
