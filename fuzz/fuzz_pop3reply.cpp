// The pure POP3 reply functions on arbitrary server lines, without a client
// around them. Each line of the input is read as a status line of STAT, LIST n
// and UIDL n, as a CAPA line, as a data line and as a line of the LIST and
// UIDL listings; the whole input also as one listing of each kind.
//
// Checked: a parsed number is in range and is what its digits say; a unique
// id is one the protocol allows; only a line that IsOk accepts yields values;
// dot-stuffing undone gives back the data line; a command built from a
// hostile number carries no line break; a listing that is taken has rising
// numbers within the mailbox and (UIDL) valid ids, each once; and only a
// "-ERR" line carries a response code.
#include "pop3/pop3protocol.h"

#include <QList>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckNumber(const QByteArray& word, qint64 max) {
    const std::optional<qint64> value = pop3::NumberOf(word, max);
    if (!value) return;
    Check(*value >= 0 && *value <= max);
    Check(*value == word.toLongLong());  // plain digits: what they say, leading zeros and all
}

void CheckStatusLine(const QByteArray& line, int number) {
    if (const auto stat = pop3::ParseStat(line)) {
        Check(pop3::IsOk(line) && stat->Count >= 0 && stat->Octets >= 0);
        Check(pop3::NumberOf(pop3::WordAt(line, 1), std::numeric_limits<int>::max()) == stat->Count);
    }
    if (const auto size = pop3::ParseListOne(line, number))
        Check(pop3::IsOk(line) && *size >= 0 && *size <= std::numeric_limits<int>::max());
    if (const auto id = pop3::ParseUniqueId(line, number)) {
        Check(pop3::IsOk(line) && pop3::IsUniqueId(*id) && id->size() <= pop3::MaxUniqueIdLength);
        for (const char c : *id)
            Check(c > ' ' && c <= '~');
    }
}

void CheckDataLine(const QByteArray& line) {
    const QByteArray stuffed = line.startsWith('.') ? "." + line : line;
    Check(!pop3::IsEndOfData(stuffed) && pop3::Unstuffed(stuffed) == line);
    const QByteArray name = pop3::CapabilityName(line);
    Check(!name.contains(' ') && name == name.toUpper());
    (void)pop3::TextOf(line);
}

void CheckListings(const Pop3ListingReader& reader, int maxNumber) {
    if (reader.Failed()) return;
    int last = 0;
    for (const Pop3SizeEntry& entry : reader.Sizes()) {
        Check(entry.Number > last && entry.Number <= maxNumber && entry.Size >= 0);
        last = entry.Number;
    }
    last = 0;
    QSet<QByteArray> ids;
    for (const Pop3UniqueIdEntry& entry : reader.UniqueIds()) {
        Check(entry.Number > last && entry.Number <= maxNumber && pop3::IsUniqueId(entry.Id));
        Check(!ids.contains(entry.Id));
        ids.insert(entry.Id);
        last = entry.Number;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const int number = size > 0 ? data[0] % 8 : 1;
    const int maxNumber = size > 1 ? data[1] : 0;
    Pop3ListingReader sizes(maxNumber);
    Pop3ListingReader ids(maxNumber);
    for (QByteArray line : input.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        sizes.AddSizeLine(line);
        ids.AddUniqueIdLine(line);
        if (pop3::ResponseCodeOf(line) != Pop3ResponseCode::None) Check(line.startsWith("-ERR"));
        CheckStatusLine(line, number);
        CheckDataLine(line);
        for (int i = 0; i < 4; ++i)
            CheckNumber(pop3::WordAt(line, i), std::numeric_limits<int>::max());
        const auto requested = pop3::NumberOf(pop3::WordAt(line, 1), std::numeric_limits<int>::max());
        if (requested) {
            const QByteArray command = pop3::CommandText(Pop3Request::Top(int(*requested)));
            Check(!command.contains('\r') && !command.contains('\n'));
        }
    }
    CheckListings(sizes, maxNumber);
    CheckListings(ids, maxNumber);
    return 0;
}
