/*
 * Extracts the e-mail addresses of every vCard in a block of bytes. LogicalLines turns the data
 * into numbered logical lines, undoing folding and quoted-printable soft breaks; Reader parses
 * each with ParseProperty, tracks whether it is inside a card and stores the card's EMAIL
 * properties. At END:VCARD those properties are decoded under the card's final VERSION and passed
 * through CleanAddress; any damage drops all of the card's addresses and adds one problem naming
 * the line of its BEGIN. Problems stop at MaxProblems plus one marker line.
 */
#include "contacts/vcard.h"

#include "contacts/addresstext.h"
#include "tables/printable.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr std::size_t MaxProblems = 50;

struct Line {
    QByteArray Text;
    int Number = 0;  // first physical line, counted from 1
};

struct Property {
    QByteArray Name;                                        // upper case, group removed
    std::vector<std::pair<QByteArray, QByteArray>> Params;  // upper-case name ("" when bare), value
    QByteArray Value;
};

// The part of a content line before its value: up to the first ':' outside double quotes.
qsizetype ValueColon(const QByteArray& text) {
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == ':' && !quoted) return i;
    }
    return -1;
}

// Whether a logical line (so far) holds a quoted-printable value. A line is
// joined from many physical ones, so its colon is sought only in what was added
// since the last look: building a line stays linear in its length.
class QuotedPrintableTest {
public:
    // Scans only while no colon is known; once one is found holds_ is fixed for the rest of the
    // logical line, so appended text is never rescanned.
    bool Holds(const QByteArray& text) {
        for (; colon_ < 0 && searched_ < text.size(); ++searched_) {
            if (text[searched_] == '"') quoted_ = !quoted_;
            if (text[searched_] == ':' && !quoted_) {
                colon_ = searched_;
                // colon_ > 0 keeps an empty head from counting; the encoding name is sought
                // anywhere before the colon, in any case.
                holds_ = colon_ > 0 && text.left(colon_).toUpper().contains("QUOTED-PRINTABLE");
            }
        }
        return holds_;
    }
    // The line lost its last byte (the '=' of a soft line break).
    void Chopped(const QByteArray& text) { searched_ = std::min(searched_, text.size()); }

private:
    // Chopped pulls this back to the shortened end, so the byte appended in place of the removed
    // '=' is still scanned while no colon has been found.
    qsizetype searched_ = 0;
    qsizetype colon_ = -1;
    bool quoted_ = false;
    bool holds_ = false;
};

// Splits at CR LF, LF or CR, unfolds continuation lines (they start with a space
// or a tab) and joins the soft line breaks of quoted-printable values (a line
// ending in '=' goes on in the next line).
std::vector<Line> LogicalLines(const QByteArray& data) {
    std::vector<Line> lines;
    // Skips these three leading bytes when present; numbering still starts at 1 with the first
    // line.
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int number = 0;
    bool softBreak = false;
    QuotedPrintableTest quotedPrintable;
    while (pos < data.size()) {
        qsizetype end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        const QByteArrayView physical(data.constData() + pos, end - pos);
        // CR LF counts as one break, a lone CR or LF as one too, so numbers match what an editor
        // shows.
        if (end < data.size())
            end += (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 2 : 1;
        pos = end;
        ++number;
        if (softBreak) {
            lines.back().Text.chop(1);
            quotedPrintable.Chopped(lines.back().Text);
            lines.back().Text.append(physical);
        } else if (!lines.empty() && !physical.isEmpty() && (physical[0] == ' ' || physical[0] == '\t')) {
            lines.back().Text.append(physical.sliced(1));
        } else {
            lines.push_back({physical.toByteArray(), number});
            // A new logical line restarts the quoted-printable search at its first byte.
            quotedPrintable = {};
        }
        // Only a value declared quoted-printable ends in a soft break; a plain value that happens
        // to end in '=' stays as it is.
        softBreak = lines.back().Text.endsWith('=') && quotedPrintable.Holds(lines.back().Text);
    }
    return lines;
}

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsName(const QByteArray& text) {
    if (text.isEmpty()) return false;
    for (const char c : text)
        if (!IsNameChar(c)) return false;
    return true;
}

// Always yields at least one part, an empty one for empty text; quotes stay in the parts.
std::vector<QByteArray> SplitOutsideQuotes(const QByteArray& text, char separator) {
    std::vector<QByteArray> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == separator && !quoted) {
            parts.push_back(text.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.mid(start));
    return parts;
}

QByteArray Unquoted(const QByteArray& text) {
    if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"')) return text.mid(1, text.size() - 2);
    return text;
}

// "[group.]name *(;param):value"; nothing when the line is not a property.
std::optional<Property> ParseProperty(const QByteArray& text) {
    const qsizetype colon = ValueColon(text);
    // colon 0 means an empty head and -1 no colon at all; either way the line is no property.
    if (colon <= 0) return std::nullopt;
    const std::vector<QByteArray> head = SplitOutsideQuotes(text.left(colon), ';');
    const QByteArray& groupAndName = head.front();
    // The last dot splits group from name, so a.b.EMAIL gives name EMAIL and group a.b, which then
    // fails IsName because of its dot.
    const qsizetype dot = groupAndName.lastIndexOf('.');
    const QByteArray name = groupAndName.mid(dot + 1);
    if (!IsName(name) || (dot >= 0 && !IsName(groupAndName.left(dot)))) return std::nullopt;

    Property property;
    property.Name = name.toUpper();
    property.Value = text.mid(colon + 1);
    for (std::size_t i = 1; i < head.size(); ++i) {
        // Empty parameters, as from a trailing ';', are skipped; names are upper-cased but values
        // keep their case.
        const QByteArray param = head[i].trimmed();
        if (param.isEmpty()) continue;
        const qsizetype eq = param.indexOf('=');
        if (eq < 0)
            property.Params.emplace_back(QByteArray(), param.toUpper());  // vCard 2.1 allows bare values
        else
            property.Params.emplace_back(param.left(eq).trimmed().toUpper(), Unquoted(param.mid(eq + 1)));
    }
    return property;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// =41 becomes the byte 65; an '=' as the very last byte is dropped, while one followed by a single
// byte or by a non-hex digit makes the whole value damaged.
std::optional<QByteArray> DecodeQuotedPrintable(const QByteArray& text) {
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            bytes += text[i];
            continue;
        }
        if (i + 1 == text.size()) break;  // a soft line break at the very end of the data
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

// Backslash escapes of vCard 3.0 and 4.0 text values.
QString Unescaped(const QString& text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash at the very end is kept as it stands.
        if (text[i] != u'\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const QChar next = text[++i];
        // n or N becomes a newline and a backslash, comma or semicolon after the backslash its
        // plain character; any other escape keeps its backslash.
        if (next == u'n' || next == u'N')
            plain += u'\n';
        else if (next == u'\\' || next == u',' || next == u';')
            plain += next;
        else
            plain += QStringLiteral("\\") + next;
    }
    return plain;
}

struct Decoded {
    std::optional<QString> Text;
    std::string Problem;
};

// Takes ENCODING, a bare encoding word and CHARSET from the parameters; when one appears more than
// once the last wins.
Decoded DecodeValue(const Property& property, bool escapedText) {
    QByteArray encoding;
    QByteArray charset;
    for (const auto& [name, value] : property.Params) {
        if (name == "ENCODING")
            encoding = value.toUpper();
        else if (name.isEmpty() &&
                 (value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "8BIT" || value == "7BIT"))
            encoding = value;
        else if (name == "CHARSET")
            charset = value;
    }

    QByteArray bytes;
    // No encoding, 7BIT and 8BIT keep the value bytes unchanged; B and BASE64 both decode as
    // base64.
    if (encoding.isEmpty() || encoding == "7BIT" || encoding == "8BIT") {
        bytes = property.Value;
    } else if (encoding == "QUOTED-PRINTABLE") {
        const auto decoded = DecodeQuotedPrintable(property.Value);
        if (!decoded) return {std::nullopt, "damaged quoted-printable value"};
        bytes = *decoded;
    } else if (encoding == "B" || encoding == "BASE64") {
        QByteArray compact = property.Value;
        // Blanks are removed before strict decoding, so a base64 value with spaces or tabs in it
        // still decodes; any other stray byte fails it.
        compact.replace(' ', "").replace('\t', "");
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return {std::nullopt, "damaged base64 value"};
        bytes = *decoded;
    } else {
        return {std::nullopt, "unknown encoding " + Printable(encoding.toStdString(), 40)};
    }

    // With no CHARSET the bytes are read as UTF-8; an invalid sequence makes the value damaged.
    QStringDecoder decoder(charset.isEmpty() ? QByteArray("UTF-8") : charset,
                           QStringDecoder::Flag::Stateless);
    QString text;
    if (decoder.isValid()) {
        text = decoder.decode(bytes);
        if (decoder.hasError())
            return {std::nullopt, "value is not valid " + Printable(charset.toStdString(), 40)};
    } else {
        for (const char c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80)
                return {std::nullopt, "unknown charset " + Printable(charset.toStdString(), 40)};
        text = QString::fromLatin1(bytes);
    }
    // Backslash escapes are undone only when the card's version is not 2.1, and only after charset
    // decoding.
    return {escapedText ? Unescaped(text) : text, {}};
}

class Reader {
public:
    // A card still open at the end of the data is reported like a missing END and adds nothing.
    VCardAddresses Read(const QByteArray& data) {
        for (const Line& line : LogicalLines(data))
            Take(line);
        if (inCard_) Note(cardLine_, "has no END:VCARD");
        return std::move(result_);
    }

private:
    void Take(const Line& line) {
        if (line.Text.trimmed().isEmpty()) return;
        const std::optional<Property> property = ParseProperty(line.Text);
        const bool begins =
            property && property->Name == "BEGIN" && property->Value.trimmed().toUpper() == "VCARD";
        const bool ends =
            property && property->Name == "END" && property->Value.trimmed().toUpper() == "VCARD";
        // BEGIN inside a card reports the open card and starts afresh, dropping its stored EMAIL
        // properties and damage; SawCard is set even if every card is later skipped.
        if (begins) {
            if (inCard_) Note(cardLine_, "has no END:VCARD");
            inCard_ = true;
            result_.SawCard = true;
            cardLine_ = line.Number;
            damage_.clear();
            emails_.clear();
            escapedText_ = true;
        } else if (!inCard_) {
            AddProblem("line " + std::to_string(line.Number) + " lies outside any card");
        } else if (ends) {
            FinishCard();
        } else if (!property) {
            // Only the first non-property line is kept, but the card runs on to END, so the whole
            // card is skipped with that one reason.
            if (damage_.empty()) damage_ = "line " + std::to_string(line.Number) + " is not a property";
        } else if (property->Name == "VERSION") {
            // Any version other than exactly 2.1 uses backslash escapes; EMAIL values are decoded
            // only at END, so a VERSION line after them still applies.
            escapedText_ = property->Value.trimmed() != "2.1";
        } else if (property->Name == "EMAIL") {
            emails_.push_back(*property);
        }
    }

    // Decoding stops at the first bad EMAIL and addresses decoded before it are discarded too,
    // since a damaged card adds none.
    void FinishCard() {
        inCard_ = false;
        std::vector<std::string> addresses;
        for (const Property& email : emails_) {
            if (!damage_.empty()) break;
            const Decoded decoded = DecodeValue(email, escapedText_);
            if (!decoded.Text) {
                damage_ = decoded.Problem;
                break;
            }
            // A value that decodes but is not one complete address is dropped without a problem.
            if (const auto address = CleanAddress(decoded.Text->toStdString())) addresses.push_back(*address);
        }
        if (!damage_.empty()) {
            Note(cardLine_, damage_);
            return;
        }
        // Cards counts only accepted cards, including ones without an address.
        ++result_.Cards;
        for (std::string& address : addresses) {
            // The cap counts addresses across all cards of the data; full_ keeps its note to a
            // single line.
            if (result_.Addresses.size() == MaxVCardAddresses) {
                if (!full_) AddProblem("more addresses than are read at once; the rest was left");
                full_ = true;
                break;
            }
            result_.Addresses.push_back(std::move(address));
        }
    }

    void Note(int cardLine, const std::string& why) {
        AddProblem("card at line " + std::to_string(cardLine) + " skipped: " + why);
    }

    // Up to MaxProblems texts are kept, then one "more problems not shown", then nothing.
    void AddProblem(const std::string& text) {
        if (result_.Problems.size() < MaxProblems)
            result_.Problems.push_back(text);
        else if (result_.Problems.size() == MaxProblems)
            result_.Problems.push_back("more problems not shown");
    }

    VCardAddresses result_;
    bool inCard_ = false;
    // Line of the current card's BEGIN, used in every note about that card.
    int cardLine_ = 0;
    bool escapedText_ = true;
    bool full_ = false;
    std::string damage_;
    std::vector<Property> emails_;
};

}  // namespace

// A fresh Reader per call, so no state carries over between calls.
VCardAddresses ReadVCardAddresses(const QByteArray& data) {
    return Reader().Read(data);
}
