#pragma once
// The autopilot: at a fixed interval it opens both sessions, scans, deletes every
// BAD MAILS row (backup copies first when asked), closes the sessions so the
// server carries out the deletions, and hides the window. Every start, stop,
// deletion and failure becomes a row of the activity log.

#include "autopilot/autopilottimer.h"
#include "autopilot/cyclesafety.h"
#include "mailbox/mailbox.h"

#include <functional>
#include <string>

class AutopilotView {
public:
    virtual ~AutopilotView() = default;
    // AutoOn / AutoOff buttons, the caption (text 152 in red / 153), the tray icon.
    virtual void ShowAutopilotOn(bool /*on*/) {}
    virtual void HideMainWindow() {}
    // A rehearsal ended: a live cycle would have deleted `count` mails.
    virtual void ShowWouldDelete(int /*count*/) {}
    // The brake stopped a cycle before it deleted anything: `toDelete` of the
    // `mailboxCount` waiting mails were bad; why says which limit held. The face
    // asks (without waiting) whether to delete them now, rehearse first or not now.
    virtual void ShowBraked(int /*toDelete*/, int /*mailboxCount*/, const std::string& /*why*/) {}
    // The off switch was used while a cycle ran: the cycle stops at its next
    // safe point (never inside a delete run) and then the autopilot is off.
    virtual void ShowStopping() {}
    // Another run held the program folder's lock: the cycle was left out.
    virtual void ShowFolderBusy(const std::string& /*why*/) {}
};

// How the latest cycle ended.
enum class CycleResult {
    None,    // no cycle ran yet
    Done,    // scanned, deleted (or rehearsed), sessions closed
    Failed,  // not connected, or an error in the scan or the delete run
    Braked,  // the brake stopped it: nothing deleted, sessions closed
    Busy,    // another run was at work in the program folder: left out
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

    // Switches on: refused while connected by hand; logs "Autopilot Start".
    // The first cycle follows after FirstCycleDelayMs, whatever the interval.
    void SwitchOn();
    // Switches off at any time. A cycle under way ends at its next safe point
    // (before its scan, before its delete run, or once the delete run is over)
    // and closes the sessions; "Autopilot Stop" is logged then.
    void SwitchOff();
    // A stop was asked for while a cycle runs and has not happened yet.
    bool StopPending() const { return stopPending_; }

    static constexpr int FirstCycleDelayMs = 1000;
    void OnTimerTick();  // one cycle, unless one runs

    // One cycle; true when it reached the end (scan, deletions, sessions closed).
    // A tick that arrives while a cycle runs is skipped.
    bool RunCycle();
    bool CycleRunning() const { return running_; }

    // Leaving the program: switched off whatever the state, sessions closed with
    // QUIT, "Autopilot Stop" logged when it was on.
    void SwitchOffForExit();

    // The rehearsal and brake settings the cycles follow (the application's,
    // read from data/autopilot.csv); until set, the defaults.
    void SetSafety(const CycleSafety& safety) { safety_ = &safety; }
    // The next cycle that reaches its deletions deletes even over the brake.
    void ConfirmBrakeOnce() { brakeConfirmed_ = true; }
    // The next cycle only rehearses (lists what it would delete), whatever the settings.
    void RehearseOnce() { rehearseOnce_ = true; }

    CycleResult LastOutcome() const { return outcome_; }
    const std::string& LastBrakeReason() const { return brakeReason_; }
    int LastWouldDelete() const { return wouldDelete_; }  // mails the latest rehearsal listed
    int LastBrakedCount() const { return brakedCount_; }  // mails the latest braked cycle left

    // Called as each cycle begins, before it reads its settings (the
    // application re-reads the settings files that changed).
    std::function<void()> BeforeCycle;
    // Told about each mail a rehearsal lists (number, subject as the grid holds it).
    std::function<void(int, const std::string&)> OnWouldDelete;

private:
    bool Cycle();
    // The off switch was used during the cycle: sessions closed, switched off.
    bool StoppedAtSafePoint();
    void Stop();  // timer off, sessions closed with QUIT, "Autopilot Stop" logged
    // The BAD MAILS rows that name a message: what the delete run would delete.
    int MailsToDelete() const;
    bool Rehearse();
    void EndCycle(bool hideWindow);

    Mailbox& mailbox_;
    MailboxState& box_;
    AutopilotContext& auto_;
    AutopilotTimer& timer_;
    AutopilotView* view_;
    bool running_ = false;
    CycleSafety defaultSafety_;
    const CycleSafety* safety_ = &defaultSafety_;
    bool brakeConfirmed_ = false;
    bool rehearseOnce_ = false;
    bool stopPending_ = false;
    CycleResult outcome_ = CycleResult::None;
    std::string brakeReason_;
    int wouldDelete_ = 0;
    int brakedCount_ = 0;
};
