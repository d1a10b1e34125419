#include "pop3/pop3protocol.h"

#include <QList>

#include <algorithm>
#include <limits>

namespace pop3 {

QByteArray CommandText(const Pop3Request& request) {
    const QByteArray number = QByteArray::number(request.number);
    switch (request.command) {
        case Pop3Command::Stat:
            return "STAT";
        case Pop3Command::Top:
            return "TOP " + number + " 0";
        case Pop3Command::ListOne:
            return "LIST " + number;
        case Pop3Command::ListAll:
            return "LIST";
        case Pop3Command::Retr:
            return "RETR " + number;
        case Pop3Command::Dele:
            return "DELE " + number;
        case Pop3Command::Uidl:
            return "UIDL " + number;
        case Pop3Command::Rset:
            return "RSET";
        case Pop3Command::Noop:
            return "NOOP";
    }
    return "NOOP";
}

bool IsMultiLine(Pop3Command command) {
    return command == Pop3Command::Top || command == Pop3Command::ListAll || command == Pop3Command::Retr;
}

bool IsOk(const QByteArray& line) {
    return line == "+OK" || line.startsWith("+OK ") || line.startsWith("+OK\t");
}

QByteArray WordAt(const QByteArray& line, int index) {
    const QList<QByteArray> words = line.simplified().split(' ');
    return index < words.size() ? words.at(index) : QByteArray();
}

std::optional<qint64> NumberOf(const QByteArray& word, qint64 max) {
    if (word.isEmpty() || word.size() > 18) return std::nullopt;  // 18 digits cannot overflow
    qint64 value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

bool IsUniqueId(const QByteArray& id) {
    return !id.isEmpty() && id.size() <= MaxUniqueIdLength &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

bool IsEndOfData(const QByteArray& line) {
    return line == ".";
}

QByteArray Unstuffed(const QByteArray& line) {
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

QString TextOf(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter)) text = QString::fromLatin1(bytes);
    return text;
}

}  // namespace pop3
