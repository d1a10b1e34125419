// The autopilot cycle with a timer and clock of the test's own: switching on
// and off, the log rows, backup copies, and the cycle's refusals.

#include "autopilot/autopilot.h"

#include "mailboxfixture.h"
#include "support/faketimer.h"
#include "support/faultpop3server.h"
#include "support/testmail.h"

#include <QtTest>

namespace {

class RecordingAutopilotView : public AutopilotView {
public:
    QList<bool> faces;
    int hidden = 0;
    void ShowAutopilotOn(bool on) override { faces.append(on); }
    void HideMainWindow() override { ++hidden; }
};

}  // namespace

class TestAutopilot : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void switchOnLogsAndStartsTimer();
    void refusedWhileHeaderSessionOpen();
    void cycleDeletesBadMailsWithBackups();
    void cycleWithoutBackups();
    void unwritableBackupKeepsTheMail();
    void unreachableServerLogsNotConnected();
    void tickDuringCycleIsSkipped();
    void switchOffAfterCycle();
    void switchOffDuringScanStopsBeforeDeleting();
    void lockedMailboxRunsOnHeaderSession();
    void scanErrorLeavesSessionsForNextTick();

private:
    std::unique_ptr<FaultPop3Server> server;
    std::unique_ptr<MailboxFixture> f;
    FakeAutopilotTimer timer;
    RecordingAutopilotView autoView;
    std::unique_ptr<AutopilotContext> autoContext;
    std::unique_ptr<Autopilot> pilot;
};

void TestAutopilot::init() {
    server = std::make_unique<FaultPop3Server>();
    QVERIFY(server->Start());
    f = std::make_unique<MailboxFixture>(server->Port());
    f->addListEntry(f->state.FriendTable, "ann@friends.org");
    f->state.SpamLevel = 0;
    f->state.Config.Current().AutoInterval = 120000;
    timer = FakeAutopilotTimer();
    autoView = RecordingAutopilotView();
    autoContext = std::make_unique<AutopilotContext>(
        AutopilotContext{f->state.AutoOn, f->state.AutoBusy, f->state.Config.Current().AutoInterval});
    pilot = std::make_unique<Autopilot>(f->mailbox(), *autoContext, timer, autoView);
}

void TestAutopilot::cleanup() {
    pilot.reset();
    f.reset();
    server.reset();
}

void TestAutopilot::switchOnLogsAndStartsTimer() {
    pilot->SwitchOn();
    QVERIFY(f->state.AutoOn);
    QVERIFY(f->state.AutoBusy);
    QVERIFY(timer.Enabled());
    QCOMPARE(timer.Interval(), 1000);  // the first cycle comes one second after switching on
    QCOMPARE(autoView.faces, QList<bool>{true});
    QCOMPARE(f->logRows(), QStringList{"Autopilot Start ***************|2026-12-16"});
    f->state.LogTable.GoToLastRecord();
    QCOMPARE(f->state.LogTable.GetFieldValue("Time"), std::string("13:41:34"));

    // Saved at once.
    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(f->state.LogFile));
    QCOMPARE(log.RecordCount(), 2);

    // The off switch answers at once, also before the first cycle.
    pilot->SwitchOff();
    QVERIFY(!f->state.AutoOn);
    QVERIFY(!f->state.AutoBusy);
    QVERIFY(!timer.Enabled());
    QCOMPARE(f->logRows().last(), QString("Autopilot Stop ***************|2026-12-16"));

    // Switched on again after a cycle set a long interval, the first cycle
    // still comes soon.
    timer.SetInterval(14400000);
    pilot->SwitchOn();
    QCOMPARE(timer.Interval(), Autopilot::FirstCycleDelayMs);
    QVERIFY(timer.Enabled());
}

void TestAutopilot::refusedWhileHeaderSessionOpen() {
    f->scan().Connected = true;
    pilot->SwitchOn();
    QCOMPARE(f->view.statuses, QStringList{"T143"});
    QVERIFY(!f->state.AutoOn);
    QVERIFY(f->logRows().isEmpty());
}

void TestAutopilot::cycleDeletesBadMailsWithBackups() {
    const QByteArray friendMail = Mail("Ann <ann@friends.org>", "lunch");
    const QByteArray spam1 = Mail("x@spam.example", "Re: a.b/c?", "..dot\r\nbody\r\n");
    const QByteArray spam2 = Mail("y@spam.example", "Win!");
    const QByteArray spam3 = Mail("z@spam.example", "Cheap *stuff*");
    for (const QByteArray& m : {friendMail, spam1, spam2, spam3})
        server->AddMessage(m);
    f->state.Config.Current().SaveDeleted = true;
    pilot->SwitchOn();
    timer.Tick();

    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QCOMPARE(timer.Interval(), 120000);
    QVERIFY(timer.Enabled());
    QVERIFY(!f->state.AutoBusy);
    QVERIFY(!f->scan().Connected);
    QVERIFY(!f->scan().PopOpen);
    QCOMPARE(autoView.hidden, 1);
    QCOMPARE(f->view.face, ConnectFace::Hidden);
    QTRY_COMPARE(server->Messages(), QList<QByteArray>{friendMail});

    const QDir backup(QString::fromStdString(f->state.BackupFolder));
    QCOMPARE(
        backup.entryList(QDir::Files, QDir::Name),
        (QStringList{"2026-12-16 Cheap -stuff-.eml", "2026-12-16 Re- a-b-c-.eml", "2026-12-16 Win-.eml"}));
    QCOMPARE(f->readFile(f->state.BackupFolder + "2026-12-16 Re- a-b-c-.eml"), spam1);
    QCOMPARE(f->readFile(f->state.BackupFolder + "2026-12-16 Win-.eml"), spam2);
    QCOMPARE(
        f->logRows(),
        (QStringList{"Autopilot Start ***************|2026-12-16", "Auto delete   |2026-12-16 Re- a-b-c-",
                     "Auto delete   |2026-12-16 Win-", "Auto delete   |2026-12-16 Cheap -stuff-"}));
    // Per mail, the backup retrieval goes out before any DELE of it, and both sessions mark it
    // (the delete run is pipelined, so the two sessions' commands interleave in any order).
    QList<QByteArray> mailCommands;
    for (const FaultPop3Server::Line& line : server->Received())
        if (line.text.startsWith("RETR") || line.text.startsWith("DELE"))
            mailCommands.append(QByteArray::number(line.session) + ":" + line.text);
    const qsizetype retrieved = mailCommands.indexOf("2:RETR 2");
    QVERIFY(retrieved >= 0);
    QVERIFY(mailCommands.indexOf("2:DELE 2") > retrieved);
    QVERIFY(mailCommands.indexOf("1:DELE 2") > retrieved);

    // The log's character-24 rule finds the backup again.
    f->state.LogTable.GoToRecord(3);
    const std::string line = f->state.LogTable.GetFieldValue("Event") +
                             f->state.LogTable.GetFieldValue("Time") + " " +
                             f->state.LogTable.GetFieldValue("Subject");
    QCOMPARE(line.substr(23) + ".eml", std::string("2026-12-16 Re- a-b-c-.eml"));
}

void TestAutopilot::cycleWithoutBackups() {
    server->AddMessage(Mail("x@spam.example", "one"));
    pilot->SwitchOn();
    timer.Tick();
    QTRY_VERIFY(server->Messages().isEmpty());
    QCOMPARE(QDir(QString::fromStdString(f->state.BackupFolder)).entryList(QDir::Files).size(), 0);
    QCOMPARE(f->logRows().last(), QString("Auto delete   |2026-12-16 one"));
    for (const FaultPop3Server::Line& line : server->Received())
        QVERIFY(!line.text.startsWith("RETR"));
}

void TestAutopilot::unwritableBackupKeepsTheMail() {
    const QByteArray spam = Mail("x@spam.example", "one");
    server->AddMessage(spam);
    f->state.Config.Current().SaveDeleted = true;
    QVERIFY(QDir(QString::fromStdString(f->state.BackupFolder)).removeRecursively());
    pilot->SwitchOn();
    timer.Tick();
    // The failed copy is told in the log, not in a box that waits for a click.
    QVERIFY(f->view.errors.isEmpty());
    QCOMPARE(f->view.unattended.size(), 1);
    QVERIFY2(f->logRows().filter("Autopilot Error|Cannot create a file in").size() == 1,
             qPrintable(f->logRows().join('\n')));
    QTRY_VERIFY(server->SessionLines(1).contains("QUIT"));
    QCOMPARE(server->Messages(), QList<QByteArray>{spam});
    QCOMPARE(f->logRows().last(), QString("Autopilot Error|No backup copy, not deleted: 2026-12-16 one"));
}

void TestAutopilot::unreachableServerLogsNotConnected() {
    const quint16 port = server->Port();
    server.reset();  // nothing listens there any more
    f->state.Account.CurPort = port;
    pilot->SwitchOn();
    timer.Tick();
    // Nobody has to click anything: the reason is a log row and a status text.
    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    const QStringList rows = f->logRows();
    QCOMPARE(rows.last(), QString("Autopilot Error|Not connected"));
    QVERIFY2(rows.at(rows.size() - 2).startsWith("Autopilot Error|Connection Failed"), qPrintable(rows.join('\n')));
    QCOMPARE(f->view.unattended.size(), 1);
    QVERIFY2(f->view.unattended.first().startsWith(QString("T%1|Connection Failed").arg(Row(TextId::FailureRefused))),
             qPrintable(f->view.unattended.first()));
    QVERIFY(f->state.AutoBusy);
    QCOMPARE(autoView.hidden, 0);

    // The next tick tries again, and the off switch works meanwhile.
    timer.Tick();
    QCOMPARE(f->logRows().filter("Autopilot Error|Not connected").size(), 2);
    pilot->SwitchOff();
    QVERIFY(!f->state.AutoOn);
    QCOMPARE(f->logRows().last(), QString("Autopilot Stop ***************|2026-12-16"));
}

void TestAutopilot::switchOffDuringScanStopsBeforeDeleting() {
    const QList<QByteArray> spam{Mail("x@spam.example", "one"), Mail("y@spam.example", "two")};
    for (const QByteArray& mail : spam) server->AddMessage(mail);
    pilot->SwitchOn();
    f->view.onStatus = [&](const QString& status) {
        if (status.startsWith("T123|") && f->state.AutoOn && !pilot->StopPending()) pilot->SwitchOff();
    };
    timer.Tick();
    f->view.onStatus = nullptr;
    // The cycle stopped at its safe point: nothing deleted, sessions closed, off and logged.
    QVERIFY(!pilot->StopPending());
    QVERIFY(!f->state.AutoOn);
    QVERIFY(!timer.Enabled());
    QVERIFY(!f->scan().Connected);
    QTRY_COMPARE(server->Messages(), spam);
    QCOMPARE(autoView.faces, (QList<bool>{true, false}));
    QCOMPARE(f->logRows().last(), QString("Autopilot Stop ***************|2026-12-16"));
    QVERIFY(f->logRows().filter("Auto delete").isEmpty());
}

void TestAutopilot::tickDuringCycleIsSkipped() {
    server->AddMessage(Mail("x@spam.example", "one"));
    server->AddMessage(Mail("y@spam.example", "two"));
    pilot->SwitchOn();
    int innerTicks = 0;
    f->view.onStatus = [&](const QString& status) {
        if (status.startsWith("T123|")) {  // in the middle of the scan
            ++innerTicks;
            timer.Tick();
        }
    };
    timer.Tick();
    QCOMPARE(innerTicks, 2);
    // One header session and no second cycle; at level 0 without backup
    // copies the retrieval session has no work.
    QCOMPARE(server->SessionCount(), 1);
    QTRY_VERIFY(server->Messages().isEmpty());
}

void TestAutopilot::switchOffAfterCycle() {
    pilot->SwitchOn();
    timer.Tick();
    QVERIFY(!f->state.AutoBusy);
    pilot->SwitchOff();
    QVERIFY(!f->state.AutoOn);
    QVERIFY(!timer.Enabled());
    QCOMPARE(f->view.face, ConnectFace::CleanMails);
    QCOMPARE(autoView.faces, (QList<bool>{true, false}));
    QCOMPARE(f->logRows().last(), QString("Autopilot Stop ***************|2026-12-16"));

    // Off again: a tick that was already queued does nothing.
    timer.Tick();
    QCOMPARE(server->SessionCount(), 1);

    // "Clean mails" works again.
    server->AddMessage(Mail("x@spam.example", "one"));
    f->mailbox().Connect();
    QCOMPARE(f->rows(f->bad()), QStringList{"1:1"});
}

void TestAutopilot::lockedMailboxRunsOnHeaderSession() {
    const QByteArray spam = Mail("x@spam.example", "one", "..dot\r\n");
    server->AddMessage(spam);
    server->SetOneSessionAtATime(true);
    f->state.Config.Current().SaveDeleted = true;
    pilot->SwitchOn();
    timer.Tick();
    QTRY_VERIFY(server->Messages().isEmpty());  // the header session's DELE and QUIT did it
    // Without a retrieval session the header session fetched the backup copy.
    QCOMPARE(f->readFile(f->state.BackupFolder + "2026-12-16 one.eml"), spam);
    QVERIFY(server->SessionLines(1).contains("RETR 1"));
    QVERIFY(f->logRows().contains("Auto delete   |2026-12-16 one"));
    QVERIFY(!f->state.AutoBusy);
    // What the server does is noted once; no cycle blames the password or fails.
    server->AddMessage(Mail("y@spam.example", "two"));
    timer.Tick();
    QTRY_VERIFY(server->Messages().isEmpty());
    QCOMPARE(f->logRows().filter("Mailbox note  |The server 127.0.0.1 allows one session per mailbox").size(),
             1);
    QVERIFY2(f->logRows().filter("Autopilot Error").isEmpty(), qPrintable(f->logRows().join('\n')));
}

void TestAutopilot::scanErrorLeavesSessionsForNextTick() {
    const QByteArray spam = Mail("x@spam.example", "one");
    server->AddMessage(spam);
    server->RefuseAt("TOP 1 0");
    server->RefuseAt("RETR 1");  // the header both ways: a refused TOP alone is read with RETR
    pilot->SwitchOn();
    timer.Tick();
    // No box waits for a click: the error is a log row.
    QVERIFY(f->view.errors.isEmpty());
    QCOMPARE(f->view.unattended, QStringList{"-ERR refused"});
    QVERIFY2(f->logRows().contains("Autopilot Error|-ERR refused"), qPrintable(f->logRows().join('\n')));
    QVERIFY(f->scan().Connected);
    QVERIFY(!f->scan().MailboxIdle);
    QCOMPARE(autoView.hidden, 0);

    // Next tick: the scan is refused, nothing is deleted, the sessions close.
    timer.Tick();
    QVERIFY(f->view.statuses.contains("T125"));
    QVERIFY(!f->scan().Connected);
    QCOMPARE(autoView.hidden, 1);
    QTRY_VERIFY(server->SessionLines(1).contains("QUIT"));
    QCOMPARE(server->Messages(), QList<QByteArray>{spam});
}

QTEST_GUILESS_MAIN(TestAutopilot)
#include "test_autopilot.moc"
