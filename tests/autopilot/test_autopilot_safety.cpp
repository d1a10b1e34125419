// The rehearsal and the brake of a cycle, through `veltrix clean` against a
// private Dovecot: a dry run deletes nothing and logs one "Would delete" row
// per bad mail; a cycle over the brake deletes nothing, logs why and fails; one
// under it deletes as before.

#include "app/veltrix.h"
#include "cli/cli.h"
#include "cli/commands.h"

#include "mailboxfixture.h"
#include "support/fakeclock.h"
#include "support/dovecotserver.h"
#include "support/testcertificates.h"
#include "support/testmail.h"

#include <QtTest>

#include <QProcess>
#include <QTcpServer>

#include <csignal>

#include <sstream>

namespace {

// Each field becomes one column of the single record written to data/autopilot.csv: "Dryrun",
// "Brakemails", "Brakepercent" and "Brakemailbox", in that order. A row overrides only what it
// names, so `Safety{.mails = 2}` keeps the other three defaults. Designated initializers must
// follow this declaration order, which is why `.percent` comes before `.mailbox`.
struct Safety {
    QByteArray dryRun = "off";
    int mails = 200;
    int percent = 50;
    int mailbox = 20;
};

// The account of the test's Dovecot mailbox, and ann@friends.org as a friend.
void UseMailbox(AppState& s, const DovecotServer& dovecot, const TestCertificates& certificates) {
    s.Account.CurServer = "localhost";
    s.Account.CurPort = dovecot.pop3Port();
    s.Account.CurEmail = "me@example.org";
    s.Account.CurUserName = dovecot.userName().toStdString();
    s.Account.CurPassword = dovecot.password().toStdString();
    // Points the app at the test CA that signed the Dovecot certificate, so the connection to the
    // private server can verify it.
    s.CaFile = certificates.caCertificate().toStdString();
    // A friend row with the address in field 1 makes the "lunch" mail good, so every case expects
    // that mail to stay on the server.
    s.FriendTable.AppendRecord();
    s.FriendTable.GoToLastRecord();
    s.FriendTable.SetValueAt(1, "ann@friends.org");
}

}  // namespace

// Registers Safety as a metatype so QTest can hold it in a data column and QFETCH can read it back
// in cleanCycle.
Q_DECLARE_METATYPE(Safety)

class TestAutopilotSafety : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanCycle_data();
    void cleanCycle();
    void damagedSettingStopsStartUp();
    void serviceKeepsRunningWithoutAServer();
    void scanWhyNamesTheEvidence();
    void twoCleansOnOneFolder();

private:
    // Declared before `certificates`, so it is destroyed after them and the certificate files
    // outlive every object that uses them.
    QTemporaryDir certificateFolder;
    std::unique_ptr<TestCertificates> certificates;
};

// Runs once before all the slots. Without Dovecot or usable certificates, every test that starts a
// server would fail, so the whole case stops here.
void TestAutopilotSafety::initTestCase() {
    QVERIFY2(DovecotServer::isAvailable(), "Dovecot is not installed (scripts/install-deps.sh installs it)");
    certificates = std::make_unique<TestCertificates>(certificateFolder.path());
    QVERIFY2(certificates->error().isEmpty(), qPrintable(certificates->error()));
}

// Each row runs cleanCycle against a new mailbox of four mails: the friend's mail first, then the
// three spam mails numbered 2 to 4.
void TestAutopilotSafety::cleanCycle_data() {
    QTest::addColumn<Safety>("safety");  // data/autopilot.csv
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("deleted");    // the three bad mails are gone
    QTest::addColumn<QString>("logged");  // the rows of the cycle, "Event|Subject"
    QTest::addColumn<QString>("said");    // part of the output (standard output or error)

    // A live deletion logs the FakeClock date before the subject, and "!" and "*" come out as "-".
    // The padded "Auto delete   " is the exact event text that the log rows carry.
    const QString deletions =
        "Auto delete   |2026-12-16 Win-;Auto delete   |2026-12-16 Cheap -stuff-;"
        "Auto delete   |2026-12-16 Pills";
    // Rehearsal rows keep the raw subject with no date, because a dry run makes no backup name
    // from it.
    const QString rehearsal = "Would delete  |Win!;Would delete  |Cheap *stuff*;Would delete  |Pills";
    // With the defaults, 3 deletions are under the count limit of 200. The mailbox holds 4 mails,
    // which is not more than Brakemailbox 20, so the share rule does not hold either.
    QTest::newRow("defaults: under the brake, deletes as before")
        << Safety{} << QStringList{} << 0 << true << deletions << "Deleted 3 mails";
    QTest::newRow("dry run option") << Safety{} << QStringList{"--dry-run"} << 0 << false << rehearsal
                                    << "Dry run: would delete 3 mails";
    // The dry-run setting still lists each mail, by its number and raw subject, as it would be
    // deleted.
    QTest::newRow("dry run setting") << Safety{.dryRun = "on"} << QStringList{} << 0 << false << rehearsal
                                     << "2\tWin!";
    // Three deletions exceed Brakemails 2, so the cycle fails with status 1 and its output names
    // --confirm-brake as the way past the brake.
    QTest::newRow("over the count") << Safety{.mails = 2} << QStringList{} << 1 << false
                                    << "Autopilot Error|Brake: 3 mails to delete, more than the limit of 2 "
                                       "(\"Brakemails\"); nothing deleted"
                                    << "--confirm-brake";
    // The mailbox holds 4 mails, which is more than Brakemailbox 3, so the share rule applies: 3
    // of 4 is 75 %, more than 50 %.
    QTest::newRow("over the share of a mailbox")
        << Safety{.mailbox = 3} << QStringList{} << 1 << false
        << "Autopilot Error|Brake: 3 of 4 mails to delete, more than 50 % (\"Brakepercent\"); nothing deleted"
        << "Brake: 3 of 4";
    // The same 75 % share passes here: 4 mails are not more than Brakemailbox 4, so the percent
    // limit is not checked.
    QTest::newRow("share at the mailbox size")
        << Safety{.mailbox = 4} << QStringList{} << 0 << true << deletions << "Deleted 3 mails";
    // The comparison is strict: a share of exactly 75 % does not exceed a Brakepercent of 75.
    QTest::newRow("share at the limit") << Safety{.percent = 75, .mailbox = 3} << QStringList{} << 0 << true
                                        << deletions << "Deleted 3 mails";
    QTest::newRow("confirmed once") << Safety{.mails = 2} << QStringList{"--confirm-brake"} << 0 << true
                                    << deletions << "Deleted 3 mails";
    // Even a count limit of 0 does not brake a dry run, since nothing would be deleted.
    QTest::newRow("a rehearsal is never braked")
        << Safety{.mails = 0} << QStringList{"--dry-run"} << 0 << false << rehearsal << "would delete 3";
}

void TestAutopilotSafety::cleanCycle() {
    QFETCH(Safety, safety);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(bool, deleted);
    QFETCH(QString, logged);
    QFETCH(QString, said);

    const QByteArray friendMail = RelayedMail("Ann <ann@friends.org>", "lunch");
    const QList<QByteArray> spam = {RelayedMail("x@spam.example", "Win!"), RelayedMail("y@spam.example", "Cheap *stuff*"),
                                    RelayedMail("z@spam.example", "Pills")};
    DovecotOptions dovecotOptions;
    dovecotOptions.lockSession = false;
    DovecotServer dovecot(certificates->valid(), dovecotOptions);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
    // This order fixes the message numbers: the friend is 1, "Win!" is 2, and so on, which the
    // "2\tWin!" expectation relies on.
    for (const QByteArray& m : QList<QByteArray>{friendMail, spam[0], spam[1], spam[2]})
        QVERIFY(dovecot.addMessage(m));

    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath("data")));
    {
        QFile file(home.filePath("data/autopilot.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file must exist before Veltrix is constructed, since the constructor reads these
        // settings, as damagedSettingStopsStartUp shows.
        file.write("\"Dryrun\",\"Brakemails\",\"Brakepercent\",\"Brakemailbox\"\r\n\"" + safety.dryRun +
                   "\",\"" + QByteArray::number(safety.mails) + "\",\"" + QByteArray::number(safety.percent) +
                   "\",\"" + QByteArray::number(safety.mailbox) + "\"\r\n");
    }
    // Pins the date that both the backup names and the "2026-12-16" prefix in the expected log
    // rows are built from.
    FakeClock clock;  // backup names and log rows of 2026-12-16
    Veltrix app(home.path().toStdString(), &clock);
    AppState& s = app.State();
    UseMailbox(s, dovecot, *certificates);
    // The log is read right after construction. The last check needs it to be non-empty, meaning
    // that start-up itself has already written the log file.
    const QByteArray logBefore = [&] {
        QFile f(QString::fromStdString(s.LogFile));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    std::ostringstream out, err;
    std::istringstream in;
    CliContext cli{out, err, in, false, &app, &s};
    // Level 0 marks mail from unknown senders as bad, so all three spam mails are candidates and
    // the friend's mail is not.
    Args args = {"--level", "0"};
    for (const QString& option : options)
        args.push_back(option.toStdString());
    QCOMPARE(CleanCommand.Run(cli, args), status);
    // The expected text may appear on either stream, for example the brake message on error and
    // the deletion count on output, so both are searched together.
    const QString output = QString::fromStdString(out.str() + err.str());
    QVERIFY2(output.contains(said), qPrintable(output));

    const QList<QByteArray> kept =
        deleted ? QList<QByteArray>{friendMail} : QList<QByteArray>{friendMail, spam[0], spam[1], spam[2]};
    QCOMPARE(dovecot.messages(), kept);
    // Only a live cycle keeps backup copies.
    const int copies = QDir(QString::fromStdString(s.BackupFolder)).entryList(QDir::Files).size();
    QCOMPARE(copies, deleted ? 3 : 0);

    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(s.LogFile));
    QStringList rows;
    // Records count from 1. Field 1 is the event and field 3 is the subject, the same fields that
    // GetFieldValue("Event") and GetFieldValue("Subject") read in the mailbox tests.
    for (int r = 1; r <= log.RecordCount(); ++r) {
        const QString event = QString::fromStdString(log.Value(1, r));
        if (event.trimmed().isEmpty()) continue;  // the blank record of a new log
        rows << event + "|" + QString::fromStdString(log.Value(3, r));
    }
    // A new log holds only its blank record before the cycle, so every non-blank row compared here
    // was written by this one cycle.
    QCOMPARE(rows.join(';'), logged);
    QVERIFY(!logBefore.isEmpty());
}

// "lots" in the "Brakemails" column is no number. The constructor must throw, and its message must
// name that column.
void TestAutopilotSafety::damagedSettingStopsStartUp() {
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath("data")));
    QFile file(home.filePath("data/autopilot.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "\"Dryrun\",\"Brakemails\",\"Brakepercent\",\"Brakemailbox\"\r\n\"off\",\"lots\",\"50\",\"20\"\r\n");
    file.close();
    try {
        // The constructor is expected to throw. QFAIL is reached only if it accepts the damaged
        // record.
        Veltrix app(home.path().toStdString());
        QFAIL("a brake limit that is no number was accepted");
    } catch (const std::exception& e) {
        QVERIFY2(QString(e.what()).contains("\"Brakemails\""), e.what());
    }
}

// `veltrix autopilot` as a service on a server that cannot be reached: every
// cycle is logged as an error, the command keeps running, and SIGTERM stops it
// cleanly with "Autopilot Stop" and status 1, since its latest cycle failed.
void TestAutopilotSafety::serviceKeepsRunningWithoutAServer() {
    // Binding to port 0 gets a free port from the system. Closing the server right away leaves a
    // port that no one is known to be listening on.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();  // nothing listens there now: every connection is refused

    QTemporaryDir home;
    Veltrix app(home.path().toStdString());
    AppState& s = app.State();
    s.Account.CurServer = "127.0.0.1";
    s.Account.CurPort = port;
    s.Account.CurEmail = "me@example.org";
    s.Account.CurUserName = "tester";
    s.Account.CurPassword = "s3cret-Pass";
    // A short interval between cycles, so three failed cycles are logged soon after the command
    // starts.
    s.Config.Current().AutoInterval = 50;

    // Counts "Not connected" error rows by adding each boolean comparison as 0 or 1. A log that
    // cannot be loaded counts as zero rows.
    const auto errorRows = [&] {
        TMlb2 log;
        log.Separator = ',';
        int count = 0;
        if (log.LoadCsv(s.LogFile))
            for (int r = 1; r <= log.RecordCount(); ++r)
                count += log.Value(1, r) == "Autopilot Error" && log.Value(3, r) == "Not connected";
        return count;
    };
    QTimer watch;
    // The timer can fire only while the blocking Run call processes Qt events. After three failed
    // cycles it raises SIGTERM, which ends the command's loop.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (errorRows() >= 3) {
            watch.stop();
            std::raise(SIGTERM);
        }
    });
    watch.start(20);

    std::ostringstream out, err;
    std::istringstream in;
    CliContext cli{out, err, in, false, &app, &s};
    // Status 1 is expected even though the stop was asked for, because the last cycle before the
    // signal failed.
    QCOMPARE(AutopilotCommand.Run(cli, {}), 1);
    QVERIFY2(err.str().find("the latest cycle did not complete") != std::string::npos, err.str().c_str());
    QVERIFY(errorRows() >= 3);
    // An rfind at position 0 is a starts-with test: "Autopilot on" must be the very first output.
    QVERIFY(out.str().rfind("Autopilot on\n", 0) == 0);
    QVERIFY(out.str().find("Autopilot off\n") != std::string::npos);
    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(s.LogFile));
    // The stop row is written last, after every error row.
    QCOMPARE(log.Value(1, log.RecordCount()), std::string("Autopilot Stop ***************"));
}

// The scan's --why column must name the exact evidence behind each verdict: a friend address, a
// header line containing "bounce", and four "http" words against a limit of 3.
void TestAutopilotSafety::scanWhyNamesTheEvidence() {
    DovecotOptions dovecotOptions;
    dovecotOptions.lockSession = false;
    DovecotServer dovecot(certificates->valid(), dovecotOptions);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
    QVERIFY(dovecot.addMessage(RelayedMail("Ann <ann@friends.org>", "lunch")));
    QVERIFY(
        dovecot.addMessage("Received: from relay.example by mx.example\r\n"
                           "Return-Path: <bounce-7@list.example>\r\nFrom: list@list.example\r\n"
                           "To: me@example.org\r\nSubject: news\r\n\r\nHello.\r\n"));
    QVERIFY(dovecot.addMessage(RelayedMail("Bo <bo@else.example>", "links", "http http http http\r\n")));

    QTemporaryDir home;
    Veltrix app(home.path().toStdString());
    AppState& s = app.State();
    UseMailbox(s, dovecot, *certificates);

    std::ostringstream out, err;
    std::istringstream in;
    CliContext cli{out, err, in, false, &app, &s};
    QCOMPARE(ScanCommand.Run(cli, {"--why"}), 0);
    QStringList evidence;
    for (const QString& line : QString::fromStdString(out.str()).split('\n', Qt::SkipEmptyParts))
        evidence << line.section('\t', 0, 2) + " " + line.section('\t', 8);
    QCOMPARE(evidence,
             (QStringList{
                 "1\tgood\t0 friends list: \"ann@friends.org\" in the sender",
                 "2\tbad\t6 header line \"Return-Path: <bounce-7@list.example>\" contains \"bounce\"",
                 "3\tbad\t11 the text: 4 \"http\" > limit 3",
             }));
    // Scanning, even with --why, deletes nothing from the mailbox.
    QCOMPARE(dovecot.messages().size(), 3);
}

// Builds a main that runs the slots with a QCoreApplication and no GUI. The .moc include brings in
// the meta-object code for the Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(TestAutopilotSafety)
#include "test_autopilot_safety.moc"

// Two real `veltrix clean` runs on one program folder at once (a timer's run
// meeting a run by hand): the second waits for the first's whole cycle, so
// every deletion is logged exactly once and has exactly one backup copy.
void TestAutopilotSafety::twoCleansOnOneFolder() {
    // Subjects "offer 1" to "offer 27" are all distinct, so a deletion logged twice would show up
    // as a duplicate subject.
    constexpr int Spam = 27;
    DovecotOptions dovecotOptions;
    dovecotOptions.lockSession = false;
    DovecotServer dovecot(certificates->valid(), dovecotOptions);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
    QVERIFY(dovecot.addMessage(RelayedMail("Ann <ann@friends.org>", "lunch")));
    for (int i = 1; i <= Spam; ++i)
        QVERIFY(dovecot.addMessage(RelayedMail("x@spam.example", "offer " + QByteArray::number(i))));

    QTemporaryDir home;
    // Starts the built veltrix binary with --home set to the shared temporary folder and the test
    // CA passed through the environment. Input is written and the channel is then closed, so a
    // prompt reads the input and then reaches end of file.
    const auto veltrix = [&](const QStringList& args, const QByteArray& input = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELTRIX_CA_FILE", certificates->caCertificate());
        p->setProcessEnvironment(environment);
        p->setProgram(QCoreApplication::applicationDirPath() + "/veltrix");
        p->setArguments(QStringList{"--home", home.path()} + args);
        p->start();
        p->write(input);
        p->closeWriteChannel();
        return p;
    };
    // Succeeds only on a normal exit with code 0 within 240 seconds.
    const auto finished = [](QProcess& p) {
        return p.waitForFinished(240000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // The initializer list starts both set-up processes before the loop waits for either of them.
    for (auto& setUp :
         {veltrix({"accounts", "set", "1", "--server", "localhost", "--email", "me@example.org", "--user",
                   dovecot.userName(), "--port", QString::number(dovecot.pop3Port())}),
          veltrix({"list", "friends", "add", "ann@friends.org"})})
        QVERIFY2(finished(*setUp), setUp->readAllStandardError().constData());
    // The password goes in through standard input, ending in a newline.
    auto password = veltrix({"accounts", "password", "1"}, dovecot.password().toUtf8() + "\n");
    QVERIFY2(finished(*password), password->readAllStandardError().constData());

    // Nearly the whole mailbox is spam: past the brake, confirmed for both runs.
    auto first = veltrix({"clean", "--level", "0", "--confirm-brake"});
    // Started without waiting for the first run, so the two runs of a cycle overlap on one folder.
    auto second = veltrix({"clean", "--level", "0", "--confirm-brake"});
    QByteArray output;
    for (QProcess* run : {first.get(), second.get()}) {
        QVERIFY2(finished(*run), run->readAllStandardError().constData());
        output += run->readAllStandardOutput();
    }
    // Between them, the two runs removed every spam mail and kept only the friend's mail.
    QCOMPARE(dovecot.messages().size(), 1);
    // Which run got the whole cycle is not checked: one must report all 27 deletions and the other
    // none.
    QVERIFY2(output.contains("Deleted " + QByteArray::number(Spam) + " mails") &&
                 output.contains("Deleted 0 mails"),
             output.constData());

    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(home.filePath("data/log.csv").toStdString()));
    QSet<QString> subjects;
    int deletions = 0;
    for (int r = 1; r <= log.RecordCount(); ++r) {
        if (log.Value(1, r) != "Auto delete   ") continue;
        ++deletions;
        subjects.insert(QString::fromStdString(log.Value(3, r)));
    }
    // Exactly 27 deletion rows with 27 distinct subjects means that each mail was logged once and
    // none was logged twice.
    QCOMPARE(deletions, Spam);
    QCOMPARE(subjects.size(), Spam);
    // "Savedeleted" is on in a new folder: one copy per deletion.
    QCOMPARE(QDir(home.filePath("backup")).entryList(QDir::Files).size(), Spam);
}
