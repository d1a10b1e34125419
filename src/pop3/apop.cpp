/*
 * Builds an APOP login: the bracketed timestamp is taken from the greeting, and the lowercase hex
 * MD5 of timestamp plus password follows the user name.
 */
#include "pop3/apop.h"

#include <QCryptographicHash>

namespace {

constexpr qsizetype MaxTimestamp = 256;

bool IsVisibleAscii(char c) {
    return c > 0x20 && c < 0x7f;
}

}  // namespace

std::optional<QByteArray> ApopTimestamp(const QByteArray& greeting) {
    if (!(greeting == "+OK" || greeting.startsWith("+OK "))) return std::nullopt;
    const qsizetype open = greeting.indexOf('<');
    // A second '<' anywhere, or any '>' after the closing one, rejects the greeting, so only one
    // stamp can be chosen.
    if (open < 0 || greeting.indexOf('<', open + 1) >= 0) return std::nullopt;
    const qsizetype close = greeting.indexOf('>', open);
    if (close < 0 || greeting.indexOf('>', close + 1) >= 0) return std::nullopt;
    const QByteArray stamp = greeting.mid(open, close - open + 1);
    // Counting the brackets, "<a@b>" is the shortest stamp at 5 bytes.
    if (stamp.size() > MaxTimestamp || stamp.size() < 5) return std::nullopt;
    const QByteArray inner = stamp.mid(1, stamp.size() - 2);
    const qsizetype at = inner.indexOf('@');
    // The '@' may be neither the first nor the last byte inside the brackets.
    if (at <= 0 || at == inner.size() - 1) return std::nullopt;
    for (char c : inner)
        if (!IsVisibleAscii(c)) return std::nullopt;
    return stamp;
}

QByteArray ApopDigest(const QByteArray& timestamp, const QByteArray& password) {
    return QCryptographicHash::hash(timestamp + password, QCryptographicHash::Md5).toHex();
}

std::optional<QByteArray> ApopCommand(const QByteArray& userName, const QByteArray& timestamp,
                                      const QByteArray& password) {
    if (userName.isEmpty()) return std::nullopt;
    for (char c : userName)
        if (!IsVisibleAscii(c) && static_cast<unsigned char>(c) < 0x80) return std::nullopt;
    return "APOP " + userName + ' ' + ApopDigest(timestamp, password);
}
