// The mailbox against a small POP3 server of our own: the header scan, the two
// sessions, deleting and undeleting, retrieval and the faults a real server
// rarely shows (silence, refusals, dropped connections, an over-long line).

#include "mailboxfixture.h"
#include "support/faultpop3server.h"
#include "support/testmail.h"

#include "mailbox/plainlogins.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <algorithm>

namespace {

QList<QByteArray> Commands(const QList<QByteArray>& lines) {
    QList<QByteArray> out;
    for (const QByteArray& line : lines)
        out.append(line.startsWith("PASS") ? QByteArray("PASS") : line);
    return out;
}

// The lines that are one of these commands, e.g. {"RETR", "DELE"}.
QList<QByteArray> Only(const QList<QByteArray>& lines, const QList<QByteArray>& commands) {
    QList<QByteArray> out;
    for (const QByteArray& line : lines)
        if (commands.contains(line.split(' ').constFirst())) out.append(line);
    return out;
}

QList<QByteArray> Sorted(QList<QByteArray> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

class TestMailbox : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void scanFillsGridsInOrder();
    void emptyMailbox();
    void unwritableConfIsReportedAndScanGoesOn();
    void placeholderAccountOpensEditor();
    void refusedWhileAutopilotOn();
    void disconnectDuringScanDoesNothing();
    void disconnectEmptiesGridsAndCaptions();
    void secondScanReopensHeaderSession();
    void deleteTickedThenDisconnect();
    void deleteWithNothingTicked();
    void undeleteBeforeDisconnect();
    void undeleteWhileNotConnected();
    void refusedDeleStopsTheRun();
    void droppedConnectionDuringScan();
    void droppedConnectionDuringDeleteRun();
    void refusedLoginThenRetry();
    void failedLoginIsExplained_data();
    void failedLoginIsExplained();
    void overLongHeaderLineIsMarked_data();
    void overLongHeaderLineIsMarked();
    void headerOverTheReplyLimitIsMarked_data();
    void headerOverTheReplyLimitIsMarked();
    void lockedMailboxWorksOnOneSession();
    void textStageOverSeveralChunks_data();
    void textStageOverSeveralChunks();
    void retrievalWritesMessageFile();
    void silentRetrievalTimesOut();
    void serverSilentInTheScanIsToldInWords_data();
    void serverSilentInTheScanIsToldInWords();
    void disconnectDuringRetrievalLoginLogsNothing();
    void plainTextAnswersRemembered();
    void deleteRunWithAnotherNumbering_data();
    void deleteRunWithAnotherNumbering();
    void textScanWithAnotherNumbering_data();
    void textScanWithAnotherNumbering();
    void readingAnotherNumberingGoesThroughHeaderSession();
    void serverWithoutUidlReadsTextsOnHeaderSession();
    void serverQuirksGiveTheSameRows_data();
    void serverQuirksGiveTheSameRows();
    void refusedSecondQuitAfterTheFirstCarriedTheDeletions_data();
    void refusedSecondQuitAfterTheFirstCarriedTheDeletions();
    void backupCopiesOfAnotherNumberingComeFromHeaderSession();

private:
    std::unique_ptr<FaultPop3Server> server;
    std::unique_ptr<MailboxFixture> f;
    Mailbox::ConnectOutcome connected = Mailbox::ConnectOutcome::LoginFailed;  // of the last connectAndScan
    void connectAndScan(int spamLevel = 0);
    void connectAndScanWithRetrieval(int spamLevel = 0);
    QList<QByteArray> scanThenReopenRetrieval(bool secondDeletedElsewhere);
};

void TestMailbox::init() {
    server = std::make_unique<FaultPop3Server>();
    QVERIFY(server->Start());
    f = std::make_unique<MailboxFixture>(server->Port());
    QVERIFY(f->isValid());
    f->addListEntry(f->state.FriendTable, "ann@friends.org");
}

void TestMailbox::cleanup() {
    f.reset();
    server.reset();
}

// "Clean mails", then wait until the retrieval session's login has ended, so
// what a test does next does not depend on how fast that login was.
void TestMailbox::connectAndScan(int spamLevel) {
    f->state.SpamLevel = spamLevel;
    connected = f->mailbox().Connect();
    QTRY_VERIFY(!f->mailbox().RetrievalSession().IsBusy());
}

// The same, with the retrieval session logged in too (at level 0 the scan has
// no work for it; reading a mail for the window opens it).
void TestMailbox::connectAndScanWithRetrieval(int spamLevel) {
    connectAndScan(spamLevel);
    QVERIFY(f->mailbox().OpenRetrievalAndWait());
}

void TestMailbox::scanFillsGridsInOrder() {
    server->AddMessage(DeliveredMail("Ann <ann@friends.org>", "lunch"));
    server->AddMessage(
        DeliveredMail("Shop <deals@shop.example>", "offer", "Hi\r\n", "Content-Type: text/html\r\n"));
    server->AddMessage(DeliveredMail("Bob <bob@else.example>", "hello"));
    connectAndScan(0);

    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QCOMPARE(f->rows(f->good()), QStringList{"1:0"});
    QCOMPARE(f->rows(f->bad()), (QStringList{"2:1", "3:1"}));
    QCOMPARE(f->good().NextFreeRow(), 2);
    QCOMPARE(f->bad().NextFreeRow(), 3);
    QCOMPARE(f->bad().Cell(ColMarker, 1), std::string("x"));  // text/html
    QCOMPARE(f->bad().Cell(ColMarker, 2), std::string());
    QCOMPARE(f->bad().Cell(ColSubject, 1), std::string(" offer"));
    QCOMPARE(f->bad().Cell(ColDate, 1), std::string("2026-12-14"));
    QCOMPARE(connected, Mailbox::ConnectOutcome::Scanned);
    QCOMPARE(f->mailbox().LastScan(), Mailbox::ScanOutcome::Done);
    QVERIFY(f->scan().Connected);
    QVERIFY(f->scan().MailboxIdle);
    QCOMPARE(f->view.face, ConnectFace::Disconnect);
    QCOMPARE(f->view.statuses.last(), QString("T126|3|T127"));
    QVERIFY(f->view.statuses.contains("T118|3|T119"));
    QVERIFY(f->view.statuses.contains("T123|2|T124|3"));

    // Header session: every id and size in one listing each, then only the headers.
    QCOMPARE(Commands(server->SessionLines(1)),
             (QList<QByteArray>{"CAPA", "USER tester", "PASS", "STAT", "UIDL", "LIST", "TOP 1 0", "TOP 2 0",
                                "TOP 3 0"}));
    // The cleaned-mail total went to conf.csv before the first message.
    TMlb2 conf;
    conf.Separator = ',';
    QVERIFY(conf.LoadCsv(f->state.Config.ConfFile()));
    conf.GoToRecord(1);
    QCOMPARE(conf.GetFieldValue("Nmbrcleaned"), std::string("3"));
}

// conf.csv cannot be replaced (a folder stands in its place): the cleaned-mail
// count is not stored, the user is told which file, and the scan goes on.
void TestMailbox::unwritableConfIsReportedAndScanGoesOn() {
    server->AddMessage(DeliveredMail("Ann <ann@friends.org>", "lunch"));
    const QString conf = QString::fromStdString(f->state.Config.ConfFile());
    QVERIFY(QFile::remove(conf));
    QVERIFY(QDir().mkpath(conf + "/blocked"));
    connectAndScan(0);

    QCOMPARE(f->view.errors, QStringList{"Cannot write " + conf});
    QCOMPARE(f->rows(f->good()), QStringList{"1:0"});
    QVERIFY(f->scan().MailboxIdle);
}

void TestMailbox::emptyMailbox() {
    connectAndScan();
    QVERIFY(f->view.errors.isEmpty());
    QCOMPARE(f->good().NextFreeRow(), 1);
    QCOMPARE(f->bad().NextFreeRow(), 1);
    QVERIFY(f->rows(f->good()).isEmpty());
    QCOMPARE(f->view.statuses.last(), QString("T126|0|T127"));
    QCOMPARE(f->view.face, ConnectFace::Disconnect);
}

void TestMailbox::placeholderAccountOpensEditor() {
    f->state.Account.CurEmail = PlaceholderEmail;
    QCOMPARE(f->mailbox().Connect(), Mailbox::ConnectOutcome::NoAccount);
    QCOMPARE(f->view.accountEditorOpened, 1);
    QVERIFY(server->Received().isEmpty());
    QVERIFY(!f->scan().Connected);
}

void TestMailbox::refusedWhileAutopilotOn() {
    f->state.AutoOn = true;
    QCOMPARE(f->mailbox().Connect(), Mailbox::ConnectOutcome::AutopilotOn);
    QCOMPARE(f->view.statuses, QStringList{"T116"});
    QVERIFY(server->Received().isEmpty());
}

void TestMailbox::disconnectDuringScanDoesNothing() {
    server->AddMessage(DeliveredMail("a@b.example", "one"));
    server->AddMessage(DeliveredMail("c@d.example", "two"));
    int clicks = 0;
    f->view.onStatus = [&](const QString& status) {
        if (status.startsWith("T123|")) {  // reading a message: the scan is under way
            ++clicks;
            QCOMPARE(f->mailbox().Connect(), Mailbox::ConnectOutcome::Busy);
        }
    };
    connectAndScan();
    QCOMPARE(clicks, 2);
    QCOMPARE(f->rows(f->bad()), (QStringList{"1:1", "2:1"}));
    QVERIFY(f->scan().Connected);
    QVERIFY(!Commands(server->SessionLines(1)).contains("QUIT"));
}

void TestMailbox::disconnectEmptiesGridsAndCaptions() {
    for (int i = 0; i < 15; ++i)
        server->AddMessage(DeliveredMail("x@spam.example", "bulk " + QByteArray::number(i)));
    connectAndScan();
    QCOMPARE(f->rows(f->bad()).size(), 15);
    QVERIFY(f->bad().CaptionsShifted());
    QVERIFY(!f->good().CaptionsShifted());

    f->mailbox().Connect();  // "Disconnect"
    QVERIFY(!f->scan().Connected);
    QVERIFY(!f->scan().PopOpen);
    QCOMPARE(f->bad().RowCount(), 2);
    QVERIFY(f->rows(f->bad()).isEmpty());
    QVERIFY(!f->bad().HasCheckBox(1));
    QVERIFY(!f->bad().CaptionsShifted());
    QCOMPARE(f->view.face, ConnectFace::CleanMails);
    QCOMPARE(f->scan().ScanNumber, 1);
    QVERIFY(Commands(server->SessionLines(1)).endsWith("QUIT"));
    QCOMPARE(server->SessionCount(), 1);      // at level 0 the retrieval session had no work
    QCOMPARE(server->Messages().size(), 15);  // nothing was marked
    QCOMPARE(f->view.statuses.last(), QString("T%1").arg(Row(TextId::DisconnectedNothingDeleted)));
}

void TestMailbox::secondScanReopensHeaderSession() {
    server->AddMessage(DeliveredMail("x@spam.example", "one"));
    server->AddMessage(DeliveredMail("y@spam.example", "two"));
    f->state.AutoOn = true;  // only the autopilot scans twice in one session
    f->state.SpamLevel = 0;
    QVERIFY(f->mailbox().ConnectHeader(false));
    QCOMPARE(f->mailbox().GetMail(), Mailbox::ScanOutcome::Done);
    server->AddMessage(DeliveredMail("z@spam.example", "three"));

    QCOMPARE(f->mailbox().GetMail(), Mailbox::ScanOutcome::Done);
    QVERIFY(f->view.statuses.contains("T121"));
    QCOMPARE(f->rows(f->bad()), (QStringList{"1:1", "2:1", "3:1"}));
    QCOMPARE(f->scan().MessageCount, 3);
    QVERIFY(f->scan().Connected);
    QCOMPARE(server->SessionLines(1).last(), QByteArray("QUIT"));
    // The headers of the first scan come from the cache: only the new mail's is read.
    QCOMPARE(Commands(server->SessionLines(2)),
             (QList<QByteArray>{"CAPA", "USER tester", "PASS", "STAT", "UIDL", "LIST", "TOP 3 0"}));
}

void TestMailbox::deleteTickedThenDisconnect() {
    const QByteArray keep1 = DeliveredMail("a@spam.example", "first");
    const QByteArray gone2 = DeliveredMail("b@spam.example", "second");
    const QByteArray keep3 = DeliveredMail("c@spam.example", "third");
    const QByteArray gone4 = DeliveredMail("d@spam.example", "fourth");
    for (const QByteArray& m : {keep1, gone2, keep3, gone4})
        server->AddMessage(m);
    connectAndScanWithRetrieval();
    f->bad().SetChecked(2, true);
    f->bad().SetChecked(4, true);

    QCOMPARE(f->mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Marked);
    QCOMPARE(f->rows(f->bad()), (QStringList{"1:1", "3:1"}));
    QCOMPARE(f->bad().NextFreeRow(), 3);
    QVERIFY(f->scan().DeletedSome);
    QVERIFY(f->view.statuses.contains("T134|2|T127"));
    // Marked, not yet deleted: the status says so and names the next step.
    QCOMPARE(f->view.statuses.last(), QString("T134|2|T%1").arg(Row(TextId::MarkedUntilDisconnect)));
    QVERIFY(f->logRows().isEmpty());  // manual deletions are not logged
    QCOMPARE(QDir(QString::fromStdString(f->state.BackupFolder)).entryList(QDir::Files).size(), 0);

    // Both sessions mark both rows (the header session's DELE go first, as one run).
    QCOMPARE(Only(server->SessionLines(1), {"DELE"}), (QList<QByteArray>{"DELE 2", "DELE 4"}));
    QCOMPARE(Only(server->SessionLines(2), {"DELE"}), (QList<QByteArray>{"DELE 2", "DELE 4"}));
    QCOMPARE(server->Messages().size(), 4);  // marked only, until QUIT

    f->mailbox().Connect();  // "Disconnect"
    QTRY_COMPARE(server->Messages(), (QList<QByteArray>{keep1, keep3}));
    QVERIFY(!f->scan().DeletedSome);
    QCOMPARE(f->view.statuses.last(), QString("T%1|2").arg(Row(TextId::DisconnectedDeleted)));
}

void TestMailbox::deleteWithNothingTicked() {
    server->AddMessage(DeliveredMail("a@spam.example", "first"));
    connectAndScan();
    QCOMPARE(f->mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Marked);
    QCOMPARE(f->rows(f->bad()), QStringList{"1:1"});
    QVERIFY(f->scan().DeletedSome);
    // Nothing marked: no next step to name.
    QCOMPARE(f->view.statuses.last(), QString("T134|0|T127"));
    for (const FaultPop3Server::Line& line : server->Received())
        QVERIFY(!line.text.startsWith("DELE"));
}

void TestMailbox::undeleteBeforeDisconnect() {
    server->AddMessage(DeliveredMail("a@spam.example", "first"));
    server->AddMessage(DeliveredMail("b@spam.example", "second"));
    connectAndScanWithRetrieval();
    f->bad().SetChecked(1, true);
    f->bad().SetChecked(2, true);
    QCOMPARE(f->mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Marked);
    QCOMPARE(f->bad().UsedRows(), 0);
    QCOMPARE(f->bad().RowCount(), 2);  // the emptied grid keeps its blank first row

    f->mailbox().Undelete();
    QVERIFY(f->view.statuses.contains("T141"));
    QCOMPARE(f->view.statuses.last(), QString("T139"));
    QVERIFY(server->SessionLines(1).contains("RSET"));
    QVERIFY(server->SessionLines(2).contains("RSET"));
    QVERIFY(f->scan().DeletedSome);

    f->mailbox().Connect();
    QTRY_VERIFY(server->SessionLines(2).contains("QUIT"));
    QCOMPARE(server->Messages().size(), 2);
}

void TestMailbox::undeleteWhileNotConnected() {
    f->mailbox().Undelete();
    QCOMPARE(f->view.statuses, QStringList{"T140"});
    QVERIFY(server->Received().isEmpty());
}

void TestMailbox::refusedDeleStopsTheRun() {
    for (const char* s : {"one", "two", "three"})
        server->AddMessage(DeliveredMail("a@spam.example", s));
    server->RefuseAt("DELE 2");
    connectAndScanWithRetrieval();
    for (int r = 1; r <= 3; ++r)
        f->bad().SetChecked(r, true);

    QCOMPARE(f->mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Stopped);
    QVERIFY(f->view.statuses.contains("T129"));
    QCOMPARE(f->view.errors, QStringList{"-ERR refused"});
    QCOMPARE(f->rows(f->bad()), (QStringList{"1:1", "2:1", "3:1"}));
    QVERIFY(!f->scan().DeletedSome);
    QVERIFY(!server->SessionLines(1).contains("DELE 3"));
    // The retrieval session marks only what the header session marked: it is
    // never asked for the refused mail, so its QUIT cannot delete it.
    QCOMPARE(Only(server->SessionLines(2), {"DELE"}), QList<QByteArray>{"DELE 1"});
    QVERIFY(f->logRows().isEmpty());
}

void TestMailbox::droppedConnectionDuringScan() {
    for (const char* s : {"one", "two", "three"})
        server->AddMessage(DeliveredMail("a@spam.example", s));
    server->DropAt("TOP 2 0");
    connectAndScan();

    QCOMPARE(f->view.errors.size(), 1);
    QVERIFY(!f->scan().Connected);
    QVERIFY(f->rows(f->bad()).isEmpty());  // the closed session took its rows along
    QVERIFY(f->scan().MailboxIdle);
    QCOMPARE(server->Messages().size(), 3);

    server->ClearLineFaults();
    f->mailbox().Connect();  // the next "Clean mails" scans afresh
    QCOMPARE(f->rows(f->bad()).size(), 3);
}

void TestMailbox::droppedConnectionDuringDeleteRun() {
    for (const char* s : {"one", "two", "three"})
        server->AddMessage(DeliveredMail("a@spam.example", s));
    connectAndScan();
    for (int r = 1; r <= 3; ++r)
        f->bad().SetChecked(r, true);
    server->DropAt("DELE 2");

    QCOMPARE(f->mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Stopped);
    QCOMPARE(f->view.errors.size(), 1);
    QVERIFY(!f->scan().DeletedSome);
    QVERIFY(!f->scan().Connected);
    f->mailbox().CloseSessions();
    // Without QUIT the server keeps every message, the one marked before the drop too.
    QCOMPARE(server->Messages().size(), 3);
}

void TestMailbox::refusedLoginThenRetry() {
    server->AddMessage(DeliveredMail("a@spam.example", "one"));
    server->SetRefuseLogin(true);
    connectAndScan();
    QCOMPARE(f->view.errors.size(), 1);
    QVERIFY(f->view.errors.first().startsWith("Authentication failed"));
    QVERIFY(!f->view.errors.first().contains("s3cret-Pass"));
    QVERIFY(!f->scan().Connected);
    QVERIFY(f->rows(f->bad()).isEmpty());

    server->SetRefuseLogin(false);
    f->view.errors.clear();
    QTRY_VERIFY(!f->mailbox().RetrievalSession().IsBusy());
    f->mailbox().Connect();
    QVERIFY(f->view.errors.isEmpty());
    QCOMPARE(f->rows(f->bad()), QStringList{"1:1"});
}

// A login that fails says in words what went wrong and what to try; the
// client's or the server's own text stays as the detail.
void TestMailbox::failedLoginIsExplained_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("advice");
    QTest::addColumn<QString>("detail");
    const auto text = [](TextId id) { return QStringLiteral("T%1").arg(Row(id)); };
    QTest::newRow("wrong password") << "refuse login" << text(TextId::FailureWrongPassword)
                                    << "Authentication failed: -ERR invalid login";
    QTest::newRow("nothing listens") << "closed port" << text(TextId::FailureRefused) << "Connection Failed";
    // The seconds the server had: 300 ms make one.
    QTest::newRow("silent after the greeting")
        << "silent" << text(TextId::NoAnswerBefore) + "|1|" + text(TextId::NoAnswerAfter) << "426 Timeout";
}

void TestMailbox::failedLoginIsExplained() {
    QFETCH(QString, fault);
    QFETCH(QString, advice);
    QFETCH(QString, detail);
    server->AddMessage(DeliveredMail("a@spam.example", "one"));
    if (fault == "refuse login") server->SetRefuseLogin(true);
    if (fault == "silent") {
        server->SilenceAt("CAPA");
        f->mailbox().SetSessionConfig({.TimeoutMs = 300});
    }
    if (fault == "closed port") {
        const quint16 port = server->Port();
        server.reset();
        f->state.Account.CurPort = port;
    }
    f->state.SpamLevel = 0;
    f->mailbox().Connect();
    QCOMPARE(f->view.failures.size(), 1);
    QVERIFY2(f->view.failures.first().startsWith(advice + '|' + detail),
             qPrintable(f->view.failures.first()));
    QVERIFY(!f->scan().Connected);
    // Nothing was marked, so no text says the server removes mails.
    QVERIFY(!f->view.statuses.contains(QStringLiteral("T%1").arg(Row(TextId::Disconnected))));
}

// A header line too long to read costs that one mail its full header, not
// the scan: its row says so and the mails after it are read.
void TestMailbox::overLongHeaderLineIsMarked_data() {
    QTest::addColumn<bool>("pipelining");
    QTest::addColumn<bool>("onlyTheLongLine");
    QTest::newRow("lock-step") << false << false;
    QTest::newRow("pipelined") << true << false;
    QTest::newRow("a header of one long line") << true << true;
}

void TestMailbox::overLongHeaderLineIsMarked() {
    QFETCH(bool, pipelining);
    QFETCH(bool, onlyTheLongLine);
    server->SetPipelining(pipelining);
    server->AddMessage(DeliveredMail("a@spam.example", "one"));
    server->AddMessage(DeliveredMail("b@spam.example", "two"));
    server->AddMessage(DeliveredMail("c@spam.example", "three"));
    if (onlyTheLongLine)
        server->OverLongLineAt("TOP 2 0");
    else
        server->OverLongHeaderLineAt("TOP 2 0");
    connectAndScan();

    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QVERIFY(f->scan().Connected);
    QCOMPARE(f->rows(f->bad()), (QStringList{"1:1", "2:1", "3:1"}));
    const std::string subject = f->bad().Cell(ColSubject, 2);
    QVERIFY2(subject.rfind("[header line too long]", 0) == 0, subject.c_str());
    QCOMPARE(QByteArray::fromStdString(f->bad().Cell(ColSubject, 3)), QByteArray(" three"));
    if (!onlyTheLongLine)
        QVERIFY(QByteArray::fromStdString(subject).endsWith(" long"));  // judged on the rest
}

// A header larger than a TOP reply may be costs that mail its full header
// too: the lines before the limit are judged, the row says so, and the scan
// reads the mails after it.
void TestMailbox::headerOverTheReplyLimitIsMarked_data() {
    QTest::addColumn<bool>("pipelining");
    QTest::newRow("lock-step") << false;
    QTest::newRow("pipelined") << true;
}

void TestMailbox::headerOverTheReplyLimitIsMarked() {
    QFETCH(bool, pipelining);
    server->SetPipelining(pipelining);
    Pop3ReplyLimits limits;
    limits.MaxReply = 4096;
    f->mailbox().SetSessionConfig({.Limits = limits});
    QByteArray padding;
    for (int i = 0; padding.size() < 3 * limits.MaxReply; ++i)
        padding += "Received: from relay" + QByteArray::number(i) + ".example by mx.example\r\n";
    server->AddMessage(DeliveredMail("a@spam.example", "one"));
    server->AddMessage(DeliveredMail("b@spam.example", "two", "Hello.\r\n", padding));
    server->AddMessage(DeliveredMail("c@spam.example", "three"));
    connectAndScan();

    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QVERIFY(f->scan().Connected);
    QCOMPARE(f->rows(f->bad()), (QStringList{"1:1", "2:1", "3:1"}));
    QCOMPARE(QByteArray::fromStdString(f->bad().Cell(ColSubject, 2)),
             QByteArray("[header line too long]  two"));
    QCOMPARE(QByteArray::fromStdString(f->bad().Cell(ColSubject, 3)), QByteArray(" three"));
}

// A server that locks the maildrop for one session refuses the retrieval
// session's login with "-ERR [IN-USE]": the header session reads the text,
// the log says once what the server does (not that the password failed), and
// later logins do not knock again.
void TestMailbox::lockedMailboxWorksOnOneSession() {
    f->addListEntry(f->state.BadTable, "viagra");
    server->AddMessage(DeliveredMail("Bob <bob@else.example>", "hello", "Cheap viagra here.\r\n"));
    server->SetOneSessionAtATime(true);
    connectAndScan(2);  // level 2 wants the whole text

    QVERIFY(f->view.errors.isEmpty());
    QCOMPARE(f->rows(f->bad()), QStringList{"1:13"});
    QVERIFY(server->SessionLines(1).contains("RETR 1"));
    QVERIFY(!server->SessionLines(2).contains("RETR 1"));
    const QStringList note{
        "Mailbox note  |The server 127.0.0.1 allows one session per mailbox "
        "(-ERR [IN-USE] Mailbox is locked by another POP3 session): "
        "the header session does all the work"};
    QCOMPARE(f->logRows(), note);
    QVERIFY(f->view.statuses.contains("T126|1|T127"));

    f->mailbox().Connect();  // "Disconnect"
    connectAndScan(2);
    QCOMPARE(f->rows(f->bad()), QStringList{"1:13"});
    QCOMPARE(server->SessionCount(), 3);  // the header sessions and one refused retrieval session
    QCOMPARE(f->logRows(), note);
}

// More mails than two chunks of headers, every other one bad only by its
// text: each text fetched beside the header reading goes with its own mail,
// and the rows come in message order, whether the texts come through the
// retrieval session or (a maildrop locked per session) the header session.
void TestMailbox::textStageOverSeveralChunks_data() {
    QTest::addColumn<bool>("oneSession");
    QTest::newRow("two sessions") << false;
    QTest::newRow("one session") << true;
}

void TestMailbox::textStageOverSeveralChunks() {
    QFETCH(bool, oneSession);
    const int count = 2500;
    f->addListEntry(f->state.BadTable, "viagra");
    QStringList good, bad;
    for (int n = 1; n <= count; ++n) {
        const QByteArray subject = "note " + QByteArray::number(n);
        const bool spam = n % 2 == 1 || n == 2048;  // 2048: the last mail of a chunk
        server->AddMessage(DeliveredMail("Bob <bob@else.example>", subject, spam ? "Cheap viagra.\r\n" : "Hello.\r\n"));
        (spam ? bad : good).append(QStringLiteral("%1:%2").arg(n).arg(spam ? ReasonBadWordInText : ReasonPassed));
    }
    server->SetOneSessionAtATime(oneSession);
    connectAndScan(2);
    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QCOMPARE(f->rows(f->bad()), bad);
    QCOMPARE(f->rows(f->good()), good);
    const QList<QByteArray> retrieval = server->SessionLines(2);
    const auto retrieved = std::count_if(retrieval.begin(), retrieval.end(),
                                         [](const QByteArray& line) { return line.startsWith("RETR "); });
    QCOMPARE(int(retrieved), oneSession ? 0 : count);
}

void TestMailbox::retrievalWritesMessageFile() {
    const QByteArray message = DeliveredMail("Bob <bob@else.example>", "dots", "..x\r\n.\r\nend\r\n");
    server->AddMessage(message);
    connectAndScanWithRetrieval(0);
    QVERIFY(f->scan().PopOpen);

    const std::optional<std::string> text = f->mailbox().RetrieveWholeText(1);
    QVERIFY(text.has_value());
    QCOMPARE(QByteArray::fromStdString(*text), message);  // unstuffed, CR LF lines, nothing decoded
    QCOMPARE(f->readFile(f->state.ProgramFolder + "msg.eml"), message);
    QCOMPARE(QFile::permissions(QString::fromStdString(f->state.ProgramFolder + "msg.eml")),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(f->scan().Command, PopCommand::Retr);
    QCOMPARE(f->view.messagesShown, 1);
    QCOMPARE(f->mailbox().MessageText().front(), std::string("Return-Path: <x@y>"));
}

void TestMailbox::silentRetrievalTimesOut() {
    server->AddMessage(DeliveredMail("a@b.example", "one"));
    server->AddMessage(DeliveredMail("c@d.example", "two"));
    f->mailbox().SetSessionConfig({.TimeoutMs = 300});
    connectAndScanWithRetrieval(0);
    QVERIFY(f->scan().PopOpen);
    QVERIFY(f->mailbox().RetrieveWholeText(1).has_value());

    server->SilenceAt("RETR 2");
    QVERIFY(!f->mailbox().RetrieveWholeText(2).has_value());  // never the text of message 1
    QVERIFY(!f->scan().PopOpen);
    QCOMPARE(f->logRows(), QStringList{"Manual Error   |426 Timeout"});  // a session the user started
    QCOMPARE(f->view.statuses.last(), QStringLiteral("T%1|1|T%2| (426 Timeout)")
                                          .arg(Row(TextId::NoAnswerBefore))
                                          .arg(Row(TextId::NoAnswerAfter)));
    // Retrievals on the closed session return at once, without an event.
    QVERIFY(!f->mailbox().RetrieveWholeText(1).has_value());
    QCOMPARE(f->logRows().size(), 1);
}

// A server that stops answering in the middle of the scan: the user is told
// how long it was given and the client's own text follows as the detail,
// whether or not texts were being read beside the headers.
void TestMailbox::serverSilentInTheScanIsToldInWords_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("silentAt");
    QTest::newRow("headers only") << 0 << QByteArray("TOP 3 0");
    QTest::newRow("texts read beside the headers") << 2 << QByteArray("TOP 3 0");
    QTest::newRow("the listing") << 2 << QByteArray("LIST");
}

void TestMailbox::serverSilentInTheScanIsToldInWords() {
    QFETCH(int, level);
    QFETCH(QByteArray, silentAt);
    for (int i = 1; i <= 4; ++i)
        server->AddMessage(DeliveredMail("a@spam.example", "spam " + QByteArray::number(i), "<b>buy</b>\r\n"));
    server->SilenceAt(silentAt);
    f->mailbox().SetSessionConfig({.TimeoutMs = 1500});
    connectAndScan(level);
    const QString words = QStringLiteral("T%1|2|T%2").arg(Row(TextId::NoAnswerBefore)).arg(Row(TextId::NoAnswerAfter));
    QCOMPARE(f->view.failures, QStringList{words + "|426 Timeout"});
    QCOMPARE(f->view.errors, QStringList{"426 Timeout"});
}

void TestMailbox::disconnectDuringRetrievalLoginLogsNothing() {
    server->AddMessage(DeliveredMail("Ann <ann@friends.org>", "one"));  // a friend: no text to read
    // The header session is in; the retrieval session's login will hang.
    f->view.onStatus = [&](const QString& status) {
        if (status.startsWith("T118|")) server->SilenceAt("PASS s3cret-Pass");
    };
    f->state.SpamLevel = 2;  // the scan will read texts: the retrieval session logs in beside it
    f->mailbox().Connect();
    QVERIFY(f->mailbox().RetrievalSession().IsBusy());
    f->mailbox().Connect();  // Disconnect
    QVERIFY(!f->mailbox().RetrievalSession().IsBusy());
    QVERIFY(f->logRows().isEmpty());
    QVERIFY(!f->scan().PopOpen);
}

void TestMailbox::plainTextAnswersRemembered() {
    PlainTextLogins answers(f->state.Config.ConfFile());
    QVERIFY(QString::fromStdString(answers.File()).endsWith("data/plainlogin.csv"));
    QVERIFY(!answers.Answer("mail.example").has_value());
    QVERIFY(answers.Remember("mail.example", true));
    QVERIFY(answers.Remember("other.example", false));
    QVERIFY(answers.Remember("mail.example", false));
    PlainTextLogins reread(f->state.Config.ConfFile());
    QCOMPARE(reread.Answer("mail.example"), std::optional<bool>(false));
    QCOMPARE(reread.Answer("other.example"), std::optional<bool>(false));
    QVERIFY(!reread.Answer("third.example").has_value());
}

// Four bad mails; the header session (session 1) scans them at level 0. Then,
// when asked, another client deletes the second one before the retrieval session
// (session 2) logs in: its message n is then the header session's n + 1.
QList<QByteArray> TestMailbox::scanThenReopenRetrieval(bool secondDeletedElsewhere) {
    const QList<QByteArray> mails{
        DeliveredMail("a@spam.example", "first"), DeliveredMail("b@spam.example", "second"),
        DeliveredMail("c@spam.example", "third"), DeliveredMail("d@spam.example", "fourth")};
    for (const QByteArray& m : mails)
        server->AddMessage(m);
    f->state.SpamLevel = 0;
    if (!f->mailbox().ConnectHeader(false) || f->rows(f->bad()).size() != 4) return {};
    if (secondDeletedElsewhere) server->RemoveMessage(mails.at(1));
    if (!f->mailbox().OpenRetrievalAndWait()) return {};
    return mails;
}

// Only the ticked mail goes, whatever the retrieval session's numbering; the
// retrieval session's DELE n is sent only when UIDL n names the same mail there.
void TestMailbox::deleteRunWithAnotherNumbering_data() {
    QTest::addColumn<bool>("uidl");
    QTest::addColumn<bool>("secondDeletedElsewhere");
    QTest::addColumn<bool>("retrievalDele");
    QTest::addColumn<QList<int>>("left");  // indexes of the mails left after QUIT
    QTest::newRow("same numbering") << true << false << true << QList<int>{0, 1, 3};
    QTest::newRow("shifted numbering") << true << true << false << QList<int>{0, 3};
    QTest::newRow("no UIDL") << false << false << false << QList<int>{0, 1, 3};
    QTest::newRow("no UIDL, shifted numbering") << false << true << false << QList<int>{0, 3};
}

void TestMailbox::deleteRunWithAnotherNumbering() {
    QFETCH(bool, uidl);
    QFETCH(bool, secondDeletedElsewhere);
    QFETCH(bool, retrievalDele);
    QFETCH(QList<int>, left);
    server->SetNoUidl(!uidl);
    const QList<QByteArray> mails = scanThenReopenRetrieval(secondDeletedElsewhere);
    QVERIFY(!mails.isEmpty());
    QCOMPARE(f->bad().Cell(ColNumber, 3), std::string("3"));
    f->bad().SetChecked(3, true);  // the third mail

    QCOMPARE(f->mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Marked);
    QCOMPARE(f->rows(f->bad()), (QStringList{"1:1", "2:1", "4:1"}));
    QCOMPARE(Only(server->SessionLines(1), {"DELE"}), QList<QByteArray>{"DELE 3"});
    QCOMPARE(Only(server->SessionLines(2), {"DELE"}),
             retrievalDele ? QList<QByteArray>{"DELE 3"} : QList<QByteArray>{});

    f->mailbox().Connect();  // "Disconnect": both sessions QUIT
    QList<QByteArray> expected;
    for (int i : left)
        expected.append(mails.at(i));
    QTRY_COMPARE(server->Messages(), expected);
}

// The retrieval session logs in first; another client deletes the first mail;
// then the header session logs in and scans at level 2. The retrieval session's
// message 2 is then the mail with the bad word, the header session's the clean one.
void TestMailbox::textScanWithAnotherNumbering_data() {
    QTest::addColumn<bool>("firstDeletedElsewhere");
    QTest::addColumn<QStringList>("good");
    QTest::addColumn<QStringList>("bad");
    QTest::addColumn<QList<QByteArray>>("retrievalCommands");
    QTest::newRow("same numbering") << false << QStringList{"1:4", "3:4"} << QStringList{"2:13"}
                                    << QList<QByteArray>{"UIDL", "RETR 1", "RETR 2", "RETR 3", "QUIT"};
    // Nothing is judged by another mail's text: both are judged on their header.
    // (This server's listing leaves out the mail gone under the session, which is then asked alone.)
    QTest::newRow("shifted numbering") << true << QStringList{"1:4", "2:4"} << QStringList{}
                                       << QList<QByteArray>{"UIDL", "UIDL 1", "QUIT"};
}

void TestMailbox::textScanWithAnotherNumbering() {
    QFETCH(bool, firstDeletedElsewhere);
    QFETCH(QStringList, good);
    QFETCH(QStringList, bad);
    QFETCH(QList<QByteArray>, retrievalCommands);
    f->addListEntry(f->state.BadTable, "viagra");
    const QByteArray first = DeliveredMail("Bob <bob@else.example>", "first");
    server->AddMessage(first);
    server->AddMessage(DeliveredMail("Bob <bob@else.example>", "second", "Cheap viagra here.\r\n"));
    server->AddMessage(DeliveredMail("Bob <bob@else.example>", "third"));
    f->state.SpamLevel = 2;
    QVERIFY(f->mailbox().OpenRetrievalAndWait());  // session 1
    if (firstDeletedElsewhere) server->RemoveMessage(first);

    QVERIFY(f->mailbox().ConnectHeader(false));  // session 2 scans
    QCOMPARE(f->rows(f->good()), good);
    QCOMPARE(f->rows(f->bad()), bad);
    f->mailbox().CloseSessions();
    // After CAPA, USER, PASS; the texts are fetched ahead, so only the order of sending differs.
    QCOMPARE(Sorted(server->SessionLines(1).mid(3)), Sorted(retrievalCommands));
    // The header session learns every id from its one UIDL listing.
    QCOMPARE(Only(server->SessionLines(2), {"UIDL"}), QList<QByteArray>{"UIDL"});
}

// Reading the grid's third mail while the retrieval session's 3 is the fourth:
// the header session fetches it. Its first mail is the same on both sessions.
void TestMailbox::readingAnotherNumberingGoesThroughHeaderSession() {
    const QList<QByteArray> mails = scanThenReopenRetrieval(true);
    QVERIFY(!mails.isEmpty());

    QCOMPARE(f->mailbox().ReadMessage(3), Mailbox::ReadOutcome::Shown);
    QCOMPARE(f->readFile(f->state.ProgramFolder + "msg.eml"), mails.at(2));
    QCOMPARE(f->mailbox().ReadMessage(1), Mailbox::ReadOutcome::Shown);
    QCOMPARE(f->readFile(f->state.ProgramFolder + "msg.eml"), mails.at(0));
    QCOMPARE(f->view.messagesShown, 2);
    QCOMPARE(Only(server->SessionLines(1), {"RETR"}), QList<QByteArray>{"RETR 3"});
    QCOMPARE(Only(server->SessionLines(2), {"RETR"}), QList<QByteArray>{"RETR 1"});

    // The classifier's text source (also what the window reads through) fails instead.
    QVERIFY(!f->mailbox().RetrieveWholeText(3).has_value());
    QCOMPARE(f->view.statuses.last(), QString("T138|message 3 is not the same mail on both sessions"));
    QCOMPARE(Only(server->SessionLines(2), {"RETR"}).size(), 1);
}

// The autopilot keeps a copy of every mail it deletes: each copy is the mail of
// its row, fetched by the header session when the retrieval session's number
// names another mail.
void TestMailbox::backupCopiesOfAnotherNumberingComeFromHeaderSession() {
    const QList<QByteArray> mails = scanThenReopenRetrieval(true);
    QVERIFY(!mails.isEmpty());
    f->state.AutoOn = true;  // every row
    f->state.Config.Current().SaveDeleted = true;

    QCOMPARE(f->mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Marked);
    QStringList copies;
    const QDir backup(QString::fromStdString(f->state.BackupFolder));
    for (const QString& name : backup.entryList(QDir::Files, QDir::Name))
        copies.append(QString::fromLatin1(f->readFile(backup.filePath(name).toStdString())));
    copies.sort();
    QStringList expected{QString::fromLatin1(mails.at(0)), QString::fromLatin1(mails.at(2)),
                         QString::fromLatin1(mails.at(3))};
    expected.sort();
    QCOMPARE(copies, expected);  // the second is gone: no copy, so not deleted
    const auto privateFile = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    for (const QString& name : backup.entryList(QDir::Files))
        QCOMPARE(QFile::permissions(backup.filePath(name)), privateFile);
    QCOMPARE(Only(server->SessionLines(2), {"RETR", "DELE"}), (QList<QByteArray>{"RETR 1", "DELE 1"}));

    f->mailbox().CloseSessions();
    QCOMPARE(server->Messages(), QList<QByteArray>{});
}

// A server without UIDL: nothing shows that the retrieval session's n is the
// header session's n, so the header session reads the texts itself and the
// text stage still judges them. The log says so once, not once a mail.
void TestMailbox::serverWithoutUidlReadsTextsOnHeaderSession() {
    f->addListEntry(f->state.BadTable, "viagra");
    server->SetNoUidl(true);
    server->AddMessage(DeliveredMail("Bob <bob@else.example>", "first"));
    server->AddMessage(DeliveredMail("Bob <bob@else.example>", "second", "Cheap viagra here.\r\n"));
    connectAndScan(2);

    QCOMPARE(f->rows(f->good()), QStringList{"1:4"});
    QCOMPARE(f->rows(f->bad()), QStringList{"2:13"});
    QCOMPARE(Only(server->SessionLines(1), {"RETR"}), (QList<QByteArray>{"RETR 1", "RETR 2"}));
    QVERIFY(Only(server->SessionLines(2), {"RETR"}).isEmpty());
    const QStringList note{
        "Mailbox note  |The server 127.0.0.1 answers UIDL with -ERR: "
        "whole mails are read through the header session"};
    QCOMPARE(f->logRows(), note);

    // Reading a mail for the window takes the same way; the note stays one row.
    QCOMPARE(f->mailbox().ReadMessage(2), Mailbox::ReadOutcome::Shown);
    QVERIFY(f->readFile(f->state.ProgramFolder + "msg.eml").contains("Cheap viagra"));
    QCOMPARE(f->logRows(), note);
}

// A server that refuses the listings gets LIST n per mail; one without TOP
// gets RETR n, of which the scan keeps the header, and one note in the log.
// The verdicts are those of a server with everything.
void TestMailbox::serverQuirksGiveTheSameRows_data() {
    QTest::addColumn<bool>("noTop");
    QTest::addColumn<bool>("noUidl");
    QTest::addColumn<bool>("noSizeListing");  // LIST without a number refused
    QTest::addColumn<QList<QByteArray>>("headerCommands");
    QTest::addColumn<QStringList>("log");

    const QString noTopNote = "Mailbox note  |The server 127.0.0.1 answers TOP with -ERR: "
                              "every header is read with RETR, so the scan is slower";
    const QString noUidlNote = "Mailbox note  |The server 127.0.0.1 answers UIDL with -ERR: "
                               "whole mails are read through the header session";
    QTest::newRow("everything") << false << false << false
                                << QList<QByteArray>{"UIDL", "LIST", "TOP 1 0", "TOP 2 0", "TOP 3 0"}
                                << QStringList{};
    QTest::newRow("no size listing")
        << false << false << true
        << QList<QByteArray>{"UIDL", "LIST", "TOP 1 0", "LIST 1", "TOP 2 0", "LIST 2", "TOP 3 0", "LIST 3"}
        << QStringList{};
    QTest::newRow("no TOP") << true << false << false
                            << QList<QByteArray>{"UIDL", "LIST", "TOP 1 0", "RETR 1", "RETR 2", "RETR 3"}
                            << QStringList{noTopNote};
    QTest::newRow("no TOP, no size listing")
        << true << false << true
        << QList<QByteArray>{"UIDL", "LIST", "TOP 1 0", "RETR 1", "LIST 1", "RETR 2", "LIST 2", "RETR 3", "LIST 3"}
        << QStringList{noTopNote};
    // Without ids the header session also reads the two texts the verdicts ask for.
    QTest::newRow("no TOP, no UIDL")
        << true << true << false
        << QList<QByteArray>{"UIDL", "LIST", "TOP 1 0", "RETR 1", "RETR 2", "RETR 3", "RETR 2", "RETR 3"}
        << QStringList{noUidlNote, noTopNote};
}

void TestMailbox::serverQuirksGiveTheSameRows() {
    QFETCH(bool, noTop);
    QFETCH(bool, noUidl);
    QFETCH(bool, noSizeListing);
    QFETCH(QList<QByteArray>, headerCommands);
    QFETCH(QStringList, log);
    f->addListEntry(f->state.BadTable, "viagra");
    server->SetNoTop(noTop);
    server->SetNoUidl(noUidl);
    if (noSizeListing) server->RefuseAt("LIST");
    const QByteArray lunch = DeliveredMail("Ann <ann@friends.org>", "lunch", "Long body.\r\n" + QByteArray(5000, 'a'));
    server->AddMessage(lunch);
    server->AddMessage(DeliveredMail("Bob <bob@else.example>", "first"));
    server->AddMessage(DeliveredMail("Bob <bob@else.example>", "second", "Cheap viagra here.\r\n"));
    connectAndScan(2);

    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QCOMPARE(f->rows(f->good()), (QStringList{"1:0", "2:4"}));
    QCOMPARE(f->rows(f->bad()), QStringList{"3:13"});
    QCOMPARE(f->good().Cell(ColSubject, 1), std::string(" lunch"));
    QCOMPARE(f->good().Cell(ColSize, 1), std::to_string(lunch.size()));
    QCOMPARE(Only(server->SessionLines(1), {"UIDL", "LIST", "TOP", "RETR"}), headerCommands);
    QCOMPARE(f->logRows(), log);
}

// Both sessions marked the mails; the header session's QUIT carried them out.
// Then the retrieval session's QUIT fails, as on an mbox server the first QUIT
// rewrote: nothing was lost, so nothing is an error. When the header session
// could not carry them out, the retrieval session's failure is what lost them.
void TestMailbox::refusedSecondQuitAfterTheFirstCarriedTheDeletions_data() {
    QTest::addColumn<bool>("headerQuitRefused");
    QTest::addColumn<int>("left");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("header QUIT accepted")
        << false << 0 << QStringList{"Auto delete   |2026-12-16 one", "Auto delete   |2026-12-16 two"};
    QTest::newRow("both QUITs refused") << true << 2
                                        << QStringList{
                                               "Autopilot Error|The server did not carry out the "
                                               "deletions (-ERR refused): 2 mail(s) marked for "
                                               "deletion were not deleted"};
}

void TestMailbox::refusedSecondQuitAfterTheFirstCarriedTheDeletions() {
    QFETCH(bool, headerQuitRefused);
    QFETCH(int, left);
    QFETCH(QStringList, log);
    f->addListEntry(f->state.BadTable, "viagra");
    for (const char* s : {"one", "two"})
        server->AddMessage(DeliveredMail("a@spam.example", s, "Cheap viagra here.\r\n"));
    server->RefuseInSession(2, "QUIT");
    if (headerQuitRefused) server->RefuseInSession(1, "QUIT");
    connectAndScan(2);
    QCOMPARE(f->rows(f->bad()), (QStringList{"1:13", "2:13"}));
    f->state.AutoOn = true;  // every row goes, and is logged
    QCOMPARE(f->mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Marked);
    QCOMPARE(Only(server->SessionLines(2), {"DELE"}), (QList<QByteArray>{"DELE 1", "DELE 2"}));

    QCOMPARE(f->mailbox().CloseSessions(), !headerQuitRefused);
    QCOMPARE(server->Messages().size(), left);
    QCOMPARE(f->logRows(), log);
    QCOMPARE(f->view.errors.isEmpty(), !headerQuitRefused);
}

QTEST_GUILESS_MAIN(TestMailbox)
#include "test_mailbox.moc"
