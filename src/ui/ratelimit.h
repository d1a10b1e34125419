#pragma once
// Something shown at most once an interval: a request that comes sooner is
// shown when the interval is over, the latest state then, so nothing that
// stands still at the end stays unshown. A scan asks once a mail; a status
// line or progress bar drawn ten thousand times costs more than the scan.

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <utility>

class RateLimit {
public:
    static constexpr int IntervalMs = 50;  // at most 20 a second

    explicit RateLimit(std::function<void()> show) : show_(std::move(show)) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Show(); });
    }

    // now: shown at once whatever the interval (the last step, say).
    void Request(bool now = false) {
        if (now || !shownAt_.isValid() || shownAt_.elapsed() >= IntervalMs) {
            Show();
        } else if (!timer_.isActive()) {
            timer_.start(int(IntervalMs - shownAt_.elapsed()));
        }
    }
    // Nothing waits any more, and the next request is shown at once.
    void Reset() {
        timer_.stop();
        shownAt_.invalidate();
    }

private:
    void Show() {
        timer_.stop();
        shownAt_.start();
        show_();
    }

    std::function<void()> show_;
    QTimer timer_;
    QElapsedTimer shownAt_;
};
