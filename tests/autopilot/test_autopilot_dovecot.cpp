// One autopilot cycle against real servers: every bad mail deleted with a
// byte-identical backup copy and one log row, the same on Dovecot with two
// sessions, on Dovecot locking the maildrop for one session (it holds the
// second login back) and on GNU mailutils pop3d (it refuses the second login
// at once with "[IN-USE]"). A server that refuses the second session gets one
// note in the log, and no error.

#include "autopilot/autopilot.h"

#include "mailboxfixture.h"
#include "support/dovecotmailbox.h"
#include "support/faketimer.h"
#include "support/mailutilsserver.h"
#include "support/testmail.h"

#include <QtTest>

namespace {

enum class Server {
    DovecotTwoSessions,
    DovecotLocked,
    Mailutils
};

QList<QByteArray> WithLfLines(QList<QByteArray> mails) {
    for (QByteArray& mail : mails)
        mail.replace("\r\n", "\n");
    return mails;
}

// GNU mailutils writes an "X-UIDL:" header into each mail the first time UIDL
// is asked; the rest of the mail is as stored.
QByteArray WithoutUidlHeader(QByteArray mail) {
    static const QRegularExpression added(QStringLiteral("^X-UIDL: [^\\r\\n]*\\r?\\n"),
                                          QRegularExpression::MultilineOption);
    return QString::fromLatin1(mail).remove(added).toLatin1();
}

QList<QByteArray> WithoutUidlHeaders(QList<QByteArray> mails) {
    for (QByteArray& mail : mails)
        mail = WithoutUidlHeader(mail);
    return mails;
}

}  // namespace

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
    QTest::addColumn<Server>("server");
    QTest::newRow("Dovecot, two sessions") << Server::DovecotTwoSessions;
    QTest::newRow("Dovecot, one session per mailbox") << Server::DovecotLocked;
    QTest::newRow("GNU mailutils, one session per mailbox") << Server::Mailutils;
}

void TestAutopilotDovecot::cleanCycleKeepsBackups() {
    QFETCH(Server, server);
    const QByteArray friendMail = RelayedMail("Ann <ann@friends.org>", "lunch", "Hello.\r\n");
    const QList<QByteArray> spam = {
        RelayedMail("x@spam.example", "Re: a.b/c?", ".starts with a dot\r\n..two\r\n\xe9t\xe9 8-bit\r\n"),
        RelayedMail("y@spam.example", "Win!", "Hello.\r\n"),
        RelayedMail("z@spam.example", "Cheap *stuff*", "Hello.\r\n"),
    };
    const QList<QByteArray> mails{spam[0], friendMail, spam[1], spam[2]};

    std::unique_ptr<DovecotServer> dovecot;
    std::unique_ptr<MailutilsServer> mailutils;
    std::unique_ptr<MailboxFixture> fixture;
    if (server == Server::Mailutils) {
        if (!MailutilsServer::IsAvailable()) QSKIP("GNU mailutils pop3d is not installed");
        mailutils = std::make_unique<MailutilsServer>();
        for (const QByteArray& mail : mails)
            QVERIFY(mailutils->AddMessage(mail));
        QVERIFY2(mailutils->Start(), qPrintable(mailutils->Error()));
        fixture = std::make_unique<MailboxFixture>(mailutils->Pop3Port());
        fixture->state.Account.CurUserName = mailutils->UserName().toStdString();
        fixture->state.Account.CurPassword = mailutils->Password().toStdString();
    } else {
        DovecotOptions options;
        options.lockSession = server == Server::DovecotLocked;
        dovecot = mailbox.Start(mails, options);
        QVERIFY2(dovecot, qPrintable(mailbox.Error()));
        fixture = std::make_unique<MailboxFixture>(dovecot->pop3Port(), "localhost");
        fixture->state.Account.CurUserName = dovecot->userName().toStdString();
        fixture->state.Account.CurPassword = dovecot->password().toStdString();
        fixture->state.CaFile = mailbox.Certificates().caCertificate().toStdString();
    }
    MailboxFixture& f = *fixture;
    // A locked maildrop holds the second login until the timeout, so that case
    // keeps it short; otherwise a loaded machine must not trip it.
    f.mailbox().SetSessionConfig({.TimeoutMs = server == Server::DovecotLocked ? 1500 : 10000});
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
    if (mailutils)
        QCOMPARE(WithoutUidlHeaders(mailutils->Messages()), WithLfLines({friendMail}));
    else
        QCOMPARE(dovecot->messages(), QList<QByteArray>{friendMail});
    QCOMPARE(WithoutUidlHeader(f.readFile(f.state.BackupFolder + "2026-12-16 Re- a-b-c-.eml")), spam[0]);
    QCOMPARE(WithoutUidlHeader(f.readFile(f.state.BackupFolder + "2026-12-16 Win-.eml")), spam[1]);
    QCOMPARE(WithoutUidlHeader(f.readFile(f.state.BackupFolder + "2026-12-16 Cheap -stuff-.eml")), spam[2]);
    QCOMPARE(f.logRows().filter("Auto delete   |"),
             (QStringList{"Auto delete   |2026-12-16 Re- a-b-c-", "Auto delete   |2026-12-16 Win-",
                          "Auto delete   |2026-12-16 Cheap -stuff-"}));
    // Dovecot holds the second login back without an answer until the timeout:
    // that is not told apart from a server that stopped answering.
    QCOMPARE(f.logRows().filter("Autopilot Error|"),
             server == Server::DovecotLocked ? QStringList{"Autopilot Error|426 Timeout"} : QStringList{});
    QCOMPARE(f.logRows().filter("allows one session per mailbox").size(),
             server == Server::Mailutils ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestAutopilotDovecot)
#include "test_autopilot_dovecot.moc"
