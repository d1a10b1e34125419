#include "autopilot/autopilot.h"

#include "autopilot/logbook.h"
#include "i18n/textids.h"

#include <charconv>

namespace {

// A row of BAD MAILS names a message when its number cell holds one; an
// emptied row (the grid's last one) does not, and the delete run skips it.
bool NamesMessage(const std::string& cell, int& number) {
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), number);
    return !cell.empty() && error == std::errc() && end == cell.data() + cell.size();
}

}  // namespace

Autopilot::Autopilot(Mailbox& mailbox, AutopilotContext& context, AutopilotTimer& timer, AutopilotView& view)
    : mailbox_(mailbox), box_(mailbox.State()), auto_(context), timer_(timer), view_(&view) {
    timer_.OnTick = [this] { AutoTimerTimer(); };
}

void Autopilot::AutoOffClick() {
    MailboxView& face = mailbox_.View();
    if (box_.Connected) {
        face.ShowStatus({LanguagePart(TextId::AutopilotWhileConnected)});
        return;
    }
    if (auto_.AutoBusy) {
        face.ShowStatus({LanguagePart(TextId::AutopilotFirstCyclePending)});
        return;
    }
    face.ShowDeleteButton(false);
    auto_.AutoBusy = true;
    auto_.AutoOn = true;
    timer_.SetEnabled(true);
    view_->ShowAutopilotOn(true);
    mailbox_.WriteLog(LogAutopilotStart, mailbox_.Log().Today());
}

void Autopilot::AutoOnClick() {
    if (auto_.AutoBusy) {
        mailbox_.View().ShowStatus({LanguagePart(TextId::AutopilotFirstCyclePending)});
        return;
    }
    SwitchOff();
}

void Autopilot::SwitchOffForExit() {
    if (!auto_.AutoOn) {
        mailbox_.CloseSessions();
        return;
    }
    auto_.AutoBusy = false;
    SwitchOff();
}

void Autopilot::SwitchOff() {
    MailboxView& face = mailbox_.View();
    auto_.AutoOn = false;
    face.ShowDeleteButton(true);
    timer_.SetEnabled(false);
    mailbox_.CloseSessions();
    face.ShowConnectFace(ConnectFace::CleanMails);
    view_->ShowAutopilotOn(false);
    mailbox_.WriteLog(LogAutopilotStop, mailbox_.Log().Today());
}

void Autopilot::AutoTimerTimer() {
    RunCycle();
}

bool Autopilot::RunCycle() {
    if (running_) return false;
    running_ = true;
    outcome_ = CycleResult::Failed;
    brakeReason_.clear();
    const bool done = Cycle();
    running_ = false;
    return done;
}

bool Autopilot::Cycle() {
    if (!auto_.AutoOn) {
        timer_.SetEnabled(false);
        return false;
    }
    if (BeforeCycle) BeforeCycle();
    timer_.SetInterval(auto_.AutoInterval);

    // The header session first: a server that allows one session per mailbox
    // gives it to the scan.
    mailbox_.TakeRetrievalGreeted();
    if (!box_.Connected) mailbox_.ConnectHeader(false);
    if (box_.PopOpen)
        mailbox_.ListRetrievalAndWait();
    else
        mailbox_.OpenRetrievalAndWait();

    // A retrieval session that was greeted but refused the login still lets the
    // cycle run on the header session alone (no backup copies then).
    const bool retrievalReached = box_.PopOpen || mailbox_.TakeRetrievalGreeted();
    if (!box_.Connected || !retrievalReached) {
        mailbox_.WriteLog(LogAutopilotError, "Not connected");
        return false;
    }
    // An error inside the scan or the delete run has been shown; the sessions stay
    // open and the next tick, finding MailboxIdle at 0, deletes nothing and closes them.
    // A stopped scan deletes nothing: the user broke the cycle off.
    const Mailbox::ScanOutcome scan = mailbox_.GetMail();
    if (scan == Mailbox::ScanOutcome::Failed || scan == Mailbox::ScanOutcome::Stopped) return false;

    // Rehearsal and brake stand right before the delete run: what they stop was
    // only marked in the grid, never sent to the server.
    if (safety_->DryRun) {
        if (!Rehearse()) return false;
        EndCycle(true);
        return true;
    }
    const std::optional<std::string> brake = BrakeReason(MailsToDelete(), box_.MessageCount, *safety_);
    if (brake && !brakeConfirmed_) {
        brakeReason_ = *brake;
        mailbox_.WriteLog(LogAutopilotError, *brake);
        view_->ShowBraked(*brake);
        // The cycle is over (nothing is marked, so QUIT deletes nothing); the
        // window stays up for the user to decide.
        EndCycle(false);
        outcome_ = CycleResult::Braked;
        return false;
    }
    brakeConfirmed_ = false;
    if (!mailbox_.DeleteButton1Click()) return false;
    EndCycle(true);
    return true;
}

void Autopilot::EndCycle(bool hideWindow) {
    box_.Reconnecting = false;
    mailbox_.CloseSessions();
    mailbox_.View().ShowConnectFace(ConnectFace::Hidden);
    auto_.AutoBusy = false;
    outcome_ = CycleResult::Done;
    if (hideWindow) view_->HideMainWindow();
}

int Autopilot::MailsToDelete() const {
    const MailGrid& grid = mailbox_.Shared().BadGrid;
    int count = 0;
    for (int row = 1; row < box_.BadRows && row < grid.RowCount(); ++row) {
        int number = 0;
        if (NamesMessage(grid.Cell(ColNumber, row), number)) ++count;
    }
    return count;
}

// One "Would delete" row per mail the delete run would take, saved once, as
// the deletions of a run are. Nothing is sent to the server.
bool Autopilot::Rehearse() {
    ActivityLog& log = mailbox_.Log();
    if (!log.CanRecord()) {
        mailbox_.View().ShowError(mailbox_.Shared().LogFile +
                                  " lacks the fields \"Event\", \"Time\" and \"Subject\"; nothing rehearsed");
        return false;
    }
    const MailGrid& grid = mailbox_.Shared().BadGrid;
    int count = 0;
    for (int row = 1; row < box_.BadRows && row < grid.RowCount(); ++row) {
        int number = 0;
        if (!NamesMessage(grid.Cell(ColNumber, row), number)) continue;
        const std::string& cell = grid.Cell(ColSubject, row);
        const auto first = cell.find_first_not_of(' ');
        const std::string subject = first == std::string::npos ? std::string() : cell.substr(first);
        log.Append(LogWouldDelete, subject);
        if (OnWouldDelete) OnWouldDelete(number, subject);
        ++count;
    }
    if (count > 0 && !log.Save()) {
        mailbox_.View().ShowError("Cannot write " + mailbox_.Shared().LogFile);
        return false;
    }
    wouldDelete_ = count;
    view_->ShowWouldDelete(count);
    return true;
}
