#pragma once
// The autopilot's repeating timer behind an interface, so tests drive the
// cycles by hand instead of waiting minutes.

#include <QTimer>

#include <functional>

class AutopilotTimer {
public:
    virtual ~AutopilotTimer() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetInterval(int milliseconds) = 0;
    virtual int Interval() const = 0;

    std::function<void()> OnTick;
};

// AutoTimer: created disabled with an interval of 1000 ms, so the first cycle
// after start-up comes one second after switching on.
class QtAutopilotTimer : public AutopilotTimer {
public:
    QtAutopilotTimer() {
        timer_.setInterval(1000);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (OnTick) OnTick();
        });
    }
    void SetEnabled(bool enabled) override { enabled ? timer_.start() : timer_.stop(); }
    bool Enabled() const override { return timer_.isActive(); }
    void SetInterval(int milliseconds) override { timer_.setInterval(milliseconds); }
    int Interval() const override { return timer_.interval(); }

private:
    QTimer timer_;
};
