#pragma once
// What the mailbox layer works on. The application state owns every field; the
// context only refers to them, so the mailbox does not depend on the application.

#include "accounts/accountstore.h"
#include "classify/classifier.h"
#include "classify/mailgrid.h"
#include "classify/mailsummary.h"
#include "tables/tmlb2.h"

#include <string>

struct MailboxContext {
    // The selected account and the installation
    const SelectedAccount& Account;
    const std::string& CaFile;  // extra trusted CA certificates; may be empty
    int SessionTimeoutMs = 0;   // inactivity limit of POP3 requests; 0: the client's (15 s)

    // Classifier inputs and the two grids
    ClassifierSettings& Settings;
    MailLists& Lists;
    MailGrid& GoodGrid;
    MailGrid& BadGrid;

    // Files and tables
    const std::string& ProgramFolder;  // ends with '/'
    const std::string& BackupFolder;
    const std::string& ConfFile;
    TMlb2& ConfTable;
    const std::string& LogFile;
    TMlb2& LogTable;

    // The current mail and the scan
    MailSummary& Mail;
    int& Reason;
    int& MessageCount;
    int& ScanNumber;
    int& GoodRows;
    int& BadRows;
    int& CleanedCount;
    std::string& PopCommand;
    std::string& RetrFile;

    // Flags
    bool& Connected;
    bool& PopOpen;
    bool& MailboxIdle;
    bool& Reconnecting;
    bool& DeletedSome;
    bool& ViewPending;
    bool& AutoOn;
    bool& SaveDeleted;
};
