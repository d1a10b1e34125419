// veltrix classify: judge saved mails (.eml files) as the scan would judge them
// on the server, without connecting anywhere.

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "app/appstate.h"
#include "app/veltrix.h"
#include "classify/classifier.h"
#include "classify/mailtext.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "i18n/languageswitch.h"
#include "i18n/textids.h"
#include "mailbox/summary.h"
#include "tables/printable.h"

namespace {

const char* kUsage =
    "Usage: veltrix classify [--level L] [--why] FILE...\n"
    "\n"
    "Judges each saved mail (a .eml file, for example a backup copy) with the\n"
    "lists and settings of the program folder and prints one tab-separated line\n"
    "per file: file, good or bad, reason code, and why. The mail's header plays\n"
    "the part of the server's header summary and the file its whole text.\n"
    "\n"
    "Options:\n"
    "  --level L   spam level 0 (strictest) to 4 (mildest); default 2\n"
    "  --why       adds a last column: the evidence of the verdict (the list and\n"
    "              entry that matched and where, the header line that failed a\n"
    "              check, or the count that passed a limit)\n";

// A mail is read only as far as the checks need it: its size from the file
// system, its header for the summary, and its whole text only when the
// classifier reaches the text scan.
constexpr std::size_t MaxHeaderBytes = std::size_t{1} << 20;

// Up to `limit` bytes from the start of the file; stops early at the end of
// the header when `headerOnly`.
bool ReadFileStart(const std::string& path, std::size_t limit, bool headerOnly, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.clear();
    char buffer[65536];
    while (bytes.size() < limit && in) {
        in.read(buffer, static_cast<std::streamsize>(std::min(sizeof buffer, limit - bytes.size())));
        const std::size_t searchFrom = bytes.size() < 3 ? 0 : bytes.size() - 3;
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (headerOnly && (bytes.find("\n\r\n", searchFrom) != std::string::npos ||
                           bytes.find("\n\n", searchFrom) != std::string::npos))
            break;
    }
    return !in.bad();
}

// The whole text of the file being judged, read when the text scan asks for it.
class FileText : public MessageTextSource {
public:
    explicit FileText(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> RetrieveWholeText(int) override {
        std::string bytes;
        if (!ReadFileStart(path_, SIZE_MAX, false, bytes)) return std::nullopt;
        return WholeTextFromSavedMail(bytes);
    }

private:
    std::string path_;
};

// The file's size in octets, as a LIST reply would give it (larger sizes than an
// int holds count as the largest).
bool FileSize(const std::string& path, int& size) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    if (error) return false;
    size = static_cast<int>(std::min<std::uintmax_t>(bytes, INT_MAX));
    return true;
}

// Used when no language file is installed.
const char* const kEnglishReasons[] = {
    "Sender is on your friends list",
    "Good word in the subject, or spam level 0 and the sender is not a friend",
    "Spam level 1: the sender is not a friend and the subject has no good word",
    "Not sent to your address or one of your aliases",
    "Passed every test",
    "Suspicious or known spam sender, or a bad word in the sender or subject",
    "The Return-Path header line contains bounce",
    "The X-Spam-Level header line carries spam stars",
    "A header line contains HELO or from unknown",
    "Bigger than the size limit",
    "Unsubscribe or opt-in/opt-out phrase in the text",
    "More links in the text than the limit",
    "More colors in the text than the limit",
    "A bad word in the text",
    "No recipient, or an undisclosed or unsolicited recipient",
};

// The reason texts of the configured language, language texts 184 to 198.
// Found as the window finds it: in the program folder, else beside the program.
class ReasonTexts {
public:
    explicit ReasonTexts(LanguageSwitch& languages) : languages_(languages) { languages_.LoadIfInstalled(); }
    std::string Text(int code) const {
        std::string text = languages_.LanguageText(NthText(TextId::ReasonFirst, code));
        if (text.empty() && code >= 0 && code <= 14) text = kEnglishReasons[code];
        return text;
    }

private:
    LanguageSwitch& languages_;
};

int Run(CliContext& cli, const Args& args);

}  // namespace

const Command ClassifyCommand{"classify", "judge saved .eml files as good or bad mail", kUsage, Run};

namespace {

int Run(CliContext& cli, const Args& args) {
    AppState& s = *cli.State;
    std::vector<std::string> files;
    bool why = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--why") {
            why = true;
            continue;
        }
        if (args[i] == "--level") {
            int level = 0;
            if (i + 1 >= args.size() || !ParseDecimal(args[i + 1], level) || level < 0 || level > 4)
                return UsageError(cli, ClassifyCommand, "--level needs a spam level from 0 to 4");
            s.SpamLevel = level;
            ++i;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.empty()) return UsageError(cli, ClassifyCommand, "which files?");

    const ClassifierSettings settings = cli.App->ClassifierView();
    int status = ExitOk;
    std::string month;
    const ReasonTexts reasons(cli.App->Languages());
    for (size_t i = 0; i < files.size(); ++i) {
        std::string header;
        int size = 0;
        if (!FileSize(files[i], size) || !ReadFileStart(files[i], MaxHeaderBytes, true, header)) {
            status = Failure(cli, "cannot read " + files[i]);
            continue;
        }
        const MailSummary mail = SummarizeSavedMail(header, static_cast<int>(i) + 1, size, month);
        month = mail.MailMonth;
        FileText text(files[i]);
        int reason = 0;
        Evidence evidence;
        const bool good = Checkmail(mail, settings, cli.App->ClassifierLists(), &text, reason, &evidence);
        cli.Out << Printable(files[i]) << '\t' << (good ? "good" : "bad") << '\t' << reason << '\t'
                << Printable(reasons.Text(reason));
        if (why) cli.Out << '\t' << ColumnText(DescribeEvidence(evidence));
        cli.Out << '\n';
    }
    return status;
}

}  // namespace
