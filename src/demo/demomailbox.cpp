#include "demo/demomailbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "accounts/accountstore.h"
#include "app/appstate.h"
#include "app/installsettings.h"

namespace {

// So that every kind of verdict shows among the sample mails at spam level 2:
// two friends, a good word, a spammer and a bad word.
const char* const DemoFriends[] = {"anna.lindqvist@fjordmail.example", "tom.okafor@harbour.invalid"};
const char* const DemoGoodWords[] = {"rehearsal"};
const char* const DemoSpammers[] = {"offers@megadeals-pharmacy.invalid"};
const char* const DemoBadWords[] = {"casino"};

// A fresh copy of the bundled mails for this run: deleting in the demo removes
// files of the copy only.
QString CopySampleMails(const std::string& programFolder) {
    const std::string bundled = FindInstallFile(programFolder, "demo");
    if (bundled.empty()) throw DemoError("The demo mails (data/demo) were not found beside the program");
    const QDir source(QString::fromStdString(bundled));
    const QString copy = QDir(QString::fromStdString(programFolder)).filePath(DemoMailFolder);
    QDir(copy).removeRecursively();
    if (!QDir().mkpath(copy)) throw DemoError("Cannot create the demo mailbox folder " + copy.toStdString());
    const QStringList names = source.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    if (names.isEmpty()) throw DemoError("The demo mail folder " + bundled + " holds no mails");
    for (const QString& name : names) {
        if (!QFile::copy(source.filePath(name), QDir(copy).filePath(name)))
            throw DemoError("Cannot copy the demo mail " + name.toStdString());
        // Copies keep the bundled files' read-only mode; the demo copy must be deletable.
        QFile(QDir(copy).filePath(name)).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return copy;
}

template <std::size_t N>
void AddEntries(TMlb2& table, const std::string& file, const char* const (&entries)[N]) {
    for (const char* entry : entries) {
        table.AppendRecord();
        table.GoToLastRecord();
        table.SetValueAt(1, entry);
    }
    if (!table.SaveCsv(file)) throw DemoError("Cannot write the demo list " + file);
}

void SelectDemoAccount(AppState& s, quint16 port) {
    AccountStore accounts = AccountsOf(s);
    accounts.Select(1);
    const AccountForm form{"127.0.0.1", DemoEmail, DemoUserName, DemoPassword, std::to_string(port)};
    if (!accounts.Save(form)) throw DemoError("Cannot write the demo account to " + s.UsersFile);
}

// A settings file is a few hundred bytes; anything far larger is no settings file.
constexpr qint64 MaxSettingsBytes = 64 * 1024;

}  // namespace

std::optional<std::string> DemoArguments(const std::vector<std::string>& args) {
    if (args == std::vector<std::string>{"--demo"}) return std::string();
    if (args.size() != 3) return std::nullopt;
    // --demo --home DIR, or --home DIR --demo
    const bool demoFirst = args[0] == "--demo" && args[1] == "--home";
    const bool demoLast = args[0] == "--home" && args[2] == "--demo";
    if (!demoFirst && !demoLast) return std::nullopt;
    const std::string& home = demoFirst ? args[2] : args[1];
    if (home.empty() || home == "--demo" || home == "--home") return std::nullopt;
    return home;
}

void SeedDemoFolder(const std::string& demoFolder, const std::string& userFolder) {
    const QString user = QString::fromStdString(userFolder);
    if (!QFileInfo(user).isDir()) throw DemoError("The folder " + userFolder + " given with --home does not exist");
    const QString settings = QDir(user).filePath(QStringLiteral("data/conf.csv"));
    if (!QFileInfo::exists(settings)) return;  // a new folder: the demo's defaults
    QFile source(settings);
    if (!source.open(QIODevice::ReadOnly) || source.size() > MaxSettingsBytes)
        throw DemoError("The settings " + settings.toStdString() + " cannot be read (or are too large)");
    const QByteArray bytes = source.read(MaxSettingsBytes);
    const QString data = QDir(QString::fromStdString(demoFolder)).filePath(QStringLiteral("data"));
    QFile copy(QDir(data).filePath(QStringLiteral("conf.csv")));
    // Start-up reads the copy as strictly as any settings file.
    if (!QDir().mkpath(data) || !copy.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        copy.write(bytes) != bytes.size())
        throw DemoError("Cannot copy the settings into the demo folder " + demoFolder);
    copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

std::unique_ptr<DemoServer> StartDemoMailbox(AppState& state) {
    auto server = std::make_unique<DemoServer>(DemoUserName, DemoPassword);
    if (!server->Start(CopySampleMails(state.ProgramFolder)))
        throw DemoError("The demo mail server could not start on 127.0.0.1: " +
                        server->errorString().toStdString());
    SelectDemoAccount(state, server->Port());
    AddEntries(state.FriendTable, state.FriendFile, DemoFriends);
    AddEntries(state.GoodTable, state.GoodFile, DemoGoodWords);
    AddEntries(state.NewEnemyTable, state.NewEnemyFile, DemoSpammers);
    AddEntries(state.BadTable, state.BadFile, DemoBadWords);
    // The demo comes with its account set up: no first-start account editor.
    state.FriendsCreated = false;
    return server;
}
