// veltrix scan: read the headers of the waiting mail, sort each message into
// good or bad and print one line per message. Deletes nothing.

#include <algorithm>

#include "cli/cmd_mailboxsession.h"
#include "cli/commands.h"

namespace {

const char* kUsage =
    "Usage: veltrix scan [--account N] [--level L] [--why]\n"
    "\n"
    "Connects to the account's POP3 server, reads the header of every waiting\n"
    "message (never the whole mailbox), sorts each into good or bad mail and\n"
    "prints one tab-separated line per message:\n"
    "  number, good or bad, reason code, size in bytes, from, subject, to, date\n"
    "Then it disconnects; nothing is deleted.\n"
    "\n"
    "Options:\n"
    "  --account N   the account to scan (default 1, see veltrix accounts)\n"
    "  --level L     spam level 0 (strictest) to 4 (mildest); default 2. At levels\n"
    "                2 to 4 messages that pass every header test are downloaded\n"
    "                and their text is checked too.\n"
    "  --why         adds a last column: the evidence of the verdict (the list and\n"
    "                entry that matched and where, the header line that failed a\n"
    "                check, or the count that passed a limit)\n";

// A column's value; blanks around it say nothing.
std::string Field(const std::string& value) {
    // ColumnText prepares the value for a column, then leading and trailing spaces are cut; a
    // value of only spaces prints as an empty field.
    const std::string out = ColumnText(value);
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

void Collect(const MailGrid& grid, std::vector<const MailRow*>& rows) {
    // Rows are counted from 1 up to UsedRows, and only those that name a mail are kept.
    for (int r = 1; r <= grid.UsedRows(); ++r)
        if (grid.Row(r).NamesMail()) rows.push_back(&grid.Row(r));
}

void Print(std::ostream& out, const MailRow& row, bool why) {
    // Any verdict other than Good prints as "bad".
    out << row.Number << '\t' << (row.Verdict == GridSide::Good ? "good" : "bad") << '\t' << row.Reason
        << '\t' << row.Size << '\t' << Field(row.From) << '\t' << Field(row.Subject) << '\t' << Field(row.To)
        << '\t' << Field(row.Date);
    // The evidence column comes last, so the first eight columns read the same with or without
    // --why.
    if (why) out << '\t' << Field(row.Evidence);
    out << '\n';
}

int Run(CliContext& cli, const Args& args);

}  // namespace

const Command ScanCommand{"scan", "sort the waiting mail into good and bad (deletes nothing)", kUsage, Run};

namespace {

int Run(CliContext& cli, const Args& arguments) {
    Args args = arguments;
    const bool why = TakeFlag(args, "--why");
    if (const auto status = SetUpMailboxCommand(cli, ScanCommand, args)) return *status;
    AppState& s = *cli.State;

    CommandMailbox mailbox(cli);
    // All three must hold: the connection scanned, the scan finished, and the view counted no
    // error; the && stops at the first that fails.
    const bool scanned = cli.App->Scan() == Mailbox::ConnectOutcome::Scanned &&  // logs in and scans
                         mailbox.Box.LastScan() == Mailbox::ScanOutcome::Done && mailbox.View.Errors == 0;
    std::vector<const MailRow*> rows;
    if (scanned) {
        Collect(cli.App->GoodGrid(), rows);
        Collect(cli.App->BadGrid(), rows);
        // Good and bad rows are merged and sorted by message number, so the output follows the
        // mailbox order instead of being grouped by verdict.
        std::sort(rows.begin(), rows.end(),
                  [](const MailRow* a, const MailRow* b) { return a->Number < b->Number; });
        for (const MailRow* row : rows)
            Print(cli.Out, *row, why);
    }
    mailbox.Box.CloseSessions();  // QUIT: nothing was marked, nothing is deleted
    // The failure is reported only after the sessions were closed above, so a failed scan still
    // ends with QUIT.
    if (!scanned) return Failure(cli, "the scan of " + s.Account.CurEmail + " did not complete");
    return ExitOk;
}

}  // namespace
