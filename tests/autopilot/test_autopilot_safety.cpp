// The rehearsal and the brake of a cycle, through `veltrix clean` against a
// private Dovecot: a dry run deletes nothing and logs one "Would delete" row
// per bad mail; a cycle over the brake deletes nothing, logs why and fails; one
// under it deletes as before.

#include "app/veltrix.h"
#include "cli/cli.h"
#include "cli/commands.h"

#include "mailboxfixture.h"
#include "support/dovecotserver.h"
#include "support/testcertificates.h"

#include <QtTest>

#include <QTcpServer>

#include <csignal>

#include <sstream>

namespace {

QByteArray Mail(const QByteArray& from, const QByteArray& subject, const QByteArray& body = "Hello.\r\n") {
    return "Received: from relay.example by mx.example\r\nFrom: " + from +
           "\r\nTo: me@example.org\r\nSubject: " + subject +
           "\r\nDate: Mon, 14 Dec 2026 13:41:34 +0000\r\n\r\n" + body;
}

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
    s.CaFile = certificates.caCertificate().toStdString();
    s.FriendTable.AppendRecord();
    s.FriendTable.GoToLastRecord();
    s.FriendTable.SetValueAt(1, "ann@friends.org");
}

}  // namespace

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

private:
    QTemporaryDir certificateFolder;
    std::unique_ptr<TestCertificates> certificates;
};

void TestAutopilotSafety::initTestCase() {
    QVERIFY2(DovecotServer::isAvailable(), "Dovecot is not installed (scripts/install-deps.sh installs it)");
    certificates = std::make_unique<TestCertificates>(certificateFolder.path());
    QVERIFY2(certificates->error().isEmpty(), qPrintable(certificates->error()));
}

void TestAutopilotSafety::cleanCycle_data() {
    QTest::addColumn<Safety>("safety");  // data/autopilot.csv
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("deleted");    // the three bad mails are gone
    QTest::addColumn<QString>("logged");  // the rows of the cycle, "Event|Subject"
    QTest::addColumn<QString>("said");    // part of the output (standard output or error)

    const QString deletions =
        "Auto delete   |2026-12-16 Win-;Auto delete   |2026-12-16 Cheap -stuff-;"
        "Auto delete   |2026-12-16 Pills";
    const QString rehearsal = "Would delete  |Win!;Would delete  |Cheap *stuff*;Would delete  |Pills";
    QTest::newRow("defaults: under the brake, deletes as before")
        << Safety{} << QStringList{} << 0 << true << deletions << "Deleted 3 mails";
    QTest::newRow("dry run option") << Safety{} << QStringList{"--dry-run"} << 0 << false << rehearsal
                                    << "Dry run: would delete 3 mails";
    QTest::newRow("dry run setting") << Safety{.dryRun = "on"} << QStringList{} << 0 << false << rehearsal
                                     << "2\tWin!";
    QTest::newRow("over the count") << Safety{.mails = 2} << QStringList{} << 1 << false
                                    << "Autopilot Error|Brake: 3 mails to delete, more than the limit of 2 "
                                       "(\"Brakemails\"); nothing deleted"
                                    << "--confirm-brake";
    QTest::newRow("over the share of a mailbox")
        << Safety{.mailbox = 3} << QStringList{} << 1 << false
        << "Autopilot Error|Brake: 3 of 4 mails to delete, more than 50 % (\"Brakepercent\"); nothing deleted"
        << "Brake: 3 of 4";
    QTest::newRow("share at the mailbox size")
        << Safety{.mailbox = 4} << QStringList{} << 0 << true << deletions << "Deleted 3 mails";
    QTest::newRow("share at the limit") << Safety{.percent = 75, .mailbox = 3} << QStringList{} << 0 << true
                                        << deletions << "Deleted 3 mails";
    QTest::newRow("confirmed once") << Safety{.mails = 2} << QStringList{"--confirm-brake"} << 0 << true
                                    << deletions << "Deleted 3 mails";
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

    const QByteArray friendMail = Mail("Ann <ann@friends.org>", "lunch");
    const QList<QByteArray> spam = {Mail("x@spam.example", "Win!"), Mail("y@spam.example", "Cheap *stuff*"),
                                    Mail("z@spam.example", "Pills")};
    DovecotOptions dovecotOptions;
    dovecotOptions.lockSession = false;
    DovecotServer dovecot(certificates->valid(), dovecotOptions);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
    for (const QByteArray& m : QList<QByteArray>{friendMail, spam[0], spam[1], spam[2]})
        QVERIFY(dovecot.addMessage(m));

    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath("data")));
    {
        QFile file(home.filePath("data/autopilot.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\"Dryrun\",\"Brakemails\",\"Brakepercent\",\"Brakemailbox\"\r\n\"" + safety.dryRun +
                   "\",\"" + QByteArray::number(safety.mails) + "\",\"" + QByteArray::number(safety.percent) +
                   "\",\"" + QByteArray::number(safety.mailbox) + "\"\r\n");
    }
    FixedClock clock;  // backup names and log rows of 2026-12-16
    Veltrix app(home.path().toStdString(), &clock);
    AppState& s = app.State();
    UseMailbox(s, dovecot, *certificates);
    const QByteArray logBefore = [&] {
        QFile f(QString::fromStdString(s.LogFile));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    std::ostringstream out, err;
    std::istringstream in;
    CliContext cli{out, err, in, false, &app, &s};
    Args args = {"--level", "0"};
    for (const QString& option : options)
        args.push_back(option.toStdString());
    QCOMPARE(CleanCommand.run(cli, args), status);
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
    for (int r = 1; r <= log.RecordCount(); ++r) {
        const QString event = QString::fromStdString(log.Value(1, r));
        if (event.trimmed().isEmpty()) continue;  // the blank record of a new log
        rows << event + "|" + QString::fromStdString(log.Value(3, r));
    }
    QCOMPARE(rows.join(';'), logged);
    QVERIFY(!logBefore.isEmpty());
}

void TestAutopilotSafety::damagedSettingStopsStartUp() {
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath("data")));
    QFile file(home.filePath("data/autopilot.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "\"Dryrun\",\"Brakemails\",\"Brakepercent\",\"Brakemailbox\"\r\n\"off\",\"lots\",\"50\",\"20\"\r\n");
    file.close();
    try {
        Veltrix app(home.path().toStdString());
        QFAIL("a brake limit that is no number was accepted");
    } catch (const std::exception& e) {
        QVERIFY2(QString(e.what()).contains("\"Brakemails\""), e.what());
    }
}

// `veltrix autopilot` as a service on a server that cannot be reached: every
// cycle is logged as an error, the command keeps running, and SIGTERM stops it
// cleanly with "Autopilot Stop" and status 0.
void TestAutopilotSafety::serviceKeepsRunningWithoutAServer() {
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
    s.Config.Current().AutoInterval = 50;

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
    QCOMPARE(AutopilotCommand.run(cli, {}), 0);
    QVERIFY(errorRows() >= 3);
    QVERIFY(out.str().rfind("Autopilot on\n", 0) == 0);
    QVERIFY(out.str().find("Autopilot off\n") != std::string::npos);
    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(s.LogFile));
    QCOMPARE(log.Value(1, log.RecordCount()), std::string("Autopilot Stop ***************"));
}

void TestAutopilotSafety::scanWhyNamesTheEvidence() {
    DovecotOptions dovecotOptions;
    dovecotOptions.lockSession = false;
    DovecotServer dovecot(certificates->valid(), dovecotOptions);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
    QVERIFY(dovecot.addMessage(Mail("Ann <ann@friends.org>", "lunch")));
    QVERIFY(
        dovecot.addMessage("Received: from relay.example by mx.example\r\n"
                           "Return-Path: <bounce-7@list.example>\r\nFrom: list@list.example\r\n"
                           "To: me@example.org\r\nSubject: news\r\n\r\nHello.\r\n"));
    QVERIFY(dovecot.addMessage(Mail("Bo <bo@else.example>", "links", "http http http http\r\n")));

    QTemporaryDir home;
    Veltrix app(home.path().toStdString());
    AppState& s = app.State();
    UseMailbox(s, dovecot, *certificates);

    std::ostringstream out, err;
    std::istringstream in;
    CliContext cli{out, err, in, false, &app, &s};
    QCOMPARE(ScanCommand.run(cli, {"--why"}), 0);
    QStringList evidence;
    for (const QString& line : QString::fromStdString(out.str()).split('\n', Qt::SkipEmptyParts))
        evidence << line.section('\t', 0, 2) + " " + line.section('\t', 8);
    QCOMPARE(evidence,
             (QStringList{
                 "1\tgood\t0 friends list: \"ann@friends.org\" in the sender",
                 "2\tbad\t6 header line \"Return-Path: <bounce-7@list.example>\" contains \"bounce\"",
                 "3\tbad\t11 the text: 4 \"http\" > limit 3",
             }));
    QCOMPARE(dovecot.messages().size(), 3);
}

QTEST_GUILESS_MAIN(TestAutopilotSafety)
#include "test_autopilot_safety.moc"
