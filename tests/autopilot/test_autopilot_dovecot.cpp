// One autopilot cycle against a private Dovecot: every bad mail deleted with a
// byte-identical backup copy and one log row, whether or not the server admits
// a second session to the mailbox.

#include "autopilot/autopilot.h"

#include "mailboxfixture.h"
#include "support/dovecotmailbox.h"
#include "support/faketimer.h"
#include "support/testmail.h"

#include <QtTest>

class TestAutopilotDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanCycleKeepsBackups_data();
    void cleanCycleKeepsBackups();

private:
    DovecotMailbox mailbox;
};

void TestAutopilotDovecot::initTestCase() {
    QVERIFY2(mailbox.Prepare(), qPrintable(mailbox.Error()));
}

void TestAutopilotDovecot::cleanCycleKeepsBackups_data() {
    QTest::addColumn<bool>("lockSession");
    QTest::newRow("two sessions") << false;
    QTest::newRow("one session per mailbox") << true;
}

void TestAutopilotDovecot::cleanCycleKeepsBackups() {
    QFETCH(bool, lockSession);
    const QByteArray friendMail = RelayedMail("Ann <ann@friends.org>", "lunch", "Hello.\r\n");
    const QList<QByteArray> spam = {
        RelayedMail("x@spam.example", "Re: a.b/c?", ".starts with a dot\r\n..two\r\n\xe9t\xe9 8-bit\r\n"),
        RelayedMail("y@spam.example", "Win!", "Hello.\r\n"),
        RelayedMail("z@spam.example", "Cheap *stuff*", "Hello.\r\n"),
    };
    DovecotOptions options;
    options.lockSession = lockSession;
    const auto dovecot = mailbox.Start({spam[0], friendMail, spam[1], spam[2]}, options);
    QVERIFY2(dovecot, qPrintable(mailbox.Error()));

    MailboxFixture f(dovecot->pop3Port(), "localhost");
    f.state.Account.CurUserName = dovecot->userName().toStdString();
    f.state.Account.CurPassword = dovecot->password().toStdString();
    f.state.CaFile = mailbox.Certificates().caCertificate().toStdString();
    // A locked maildrop holds the second login until the timeout, so that case
    // keeps it short; otherwise a loaded machine must not trip it.
    f.mailbox().SetSessionConfig({.timeoutMs = lockSession ? 1500 : 10000});
    f.addListEntry(f.state.FriendTable, "ann@friends.org");
    f.state.SpamLevel = 0;
    f.state.Config.Current().SaveDeleted = true;
    FakeAutopilotTimer timer;
    AutopilotView quiet;
    AutopilotContext autoContext{f.state.AutoOn, f.state.AutoBusy, f.state.Config.Current().AutoInterval};
    Autopilot pilot(f.mailbox(), autoContext, timer, quiet);

    pilot.SwitchOn();
    QVERIFY2(pilot.RunCycle(), qPrintable(f.view.errors.join('\n') + '\n' + f.logRows().join('\n')));
    QVERIFY2(f.view.errors.isEmpty(), qPrintable(f.view.errors.join('\n')));
    QCOMPARE(dovecot->messages(), QList<QByteArray>{friendMail});
    QCOMPARE(f.readFile(f.state.BackupFolder + "2026-12-16 Re- a-b-c-.eml"), spam[0]);
    QCOMPARE(f.readFile(f.state.BackupFolder + "2026-12-16 Win-.eml"), spam[1]);
    QCOMPARE(f.readFile(f.state.BackupFolder + "2026-12-16 Cheap -stuff-.eml"), spam[2]);
    QCOMPARE(f.logRows().filter("Auto delete   |"),
             (QStringList{"Auto delete   |2026-12-16 Re- a-b-c-", "Auto delete   |2026-12-16 Win-",
                          "Auto delete   |2026-12-16 Cheap -stuff-"}));
    QCOMPARE(f.logRows().filter("Autopilot Error|").size(), lockSession ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestAutopilotDovecot)
#include "test_autopilot_dovecot.moc"
