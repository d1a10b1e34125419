#include "ui/safetextbrowser.h"

#include <QDesktopServices>
#include <QImage>

namespace {

// "data:image/png;base64,...." -> the bytes; empty when it is no base64 data address.
QByteArray DataUrlBytes(const QUrl& url) {
    const QByteArray encoded = url.toEncoded();
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0 || !encoded.left(comma).endsWith(";base64")) return {};
    return QByteArray::fromBase64(QByteArray::fromPercentEncoding(encoded.mid(comma + 1)));
}

QVariant AsResource(int type, const QByteArray& bytes) {
    if (type == QTextDocument::ImageResource) {
        QImage image;
        if (image.loadFromData(bytes)) return image;
        return {};
    }
    return bytes;
}

}  // namespace

SafeTextBrowser::SafeTextBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setSearchPaths({});
    connect(this, &QTextBrowser::anchorClicked, this, &SafeTextBrowser::OpenLink);
}

void SafeTextBrowser::ShowMessage(const DecodedMessage& message) {
    inline_ = message.Inline;
    refused_ = 0;
    if (message.IsHtml)
        setHtml(message.Body);
    else
        setPlainText(message.Body);
}

QVariant SafeTextBrowser::loadResource(int type, const QUrl& url) {
    if (url.scheme() == QLatin1String("cid")) {
        const auto part = inline_.constFind(url.path());
        if (part != inline_.constEnd()) return AsResource(type, part->Bytes);
    } else if (url.scheme() == QLatin1String("data")) {
        const QByteArray bytes = DataUrlBytes(url);
        if (!bytes.isEmpty()) return AsResource(type, bytes);
    }
    // Remote pictures and style sheets would tell the sender the mail was read;
    // local files are none of the mail's business.
    ++refused_;
    return {};
}

void SafeTextBrowser::OpenLink(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("mailto"))
        return;
    emit LinkOpened(url);
    QDesktopServices::openUrl(url);
}
