#include "autopilot/autopilot.h"

#include "autopilot/logbook.h"
#include "i18n/textids.h"
#include "tables/folderlock.h"

#include <utility>

namespace {

// The face of the mailbox while a cycle runs. Nobody may be waiting to click:
// an error becomes an "Autopilot Error" row and an unattended error (a status
// text in the window, never a box), and no question is asked. Everything else
// goes to the face as it is.
class CycleView : public MailboxView {
public:
    CycleView(Mailbox& mailbox, MailboxView& face) : mailbox_(mailbox), face_(face) {}

    void ShowStatus(const StatusText& text) override { face_.ShowStatus(text); }
    void ShowScanPosition(int number, int count) override { face_.ShowScanPosition(number, count); }
    void ShowProgress(int maximum) override { face_.ShowProgress(maximum); }
    void StepProgress() override { face_.StepProgress(); }
    void HideProgress() override { face_.HideProgress(); }
    void ShowConnectFace(ConnectFace face) override { face_.ShowConnectFace(face); }
    void ShowDeleteButton(bool shown) override { face_.ShowDeleteButton(shown); }
    void ResetSelections() override { face_.ResetSelections(); }
    void ShowRetrievedMessage(bool inWebView) override { face_.ShowRetrievedMessage(inWebView); }
    void OpenFolder(const std::string& path) override { face_.OpenFolder(path); }
    void OpenAccountEditor() override {}  // nobody there to fill it in
    std::optional<bool> AskPlainTextLogin(const std::string& /*host*/) override { return std::nullopt; }

    void ShowError(const std::string& text) override {
        Log(text);
        face_.ShowUnattendedError({}, text);
    }
    void ShowFailure(const StatusText& advice, const std::string& detail) override {
        Log(detail);
        face_.ShowUnattendedError(advice, detail);
    }

private:
    // A log that cannot be written reports that as an error too: it is shown, not logged again.
    void Log(const std::string& text) {
        if (logging_) return;
        logging_ = true;
        mailbox_.WriteLog(LogAutopilotError, text);
        logging_ = false;
    }

    Mailbox& mailbox_;
    MailboxView& face_;
    bool logging_ = false;
};

// Puts the cycle's face in place for as long as it lives.
class CycleFace {
public:
    explicit CycleFace(Mailbox& mailbox) : mailbox_(mailbox), face_(mailbox.View()), view_(mailbox, face_) {
        mailbox_.SetView(view_);
    }
    ~CycleFace() { mailbox_.SetView(face_); }
    CycleFace(const CycleFace&) = delete;
    CycleFace& operator=(const CycleFace&) = delete;

private:
    Mailbox& mailbox_;
    MailboxView& face_;
    CycleView view_;
};

}  // namespace

Autopilot::Autopilot(Mailbox& mailbox, AutopilotContext& context, AutopilotTimer& timer, AutopilotView& view)
    : mailbox_(mailbox), box_(mailbox.State()), auto_(context), timer_(timer), view_(&view) {
    timer_.OnTick = [this] { OnTimerTick(); };
}

void Autopilot::SwitchOn() {
    MailboxView& face = mailbox_.View();
    if (stopPending_) {  // switched off and on again before the cycle reached its safe point
        stopPending_ = false;
        timer_.SetEnabled(true);
        view_->ShowAutopilotOn(true);
        return;
    }
    if (auto_.AutoOn) return;
    if (box_.Connected) {
        face.ShowStatus({LanguagePart(TextId::AutopilotWhileConnected)});
        return;
    }
    face.ShowDeleteButton(false);
    auto_.AutoBusy = true;
    auto_.AutoOn = true;
    // The timer may still hold a long interval from an earlier run: the first
    // cycle comes soon all the same; each cycle then sets the interval.
    timer_.SetInterval(FirstCycleDelayMs);
    timer_.SetEnabled(true);
    view_->ShowAutopilotOn(true);
    mailbox_.WriteLog(LogAutopilotStart, mailbox_.Log().Today());
}

void Autopilot::SwitchOff() {
    if (!auto_.AutoOn) return;
    if (!running_) {
        auto_.AutoBusy = false;
        Stop();
        return;
    }
    // A cycle waits for the server in a nested event loop: it finishes its step
    // (a delete run is never cut in half) and stops at the next safe point.
    stopPending_ = true;
    timer_.SetEnabled(false);
    mailbox_.StopScan();
    view_->ShowStopping();
}

bool Autopilot::StoppedAtSafePoint() {
    if (!stopPending_) return false;
    stopPending_ = false;
    box_.Reconnecting = false;
    auto_.AutoBusy = false;
    Stop();
    outcome_ = CycleResult::Failed;
    return true;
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
    bool done = false;
    {
        const CycleFace face(mailbox_);
        done = Cycle();
    }
    running_ = false;
    if (StoppedAtSafePoint()) return false;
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
    // The retrieval session only when the cycle has work for it.
    mailbox_.TakeRetrievalGreeted();
    if (!box_.Connected) mailbox_.ConnectHeader(false);
    const bool retrievalWanted = mailbox_.RetrievalWanted();
    // Where the header session got nowhere, a second try at the same server
    // would only add its own wait and the same error.
    if (box_.Connected && box_.PopOpen)
        mailbox_.ListRetrievalAndWait();
    else if (box_.Connected && retrievalWanted)
        mailbox_.OpenRetrievalAndWait();

    // A retrieval session that was greeted but refused the login still lets the
    // cycle run on the header session alone, and so does a server that allows
    // one session per mailbox.
    const bool retrievalReached =
        !retrievalWanted || box_.PopOpen || mailbox_.TakeRetrievalGreeted() || mailbox_.WorksOnOneSession();
    if (stopPending_) return false;
    if (!box_.Connected || !retrievalReached) {
        mailbox_.WriteLog(LogAutopilotError, "Not connected");
        return false;
    }
    // An error inside the scan or the delete run has been shown; the sessions stay
    // open and the next tick, finding MailboxIdle at 0, deletes nothing and closes them.
    // A stopped scan deletes nothing: the user broke the cycle off.
    const Mailbox::ScanOutcome scan = mailbox_.GetMail();
    if (scan == Mailbox::ScanOutcome::Failed || scan == Mailbox::ScanOutcome::Stopped) return false;
    if (stopPending_) return false;

    // Rehearsal and brake stand right before the delete run: what they stop was
    // only marked in the grid, never sent to the server.
    const bool rehearseOnce = std::exchange(rehearseOnce_, false);
    if (safety_->DryRun || rehearseOnce) {
        if (!Rehearse()) return false;
        EndCycle(true);
        return true;
    }
    const int toDelete = MailsToDelete();
    const std::optional<std::string> brake = BrakeReason(toDelete, box_.MessageCount, *safety_);
    if (brake && !brakeConfirmed_) {
        brakeReason_ = *brake;
        brakedCount_ = toDelete;
        mailbox_.WriteLog(LogAutopilotError, *brake);
        // The cycle is over (nothing is marked, so QUIT deletes nothing); the
        // window stays up for the user to decide, the question shown last.
        const int mailboxCount = box_.MessageCount;
        EndCycle(false);
        view_->ShowBraked(toDelete, mailboxCount, *brake);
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
