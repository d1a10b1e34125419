/*
 * Test helpers that read a file whole and write one, making the missing folders first.
 */
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    // Creates the parent folders first, so a new file can go into a folder that does not yet
    // exist.
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile file(path);
    // Counts a short write or a failed flush as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.flush();
}
