#pragma once
// The pure functions of the POP3 protocol (RFC 1939): command texts, status
// lines, numbers, unique ids, dot-unstuffing. No state and no I/O: the client
// builds on them, and a fuzz target feeds them arbitrary server bytes.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <QSet>

#include <optional>

enum class Pop3Command {
    Stat,
    Top,
    ListOne,
    ListAll,
    Retr,
    Dele,
    Uidl,
    Rset,
    Noop,
    UidlAll,     // UIDL without a number: every message's unique id
    RetrHeader,  // RETR n for a server without TOP: the header kept, the body read and dropped
};

// One request. Top is always "TOP n 0" (the header only).
struct Pop3Request {
    Pop3Command Command = Pop3Command::Noop;
    int Number = 0;           // message number for Top, ListOne, Retr, RetrHeader, Dele, Uidl
    qint64 ExpectedSize = 0;  // Retr, RetrHeader: the size LIST gave (0: unknown); bounds the reply

    static Pop3Request Stat() { return {Pop3Command::Stat, 0, 0}; }
    static Pop3Request Top(int n) { return {Pop3Command::Top, n, 0}; }
    static Pop3Request ListOne(int n) { return {Pop3Command::ListOne, n, 0}; }
    static Pop3Request ListAll() { return {Pop3Command::ListAll, 0, 0}; }
    static Pop3Request Retr(int n, qint64 size = 0) { return {Pop3Command::Retr, n, size}; }
    static Pop3Request Dele(int n) { return {Pop3Command::Dele, n, 0}; }
    static Pop3Request Uidl(int n) { return {Pop3Command::Uidl, n, 0}; }
    static Pop3Request UidlAll() { return {Pop3Command::UidlAll, 0, 0}; }
    static Pop3Request Rset() { return {Pop3Command::Rset, 0, 0}; }
    static Pop3Request RetrHeader(int n, qint64 size = 0) { return {Pop3Command::RetrHeader, n, size}; }
};

// One line of the multi-line LIST reply ("n size", more words allowed after
// the size) and of the multi-line UIDL reply ("n uid", nothing after it).
struct Pop3SizeEntry {
    int Number = 0;
    qint64 Size = 0;
    friend bool operator==(const Pop3SizeEntry&, const Pop3SizeEntry&) = default;
};

struct Pop3UniqueIdEntry {
    int Number = 0;
    QByteArray Id;
    friend bool operator==(const Pop3UniqueIdEntry&, const Pop3UniqueIdEntry&) = default;
};

// Reads the data lines of a multi-line LIST or UIDL reply (unstuffed, without
// the "." line) one at a time, strictly: every line parses, message numbers
// rise and stay within 1..maxNumber (the STAT count), and no unique id comes
// twice, since two mails sharing an id could not be told apart. The first bad
// line makes the whole listing unusable; Error() says which.
class Pop3ListingReader {
public:
    explicit Pop3ListingReader(int maxNumber) : maxNumber_(maxNumber) {}
    bool AddSizeLine(const QByteArray& line);
    bool AddUniqueIdLine(const QByteArray& line);
    bool Failed() const { return !error_.isEmpty(); }
    QByteArray Error() const { return error_; }
    const QList<Pop3SizeEntry>& Sizes() const { return sizes_; }
    const QList<Pop3UniqueIdEntry>& UniqueIds() const { return ids_; }

private:
    bool Accept(int number, const QByteArray& line);
    bool Fail(const QByteArray& why, const QByteArray& line);

    int maxNumber_;
    int lastNumber_ = 0;
    QByteArray error_;
    QList<Pop3SizeEntry> sizes_;
    QList<Pop3UniqueIdEntry> ids_;
    QSet<QByteArray> seenIds_;
};

// The RFC 2449 response code of a "-ERR [CODE] text" line. Codes are
// hierarchical ("SYS/TEMP/DISK" is SYS/TEMP); an unknown one is Other.
enum class Pop3ResponseCode {
    None,        // no "-ERR", or no code in brackets
    InUse,       // [IN-USE]: the mailbox is held by another session; try later
    LoginDelay,  // [LOGIN-DELAY]: logged in too soon after the last time
    SysTemp,     // [SYS/TEMP]: a passing fault of the server
    SysPerm,     // [SYS/PERM]: a lasting fault; retrying will not help
    Auth,        // [AUTH]: the credentials were wrong
    Other,
};

namespace pop3 {

inline constexpr int MaxUniqueIdLength = 70;  // RFC 1939

// "STAT", "TOP 3 0", "DELE 7", ... without the line end.
QByteArray CommandText(const Pop3Request& request);
// Whether the reply goes on after "+OK" up to a "." line (TOP, LIST, RETR).
bool IsMultiLine(Pop3Command command);

// Ready-made batches. Header scan: TOP n 0, LIST n for n = first..last, in that order.
QList<Pop3Request> HeaderScanRequests(int first, int last);
QList<Pop3Request> DeleteRequests(const QList<int>& numbers);    // DELE n each
QList<Pop3Request> RetrieveRequests(const QList<int>& numbers);  // RETR n each

// Positive only when "+OK" is the whole first word: "+OKAY" and "-ERR+OK" are not.
bool IsOk(const QByteArray& line);
// The index-th blank-separated word of a line; empty when there is none.
QByteArray WordAt(const QByteArray& line, int index);
// A number of the protocol: plain decimal digits, no sign, at most max.
std::optional<qint64> NumberOf(const QByteArray& word, qint64 max);
// A unique id of UIDL: 1 to 70 printable ASCII characters, no blank.
bool IsUniqueId(const QByteArray& id);

// A line of a multi-line reply: the "." line ends it, and a line that
// begins with "." was sent with one more (byte-stuffing).
bool IsEndOfData(const QByteArray& line);
QByteArray Unstuffed(const QByteArray& line);
// A CAPA line's capability name, upper case: "pipelining" -> "PIPELINING".
QByteArray CapabilityName(const QByteArray& line);

// The numbers of a positive status line; nullopt when they do not parse or fit.
struct StatValues {
    int Count = 0;
    qint64 Octets = 0;
};
std::optional<StatValues> ParseStat(const QByteArray& line);                  // "+OK count octets"
std::optional<qint64> ParseListOne(const QByteArray& line, int number);       // "+OK number size"
std::optional<QByteArray> ParseUniqueId(const QByteArray& line, int number);  // "+OK number uid"

// Single lines of the LIST and UIDL listings; nullopt when they do not parse.
std::optional<Pop3SizeEntry> ParseSizeLine(const QByteArray& line);
std::optional<Pop3UniqueIdEntry> ParseUniqueIdLine(const QByteArray& line);

// Whole listings at once, as Pop3ListingReader reads them; nullopt when it refuses a line.
std::optional<QList<Pop3SizeEntry>> ParseSizeListing(const QList<QByteArray>& lines, int maxNumber);
std::optional<QList<Pop3UniqueIdEntry>> ParseUniqueIdListing(const QList<QByteArray>& lines, int maxNumber);

// The response code of a status line (see Pop3ResponseCode).
Pop3ResponseCode ResponseCodeOf(const QByteArray& line);

// A server's bytes as text: UTF-8 when valid, Latin-1 otherwise. Not made
// printable: whoever shows or stores the text does that.
QString TextOf(const QByteArray& bytes);

}  // namespace pop3

Q_DECLARE_METATYPE(Pop3Request)
