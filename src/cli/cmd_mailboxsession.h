#pragma once
// What the mailbox commands (scan, clean, autopilot) share: the options
// --account and --level, and a mailbox on the selected account whose errors go
// to the error stream.

#include <QDir>
#include <QString>

#include <memory>

#include "accounts/accountstore.h"
#include "app/appstate.h"
#include "cli/cli.h"
#include "mailbox/bindcontext.h"
#include "mailbox/mailbox.h"
#include "tables/datafiles.h"

// The command line's face: errors on the error stream, nothing else shown, and
// never a question (a plain-text login needs a stored answer).
class StreamMailboxView : public MailboxView {
public:
    explicit StreamMailboxView(std::ostream& err) : err_(err) {}
    void ShowError(const std::string& text) override {
        err_ << "veltrix: " << text << "\n";
        ++errors;
    }
    int errors = 0;

private:
    std::ostream& err_;
};

struct MailboxOptions {
    std::string account;   // --account N
    std::string level;     // --level L
};

// Applies --account and --level to the state; false with `error` set when one is wrong.
inline bool ApplyMailboxOptions(AppState& s, const MailboxOptions& options, std::string& error) {
    if (!options.account.empty()) {
        AccountStore store(s.UsersTable, s.UsersFile, s.Cipher, s.Account);
        int number = 0;
        if (!ParseDecimal(options.account, number) || number < 1 || number > store.Count()) {
            error = "there is no account \"" + options.account + "\" (see veltrix accounts)";
            return false;
        }
        try {
            store.Select(number);
        } catch (const ConversionError& e) {
            error = e.what();
            return false;
        }
    }
    if (!options.level.empty()) {
        int level = 0;
        if (!ParseDecimal(options.level, level) || level < 0 || level > 4) {
            error = "the spam level is 0 (strictest) to 4 (mildest), not \"" + options.level + "\"";
            return false;
        }
        s.SpamLevel = level;
    }
    if (s.Account.CurEmail == PlaceholderEmail) {
        error = "account " + std::to_string(s.Account.AccountRow)
                + " still holds the example address; set it up first with: veltrix accounts set "
                + std::to_string(s.Account.AccountRow) + " --server ... --email ... --user ...";
        return false;
    }
    return true;
}

// A mailbox over the command's state.
struct CommandMailbox {
    CommandMailbox(AppState& s, std::ostream& err) : view(err) {
        PrepareMailboxParts(s, parts);
        if (!s.InstallFile.empty())
            parts.CaFile = ConfiguredCaFile(QString::fromStdString(s.InstallFile)).toStdString();
        else
            parts.CaFile = qEnvironmentVariable("VELTRIX_CA_FILE").toStdString();
        context = std::make_unique<MailboxContext>(BindMailboxContext(s, parts));
        box = std::make_unique<Mailbox>(*context, view, clock);
        QDir().mkpath(QString::fromStdString(s.BackupFolder));
    }

    MailboxParts parts;
    StreamMailboxView view;
    SystemClock clock;
    std::unique_ptr<MailboxContext> context;
    std::unique_ptr<Mailbox> box;
};
