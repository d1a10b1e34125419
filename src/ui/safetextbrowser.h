#pragma once
// The message view: shows a mail's HTML without ever running a script or
// reading anything but the mail. Pictures come only from the mail itself:
// "cid:" parts and "data:" addresses holding a raster picture or an SVG drawing
// without outside references. Every other picture (remote, a local file, a
// path) is refused without any lookup and shown as a small "remote image
// blocked" box. A link opens in the desktop browser only when the user clicks it.

#include <QHash>
#include <QImage>
#include <QSet>
#include <QTextBrowser>

#include "mime/mimemessage.h"

class SafeTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit SafeTextBrowser(QWidget* parent = nullptr);

    void ShowMessage(const DecodedMessage& message);

    // Resource requests refused since the last message was shown.
    int RefusedRequests() const { return refused_; }

    // What a refused picture shows in its place, with its words (the window
    // sets them in the language shown; a picture of any view made afterwards says them).
    static QImage BlockedPicture();
    static void SetBlockedText(const QString& text);

    // Never returns an empty value: an empty answer would make the text
    // document look for the name as a file itself.
    QVariant loadResource(int type, const QUrl& url) override;

private:
    void OpenLink(const QUrl& url);
    void ShowBlockedPictures();

    QHash<QString, InlinePart> inline_;
    QSet<QUrl> blocked_;
    int refused_ = 0;
};
