/*
 * Turns arbitrary bytes into one printable line. Valid UTF-8 passes through, a backslash is
 * doubled, and C0 controls, DEL, C1 controls and bytes that start no valid sequence become \xHH.
 * Utf8SequenceLength checks one sequence and Printable walks the text with it. An over-long text
 * is first cut at a character boundary and gets "...". MaskSecret overwrites each occurrence of a
 * secret with asterisks.
 */
#include "tables/printable.h"

#include <algorithm>

namespace {

constexpr std::string_view Mask = "********";

void AppendEscaped(std::string& out, unsigned char byte) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += "\\x";
    out += Hex[byte >> 4];
    out += Hex[byte & 0x0F];
}

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The longest start of `text` within `maxBytes` that ends between two characters.
std::string_view CutAtCharacter(std::string_view text, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        // A bad byte counts as one byte so the walk moves on. With maxBytes 4, "ab" followed by a
        // 3-byte character gives "ab", since 2+3 > 4.
        const std::size_t length = std::max<std::size_t>(Utf8SequenceLength(text.substr(end)), 1);
        if (end + length > maxBytes) break;
        end += length;
    }
    return text.substr(0, end);
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t code = 0;
    // The leads C0 and C1 are left out because they could only encode characters below 0x80 in two
    // bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i))) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // E0 80 80 decodes to 0, which is below 0x800, so it is rejected as overlong.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) return 0;
    return length;
}

std::string Printable(std::string_view text, std::size_t maxBytes) {
    // The limit counts input bytes; after escaping, the output can be longer, since each control
    // byte becomes four characters.
    if (text.size() > maxBytes) return Printable(CutAtCharacter(text, maxBytes)) + "...";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            AppendEscaped(out, c);
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        // U+0080..U+009F are C2 80..C2 9F: C1 controls, a terminal obeys them.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        // An invalid byte is escaped alone and the walk resumes at the next byte. A C1 control
        // escapes both bytes: C2 85 becomes \xc2\x85.
        if (length == 0 || c1) {
            const std::size_t bytes = c1 ? 2 : 1;
            for (std::size_t k = 0; k < bytes; ++k)
                AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
            i += bytes;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string MaskSecret(std::string_view text, std::string_view secret) {
    std::string out(text);
    // An empty secret would match at every position.
    if (secret.empty()) return out;
    // The search resumes past the inserted mask, so a secret of "*" cannot match inside its own
    // mask.
    for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + Mask.size()))
        out.replace(at, secret.size(), Mask);
    return out;
}
