// One autopilot cycle against a private Dovecot: every bad mail deleted with a
// byte-identical backup copy and one log row, whether or not the server admits
// a second session to the mailbox.

#include "autopilot/autopilot.h"

#include "mailboxfixture.h"
#include "support/dovecotserver.h"
#include "support/testcertificates.h"

#include <QtTest>

namespace {

QByteArray Mail(const QByteArray& from, const QByteArray& subject, const QByteArray& body) {
    return "Received: from relay.example by mx.example\r\nFrom: " + from +
           "\r\nTo: me@example.org\r\nSubject: " + subject +
           "\r\nDate: Mon, 14 Dec 2026 13:41:34 +0000\r\n\r\n" + body;
}

class ManualTimer : public AutopilotTimer {
public:
    void SetEnabled(bool) override {}
    bool Enabled() const override { return true; }
    void SetInterval(int) override {}
    int Interval() const override { return 0; }
};

}  // namespace

class TestAutopilotDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanCycleKeepsBackups_data();
    void cleanCycleKeepsBackups();

private:
    QTemporaryDir certificateFolder;
    std::unique_ptr<TestCertificates> certificates;
};

void TestAutopilotDovecot::initTestCase() {
    QVERIFY2(DovecotServer::isAvailable(), "Dovecot is not installed (scripts/install-deps.sh installs it)");
    certificates = std::make_unique<TestCertificates>(certificateFolder.path());
    QVERIFY2(certificates->error().isEmpty(), qPrintable(certificates->error()));
}

void TestAutopilotDovecot::cleanCycleKeepsBackups_data() {
    QTest::addColumn<bool>("lockSession");
    QTest::newRow("two sessions") << false;
    QTest::newRow("one session per mailbox") << true;
}

void TestAutopilotDovecot::cleanCycleKeepsBackups() {
    QFETCH(bool, lockSession);
    const QByteArray friendMail = Mail("Ann <ann@friends.org>", "lunch", "Hello.\r\n");
    const QList<QByteArray> spam = {
        Mail("x@spam.example", "Re: a.b/c?", ".starts with a dot\r\n..two\r\n\xe9t\xe9 8-bit\r\n"),
        Mail("y@spam.example", "Win!", "Hello.\r\n"),
        Mail("z@spam.example", "Cheap *stuff*", "Hello.\r\n"),
    };
    DovecotOptions options;
    options.lockSession = lockSession;
    DovecotServer dovecot(certificates->valid(), options);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
    for (const QByteArray& m : QList<QByteArray>{spam[0], friendMail, spam[1], spam[2]})
        QVERIFY(dovecot.addMessage(m));

    MailboxFixture f(dovecot.pop3Port(), "localhost");
    f.state.Account.CurUserName = dovecot.userName().toStdString();
    f.state.Account.CurPassword = dovecot.password().toStdString();
    f.state.CaFile = certificates->caCertificate().toStdString();
    f.mailbox().SetSessionTimeout(1500);
    f.addListEntry(f.state.FriendTable, "ann@friends.org");
    f.state.SpamLevel = 0;
    f.state.Config.Current().SaveDeleted = true;
    ManualTimer timer;
    AutopilotView quiet;
    AutopilotContext autoContext{f.state.AutoOn, f.state.AutoBusy, f.state.Config.Current().AutoInterval};
    Autopilot pilot(f.mailbox(), autoContext, timer, quiet);

    pilot.AutoOffClick();
    QVERIFY(pilot.RunCycle());
    QVERIFY2(f.view.errors.isEmpty(), qPrintable(f.view.errors.join('\n')));
    QCOMPARE(dovecot.messages(), QList<QByteArray>{friendMail});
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
