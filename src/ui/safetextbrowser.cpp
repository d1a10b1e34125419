#include "ui/safetextbrowser.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QXmlStreamReader>

namespace {

// Pictures larger than this are not decoded (a few lines of a mail could
// otherwise ask for gigabytes).
constexpr int MaxPictureSide = 4096;
const QSize BlockedSize(150, 20);
const QString BlockedName = QStringLiteral("veltrix-blocked:picture");

// "data:[type][;base64],payload" -> the payload's bytes; empty when malformed.
QByteArray DataUrlBytes(const QUrl& url) {
    const QByteArray encoded = url.toEncoded();
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0) return {};
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    return encoded.left(comma).endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
}

// True when the text names something outside the drawing: url(...) that is not
// a "#fragment" of the drawing itself.
bool NamesOutside(QStringView text) {
    for (qsizetype at = text.indexOf(u"url(", 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(u"url(", at + 4, Qt::CaseInsensitive)) {
        const QStringView rest = text.mid(at + 4).trimmed();
        const qsizetype start = !rest.isEmpty() && (rest[0] == u'\'' || rest[0] == u'"') ? 1 : 0;
        if (rest.size() <= start || rest[start] != u'#') return true;
    }
    return text.contains(u"@import", Qt::CaseInsensitive);
}

// An SVG drawing is shown only when it can draw nothing but itself: no
// pictures, no references outside the document, no DTD or entities, no
// processing instructions (style sheets), no scripts or foreign content.
bool IsSelfContainedSvg(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
            case QXmlStreamReader::ProcessingInstruction:
                return false;
            case QXmlStreamReader::StartElement: {
                const QStringView name = xml.name();
                if (name == u"image" || name == u"script" || name == u"foreignObject" || name == u"feImage")
                    return false;
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    if (attribute.name() == u"href" && !attribute.value().startsWith(u'#')) return false;
                    if (NamesOutside(attribute.value())) return false;
                }
                break;
            }
            case QXmlStreamReader::Characters:
                if (NamesOutside(xml.text())) return false;
                break;
            default:
                break;
        }
    }
    return !xml.hasError();
}

QImage RenderSvg(const QByteArray& bytes) {
    if (!IsSelfContainedSvg(bytes)) return {};
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid()) return {};
    QSize size = renderer.defaultSize();
    if (size.isEmpty()) size = QSize(100, 100);
    size = size.boundedTo(QSize(MaxPictureSide, MaxPictureSide));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// A picture of the mail: raster data, or an SVG drawing checked first. A null
// image when the bytes are neither.
QImage MailPicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format == "svg" || format == "svgz") return format == "svg" ? RenderSvg(bytes) : QImage();
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MaxPictureSide || size.height() > MaxPictureSide) return {};
    return reader.read();
}

}  // namespace

SafeTextBrowser::SafeTextBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setSearchPaths({});
    connect(this, &QTextBrowser::anchorClicked, this, &SafeTextBrowser::OpenLink);
}

namespace {

QString& BlockedText() {
    static QString text;
    return text;
}

}  // namespace

void SafeTextBrowser::SetBlockedText(const QString& text) {
    BlockedText() = text;
}

QImage SafeTextBrowser::BlockedPicture() {
    // Drawn again only when the words changed.
    static QString drawnFor;
    static QImage picture;
    if (!picture.isNull() && drawnFor == BlockedText()) return picture;
    drawnFor = BlockedText();
    picture = [] {
        QImage image(BlockedSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0xf4, 0xf4, 0xf4));
        QPainter painter(&image);
        painter.setPen(QColor(0xa0, 0xa0, 0xa0));
        painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
        // A small crossed-out picture frame, then the words.
        const QRect icon(4, 4, 14, 12);
        painter.setPen(QColor(0xc0, 0x30, 0x30));
        painter.drawRect(icon);
        painter.drawLine(icon.topLeft(), icon.bottomRight());
        painter.setPen(QColor(0x40, 0x40, 0x40));
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.drawText(image.rect().adjusted(22, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         BlockedText());
        return image;
    }();
    return picture;
}

void SafeTextBrowser::ShowMessage(const DecodedMessage& message) {
    inline_ = message.Inline;
    blocked_.clear();
    refused_ = 0;
    if (message.IsHtml) {
        int droppedLinks = 0;  // each one a style sheet or a prefetch that is never made
        setHtml(ViewableHtml(message.Body, &droppedLinks));
        refused_ += droppedLinks;
        ShowBlockedPictures();
    } else {
        setPlainText(message.Body);
    }
}

QVariant SafeTextBrowser::loadResource(int type, const QUrl& url) {
    if (url.toString() == BlockedName) return BlockedPicture();
    if (type == QTextDocument::ImageResource) {
        QImage picture;
        if (url.scheme() == QLatin1String("cid")) {
            const auto part = inline_.constFind(url.path());
            if (part != inline_.constEnd()) picture = MailPicture(part->Bytes);
        } else if (url.scheme() == QLatin1String("data")) {
            picture = MailPicture(DataUrlBytes(url));
        }
        if (!picture.isNull()) return picture;
    }
    // Remote pictures and style sheets would tell the sender the mail was read;
    // local files are none of the mail's business. A picture's place is kept by
    // an empty one (a background stays plain); ShowBlockedPictures marks it.
    ++refused_;
    blocked_.insert(url);
    if (type == QTextDocument::ImageResource) {
        QImage empty(1, 1, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }
    return QByteArray(" ");
}

// Each refused picture of the text becomes the small blocked box, whatever
// size the mail asked for.
void SafeTextBrowser::ShowBlockedPictures() {
    QList<std::pair<int, int>> ranges;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat()) continue;
            const QUrl url(format.toImageFormat().name());
            document()->resource(QTextDocument::ImageResource, url);  // decides now
            if (blocked_.contains(url)) ranges.append({fragment.position(), fragment.length()});
        }
    }
    QTextImageFormat blocked;
    blocked.setName(BlockedName);
    blocked.setWidth(BlockedSize.width());
    blocked.setHeight(BlockedSize.height());
    blocked.setToolTip(BlockedText());
    QTextCursor cursor(document());
    for (const auto& [position, length] : ranges) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(blocked);  // a picture inside a link stays a link
    }
}

void SafeTextBrowser::OpenLink(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("mailto"))
        return;
    QDesktopServices::openUrl(url);
}
