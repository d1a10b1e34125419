#pragma once
// The autopilot: at a fixed interval it opens both sessions, scans, deletes every
// BAD MAILS row (backup copies first when asked), closes the sessions so the
// server carries out the deletions, and hides the window. Every start, stop,
// deletion and failure becomes a row of the activity log.

#include "autopilot/autopilottimer.h"
#include "mailbox/mailbox.h"

class AutopilotView {
public:
    virtual ~AutopilotView() = default;
    // AutoOn / AutoOff buttons, the caption (text 152 in red / 153), the tray icon.
    virtual void ShowAutopilotOn(bool /*on*/) {}
    virtual void HideMainWindow() {}
};

struct AutopilotContext {
    bool& AutoOn;       // switched on (the mailbox reads it too)
    bool& AutoBusy;     // switched on, first complete cycle not yet done
    int& AutoInterval;  // milliseconds between cycles
};

class Autopilot {
public:
    Autopilot(Mailbox& mailbox, AutopilotContext& context, AutopilotTimer& timer, AutopilotView& view);

    // The face that shows the switch and hides the window.
    void SetView(AutopilotView& view) { view_ = &view; }

    void AutoOffClick();    // switch on
    void AutoOnClick();     // switch off
    void AutoTimerTimer();  // one tick

    // One cycle; true when it reached the end (scan, deletions, sessions closed).
    // A tick that arrives while a cycle runs is skipped.
    bool RunCycle();
    bool CycleRunning() const { return running_; }

    // Leaving the program: switched off whatever the state, sessions closed with
    // QUIT, "Autopilot Stop" logged when it was on.
    void SwitchOffForExit();

private:
    bool Cycle();
    void SwitchOff();

    Mailbox& mailbox_;
    MailboxState& box_;
    AutopilotContext& auto_;
    AutopilotTimer& timer_;
    AutopilotView* view_;
    bool running_ = false;
};
