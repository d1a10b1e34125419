// The mailbox against a server that announces PIPELINING and against one that
// does not: the scan, the text stage, the backup copies and the delete run must
// give the same rows, files, log rows and deletions, with and without faults.
// Also: deletions are reported only after an answered QUIT, a scan can be
// stopped, and the scanned-mail total neither overflows nor moves on a failure.

#include "mailboxfixture.h"
#include "support/faultpop3server.h"
#include "support/testmail.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <functional>

// Fault switches a run sets on its server before it starts.
using Faults = std::function<void(FaultPop3Server&)>;
Q_DECLARE_METATYPE(Faults)

namespace {

// A mailbox with a bit of everything: friends, bad words in the body (found at
// level 2 only), mail to someone else, html, plain good mail.
QList<QByteArray> MixedMailbox(int count) {
    QList<QByteArray> mails;
    for (int i = 1; i <= count; ++i) {
        const QByteArray subject = "mail " + QByteArray::number(i);
        switch (i % 5) {
            case 0:
                mails.append(DeliveredMail("Ann <ann@friends.org>", subject));
                break;
            case 1:
                mails.append(DeliveredMail("Bob <bob@else.example>", subject, "Cheap viagra.\r\n"));
                break;
            case 2:
                mails.append(DeliveredMail("Cy <cy@else.example>", subject, "Body " + subject + "\r\n"));
                break;
            case 3:
                mails.append(DeliveredMail("Dee <dee@else.example>", subject, "Hello.\r\n", {}, "other@example.org"));
                break;
            default:
                mails.append(DeliveredMail("Shop <deals@shop.example>", subject, "<b>hi</b>\r\n",
                                           "Content-Type: text/html\r\n"));
        }
    }
    return mails;
}

// The lines of lines that start with prefix.
QList<QByteArray> Starting(const QList<QByteArray>& lines, const QByteArray& prefix) {
    QList<QByteArray> out;
    for (const QByteArray& line : lines)
        if (line.startsWith(prefix)) out.append(line);
    return out;
}

QList<QByteArray> Sorted(QList<QByteArray> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

QList<QByteArray> WithoutPassword(QList<QByteArray> lines) {
    for (QByteArray& line : lines)
        if (line.startsWith("PASS")) line = "PASS";
    return lines;
}

// Everything a run leaves behind that the user or the server can see.
struct Outcome {
    QStringList good;
    QStringList bad;
    bool deleteRunDone = false;
    bool quitConfirmed = false;
    QStringList deleted;  // what OnMailDeleted was told
    QStringList log;
    QStringList errors;
    QMap<QString, QByteArray> backups;
    QByteArray messageFile;
    QList<QByteArray> left;  // on the server afterwards
    QList<QByteArray> headerCommands;
    QList<QByteArray> retrievalCommands;
    bool pipelined = false;
};

// One autopilot cycle by hand: log in, scan, delete every BAD MAILS row with
// backup copies, QUIT.
Outcome CleanAsAutopilot(bool pipelining, int level, const QList<QByteArray>& mails, const Faults& faults) {
    Outcome out;
    FaultPop3Server server;
    if (!server.Start()) return out;
    server.SetPipelining(pipelining);
    for (const QByteArray& mail : mails)
        server.AddMessage(mail);
    if (faults) faults(server);

    MailboxFixture f(server.Port());
    f.addListEntry(f.state.FriendTable, "ann@friends.org");
    f.addListEntry(f.state.BadTable, "viagra");
    f.state.SpamLevel = level;
    f.state.AutoOn = true;
    f.state.Config.Current().SaveDeleted = true;
    f.mailbox().SetSessionConfig({.TimeoutMs = 2000});
    f.mailbox().OnMailDeleted = [&](int number, const std::string& stem) {
        out.deleted.append(QString::number(number) + " " + QString::fromStdString(stem));
    };

    if (f.mailbox().ConnectHeader(true)) {
        out.pipelined = f.mailbox().HeaderSession().IsPipelining();
        f.mailbox().GetMail();
        out.good = f.rows(f.good());
        out.bad = f.rows(f.bad());
        out.deleteRunDone = f.mailbox().DeleteTicked() == Mailbox::DeleteOutcome::Marked;
    }
    out.quitConfirmed = f.mailbox().CloseSessions();
    out.log = f.logRows();
    out.errors = f.view.errors;
    const QDir backups(QString::fromStdString(f.state.BackupFolder));
    for (const QString& name : backups.entryList(QDir::Files))
        out.backups[name] = f.readFile((backups.filePath(name)).toStdString());
    out.messageFile = f.readFile(f.state.ProgramFolder + "msg.eml");
    out.left = server.Messages();
    out.headerCommands = WithoutPassword(server.SessionLines(1));
    out.retrievalCommands = WithoutPassword(server.SessionLines(2));
    return out;
}

void CompareOutcomes(const Outcome& lockStep, const Outcome& pipelined) {
    QCOMPARE(pipelined.good, lockStep.good);
    QCOMPARE(pipelined.bad, lockStep.bad);
    QCOMPARE(pipelined.deleteRunDone, lockStep.deleteRunDone);
    QCOMPARE(pipelined.quitConfirmed, lockStep.quitConfirmed);
    QCOMPARE(pipelined.deleted, lockStep.deleted);
    QCOMPARE(pipelined.log, lockStep.log);
    QCOMPARE(pipelined.errors, lockStep.errors);
    QCOMPARE(pipelined.backups.keys(), lockStep.backups.keys());
    QCOMPARE(pipelined.backups, lockStep.backups);
    QCOMPARE(pipelined.messageFile, lockStep.messageFile);
    QCOMPARE(pipelined.left, lockStep.left);
}

}  // namespace

class TestMailboxPipelined : public QObject {
    Q_OBJECT
private slots:
    void pipelinedRunEqualsLockStep_data();
    void pipelinedRunEqualsLockStep();
    void refusedDeleInAPipelinedRun();
    void deletionsReportedOnlyAfterQuit_data();
    void deletionsReportedOnlyAfterQuit();
    void headerRefusesADeleTheRetrievalSessionTakes();
    void headerSessionLostWhileCopiesAreFetched();
    void pendingDeletionsSettledAtTheNextLogin_data();
    void pendingDeletionsSettledAtTheNextLogin();
    void stoppedScanKeepsItsRowsAndDeletesNothing();
    void scannedTotalSaturatesAndStaysOnFailure();
};

void TestMailboxPipelined::pipelinedRunEqualsLockStep_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<bool>("sameCommands");
    QTest::newRow("level 0") << 0 << Faults{} << true;
    QTest::newRow("level 2, texts read") << 2 << Faults{} << true;
    // After a failure the requests already answered behind it are asked again,
    // so only the outcome is the same here, not the commands.
    QTest::newRow("level 2, no UIDL: the header session reads the texts")
        << 2 << Faults([](FaultPop3Server& s) { s.SetNoUidl(true); }) << false;
    QTest::newRow("level 2, a refused RETR passes its mail")
        << 2 << Faults([](FaultPop3Server& s) { s.RefuseAt("RETR 6"); }) << false;
    QTest::newRow("level 2, a refused UIDL")
        << 2 << Faults([](FaultPop3Server& s) { s.RefuseAt("UIDL 11"); }) << false;
    QTest::newRow("locked maildrop: the header session reads the texts")
        << 2 << Faults([](FaultPop3Server& s) { s.SetOneSessionAtATime(true); }) << true;
    QTest::newRow("DELE refused in the middle")
        << 2 << Faults([](FaultPop3Server& s) { s.RefuseAt("DELE 9"); }) << false;
    QTest::newRow("connection lost in the delete run")
        << 0 << Faults([](FaultPop3Server& s) { s.DropAt("DELE 7"); }) << false;
    QTest::newRow("connection lost in the scan")
        << 2 << Faults([](FaultPop3Server& s) { s.DropAt("TOP 12 0"); }) << false;
    QTest::newRow("TOP refused in the scan")
        << 0 << Faults([](FaultPop3Server& s) { s.RefuseAt("TOP 8 0"); }) << false;
}

void TestMailboxPipelined::pipelinedRunEqualsLockStep() {
    QFETCH(int, level);
    QFETCH(Faults, faults);
    QFETCH(bool, sameCommands);
    const QList<QByteArray> mails = MixedMailbox(23);
    const Outcome lockStep = CleanAsAutopilot(false, level, mails, faults);
    const Outcome pipelined = CleanAsAutopilot(true, level, mails, faults);
    QVERIFY(!lockStep.pipelined);
    QVERIFY(pipelined.pipelined);
    CompareOutcomes(lockStep, pipelined);
    if (sameCommands) {
        QCOMPARE(Sorted(pipelined.headerCommands), Sorted(lockStep.headerCommands));
        QCOMPARE(Sorted(pipelined.retrievalCommands), Sorted(lockStep.retrievalCommands));
    }
    // Whatever was reported deleted is gone from the server, and nothing else.
    QCOMPARE(mails.size() - pipelined.left.size(), pipelined.deleted.size());
}

// The header session refuses DELE 3 while 4 and 5 are already on the wire: the
// run stops there as one at a time would, the server keeps only the marks of
// 1 and 2, and no copy of 4 or 5 is left.
void TestMailboxPipelined::refusedDeleInAPipelinedRun() {
    QList<QByteArray> mails;
    for (int i = 1; i <= 5; ++i)
        mails.append(DeliveredMail("a@spam.example", "spam " + QByteArray::number(i)));
    const Outcome out = CleanAsAutopilot(true, 0, mails, [](FaultPop3Server& s) { s.RefuseAt("DELE 3"); });
    QVERIFY(out.pipelined);
    QVERIFY(!out.deleteRunDone);
    QCOMPARE(out.errors, QStringList{"-ERR refused"});
    QCOMPARE(out.left, mails.mid(2));
    QCOMPARE(out.deleted, (QStringList{"1 2026-12-16 spam 1", "2 2026-12-16 spam 2"}));
    QCOMPARE(out.backups.keys(),
             (QStringList{"2026-12-16 spam 1.eml", "2026-12-16 spam 2.eml", "2026-12-16 spam 3.eml"}));
    QVERIFY(out.log.contains("Auto delete   |2026-12-16 spam 1"));
    QVERIFY(!out.log.join('\n').contains("Auto delete   |2026-12-16 spam 3"));
}

// The header session refuses DELE 3 while the retrieval session would take
// it: the retrieval session is never asked to, so mail 3 survives both QUITs
// and every mail that went is logged.
void TestMailboxPipelined::headerRefusesADeleTheRetrievalSessionTakes() {
    QList<QByteArray> mails;
    for (int i = 1; i <= 5; ++i)
        mails.append(DeliveredMail("a@spam.example", "spam " + QByteArray::number(i)));
    for (const bool pipelining : {false, true}) {
        const Outcome out = CleanAsAutopilot(pipelining, 0, mails,
                                             [](FaultPop3Server& s) { s.RefuseInSession(1, "DELE 3"); });
        QVERIFY(!out.deleteRunDone);
        QVERIFY(!out.retrievalCommands.contains("DELE 3"));
        QCOMPARE(Starting(out.retrievalCommands, "DELE"), (QList<QByteArray>{"DELE 1", "DELE 2"}));
        QCOMPARE(out.left, mails.mid(2));
        QCOMPARE(out.deleted, (QStringList{"1 2026-12-16 spam 1", "2 2026-12-16 spam 2"}));
        QCOMPARE(out.log.filter("Auto delete"),
                 (QStringList{"Auto delete   |2026-12-16 spam 1", "Auto delete   |2026-12-16 spam 2"}));
    }
}

// The header session drops while the backup copies are fetched through it (a
// maildrop locked for one session): the grids are emptied under the delete
// run, which stops with the error instead of reading rows that are gone.
void TestMailboxPipelined::headerSessionLostWhileCopiesAreFetched() {
    QList<QByteArray> mails;
    for (int i = 1; i <= 3; ++i)
        mails.append(DeliveredMail("a@spam.example", "spam " + QByteArray::number(i)));
    for (const QByteArray& dropAt : {QByteArray("RETR 1"), QByteArray("RETR 2")}) {
        const Outcome out = CleanAsAutopilot(true, 0, mails, [&](FaultPop3Server& s) {
            s.SetOneSessionAtATime(true);
            s.DropAt(dropAt);
        });
        QCOMPARE(out.bad, (QStringList{"1:1", "2:1", "3:1"}));
        QVERIFY(!out.deleteRunDone);
        QVERIFY(!out.errors.isEmpty());
        QCOMPARE(out.left, mails);
        QVERIFY(out.deleted.isEmpty());
        QVERIFY2(!out.log.join('\n').contains("Auto delete"), qPrintable(out.log.join('\n')));
        QVERIFY(Starting(out.headerCommands, "DELE").isEmpty());
    }
}

// A run that died after the server accepted QUIT (or whose QUIT went
// unanswered) before its log rows were saved leaves its deletions in the
// journal; the next login to that account settles them by UIDL: a mail no
// longer listed gets its "Auto delete" row, one still listed none.
void TestMailboxPipelined::pendingDeletionsSettledAtTheNextLogin_data() {
    QTest::addColumn<bool>("quitAnswered");
    QTest::newRow("killed between QUIT and the log save") << true;
    QTest::newRow("QUIT unanswered: nothing deleted") << false;
}

void TestMailboxPipelined::pendingDeletionsSettledAtTheNextLogin() {
    QFETCH(bool, quitAnswered);
    struct Killed {};
    FaultPop3Server server;
    QVERIFY(server.Start());
    server.SetPipelining(true);
    server.SetOneSessionAtATime(true);
    if (!quitAnswered) server.SilenceAt("QUIT");
    QList<QByteArray> mails;
    for (int i = 1; i <= 3; ++i)
        mails.append(DeliveredMail(i == 2 ? "Ann <ann@friends.org>" : "a@spam.example", "mail " + QByteArray::number(i)));
    for (const QByteArray& mail : mails)
        server.AddMessage(mail);

    MailboxFixture f(server.Port());
    f.addListEntry(f.state.FriendTable, "ann@friends.org");
    f.state.SpamLevel = 0;
    f.state.AutoOn = true;
    f.mailbox().SetSessionConfig({.TimeoutMs = 1000});
    const DeletionJournal& journal = f.mailbox().Journal();
    // An entry of another account waits for that account's login.
    const PendingDeletion elsewhere{JournalAccount("other", "pop.example.org", 110), "u1", "2026-12-15 x"};
    QVERIFY(journal.Add({elsewhere}));
    f.mailbox().BeforeDeletionsLogged = [] { throw Killed{}; };
    QVERIFY(f.mailbox().ConnectHeader(false));
    f.mailbox().GetMail();
    QCOMPARE(f.mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Marked);
    bool killed = false;
    try {
        f.mailbox().CloseSessions();
    } catch (const Killed&) {
        killed = true;
    }
    QCOMPARE(killed, quitAnswered);
    QCOMPARE(server.Messages().size(), quitAnswered ? 1 : 3);
    std::vector<PendingDeletion> pending;
    QVERIFY(journal.Read(pending));
    QCOMPARE(pending.size(), std::size_t(3));

    // The next start: a new program on the same folder logs in to the account.
    server.ClearLineFaults();
    Veltrix next(f.dir.path().toStdString(), &f.clock);
    RecordingView view;
    next.ShowOn(view);
    next.State().Account = f.state.Account;
    next.State().AutoOn = true;  // log in only, no scan
    QVERIFY(next.Box().ConnectHeader(false));
    const QStringList expected =
        quitAnswered ? QStringList{"Auto delete   |2026-12-16 mail 1", "Auto delete   |2026-12-16 mail 3"}
                     : QStringList{};
    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(f.state.LogFile));
    QStringList autoDeletes;
    for (int r = 2; r <= log.RecordCount(); ++r) {
        log.GoToRecord(r);
        if (log.GetFieldValue("Event") == LogAutoDelete)
            autoDeletes.append(
                QString::fromStdString(log.GetFieldValue("Event") + "|" + log.GetFieldValue("Subject")));
    }
    QCOMPARE(autoDeletes, expected);
    QVERIFY2(view.errors.isEmpty(), qPrintable(view.errors.join('\n')));
    QVERIFY(journal.Read(pending));
    QVERIFY(pending == std::vector<PendingDeletion>{elsewhere});
    next.Box().CloseSessions();
}

// Without a QUIT answered "+OK" the server deleted nothing: nothing is
// reported, no "Auto delete" row is written, and the user is told. The
// retrieval session is locked out, so only the header session marks.
void TestMailboxPipelined::deletionsReportedOnlyAfterQuit_data() {
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<QString>("reason");
    QTest::newRow("QUIT refused") << Faults([](FaultPop3Server& s) { s.RefuseAt("QUIT"); })
                                  << QString("-ERR refused");
    QTest::newRow("QUIT unanswered") << Faults([](FaultPop3Server& s) { s.SilenceAt("QUIT"); })
                                     << QString("no reply");
    QTest::newRow("closed at QUIT") << Faults([](FaultPop3Server& s) { s.DropAt("QUIT"); })
                                    << QString("the connection closed before the reply");
    QTest::newRow("closed after the DELE") << Faults([](FaultPop3Server& s) { s.CloseAfter("DELE 2"); })
                                           << QString("the connection closed before");
}

void TestMailboxPipelined::deletionsReportedOnlyAfterQuit() {
    QFETCH(Faults, faults);
    QFETCH(QString, reason);
    QList<QByteArray> mails;
    for (int i = 1; i <= 2; ++i)
        mails.append(DeliveredMail("a@spam.example", "spam " + QByteArray::number(i)));
    for (const bool pipelining : {false, true}) {
        const Outcome out = CleanAsAutopilot(pipelining, 0, mails, [&](FaultPop3Server& s) {
            s.SetOneSessionAtATime(true);
            faults(s);
        });
        QCOMPARE(out.bad, (QStringList{"1:1", "2:1"}));
        QVERIFY(out.deleteRunDone);
        QVERIFY(!out.quitConfirmed);
        QCOMPARE(out.left, mails);
        QVERIFY(out.deleted.isEmpty());
        QVERIFY2(!out.log.join('\n').contains("Auto delete"), qPrintable(out.log.join('\n')));
        QVERIFY2(out.errors.join('\n').contains(reason), qPrintable(out.errors.join('\n')));
        QVERIFY(out.log.constLast().startsWith("Autopilot Error|The server did not carry out the deletions"));
        QCOMPARE(out.backups.size(), 2);  // copies made before QUIT stay
    }
}

// "Stop" while a pipelined scan runs: the rows judged so far stay, the session
// stays open and idle, and nothing is deleted or counted.
void TestMailboxPipelined::stoppedScanKeepsItsRowsAndDeletesNothing() {
    FaultPop3Server server;
    QVERIFY(server.Start());
    server.SetPipelining(true);
    for (int i = 1; i <= 200; ++i)
        server.AddMessage(DeliveredMail("a@spam.example", "spam " + QByteArray::number(i)));
    MailboxFixture f(server.Port());
    f.state.SpamLevel = 0;
    f.state.Config.Current().CleanedCount = 7;
    f.view.onStatus = [&](const QString& status) {
        if (status == "T123|3|T124|200") f.mailbox().StopScan();
    };
    f.mailbox().Connect();
    QTRY_VERIFY(!f.mailbox().RetrievalSession().IsBusy());

    const int rows = f.rows(f.bad()).size();
    QVERIFY2(rows >= 3 && rows < 200, qPrintable(QString::number(rows)));
    QVERIFY(f.scan().Connected);
    QVERIFY(f.scan().MailboxIdle);
    QVERIFY(!f.mailbox().ScanRunning());
    QCOMPARE(f.view.statuses.last(), QString("T126|%1|T127").arg(rows));
    QCOMPARE(f.state.Config.Current().CleanedCount, 7);
    QVERIFY(f.view.errors.isEmpty());
    f.mailbox().CloseSessions();
    QTRY_COMPARE(server.Messages().size(), 200);
}

void TestMailboxPipelined::scannedTotalSaturatesAndStaysOnFailure() {
    FaultPop3Server server;
    QVERIFY(server.Start());
    server.SetPipelining(true);
    for (int i = 1; i <= 3; ++i)
        server.AddMessage(DeliveredMail("a@spam.example", "spam " + QByteArray::number(i)));
    MailboxFixture f(server.Port());
    f.state.SpamLevel = 0;
    f.state.Config.Current().CleanedCount = INT_MAX - 1;
    f.mailbox().Connect();
    QCOMPARE(f.state.Config.Current().CleanedCount, INT_MAX);
    TMlb2 conf;
    conf.Separator = ',';
    QVERIFY(conf.LoadCsv(f.state.Config.ConfFile()));
    conf.GoToRecord(1);
    QCOMPARE(conf.GetFieldValue("Nmbrcleaned"), std::to_string(INT_MAX));

    f.mailbox().Connect();  // "Disconnect"
    f.state.Config.Current().CleanedCount = 10;
    // Mail 2 refused both ways (TOP, then RETR for its header), and read from the server.
    f.state.Config.Current().KeepHeaders = false;
    server.RefuseAt("TOP 2 0");
    server.RefuseAt("RETR 2");
    f.mailbox().Connect();
    QCOMPARE(f.view.errors, QStringList{"-ERR refused"});
    QCOMPARE(f.rows(f.bad()), QStringList{"1:1"});
    QCOMPARE(f.state.Config.Current().CleanedCount, 10);
}

QTEST_GUILESS_MAIN(TestMailboxPipelined)
#include "test_mailbox_pipelined.moc"
