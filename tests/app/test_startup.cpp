#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/appstate.h"
#include "app/installsettings.h"
#include "app/startup.h"
#include "support/testfiles.h"

namespace {

// Every file of the folder with its bytes, to prove nothing was written.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDir dir(folder + "/data");
    for (const QString& name : dir.entryList(QDir::Files))
        files[name] = ReadAll(dir.filePath(name));
    return files;
}

const QByteArray kConfHeader =
    "\"Auto\",\"Autointerval\",\"Size\",\"Sizelevel\",\"Savedeleted\",\"Nmbrcleaned\",\"Http\",\"Color\","
    "\"Hint\",\"Lng\",\"Alias\"\r\n";

QByteArray Conf(const QByteArray& values) {
    return kConfHeader + values + "\r\n";
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesEveryFile() {
        QTemporaryDir home;
        AppState s;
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
        QCOMPARE(Snapshot(home.path()), expected);

        QVERIFY(s.FriendsCreated);
        QVERIFY(!s.AutoOn && !s.Config.Current().AutoAtStart && s.Config.Current().SizeCheck &&
                s.Config.Current().SaveDeleted && s.Config.Current().HintsOn &&
                !s.Config.Current().AliasCheck);
        QCOMPARE(s.SpamLevel, 2);
        QCOMPARE(s.Config.Current().AutoInterval, 240000);
        QCOMPARE(s.Config.Current().SizeLevel, 20000);
        QCOMPARE(s.Account.AccountRow, 1);
        QCOMPARE(s.Account.CurEmail, std::string("your.name@example.invalid"));
        QCOMPARE(s.Account.CurPort, 110);
        QCOMPARE(s.Account.CurPassword.size(), size_t(4));  // "Password" deciphers to no usable password
        QCOMPARE(s.LanguageFile, (data + "en.csv").toStdString());
        QCOMPARE(s.BackupFolder, home.filePath("backup/").toStdString());
        struct stat st {};
        QCOMPARE(::stat(qPrintable(data + "users.csv"), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);

        // A second start only reads.
        AppState again;
        const StartupReport report = Startup(again, home.path().toStdString());
        QVERIFY(!again.FriendsCreated);
        QVERIFY(report.Warnings.empty());
        QCOMPARE(Snapshot(home.path()), expected);
    }

    void settingsAreReadExactly() {
        QTemporaryDir home;
        QVERIFY(WriteFile(
            home.filePath("data/conf.csv"),
            Conf("\"yes\",\"90000\",\"off\",\"1500\",\"On\",\"42\",\"5\",\"-1\",\"off\",\"xx\",\"on\"")));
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

    void badNumberStopsBeforeWriting_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        const QByteArray good =
            "\"off\",\"240000\",\"on\",\"20000\",\"on\",\"0\",\"3\",\"3\",\"on\",\"en\",\"off\"";
        auto conf = [&](int index, const QByteArray& value) {
            QList<QByteArray> values = good.split(',');
            values[index] = "\"" + value + "\"";
            return Conf(values.join(','));
        };
        QTest::newRow("Nmbrcleaned empty") << "conf.csv" << conf(5, "") << "Nmbrcleaned"
                                           << "";
        QTest::newRow("Autointerval text") << "conf.csv" << conf(1, "4min") << "Autointerval"
                                           << "4min";
        QTest::newRow("Sizelevel") << "conf.csv" << conf(3, "20k") << "Sizelevel"
                                   << "20k";
        QTest::newRow("Http") << "conf.csv" << conf(6, "three") << "Http"
                              << "three";
        QTest::newRow("Color too big") << "conf.csv" << conf(7, "99999999999") << "Color"
                                       << "99999999999";
        QTest::newRow("Color field missing")
            << "conf.csv"
            << QByteArray(
                   "\"Auto\",\"Autointerval\",\"Nmbrcleaned\",\"Sizelevel\",\"Http\"\r\n"
                   "\"off\",\"1\",\"1\",\"1\",\"1\"\r\n")
            << "Color"
            << "";
        QTest::newRow("Port of account 2")
            << "users.csv"
            << QByteArray(
                   "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n"
                   "\"a\",\"b\",\"c\",\"\",\"110\"\r\n\"a\",\"b\",\"c\",\"\",\"pop3\"\r\n")
            << "Port"
            << "pop3";
    }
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
        QTemporaryDir home;
        const QString folder = home.filePath("fresh");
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
        QVERIFY(files.contains("log.csv"));
        for (const QString& name : files)
            QVERIFY2(mode(folder + "/data/" + name) == 0600u, qPrintable(name));

        const QString log = folder + "/data/log.csv";
        QVERIFY(::chmod(qPrintable(log), 0644) == 0);
        AppState again;
        Startup(again, folder.toStdString());
        again.LogTable.AppendRecord();
        QVERIFY(again.LogTable.SaveCsv(again.LogFile));
        QCOMPARE(mode(log), 0600u);
    }

    void damagedFileStopsBeforeWriting_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("what");
        const QByteArray users = "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n";
        QTest::newRow("friends of 0 bytes") << "friend.csv" << QByteArray() << "empty (0 bytes)";
        QTest::newRow("friends of zero bytes") << "friend.csv" << QByteArray(4096, '\0') << "zero bytes";
        QTest::newRow("friends without its field")
            << "friend.csv" << QByteArray("\"Frend\"\r\n\"ann@example.org\"\r\n") << "\"Friend\"";
        QTest::newRow("spammers header lost")
            << "newenemy.csv" << QByteArray("\"spam@example.com\"\r\n") << "\"Enemy\"";
        QTest::newRow("accounts of 0 bytes") << "users.csv" << QByteArray() << "empty (0 bytes)";
        QTest::newRow("accounts without records") << "users.csv" << users << "no record";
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
        QCOMPARE(s.LogTable.FieldIndex("Subject"), 3);
    }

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

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
