#include "app/startup.h"

#include <sys/stat.h>

#include <QDir>

#include "app/appstate.h"
#include "app/installsettings.h"
#include "app/settings.h"
#include "i18n/languages.h"
#include "lists/lists.h"
#include "tables/datafiles.h"
#include "tables/safefile.h"

namespace {

std::string WithSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

[[noreturn]] void BadNumber(const std::string& file, const std::string& field, const std::string& value,
                            int record = 0) {
    std::string where = file + ": field \"" + field + "\"";
    if (record > 0) where += " of record " + std::to_string(record);
    throw StartupError(where + " must be a whole number, but holds \"" + value + "\"");
}

// Reads without moving the current record.
int NumberField(const TMlb2& table, const std::string& file, const std::string& field, int record) {
    const std::string& value = table.Value(table.FieldIndex(field), record);
    int number = 0;
    if (!ParseDecimal(value, number)) BadNumber(file, field, value, record);
    return number;
}

CipherKeys ReadCipherKeys(AppState& state) {
    const std::string path = FindInstallFile(state.ProgramFolder, "install.ini");
    const auto settings = path.empty() ? std::nullopt : LoadInstallSettings(path);
    if (!settings)
        throw StartupError(
            "The installation settings file data/install.ini was not found beside the program");
    state.InstallFile = settings->Path;
    state.CaFile = settings->CaFile();
    CipherKeys keys{settings->Value("CipherKey"), settings->Value("KeyFiller")};
    if (keys.Key.empty()) throw StartupError(settings->Path + ": \"CipherKey\" is missing");
    if (keys.Filler.size() != 32)
        throw StartupError(settings->Path + ": \"KeyFiller\" must be exactly 32 characters");
    return keys;
}

// Every port of an existing users.csv is read during start-up; check them before
// any file is created so that a bad value stops start-up with nothing written.
void CheckUsersFile(const std::string& path) {
    TMlb2 users;
    users.Separator = ',';
    if (!users.LoadCsv(path)) return;
    for (int r = 1; r <= users.RecordCount(); ++r)
        NumberField(users, "users.csv", "Port", r);
}

// users.csv holds the (weakly) enciphered passwords: it is kept for its owner only.
void WarnWhenUsersFileIsOpen(const std::string& path, StartupReport& report) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        report.Warnings.push_back(path +
                                  " can be read by other users of this computer; "
                                  "it will be made private (mode 600) the next time it is saved");
}

}  // namespace

StartupReport Startup(AppState& s, const std::string& programFolder) {
    StartupReport report;
    s.ProgramFolder = WithSeparator(programFolder);
    const std::string data = s.ProgramFolder + "data/";

    s.Version = "1.1";
    s.AutoOn = s.AutoAtStart = s.SizeCheck = s.SaveDeleted = s.HintsOn = s.AliasCheck = s.AutoBusy = false;
    s.Resorting = s.FriendsCreated = false;
    s.SpamLevel = 2;
    s.Cipher = ReadCipherKeys(s);
    s.BackupFolder = s.ProgramFolder + "backup/";

    s.UsersFile = data + "users.csv";
    CheckUsersFile(s.UsersFile);
    // A missing data folder would leave every list in memory only; make it.
    MakePrivateFolder(data);

    s.ConfFile = data + "conf.csv";
    OpenDataFile(s.ConfTable, s.ConfFile, ConfFileDefaults());
    Settings settings;
    if (const SettingsResult read = ReadSettings(s.ConfTable, "conf.csv", settings); !read.Ok())
        throw StartupError(read.Error);
    ApplyAtStartup(s, settings);

    const LanguageInfo* language = LanguageByCode(s.Language);
    s.LanguageFile = language ? data + std::string(language->FileName) : s.ProgramFolder + "data";
    s.LanguageTable = TMlb2();
    s.LanguageTable.Separator = ',';

    s.LogFile = data + "log.csv";
    OpenDataFile(s.LogTable, s.LogFile, LogFileDefaults());
    for (const ListInfo& list : AllLists()) {
        auto [table, path] = ListFileOf(s, list.Kind);
        path = data + std::string(list.FileName);
        OpenDataFile(table, path, list.Defaults(),
                     list.Kind == ListKind::Friends ? &s.FriendsCreated : nullptr);
    }
    // The enemies list is read only: it is none of the lists the user edits.
    s.EnemyFile = data + "enemy.csv";
    OpenDataFile(s.EnemyTable, s.EnemyFile, EnemyFileDefaults());

    // server.csv only names the server of a users.csv made from scratch.
    OpenDataFile(s.ServerTable, data + "server.csv", ServerFileDefaults());
    s.Account.CurServer = s.ServerTable.GetFieldValue("Server");

    s.UsersTable.FileMode = 0600;
    WarnWhenUsersFileIsOpen(s.UsersFile, report);
    OpenDataFile(s.UsersTable, s.UsersFile, UsersFileDefaults(s.Account.CurServer));

    AccountStore accounts(s.UsersTable, s.UsersFile, s.Cipher, s.Account);
    if (accounts.Count() > 0) {
        accounts.Select(1);
    } else {
        s.Account.AccountRow = 1;
    }
    return report;
}
