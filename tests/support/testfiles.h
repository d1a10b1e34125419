#pragma once
// Small file helpers the tests share.

#include <QByteArray>
#include <QString>

// The bytes of a file, or "<unreadable>" when it cannot be read: a missing file
// never compares equal to an empty one.
QByteArray ReadAll(const QString& path);

// Writes the bytes to the file, replacing it and making its folder first. False
// when any of that failed; tests check it with QVERIFY.
[[nodiscard]] bool WriteFile(const QString& path, const QByteArray& bytes);
