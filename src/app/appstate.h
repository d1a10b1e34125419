#pragma once
// The application state: settings, flags, the selected account,
// the data file paths and one table per data file. One record for the whole
// process; the application object (app/veltrix.h) fills it through Startup().

#include <string>

#include "accounts/accountstore.h"
#include "accounts/cipher.h"
#include "autopilot/cyclesafety.h"
#include "pop3/pop3config.h"
#include "tables/tmlb2.h"

struct AppState {
    // Settings and counters
    int SpamLevel = 2;     // 0 strictest .. 4 mildest; not stored between runs
    int SizeLevel = 0;     // conf "Sizelevel", bytes
    int AutoInterval = 0;  // conf "Autointerval", milliseconds
    int LinkLimit = 0;     // conf "Http"
    int ColorLimit = 0;    // conf "Color"
    int CleanedCount = 0;  // conf "Nmbrcleaned"
    std::string Language;  // conf "Lng"
    std::string SavedLanguage;
    std::string Version;
    CipherKeys Cipher;   // CipherKey and KeyFiller of the installation
    CycleSafety Safety;  // data/autopilot.csv: rehearsal and brake of the autopilot's cycles

    // Flags
    bool AutoOn = false;
    bool AutoAtStart = false;  // conf "Auto": the window switches the autopilot on once it is up
    bool SizeCheck = false;
    bool SaveDeleted = false;
    bool HintsOn = false;
    bool AliasCheck = false;
    bool AutoBusy = false;
    bool Resorting = false;
    bool FriendsCreated = false;

    // The selected mail account
    SelectedAccount Account;

    // The mailbox keeps the scan and its sessions' flags (mailbox/mailboxstate.h).
    int GridColumn = 0;

    // The POP3 sessions' timeouts and speed floor (install.ini)
    Pop3Config SessionConfig;

    // Paths (the program folder ends with a separator)
    std::string ProgramFolder;
    std::string InstallFile;  // data/install.ini that was read
    std::string CaFile;       // extra trusted CA certificates for TLS; may be empty
    std::string WebBase;      // the maker's web server for every language but Swedish; may be empty
    std::string WebBaseSv;    // the same for Swedish; the window checks both before use
    std::string ConfFile;
    std::string AutopilotFile;
    std::string LogFile;
    std::string FriendFile;
    std::string GoodFile;
    std::string BadFile;
    std::string EnemyFile;
    std::string NewEnemyFile;
    std::string AliasFile;
    std::string UsersFile;
    std::string LanguageFile;
    std::string BackupFolder;

    // One table per data file
    TMlb2 ConfTable;
    TMlb2 AutopilotTable;
    TMlb2 LogTable;
    TMlb2 FriendTable;
    TMlb2 GoodTable;
    TMlb2 BadTable;
    TMlb2 EnemyTable;
    TMlb2 NewEnemyTable;
    TMlb2 AliasTable;
    TMlb2 ServerTable;
    TMlb2 UsersTable;
    TMlb2 LanguageTable;
};
