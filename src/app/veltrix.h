#pragma once
// One running Veltrix: the application state with its tables, the user's lists,
// the two mail grids, the mailbox and the autopilot. The window, the command
// line and the tests each construct one; nothing else wires these parts.

#include "accounts/accesstokens.h"
#include "app/appstate.h"
#include "app/startup.h"
#include "autopilot/autopilot.h"
#include "autopilot/autopilottimer.h"
#include "classify/classifier.h"
#include "classify/mailgrid.h"
#include "mailbox/clock.h"
#include "mailbox/mailbox.h"

#include <QNetworkAccessManager>

#include <memory>
#include <string>

// The classifier's settings as the state holds them now. The only place they
// are taken from the state; CurEmail is the selected account's.
ClassifierSettings ClassifierSettingsOf(const AppState& state);

class Veltrix {
public:
    // Start-up in programFolder (see Startup; throws StartupError). clock and
    // timer, when given, replace the system clock and the autopilot's QTimer
    // (tests); they must outlive this object.
    explicit Veltrix(const std::string& programFolder, const Clock* clock = nullptr,
                     AutopilotTimer* timer = nullptr);
    Veltrix(const Veltrix&) = delete;
    Veltrix& operator=(const Veltrix&) = delete;
    ~Veltrix();

    // The face this run shows the mailbox on, and the autopilot when it shows that.
    void ShowOn(MailboxView& mailboxView, AutopilotView* autopilotView = nullptr);
    // The face goes away: from now on nothing is shown.
    void ShowOnNothing();

    AppState& State() { return state_; }
    const StartupReport& Report() const { return report_; }
    ClassifierSettings Settings() const { return ClassifierSettingsOf(state_); }
    MailLists& Lists() { return lists_; }
    MailGrid& GoodGrid() { return goodGrid_; }
    MailGrid& BadGrid() { return badGrid_; }
    Mailbox& Box() { return *mailbox_; }
    MailboxState& Scan() { return mailbox_->State(); }
    Autopilot& Pilot() { return *autopilot_; }
    AutopilotTimer& Timer() { return *timer_; }

private:
    SystemClock systemClock_;
    std::unique_ptr<QtAutopilotTimer> ownTimer_;
    AutopilotTimer* timer_;
    AppState state_;
    StartupReport report_;
    MailLists lists_;
    MailGrid goodGrid_;
    MailGrid badGrid_;
    QNetworkAccessManager network_;                   // the OAuth providers are asked through it
    std::unique_ptr<AccessTokenSource> accessTokens_;  // for the OAuth accounts' logins
    std::unique_ptr<Mailbox> mailbox_;
    AutopilotContext autopilotContext_;
    MailboxView quietMailbox_;
    AutopilotView quietAutopilot_;
    std::unique_ptr<Autopilot> autopilot_;
};
