#pragma once
// One running Veltrix: the object of operations both faces call. It owns the
// application state with its tables and settings, the user's lists, the two
// mail grids, the mailbox, the autopilot and the language texts; the window
// and the command line only ask it and show what it reports.

#include "accounts/accesstokens.h"
#include "accounts/accountstore.h"
#include "app/accountsignin.h"
#include "app/appstate.h"
#include "app/startup.h"
#include "autopilot/autopilot.h"
#include "autopilot/autopilottimer.h"
#include "autopilot/logbook.h"
#include "classify/classifier.h"
#include "classify/learning.h"
#include "classify/mailgrid.h"
#include "classify/resort.h"
#include "i18n/languageswitch.h"
#include "lists/lists.h"
#include "mailbox/backupcopy.h"
#include "mailbox/clock.h"
#include "mailbox/mailbox.h"

#include <QNetworkAccessManager>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Veltrix {
public:
    // Start-up in programFolder (see Startup; throws StartupError). clock and
    // timer, when given, replace the system clock and the autopilot's QTimer
    // (tests); they must outlive this object.
    explicit Veltrix(const std::string& programFolder, const Clock* clock = nullptr,
                     AutopilotTimer* timer = nullptr);
    Veltrix(const Veltrix&) = delete;
    Veltrix& operator=(const Veltrix&) = delete;
    ~Veltrix();

    // The face this run shows the mailbox on, and the autopilot when it shows that.
    void ShowOn(MailboxView& mailboxView, AutopilotView* autopilotView = nullptr);
    // The face goes away: from now on nothing is shown.
    void ShowOnNothing();

    // --- operations

    // "Clean mails": re-reads changed settings, opens both sessions and scans;
    // "Disconnect" when they are open.
    Mailbox::ConnectOutcome Scan();
    // The spam level control moved to position: the listed mails are judged
    // again at the new level. Refused (false) while the mailbox is busy, after a
    // deletion, when not connected, and while an earlier re-sort still runs.
    bool Resort(int position, ResortReport& report);
    enum class ReadOutcome {
        Busy,    // another mailbox operation runs: nothing was asked
        Read,    // the message was shown through the mailbox's view
        Failed,  // neither session could read it (the error has been shown)
    };
    // A scan, a reading or a delete run is under way: another one is refused.
    bool MailboxBusy() const { return !mailbox_->State().MailboxIdle; }
    // Reads message n of the grid for the message window. The mailbox is busy
    // meanwhile, also when the read ends in an exception.
    ReadOutcome ReadMessage(int mailNumber);
    // The delete run over the ticked BAD MAILS rows.
    Mailbox::DeleteOutcome DeleteTicked();
    // "Add  to Good Mails" / "Add to Bad Mails   ": the ticked rows of one grid
    // move to the other and their senders are taught. nullopt while the mailbox
    // is busy (nothing moved).
    std::optional<MoveResult> MoveTicked(GridSide from);
    // The word picker: line (the picked text, nothing when none is selected)
    // joins the list the column and the button name.
    PickResult AddPicked(int column, PickButton button, const std::optional<std::string>& line);
    // The header tick box of one grid ticks or unticks all its mails.
    void TickAll(GridSide side, bool checked);
    // The backup copy behind a line of the activity log, opened by the one rule
    // of mailbox/backupcopy.h; nullopt when the line names no mail (a heading,
    // an autopilot start or stop, a rehearsal).
    std::optional<BackupCopy> OpenBackupCopy(const std::string& logLine) const;

    // The activity log as the log window lists it (re-read from its file),
    // and "Clear Log" (false when the file could not be written).
    LogListing ListLog();
    bool ClearLog();
    // True once after a start that created friend.csv: the first start.
    bool TakeFirstStart() { return std::exchange(state_.FriendsCreated, false); }

    // msg.eml always holds the message last read (a backup copy shown too).
    // The error in words, or empty.
    std::string KeepAsLastRead(const std::string& bytes);

    // Writes conf.csv from settings and puts what it then holds in force.
    SettingsResult SaveSettings(const Settings& settings);
    // The autopilot's rehearsal and brake, written to autopilot.csv; the next cycle follows them.
    SettingsResult SaveSafety(const CycleSafety& safety) { return state_.Config.SaveSafety(safety); }
    // The hint switch, stored at once.
    SettingsResult SaveHint(bool hintsOn) { return state_.Config.SaveHint(hintsOn); }
    // Takes the changes made to conf.csv or autopilot.csv on disk since they
    // were last read or written.
    SettingsResult RereadSettings();
    // The language texts. Applying the stored language falls back to the
    // English texts when its file is missing (missing tells so); a flag
    // selects, stores and applies (false when conf.csv could not be written);
    // a name chosen from the list is taken, stored only by SaveSettings.
    struct LanguageApplied {
        ApplyResult Result;
        bool Missing;
    };
    LanguageApplied ApplyStoredLanguage(ApplyMoment moment);
    bool SelectLanguage(std::string_view code);
    bool ChooseLanguage(std::string_view displayName);

    // The autopilot switch: on starts the cycles, off stops them.
    void SwitchAutopilot(bool on);
    // Leaving the program: the autopilot, when on, is switched off (logged)
    // and quits both sessions; else open sessions quit, and the server
    // carries out the deletions of this connection.
    void EndForExit();

    // --- parts

    AppState& State() { return state_; }
    const StartupReport& Report() const { return report_; }
    // The settings in force.
    const Settings& CurrentSettings() const { return state_.Config.Current(); }
    // Puts settings in force for this run without saving them (the settings
    // panel's lists take effect at once).
    void UseSettings(const Settings& settings) { state_.Config.Current() = settings; }
    // The classifier's settings as they are in force now; CurEmail is the
    // selected account's. The only place they are derived.
    ClassifierSettings ClassifierView() const;
    AccountStore Accounts() { return AccountsOf(state_); }
    // A sign-in of an OAuth account, over this run's network access; the
    // refresh token it gets is stored in users.csv.
    std::unique_ptr<AccountSignin> NewSignin() { return std::make_unique<AccountSignin>(state_, network_); }
    // The names of the provider presets (data/providers.csv); none when the file is missing or damaged.
    std::vector<std::string> ProviderNames() const;
    // What an OAuth account may name as its provider: a preset's name or an issuer's https address.
    bool IsProviderChoice(const std::string& provider) const;
    // The five lists the user edits; every edit re-reads its file before it saves.
    ListSet Lists() { return ListsOf(state_); }
    // The lists as the classifier reads them (the same tables).
    MailLists& ClassifierLists() { return lists_; }
    LanguageSwitch& Languages() { return languages_; }
    // Where the installation's language files are looked up besides data/.
    void UseInstallationFolder(const std::string& folder);
    MailGrid& GoodGrid() { return goodGrid_; }
    MailGrid& BadGrid() { return badGrid_; }
    Mailbox& Box() { return *mailbox_; }
    const MailboxState& MailboxStatus() { return mailbox_->State(); }
    Autopilot& Pilot() { return *autopilot_; }
    AutopilotTimer& Timer() { return *timer_; }

private:
    // The settings and the state follow the language texts.
    void FollowLanguage();
    // A settings file that changed and is damaged: the autopilot only logs it.
    void ReportSettingsError(const SettingsResult& result);

    SystemClock systemClock_;
    std::unique_ptr<QtAutopilotTimer> ownTimer_;
    AutopilotTimer* timer_;
    AppState state_;
    StartupReport report_;
    LanguageSwitch languages_;
    MailLists lists_;
    MailGrid goodGrid_;
    MailGrid badGrid_;
    QNetworkAccessManager network_;                    // the OAuth providers are asked through it
    std::unique_ptr<AccessTokenSource> accessTokens_;  // for the OAuth accounts' logins
    MailGrid tempGrid_{"B"};                           // the re-sort's scratch grid
    bool resorting_ = false;                           // a re-sort runs (it may wait for a retrieval)
    std::unique_ptr<Mailbox> mailbox_;
    AutopilotContext autopilotContext_;
    MailboxView quietMailbox_;
    AutopilotView quietAutopilot_;
    std::unique_ptr<Autopilot> autopilot_;
};
