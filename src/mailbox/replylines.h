#pragma once
// The lines of a POP3 reply as the classifier, the backup copies and the
// header summary take them.

#include <QByteArray>
#include <QList>
#include <string>
#include <vector>

inline std::vector<std::string> ToLines(const QList<QByteArray>& lines) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(lines.size()));
    for (const QByteArray& line : lines)
        out.push_back(line.toStdString());
    return out;
}

// The reply's lines as one text, each line ending in CR LF: the same bytes as
// JoinMessageLines(ToLines(lines)), copied once.
inline std::string JoinReplyLines(const QList<QByteArray>& lines) {
    std::size_t size = 0;
    for (const QByteArray& line : lines)
        size += static_cast<std::size_t>(line.size()) + 2;
    std::string text;
    text.reserve(size);
    for (const QByteArray& line : lines) {
        text.append(line.constData(), static_cast<std::size_t>(line.size()));
        text += "\r\n";
    }
    return text;
}
