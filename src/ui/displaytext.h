#pragma once
// Mail and table texts are byte strings; they become QString only here, where
// they meet a widget. Valid UTF-8 shows as UTF-8, anything else as Latin-1.

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

QString DisplayText(std::string_view bytes);
std::string StoredText(const QString& text);  // back to bytes (UTF-8)

// A header value (subject, sender, recipient) for display: RFC 2047 encoded
// words and their charsets decoded. The cells keep the raw bytes.
QString DecodedHeaderText(std::string_view bytes);
