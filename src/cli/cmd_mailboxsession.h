#pragma once
// What the mailbox commands (scan, clean, autopilot) share: the options
// --account and --level, and a mailbox on the selected account whose errors go
// to the error stream.

#include <QString>

#include <optional>

#include "accounts/accountstore.h"
#include "app/veltrix.h"
#include "cli/cli.h"
#include "mailbox/mailbox.h"
#include "tables/datafiles.h"
#include "tables/printable.h"

// The command line's face: errors on the error stream, nothing else shown, and
// never a question (a plain-text login needs a stored answer). A failed
// session is told in the user's language when its language file is there.
class StreamMailboxView : public MailboxView {
public:
    explicit StreamMailboxView(std::ostream& err, LanguageSwitch* languages = nullptr)
        : err_(err), languages_(languages) {}
    void ShowError(const std::string& text) override {
        err_ << "veltrix: " << Printable(text) << "\n";
        ++Errors;
    }
    // The advice, then the session's own text in brackets.
    void ShowFailure(const StatusText& advice, const std::string& detail) override {
        const std::string words = Words(advice);
        if (words.empty()) return ShowError(detail);
        err_ << "veltrix: " << Printable(words) << " (" << Printable(detail) << ")\n";
        ++Errors;
    }
    void ShowUnattendedError(const StatusText& advice, const std::string& detail) override {
        ShowFailure(advice, detail);
    }
    int Errors = 0;

private:
    // Empty when a language text is missing: the detail then goes alone.
    std::string Words(const StatusText& text) {
        if (!languages_) return {};
        if (!languages_->Table.IsLoaded()) languages_->LoadIfInstalled();
        std::string joined;
        for (const StatusPart& part : text) {
            if (part.Text == TextId::None) {
                joined += part.Literal;
                continue;
            }
            const std::string words = languages_->Table.LanguageText(part.Text);
            if (words.empty()) return {};
            joined += words;
        }
        return joined;
    }

    std::ostream& err_;
    LanguageSwitch* languages_;
};

// Reads --account and --level and selects them. Returns the exit status when
// the command cannot go on, nothing when the mailbox may be opened.
inline std::optional<int> SetUpMailboxCommand(CliContext& cli, const Command& command, const Args& args) {
    std::string account;
    std::string level;
    std::string error;
    if (!ParseOptions(args, 0, {{"--account", &account}, {"--level", &level}}, error))
        return UsageError(cli, command, error);
    AppState& s = *cli.State;
    if (!account.empty() && !SelectAccountArgument(s, account, false, error)) return Failure(cli, error);
    if (!level.empty()) {
        int spamLevel = 0;
        if (!ParseDecimal(level, spamLevel) || spamLevel < 0 || spamLevel > 4)
            return Failure(cli, "the spam level is 0 (strictest) to 4 (mildest), not \"" + level + "\"");
        s.SpamLevel = spamLevel;
    }
    if (s.Account.CurEmail == PlaceholderEmail)
        return Failure(cli,
                       "account " + std::to_string(s.Account.AccountRow) +
                           " still holds the example address; set it up first with: veltrix accounts set " +
                           std::to_string(s.Account.AccountRow) + " --server ... --email ... --user ...");
    return std::nullopt;
}

// The program's mailbox shown on the command's error stream (and its
// autopilot on `autopilotView` when given).
struct CommandMailbox {
    CommandMailbox(CliContext& cli, AutopilotView* autopilotView = nullptr)
        : App(*cli.App), View(cli.Err, &cli.App->Languages()), Box(cli.App->Box()), Scan(cli.App->MailboxStatus()) {
        cli.App->ShowOn(View, autopilotView);
    }
    ~CommandMailbox() { App.ShowOnNothing(); }
    CommandMailbox(const CommandMailbox&) = delete;
    CommandMailbox& operator=(const CommandMailbox&) = delete;

    Veltrix& App;
    StreamMailboxView View;
    Mailbox& Box;
    const MailboxState& Scan;
};
