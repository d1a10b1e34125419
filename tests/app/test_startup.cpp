/*
 * Drives the application's start-up against throw-away folders. Startup fills an AppState from the
 * CSV files under data/ and creates any that are missing. It either returns a StartupReport of
 * warnings or throws StartupError before anything is written. Snapshot records data/ byte for
 * byte, so a test can prove that a failed or repeated start left the files alone. Other slots
 * cover ChooseProgramFolder's choice between a named folder, the program's own folder and the
 * per-user folder, the CA file and POP3 timing read from install.ini, and the permissions of what
 * is created. Each slot makes its own QTemporaryDir, so no files are shared between slots.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/appstate.h"
#include "app/installsettings.h"
#include "app/startup.h"
#include "support/testfiles.h"

namespace {

// Every file of the folder with its bytes, to prove nothing was written.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    // Only plain files directly inside data/ are taken, so backup/ and any subfolder fall outside
    // the comparison. A data folder that does not exist gives an empty map. That keeps "nothing
    // was written" checkable when start-up stops before making data/. Comparing two maps compares
    // names and bytes, so an added, removed or changed file all fail the check.
    QMap<QString, QByteArray> files;
    QDir dir(folder + "/data");
    for (const QString& name : dir.entryList(QDir::Files))
        files[name] = ReadAll(dir.filePath(name));
    return files;
}

// The header row of conf.csv: eleven quoted field names in the order the values handed to Conf
// must follow. It ends in CRLF, like every record the tests expect in these files.
const QByteArray kConfHeader =
    "\"Auto\",\"Autointerval\",\"Size\",\"Sizelevel\",\"Savedeleted\",\"Nmbrcleaned\",\"Http\",\"Color\","
    "\"Hint\",\"Lng\",\"Alias\"\r\n";

// Appends one record row and its CRLF. The caller supplies the quotes and commas, so
// Conf("\"off\"") yields the header followed by "\"off\"\r\n".
QByteArray Conf(const QByteArray& values) {
    return kConfHeader + values + "\r\n";
}

// Masks with 07777 rather than 0777, so setuid, setgid or sticky bits would also break an expected
// 0700. A failed stat gives 0, which never equals an expected mode, so a missing path fails the
// comparison.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(qPrintable(path), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// Folders of a temporary tree: "program" is the executable's folder, "home" the
// user's home. A value starting with "./" is used as it is (a relative path).
std::string InTree(const QTemporaryDir& tree, const QString& name) {
    // An empty name gives an empty path, which stands for an unset variable in
    // ProgramFolderSources.
    if (name.isEmpty()) return {};
    // Kept unchanged so that a row can hand over a relative XDG_DATA_HOME and check that it is
    // ignored.
    if (name.startsWith("./")) return name.toStdString();
    return tree.filePath(name).toStdString();
}

ProgramFolderSources SourcesIn(const QTemporaryDir& tree, const QString& chosen, const QString& xdg) {
    // The aggregate is filled by position, so this order must match ProgramFolderSources: the
    // chosen folder, the program folder, XDG_DATA_HOME, then the home folder. The program and home
    // folders are always "program" and "home" of the tree. unusableUserFolderIsAClearError
    // replaces the home afterwards.
    return {InTree(tree, chosen), InTree(tree, "program"), InTree(tree, xdg), InTree(tree, "home")};
}

// Stands in for writes a root user would not be refused.
bool ModesAreEnforced() {
    // Permission bits do not stop the root user, so rows that need a folder it cannot write are
    // skipped when the effective uid is 0.
    return ::geteuid() != 0;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name without the suffix.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // Starts on an empty folder, so every data file must be made with its default contents, byte
    // for byte, including the CRLF line ends. A second start on the same folder must then only
    // read.
    void firstStartCreatesEveryFile() {
        QTemporaryDir home;
        AppState s;
        // The home path has no trailing slash, while the paths start-up stores end in "/", as the
        // expected LanguageFile and BackupFolder show.
        Startup(s, home.path().toStdString());
        const QString data = home.filePath("data/");
        const QMap<QString, QByteArray> expected{
            {"conf.csv",
             Conf("\"off\",\"240000\",\"on\",\"20000\",\"on\",\"0\",\"3\",\"3\",\"on\",\"en\",\"off\"")},
            {"log.csv", "\"Event\",\"Time\",\"Subject\"\r\n\" \",\" \",\" \"\r\n"},
            {"friend.csv", "\"Friend\"\r\n\"Friends list\"\r\n"},
            {"good.csv", "\"Good\"\r\n\"Good words\"\r\n"},
            {"bad.csv", "\"Bad\"\r\n\"Bad words\"\r\n"},
            {"enemy.csv", "\"Enemy\"\r\n\"Not friends\"\r\n"},
            {"newenemy.csv", "\"Enemy\"\r\n\"Not friends\"\r\n"},
            {"alias.csv", "\"Alias\"\r\n\"Alias list\"\r\n"},
            {"server.csv", "\"Server\"\r\n\"pop.example.invalid\"\r\n"},
            {"autopilot.csv",
             "\"Dryrun\",\"Brakemails\",\"Brakepercent\",\"Brakemailbox\"\r\n\"off\",\"200\",\"50\","
             "\"20\"\r\n"},
            {"users.csv",
             "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n"
             "\"pop.example.invalid\",\"your.name@example.invalid\",\"Login "
             "username\",\"Password\",\"110\"\r\n"},
        };
        // The whole map is compared, so a file made beyond these eleven also fails.
        QCOMPARE(Snapshot(home.path()), expected);

        QVERIFY(s.FriendsCreated);
        QVERIFY(!s.AutoOn && !s.Config.Current().AutoAtStart && s.Config.Current().SizeCheck &&
                s.Config.Current().SaveDeleted && s.Config.Current().HintsOn &&
                !s.Config.Current().AliasCheck);
        QCOMPARE(s.SpamLevel, 2);
        QCOMPARE(s.Config.Current().AutoInterval, 240000);
        QCOMPARE(s.Config.Current().SizeLevel, 20000);
        // Records are counted from 1, so row 1 is the first account.
        QCOMPARE(s.Account.AccountRow, 1);
        QCOMPARE(s.Account.CurEmail, std::string("your.name@example.invalid"));
        QCOMPARE(s.Account.CurPort, 110);
        QCOMPARE(s.Account.CurPassword.size(), size_t(4));  // "Password" deciphers to no usable password
        // With Lng "en" the language file is en.csv in the data folder. In settingsAreReadExactly
        // the code "xx" leaves only the data folder, without a slash.
        QCOMPARE(s.LanguageFile, (data + "en.csv").toStdString());
        QCOMPARE(s.BackupFolder, home.filePath("backup/").toStdString());
        struct stat st {};
        // users.csv holds the account password, so its mode must be 0600 even though the process
        // umask is not set here.
        QCOMPARE(::stat(qPrintable(data + "users.csv"), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);

        // A second start only reads.
        AppState again;
        // A fresh AppState keeps the first run's flags out of it. FriendsCreated staying false
        // shows that friend.csv was read, not made, and the empty warning list shows nothing was
        // repaired.
        const StartupReport report = Startup(again, home.path().toStdString());
        QVERIFY(!again.FriendsCreated);
        QVERIFY(report.Warnings.empty());
        QCOMPARE(Snapshot(home.path()), expected);
    }

    // Only conf.csv and server.csv exist, and they hold values off the defaults. "yes" stands for
    // Auto, "On" with a capital for Savedeleted, -1 for Color, and the unknown language "xx". The
    // checks show which spellings count as on.
    void settingsAreReadExactly() {
        QTemporaryDir home;
        QVERIFY(WriteFile(
            home.filePath("data/conf.csv"),
            Conf("\"yes\",\"90000\",\"off\",\"1500\",\"On\",\"42\",\"5\",\"-1\",\"off\",\"xx\",\"on\"")));
        // users.csv is absent, so start-up makes it and takes its server from the first record of
        // this file.
        QVERIFY(WriteFile(home.filePath("data/server.csv"), "\"Server\"\r\n\"pop.mine.example\"\r\n"));
        AppState s;
        Startup(s, home.path().toStdString());
        QVERIFY(s.Config.Current().AutoAtStart);  // anything but "off"
        QVERIFY(!s.AutoOn);                       // switched on by the window, which starts its timer too
        QVERIFY(!s.Config.Current().SizeCheck);
        QVERIFY(!s.Config.Current().SaveDeleted);  // only exactly "on"
        QVERIFY(!s.Config.Current().HintsOn);
        QVERIFY(s.Config.Current().AliasCheck);
        QCOMPARE(s.Config.Current().AutoInterval, 90000);
        QCOMPARE(s.Config.Current().SizeLevel, 1500);
        QCOMPARE(s.Config.Current().CleanedCount, 42);
        QCOMPARE(s.Config.Current().LinkLimit, 5);
        QCOMPARE(s.Config.Current().ColorLimit, -1);
        QCOMPARE(s.Config.Current().Language, std::string("xx"));
        QCOMPARE(s.LanguageFile, home.filePath("data").toStdString());
        // The server of a users.csv made from scratch comes from server.csv.
        QCOMPARE(s.Account.CurServer, std::string("pop.mine.example"));
        QVERIFY(ReadAll(home.filePath("data/users.csv")).contains("\"pop.mine.example\",\"your.name"));
    }

    // Each row puts one bad number into conf.csv or users.csv. The field and value columns hold
    // what the error message must quote.
    void badNumberStopsBeforeWriting_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        const QByteArray good =
            "\"off\",\"240000\",\"on\",\"20000\",\"on\",\"0\",\"3\",\"3\",\"on\",\"en\",\"off\"";
        // Splitting at commas works only because no value in good contains a comma. The index
        // counts from 0, so conf(1, "4min") replaces "240000" and conf(5, "") empties Nmbrcleaned.
        auto conf = [&](int index, const QByteArray& value) {
            QList<QByteArray> values = good.split(',');
            values[index] = "\"" + value + "\"";
            return Conf(values.join(','));
        };
        // An empty number is refused rather than read as zero.
        QTest::newRow("Nmbrcleaned empty") << "conf.csv" << conf(5, "") << "Nmbrcleaned"
                                           << "";
        QTest::newRow("Autointerval text") << "conf.csv" << conf(1, "4min") << "Autointerval"
                                           << "4min";
        QTest::newRow("Sizelevel") << "conf.csv" << conf(3, "20k") << "Sizelevel"
                                   << "20k";
        QTest::newRow("Http") << "conf.csv" << conf(6, "three") << "Http"
                              << "three";
        // The value is above the largest 32-bit int (2147483647), so it must be refused instead of
        // wrapping or being cut.
        QTest::newRow("Color too big") << "conf.csv" << conf(7, "99999999999") << "Color"
                                       << "99999999999";
        // The header has no Color field and lists its fields in another order than kConfHeader.
        // The error is expected to name Color with an empty value, so the message must contain two
        // adjacent quote marks.
        QTest::newRow("Color field missing")
            << "conf.csv"
            << QByteArray(
                   "\"Auto\",\"Autointerval\",\"Nmbrcleaned\",\"Sizelevel\",\"Http\"\r\n"
                   "\"off\",\"1\",\"1\",\"1\",\"1\"\r\n")
            << "Color"
            << "";
        // The bad port sits in the second record, so numbers are checked in every account, not
        // only in the one selected.
        QTest::newRow("Port of account 2")
            << "users.csv"
            << QByteArray(
                   "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n"
                   "\"a\",\"b\",\"c\",\"\",\"110\"\r\n\"a\",\"b\",\"c\",\"\",\"pop3\"\r\n")
            << "Port"
            << "pop3";
    }
    // The one file is written alone into data/. Startup must throw StartupError, and data/ must
    // still match the snapshot afterwards, so no default file was made beside the bad one.
    void badNumberStopsBeforeWriting() {
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QTemporaryDir home;
        QVERIFY(WriteFile(home.filePath("data/" + file), contents));
        const auto before = Snapshot(home.path());
        AppState s;
        try {
            Startup(s, home.path().toStdString());
            // QFAIL records the failure and returns from the slot. It does not throw, so the catch
            // below never swallows it.
            QFAIL("start-up went on with a bad number");
        } catch (const StartupError& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.contains(file) && message.contains("\"" + field + "\"") &&
                         message.contains("\"" + value + "\""),
                     qPrintable(message));
        }
        QCOMPARE(Snapshot(home.path()), before);
    }

    // Under a common umask (022) everything the first start makes is private,
    // and a log left readable by all by an older version becomes private with
    // its next save.
    void filesAndFoldersArePrivate() {
        // The folder "fresh" does not exist yet, so Startup must make the program folder itself as
        // well as data/.
        QTemporaryDir home;
        const QString folder = home.filePath("fresh");
        // Under umask 022 a plain creation would give 0755 folders and 0644 files. The checks for
        // 0700 and 0600 therefore show that start-up sets the modes itself. The old mask is
        // restored straight after, so later slots are not affected.
        const mode_t oldMask = ::umask(022);
        AppState s;
        Startup(s, folder.toStdString());
        ::umask(oldMask);

        const auto mode = [](const QString& path) {
            struct stat st {};
            return ::stat(qPrintable(path), &st) == 0 ? st.st_mode & 07777 : 0u;
        };
        QCOMPARE(mode(folder), 0700u);
        QCOMPARE(mode(folder + "/data"), 0700u);
        const QStringList files = QDir(folder + "/data").entryList(QDir::Files);
        // Proves the loop below has at least this file to check.
        QVERIFY(files.contains("log.csv"));
        for (const QString& name : files)
            QVERIFY2(mode(folder + "/data/" + name) == 0600u, qPrintable(name));

        const QString log = folder + "/data/log.csv";
        // Gives the log the mode 0644 left behind by an older version. The record appended and
        // saved below must bring it back to 0600.
        QVERIFY(::chmod(qPrintable(log), 0644) == 0);
        AppState again;
        Startup(again, folder.toStdString());
        again.LogTable.AppendRecord();
        QVERIFY(again.LogTable.SaveCsv(again.LogFile));
        QCOMPARE(mode(log), 0600u);
    }

    // Each row damages one file. The what column holds the text the error must contain to say what
    // is wrong.
    void damagedFileStopsBeforeWriting_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("what");
        const QByteArray users = "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n";
        // A 0-byte file and a file of NUL bytes are told apart in the message: "empty (0 bytes)"
        // against "zero bytes".
        QTest::newRow("friends of 0 bytes") << "friend.csv" << QByteArray() << "empty (0 bytes)";
        QTest::newRow("friends of zero bytes") << "friend.csv" << QByteArray(4096, '\0') << "zero bytes";
        // The header is misspelled, so the required field "Friend" is missing, and the message
        // quotes that field name.
        QTest::newRow("friends without its field")
            << "friend.csv" << QByteArray("\"Frend\"\r\n\"ann@example.org\"\r\n") << "\"Friend\"";
        // The header line is gone, so the first line read is an address instead of the field name.
        QTest::newRow("spammers header lost")
            << "newenemy.csv" << QByteArray("\"spam@example.com\"\r\n") << "\"Enemy\"";
        QTest::newRow("accounts of 0 bytes") << "users.csv" << QByteArray() << "empty (0 bytes)";
        // A header with no record is damage for the account table, which needs at least one
        // account.
        QTest::newRow("accounts without records") << "users.csv" << users << "no record";
        // The file ends inside an open quote with no closing quote and no CRLF.
        QTest::newRow("accounts cut off mid-quote")
            << "users.csv" << users + "\"pop.example.org\",\"me@example.org\",\"me\",\"mopc\",\"11"
            << "quoted value";
        QTest::newRow("server without its field")
            << "server.csv" << QByteArray("\"Host\"\r\n\"x\"\r\n") << "\"Server\"";
        QTest::newRow("settings of 0 bytes") << "conf.csv" << QByteArray() << "empty (0 bytes)";
    }
    // A damaged list or account table is neither read as empty (a friend's mail
    // would be sorted as unknown) nor replaced: start-up stops, names the file
    // and what is wrong, and writes nothing.
    void damagedFileStopsBeforeWriting() {
        // The message must begin with the full path and " is damaged". The snapshot comparison
        // afterwards shows that the file was neither replaced nor joined by defaults.
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        QFETCH(QString, what);
        QTemporaryDir home;
        QVERIFY(WriteFile(home.filePath("data/" + file), contents));
        const auto before = Snapshot(home.path());
        AppState s;
        try {
            Startup(s, home.path().toStdString());
            QFAIL("start-up went on with a damaged file");
        } catch (const StartupError& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(
                message.contains(home.filePath("data/" + file) + " is damaged") && message.contains(what),
                qPrintable(message));
        }
        QCOMPARE(Snapshot(home.path()), before);
    }

    // A damaged log is kept beside a new one: deletions must be recorded.
    void damagedLogIsKeptAndRenewed_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("0 bytes") << QByteArray();
        QTest::newRow("zero bytes") << QByteArray(100, '\0');
        QTest::newRow("without its fields") << QByteArray("\"Auto delete   \",\"12:00:00\",\"x\"\r\n");
    }
    // Unlike the lists, a damaged log lets start-up go on with exactly one warning. The warning
    // names the log and its kept copy. The copy, matching log.csv.damaged-*, holds the old bytes
    // unchanged, and log.csv gets the default header with one blank row.
    void damagedLogIsKeptAndRenewed() {
        QFETCH(QByteArray, contents);
        QTemporaryDir home;
        QVERIFY(WriteFile(home.filePath("data/log.csv"), contents));
        AppState s;
        const StartupReport report = Startup(s, home.path().toStdString());
        QCOMPARE(report.Warnings.size(), size_t(1));
        const QString warning = QString::fromStdString(report.Warnings[0]);
        QVERIFY2(warning.contains(home.filePath("data/log.csv") + " was damaged"), qPrintable(warning));
        const QStringList copies = QDir(home.filePath("data")).entryList({"log.csv.damaged-*"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QVERIFY(warning.contains(copies[0]));
        QCOMPARE(ReadAll(home.filePath("data/" + copies[0])), contents);
        QCOMPARE(ReadAll(home.filePath("data/log.csv")),
                 QByteArray("\"Event\",\"Time\",\"Subject\"\r\n\" \",\" \",\" \"\r\n"));
        // The header's third field gives 3, so FieldIndex counts from 1.
        QCOMPARE(s.LogTable.FieldIndex("Subject"), 3);
    }

    // After a first start has made users.csv with 0600, the file is given read access for others.
    // The second start does not stop; it warns once and names the file.
    void openUsersFileIsReported() {
        QTemporaryDir home;
        AppState first;
        Startup(first, home.path().toStdString());
        const QString users = home.filePath("data/users.csv");
        QVERIFY(QFile::setPermissions(users, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        AppState s;
        const StartupReport report = Startup(s, home.path().toStdString());
        QCOMPARE(report.Warnings.size(), size_t(1));
        QVERIFY(QString::fromStdString(report.Warnings[0]).contains("users.csv"));
    }

    // A relative CaFile in install.ini is resolved against the folder of the ini file. The
    // variable VELTRIX_CA_FILE takes precedence over it, and a missing ini gives an empty string.
    // The variable is unset before and after, so the outcome does not depend on the environment or
    // on the order of slots.
    void configuredCaFile() {
        QTemporaryDir folder;
        const QString ini = folder.filePath(QStringLiteral("install.ini"));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[install]\nCipherKey=x\nCaFile=certs/extra-ca.pem\n");
        file.close();
        qunsetenv("VELTRIX_CA_FILE");
        QCOMPARE(QString::fromStdString(ConfiguredCaFile(ini.toStdString())),
                 folder.filePath(QStringLiteral("certs/extra-ca.pem")));

        qputenv("VELTRIX_CA_FILE", "/etc/other-ca.pem");
        QCOMPARE(QString::fromStdString(ConfiguredCaFile(ini.toStdString())),
                 QStringLiteral("/etc/other-ca.pem"));
        qunsetenv("VELTRIX_CA_FILE");

        QCOMPARE(ConfiguredCaFile(folder.filePath(QStringLiteral("missing.ini")).toStdString()),
                 std::string());
    }

    // Which program folder a run without --home uses, in every layout the
    // program is found in.
    void programFolderChoice_data() {
        QTest::addColumn<QString>("besideProgram");  // "": nothing, "data": a data/, "read-only data"
        QTest::addColumn<QString>("chosen");         // VELTRIX_HOME
        QTest::addColumn<QString>("xdg");            // XDG_DATA_HOME
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("created");
        // Each expected path is relative to the tree, where "program" is the executable's folder.
        // created is true only for rows where the per-user folder under XDG_DATA_HOME or
        // home/.local/share is to be made.
        QTest::newRow("installed program") << ""
                                           << ""
                                           << "share"
                                           << "share/veltrix" << true;
        QTest::newRow("installed, XDG_DATA_HOME unset") << ""
                                                        << ""
                                                        << ""
                                                        << "home/.local/share/veltrix" << true;
        // A relative XDG_DATA_HOME is passed over, as if unset, in favour of the home folder.
        QTest::newRow("installed, relative XDG_DATA_HOME is ignored") << ""
                                                                      << ""
                                                                      << "./share"
                                                                      << "home/.local/share/veltrix" << true;
        // A data/ beside the program that cannot be written does not make the program folder the
        // choice.
        QTest::newRow("installed beside a data/ it cannot write") << "read-only data"
                                                                  << ""
                                                                  << "share"
                                                                  << "share/veltrix" << true;
        // A writable data/ beside the program keeps everything there, and nothing new is made.
        QTest::newRow("build tree or portable copy") << "data"
                                                     << ""
                                                     << "share"
                                                     << "program" << false;
        // A named folder is taken over a portable copy as well as over an installed program.
        QTest::newRow("VELTRIX_HOME over a portable copy") << "data"
                                                           << "mine"
                                                           << "share"
                                                           << "mine" << false;
        QTest::newRow("VELTRIX_HOME over an installed program") << ""
                                                                << "mine"
                                                                << "share"
                                                                << "mine" << false;
    }
    // The same sources are chosen from three times. Without permission to create, the path is only
    // named. With it, the folder is made with mode 0700 and reported as created. A further call
    // finds it in place and reports nothing new.
    void programFolderChoice() {
        QFETCH(QString, besideProgram);
        QFETCH(QString, chosen);
        QFETCH(QString, xdg);
        QFETCH(QString, expected);
        QFETCH(bool, created);
        if (besideProgram == "read-only data" && !ModesAreEnforced()) QSKIP("root may write any folder");
        QTemporaryDir tree;
        QVERIFY(QDir(tree.path()).mkpath("program"));
        QVERIFY(QDir(tree.path()).mkpath("home"));
        if (!besideProgram.isEmpty()) QVERIFY(QDir(tree.path()).mkpath("program/data"));
        // Owner read and execute only (0500): data/ can be listed but not written.
        if (besideProgram == "read-only data")
            QVERIFY(QFile::setPermissions(tree.filePath("program/data"), QFile::ReadOwner | QFile::ExeOwner));
        const ProgramFolderSources sources = SourcesIn(tree, chosen, xdg);
        const QString path = tree.filePath(expected);

        // --help names the folder without making it.
        QCOMPARE(QString::fromStdString(ChooseProgramFolder(sources, false).Path), path);
        // Checked only on rows where a folder is to be made, so the call without permission must
        // not have made it early.
        if (created) QVERIFY(!QFileInfo::exists(path));

        const ProgramFolder folder = ChooseProgramFolder(sources, true);
        QCOMPARE(QString::fromStdString(folder.Path), path);
        QCOMPARE(folder.Created, created);
        if (created) QCOMPARE(ModeOf(path), 0700u);
        QVERIFY(!ChooseProgramFolder(sources, true).Created);  // said once, on the first start
    }

    // The per-user folder is the last resort: when it cannot be named, made or
    // written, start-up says so and what to do instead.
    void unusableUserFolderIsAClearError_data() {
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("errorHas");
        QTest::newRow("neither XDG_DATA_HOME nor HOME") << ""
                                                        << ""
                                                        << "neither XDG_DATA_HOME nor HOME";
        QTest::newRow("XDG_DATA_HOME beneath a plain file") << "file/share"
                                                            << "home"
                                                            << "Cannot make the folder";
        QTest::newRow("the folder is a plain file") << "plain"
                                                    << "home"
                                                    << "a file of that name is in the way";
        QTest::newRow("unwritable folder") << "locked"
                                           << "home"
                                           << "cannot be written";
        QTest::newRow("unwritable XDG_DATA_HOME") << "closed"
                                                  << "home"
                                                  << "Cannot make the folder";
    }
    // Every error must point to --home DIR as the way out. When an XDG_DATA_HOME was given, the
    // error must also name that folder in full.
    void unusableUserFolderIsAClearError() {
        QFETCH(QString, xdg);
        QFETCH(QString, home);
        QFETCH(QString, errorHas);
        if ((xdg == "locked" || xdg == "closed") && !ModesAreEnforced()) QSKIP("root may write any folder");
        QTemporaryDir tree;
        // All fixtures are built for every row; the xdg column picks which one the row uses.
        // "file" is a plain file to nest under, "plain/veltrix" is a file in the folder's place,
        // "locked/veltrix" is a folder of mode 0500, and "closed" is a parent of mode 0500.
        QVERIFY(QDir(tree.path()).mkpath("program"));
        QVERIFY(WriteFile(tree.filePath("file"), "x"));
        QVERIFY(WriteFile(tree.filePath("plain/veltrix"), "x"));
        QVERIFY(QDir(tree.path()).mkpath("locked/veltrix"));
        QVERIFY(QFile::setPermissions(tree.filePath("locked/veltrix"), QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(QDir(tree.path()).mkpath("closed"));
        QVERIFY(QFile::setPermissions(tree.filePath("closed"), QFile::ReadOwner | QFile::ExeOwner));
        ProgramFolderSources sources = SourcesIn(tree, "", xdg);
        // Replaced after SourcesIn so the first row can have no home at all, since InTree gives an
        // empty path for "".
        sources.UserHome = InTree(tree, home);
        try {
            ChooseProgramFolder(sources, true);
            QFAIL("an unusable folder was chosen");
        } catch (const StartupError& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.contains(errorHas) && message.contains("--home DIR"), qPrintable(message));
            if (!xdg.isEmpty()) QVERIFY2(message.contains(tree.filePath(xdg)), qPrintable(message));
        }
    }

    // The real program copied into an installed layout (bin/veltrix beside
    // share/veltrix/data, no data/ in bin/): its data goes to the user's folder,
    // the first start says where, and the installation's data stays untouched.
    void installedProgramKeepsDataInTheUserFolder() {
        // Runs the built executable as a separate process so the real choice of folder is tested.
        // Only a symlinked share/.../data lies beside it, and there is no data/ in bin/.
        QTemporaryDir prefix;
        const QString built = QCoreApplication::applicationDirPath();
        QVERIFY(QDir(prefix.path()).mkpath("bin"));
        QVERIFY(QDir(prefix.path()).mkpath("share/veltrix"));
        QVERIFY(QFile::copy(built + "/veltrix", prefix.filePath("bin/veltrix")));
        QVERIFY(QFile::link(built + "/data", prefix.filePath("share/veltrix/data")));
        // Each run drops VELTRIX_HOME and sets XDG_DATA_HOME inside the prefix, so the per-user
        // folder is prefix/user/veltrix. It waits up to 120 seconds and returns the exit code and
        // standard error.
        const auto run = [&](const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("VELTRIX_HOME");
            env.insert("XDG_DATA_HOME", prefix.filePath("user"));
            p.setProcessEnvironment(env);
            p.start(prefix.filePath("bin/veltrix"), args);
            p.waitForFinished(120000);
            return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
        };
        const QString folder = prefix.filePath("user/veltrix");

        // The first run adds a friend. It must name the new folder on standard error and write the
        // address into that folder's friend.csv. No data/ may appear beside the executable.
        const auto [status, err] = run({"list", "friends", "add", "bob@example.org"});
        QVERIFY2(status == 0, qPrintable(err));
        QVERIFY2(err.contains("keeping your data in " + folder), qPrintable(err));
        QVERIFY(ReadAll(folder + "/data/friend.csv").contains("bob@example.org"));
        QVERIFY(!QFileInfo::exists(prefix.filePath("bin/data")));

        // The folder already exists by now, so the second run must not repeat the announcement.
        const auto [again, quiet] = run({"list", "friends"});
        QCOMPARE(again, 0);
        QVERIFY2(!quiet.contains("keeping your data"), qPrintable(quiet));
    }

    // The POP3 sessions' timing comes from install.ini; what is not there keeps
    // the client's default, and a bad value is reported, never half applied.
    void sessionConfigFromInstallSettings_data() {
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QString>("floorBytes");
        QTest::addColumn<QString>("floorSeconds");
        // The three ini values are seconds or bytes as strings. The expected list holds the
        // resulting milliseconds and bytes, and an empty list means the values are refused.
        QTest::addColumn<QList<qint64>>(
            "expected");  // TimeoutMs, SpeedFloorBytes, SpeedFloorMs; empty: refused
        // A default-constructed Pop3Config supplies the values a missing key leaves in place.
        const Pop3Config defaults;
        QTest::newRow("nothing set") << ""
                                     << ""
                                     << ""
                                     << QList<qint64>{defaults.TimeoutMs, defaults.SpeedFloorBytes,
                                                      defaults.SpeedFloorMs};
        // 60 seconds becomes 60000 ms and 120 becomes 120000, while a speed floor of 0 bytes is
        // accepted.
        QTest::newRow("all set") << "60"
                                 << "0"
                                 << "120" << QList<qint64>{60000, 0, 120000};
        QTest::newRow("floor only") << ""
                                    << "4096"
                                    << "" << QList<qint64>{defaults.TimeoutMs, 4096, defaults.SpeedFloorMs};
        QTest::newRow("not a number") << "15s"
                                      << ""
                                      << "" << QList<qint64>{};
        QTest::newRow("negative") << ""
                                  << "-1"
                                  << "" << QList<qint64>{};
        // The timeout is read first and is valid; the zero-second floor must still leave the whole
        // config at its defaults.
        QTest::newRow("zero seconds, after a good timeout") << "60"
                                                            << ""
                                                            << "0" << QList<qint64>{};
        QTest::newRow("too large") << "99999999999"
                                   << ""
                                   << "" << QList<qint64>{};
    }

    // Keys the row leaves blank are present with an empty string, so an empty value must count as
    // not set rather than as bad.
    void sessionConfigFromInstallSettings() {
        QFETCH(QString, timeout);
        QFETCH(QString, floorBytes);
        QFETCH(QString, floorSeconds);
        QFETCH(QList<qint64>, expected);
        InstallSettings settings;
        settings.Values = {{"Pop3Timeout", timeout.toStdString()},
                           {"Pop3SpeedFloorBytes", floorBytes.toStdString()},
                           {"Pop3SpeedFloorSeconds", floorSeconds.toStdString()}};
        Pop3Config config;
        std::string error;
        // On a refusal the error must name a Pop3 key, and the config is compared against the
        // defaults to show nothing was half applied.
        const bool ok = settings.ReadSessionConfig(config, error);
        QCOMPARE(ok, !expected.isEmpty());
        if (!ok) {
            QVERIFY2(QString::fromStdString(error).contains("Pop3"), error.c_str());
            const Pop3Config defaults;
            expected = {defaults.TimeoutMs, defaults.SpeedFloorBytes,
                        defaults.SpeedFloorMs};  // nothing applied
        }
        QCOMPARE(QList<qint64>({config.TimeoutMs, config.SpeedFloorBytes, config.SpeedFloorMs}), expected);
    }

    // With three accounts, start-up selects the first record. Its password field is stored
    // enciphered and is expected to come out as the plain value compared below. All three records
    // are still loaded into UsersTable.
    void threeAccountsSelectTheFirst() {
        QTemporaryDir home;
        QVERIFY(
            WriteFile(home.filePath("data/users.csv"),
                      "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n"
                      "\"p1\",\"one@x\",\"u1\",\"mopclgcgkajn\",\"110\"\r\n"
                      "\"p2\",\"two@x\",\"u2\",\"\",\"995\"\r\n\"p3\",\"three@x\",\"u3\",\"\",\"110\"\r\n"));
        AppState s;
        Startup(s, home.path().toStdString());
        QCOMPARE(s.Account.AccountRow, 1);
        QCOMPARE(s.Account.CurServer, std::string("p1"));
        QCOMPARE(s.Account.CurPassword, std::string("s3cret"));
        QCOMPARE(s.UsersTable.RecordCount(), 3);
    }
};

// Builds a QCoreApplication without a GUI. installedProgramKeepsDataInTheUserFolder relies on it
// for applicationDirPath.
QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
