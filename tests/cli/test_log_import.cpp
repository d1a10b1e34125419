// The headless faces of the log window and the contact import: veltrix log,
// log --clear, log open N, list friends import; and the systemd units.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>

#include "cli/cli.h"
#include "support/testfiles.h"

namespace {

struct Run {
    int status;
    std::string out;
    std::string err;
};

// Runs the command line in-process, with string streams for stdout and stderr and an empty stdin,
// so a test sees exactly what was printed. The "--home" pair goes in front of the caller's words,
// which gives each test its own temporary folder. outIsTerminal makes the command believe stdout
// is a terminal, which changes how `log open` prints.
Run RunVeltrix(const QString& home, Args args, bool outIsTerminal = false) {
    std::ostringstream out, err;
    std::istringstream in;
    CliContext cli{out, err, in, false};
    cli.OutIsTerminal = outIsTerminal;
    args.insert(args.begin(), {"--home", home.toStdString()});
    const int status = RunCommandLine(args, home.toStdString(), cli);
    return {status, out.str(), err.str()};
}

// Makes the parent folders first, because tests write into data/ and backup/ under a fresh
// temporary home. A failed open or a short write stops the whole test run with qFatal instead of
// failing one row.
void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The CSV heading row of log.csv: quoted fields and CRLF line ends. A log holding only this line
// is what `log --clear` leaves behind.
const QByteArray kLogHeader = "\"Event\",\"Time\",\"Subject\"\r\n";
// The heading that `log` prints, with its columns padded to fixed widths.
const std::string kHeading = "Event           Time      Date           Subject\n";

// A log after a cycle: start, one deletion, a rehearsal row, an error, stop.
const QByteArray kCycleLog = kLogHeader +
                             "\"Autopilot Start ***************\",\"13:41:30\",\"2026-12-16\"\r\n"
                             "\"Auto delete   \",\"13:41:34\",\"2026-12-16 Win a prize\"\r\n"
                             "\"Would delete  \",\"13:41:35\",\"Cheap pills\"\r\n"
                             "\"Autopilot Error\",\"13:45:34\",\"Not connected\"\r\n"
                             "\"Autopilot Stop ***************\",\"13:50:00\",\"2026-12-16\"\r\n";

}  // namespace

class TestLogImport : public QObject {
    Q_OBJECT
private slots:
    // An empty file column means no log.csv is written before the run. For that case the expected
    // output is the heading plus one line of four blanks.
    void logPrintsTheWindowsLines_data() {
        QTest::addColumn<QByteArray>("file");  // empty: a fresh start creates it
        QTest::addColumn<QString>("expected");
        QTest::newRow("fresh") << QByteArray() << QString::fromStdString(kHeading + "    \n");
        // Each printed line is the stored event field with its trailing blanks kept, then the
        // time, one blank, then the subject. For example "Auto delete   " + "13:41:34" + " " +
        // "2026-12-16 Win a prize". An event with no trailing blanks runs straight into the time,
        // as in "Autopilot Error13:45:34".
        QTest::newRow("after a cycle")
            << kCycleLog
            << QString::fromStdString(kHeading +
                                      "Autopilot Start ***************13:41:30 2026-12-16\n"
                                      "Auto delete   13:41:34 2026-12-16 Win a prize\n"
                                      "Would delete  13:41:35 Cheap pills\n"
                                      "Autopilot Error13:45:34 Not connected\n"
                                      "Autopilot Stop ***************13:50:00 2026-12-16\n");
        // A log holding only the CSV heading prints only the column heading, with no data lines.
        QTest::newRow("after Clear Log") << kLogHeader << QString::fromStdString(kHeading);
        // The ESC and BEL bytes in the subject must come out as the literal text \x1b and \x07,
        // not as raw control bytes.
        QTest::newRow("control bytes escaped")
            << kLogHeader + "\"Auto delete   \",\"13:41:34\",\"2026-12-16 \x1b]0;owned\x07\"\r\n"
            << QString::fromStdString(kHeading + "Auto delete   13:41:34 2026-12-16 \\x1b]0;owned\\x07\n");
    }

    void logPrintsTheWindowsLines() {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QTemporaryDir home;
        if (!file.isEmpty()) Write(home.filePath("data/log.csv"), file);
        const Run r = RunVeltrix(home.path(), {"log"});
        // stderr is compared first, so a failing row shows the program's message rather than just
        // a wrong status.
        QCOMPARE(QString::fromStdString(r.err), QString());
        QCOMPARE(r.status, 0);
        QCOMPARE(QString::fromStdString(r.out), expected);
    }

    // `--clear` prints the heading of the now empty log. It rewrites log.csv to just its CSV
    // heading, and a later plain `log` agrees.
    void clearEmptiesTheLogAsClearLogDoes() {
        QTemporaryDir home;
        Write(home.filePath("data/log.csv"), kCycleLog);
        const Run r = RunVeltrix(home.path(), {"log", "--clear"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, kHeading);
        QCOMPARE(ReadAll(home.filePath("data/log.csv")), kLogHeader);
        QCOMPARE(RunVeltrix(home.path(), {"log"}).out, kHeading);
    }

    void openWritesTheBackupCopy_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("withCopy");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("deletion line") << "2" << true << 0 << "";
        QTest::newRow("start line") << "1" << true << 1 << "no automatic deletion";
        QTest::newRow("rehearsal line") << "3" << true << 1 << "no automatic deletion";
        QTest::newRow("error line") << "4" << true << 1 << "no automatic deletion";
        QTest::newRow("missing copy") << "2" << false << 1 << "no backup copy";
        QTest::newRow("past the end") << "9" << true << 1 << "has no line 9";
        QTest::newRow("the heading") << "0" << true << 2 << "no line number";
        QTest::newRow("no number") << "two" << true << 2 << "no line number";
    }

    // The backup file's name is the deletion line's subject plus ".eml" in backup/, here
    // "2026-12-16 Win a prize.eml".
    void openWritesTheBackupCopy() {
        QFETCH(QString, line);
        QFETCH(bool, withCopy);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir home;
        Write(home.filePath("data/log.csv"), kCycleLog);
        // The ESC [2J sequence in the body checks that terminal output escapes control bytes.
        const QByteArray mail = "From: a@b\r\nSubject: Win a prize\r\n\r\n\x1b[2J body\r\n";
        if (withCopy) Write(home.filePath("backup/2026-12-16 Win a prize.eml"), mail);
        const Run r = RunVeltrix(home.path(), {"log", "open", line.toStdString()});
        QCOMPARE(r.status, status);
        if (status == 0) {
            QCOMPARE(QByteArray::fromStdString(r.out), mail);  // piped: the bytes unchanged
            // On a terminal, CRLF becomes LF and ESC is printed as the text \x1b. Piped output
            // above must keep the file's bytes exactly.
            const Run shown = RunVeltrix(home.path(), {"log", "open", line.toStdString()}, true);
            QCOMPARE(shown.out, std::string("From: a@b\nSubject: Win a prize\n\n\\x1b[2J body\n"));
        } else {
            // The error message goes to stderr, and stdout stays empty on every failure.
            QVERIFY2(QString::fromStdString(r.err).contains(message), r.err.c_str());
            QCOMPARE(r.out, std::string());
        }
    }

    // The subject "../secret" would resolve to home/secret.eml, outside backup/. backup/link.eml
    // is a symbolic link to that same file. Both lines must fail with status 1 and print nothing,
    // so checking the name alone is not enough.
    void openNeverLeavesTheBackupFolder() {
        QTemporaryDir home;
        // A log edited by hand to name a file outside backup/, and a link inside
        // backup/ that points out of it.
        Write(home.filePath("secret.eml"), "secret");
        Write(home.filePath("data/log.csv"), kLogHeader +
                                                 "\"Auto delete   \",\"13:41:34\",\"../secret\"\r\n"
                                                 "\"Auto delete   \",\"13:41:35\",\"link\"\r\n");
        QVERIFY(QDir().mkpath(home.filePath("backup")));
        QVERIFY(QFile::link(home.filePath("secret.eml"), home.filePath("backup/link.eml")));
        for (const char* line : {"1", "2"}) {
            const Run r = RunVeltrix(home.path(), {"log", "open", line});
            QCOMPARE(r.status, 1);
            QCOMPARE(r.out, std::string());
        }
    }

    // The fixture holds 4 addresses, and one of them is added by hand first, so 3 are new.
    // `--dry-run` reports "Would add" and leaves the list unchanged. The real import appends in
    // the file's order after the existing entry.
    void importAppendsAnAddressBook() {
        QTemporaryDir home;
        const std::string vcf = VELTRIX_SOURCE_DIR "/tests/fixtures/contacts/several-email-v4.vcf";
        QCOMPARE(RunVeltrix(home.path(), {"list", "friends", "add", "bo@home.example"}).status, 0);

        Run r = RunVeltrix(home.path(), {"list", "friends", "import", vcf, "--dry-run"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, std::string("Would add 3 addresses of 4 (1 already in the list)\n"));
        QCOMPARE(RunVeltrix(home.path(), {"list", "friends"}).out,
                 std::string("Friends list\nbo@home.example\n"));

        r = RunVeltrix(home.path(), {"list", "friends", "import", vcf});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, std::string("Added 3 addresses of 4 (1 already in the list)\n"));
        QCOMPARE(RunVeltrix(home.path(), {"list", "friends"}).out,
                 std::string("Friends list\nbo@home.example\nbo@work.example\nbo@other.example\n"
                             "spaced@example.net\n"));
        // Importing again adds nothing.
        r = RunVeltrix(home.path(), {"list", "friends", "import", vcf});
        QCOMPARE(r.out, std::string("Added 0 addresses of 4 (4 already in the list)\n"));

        // A missing file gives status 1. Importing into the spammers list, or giving no file
        // argument, is a usage error with status 2.
        QCOMPARE(RunVeltrix(home.path(), {"list", "friends", "import", "/nonexistent.vcf"}).status, 1);
        QCOMPARE(RunVeltrix(home.path(), {"list", "spammers", "import", vcf}).status, 2);
        QCOMPARE(RunVeltrix(home.path(), {"list", "friends", "import"}).status, 2);
    }

    // The subject holds a tab after the listed word "casino". The evidence still names the subject
    // as where the word was found.
    void classifyWhyNamesTheEvidence() {
        QTemporaryDir home;
        QCOMPARE(RunVeltrix(home.path(), {"list", "bad", "add", "casino"}).status, 0);
        const QString file = home.filePath("offer.eml");
        Write(file,
              "From: Club <club@games.example>\r\nTo: me@example.org\r\nSubject: casino\tnight\r\n"
              "Date: Mon, 14 Dec 2026 13:41:34 +0000\r\n\r\nCome.\r\n");
        const Run plain = RunVeltrix(home.path(), {"classify", file.toStdString()});
        const Run why = RunVeltrix(home.path(), {"classify", "--why", file.toStdString()});
        QCOMPARE(why.status, 0);
        // The evidence is one more column at the end.
        QCOMPARE(why.out,
                 plain.out.substr(0, plain.out.size() - 1) + "\tbad words list: \"casino\" in the subject\n");
    }

    // The clean service and its timer are verified in one call.
    void unitFilesPassSystemdVerify_data() {
        QTest::addColumn<QStringList>("units");
        QTest::newRow("autopilot service") << QStringList{"veltrix-autopilot.service"};
        QTest::newRow("clean service and timer")
            << QStringList{"veltrix-clean.service", "veltrix-clean.timer"};
    }

    // Each unit is read from data/systemd, or from its ".in" template when no plain file exists.
    // @VELTRIX_PROGRAM@ is replaced with this test binary's path so ExecStart names a file that
    // exists. A pass needs exit code 0 and no output at all, so any warning fails.
    void unitFilesPassSystemdVerify() {
        QFETCH(QStringList, units);
        const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
        if (analyze.isEmpty()) QSKIP("systemd-analyze is not installed");
        // The units as cmake --install writes them, with this test standing in
        // for the installed program (verify checks that ExecStart can run).
        QTemporaryDir dir;
        QStringList files;
        for (const QString& unit : units) {
            QString source = QStringLiteral(VELTRIX_SOURCE_DIR "/data/systemd/") + unit;
            if (!QFile::exists(source)) source += ".in";
            QByteArray text = ReadAll(source);
            QVERIFY2(!text.isEmpty(), qPrintable(source));
            text.replace("@VELTRIX_PROGRAM@", QCoreApplication::applicationFilePath().toUtf8());
            Write(dir.filePath(unit), text);
            files << dir.filePath(unit);
        }
        QProcess verify;
        verify.start(analyze, QStringList{"verify", "--man=no"} + files);
        // Waits up to 60 seconds for systemd-analyze.
        QVERIFY(verify.waitForFinished(60000));
        const QString output =
            QString::fromUtf8(verify.readAllStandardOutput() + verify.readAllStandardError());
        // Without a reachable manager, verify cannot run at all, and that is treated as a skip,
        // not a failure.
        if (verify.exitCode() != 0 && output.contains("Failed to initialize manager"))
            QSKIP("systemd-analyze cannot run here (no manager available)");
        QVERIFY2(verify.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.trimmed().isEmpty(), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestLogImport)
#include "test_log_import.moc"
