// The autopilot in the window: switched on at start-up (conf.csv "Auto" on), its
// first tick cleans a private Dovecot mailbox, logs, and puts the window away;
// the tray menu brings it back. The switch refuses while the first cycle is due.

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "accounts/accountstore.h"
#include "support/dovecotmailbox.h"
#include "support/faketimer.h"
#include "support/testmail.h"
#include "ui/trayicon.h"
#include "uifixture.h"

namespace {

// Both sessions may be open at once, as on most servers.
DovecotOptions SessionsSideBySide() {
    DovecotOptions options;
    options.lockSession = false;
    return options;
}


// A mail of the window tests' day, to their address.
QByteArray PlainMail(const QByteArray& from, const QByteArray& subject) {
    return TestMail(from, subject).To("me@example.com").Date("Wed, 16 Dec 2026 10:00:00 +0100");
}

QByteArray Conf(const QByteArray& autoAtStart) {
    return "\"Auto\",\"Autointerval\",\"Size\",\"Sizelevel\",\"Savedeleted\",\"Nmbrcleaned\",\"Http\","
           "\"Color\","
           "\"Hint\",\"Lng\",\"Alias\"\r\n\"" +
           autoAtStart + "\",\"240000\",\"off\",\"20000\",\"on\",\"0\",\"2\",\"2\",\"on\",\"en\",\"off\"\r\n";
}

// A program folder with the autopilot switched on at start-up.
struct AutopilotFixture {
    QTemporaryDir Home;
    FakeAutopilotTimer Timer;
    std::unique_ptr<Veltrix> App;
    std::unique_ptr<TForm1> Window;
    QStringList Errors;

    explicit AutopilotFixture(const QByteArray& autoAtStart = "on") {
        QDir().mkpath(Home.filePath("data"));
        QVERIFY(WriteFile(Home.filePath("data/conf.csv"), Conf(autoAtStart)));
        QVERIFY(WriteFile(Home.filePath("data/friend.csv"),
                          "\"Friend\"\r\n\"Friends list\"\r\n\"anna@friends.org\"\r\n"));
        QVERIFY(WriteFile(Home.filePath("data/newenemy.csv"),
                          "\"Enemy\"\r\n\"Not friends\"\r\n\"spam.example\"\r\n"));
        App = std::make_unique<Veltrix>(Home.path().toStdString(), nullptr, &Timer);
    }

    TForm1& Show() {
        Window = std::make_unique<TForm1>(*App);
        Window->ErrorDisplay = [this](const QString& text) { Errors << text; };
        Window->show();
        if (!QTest::qWaitForWindowExposed(Window.get())) qWarning("main window not exposed");
        return *Window;
    }

    QStringList LogEvents() {
        TMlb2 log;
        log.Separator = ',';
        log.LoadCsv(Home.filePath("data/log.csv").toStdString());
        QStringList events;
        for (int r = 1; r <= log.RecordCount(); ++r) {
            log.GoToRecord(r);
            events << QString::fromStdString(log.GetFieldValue("Event") + "|" + log.GetFieldValue("Subject"));
        }
        return events;
    }
};

}  // namespace

class TestAutopilotWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(mailbox_.Prepare(), qPrintable(mailbox_.Error()));
        qputenv("VELTRIX_CA_FILE", mailbox_.Certificates().caCertificate().toLocal8Bit());
    }

    void switchedOnAtStartCleansAtFirstTick() {
        const QByteArray friendMail = PlainMail("Anna <anna@friends.org>", "Lunch");
        const auto dovecot = mailbox_.Start({friendMail, PlainMail("Deals <offers@spam.example>", "You have won"),
                                             PlainMail("Pills <pills@spam.example>", "Cheap pills")},
                                            SessionsSideBySide());
        QVERIFY2(dovecot, qPrintable(mailbox_.Error()));

        AutopilotFixture f;
        AppState& s = f.App->State();
        AccountStore store(s.UsersTable, s.UsersFile, s.Cipher, s.Account);
        QVERIFY(store.Save({"127.0.0.1", "me@example.com", dovecot->userName().toStdString(),
                            dovecot->password().toStdString(), std::to_string(dovecot->pop3Port())}));
        s.SpamLevel = 0;  // the header stage alone: no text scans

        TForm1& w = f.Show();
        // On, and the window says so: AutoOn shown, the red caption, the timer running.
        QVERIFY(s.AutoOn);
        QVERIFY(w.AutoOn->isVisible());
        QVERIFY(!w.AutoOff->isVisible());
        QCOMPARE(w.AutoLabel->text(), w.LanguageText(152));
        QVERIFY(f.Timer.Enabled());
        QVERIFY(!w.DelSelButton->isVisible());
        QCOMPARE(f.LogEvents().last().section('|', 0, 0), QString("Autopilot Start ***************"));

        // Switching off before the first cycle is refused with text 154.
        QTest::mouseClick(w.AutoOn, Qt::LeftButton);
        QVERIFY(s.AutoOn);
        QCOMPARE(w.StatusText(), w.LanguageText(154));

        f.Timer.Tick();
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
        QTRY_COMPARE(dovecot->messages(), QList<QByteArray>{friendMail});
        QCOMPARE(f.LogEvents().filter("Auto delete   |").size(), 2);
        QCOMPARE(f.Timer.Interval(), 240000);
        QVERIFY(!s.AutoBusy);
        // Put away: hidden behind the tray, or minimised where there is no tray.
        QVERIFY(!w.isVisible() || w.isMinimized());
        QCOMPARE(w.Tray()->Shown(), TrayIcon::Available());

        // The tray menu's "&Show/Hide" brings it back, and hides it again.
        QCOMPARE(w.Tray()->Properties1->text(), w.LanguageText(83));
        w.Tray()->Properties1->trigger();
        QVERIFY(w.isVisible() && !w.isMinimized());
        w.Tray()->Properties1->trigger();
        QVERIFY(!w.isVisible() || w.isMinimized());
        w.Tray()->Properties1->trigger();

        // After the first cycle the switch works: off, logged, manual cleaning back.
        QTest::mouseClick(w.AutoOn, Qt::LeftButton);
        QVERIFY(!s.AutoOn);
        QVERIFY(!f.Timer.Enabled());
        QVERIFY(w.AutoOff->isVisible());
        QCOMPARE(w.AutoLabel->text(), w.LanguageText(153));
        QVERIFY(w.DelSelButton->isVisible());
        QVERIFY(!w.Tray()->Shown());
        QCOMPARE(f.LogEvents().last().section('|', 0, 0), QString("Autopilot Stop ***************"));
    }

    void offAtStartStaysOffAndSwitchesOn() {
        AutopilotFixture f("off");
        TForm1& w = f.Show();
        AppState& s = f.App->State();
        QVERIFY(!s.AutoOn);
        QVERIFY(w.AutoOff->isVisible());
        QVERIFY(!w.AutoOn->isVisible());
        QTest::mouseClick(w.AutoOff, Qt::LeftButton);
        QVERIFY(s.AutoOn && s.AutoBusy);
        QVERIFY(w.AutoOn->isVisible());
        // The switch is refused while the first cycle is pending, also from the other side.
        QTest::mouseClick(w.AutoOn, Qt::LeftButton);
        QCOMPARE(w.StatusText(), w.LanguageText(154));
        QVERIFY(s.AutoOn);

        // Hints on: entering AutoOn shows the hint box.
        s.Config.Current().HintsOn = true;
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(w.AutoOn, &enter);
        QVERIFY(w.Help->isVisible());
    }

    void shutdownClosesTheWindow() {
        AutopilotFixture f;
        TForm1& w = f.Show();
        QSignalSpy closed(&w, &TForm1::Closed);  // the program ends on it
        w.Tray()->Shutdown1->trigger();
        QVERIFY(!w.isVisible());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!f.App->State().AutoOn);
        QCOMPARE(f.LogEvents().last().section('|', 0, 0), QString("Autopilot Stop ***************"));
    }

private:
    DovecotMailbox mailbox_;
};

QTEST_MAIN(TestAutopilotWindow)
#include "test_autopilotwindow.moc"
