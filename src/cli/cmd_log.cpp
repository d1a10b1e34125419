// veltrix log: the activity log as the log window lists it, "Clear Log", and the
// backup copy behind an automatic deletion.

#include <sstream>

#include "accounts/accountstore.h"
#include "app/veltrix.h"
#include "autopilot/logbook.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "mailbox/backupcopy.h"
#include "tables/printable.h"

namespace {

const char* kUsage =
    "Usage: veltrix log              print the activity log\n"
    "       veltrix log --clear      empty the log (as \"Clear Log\" does)\n"
    "       veltrix log open N       write the backup copy behind line N to standard output\n"
    "\n"
    "The log prints as the log window lists it: the heading, then one line per\n"
    "record (event, time, subject). Line N counts the lines after the heading\n"
    "from 1. Only an \"Auto delete   \" line has a backup copy (when\n"
    "\"Savedeleted\" was on); it is read from backup/ and nowhere else. On a\n"
    "terminal the copy is shown with its control bytes escaped; piped or\n"
    "redirected, its bytes are written unchanged.\n";

void PrintLines(CliContext& cli, const LogListing& listing) {
    for (const std::string& line : listing.Lines)
        cli.Out << Printable(line) << '\n';
}

int Show(CliContext& cli) {
    const LogListing listing = cli.App->ListLog();
    if (!listing.Error.empty()) return Failure(cli, listing.Error);
    PrintLines(cli, listing);
    return ExitOk;
}

int Clear(CliContext& cli) {
    AppState& s = *cli.State;
    // When ClearLog fails nothing is printed; on success the log is listed again, so the output
    // shows what is left after clearing.
    if (!cli.App->ClearLog()) return Failure(cli, "Cannot write " + s.LogFile + "; the log is unchanged");
    const LogListing listing = cli.App->ListLog();
    if (!listing.Error.empty()) return Failure(cli, listing.Error);
    PrintLines(cli, listing);
    return ExitOk;
}

void WriteCopy(CliContext& cli, const std::string& bytes) {
    // Piped or redirected, the copy is written byte for byte, so the output can be saved as the
    // mail itself.
    if (!cli.OutIsTerminal) {
        cli.Out << bytes;
        return;
    }
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        // getline splits on LF only, so the CR of each CRLF line is dropped here before escaping;
        // every line, the last one too, then ends with a plain newline.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        cli.Out << Printable(line) << '\n';
    }
}

int Open(CliContext& cli, const std::string& number) {
    int n = 0;
    if (!ParseDecimal(number, n) || n < 1 || number.find_first_not_of("0123456789") != std::string::npos)
        return UsageError(cli, LogCommand, "\"" + number + "\" is no line number");
    const LogListing listing = cli.App->ListLog();
    if (!listing.Error.empty()) return Failure(cli, listing.Error);
    // Lines[0] is the heading, so valid N runs from 1 to size-1: a listing of 4 lines takes N from
    // 1 to 3, and N = 4 reports "it has 3".
    if (n >= static_cast<int>(listing.Lines.size()))
        return Failure(cli, "the log has no line " + number + " (it has " +
                                std::to_string(listing.Lines.size() - 1) + ")");
    const std::string& line = listing.Lines[static_cast<std::size_t>(n)];
    // An empty result means the line is not an automatic deletion; a copy with Ok false carries
    // its own Error, which is reported instead.
    const std::optional<BackupCopy> copy = cli.App->OpenBackupCopy(line);
    if (!copy)
        return Failure(
            cli, "line " + number + " is no automatic deletion, so no backup copy stands behind it: " + line);
    if (!copy->Ok) return Failure(cli, copy->Error);
    WriteCopy(cli, copy->Bytes);
    cli.Out.flush();
    return ExitOk;
}

int Run(CliContext& cli, const Args& args);

}  // namespace

const Command LogCommand{"log", "print or clear the activity log, or show a deleted mail's backup copy",
                         kUsage, Run};

namespace {

// Any other argument shape, such as "--clear" followed by more words, falls through to the usage
// error.
int Run(CliContext& cli, const Args& args) {
    if (args.empty()) return Show(cli);
    if (args.size() == 1 && args[0] == "--clear") return Clear(cli);
    if (args.size() == 2 && args[0] == "open") return Open(cli, args[1]);
    return UsageError(cli, LogCommand, "unknown arguments");
}

}  // namespace
