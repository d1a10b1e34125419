#pragma once
// The application state: settings, flags, the selected account,
// the data file paths and one table per data file. One record for the whole
// process; the application object (app/veltrix.h) fills it through Startup().

#include <string>

#include "accounts/accountstore.h"
#include "accounts/cipher.h"
#include "app/settings.h"
#include "pop3/pop3config.h"
#include "tables/tmlb2.h"

struct AppState {
    // The settings of conf.csv and autopilot.csv, as they are in force
    SettingsStore Config;

    int SpamLevel = 2;  // 0 strictest .. 4 mildest; not stored between runs
    std::string Version;
    CipherKeys Cipher;  // CipherKey and KeyFiller of the installation

    // Flags
    bool AutoOn = false;
    bool AutoBusy = false;
    bool FriendsCreated = false;

    // The selected mail account
    SelectedAccount Account;

    // The POP3 sessions' timeouts and speed floor (install.ini)
    Pop3Config SessionConfig;

    // Paths (the program folder ends with a separator)
    std::string ProgramFolder;
    std::string InstallFile;  // data/install.ini that was read
    std::string CaFile;       // extra trusted CA certificates for TLS; may be empty
    std::string WebBase;      // the maker's web server for every language but Swedish; may be empty
    std::string WebBaseSv;    // the same for Swedish; the window checks both before use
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

// The accounts of users.csv over the state's selected account: the one place a
// store is built.
inline AccountStore AccountsOf(AppState& s) {
    return AccountStore(s.UsersTable, s.UsersFile, s.Cipher, s.Account);
}
