// The pure POP3 reply functions on arbitrary server lines, without a client
// around them. Each line of the input is read as a status line of STAT, LIST n
// and UIDL n, as a CAPA line and as a data line.
//
// Checked: a parsed number is in range and is what its digits say; a unique
// id is one the protocol allows; only a line that IsOk accepts yields values;
// dot-stuffing undone gives back the data line; and a command built from a
// hostile number carries no line break.
#include "pop3/pop3protocol.h"

#include <QList>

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
        Check(pop3::IsOk(line) && stat->count >= 0 && stat->octets >= 0);
        Check(pop3::NumberOf(pop3::WordAt(line, 1), std::numeric_limits<int>::max()) == stat->count);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const int number = size > 0 ? data[0] % 8 : 1;
    for (QByteArray line : input.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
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
    return 0;
}
