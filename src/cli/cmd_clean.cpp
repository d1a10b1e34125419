// veltrix clean: one autopilot cycle. Every bad mail is deleted on the server
// (with a backup copy first when "Save Autodeleted Mails" is on) and logged.

#include <algorithm>

#include "autopilot/autopilot.h"
#include "cli/cmd_mailboxsession.h"
#include "cli/commands.h"

namespace {

const char* kUsage =
    "Usage: veltrix clean [--account N] [--level L] [--dry-run] [--confirm-brake]\n"
    "\n"
    "Runs one autopilot cycle on the account: scans the waiting mail like\n"
    "veltrix scan, deletes every bad mail on the server and disconnects, which\n"
    "is when the server removes them. With \"Savedeleted\" on in conf.csv a copy\n"
    "of each is kept in backup/ first (a mail whose copy cannot be written is\n"
    "not deleted). Each deletion is written to the activity log and printed:\n"
    "  number, the backup name (date and subject)\n"
    "\n"
    "Options:\n"
    "  --account N   the account to clean (default 1, see veltrix accounts)\n"
    "  --level L     spam level 0 (strictest) to 4 (mildest); default 2\n"
    "  --dry-run     rehearse: the whole cycle, but nothing is deleted; each mail\n"
    "                that would go gets a \"Would delete\" row in the log and is\n"
    "                printed as: number, subject (\"Dryrun\" on in autopilot.csv\n"
    "                makes every cycle a rehearsal)\n"
    "  --confirm-brake  delete even when the brake would stop the cycle (once)\n"
    "\n"
    "The brake: a cycle that would delete more than \"Brakemails\" mails (200),\n"
    "or more than \"Brakepercent\" % (50) of a mailbox of more than\n"
    "\"Brakemailbox\" mails (20), deletes nothing, logs why as \"Autopilot Error\"\n"
    "and exits with status 1. The limits are in data/autopilot.csv.\n"
    "\n"
    "The whole cycle holds the program folder's lock: while another Veltrix is\n"
    "at work there, clean waits (see veltrix --help, --wait) and then exits\n"
    "with status 75 without touching the mailbox; run it again later.\n";

int Run(CliContext& cli, const Args& args);

}  // namespace

const Command CleanCommand{"clean", "delete the bad mail on the server (one autopilot cycle)", kUsage, Run};

namespace {

int Run(CliContext& cli, const Args& arguments) {
    Args args = arguments;
    const bool dryRun = TakeFlag(args, "--dry-run");
    const bool confirmBrake = TakeFlag(args, "--confirm-brake");
    if (const auto status = SetUpMailboxCommand(cli, CleanCommand, args)) return *status;
    AppState& s = *cli.State;
    if (dryRun) s.Config.RehearseThisRun();  // this run only; autopilot.csv is not changed

    CommandMailbox mailbox(cli);
    int deleted = 0;
    mailbox.Box.OnMailDeleted = [&](int number, const std::string& stem) {
        cli.Out << number << '\t' << Printable(stem) << '\n';
        ++deleted;
    };
    // One cycle, run here: the autopilot's timer is never switched on.
    Autopilot& pilot = cli.App->Pilot();
    if (confirmBrake) pilot.ConfirmBrakeOnce();
    pilot.OnWouldDelete = [&](int number, const std::string& subject) {
        cli.Out << number << '\t' << ColumnText(subject) << '\n';
    };

    s.AutoOn = true;
    const bool done = pilot.RunCycle();
    s.AutoOn = false;
    if (pilot.LastOutcome() == CycleResult::Braked)
        return Failure(cli,
                       pilot.LastBrakeReason() + " on " + s.Account.CurEmail +
                           ". To delete them once: veltrix clean --confirm-brake; or raise the limit in " +
                           s.Config.AutopilotFile());
    if (!done) {
        // Sessions left open by a failed cycle are dropped without QUIT: the
        // server then carries out nothing that was marked.
        return Failure(cli, "the cycle on " + s.Account.CurEmail +
                                " did not complete; nothing was deleted by it (see data/log.csv)");
    }
    if (s.Config.Current().Safety.DryRun) {
        const int would = pilot.LastWouldDelete();
        cli.Out << "Dry run: would delete " << would << (would == 1 ? " mail" : " mails")
                << "; nothing was deleted\n";
    } else {
        cli.Out << "Deleted " << deleted << (deleted == 1 ? " mail\n" : " mails\n");
    }
    // The deletions stand; what could not be written has been named above.
    if (mailbox.View.Errors > 0)
        return Failure(cli, "the cycle on " + s.Account.CurEmail + " ended with errors");
    return ExitOk;
}

}  // namespace
