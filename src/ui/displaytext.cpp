#include "ui/displaytext.h"

#include <gmime/gmime.h>

#include <QStringDecoder>

#include "ui/mimemessage.h"

QString DisplayText(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(view);
}

std::string StoredText(const QString& text) {
    return text.toUtf8().toStdString();
}

QString DecodedHeaderText(std::string_view bytes) {
    if (bytes.find("=?") == std::string_view::npos) return DisplayText(bytes);
    EnsureGMime();
    const std::string raw(bytes);
    char* decoded = g_mime_utils_header_decode_text(nullptr, raw.c_str());
    if (!decoded) return DisplayText(bytes);
    const QString text = QString::fromUtf8(decoded);
    g_free(decoded);
    return text;
}
