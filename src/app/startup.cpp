#include "app/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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
    if (std::string error; !settings->ReadSessionConfig(state.SessionConfig, error))
        throw StartupError(settings->Path + ": " + error);
    state.WebBase = settings->Value("WebBase");
    state.WebBaseSv = settings->Value("WebBaseSv");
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
    // An empty port is the default port (earlier versions saved new accounts so).
    const int port = users.FieldIndex("Port");
    for (int r = 1; r <= users.RecordCount(); ++r)
        if (!users.Value(port, r).empty()) NumberField(users, "users.csv", "Port", r);
}

// The data files start-up checks before it uses or creates any: the fields the
// program reads from each, and whether it needs a record. conf.csv's fields are
// checked where they are read, with the value that is wrong.
struct CheckedFile {
    std::string Name;
    std::vector<std::string> Fields;
    bool NeedsRecord;
};

std::vector<CheckedFile> CheckedFiles() {
    std::vector<CheckedFile> files{
        {"conf.csv", {}, true},
        {"log.csv", {"Event", "Time", "Subject"}, false},
        {"enemy.csv", {"Enemy"}, false},
        {"server.csv", {"Server"}, true},
        {"users.csv", {"Server", "Email", "Username", "Password", "Port"}, true},
        {"autopilot.csv", {"Dryrun", "Brakemails", "Brakepercent", "Brakemailbox"}, true}};
    for (const ListInfo& list : AllLists())
        files.push_back({std::string(list.FileName), {std::string(list.Field)}, false});
    return files;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A damaged log is put aside under a name of its own and a new one begins: the
// log only records, and deletions must not go unrecorded. The old bytes stay
// beside it for the user. False when no copy could be kept (nothing changed).
bool PutAsideDamagedLog(const std::string& path, std::string& copy) {
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh-mm-ss")).toStdString();
    for (int n = 1; n <= 100; ++n) {
        copy = path + ".damaged-" + stamp + (n == 1 ? "" : "-" + std::to_string(n));
        if (::link(path.c_str(), copy.c_str()) == 0) return ::unlink(path.c_str()) == 0;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Every existing data file is checked before anything is written. A damaged
// list, account table, server table or settings file stops start-up with the
// file and what is wrong: going on would read it as empty (a friend's mail
// sorted as unknown and deleted) and the next save would overwrite what is
// left of it. A damaged log.csv is kept beside a new one.
void CheckDataFiles(const std::string& data, StartupReport& report) {
    std::string damagedLog;
    for (const CheckedFile& file : CheckedFiles()) {
        const std::string path = data + file.Name;
        if (!Exists(path)) continue;
        const std::string damage = DataFileDamage(path, file.Fields, file.NeedsRecord);
        if (damage.empty()) continue;
        if (file.Name == "log.csv") {
            damagedLog = damage;
            continue;
        }
        throw StartupError(path + " is damaged: it " + damage +
                           ". Restore it from a copy, or move it away to start with a new one.");
    }
    if (damagedLog.empty()) return;
    const std::string log = data + "log.csv";
    std::string copy;
    if (!PutAsideDamagedLog(log, copy))
        throw StartupError(log + " is damaged: it " + damagedLog + ", and no copy of it could be kept");
    report.Warnings.push_back(log + " was damaged (it " + damagedLog + "); it is kept as " + copy +
                              " and a new log begins");
}

// users.csv holds the (weakly) enciphered passwords: it is kept for its owner only.
void WarnWhenUsersFileIsOpen(const std::string& path, StartupReport& report) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        report.Warnings.push_back(path +
                                  " can be read by other users of this computer; "
                                  "it will be made private (mode 600) the next time it is saved");
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsWritableFolder(const std::string& path) {
    return IsFolder(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// A build tree or a portable copy: the program's own folder already holds a
// data/ this user may write. An installed program's folder (/usr/bin) holds
// none, and a read-only copy cannot keep a setting.
bool IsWritableProgramFolder(const std::string& folder) {
    if (folder.empty()) return false;
    const std::string dir = WithSeparator(folder);
    return IsWritableFolder(dir) && IsWritableFolder(dir + "data");
}

// $XDG_DATA_HOME/veltrix, or ~/.local/share/veltrix when XDG_DATA_HOME is unset
// or relative (the XDG rules ignore a relative one).
std::string PerUserFolder(const ProgramFolderSources& sources) {
    if (!sources.XdgDataHome.empty() && sources.XdgDataHome.front() == '/')
        return WithSeparator(sources.XdgDataHome) + "veltrix";
    if (!sources.UserHome.empty() && sources.UserHome.front() == '/')
        return WithSeparator(sources.UserHome) + ".local/share/veltrix";
    throw StartupError(
        "There is no folder for your data: neither XDG_DATA_HOME nor HOME names one. "
        "Name one with --home DIR or VELTRIX_HOME.");
}

std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

ProgramFolderSources ProgramFolderSources::FromEnvironment(const std::string& executableFolder) {
    return {Getenv("VELTRIX_HOME"), executableFolder, Getenv("XDG_DATA_HOME"), Getenv("HOME")};
}

ProgramFolder ChooseProgramFolder(const ProgramFolderSources& sources, bool create) {
    if (!sources.Chosen.empty()) return {sources.Chosen};
    if (IsWritableProgramFolder(sources.ExecutableFolder)) return {sources.ExecutableFolder};
    ProgramFolder folder{PerUserFolder(sources)};
    if (!create) return folder;
    const bool existed = IsFolder(folder.Path);
    errno = 0;
    if (!existed && !MakePrivateFolder(folder.Path)) {
        // A plain file in the way fails without an errno of its own.
        const std::string why = errno != 0 ? std::strerror(errno) : "a file of that name is in the way";
        throw StartupError("Cannot make the folder for your data, " + folder.Path + ": " + why +
                           ". Name another with --home DIR or VELTRIX_HOME.");
    }
    if (!IsWritableFolder(folder.Path))
        throw StartupError("The folder for your data, " + folder.Path +
                           ", cannot be written. Make it writable, or name another with --home DIR "
                           "or VELTRIX_HOME.");
    folder.Created = !existed;
    return folder;
}

StartupReport Startup(AppState& s, const std::string& programFolder) {
    StartupReport report;
    s.ProgramFolder = WithSeparator(programFolder);
    const std::string data = s.ProgramFolder + "data/";

    s.Version = VELTRIX_VERSION;
    s.AutoOn = s.AutoBusy = s.FriendsCreated = false;
    s.SpamLevel = 2;
    s.Cipher = ReadCipherKeys(s);
    s.BackupFolder = s.ProgramFolder + "backup/";

    s.UsersFile = data + "users.csv";
    CheckDataFiles(data, report);
    CheckUsersFile(s.UsersFile);
    // A missing data folder would leave every list in memory only; make it.
    MakePrivateFolder(data);

    // conf.csv, and the autopilot's rehearsal and brake in a file of their own beside it.
    if (const SettingsResult read = s.Config.Open(data); !read.Ok()) throw StartupError(read.Error);

    const LanguageInfo* language = LanguageByCode(s.Config.Current().Language);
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

    AccountStore accounts = AccountsOf(s);
    if (accounts.Count() > 0) {
        accounts.Select(1);
    } else {
        s.Account.AccountRow = 1;
    }
    return report;
}
