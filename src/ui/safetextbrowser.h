#pragma once
// The message view: shows a mail's HTML without ever running a script or
// fetching anything. Pictures come only from the mail itself ("cid:" parts and
// "data:" addresses); every other resource request is refused and counted.
// A link opens in the desktop browser only when the user clicks it.

#include <QHash>
#include <QTextBrowser>

#include "ui/mimemessage.h"

class SafeTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit SafeTextBrowser(QWidget* parent = nullptr);

    void ShowMessage(const DecodedMessage& message);

    // Resource requests refused since the last message was shown.
    int RefusedRequests() const { return refused_; }

    QVariant loadResource(int type, const QUrl& url) override;

signals:
    void LinkOpened(const QUrl& url);

private:
    void OpenLink(const QUrl& url);

    QHash<QString, InlinePart> inline_;
    int refused_ = 0;
};
