// veltrix clean: one autopilot cycle. Every bad mail is deleted on the server
// (with a backup copy first when "Save Autodeleted Mails" is on) and logged.

#include "autopilot/autopilot.h"
#include "cli/cmd_mailboxsession.h"
#include "cli/commands.h"

namespace {

const char* kUsage =
    "Usage: veltrix clean [--account N] [--level L]\n"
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
    "  --level L     spam level 0 (strictest) to 4 (mildest); default 2\n";

int Run(CliContext& cli, const Args& args);

}  // namespace

const Command CleanCommand{"clean", "delete the bad mail on the server (one autopilot cycle)", kUsage, Run};

namespace {

int Run(CliContext& cli, const Args& args) {
    if (const auto status = SetUpMailboxCommand(cli, CleanCommand, args)) return *status;
    AppState& s = *cli.state;

    CommandMailbox mailbox(cli);
    int deleted = 0;
    mailbox.box.OnMailDeleted = [&](int number, const std::string& stem) {
        cli.out << number << '\t' << Printable(stem) << '\n';
        ++deleted;
    };
    // One cycle, run here: the autopilot's timer is never switched on.
    Autopilot& pilot = cli.app->Pilot();

    s.AutoOn = true;
    const bool done = pilot.RunCycle();
    s.AutoOn = false;
    if (!done) {
        // Sessions left open by a failed cycle are dropped without QUIT: the
        // server then carries out nothing that was marked.
        return Failure(cli, "the cycle on " + s.Account.CurEmail +
                                " did not complete; nothing was deleted by it (see data/log.csv)");
    }
    cli.out << "Deleted " << deleted << (deleted == 1 ? " mail\n" : " mails\n");
    // The deletions stand; what could not be written has been named above.
    if (mailbox.view.errors > 0)
        return Failure(cli, "the cycle on " + s.Account.CurEmail + " ended with errors");
    return ExitOk;
}

}  // namespace
