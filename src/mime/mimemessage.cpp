/*
 * Parses a stored message with GMime and picks what the view shows. A depth-first walk over the
 * MIME tree takes the first non-attachment HTML part and the first plain-text part, preferring
 * HTML, and gathers every leaf with a Content-ID as decoded bytes. GMime objects sit in GPtr so
 * their references drop on return, and the borrowed part pointers are read before the message
 * goes. Separate string passes turn HTML into plain text, strip <link> tags for the view, and
 * decode encoded header words, each GMime user calling EnsureGMime first.
 */
#include "mime/mimemessage.h"

#include <QRegularExpression>

#include <gmime/gmime.h>

#include <memory>

namespace {

template <class T>
struct GObjectDeleter {
    // Drops the owner's reference; a null pointer is skipped, so a GPtr may hold the result of a
    // failed call.
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

QString TakeUtf8(char* text) {
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

QByteArray DecodedContent(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) return {};
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    // Writing through the data wrapper decodes the transfer encoding (base64, quoted-printable),
    // so the stream holds the content bytes themselves.
    g_mime_data_wrapper_write_to_stream(wrapper, out.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    // QByteArray copies the bytes, so the result does not depend on the stream outliving this
    // function.
    return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

struct Finder {
    // These are borrowed pointers into the message tree, valid only while the parsed message is
    // alive.
    GMimeTextPart* Html = nullptr;
    GMimeTextPart* Text = nullptr;
    QHash<QString, InlinePart> Inline;

    void Visit(GMimeObject* object) {
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i)
                Visit(g_mime_multipart_get_part(multipart, i));
            return;
        }
        // An attached message is an attachment: its own body is not this mail's.
        if (!GMIME_IS_PART(object)) return;
        GMimePart* part = GMIME_PART(object);
        // Any leaf with a Content-ID is kept, attachments included, because this runs before the
        // attachment test below; a repeated id keeps the last part visited.
        if (const char* id = g_mime_object_get_content_id(object)) {
            GMimeContentType* type = g_mime_object_get_content_type(object);
            Inline.insert(QString::fromUtf8(id),
                          {TakeUtf8(g_mime_content_type_get_mime_type(type)).toUtf8(), DecodedContent(part)});
        }
        if (!GMIME_IS_TEXT_PART(object) || g_mime_part_is_attachment(part)) return;
        GMimeContentType* type = g_mime_object_get_content_type(object);
        // Only the first HTML part and the first plain-text part in tree order are kept; later
        // alternatives are skipped.
        if (!Html && g_mime_content_type_is_type(type, "text", "html"))
            Html = GMIME_TEXT_PART(object);
        else if (!Text && g_mime_content_type_is_type(type, "text", "plain"))
            Text = GMIME_TEXT_PART(object);
    }
};

bool IsTagNameEnd(QChar c) {
    return c.isSpace() || c == u'>' || c == u'/';
}

// Length of the tag that starts at `start` (at its '<'), quoted attribute values
// included; to the end of the text when the tag is never closed.
qsizetype TagLength(const QString& html, qsizetype start) {
    // A null QChar means outside quotes. Inside quotes a '>' does not end the tag, so <a
    // title="x>y"> counts as one tag.
    QChar quote;
    for (qsizetype i = start + 1; i < html.size(); ++i) {
        const QChar c = html[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1 - start;
        }
    }
    return html.size() - start;
}

// True when a <link> or </link> tag starts at `i`.
bool IsLinkTag(const QString& html, qsizetype i) {
    static const QString name = QStringLiteral("link");
    qsizetype at = i + 1;
    if (at < html.size() && html[at] == u'/') ++at;
    // The name must be followed by a blank, '>', '/' or the end of the text, so <links> is left in
    // place.
    return html.mid(at, name.size()).compare(name, Qt::CaseInsensitive) == 0 &&
           (at + name.size() == html.size() || IsTagNameEnd(html[at + name.size()]));
}

// A header value for one line of the window: control characters (folding,
// escape sequences) become blanks, and a value stops at a sane length.
QString PrintableLine(QString text) {
    constexpr qsizetype MaxLength = 500;
    for (QChar& c : text)
        if (!c.isPrint()) c = u' ';
    text = text.simplified();
    if (text.size() > MaxLength) text = text.left(MaxLength) + QStringLiteral("...");
    return text;
}

void ReadHeaderSummary(GMimeMessage* message, DecodedMessage& result) {
    if (InternetAddressList* from = g_mime_message_get_from(message);
        from && internet_address_list_length(from) > 0)
        result.From = PrintableLine(TakeUtf8(internet_address_list_to_string(from, nullptr, FALSE)));
    if (const char* subject = g_mime_message_get_subject(message))
        result.Subject = PrintableLine(QString::fromUtf8(subject));
    if (GDateTime* date = g_mime_message_get_date(message))
        result.Date = PrintableLine(TakeUtf8(g_date_time_format(date, "%a, %d %b %Y %H:%M:%S %z")));
}

}  // namespace

QString TextOfHtml(const QString& html) {
    using RE = QRegularExpression;
    // Scripts, styles, head and title blocks, and comments go first, content and all. The lazy
    // match with \1 ends each at the nearest closing tag of the same name.
    static const RE hidden(QStringLiteral("<(script|style|head|title)\\b.*?</\\1\\s*>|<!--.*?-->"),
                           RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption);
    static const RE breaks(QStringLiteral("<(br|/p|/div|/tr|/h[1-6]|/li|/table|/blockquote)\\b[^>]*>|<(p|li|tr|h[1-6])\\b[^>]*>"),
                           RE::CaseInsensitiveOption);
    static const RE cell(QStringLiteral("</t[dh]\\s*>"), RE::CaseInsensitiveOption);
    static const RE tag(QStringLiteral("<[^>]*>"));
    static const RE blanks(QStringLiteral("[ \\t\\r\\f\\x{00a0}]+"));
    static const RE reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"));
    static const RE emptyLines(QStringLiteral("\\n{3,}"));
    QString text = html;
    text.remove(hidden);
    // Source line ends become blanks before break tags add the real line ends, so only markup
    // decides where lines break.
    text.replace(u'\n', u' ');  // a line end in HTML source is a blank
    text.replace(cell, QStringLiteral(" "));
    text.replace(breaks, QStringLiteral("\n"));
    text.remove(tag);
    // Character references, last: "&lt;b&gt;" is text, not a tag.
    QString decoded;
    qsizetype from = 0;
    // Copies the text between matches and substitutes each match in a single pass, so "&amp;lt;"
    // becomes "&lt;" and stays that way.
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        decoded += QStringView(text).mid(from, match.capturedStart() - from);
        from = match.capturedEnd();
        const QString name = match.captured(1);
        static const QHash<QString, QString> named{{"amp", "&"},   {"lt", "<"},     {"gt", ">"},
                                                   {"quot", "\""}, {"apos", "'"},   {"nbsp", " "},
                                                   {"copy", QString(QChar(0x00a9))}, {"euro", QString(QChar(0x20ac))}};
        bool ok = false;
        uint code = 0;
        if (name.startsWith(u"#x", Qt::CaseInsensitive))
            code = name.mid(2).toUInt(&ok, 16);
        else if (name.startsWith(u'#'))
            code = name.mid(1).toUInt(&ok, 10);
        // In-range numeric references outside the surrogate block become that character, so
        // "&#x41;" gives "A". "&#0;" and out-of-range codes parse but fail here and are kept as
        // written.
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
            decoded += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        else if (!ok && named.contains(name))
            decoded += named.value(name);
        else
            decoded += match.captured(0);
    }
    decoded += QStringView(text).mid(from);
    decoded.replace(blanks, QStringLiteral(" "));
    QStringList lines = decoded.split(u'\n');
    for (QString& line : lines)
        line = line.trimmed();
    // Trimming first turns blank-only lines into empty ones, so they join the runs of three or
    // more line ends that shrink to a single empty line.
    return lines.join(u'\n').replace(emptyLines, QStringLiteral("\n\n")).trimmed();
}

QString ViewableHtml(const QString& html, int* droppedLinks) {
    if (droppedLinks) *droppedLinks = 0;
    QString out;
    out.reserve(html.size());
    qsizetype copied = 0;
    // The loop ends when no '<' remains. A '<' that starts no link only advances by one, so the
    // next search starts just after it.
    for (qsizetype i = html.indexOf(u'<'); i >= 0 && i < html.size(); i = html.indexOf(u'<', i)) {
        if (!IsLinkTag(html, i)) {
            ++i;
            continue;
        }
        out += QStringView(html).mid(copied, i - copied);
        if (droppedLinks) ++*droppedLinks;
        // Skips the whole tag: "a<link rel=x>b" gives "ab" with one dropped, and an unclosed link
        // tag drops everything to the end.
        i += TagLength(html, i);
        copied = i;
    }
    out += QStringView(html).mid(copied);
    return out;
}

void EnsureGMime() {
    static const bool initialised = [] {
        g_mime_init();
        return true;
    }();
    (void)initialised;
}

DecodedMessage DecodeMessage(const QByteArray& raw) {
    EnsureGMime();
    DecodedMessage result;
    GPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<size_t>(raw.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (message) ReadHeaderSummary(message.get(), result);
    GMimeObject* body = message ? g_mime_message_get_mime_part(message.get()) : nullptr;
    if (!body) {
        // Without a message or a body, the raw bytes are shown as Latin-1 (one character per
        // byte), and Parsed stays false.
        result.Body = QString::fromLatin1(raw);
        return result;
    }
    // Parsed is true even when no text part is found; Body then stays empty.
    result.Parsed = true;
    Finder finder;
    finder.Visit(body);
    result.Inline = std::move(finder.Inline);
    // HTML wins over plain text. The returned text is UTF-8, allocated by GMime and freed by
    // TakeUtf8.
    if (finder.Html) {
        result.IsHtml = true;
        result.Body = TakeUtf8(g_mime_text_part_get_text(finder.Html));
    } else if (finder.Text) {
        result.Body = TakeUtf8(g_mime_text_part_get_text(finder.Text));
    }
    return result;
}

std::optional<QString> DecodeHeaderWords(std::string_view raw) {
    if (raw.find("=?") == std::string_view::npos) return std::nullopt;
    EnsureGMime();
    // The copy supplies the terminating NUL that the C call needs and a string_view does not
    // promise.
    const std::string text(raw);
    char* decoded = g_mime_utils_header_decode_text(nullptr, text.c_str());
    if (!decoded) return std::nullopt;
    const QString result = QString::fromUtf8(decoded);
    g_free(decoded);
    return result;
}
