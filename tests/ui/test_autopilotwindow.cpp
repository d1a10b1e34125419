// The autopilot in the window: switched on at start-up (conf.csv "Auto" on), its
// first tick cleans a private Dovecot mailbox, logs, and puts the window away;
// the tray menu brings it back. The switch answers at any time; a cycle never
// waits for a click; the brake asks in a bar; the safety panel writes
// autopilot.csv for the next cycle.

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QToolButton>

#include "accounts/accountstore.h"
#include "support/dovecotmailbox.h"
#include "support/faketimer.h"
#include "support/testmail.h"
#include "autopilot/autopilot.h"
#include "i18n/textids.h"
#include "ui/autopilotswitch.h"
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
        Window->ConfirmDisplay = [](const QString&) { return true; };
        Window->show();
        if (!QTest::qWaitForWindowExposed(Window.get())) qWarning("main window not exposed");
        return *Window;
    }

    void UseAccount(const std::string& user, const std::string& password, quint16 port) {
        AppState& s = App->State();
        AccountStore store(s.UsersTable, s.UsersFile, s.Cipher, s.Account);
        QVERIFY(store.Save({"127.0.0.1", "me@example.com", user, password, std::to_string(port)}));
        s.SpamLevel = 0;  // the header stage alone: no text scans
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
        QVERIFY(Control<QToolButton>(w, "AutoOn")->isVisible());
        QVERIFY(!Control<QToolButton>(w, "AutoOff")->isVisible());
        QCOMPARE(Control<QLabel>(w, "AutoLabel")->text(), w.LanguageText(152));
        QVERIFY(f.Timer.Enabled());
        QVERIFY(!Control<QPushButton>(w, "DelSelButton")->isVisible());
        QCOMPARE(f.LogEvents().last().section('|', 0, 0), QString("Autopilot Start ***************"));

        // The first cycle comes soon after switching on.
        QCOMPARE(f.Timer.Interval(), Autopilot::FirstCycleDelayMs);

        f.Timer.Tick();
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
        QTRY_COMPARE(dovecot->messages(), QList<QByteArray>{friendMail});
        QCOMPARE(f.LogEvents().filter("Auto delete   |").size(), 2);
        QCOMPARE(f.Timer.Interval(), 240000);
        QVERIFY(!s.AutoBusy);
        // Put away: hidden behind the tray, or minimised where there is no tray.
        QVERIFY(!w.isVisible() || w.isMinimized());
        QCOMPARE(w.AutopilotControls().Tray()->Shown(), TrayIcon::Available());

        // The tray menu's "&Show/Hide" brings it back, and hides it again.
        QCOMPARE(w.AutopilotControls().Tray()->Properties1->text(), w.LanguageText(83));
        w.AutopilotControls().Tray()->Properties1->trigger();
        QVERIFY(w.isVisible() && !w.isMinimized());
        w.AutopilotControls().Tray()->Properties1->trigger();
        QVERIFY(!w.isVisible() || w.isMinimized());
        w.AutopilotControls().Tray()->Properties1->trigger();

        // After the first cycle the switch works: off, logged, manual cleaning back.
        QTest::mouseClick(Control<QToolButton>(w, "AutoOn"), Qt::LeftButton);
        QVERIFY(!s.AutoOn);
        QVERIFY(!f.Timer.Enabled());
        QVERIFY(Control<QToolButton>(w, "AutoOff")->isVisible());
        QCOMPARE(Control<QLabel>(w, "AutoLabel")->text(), w.LanguageText(153));
        QVERIFY(Control<QPushButton>(w, "DelSelButton")->isVisible());
        QVERIFY(!w.AutopilotControls().Tray()->Shown());
        QCOMPARE(f.LogEvents().last().section('|', 0, 0), QString("Autopilot Stop ***************"));
    }

    void offAtStartStaysOffAndSwitchesOn() {
        AutopilotFixture f("off");
        TForm1& w = f.Show();
        AppState& s = f.App->State();
        QVERIFY(!s.AutoOn);
        QVERIFY(Control<QToolButton>(w, "AutoOff")->isVisible());
        QVERIFY(!Control<QToolButton>(w, "AutoOn")->isVisible());
        QTest::mouseClick(Control<QToolButton>(w, "AutoOff"), Qt::LeftButton);
        QVERIFY(s.AutoOn && s.AutoBusy);
        QVERIFY(Control<QToolButton>(w, "AutoOn")->isVisible());
        // Before the first cycle the off switch works too, and on again.
        QTest::mouseClick(Control<QToolButton>(w, "AutoOn"), Qt::LeftButton);
        QVERIFY(!s.AutoOn);
        QVERIFY(Control<QToolButton>(w, "AutoOff")->isVisible());
        QVERIFY(!f.Timer.Enabled());
        QTest::mouseClick(Control<QToolButton>(w, "AutoOff"), Qt::LeftButton);
        QVERIFY(s.AutoOn);
        QVERIFY(Control<QToolButton>(w, "AutoOn")->isVisible());

        // Hints on: entering AutoOn shows the hint box.
        s.Config.Current().HintsOn = true;
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(Control<QToolButton>(w, "AutoOn"), &enter);
        QVERIFY(Control<QLabel>(w, "Help")->isVisible());
    }

    // The server is down: each cycle writes its rows and the next one runs,
    // with nobody clicking anything; the status says what to try.
    void cycleWithServerDownWaitsForNoClick() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();  // nothing listens there now

        AutopilotFixture f("off");
        f.UseAccount("me", "secret", port);
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QToolButton>(w, "AutoOff"), Qt::LeftButton);
        f.Timer.Tick();
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
        QStringList events = f.LogEvents();
        QCOMPARE(events.last(), QString("Autopilot Error|Not connected"));
        QVERIFY2(events.at(events.size() - 2).startsWith("Autopilot Error|Connection Failed"),
                 qPrintable(events.join('\n')));
        QVERIFY2(w.StatusText().startsWith(w.LanguageText(TextId::FailureRefused)), qPrintable(w.StatusText()));
        QVERIFY(w.isVisible() && !w.isMinimized());

        f.Timer.Tick();
        QVERIFY(f.Errors.isEmpty());
        QCOMPARE(f.LogEvents().filter("Autopilot Error|Not connected").size(), 2);

        // The off switch answers although no cycle ever got through.
        QTest::mouseClick(Control<QToolButton>(w, "AutoOn"), Qt::LeftButton);
        QVERIFY(!f.App->State().AutoOn);
        QVERIFY(Control<QToolButton>(w, "AutoOff")->isVisible());
        QCOMPARE(f.LogEvents().last().section('|', 0, 0), QString("Autopilot Stop ***************"));
    }

    // The safety panel writes autopilot.csv and the next cycle follows it; a
    // braked cycle asks in a bar, and each of its answers does what it says to
    // the real mailbox.
    void safetyPanelAndTheBrakesAnswers() {
        const QByteArray friendMail = PlainMail("Anna <anna@friends.org>", "Lunch");
        const auto dovecot = mailbox_.Start({friendMail, PlainMail("Deals <offers@spam.example>", "You have won"),
                                             PlainMail("Pills <pills@spam.example>", "Cheap pills")},
                                            SessionsSideBySide());
        QVERIFY2(dovecot, qPrintable(mailbox_.Error()));
        AutopilotFixture f("off");
        f.UseAccount(dovecot->userName().toStdString(), dovecot->password().toStdString(), dovecot->pop3Port());
        TForm1& w = f.Show();
        const int all = 3;

        // Dry run on and a brake of one mail, saved through the panel.
        QTest::mouseClick(Control<QPushButton>(*f.Window, "SafetyButton"), Qt::LeftButton);
        QVERIFY(w.AutopilotControls().SafetyPanel()->isVisible());
        Control<QCheckBox>(*f.Window, "DryRunBox")->setChecked(true);
        Control<QSpinBox>(*f.Window, "BrakeMailsBox")->setValue(1);
        QTest::mouseClick(w.AutopilotControls().SafetySaveButton(), Qt::LeftButton);
        QVERIFY(!w.AutopilotControls().SafetyPanel()->isVisible());
        QCOMPARE(w.StatusText(), w.LanguageText(TextId::SafetySaved));
        QVERIFY(f.Errors.isEmpty());
        const QByteArray saved = ReadAll(f.Home.filePath("data/autopilot.csv"));
        QVERIFY2(saved.contains("\"on\",\"1\",\"50\",\"20\""), saved.constData());

        QTest::mouseClick(Control<QToolButton>(w, "AutoOff"), Qt::LeftButton);
        f.Timer.Tick();  // a rehearsal: listed, nothing deleted
        QCOMPARE(f.LogEvents().filter("Would delete  |").size(), 2);
        QCOMPARE(dovecot->messages().size(), all);

        // Dry run off: the next cycle meets the brake and asks, in the window.
        QTest::mouseClick(Control<QPushButton>(*f.Window, "SafetyButton"), Qt::LeftButton);
        QVERIFY(Control<QCheckBox>(*f.Window, "DryRunBox")->isChecked());  // the panel shows what is in force
        Control<QCheckBox>(*f.Window, "DryRunBox")->setChecked(false);
        QTest::mouseClick(w.AutopilotControls().SafetySaveButton(), Qt::LeftButton);
        w.showNormal();
        f.Timer.Tick();
        QVERIFY(w.AutopilotControls().BrakeAsked());
        QVERIFY(w.isVisible() && !w.isMinimized());
        const QString question = w.LanguageText(TextId::BrakeQuestion).arg(2).arg(all);
        QCOMPARE(Control<QLabel>(*f.Window, "BrakeText")->text(), question);
        QCOMPARE(dovecot->messages().size(), all);
        QVERIFY(f.Errors.isEmpty());

        // "Not now": nothing happens until the next cycle asks again.
        QTest::mouseClick(Control<QPushButton>(*f.Window, "BrakeNotNow"), Qt::LeftButton);
        QVERIFY(!w.AutopilotControls().BrakeAsked());
        QCOMPARE(dovecot->messages().size(), all);
        f.Timer.Tick();
        QVERIFY(w.AutopilotControls().BrakeAsked());

        // "Dry run first": a rehearsal now, nothing deleted.
        const int rehearsed = f.LogEvents().filter("Would delete  |").size();
        QTest::mouseClick(Control<QPushButton>(*f.Window, "BrakeRehearse"), Qt::LeftButton);
        QTRY_COMPARE(f.LogEvents().filter("Would delete  |").size(), rehearsed + 2);
        QCOMPARE(dovecot->messages().size(), all);

        // "Delete them now": once, over the brake.
        w.showNormal();
        f.Timer.Tick();
        QVERIFY(w.AutopilotControls().BrakeAsked());
        QTest::mouseClick(Control<QPushButton>(*f.Window, "BrakeDeleteNow"), Qt::LeftButton);
        QTRY_COMPARE(dovecot->messages(), QList<QByteArray>{friendMail});
        QCOMPARE(f.LogEvents().filter("Auto delete   |").size(), 2);
        QVERIFY(f.Errors.isEmpty());
    }

    void shutdownClosesTheWindow() {
        AutopilotFixture f;
        TForm1& w = f.Show();
        QSignalSpy closed(&w, &TForm1::Closed);  // the program ends on it
        w.AutopilotControls().Tray()->Shutdown1->trigger();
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
