#include "app/veltrix.h"

#include "app/accounttokens.h"

ClassifierSettings ClassifierSettingsOf(const AppState& state) {
    ClassifierSettings settings;
    settings.SpamLevel = state.SpamLevel;
    settings.SizeCheck = state.SizeCheck;
    settings.SizeLevel = state.SizeLevel;
    settings.LinkLimit = state.LinkLimit;
    settings.ColorLimit = state.ColorLimit;
    settings.AliasCheck = state.AliasCheck;
    settings.CurEmail = state.Account.CurEmail;
    settings.Resorting = state.Resorting;
    return settings;
}

Veltrix::Veltrix(const std::string& programFolder, const Clock* clock, AutopilotTimer* timer)
    : ownTimer_(timer ? nullptr : std::make_unique<QtAutopilotTimer>()),
      timer_(timer ? timer : ownTimer_.get()),
      autopilotContext_{state_.AutoOn, state_.AutoBusy, state_.AutoInterval} {
    report_ = Startup(state_, programFolder);
    lists_.Friends.Bind(&state_.FriendTable);
    lists_.Good.Bind(&state_.GoodTable);
    lists_.Bad.Bind(&state_.BadTable);
    lists_.Spammers.Bind(&state_.NewEnemyTable);
    lists_.Enemies.Bind(&state_.EnemyTable);
    lists_.Aliases.Bind(&state_.AliasTable);

    const MailboxShared shared{
        .Account = state_.Account,
        .Settings = [this] { return ClassifierSettingsOf(state_); },
        .Lists = lists_,
        .GoodGrid = goodGrid_,
        .BadGrid = badGrid_,
        .ProgramFolder = state_.ProgramFolder,
        .BackupFolder = state_.BackupFolder,
        .CaFile = state_.CaFile,
        .ConfTable = state_.ConfTable,
        .ConfFile = state_.ConfFile,
        .LogTable = state_.LogTable,
        .LogFile = state_.LogFile,
        .CleanedCount = state_.CleanedCount,
        .AutoOn = state_.AutoOn,
        .SaveDeleted = state_.SaveDeleted,
    };
    mailbox_ = std::make_unique<Mailbox>(shared, clock ? *clock : systemClock_);
    mailbox_->SetSessionConfig(state_.SessionConfig);
    const Clock& now = clock ? *clock : systemClock_;
    accessTokens_ = MakeAccessTokens(state_, network_, [&now] { return now.Now().toUTC(); });
    mailbox_->SetAccessTokens(*accessTokens_);
    autopilot_ = std::make_unique<Autopilot>(*mailbox_, autopilotContext_, *timer_, quietAutopilot_);
    autopilot_->SetSafety(state_.Safety);
}

Veltrix::~Veltrix() = default;

void Veltrix::ShowOn(MailboxView& mailboxView, AutopilotView* autopilotView) {
    mailbox_->SetView(mailboxView);
    autopilot_->SetView(autopilotView ? *autopilotView : quietAutopilot_);
}

void Veltrix::ShowOnNothing() {
    ShowOn(quietMailbox_);
}
