#pragma once
// Turning a stored message (msg.eml, a backup copy) into what the message view
// shows: its HTML part, or its text part when it has none, decoded from
// quoted-printable or base64 and from its charset. Inline parts named by a
// Content-ID are kept so that "cid:" pictures can be shown without any fetch.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <string_view>

struct InlinePart {
    QByteArray MimeType;  // "image/png"
    QByteArray Bytes;     // decoded content
};

struct DecodedMessage {
    bool IsHtml = false;
    QString Body;                       // the HTML or the plain text
    QHash<QString, InlinePart> Inline;  // by Content-ID, without angle brackets
    bool Parsed = false;                // false: the bytes were no message at all
    // The header lines a reader looks at first, decoded and printable.
    QString From;
    QString Subject;
    QString Date;
};

DecodedMessage DecodeMessage(const QByteArray& raw);

// The HTML of a mail as the view takes it. The view's HTML reader takes a
// <link> for an element with content and would hide everything after it, so
// every <link> tag is dropped (the view fetches no style sheets anyway).
// `droppedLinks`, when given, receives their number.
QString ViewableHtml(const QString& html, int* droppedLinks = nullptr);

// The text a reader sees in an HTML body, as plain text: scripts, styles and
// tags gone, line breaks where blocks end, character references decoded,
// runs of blanks and of empty lines cut short.
QString TextOfHtml(const QString& html);

// A header value with its RFC 2047 encoded words and their charsets decoded,
// or nothing when it holds none or they cannot be decoded.
std::optional<QString> DecodeHeaderWords(std::string_view raw);

// GMime wants one initialisation per process.
void EnsureGMime();
