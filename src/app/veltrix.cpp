/*
 * Veltrix builds one run of the program and carries out what the window and the command line ask
 * of it. The constructor fills the application state through Startup, then puts up the language
 * texts, binds the classifier's lists to the state's tables, and builds the mailbox, the OAuth
 * token source and the autopilot on top of one another. Most operations hand over to the mailbox,
 * the grids, the lists or the settings store. Changed settings files are re-read before a scan
 * starts from a disconnected mailbox and before each autopilot cycle.
 */
#include "app/veltrix.h"

#include <QScopeGuard>
#include <utility>

#include "accounts/oauthproviders.h"
#include "app/accounttokens.h"
#include "app/installsettings.h"
#include "autopilot/logbook.h"
#include "i18n/languages.h"
#include "mailbox/activitylog.h"
#include "tables/safefile.h"

// Members start in the order the header declares them, not the order of this list. So state_
// exists before Startup fills it into report_, and languages_ reads ProgramFolder only after that.
// ownTimer_ is made only when no timer is passed in, and timer_ comes after it, so .get() is
// already valid here.
Veltrix::Veltrix(const std::string& programFolder, const Clock* clock, AutopilotTimer* timer)
    : ownTimer_(timer ? nullptr : std::make_unique<QtAutopilotTimer>()),
      timer_(timer ? timer : ownTimer_.get()),
      report_(Startup(state_, programFolder)),
      languages_(state_.ProgramFolder, InstallationFolder()),
      autopilotContext_{state_.AutoOn, state_.AutoBusy, state_.Config.Current().AutoInterval} {
    // The language is the one conf.csv held when Startup read it.
    languages_.StartUp(state_.Config.Current().Language);
    // The classifier's lists point at the state's own tables, so an edit made through Lists()
    // reaches the classifier too.
    lists_.Friends.Bind(&state_.FriendTable);
    lists_.Good.Bind(&state_.GoodTable);
    lists_.Bad.Bind(&state_.BadTable);
    lists_.Spammers.Bind(&state_.NewEnemyTable);
    lists_.Enemies.Bind(&state_.EnemyTable);
    lists_.Aliases.Bind(&state_.AliasTable);

    // Settings is a lambda over this, not a stored value, so every call rebuilds it through
    // ClassifierView and sees later changes to the settings, the spam level and the re-sort flag.
    const MailboxShared shared{
        .Account = state_.Account,
        .Settings = [this] { return ClassifierView(); },
        .Lists = lists_,
        .GoodGrid = goodGrid_,
        .BadGrid = badGrid_,
        .ProgramFolder = state_.ProgramFolder,
        .BackupFolder = state_.BackupFolder,
        .CaFile = state_.CaFile,
        .ConfTable = state_.Config.ConfTable(),
        .ConfFile = state_.Config.ConfFile(),
        .LogTable = state_.LogTable,
        .LogFile = state_.LogFile,
        .CleanedCount = state_.Config.Current().CleanedCount,
        .AutoOn = state_.AutoOn,
        .SaveDeleted = state_.Config.Current().SaveDeleted,
        .KeepHeaders = state_.Config.Current().KeepHeaders,
    };
    // systemClock_ is declared first, so it outlives the mailbox and the token source that may
    // fall back on it.
    mailbox_ = std::make_unique<Mailbox>(shared, clock ? *clock : systemClock_);
    mailbox_->SetSessionConfig(state_.SessionConfig);
    const Clock& now = clock ? *clock : systemClock_;
    // The token source reads the same clock as the mailbox, turned into UTC.
    accessTokens_ = MakeAccessTokens(state_, network_, [&now] { return now.Now().toUTC(); });
    mailbox_->SetAccessTokens(*accessTokens_);
    // Until ShowOn names a face, the autopilot reports to the run's own quietAutopilot_.
    autopilot_ = std::make_unique<Autopilot>(*mailbox_, autopilotContext_, *timer_, quietAutopilot_);
    autopilot_->SetSafety(state_.Config.Current().Safety);
    // An edit of either settings file counts from the next cycle on.
    autopilot_->BeforeCycle = [this] { ReportSettingsError(RereadSettings()); };
}

// Members are destroyed in reverse declaration order. autopilot_ goes before mailbox_, and
// mailbox_ before the tables and grids it was built over.
Veltrix::~Veltrix() = default;

// With no autopilot view given, the autopilot goes back to quietAutopilot_ instead of a face that
// may be gone.
void Veltrix::ShowOn(MailboxView& mailboxView, AutopilotView* autopilotView) {
    mailbox_->SetView(mailboxView);
    autopilot_->SetView(autopilotView ? *autopilotView : quietAutopilot_);
}

// The default null autopilot view silences the autopilot as well.
void Veltrix::ShowOnNothing() {
    ShowOn(quietMailbox_);
}

// Rebuilt on every call. SpamLevel comes from state_, not from the settings, because Resort
// changes it only for the length of a re-sort.
ClassifierSettings Veltrix::ClassifierView() const {
    const Settings& s = state_.Config.Current();
    ClassifierSettings settings;
    settings.SpamLevel = state_.SpamLevel;
    settings.SizeCheck = s.SizeCheck;
    settings.SizeLevel = s.SizeLevel;
    settings.LinkLimit = s.LinkLimit;
    settings.ColorLimit = s.ColorLimit;
    settings.AliasCheck = s.AliasCheck;
    settings.CurEmail = state_.Account.CurEmail;
    settings.Resorting = resorting_;
    return settings;
}

// A fresh LanguageSwitch would lose the language in force, so its code is saved first and started
// again over the new folder.
void Veltrix::UseInstallationFolder(const std::string& folder) {
    const std::string code = languages_.Language;
    languages_ = LanguageSwitch(state_.ProgramFolder, folder);
    languages_.StartUp(code);
}

namespace {
// A missing or damaged providers.csv gives an empty list and drops the error. Each caller reads
// the file again.
std::vector<OAuthProvider> ProvidersOf(const AppState& state) {
    std::vector<OAuthProvider> providers;
    std::string error;
    if (!LoadOAuthProviders(FindInstallFile(state.ProgramFolder, "providers.csv"), providers, error))
        return {};
    return providers;
}
}  // namespace

std::vector<std::string> Veltrix::ProviderNames() const {
    std::vector<std::string> names;
    for (const OAuthProvider& provider : ProvidersOf(state_))
        names.push_back(provider.Name);
    return names;
}

bool Veltrix::IsProviderChoice(const std::string& provider) const {
    return IsIssuerAddress(provider) || FindOAuthProvider(ProvidersOf(state_), provider) != nullptr;
}

// ---------------------------------------------------------------- operations

Mailbox::ConnectOutcome Veltrix::Scan() {
    // Settings are re-read only when the call is about to connect; when connected it only closes
    // the sessions.
    if (!mailbox_->State().Connected) ReportSettingsError(RereadSettings());
    return mailbox_->Connect();
}

bool Veltrix::Resort(int position, ResortReport& report) {
    MailboxState& box = mailbox_->State();
    // Taken before the re-sort is marked running: a move that comes while a
    // re-sort waits for a retrieval finds it marked and is refused.
    ClassifierSettings settings = ClassifierView();
    ResortContext context{settings,   lists_,          mailbox_.get(), box.Mail,
                          box.Reason, box.ScanNumber,  goodGrid_,      badGrid_,
                          tempGrid_,  box.DeletedSome, box.Connected,  box.MailboxIdle};
    // The classifier sees the new level only through state_.SpamLevel while ResortAtLevel runs.
    state_.SpamLevel = SpamLevelAtPosition(position);
    // Cleared however the re-sort ends, also on an exception: a later re-sort
    // is never refused for ever.
    const bool wasResorting = std::exchange(resorting_, true);
    // resorting_ gets back its earlier value, not false. Guards run in reverse: settle first, then
    // done.
    const auto done = qScopeGuard([&] { resorting_ = wasResorting; });
    // state_.SpamLevel ends up as whatever settings.SpamLevel holds when the call returns or
    // throws.
    const auto settle = qScopeGuard([&] { state_.SpamLevel = settings.SpamLevel; });
    return ResortAtLevel(position, context, report);
}

Veltrix::ReadOutcome Veltrix::ReadMessage(int mailNumber) {
    // The busy check comes first, so a refused read leaves the mailbox untouched.
    if (MailboxBusy()) return ReadOutcome::Busy;
    // One call opens the retrieval session when needed and fetches the message
    // (through the header session when the retrieval session numbers the
    // mailbox differently); the end writes msg.eml and shows it.
    return mailbox_->ReadMessage(mailNumber) == Mailbox::ReadOutcome::Shown ? ReadOutcome::Read
                                                                            : ReadOutcome::Failed;
}

Mailbox::DeleteOutcome Veltrix::DeleteTicked() {
    return mailbox_->DeleteTicked();
}

std::optional<MoveResult> Veltrix::MoveTicked(GridSide from) {
    if (MailboxBusy()) return std::nullopt;
    // The list set is made again for each move, so it reads the state's tables as they stand now.
    ListSet lists = Lists();
    return MoveTickedRows(MailGrids{goodGrid_, badGrid_}, from, lists);
}

PickResult Veltrix::AddPicked(int column, PickButton button, const std::optional<std::string>& line) {
    ListSet lists = Lists();
    return AddPickedLine(lists, column, button, line);
}

void Veltrix::TickAll(GridSide side, bool checked) {
    MailGrid& grid = side == GridSide::Bad ? badGrid_ : goodGrid_;
    grid.SetHeaderChecked(checked);
    // NextFreeRow bounds the ticking, so only rows in use change.
    grid.CheckAllRows(checked, grid.NextFreeRow());
}

std::optional<BackupCopy> Veltrix::OpenBackupCopy(const std::string& logLine) const {
    const LogLineTarget target = BackupCopyOfLine(logLine, state_.BackupFolder);
    // A heading or autopilot line gives nullopt. A mail line with a bad target gives a failed copy
    // that carries the error.
    if (target.Kind == LogLineKind::NoMail) return std::nullopt;
    if (!target.Error.empty()) return BackupCopy{.Ok = false, .Bytes = {}, .Error = target.Error};
    return ::OpenBackupCopy(target.Path, state_.BackupFolder);
}

LogListing Veltrix::ListLog() {
    return ::ListLog(state_.LogTable, state_.LogFile);
}

bool Veltrix::ClearLog() {
    return ::ClearLog(state_.LogTable, state_.LogFile);
}

std::string Veltrix::KeepAsLastRead(const std::string& bytes) {
    std::string error;
    // Empty means written. The 0600 mode keeps the file to its owner. A writer that fails without
    // words gets a generic message.
    if (WriteFileSafely(state_.ProgramFolder + "msg.eml", bytes, 0600u, &error)) return {};
    return error.empty() ? "cannot write " + state_.ProgramFolder + "msg.eml" : error;
}

SettingsResult Veltrix::SaveSettings(const Settings& settings) {
    return state_.Config.Save(settings);
}

SettingsResult Veltrix::RereadSettings() {
    return state_.Config.RereadChanged();
}

// The language in force is started again only when conf.csv now names a different one.
Veltrix::LanguageApplied Veltrix::ApplyStoredLanguage(ApplyMoment moment) {
    // The language in force may have changed since (conf.csv re-read).
    if (languages_.Language != state_.Config.Current().Language)
        languages_.StartUp(state_.Config.Current().Language);
    // A language whose file is missing would leave every caption empty: the
    // English texts stand in.
    const bool missing = LanguageByCode(languages_.Language) && !languages_.IsInstalled(languages_.Language);
    const ApplyResult result = missing ? languages_.ApplyEnglishInstead() : languages_.ApplyStored(moment);
    FollowLanguage();
    return {result, missing};
}

bool Veltrix::SelectLanguage(std::string_view code) {
    // The flag's result is returned, but FollowLanguage runs even when storing failed.
    const bool stored = languages_.SelectFlag(code, state_.Config.ConfTable(), state_.Config.ConfFile());
    FollowLanguage();
    return stored;
}

bool Veltrix::ChooseLanguage(std::string_view displayName) {
    // A name not in the list changes nothing, so FollowLanguage is skipped.
    if (!languages_.ChooseDisplayName(displayName)) return false;
    FollowLanguage();
    return true;
}

void Veltrix::FollowLanguage() {
    // This changes only the settings in force; conf.csv is left alone.
    state_.Config.Current().Language = languages_.Language;
    state_.LanguageFile = languages_.LanguageFile;
}

void Veltrix::SwitchAutopilot(bool on) {
    if (on)
        autopilot_->SwitchOn();
    else
        autopilot_->SwitchOff();
}

void Veltrix::EndForExit() {
    // SwitchOffForExit closes the sessions itself, so the sessions are closed directly only when
    // the autopilot is off.
    if (state_.AutoOn)
        autopilot_->SwitchOffForExit();
    else if (mailbox_->State().Connected)
        mailbox_->CloseSessions();
}

void Veltrix::ReportSettingsError(const SettingsResult& result) {
    // A good result reports nothing. A bad one goes to the log while the autopilot runs, or is
    // shown to the user otherwise.
    if (result.Ok()) return;
    // The autopilot never waits for a person: its cycle goes on with the
    // settings in force and the log says why.
    if (state_.AutoOn)
        mailbox_->WriteLog(LogAutopilotError, result.Error);
    else
        mailbox_->View().ShowError(result.Error);
}
