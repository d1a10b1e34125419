/*
 * Turns requests into POP3 command lines and reads the server's replies: status lines, bracketed
 * response codes, and the size and unique-id listings. The functions in pop3 keep no state;
 * Pop3ListingReader takes a listing one line at a time, keeps the reason for the first bad line
 * and refuses every line after it, so ParseSizeListing and ParseUniqueIdListing give nothing as
 * soon as one line fails.
 */
#include "pop3/pop3protocol.h"

#include <QList>

#include <algorithm>
#include <limits>

namespace pop3 {

QByteArray CommandText(const Pop3Request& request) {
    const QByteArray number = QByteArray::number(request.Number);
    switch (request.Command) {
        case Pop3Command::Stat:
            return "STAT";
        case Pop3Command::Top:
            return "TOP " + number + " 0";
        case Pop3Command::ListOne:
            return "LIST " + number;
        case Pop3Command::ListAll:
            return "LIST";
        case Pop3Command::Retr:
        case Pop3Command::RetrHeader:
            return "RETR " + number;
        case Pop3Command::Dele:
            return "DELE " + number;
        case Pop3Command::Uidl:
            return "UIDL " + number;
        case Pop3Command::UidlAll:
            return "UIDL";
        case Pop3Command::Rset:
            return "RSET";
        case Pop3Command::Noop:
            return "NOOP";
    }
    // Reached only for a value outside the enum's named cases.
    return "NOOP";
}

// These replies end with a lone "." line; RetrHeader is RETR on the wire, so it is multi-line too.
bool IsMultiLine(Pop3Command command) {
    return command == Pop3Command::Top || command == Pop3Command::ListAll || command == Pop3Command::Retr ||
           command == Pop3Command::UidlAll || command == Pop3Command::RetrHeader;
}

// Two requests per message, in order: first 3, last 4 gives TOP 3 0, LIST 3, TOP 4 0, LIST 4;
// first above last gives an empty list.
QList<Pop3Request> HeaderScanRequests(int first, int last) {
    QList<Pop3Request> requests;
    for (int n = first; n <= last; ++n)
        requests << Pop3Request::Top(n) << Pop3Request::ListOne(n);
    return requests;
}

QList<Pop3Request> DeleteRequests(const QList<int>& numbers) {
    QList<Pop3Request> requests;
    for (const int n : numbers)
        requests << Pop3Request::Dele(n);
    return requests;
}

QList<Pop3Request> RetrieveRequests(const QList<int>& numbers) {
    QList<Pop3Request> requests;
    for (const int n : numbers)
        requests << Pop3Request::Retr(n);
    return requests;
}

// "+OK" must stand alone or be followed by a space or tab, so "+OKAY" is not a success.
bool IsOk(const QByteArray& line) {
    return line == "+OK" || line.startsWith("+OK ") || line.startsWith("+OK\t");
}

QByteArray WordAt(const QByteArray& line, int index) {
    // simplified() trims and folds runs of blanks, so "+OK  2   320" gives "+OK", "2", "320"; an
    // index past the last word gives an empty array.
    const QList<QByteArray> words = line.simplified().split(' ');
    return index < words.size() ? words.at(index) : QByteArray();
}

std::optional<qint64> NumberOf(const QByteArray& word, qint64 max) {
    if (word.isEmpty() || word.size() > 18) return std::nullopt;  // 18 digits cannot overflow
    qint64 value = 0;
    for (const char c : word) {
        // No sign or blank is taken: "-1", "+5" and " 7" fail, while leading zeros pass, "007"
        // giving 7.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

bool IsUniqueId(const QByteArray& id) {
    // Between one and MaxUniqueIdLength bytes, each a printable ASCII character other than the
    // space.
    return !id.isEmpty() && id.size() <= MaxUniqueIdLength &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

bool IsEndOfData(const QByteArray& line) {
    return line == ".";
}

QByteArray Unstuffed(const QByteArray& line) {
    // Takes off one leading dot of a data line: "..x" gives ".x".
    return line.startsWith('.') ? line.mid(1) : line;
}

QByteArray CapabilityName(const QByteArray& line) {
    return WordAt(Unstuffed(line), 0).toUpper();
}

std::optional<StatValues> ParseStat(const QByteArray& line) {
    if (!IsOk(line)) return std::nullopt;
    const auto count = NumberOf(WordAt(line, 1), std::numeric_limits<int>::max());
    const auto octets = NumberOf(WordAt(line, 2), std::numeric_limits<qint64>::max() / 2);
    if (!count || !octets) return std::nullopt;
    return StatValues{int(*count), *octets};
}

std::optional<qint64> ParseListOne(const QByteArray& line, int number) {
    if (!IsOk(line)) return std::nullopt;
    // The number in the reply must be the one asked for: "+OK 3 120" to LIST 4 gives nothing.
    const auto listed = NumberOf(WordAt(line, 1), std::numeric_limits<int>::max());
    const auto octets = NumberOf(WordAt(line, 2), std::numeric_limits<int>::max());
    if (!listed || *listed != number || !octets) return std::nullopt;
    return octets;
}

// An id given for another message number, or none, is no answer to trust.
std::optional<QByteArray> ParseUniqueId(const QByteArray& line, int number) {
    if (!IsOk(line) || WordAt(line, 1) != QByteArray::number(number)) return std::nullopt;
    const QByteArray id = WordAt(line, 2);
    if (!IsUniqueId(id)) return std::nullopt;
    return id;
}

namespace {

// The blank-separated words of a listing line: one space between words, as
// RFC 1939 writes them; a tab or a doubled space is no listing line.
QList<QByteArray> ListingWords(const QByteArray& line) {
    return line.split(' ');
}

std::optional<int> MessageNumberOf(const QByteArray& word) {
    const auto number = NumberOf(word, std::numeric_limits<int>::max());
    // Zero is refused, so "0 120" is no listing line.
    if (!number || *number == 0) return std::nullopt;
    return int(*number);
}

}  // namespace

std::optional<Pop3SizeEntry> ParseSizeLine(const QByteArray& line) {
    const QList<QByteArray> words = ListingWords(line);
    // Words past the second are not checked here: "1 120 extra" still reads as message 1 of 120
    // bytes, while a unique-id line must have exactly two words.
    if (words.size() < 2) return std::nullopt;
    const auto number = MessageNumberOf(words.at(0));
    const auto size = NumberOf(words.at(1), std::numeric_limits<int>::max());
    if (!number || !size) return std::nullopt;
    return Pop3SizeEntry{*number, *size};
}

std::optional<Pop3UniqueIdEntry> ParseUniqueIdLine(const QByteArray& line) {
    const QList<QByteArray> words = ListingWords(line);
    if (words.size() != 2 || !IsUniqueId(words.at(1))) return std::nullopt;
    const auto number = MessageNumberOf(words.at(0));
    if (!number) return std::nullopt;
    return Pop3UniqueIdEntry{*number, words.at(1)};
}

std::optional<QList<Pop3SizeEntry>> ParseSizeListing(const QList<QByteArray>& lines, int maxNumber) {
    Pop3ListingReader reader(maxNumber);
    for (const QByteArray& line : lines)
        if (!reader.AddSizeLine(line)) return std::nullopt;
    return reader.Sizes();
}

std::optional<QList<Pop3UniqueIdEntry>> ParseUniqueIdListing(const QList<QByteArray>& lines, int maxNumber) {
    Pop3ListingReader reader(maxNumber);
    for (const QByteArray& line : lines)
        if (!reader.AddUniqueIdLine(line)) return std::nullopt;
    return reader.UniqueIds();
}

namespace {

struct NamedCode {
    const char* name;
    Pop3ResponseCode code;
};
constexpr NamedCode ResponseCodes[] = {
    {"IN-USE", Pop3ResponseCode::InUse},     {"LOGIN-DELAY", Pop3ResponseCode::LoginDelay},
    {"SYS/TEMP", Pop3ResponseCode::SysTemp}, {"SYS/PERM", Pop3ResponseCode::SysPerm},
    {"AUTH", Pop3ResponseCode::Auth},
};

}  // namespace

Pop3ResponseCode ResponseCodeOf(const QByteArray& line) {
    if (!line.startsWith("-ERR [") && !line.startsWith("-ERR\t[")) return Pop3ResponseCode::None;
    // The search starts after the six bytes of "-ERR [" or "-ERR\t[".
    const qsizetype close = line.indexOf(']', 6);
    if (close < 0) return Pop3ResponseCode::None;
    const QByteArray code = line.mid(6, close - 6).toUpper();
    // "[]" or a code holding a space, such as "[IN USE]", is taken as no code at all.
    if (code.isEmpty() || code.contains(' ')) return Pop3ResponseCode::None;
    for (const NamedCode& known : ResponseCodes) {
        const QByteArray name(known.name);
        // Compared in upper case, with sub-codes after a "/": "-ERR [auth/expired]" gives Auth;
        // "SYS/OTHER" matches neither SYS entry and ends as Other.
        if (code == name || code.startsWith(name + '/')) return known.code;
    }
    return Pop3ResponseCode::Other;
}

QString TextOf(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    // Any U+FFFD in the decoded text, from a bad UTF-8 sequence or sent as such, makes the whole
    // line Latin-1, where each byte is one character.
    if (text.contains(QChar::ReplacementCharacter)) text = QString::fromLatin1(bytes);
    return text;
}

}  // namespace pop3

bool Pop3ListingReader::Fail(const QByteArray& why, const QByteArray& line) {
    // Only the first failure is kept, with at most 80 bytes of its line.
    if (error_.isEmpty()) error_ = why + ": " + line.left(80);
    return false;
}

bool Pop3ListingReader::Accept(int number, const QByteArray& line) {
    // Numbers must rise and stay within the mailbox; gaps pass, so 1 then 3 is accepted, while 3
    // then 2 or 3 then 3 fails.
    if (number > maxNumber_) return Fail("message number beyond the mailbox", line);
    if (number <= lastNumber_) return Fail("message numbers out of order", line);
    lastNumber_ = number;
    return true;
}

bool Pop3ListingReader::AddSizeLine(const QByteArray& line) {
    // Once failed, a reader refuses every later line without parsing it.
    if (Failed()) return false;
    const auto entry = pop3::ParseSizeLine(line);
    if (!entry) return Fail("not a size line", line);
    if (!Accept(entry->Number, line)) return false;
    sizes_.append(*entry);
    return true;
}

bool Pop3ListingReader::AddUniqueIdLine(const QByteArray& line) {
    if (Failed()) return false;
    const auto entry = pop3::ParseUniqueIdLine(line);
    if (!entry) return Fail("not a unique-id line", line);
    if (!Accept(entry->Number, line)) return false;
    // Two messages may not share an id: "1 abc" then "2 abc" fails on the second line.
    if (seenIds_.contains(entry->Id)) return Fail("unique id given twice", line);
    seenIds_.insert(entry->Id);
    ids_.append(*entry);
    return true;
}
