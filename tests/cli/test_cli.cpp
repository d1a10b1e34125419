/*
 * Drives the veltrix command line end to end, each case against a fresh temporary program folder.
 * Most cases call RunCommandLine in this process through RunVeltrix, with string streams standing
 * in for standard output, error and input, then check the exit status, the printed text and the
 * exact bytes of the CSV files under data/. Statuses follow one scheme: 0 for success, 1 for a
 * failed action, 2 for a wrong command line, 75 for a folder held by another run. Folder locking
 * and reading a password from standard input are checked against the built veltrix program started
 * with QProcess. The sign-in tests run a local TinyHttpServer that answers scripted JSON.
 */
#include <sys/resource.h>

#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sstream>

#include "accounts/accountstore.h"
#include "cli/cli.h"
#include "support/testfiles.h"
#include "support/tinyhttpserver.h"
#include "tables/folderlock.h"
#include "tables/tmlb2.h"

namespace {

// One run's exit status and everything it wrote to standard output and standard error.
struct Run {
    int status;
    std::string out;
    std::string err;
};

// Runs one command line in-process against the program folder `home`.
Run RunVeltrix(const QString& home, Args args, const std::string& input = {}) {
    // Each run has its own streams, so nothing printed by an earlier run shows up in a later one;
    // input is what the command reads as standard input.
    std::ostringstream out, err;
    std::istringstream in(input);
    CliContext cli{out, err, in, false};
    // The --home option is put in front of the caller's arguments, so every run works in the given
    // folder.
    args.insert(args.begin(), {"--home", home.toStdString()});
    const int status = RunCommandLine(args, home.toStdString(), cli);
    return {status, out.str(), err.str()};
}

}  // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    // Rows with status 0 print to standard output; status 2 marks command-line mistakes and status
    // 1 a command that failed. An empty expected text matches any output.
    void helpAndUsage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("no command") << QStringList{} << 0 << "Commands:"
                                    << "";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "accounts"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "veltrix 1.1\n"
                                 << "";
        QTest::newRow("command help") << QStringList{"list", "--help"} << 0 << "NAME is one of"
                                      << "";
        QTest::newRow("accounts help") << QStringList{"accounts", "--help"} << 0 << "password N"
                                       << "";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << ""
                                         << "unknown command";
        // An argument is echoed as printable text: no escape sequence reaches the terminal.
        QTest::newRow("unknown command, escapes") << QStringList{"\x1b]0;owned\x07x"} << 2 << ""
                                                  << "unknown command \"\\x1b]0;owned\\x07x\"";
        // Unknown options are echoed the same way, with the escape byte written as text.
        QTest::newRow("unknown option, escapes") << QStringList{"--\x1b[2J"} << 2 << ""
                                                 << "unknown option \"--\\x1b[2J\"";
        QTest::newRow("unknown list") << QStringList{"list", "enemies"} << 2 << ""
                                      << "no list \"enemies\"";
        QTest::newRow("unknown option") << QStringList{"accounts", "set", "1", "--colour", "x"} << 2 << ""
                                        << "unknown argument";
        QTest::newRow("no account") << QStringList{"accounts", "set", "7", "--port", "1"} << 1 << ""
                                    << "no account 7";
    }
    void helpAndUsage() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        // Each row gets its own empty folder, so no data files exist beforehand.
        QTemporaryDir home;
        Args a;
        for (const QString& s : args)
            a.push_back(s.toStdString());
        const Run r = RunVeltrix(home.path(), a);
        QCOMPARE(r.status, status);
        QVERIFY2(QString::fromStdString(r.out).contains(stdoutHas), r.out.c_str());
        QVERIFY2(QString::fromStdString(r.err).contains(stderrHas), r.err.c_str());
    }

    void accountsEndToEnd() {
        QTemporaryDir home;
        // A new folder holds one account, number 1, with placeholder values and password sign-in.
        Run r = RunVeltrix(home.path(), {"accounts"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, std::string("1\tyour.name@example.invalid\tpop.example.invalid\tLogin username\t110\t"
                                    "password (strongest method offered)\n"));

        r = RunVeltrix(home.path(), {"accounts", "add", "--server", "pop3s://mail.example.org", "--email",
                                     "me@example.org", "--user", "me", "--port", "995"});
        QCOMPARE(r.status, 0);
        // The password is read from the given input, is not printed, and is compared in users.csv
        // in its stored form only.
        r = RunVeltrix(home.path(), {"accounts", "password", "2"}, "s3cret\n");
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.find("s3cret") == std::string::npos);
        const QByteArray users = ReadAll(home.filePath("data/users.csv"));
        QVERIFY(users.contains(
            "\"pop3s://mail.example.org\",\"me@example.org\",\"me\",\"mopclgcgkajn\",\"995\"\r\n"));

        // Changing another field keeps the password.
        r = RunVeltrix(home.path(), {"accounts", "set", "2", "--user", "me2"});
        QCOMPARE(r.status, 0);
        QVERIFY(ReadAll(home.filePath("data/users.csv")).contains("\"me2\",\"mopclgcgkajn\",\"995\""));

        r = RunVeltrix(home.path(), {"accounts"});
        QCOMPARE(r.out,
                 std::string("1\tyour.name@example.invalid\tpop.example.invalid\tLogin username\t110\t"
                             "password (strongest method offered)\n"
                             "2\tme@example.org\tpop3s://mail.example.org\tme2\t995\tpassword (strongest "
                             "method offered)\n"));

        // Port 99999 is refused with status 1, and account 1 can never be deleted.
        r = RunVeltrix(home.path(), {"accounts", "set", "2", "--port", "99999"});
        QCOMPARE(r.status, 1);
        r = RunVeltrix(home.path(), {"accounts", "delete", "1"});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.find("account 1 cannot be deleted") != std::string::npos);
        r = RunVeltrix(home.path(), {"accounts", "delete", "2"});
        QCOMPARE(r.status, 0);
        // After the deletion account 2 is gone from the listing.
        QCOMPARE(RunVeltrix(home.path(), {"accounts"}).out.find("me@example.org"), std::string::npos);
    }

    // users.csv cannot be written (a file size limit of a few bytes): the
    // command fails, names the file, and says nothing of an added account.
    void failedSaveEndsWithTheFileNamed() {
        QTemporaryDir home;
        // The first run creates the data files, so the size limit applied below only hits the save
        // of the added account.
        QCOMPARE(RunVeltrix(home.path(), {"accounts"}).status, 0);  // the data files exist now
        const QByteArray before = ReadAll(home.filePath("data/users.csv"));

        // Lowers this process's file size limit to 16 bytes; SIGXFSZ is ignored so a write past
        // the limit fails with an error instead of ending the test.
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit tiny = saved;
        tiny.rlim_cur = 16;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &tiny) == 0);
        const Run r = RunVeltrix(home.path(), {"accounts", "add"});
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(r.status, 1);
        QVERIFY2(QString::fromStdString(r.err).contains("Cannot write " + home.filePath("data/users.csv")),
                 r.err.c_str());
        QVERIFY(r.out.find("Added") == std::string::npos);
        // The failed save leaves users.csv byte for byte as it was.
        QCOMPARE(ReadAll(home.filePath("data/users.csv")), before);
    }

    void listsEndToEnd() {
        QTemporaryDir home;
        QCOMPARE(RunVeltrix(home.path(), {"list", "friends", "add", "Bob <bob@example.org>"}).status, 0);
        QCOMPARE(RunVeltrix(home.path(), {"list", "friends", "add", "ann@example.org"}).status, 0);
        // Adding the same address twice keeps both copies, as the listing below shows.
        QCOMPARE(RunVeltrix(home.path(), {"list", "friends", "add", "ann@example.org"}).status, 0);
        Run r = RunVeltrix(home.path(), {"list", "friends"});
        QCOMPARE(r.out,
                 std::string("Friends list\nBob <bob@example.org>\nann@example.org\nann@example.org\n"));
        // Removing an entry removes every copy of it; the file keeps its field name line "Friend"
        // and the title line.
        r = RunVeltrix(home.path(), {"list", "friends", "remove", "ann@example.org"});
        QCOMPARE(r.status, 0);
        QCOMPARE(ReadAll(home.filePath("data/friend.csv")),
                 QByteArray("\"Friend\"\r\n\"Friends list\"\r\n\"Bob <bob@example.org>\"\r\n"));
        // Removing an entry the list does not hold fails with status 1.
        QCOMPARE(RunVeltrix(home.path(), {"list", "friends", "remove", "nobody"}).status, 1);
        // The spammers list is stored in newenemy.csv, and an empty entry is refused with status
        // 1.
        QCOMPARE(RunVeltrix(home.path(), {"list", "spammers", "add", "spam@example.com"}).status, 0);
        QVERIFY(ReadAll(home.filePath("data/newenemy.csv")).endsWith("\"spam@example.com\"\r\n"));
        QCOMPARE(RunVeltrix(home.path(), {"list", "bad", "add", ""}).status, 1);
    }

    // A friends list of 0 bytes: adding to it neither claims success nor
    // replaces the file; the error names the file and what is wrong.
    void damagedListIsNotWritten() {
        QTemporaryDir home;
        QCOMPARE(RunVeltrix(home.path(), {"accounts"}).status, 0);
        QFile friends(home.filePath("data/friend.csv"));
        QVERIFY(friends.open(QIODevice::WriteOnly | QIODevice::Truncate));
        friends.close();
        // Reading the list and scanning fail on the empty file just as adding does.
        for (const Args& args :
             {Args{"list", "friends", "add", "ann@example.org"}, Args{"list", "friends"}, Args{"scan"}}) {
            const Run r = RunVeltrix(home.path(), args);
            QCOMPARE(r.status, 1);
            QVERIFY2(
                QString::fromStdString(r.err).contains(home.filePath("data/friend.csv") + " is damaged") &&
                    r.err.find("empty") != std::string::npos,
                r.err.c_str());
        }
        // The file stays at 0 bytes after all three commands.
        QCOMPARE(ReadAll(home.filePath("data/friend.csv")), QByteArray());
    }

    // A list whose first line lacks its field is damaged: nothing is added to it,
    // it is not shown as empty, and the file stays as it was.
    void damagedListFailsClearly() {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath("data")));
        // The first line is "Name" where the list expects the field "Good", which the error
        // quotes.
        const QByteArray damaged = "\"Name\"\r\n\"ann@example.org\"\r\n";
        QFile file(home.filePath("data/good.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
        file.close();
        for (const Args& args : {Args{"list", "good", "add", "cheap"}, Args{"list", "good"},
                                 Args{"list", "good", "remove", "ann@example.org"}}) {
            const Run r = RunVeltrix(home.path(), args);
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.find("good.csv") != std::string::npos, r.err.c_str());
            QVERIFY2(r.err.find("\"Good\"") != std::string::npos, r.err.c_str());
            QVERIFY(r.out.empty());
        }
        // The damaged file is left byte for byte as written.
        QCOMPARE(ReadAll(home.filePath("data/good.csv")), damaged);
    }

    void badSettingFailsClearly() {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath("data")));
        QFile conf(home.filePath("data/conf.csv"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // "x" is not a number for Nmbrcleaned, so loading the settings fails and the error names
        // both the file and the field.
        conf.write("\"Nmbrcleaned\",\"Autointerval\"\r\n\"x\",\"1\"\r\n");
        conf.close();
        const Run r = RunVeltrix(home.path(), {"accounts"});
        QCOMPARE(r.status, 1);
        QVERIFY2(
            r.err.find("conf.csv") != std::string::npos && r.err.find("\"Nmbrcleaned\"") != std::string::npos,
            r.err.c_str());
        // users.csv is never created, so the failure comes before any data file is written.
        QVERIFY(!QFile::exists(home.filePath("data/users.csv")));
    }

    // Another Veltrix holds the folder (here the test itself): a command that
    // changes data waits as long as --wait says, then exits with 75 and
    // changes nothing; one that only reads does not wait at all.
    void busyFolder() {
        QTemporaryDir home;
        QCOMPARE(RunVeltrix(home.path(), {"list", "friends"}).status, 0);  // the data files exist now
        const QByteArray friends = ReadAll(home.filePath("data/friend.csv"));
        // This process takes the folder lock itself, so the programs started below find the folder
        // busy.
        const FolderLock held = FolderLock::Take(home.filePath("data").toStdString());
        QVERIFY(held.Held());

        // Starts the real program with --wait 1 and collects its exit code and standard error;
        // waiting ends after at most 120 seconds.
        const auto program = [&](const QStringList& args) {
            QProcess p;
            p.setProgram(QCoreApplication::applicationDirPath() + "/veltrix");
            p.setArguments(QStringList{"--home", home.path(), "--wait", "1"} + args);
            p.start();
            p.waitForFinished(120000);
            return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
        };
        for (const QStringList& args : {QStringList{"list", "friends", "add", "ann@example.org"},
                                        QStringList{"accounts", "set", "1", "--port", "995"},
                                        QStringList{"log", "--clear"}, QStringList{"clean"}}) {
            const auto [status, err] = program(args);
            // Every command that changes data gives up with status 75 after the wait.
            QCOMPARE(status, 75);
            QVERIFY2(err.contains("another Veltrix is at work in " + home.filePath("data")), qPrintable(err));
        }
        // The friends list is unchanged, and commands that only read succeed while the lock is
        // held.
        QCOMPARE(ReadAll(home.filePath("data/friend.csv")), friends);
        QCOMPARE(program({"list", "friends"}).first, 0);
        QCOMPARE(program({"accounts"}).first, 0);
    }

    void signinOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("listed");  // how account 1 is listed afterwards
        // Pinning a method shows it in the listing; an OAuth account shows its provider and that
        // it is not signed in yet.
        QTest::newRow("pinned") << QStringList{"--signin", "cram-md5"} << 0 << "password, CRAM-MD5";
        QTest::newRow("oauth") << QStringList{"--signin",  "oauth",       "--provider",
                                              "microsoft", "--client-id", "c"}
                               << 0 << "OAuth 2.0 with microsoft, not signed in";
        QTest::newRow("oauth pinned") << QStringList{"--signin", "oauth xoauth2", "--provider", "google"} << 0
                                      << "OAuth 2.0 with google, XOAUTH2, not signed in";
        // A method the program does not know, or a password method given for OAuth, is refused
        // with status 2 and leaves the account as it was.
        QTest::newRow("no such method")
            << QStringList{"--signin", "DIGEST-MD5"} << 2 << "password (strongest method offered)";
        QTest::newRow("password method for oauth")
            << QStringList{"--signin", "oauth PLAIN"} << 2 << "password (strongest method offered)";
    }
    void signinOptions() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, listed);
        QTemporaryDir home;
        Args line{"accounts", "set", "1"};
        for (const QString& arg : args)
            line.push_back(arg.toStdString());
        const Run r = RunVeltrix(home.path(), line);
        QCOMPARE(r.status, status);
        const std::string list = RunVeltrix(home.path(), {"accounts"}).out;
        // The sign-in method is the last tab-separated field of account 1's line.
        QVERIFY2(list.find("\t" + listed.toStdString() + "\n") != std::string::npos, list.c_str());
    }

    // `accounts signin N` with the device code, against an authorization
    // server of the test named by the program folder's provider presets. The
    // refresh token lands enciphered in users.csv and nowhere else.
    void signinWithDeviceCode() {
        const QByteArray refresh = "1//refresh-Token-for-cli";
        const QByteArray json = "Content-Type: application/json\r\n";
        TinyHttpServer provider;
        // The device answer has interval 0, so the program polls the token endpoint without
        // pausing.
        provider.Script(
            "/device",
            TinyHttpServer::Answer("200 OK",
                                   "{\"device_code\":\"dc\",\"user_code\":\"ABCD-EFGH\",\"verification_uri\":"
                                   "\"https://example.org/device\",\"interval\":0}",
                                   true, json));
        provider.Script("/token", TinyHttpServer::Answer("200 OK",
                                                         "{\"token_type\":\"Bearer\",\"access_token\":\"at\","
                                                         "\"expires_in\":3600,\"refresh_token\":\"" +
                                                             refresh + "\"}",
                                                         true, json));
        QTemporaryDir home;
        const QByteArray base = provider.Base();
        QVERIFY(
            WriteFile(home.filePath("data/providers.csv"),
                      "\"Provider\",\"AuthorizationUrl\",\"TokenUrl\",\"DeviceUrl\",\"Scopes\",\"Server\"\r\n"
                      "\"test\",\"" +
                          base + "/authorize\",\"" + base + "/token\",\"" + base +
                          "/device\",\"mail offline_access\",\"localhost\"\r\n"
                          "\"gone\",\"http://127.0.0.1:1/a\",\"http://127.0.0.1:1/t\",\"http://127.0.0.1:1/"
                          "d\",\"\",\"\"\r\n"));

        // Account 1 still signs in with a password, so signin is refused.
        Run r = RunVeltrix(home.path(), {"accounts", "signin", "1"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.find("signs in with a password") != std::string::npos, r.err.c_str());

        QCOMPARE(RunVeltrix(home.path(), {"accounts", "set", "1", "--signin", "oauth", "--provider", "test",
                                          "--client-id", "cid"})
                     .status,
                 0);
        // The run prints the verification address and the user code from the device answer, then
        // reports success.
        r = RunVeltrix(home.path(), {"accounts", "signin", "1"});
        QVERIFY2(r.status == 0, r.err.c_str());
        QVERIFY(r.out.find("https://example.org/device") != std::string::npos);
        QVERIFY(r.out.find("ABCD-EFGH") != std::string::npos);
        QVERIFY(r.out.find("signed in with test") != std::string::npos);
        QVERIFY(RunVeltrix(home.path(), {"accounts"}).out.find("\tOAuth 2.0 with test\n") !=
                std::string::npos);
        // The refresh token shows up in no output, neither from the sign-in nor from a later
        // listing.
        for (const std::string& text : {r.out, r.err, RunVeltrix(home.path(), {"accounts"}).out})
            QVERIFY(text.find(refresh.toStdString()) == std::string::npos);
        const QByteArray users = ReadAll(home.filePath("data/users.csv"));
        QVERIFY(!users.contains(refresh));
        // users.csv may only be read and written by its owner.
        QVERIFY(QFile::permissions(home.filePath("data/users.csv")) ==
                (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser));
        // Loading users.csv through AccountStore with these two key strings gives back the plain
        // refresh token, so the file holds it only in enciphered form.
        TMlb2 table;
        table.Separator = ',';
        QVERIFY(table.LoadCsv(home.filePath("data/users.csv").toStdString()));
        SelectedAccount selected;
        AccountStore store(table, home.filePath("data/users.csv").toStdString(),
                           {"hav38knot", "qmzrwvktpxhycnsdfjblgoeuai907318"}, selected);
        QCOMPARE(store.RefreshToken(1), refresh.toStdString());

        // A provider that cannot be reached is said so.
        QCOMPARE(RunVeltrix(home.path(), {"accounts", "set", "1", "--provider", "gone"}).status, 0);
        r = RunVeltrix(home.path(), {"accounts", "signin", "1"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.find("cannot be reached") != std::string::npos, r.err.c_str());
    }

    // An account that names an issuer: `accounts set` takes its address, the
    // sign-in asks the issuer's metadata first; what is wrong is said so.
    void signinWithAnIssuer_data() {
        // "NODEVICE" gives the same metadata without a device endpoint; an empty value makes the
        // metadata address answer 404.
        QTest::addColumn<QByteArray>("metadata");  // "GOOD": this issuer's own, with a device endpoint
        QTest::addColumn<QString>("scopes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("signed in") << QByteArray("GOOD") << "mail offline_access" << 0
                                   << "is signed in with http";
        QTest::newRow("no device endpoint")
            << QByteArray("NODEVICE") << "mail" << 1 << "no sign-in by code for a computer without a browser";
        QTest::newRow("not an issuer") << QByteArray() << "mail" << 1 << "is no OAuth sign-in issuer";
        QTest::newRow("no scopes") << QByteArray("GOOD") << "" << 1 << "names an issuer and no scopes";
    }
    void signinWithAnIssuer() {
        QFETCH(QByteArray, metadata);
        QFETCH(QString, scopes);
        QFETCH(int, status);
        QFETCH(QString, says);
        const QByteArray json = "Content-Type: application/json\r\n";
        TinyHttpServer provider;
        const QByteArray issuer = provider.Base() + "/realm";
        // The metadata document is left open so that each row can add its own ending.
        const QByteArray document = "{\"issuer\":\"" + issuer + "\",\"authorization_endpoint\":\"" + issuer +
                                    "/auth\",\"token_endpoint\":\"" + issuer + "/token\"";
        const QByteArray notFound = TinyHttpServer::Answer("404 Not Found", "", true, json);
        provider.Script("/realm/.well-known/openid-configuration",
                        metadata.isEmpty()
                            ? notFound
                            : TinyHttpServer::Answer(
                                  "200 OK",
                                  document + (metadata == "GOOD" ? ",\"device_authorization_endpoint\":\"" +
                                                                       issuer + "/device\"}"
                                                                 : QByteArray("}")),
                                  true, json));
        // The other well-known address always answers 404, so only the OpenID address above
        // decides each row.
        provider.Script("/.well-known/oauth-authorization-server/realm", notFound);
        provider.Script(
            "/realm/device",
            TinyHttpServer::Answer("200 OK",
                                   "{\"device_code\":\"dc\",\"user_code\":\"WXYZ-1234\","
                                   "\"verification_uri\":\"https://example.org/device\",\"interval\":0}",
                                   true, json));
        provider.Script("/realm/token",
                        TinyHttpServer::Answer("200 OK",
                                               "{\"token_type\":\"Bearer\",\"access_token\":\"at\","
                                               "\"expires_in\":3600,\"refresh_token\":\"1//rt\"}",
                                               true, json));
        QTemporaryDir home;
        Run r = RunVeltrix(home.path(),
                           {"accounts", "set", "1", "--signin", "oauth", "--provider", issuer.toStdString(),
                            "--client-id", "cid", "--scopes", scopes.toStdString()});
        QVERIFY2(r.status == 0, r.err.c_str());
        r = RunVeltrix(home.path(), {"accounts", "signin", "1"});
        QCOMPARE(r.status, status);
        // A success message is looked for in standard output, a failure in standard error.
        QVERIFY2(QString::fromStdString(status == 0 ? r.out : r.err).contains(says), (r.out + r.err).c_str());
        if (status == 0) QVERIFY(r.out.find("WXYZ-1234") != std::string::npos);

        // Plain http to any host but 127.0.0.1 is no issuer.
        r = RunVeltrix(home.path(), {"accounts", "set", "1", "--provider", "http://localhost/realm"});
        // Refusing the provider is a command-line mistake, status 2.
        QCOMPARE(r.status, 2);
    }

    // The real program, with the password on standard input.
    void programReadsPasswordFromStdin() {
        QTemporaryDir home;
        QProcess p;
        p.setProgram(QCoreApplication::applicationDirPath() + "/veltrix");
        p.setArguments({"--home", home.path(), "accounts", "password", "1"});
        p.start();
        QVERIFY(p.waitForStarted());
        // Closing the write channel after the line ends the program's input, so the read returns.
        p.write("hunter2\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(!p.readAllStandardOutput().contains("hunter2"));
        // The password is neither printed nor written to users.csv as given.
        QVERIFY(!ReadAll(home.filePath("data/users.csv")).contains("hunter2"));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
