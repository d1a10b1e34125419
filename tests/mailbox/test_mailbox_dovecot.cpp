// The mailbox against a private Dovecot: the scan at every spam level, deleting
// with Disconnect and Undelete, TLS both ways, a mailbox that admits one POP3
// session at a time, and a pipelined cycle against one sent command by command.

#include "mailboxfixture.h"

#include "mailbox/headercache.h"
#include "support/dovecotmailbox.h"
#include "support/testmail.h"

#include <QDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The mailbox of the level table: a friend, an ordinary mail, a newsletter, a
// mail with a good word, a bounce and one the server's filter marked.
const QList<QByteArray> LevelMails = {
    RelayedMail("Ann <ann@friends.org>", "lunch"),
    RelayedMail("Bob <bob@else.example>", "hello"),
    RelayedMail("News <news@letters.example>", "weekly", "Click here to unsubscribe.\r\n"),
    RelayedMail("Acme <billing@acme.example>", "your invoice"),
    RelayedMail("Mailer <mailer@mx.example>", "failure", "Hello.\r\n", "Return-Path: <bounce-1@mx.example>\r\n"),
    RelayedMail("Deals <deals@shop.example>", "today", "Hello.\r\n", "X-Spam-Level: **\r\n"),
};

// Every cell of every filled row: a row from kept headers must show all that
// a row from the server shows.
QStringList Cells(const MailGrid& grid) {
    QStringList out;
    for (int r = 1; r < grid.RowCount(); ++r) {
        if (grid.Cell(ColNumber, r).empty()) continue;
        QStringList row;
        for (int c = 0; c < MailColumnCount; ++c)
            row << QString::fromStdString(grid.Cell(c, r));
        out << row.join('|');
    }
    return out;
}

// The header cache files of a program folder.
QStringList CacheFiles(const std::string& programFolder) {
    const QDir data(QString::fromStdString(programFolder) + "data");
    QStringList files;
    for (const QString& name : data.entryList({"headers-*.cache"}, QDir::Files))
        files << data.filePath(name);
    return files;
}

}  // namespace

class TestMailboxDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void scanAtEveryLevel_data();
    void scanAtEveryLevel();
    void deleteTickedThenDisconnect();
    void undeleteBeforeDisconnect();
    void tls_data();
    void tls();
    void unknownCaFailsBeforeLogin();
    void lockedMaildropHeaderSessionReadsTheTexts();
    void pipelinedCycleEqualsLockStep();
    void mailDeletedElsewhereBetweenTheLogins();
    void headerCacheGivesTheRowsOfAFullScan();
    void damagedHeaderCacheIsReportedAndRebuilt();

private:
    struct ScanRows {
        QStringList good, bad;
        int tops = 0;  // TOP commands the header session sent
        bool closed = false;  // both sessions closed after the Disconnect
    };
    ScanRows scanAndDisconnect(MailboxFixture& f, bool keepHeaders);
    std::unique_ptr<Pop3Client> phone();
    struct CycleOutcome {
        bool pipelined = false;
        bool retrievalPipelined = false;
        Mailbox::ScanOutcome scan = Mailbox::ScanOutcome::Failed;
        QStringList good, bad, deleted, log, errors;
        QMap<QString, QByteArray> backups;
        QByteArray messageFile;
        QList<QByteArray> left;
    };
    CycleOutcome cleanAsAutopilot(const QList<QByteArray>& mails, bool pipelining);
    bool startDovecot(const QList<QByteArray>& mails, DovecotOptions options = DovecotOptions());
    std::unique_ptr<MailboxFixture> fixture(quint16 port, const std::string& server = "localhost");

    DovecotMailbox mailbox;
    std::unique_ptr<DovecotServer> dovecot;
};

void TestMailboxDovecot::initTestCase() {
    QVERIFY2(mailbox.Prepare(), qPrintable(mailbox.Error()));
}

void TestMailboxDovecot::cleanup() {
    dovecot.reset();
}

bool TestMailboxDovecot::startDovecot(const QList<QByteArray>& mails, DovecotOptions options) {
    dovecot = mailbox.Start(mails, options);
    if (!dovecot) qWarning("%s", qPrintable(mailbox.Error()));
    return dovecot != nullptr;
}

std::unique_ptr<MailboxFixture> TestMailboxDovecot::fixture(quint16 port, const std::string& server) {
    auto f = std::make_unique<MailboxFixture>(port, server);
    f->state.Account.CurUserName = dovecot->userName().toStdString();
    f->state.Account.CurPassword = dovecot->password().toStdString();
    f->state.CaFile = mailbox.Certificates().caCertificate().toStdString();
    f->mailbox().SetSessionConfig({.TimeoutMs = 5000});
    f->addListEntry(f->state.FriendTable, "ann@friends.org");
    f->addListEntry(f->state.GoodTable, "invoice");
    return f;
}

void TestMailboxDovecot::scanAtEveryLevel_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("good");  // "number:reason" in row order
    QTest::addColumn<QStringList>("bad");

    QTest::newRow("0") << 0 << QStringList{"1:0"} << QStringList{"2:1", "3:1", "4:1", "5:1", "6:1"};
    QTest::newRow("1") << 1 << QStringList{"1:0", "4:1"} << QStringList{"2:2", "3:2", "5:2", "6:2"};
    QTest::newRow("2") << 2 << QStringList{"1:0", "2:4", "4:1"} << QStringList{"3:10", "5:6", "6:7"};
    QTest::newRow("3") << 3 << QStringList{"1:0", "2:4", "4:1"} << QStringList{"3:10", "5:6", "6:7"};
    QTest::newRow("4") << 4 << QStringList{"1:0", "2:4", "4:1", "6:4"} << QStringList{"3:10", "5:6"};
}

void TestMailboxDovecot::scanAtEveryLevel() {
    QFETCH(int, level);
    QFETCH(QStringList, good);
    QFETCH(QStringList, bad);

    DovecotOptions options;
    options.lockSession = false;  // the whole-text scan needs the second session
    QVERIFY(startDovecot(LevelMails, options));
    auto f = fixture(dovecot->pop3Port());
    f->state.SpamLevel = level;
    f->mailbox().Connect();

    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QVERIFY2(f->logRows().isEmpty(), qPrintable(f->logRows().join('\n')));
    QCOMPARE(f->rows(f->good()), good);
    QCOMPARE(f->rows(f->bad()), bad);
    QCOMPARE(f->view.statuses.last(), QString("T126|6|T127"));

    f->mailbox().Connect();  // Disconnect: the scan changed nothing on the server
    QTRY_VERIFY(!f->mailbox().RetrievalSession().IsConnected());
    QCOMPARE(dovecot->messages(), LevelMails);
}

void TestMailboxDovecot::deleteTickedThenDisconnect() {
    QVERIFY(startDovecot(LevelMails));
    auto f = fixture(dovecot->pop3Port());
    f->state.SpamLevel = 0;
    f->mailbox().Connect();
    QCOMPARE(f->rows(f->bad()), (QStringList{"2:1", "3:1", "4:1", "5:1", "6:1"}));
    f->bad().SetChecked(2, true);  // message 3
    f->bad().SetChecked(5, true);  // message 6
    QCOMPARE(f->mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Marked);
    QCOMPARE(f->rows(f->bad()), (QStringList{"2:1", "4:1", "5:1"}));

    f->mailbox().Connect();
    QCOMPARE(dovecot->messages(),
             (QList<QByteArray>{LevelMails[0], LevelMails[1], LevelMails[3], LevelMails[4]}));
}

void TestMailboxDovecot::undeleteBeforeDisconnect() {
    QVERIFY(startDovecot(LevelMails));
    auto f = fixture(dovecot->pop3Port());
    f->state.SpamLevel = 0;
    f->mailbox().Connect();
    for (int r = 1; r <= 5; ++r)
        f->bad().SetChecked(r, true);
    QCOMPARE(f->mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Marked);
    f->mailbox().Undelete();
    QCOMPARE(f->view.statuses.last(), QString("T139"));
    f->mailbox().Connect();
    QCOMPARE(dovecot->messages(), LevelMails);
}

void TestMailboxDovecot::tls_data() {
    QTest::addColumn<bool>("implicit");
    QTest::newRow("STLS on the plain port") << false;
    QTest::newRow("pop3s:// on the TLS port") << true;
}

void TestMailboxDovecot::tls() {
    QFETCH(bool, implicit);
    QVERIFY(startDovecot({LevelMails[1]}));
    auto f = implicit ? fixture(dovecot->pop3sPort(), "pop3s://localhost") : fixture(dovecot->pop3Port());
    f->state.SpamLevel = 0;
    f->mailbox().Connect();
    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QVERIFY(f->mailbox().HeaderSession().IsEncrypted());
    QCOMPARE(f->rows(f->bad()), QStringList{"1:1"});
}

void TestMailboxDovecot::unknownCaFailsBeforeLogin() {
    QVERIFY(startDovecot({LevelMails[1]}));
    auto f = fixture(dovecot->pop3Port());
    f->state.CaFile.clear();  // the test CA is not trusted
    f->mailbox().Connect();
    QCOMPARE(f->view.errors.size(), 1);
    QVERIFY2(f->view.errors.first().contains("certificate"), qPrintable(f->view.errors.first()));
    QVERIFY(f->view.statuses.contains("T130"));
    QVERIFY(!f->scan().Connected);
    QVERIFY(f->rows(f->bad()).isEmpty());
    QVERIFY(!dovecot->log().contains("Login: user=<tester>"));
}

// Dovecot holds the second login until the first session's lock times out:
// the header session then reads the whole texts itself, and the verdicts are
// those of a scan with both sessions (see scanAtEveryLevel, level 2).
void TestMailboxDovecot::lockedMaildropHeaderSessionReadsTheTexts() {
    QVERIFY(startDovecot(LevelMails));  // pop3_lock_session = yes
    auto f = fixture(dovecot->pop3Port());
    f->mailbox().SetSessionConfig({.TimeoutMs = 5000});  // the second login waits this long for the lock
    f->state.SpamLevel = 2;
    f->mailbox().Connect();

    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QCOMPARE(f->logRows().size(), 1);
    QVERIFY2(f->logRows().first().startsWith("Manual Error   |"), qPrintable(f->logRows().first()));
    QVERIFY(!f->scan().PopOpen);
    QCOMPARE(f->rows(f->good()), (QStringList{"1:0", "2:4", "4:1"}));
    QCOMPARE(f->rows(f->bad()), (QStringList{"3:10", "5:6", "6:7"}));
    // msg.eml holds the last text read, written once at the end of the scan.
    QCOMPARE(f->readFile(f->state.ProgramFolder + "msg.eml"), LevelMails[2]);
    f->mailbox().Connect();  // Disconnect
    QCOMPARE(dovecot->messages(), LevelMails);
}

// The autopilot's cycle over a few hundred mails at level 2, once with both
// sessions pipelined (Dovecot announces PIPELINING) and once one command at a
// time: the same rows, backup copies, log rows, msg.eml and deletions.
TestMailboxDovecot::CycleOutcome TestMailboxDovecot::cleanAsAutopilot(const QList<QByteArray>& mails,
                                                                      bool pipelining) {
    CycleOutcome out;
    DovecotOptions options;
    options.lockSession = false;
    if (!startDovecot(mails, options)) return out;
    auto f = fixture(dovecot->pop3Port());
    f->addListEntry(f->state.BadTable, "viagra");
    f->state.SpamLevel = 2;
    f->state.AutoOn = true;
    f->state.Config.Current().SaveDeleted = true;
    const Pop3Pipelining mode = pipelining ? Pop3Pipelining::Auto : Pop3Pipelining::Off;
    f->mailbox().SetSessionConfig({.TimeoutMs = 5000, .Pipelining = mode});  // the fixture's timeout stays
    f->mailbox().OnMailDeleted = [&](int number, const std::string& stem) {
        out.deleted.append(QString::number(number) + " " + QString::fromStdString(stem));
    };
    if (f->mailbox().ConnectHeader(true)) {
        out.pipelined = f->mailbox().HeaderSession().IsPipelining();
        out.scan = f->mailbox().GetMail();
        out.good = f->rows(f->good());
        out.bad = f->rows(f->bad());
        out.retrievalPipelined = f->mailbox().RetrievalSession().IsPipelining();
        f->mailbox().DeleteTicked();
    }
    f->mailbox().CloseSessions();
    out.errors = f->view.errors;
    out.log = f->logRows();
    const QDir backups(QString::fromStdString(f->state.BackupFolder));
    for (const QString& name : backups.entryList(QDir::Files))
        out.backups[name] = f->readFile(backups.filePath(name).toStdString());
    out.messageFile = f->readFile(f->state.ProgramFolder + "msg.eml");
    out.left = dovecot->messages();
    dovecot.reset();
    return out;
}

void TestMailboxDovecot::pipelinedCycleEqualsLockStep() {
    QList<QByteArray> mails;
    for (int i = 1; i <= 300; ++i) {
        const QByteArray subject = "mail " + QByteArray::number(i);
        if (i % 4 == 0)
            mails.append(RelayedMail("Ann <ann@friends.org>", subject));
        else if (i % 4 == 1)
            mails.append(RelayedMail("Bob <bob@else.example>", subject, "Cheap viagra, " + subject + ".\r\n"));
        else if (i % 4 == 2)
            mails.append(RelayedMail("News <news@letters.example>", subject, "Click here to unsubscribe.\r\n"));
        else
            mails.append(RelayedMail("Cy <cy@else.example>", subject, QByteArray(3000, 'a') + "\r\n"));
    }
    const CycleOutcome lockStep = cleanAsAutopilot(mails, false);
    const CycleOutcome pipelined = cleanAsAutopilot(mails, true);
    QVERIFY(!lockStep.pipelined && !lockStep.retrievalPipelined);
    QVERIFY(pipelined.pipelined && pipelined.retrievalPipelined);
    QCOMPARE(pipelined.scan, Mailbox::ScanOutcome::Done);
    QVERIFY2(pipelined.errors.isEmpty(), qPrintable(pipelined.errors.join('\n')));
    QCOMPARE(pipelined.good.size(), 150);  // the friends and the plain mails
    QCOMPARE(pipelined.bad.size(), 150);   // the bad word and the newsletters, read in their texts
    QCOMPARE(pipelined.good, lockStep.good);
    QCOMPARE(pipelined.bad, lockStep.bad);
    QCOMPARE(pipelined.deleted, lockStep.deleted);
    QCOMPARE(pipelined.log, lockStep.log);
    QCOMPARE(pipelined.backups, lockStep.backups);
    QCOMPARE(pipelined.backups.size(), 150);
    QCOMPARE(pipelined.messageFile, lockStep.messageFile);
    QCOMPARE(pipelined.left, lockStep.left);
    QCOMPARE(pipelined.left.size(), 150);
}

// After the scan another client (a phone) deletes message 2; the retrieval
// session logs in after that, so its message 3 is the header session's 4.
// Deleting the header session's 3 must leave 4 alone.
void TestMailboxDovecot::mailDeletedElsewhereBetweenTheLogins() {
    DovecotOptions options;
    options.lockSession = false;
    QVERIFY(startDovecot(LevelMails, options));
    auto f = fixture(dovecot->pop3Port());
    f->state.SpamLevel = 0;
    QVERIFY(f->mailbox().ConnectHeader(false));
    QCOMPARE(f->bad().Cell(ColNumber, 2), std::string("3"));

    Pop3Client phone;
    phone.Account() = {.Host = QStringLiteral("localhost"),
                       .Port = dovecot->pop3Port(),
                       .UserName = dovecot->userName(),
                       .Secret = dovecot->password(),
                       .CaFile = mailbox.Certificates().caCertificate()};
    QVERIFY2(phone.Wait(phone.Open()) && phone.Wait(phone.DeleteMessage(2)) && phone.Wait(phone.Quit()),
             qPrintable(phone.ErrorText()));
    QVERIFY(f->mailbox().OpenRetrievalAndWait());

    f->bad().SetChecked(2, true);  // message 3
    QCOMPARE(f->mailbox().DeleteTicked(), Mailbox::DeleteOutcome::Marked);
    f->mailbox().Connect();  // Disconnect
    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QCOMPARE(dovecot->messages(),
             (QList<QByteArray>{LevelMails[0], LevelMails[3], LevelMails[4], LevelMails[5]}));
}

// Another client of the same mailbox.
std::unique_ptr<Pop3Client> TestMailboxDovecot::phone() {
    auto client = std::make_unique<Pop3Client>();
    client->Account() = {.Host = QStringLiteral("localhost"),
                         .Port = dovecot->pop3Port(),
                         .UserName = dovecot->userName(),
                         .Secret = dovecot->password(),
                         .CaFile = mailbox.Certificates().caCertificate()};
    return client;
}

TestMailboxDovecot::ScanRows TestMailboxDovecot::scanAndDisconnect(MailboxFixture& f, bool keepHeaders) {
    ScanRows out;
    f.state.Config.Current().KeepHeaders = keepHeaders;
    const QMetaObject::Connection counting =
        QObject::connect(&f.mailbox().HeaderSession(), &Pop3Client::Diagnostic, [&out](const QString& line) {
            if (line.startsWith(QLatin1String("TOP "))) ++out.tops;
        });
    f.mailbox().Connect();
    out.good = Cells(f.good());
    out.bad = Cells(f.bad());
    f.mailbox().Connect();  // Disconnect
    QObject::disconnect(counting);
    out.closed = QTest::qWaitFor(
        [&f] { return !f.mailbox().HeaderSession().IsConnected() && !f.mailbox().RetrievalSession().IsConnected(); });
    return out;
}

// A cycle with the cache reads only the headers it lacks, and its rows are
// those of a full scan: after new mail, after mails deleted by another client
// (the numbers move), and when an id comes back with another size.
void TestMailboxDovecot::headerCacheGivesTheRowsOfAFullScan() {
    DovecotOptions options;
    options.lockSession = false;
    QVERIFY(startDovecot(LevelMails, options));
    auto f = fixture(dovecot->pop3Port());
    f->state.SpamLevel = 2;
    const auto sameAsFullScan = [&](int topsExpected) {
        const ScanRows kept = scanAndDisconnect(*f, true);
        const ScanRows full = scanAndDisconnect(*f, false);
        QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
        QVERIFY(kept.closed && full.closed);
        QVERIFY(!full.good.isEmpty() && !full.bad.isEmpty());
        QCOMPARE(kept.good, full.good);
        QCOMPARE(kept.bad, full.bad);
        QCOMPARE(full.tops, full.good.size() + full.bad.size());
        QCOMPARE(kept.tops, topsExpected);
    };

    sameAsFullScan(6);  // an empty cache
    if (QTest::currentTestFailed()) return;
    QCOMPARE(CacheFiles(f->state.ProgramFolder).size(), 1);
    const QString cacheFile = CacheFiles(f->state.ProgramFolder).first();
    struct stat info {};
    QCOMPARE(::stat(cacheFile.toLocal8Bit().constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    sameAsFullScan(0);  // unchanged
    if (QTest::currentTestFailed()) return;

    QVERIFY(dovecot->addMessage(RelayedMail("Deals <deals@shop.example>", "new today")));
    sameAsFullScan(1);
    if (QTest::currentTestFailed()) return;

    auto other = phone();
    QVERIFY2(other->Wait(other->Open()) && other->Wait(other->DeleteMessage(1)) &&
                 other->Wait(other->DeleteMessage(3)) && other->Wait(other->Quit()),
             qPrintable(other->ErrorText()));
    sameAsFullScan(0);
    if (QTest::currentTestFailed()) return;
    HeaderCache cache(cacheFile.toStdString());
    QVERIFY(cache.Load());
    QCOMPARE(cache.Count(), std::size_t(5));  // the deleted mails' headers went

    // The id of the first mail now kept with another size and another header:
    // the server's mail is read again, never the kept one.
    other = phone();
    QVERIFY(other->Wait(other->Open()) && other->Wait(other->UidlAll()));
    const std::string firstId = other->LastReply().UniqueIds.first().Id.toStdString();
    QVERIFY(other->Wait(other->ListAll()));
    const long long firstSize = other->LastReply().Sizes.first().Size;
    other->Wait(other->Quit());
    QVERIFY(cache.Find(firstId, firstSize));
    QVERIFY(cache.Store(firstId, firstSize + 7, {{"From: stale@else.example", "Subject: stale", "", "."}}));
    QVERIFY(cache.Save());
    sameAsFullScan(1);
    QVERIFY(f->logRows().isEmpty());
}

// A cache file spoilt on disk is noted in the log, read around and written
// anew; one header spoilt inside a sound file costs that mail alone. The rows
// are those of a full scan.
void TestMailboxDovecot::damagedHeaderCacheIsReportedAndRebuilt() {
    DovecotOptions options;
    options.lockSession = false;
    QVERIFY(startDovecot(LevelMails, options));
    auto f = fixture(dovecot->pop3Port());
    f->state.SpamLevel = 0;
    const ScanRows full = scanAndDisconnect(*f, false);
    QVERIFY(scanAndDisconnect(*f, true).tops == 6);
    const QString cacheFile = CacheFiles(f->state.ProgramFolder).value(0);
    QFile file(cacheFile);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    file.resize(bytes.size() / 2);  // cut off in the middle of a record
    file.close();

    const ScanRows kept = scanAndDisconnect(*f, true);
    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QCOMPARE(kept.good, full.good);
    QCOMPARE(kept.bad, full.bad);
    QCOMPARE(kept.tops, 6);
    QCOMPARE(f->logRows().size(), 1);
    QVERIFY2(f->logRows().first().startsWith("Mailbox note") && f->logRows().first().contains("is damaged"),
             qPrintable(f->logRows().first()));
    HeaderCache rebuilt(cacheFile.toStdString());
    QVERIFY2(rebuilt.Load(), rebuilt.Error().c_str());
    QCOMPARE(rebuilt.Count(), std::size_t(6));

    // The first mail's kept header no longer ends its last line: that mail
    // alone is read from the server, the rest come from the file.
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QList<QByteArray> lines = file.readAll().split('\n');
    const int records = lines.value(1).toInt();
    QCOMPARE(records, 6);
    qint64 dataStart = 0;
    for (int i = 0; i < 2 + records; ++i)
        dataStart += lines[i].size() + 1;
    QVERIFY(file.seek(dataStart + lines[2].split(' ').value(3).toLongLong() - 1));
    QVERIFY(file.write("X") == 1);
    file.close();
    const ScanRows healed = scanAndDisconnect(*f, true);
    QVERIFY2(f->view.errors.isEmpty(), qPrintable(f->view.errors.join('\n')));
    QCOMPARE(healed.good, full.good);
    QCOMPARE(healed.bad, full.bad);
    QCOMPARE(healed.tops, 1);
    QCOMPARE(f->logRows().size(), 2);
    QVERIFY2(f->logRows().last().contains("cannot be read"), qPrintable(f->logRows().last()));
}

QTEST_GUILESS_MAIN(TestMailboxDovecot)
#include "test_mailbox_dovecot.moc"
