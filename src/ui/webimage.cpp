/*
 * Shows the banner fetched by BannerFetch. Load starts the fetch and, once it has started, marks
 * the banner active so it shows, even before a picture arrives, unless the hint box is up.
 * GiveWayTo watches the hint with an event filter so each show or hide of it re-runs
 * ShowUnlessHinting. When the fetch finishes, the first GIF frame becomes the pixmap if it
 * decodes, and Done is emitted either way.
 */
#include "ui/webimage.h"

#include <QBuffer>
#include <QEvent>
#include <QImageReader>
#include <QMouseEvent>

WebImage::WebImage(QWidget* parent, BannerLimits limits)
    : QLabel(parent), fetch_(new BannerFetch(limits, this)) {
    setObjectName("WebImage1");
    resize(BannerWidth, BannerHeight);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScaledContents(false);
    setCursor(Qt::PointingHandCursor);
    connect(fetch_, &BannerFetch::Finished, this, &WebImage::ShowFetched);
    // Stays hidden until Load starts a fetch.
    hide();
}

BannerStart WebImage::Load(const QUrl& address) {
    const BannerStart start = fetch_->Start(address);
    if (start == BannerStart::Started) {
        active_ = true;
        ShowUnlessHinting();
    }
    return start;
}

void WebImage::GiveWayTo(QWidget* hint) {
    hint_ = hint;
    hint_->installEventFilter(this);
    ShowUnlessHinting();
}

QImage WebImage::FirstFrame(const QByteArray& gif) {
    QBuffer buffer;
    buffer.setData(gif);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer, "gif");
    const QSize size = reader.size();
    // The header size is checked before decoding, so an unreadable picture or one of 3000 by 66 is
    // refused without reading its pixels.
    if (!size.isValid() || size.width() > MaxPictureSide || size.height() > MaxPictureSide) return {};
    return reader.read();  // the first frame only: the banner is not animated
}

void WebImage::ShowFetched() {
    if (fetch_->Outcome() == BannerOutcome::Fetched) {
        const QImage frame = FirstFrame(fetch_->Picture());
        // A frame that fails to decode leaves the current pixmap as it was.
        if (!frame.isNull()) setPixmap(QPixmap::fromImage(frame));
    }
    emit Done();
}

void WebImage::ShowUnlessHinting() {
    // isHidden: whether the hint box is meant to show, whatever its window does.
    setVisible(active_ && !(hint_ && !hint_->isHidden()));
    // Raised so it is drawn above the sibling widgets it shares the tool bar's right end with.
    if (isVisible()) raise();
}

void WebImage::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the banner, so a press dragged off it does not count as a
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked();
    QLabel::mouseReleaseEvent(event);
}

bool WebImage::eventFilter(QObject* watched, QEvent* event) {
    // ShowToParent and HideToParent follow the hint's own shown state, the same state isHidden
    // reports.
    if (watched == hint_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        ShowUnlessHinting();
    return QLabel::eventFilter(watched, event);
}
