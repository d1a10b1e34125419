// veltrix classify: judge saved mails (.eml files) as the scan would judge them
// on the server, without connecting anywhere.

#include <fstream>
#include <iterator>

#include "classify/classifier.h"
#include "classify/savedmail.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "app/appstate.h"
#include "mailbox/bindcontext.h"
#include "mailbox/summary.h"

namespace {

const char* kUsage =
    "Usage: veltrix classify [--level L] FILE...\n"
    "\n"
    "Judges each saved mail (a .eml file, for example a backup copy) with the\n"
    "lists and settings of the program folder and prints one tab-separated line\n"
    "per file: file, good or bad, reason code, subject. The mail's header plays\n"
    "the part of the server's header summary and the file its whole text.\n"
    "\n"
    "Options:\n"
    "  --level L   spam level 0 (strictest) to 4 (mildest); default 2\n";

// The whole text of the file being judged.
class FileText : public MessageTextSource {
public:
    explicit FileText(const std::string& bytes) : text_(WholeTextFromSavedMail(bytes)) {}
    std::optional<std::string> RetrieveWholeText(int) override { return text_; }

private:
    std::string text_;
};

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Run(CliContext& cli, const Args& args);

}  // namespace

// Declared here as well as in commands.h: a const object needs it to be seen from other files.
extern const Command ClassifyCommand;
const Command ClassifyCommand{"classify", "judge saved .eml files as good or bad mail", kUsage, Run};

namespace {

int Run(CliContext& cli, const Args& args) {
    AppState& s = *cli.state;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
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

    MailboxParts parts;
    PrepareMailboxParts(s, parts);
    int status = ExitOk;
    std::string month;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string bytes;
        if (!ReadFile(files[i], bytes)) {
            status = Failure(cli, "cannot read " + files[i]);
            continue;
        }
        const MailSummary mail = mailbox::SummarizeSavedMail(bytes, static_cast<int>(i) + 1, month);
        month = mail.MailMonth;
        FileText text(bytes);
        int reason = 0;
        const bool good = Checkmail(mail, parts.Settings, parts.Lists, &text, reason);
        std::string subject = mail.MailSubject;
        if (!subject.empty() && subject.front() == ' ') subject.erase(0, 1);
        cli.out << files[i] << '\t' << (good ? "good" : "bad") << '\t' << reason << '\t' << subject << '\n';
    }
    return status;
}

}  // namespace
