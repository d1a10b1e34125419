// veltrix autopilot: run autopilot cycles at the configured interval until
// SIGINT or SIGTERM, then switch off cleanly.

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "autopilot/autopilot.h"
#include "cli/cmd_mailboxsession.h"
#include "cli/commands.h"

namespace {

const char* kUsage =
    "Usage: veltrix autopilot [--account N] [--level L] [--dry-run] [--confirm-brake]\n"
    "\n"
    "Switches the autopilot on: the first cycle runs after one second, then one\n"
    "every \"Autointerval\" milliseconds of conf.csv. Each cycle is veltrix clean.\n"
    "SIGINT (Ctrl+C) or SIGTERM switch it off: a cycle under way is finished\n"
    "first, the sessions are closed with QUIT and \"Autopilot Stop\" is logged.\n"
    "\n"
    "Options:\n"
    "  --account N   the account to clean (default 1, see veltrix accounts)\n"
    "  --level L     spam level 0 (strictest) to 4 (mildest); default 2\n"
    "  --dry-run     rehearse every cycle: nothing is deleted, each mail that\n"
    "                would go gets a \"Would delete\" row in the log\n"
    "  --confirm-brake  the first cycle deletes even over the brake\n"
    "\n"
    "A cycle the brake stops (see veltrix clean --help) deletes nothing, logs\n"
    "why and says so on standard error; the autopilot goes on with the next.\n"
    "An unreachable server is logged as \"Autopilot Error\" and tried again at\n"
    "the next cycle. While another Veltrix is at work in the program folder a\n"
    "cycle is left out. Suited to a systemd user service (veltrix-autopilot.service).\n"
    "\n"
    "Exit status after the stop: that of the latest cycle: 0 when it completed\n"
    "(or none ran), 1 when it failed or the brake stopped it, 75 when it was\n"
    "left out because another Veltrix was at work.\n";

// SIGINT and SIGTERM arrive on a socket pair, so the event loop sees them.
int signalFds[2] = {-1, -1};

// Runs as a signal handler, so it does nothing but write one byte with write, which POSIX allows
// in a handler; the event loop does the rest.
void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalFds[0], &byte, 1);
}

class StopSignals {
public:
    StopSignals() {
        // On failure ok_ stays false and no handler is installed, so callers must check ok()
        // first.
        ok_ = ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalFds) == 0;
        if (!ok_) return;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls interrupted by the signal resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
        // Watches the read end; its activated signal is how the event loop learns of a stop
        // request.
        notifier_ = std::make_unique<QSocketNotifier>(signalFds[1], QSocketNotifier::Read);
    }
    ~StopSignals() {
        if (!ok_) return;
        // The notifier goes and the old handlers return before the sockets close, so no handler
        // writes to a closed descriptor and nothing watches one.
        notifier_.reset();
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        ::close(signalFds[0]);
        ::close(signalFds[1]);
        // Reset so the shared array no longer names the closed descriptors.
        signalFds[0] = signalFds[1] = -1;
    }
    bool ok() const { return ok_; }
    QSocketNotifier& notifier() { return *notifier_; }
    // Reads one byte per activation; bytes left unread keep the socket readable, so the notifier
    // fires again.
    static void Drain() {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalFds[1], &byte, 1);
    }

private:
    bool ok_ = false;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    std::unique_ptr<QSocketNotifier> notifier_;
};

// State and dry-run counts go to standard output, brake and busy notices to standard error, each
// flushed at once because the run may last for days with its output in a pipe or log.
class PrintingAutopilotView : public AutopilotView {
public:
    PrintingAutopilotView(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    void ShowAutopilotOn(bool on) override {
        out_ << (on ? "Autopilot on\n" : "Autopilot off\n") << std::flush;
    }
    void ShowWouldDelete(int count) override {
        out_ << "Dry run: would delete " << count << (count == 1 ? " mail" : " mails")
             << "; nothing was deleted\n"
             << std::flush;
    }
    // Only the brake's reason is printed, not its counts.
    void ShowBraked(int /*toDelete*/, int /*mailboxCount*/, const std::string& why) override {
        err_ << "veltrix: " << Printable(why) << "; restart with --confirm-brake to delete them once\n"
             << std::flush;
    }
    void ShowFolderBusy(const std::string& why) override {
        err_ << "veltrix: " << Printable(why) << "; this cycle was left out\n" << std::flush;
    }

private:
    std::ostream& out_;
    std::ostream& err_;
};

// A service manager shows how the run ended: its latest cycle decides, so a
// mailbox the brake holds back or a server that fails shows as a failed run,
// while a failure long past that later cycles made good does not.
int ExitStatusOf(CliContext& cli, const Autopilot& pilot) {
    // Only the latest cycle counts: a failed cycle followed by a completed one gives 0.
    switch (pilot.LastOutcome()) {
        case CycleResult::None:
        case CycleResult::Done:
            return ExitOk;
        case CycleResult::Braked:
            // Failure prints the reason and yields status 1.
            return Failure(cli, "the latest cycle was stopped by the brake: " + pilot.LastBrakeReason());
        case CycleResult::Busy:
            cli.Err << "veltrix: another Veltrix was at work in the program folder at the latest cycle\n";
            return ExitBusy;
        case CycleResult::Failed:
            // Leaves the switch and reaches the failure below.
            break;
    }
    return Failure(cli, "the latest cycle did not complete (see data/log.csv)");
}

// Declared ahead so AutopilotCommand can name it while its body, further down, names
// AutopilotCommand.
int Run(CliContext& cli, const Args& args);

}  // namespace

const Command AutopilotCommand{"autopilot", "clean the mailbox at the configured interval until stopped",
                               kUsage, Run};

namespace {

int Run(CliContext& cli, const Args& arguments) {
    Args args = arguments;
    // Both switches are removed before SetUpMailboxCommand sees args, so it does not meet them.
    const bool dryRun = TakeFlag(args, "--dry-run");
    const bool confirmBrake = TakeFlag(args, "--confirm-brake");
    // A status in the optional ends the command with it; an empty one lets it go on.
    if (const auto status = SetUpMailboxCommand(cli, AutopilotCommand, args)) return *status;
    AppState& s = *cli.State;
    if (dryRun) s.Config.RehearseThisRun();  // this run only
    // An interval of 0 or below is refused before anything starts.
    if (s.Config.Current().AutoInterval <= 0)
        return Failure(cli, "\"Autointerval\" in conf.csv must be a positive number of milliseconds");
    // The socket notifier and exec below need a QCoreApplication that exists already.
    if (!QCoreApplication::instance()) return Failure(cli, "the autopilot needs the program's event loop");

    StopSignals stopSignals;
    if (!stopSignals.ok()) return Failure(cli, "cannot watch for SIGINT and SIGTERM");
    PrintingAutopilotView view(cli.Out, cli.Err);
    CommandMailbox mailbox(cli, &view);
    // Each deleted mail is printed at once as its number and stem, tab-separated.
    mailbox.Box.OnMailDeleted = [&](int number, const std::string& stem) {
        cli.Out << number << '\t' << Printable(stem) << '\n' << std::flush;
    };
    Autopilot& pilot = cli.App->Pilot();
    if (confirmBrake) pilot.ConfirmBrakeOnce();
    pilot.OnWouldDelete = [&](int number, const std::string& subject) {
        cli.Out << "would delete " << number << '\t' << Printable(subject) << '\n' << std::flush;
    };
    AutopilotTimer& timer = cli.App->Timer();

    // A stop request during a cycle waits for its end: the deletions it marked
    // are carried out and logged before the program leaves.
    bool stopRequested = false;
    // After each tick, a stop asked for during a cycle is carried out once that cycle has ended.
    timer.OnTick = [&] {
        pilot.OnTimerTick();
        if (stopRequested && !pilot.CycleRunning()) QCoreApplication::quit();
    };
    // On a signal: drain its byte, note the request, and quit now only when no cycle is under way;
    // otherwise the tick handler quits later.
    QObject::connect(&stopSignals.notifier(), &QSocketNotifier::activated, [&] {
        StopSignals::Drain();
        stopRequested = true;
        if (!pilot.CycleRunning()) QCoreApplication::quit();
    });

    // SwitchOn reports success through s.AutoOn, checked next.
    pilot.SwitchOn();
    if (!s.AutoOn) return Failure(cli, "the autopilot could not be switched on");
    // Runs timer ticks and signal notices until one of the handlers calls quit.
    QCoreApplication::exec();
    // Called after the loop ends and before the status is judged, so the program's exit work is
    // done first.
    cli.App->EndForExit();
    return ExitStatusOf(cli, pilot);
}

}  // namespace
