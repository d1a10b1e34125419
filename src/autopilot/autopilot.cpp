#include "autopilot/autopilot.h"

#include "autopilot/logbook.h"
#include "i18n/textids.h"
#include "tables/folderlock.h"

Autopilot::Autopilot(Mailbox& mailbox, AutopilotContext& context, AutopilotTimer& timer, AutopilotView& view)
    : mailbox_(mailbox), box_(mailbox.State()), auto_(context), timer_(timer), view_(&view) {
    timer_.OnTick = [this] { OnTimerTick(); };
}

void Autopilot::SwitchOn() {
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

void Autopilot::SwitchOff() {
    if (auto_.AutoBusy) {
        mailbox_.View().ShowStatus({LanguagePart(TextId::AutopilotFirstCyclePending)});
        return;
    }
    Stop();
}

void Autopilot::SwitchOffForExit() {
    if (!auto_.AutoOn) {
        mailbox_.CloseSessions();
        return;
    }
    auto_.AutoBusy = false;
    Stop();
}

void Autopilot::Stop() {
    MailboxView& face = mailbox_.View();
    auto_.AutoOn = false;
    face.ShowDeleteButton(true);
    timer_.SetEnabled(false);
    mailbox_.CloseSessions();
    face.ShowConnectFace(ConnectFace::CleanMails);
    view_->ShowAutopilotOn(false);
    mailbox_.WriteLog(LogAutopilotStop, mailbox_.Log().Today());
}

void Autopilot::OnTimerTick() {
    RunCycle();
}

bool Autopilot::RunCycle() {
    if (running_) return false;
    outcome_ = CycleResult::Failed;
    brakeReason_.clear();
    // Two runs cleaning one folder's mailbox would delete and log the same
    // mails: a cycle holds the folder's lock from its scan to its last log row.
    // While another run holds it, this cycle is left out and the next tick tries again.
    const FolderLock lock = FolderLock::ForFile(mailbox_.Shared().LogFile);
    if (!lock) {
        mailbox_.View().ShowStatus({LiteralPart(lock.Error())});
        view_->ShowFolderBusy(lock.Error());
        outcome_ = CycleResult::Busy;
        return false;
    }
    running_ = true;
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
    // cycle run on the header session alone, and so does a server that allows
    // one session per mailbox.
    const bool retrievalReached =
        box_.PopOpen || mailbox_.TakeRetrievalGreeted() || mailbox_.WorksOnOneSession();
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
    if (mailbox_.DeleteTicked() != Mailbox::DeleteOutcome::Marked) return false;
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
    for (int row = 1; row <= grid.UsedRows(); ++row)
        if (grid.Row(row).NamesMail()) ++count;  // an emptied row does not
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
    for (int row = 1; row <= grid.UsedRows(); ++row) {
        const MailRow& mail = grid.Row(row);
        if (!mail.NamesMail()) continue;
        const auto first = mail.Subject.find_first_not_of(' ');
        const std::string subject = first == std::string::npos ? std::string() : mail.Subject.substr(first);
        log.Append(LogWouldDelete, subject);
        if (OnWouldDelete) OnWouldDelete(mail.Number, subject);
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
