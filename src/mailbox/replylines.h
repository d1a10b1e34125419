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
