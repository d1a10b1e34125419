#pragma once
// What the parts of one mailbox (its sessions, header scan, message reader and
// delete run) share: the program's data they work on, the mailbox's state, the
// face that shows what they do and the activity log, with the few ways of
// reporting that all of them use.

#include "accounts/accountstore.h"
#include "classify/classifier.h"
#include "classify/mailgrid.h"
#include "mailbox/activitylog.h"
#include "mailbox/clock.h"
#include "mailbox/mailboxstate.h"
#include "mailbox/mailboxview.h"
#include "tables/tmlb2.h"

#include <functional>
#include <set>
#include <string>

// What the mailbox shares with the rest of the program. The application object
// owns all of it and outlives the mailbox.
struct MailboxShared {
    const SelectedAccount& Account;                // the account being cleaned
    std::function<ClassifierSettings()> Settings;  // read at the start of every scan
    MailLists& Lists;                              // the user's lists the classifier reads
    MailGrid& GoodGrid;
    MailGrid& BadGrid;

    const std::string& ProgramFolder;  // ends with '/'; msg.eml goes there
    const std::string& BackupFolder;
    const std::string& CaFile;  // extra trusted CA certificates; may be empty
    TMlb2& ConfTable;           // conf.csv: "Nmbrcleaned" and the plain-text login answers
    const std::string& ConfFile;
    TMlb2& LogTable;  // log.csv, the activity log
    const std::string& LogFile;

    int& CleanedCount;        // conf "Nmbrcleaned": mails scanned so far
    const bool& AutoOn;       // the autopilot runs: every BAD MAILS row is deleted
    const bool& SaveDeleted;  // the autopilot keeps a backup copy of each deletion
    const bool& KeepHeaders;  // scans use the header cache (data/headers-*.cache)
};

class MailboxContext {
public:
    MailboxContext(const MailboxShared& shared, const Clock& clock);
    MailboxContext(const MailboxContext&) = delete;
    MailboxContext& operator=(const MailboxContext&) = delete;

    const MailboxShared& Shared() const { return shared_; }
    MailboxState& State() { return state_; }
    const MailboxState& State() const { return state_; }
    ActivityLog& Log() { return log_; }
    const ActivityLog& Log() const { return log_; }

    // The face; until one is set nothing is shown.
    MailboxView& View() { return *view_; }
    void SetView(MailboxView& view) { view_ = &view; }
    void ShowStatus(const StatusText& text) { view_->ShowStatus(text); }

    // The event of an error row: the autopilot's, or the user's own session.
    const char* ErrorEvent() const { return shared_.AutoOn ? LogAutopilotError : LogManualError; }
    // A row of the activity log, saved at once; a failed save is shown as an error.
    bool WriteLog(const std::string& event, const std::string& subject);
    // A "Mailbox note" row, written the first time this text comes up in this run only.
    void NoteOnce(const std::string& text);
    // True when the log can take rows; otherwise the damage is shown.
    bool ReportLogDamage();
    // Shows a failed save of `file`; returns `saved`.
    bool ReportSave(bool saved, const std::string& file);

    // Both grids back to one empty row, their captions in their first places.
    void EmptyGrids();

private:
    MailboxShared shared_;
    MailboxState state_;
    ActivityLog log_;
    MailboxView quiet_;  // shows nothing, until SetView
    MailboxView* view_ = &quiet_;
    std::set<std::string> noted_;  // the notes written in this run
};
