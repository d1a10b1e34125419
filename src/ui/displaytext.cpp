/*
 * Converts the byte strings of mail and tables to QString for widgets and back, trying UTF-8
 * before Latin-1.
 */
#include "ui/displaytext.h"

#include <QStringDecoder>

#include "mime/mimemessage.h"

QString DisplayText(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Stateless, so a sequence cut off at the end counts as an error and that text shows as
    // Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(view);
}

std::string StoredText(const QString& text) {
    return text.toUtf8().toStdString();
}

QString DecodedHeaderText(std::string_view bytes) {
    return DecodeHeaderWords(bytes).value_or(DisplayText(bytes));
}
