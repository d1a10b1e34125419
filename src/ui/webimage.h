#pragma once
// WebImage1: the banner picture at the top of the main window. It is fetched
// in the background (BannerFetch), so the window never waits for the
// network, and shown as the first frame of the GIF at its top-left corner, not
// scaled. Without an address the banner stays hidden and takes no clicks.

#include <QLabel>
#include <QUrl>

#include "web/bannerfetch.h"

class WebImage : public QLabel {
    Q_OBJECT
public:
    static constexpr int BannerWidth = 401;
    static constexpr int BannerHeight = 66;
    // A picture larger than this on either side is no banner; it is not decoded.
    static constexpr int MaxPictureSide = 2048;

    explicit WebImage(QWidget* parent, BannerLimits limits = {});

    // Starts fetching the picture at `address` and returns at once; the banner
    // appears when it has arrived. An empty or refused address fetches nothing.
    BannerStart Load(const QUrl& address);
    bool Fetching() const { return fetch_->Busy(); }
    bool HasPicture() const { return !pixmap().isNull(); }

    // The hint box shares the banner's place: the banner steps aside while
    // `hint` is shown and comes back when it hides.
    void GiveWayTo(QWidget* hint);

    // The first frame of a GIF; a null image when the bytes are none or the
    // picture is too large.
    static QImage FirstFrame(const QByteArray& gif);

signals:
    void Clicked();
    // The fetch ended (with a picture or without one).
    void Done();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowFetched();
    void ShowUnlessHinting();

    BannerFetch* fetch_;
    QWidget* hint_ = nullptr;
    bool active_ = false;  // an address was given: the banner takes clicks even without a picture
};
