#pragma once
// The autopilot's timer, ticked by the test instead of waiting minutes. It
// starts as the real one does: switched off, one second.

#include "autopilot/autopilottimer.h"

class FakeAutopilotTimer : public AutopilotTimer {
public:
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool Enabled() const override { return enabled_; }
    void SetInterval(int milliseconds) override { interval_ = milliseconds; }
    int Interval() const override { return interval_; }

    // What the real timer does when its interval has passed.
    void Tick() {
        if (OnTick) OnTick();
    }

private:
    bool enabled_ = false;
    int interval_ = 1000;
};
