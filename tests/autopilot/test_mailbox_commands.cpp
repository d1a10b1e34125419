// The commands scan, clean, autopilot and classify, run in-process on a fresh
// program folder against the small POP3 server of the mailbox tests.

#include "app/veltrix.h"
#include "cli/cli.h"
#include "cli/commands.h"

#include "support/faultpop3server.h"

#include <QtTest>

#include <csignal>
#include <sstream>

extern const Command ScanCommand;
extern const Command CleanCommand;
extern const Command AutopilotCommand;
extern const Command ClassifyCommand;

namespace {

QByteArray Mail(const QByteArray& from, const QByteArray& subject, const QByteArray& body = "Hello.\r\n") {
    return "From: " + from + "\r\nTo: me@example.org\r\nSubject: " + subject +
           "\r\nDate: Mon, 14 Dec 2026 13:41:34 +0000\r\n\r\n" + body;
}

struct Run {
    int status = -1;
    QString out;
    QString err;
};

}  // namespace

class TestMailboxCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void scanPrintsOneLinePerMessage();
    void scanRefusedLogin();
    void scanOptionsChecked_data();
    void scanOptionsChecked();
    void cleanDeletesBadMailWithBackups();
    void cleanUnreachableServer();
    void autopilotRunsUntilSignal();
    void classifySavedMails();

private:
    Run run(const Command& command, const Args& args);
    void useAccount(quint16 port);

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<Veltrix> app;  // as the command line starts it
    AppState* state = nullptr;
    std::unique_ptr<FaultPop3Server> server;
};

void TestMailboxCommands::init() {
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    app = std::make_unique<Veltrix>(home->path().toStdString());
    state = &app->State();
    server = std::make_unique<FaultPop3Server>();
    QVERIFY(server->Start());
    useAccount(server->Port());
    // A friend, and no mail of unknown senders at level 0.
    state->FriendTable.AppendRecord();
    state->FriendTable.GoToLastRecord();
    state->FriendTable.SetValueAt(1, "ann@friends.org");
}

void TestMailboxCommands::cleanup() {
    server.reset();
    state = nullptr;
    app.reset();
    home.reset();
}

void TestMailboxCommands::useAccount(quint16 port) {
    state->Account.CurServer = "127.0.0.1";
    state->Account.CurPort = port;
    state->Account.CurEmail = "me@example.org";
    state->Account.CurUserName = "tester";
    state->Account.CurPassword = "s3cret-Pass";
}

Run TestMailboxCommands::run(const Command& command, const Args& args) {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    CliContext cli{out, err, in, false, app.get(), state};
    Run result;
    result.status = command.run(cli, args);
    result.out = QString::fromStdString(out.str());
    result.err = QString::fromStdString(err.str());
    return result;
}

void TestMailboxCommands::scanPrintsOneLinePerMessage() {
    server->AddMessage(Mail("Ann <ann@friends.org>", "lunch"));
    server->AddMessage(Mail("Shop <deals@shop.example>", "offer\tnow"));
    const Run r = run(ScanCommand, {"--level", "0"});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts),
             (QStringList{"1\tgood\t0\t" + QString::number(server->Messages()[0].size()) +
                              "\tAnn <ann@friends.org>\tlunch\tme@example.org\t2026-12-14",
                          "2\tbad\t1\t" + QString::number(server->Messages()[1].size()) +
                              "\tShop <deals@shop.example>\toffer now\tme@example.org\t2026-12-14"}));
    QTRY_VERIFY(server->SessionLines(1).contains("QUIT"));
    QCOMPARE(server->Messages().size(), 2);
    for (const FaultPop3Server::Line& line : server->Received())
        QVERIFY(!line.text.startsWith("DELE"));
}

void TestMailboxCommands::scanRefusedLogin() {
    server->SetRefuseLogin(true);
    const Run r = run(ScanCommand, {});
    QCOMPARE(r.status, 1);
    QVERIFY(r.err.contains("Authentication failed"));
    QVERIFY(r.err.contains("-ERR invalid login"));
    QVERIFY(!r.err.contains("s3cret-Pass"));
    QCOMPARE(r.out, QString());
}

void TestMailboxCommands::scanOptionsChecked_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("level out of range") << QStringList{"--level", "5"} << 1 << "spam level";
    QTest::newRow("level not a number") << QStringList{"--level", "x"} << 1 << "spam level";
    QTest::newRow("no such account") << QStringList{"--account", "7"} << 1 << "no account";
    QTest::newRow("unknown option") << QStringList{"--force"} << 2 << "unknown argument";
}

void TestMailboxCommands::scanOptionsChecked() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    Args a;
    for (const QString& arg : args)
        a.push_back(arg.toStdString());
    const Run r = run(ScanCommand, a);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(server->Received().isEmpty());
}

void TestMailboxCommands::cleanDeletesBadMailWithBackups() {
    const QByteArray friendMail = Mail("Ann <ann@friends.org>", "lunch");
    const QByteArray spam = Mail("x@spam.example", "Buy: now!", "..dot\r\n");
    server->AddMessage(friendMail);
    server->AddMessage(spam);
    state->SaveDeleted = true;
    const Run r = run(CleanCommand, {"--level", "0"});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    QCOMPARE(r.out, "2\t" + today + " Buy- now-\nDeleted 1 mail\n");
    QTRY_COMPARE(server->Messages(), QList<QByteArray>{friendMail});

    QFile backup(home->filePath("backup/" + today + " Buy- now-.eml"));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), spam);
    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(state->LogFile));
    log.GoToLastRecord();
    QCOMPARE(log.GetFieldValue("Event"), std::string("Auto delete   "));
    QCOMPARE(QString::fromStdString(log.GetFieldValue("Subject")), today + " Buy- now-");
}

void TestMailboxCommands::cleanUnreachableServer() {
    const quint16 port = server->Port();
    server.reset();
    useAccount(port);
    const Run r = run(CleanCommand, {});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("Connection Failed") || r.err.contains("Connection Timed out"),
             qPrintable(r.err));
    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(state->LogFile));
    log.GoToLastRecord();
    QCOMPARE(log.GetFieldValue("Event"), std::string("Autopilot Error"));
    QCOMPARE(log.GetFieldValue("Subject"), std::string("Not connected"));
}

void TestMailboxCommands::autopilotRunsUntilSignal() {
    const QByteArray spam = Mail("x@spam.example", "one");
    server->AddMessage(spam);
    state->SpamLevel = 0;
    // Once the first cycle has emptied the mailbox, ask the command to stop.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (server->Messages().isEmpty() && server->SessionLines(1).contains("QUIT")) {
            watch.stop();
            std::raise(SIGTERM);
        }
    });
    watch.start(20);
    const Run r = run(AutopilotCommand, {});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.startsWith("Autopilot on\n"));
    QVERIFY(r.out.endsWith("Autopilot off\n"));
    QVERIFY(r.out.contains("1\t" + QDate::currentDate().toString("yyyy-MM-dd") + " one\n"));

    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(state->LogFile));
    QStringList events;
    for (int i = 2; i <= log.RecordCount(); ++i) {
        log.GoToRecord(i);
        events.append(QString::fromStdString(log.GetFieldValue("Event")));
    }
    QCOMPARE(events, (QStringList{"Autopilot Start ***************", "Auto delete   ",
                                  "Autopilot Stop ***************"}));
}

void TestMailboxCommands::classifySavedMails() {
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(home->filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
        return home->filePath(name).toStdString();
    };
    QByteArray lfMail = Mail("Bob <bob@else.example>", "news", "click to unsubscribe\r\n");
    lfMail.replace("\r\n", "\n");
    const std::string friendFile = write("friend.eml", Mail("Ann <ann@friends.org>", "lunch"));
    const std::string newsFile = write("news.eml", lfMail);
    const std::string plainFile = write("plain.eml", Mail("Bob <bob@else.example>", "hello"));

    const Run r = run(ClassifyCommand, {friendFile, newsFile, plainFile, "--level", "2"});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts),
             (QStringList{QString::fromStdString(friendFile) + "\tgood\t0\tSender is on your friends list",
                          QString::fromStdString(newsFile) +
                              "\tbad\t10\tThe mail text contains an unsubscribe or opt-in/opt-out phrase",
                          QString::fromStdString(plainFile) +
                              "\tgood\t4\tPassed every test, including the scan of the mail text"}));

    const Run missing = run(ClassifyCommand, {home->filePath("nothing.eml").toStdString()});
    QCOMPARE(missing.status, 1);
    QVERIFY(missing.err.contains("cannot read"));
}

QTEST_GUILESS_MAIN(TestMailboxCommands)
#include "test_mailbox_commands.moc"
