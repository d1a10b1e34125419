#pragma once
// Builds the mailbox's context over an application state record. A template, so
// the mailbox layer names the fields it uses without depending on the
// application: any record with these field names binds (AppState does).

#include "mailbox/mailboxcontext.h"

// What the mailbox needs beside the application state: the two grids, the
// classifier's lists and settings, the CA file.
struct MailboxParts {
    MailGrid GoodGrid;
    MailGrid BadGrid;
    MailLists Lists;
    ClassifierSettings Settings;
    std::string CaFile;
};

// Points the lists at the state's tables and copies the classifier's settings.
template <class State>
void PrepareMailboxParts(State& s, MailboxParts& parts) {
    parts.Lists.Friends.Bind(&s.FriendTable);
    parts.Lists.Good.Bind(&s.GoodTable);
    parts.Lists.Bad.Bind(&s.BadTable);
    parts.Lists.Spammers.Bind(&s.NewEnemyTable);
    parts.Lists.Enemies.Bind(&s.EnemyTable);
    parts.Lists.Aliases.Bind(&s.AliasTable);
    parts.Settings.SpamLevel = s.SpamLevel;
    parts.Settings.SizeCheck = s.SizeCheck;
    parts.Settings.SizeLevel = s.SizeLevel;
    parts.Settings.LinkLimit = s.LinkLimit;
    parts.Settings.ColorLimit = s.ColorLimit;
    parts.Settings.AliasCheck = s.AliasCheck;
    parts.Settings.CurEmail = s.Account.CurEmail;
    parts.CaFile = s.CaFile;
}

template <class State>
MailboxContext BindMailboxContext(State& s, MailboxParts& parts) {
    return MailboxContext{
        .Account = s.Account,
        .CaFile = parts.CaFile,
        .Settings = parts.Settings,
        .Lists = parts.Lists,
        .GoodGrid = parts.GoodGrid,
        .BadGrid = parts.BadGrid,
        .ProgramFolder = s.ProgramFolder,
        .BackupFolder = s.BackupFolder,
        .ConfFile = s.ConfFile,
        .ConfTable = s.ConfTable,
        .LogFile = s.LogFile,
        .LogTable = s.LogTable,
        .Mail = s.Mail,
        .Reason = s.Reason,
        .MessageCount = s.MessageCount,
        .ScanNumber = s.ScanNumber,
        .GoodRows = s.GoodRows,
        .BadRows = s.BadRows,
        .CleanedCount = s.CleanedCount,
        .PopCommand = s.PopCommand,
        .RetrFile = s.RetrFile,
        .Connected = s.Connected,
        .PopOpen = s.PopOpen,
        .MailboxIdle = s.MailboxIdle,
        .Reconnecting = s.Reconnecting,
        .DeletedSome = s.DeletedSome,
        .ViewPending = s.ViewPending,
        .AutoOn = s.AutoOn,
        .SaveDeleted = s.SaveDeleted,
    };
}
