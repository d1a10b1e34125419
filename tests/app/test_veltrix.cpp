// The application object as each face builds it: the window (start-up, then its
// own view), the command line (a view on its error stream and an autopilot
// view), the tests (their clock and timer). Each gets one mailbox over the very
// state, lists and grids the object owns.

#include "app/veltrix.h"
#include "support/fakeclock.h"
#include "support/faketimer.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "mailbox/activitylog.h"
#include "support/testfiles.h"

namespace {

class CountingView : public MailboxView {
public:
    int errors = 0;
    void ShowError(const std::string&) override { ++errors; }
};

// A face that can act while the mailbox is at work: the error display of a
// reading arrives while the reading runs.
class ActingView : public MailboxView {
public:
    std::function<void()> onError;
    int errors = 0;
    void ShowError(const std::string&) override {
        ++errors;
        if (onError) onError();
    }
};

class SilentReport : public ResortReport {
public:
    void ShowLevelHelp(int) override {}
    void ShowRowsCollected(int) override {}
};

// A port on 127.0.0.1 that nothing listens on: a login there fails at once.
quint16 ClosedPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) return 0;
    return server.serverPort();
}

void PointAtClosedPort(Veltrix& app) {
    SelectedAccount& account = app.State().Account;
    account.CurServer = "127.0.0.1";
    account.CurPort = ClosedPort();
    account.CurEmail = "me@example.org";
    account.CurUserName = "me";
    account.CurPassword = "secret";
}

// The log line of a deletion whose backup copy is named subject + ".eml".
std::string DeletionLine(const std::string& subject) {
    return std::string(LogAutoDelete) + "13:41:34  " + subject;
}

QString DataPath(Veltrix& app, const char* name) {
    return QString::fromStdString(app.State().ProgramFolder) + "data/" + name;
}

QByteArray Conf(const QByteArray& sizeLevel, const QByteArray& http) {
    return "Auto,Autointerval,Size,Sizelevel,Savedeleted,Nmbrcleaned,Http,Color,Hint,Lng,Alias\r\n"
           "off,240000,on," +
           sizeLevel + ",on,0," + http + ",3,on,en,off\r\n";
}

enum class Face {
    Window,
    CommandLine,
    Tests
};

}  // namespace

Q_DECLARE_METATYPE(Face)

class TestVeltrix : public QObject {
    Q_OBJECT
private slots:
    void eachFaceGetsOneWiredProgram_data() {
        QTest::addColumn<Face>("face");
        QTest::newRow("window") << Face::Window;
        QTest::newRow("command line") << Face::CommandLine;
        QTest::newRow("tests") << Face::Tests;
    }

    void eachFaceGetsOneWiredProgram() {
        QFETCH(Face, face);
        QTemporaryDir home;
        FakeClock clock;
        FakeAutopilotTimer timer;
        CountingView view;
        AutopilotView autopilotView;
        std::unique_ptr<Veltrix> app =
            face == Face::Tests ? std::make_unique<Veltrix>(home.path().toStdString(), &clock, &timer)
                                : std::make_unique<Veltrix>(home.path().toStdString());
        app->ShowOn(view, face == Face::CommandLine ? &autopilotView : nullptr);

        // Start-up ran: the data files are there, the mailbox is idle and closed.
        AppState& s = app->State();
        QVERIFY(QFile::exists(QString::fromStdString(s.Config.ConfFile())));
        QVERIFY(QDir(QString::fromStdString(s.BackupFolder)).exists());
        QVERIFY(app->MailboxStatus().MailboxIdle && !app->MailboxStatus().Connected);
        QCOMPARE(app->MailboxStatus().Command, PopCommand::None);

        // The mailbox works on the object's own parts, not on copies.
        const MailboxShared& shared = app->Box().Shared();
        QCOMPARE(&shared.Account, &s.Account);
        QCOMPARE(&shared.Lists, &app->ClassifierLists());
        QCOMPARE(&shared.GoodGrid, &app->GoodGrid());
        QCOMPARE(&shared.BadGrid, &app->BadGrid());
        QCOMPARE(&shared.ConfTable, &s.Config.ConfTable());
        QCOMPARE(&shared.LogTable, &s.LogTable);
        QCOMPARE(&app->Box().View(), static_cast<MailboxView*>(&view));
        QCOMPARE(&app->Timer() == &timer, face == Face::Tests);

        // The classifier reads the state as it is at the moment of asking.
        s.SpamLevel = 0;
        s.Config.Current().SizeCheck = false;
        s.Account.CurEmail = "me@example.org";
        const ClassifierSettings settings = shared.Settings();
        QCOMPARE(settings.SpamLevel, 0);
        QVERIFY(!settings.SizeCheck);
        QCOMPARE(settings.CurEmail, std::string("me@example.org"));
        QCOMPARE(settings.LinkLimit, s.Config.Current().LinkLimit);

        // The lists are the state's tables.
        s.FriendTable.AppendRecord();
        s.FriendTable.GoToLastRecord();
        s.FriendTable.SetValueAt(1, "ann@friends.org");
        QCOMPARE(app->ClassifierLists().Friends.Table(), &s.FriendTable);

        app->ShowOnNothing();
        QVERIFY(&app->Box().View() != static_cast<MailboxView*>(&view));
    }

    // While a message is read the mailbox is busy: a re-sort and a second
    // reading are refused, and the mailbox is idle again afterwards.
    void readingMakesTheMailboxBusy() {
        QTemporaryDir home;
        Veltrix app(home.path().toStdString());
        ActingView view;
        app.ShowOn(view);
        PointAtClosedPort(app);
        app.Box().State().Connected = true;  // as after a scan; no session is open
        SilentReport report;
        QVERIFY(app.Resort(2, report));  // idle and connected: the grids are sorted again

        bool resortedWhileReading = true;
        Veltrix::ReadOutcome secondRead = Veltrix::ReadOutcome::Read;
        view.onError = [&] {
            QVERIFY(app.MailboxBusy());
            resortedWhileReading = app.Resort(1, report);
            secondRead = app.ReadMessage(1);
        };
        QCOMPARE(app.ReadMessage(1), Veltrix::ReadOutcome::Failed);
        QVERIFY(view.errors > 0);
        QVERIFY(!resortedWhileReading);
        QCOMPARE(secondRead, Veltrix::ReadOutcome::Busy);
        QVERIFY(!app.MailboxBusy());
        view.onError = nullptr;
        QVERIFY(app.Resort(1, report));
        app.Box().State().Connected = false;
        app.ShowOnNothing();
    }

    // A re-sort that waits (for a retrieval) refuses a second one inside it.
    void resortInsideAResortIsRefused() {
        QTemporaryDir home;
        Veltrix app(home.path().toStdString());
        app.Box().State().Connected = true;
        struct NestingReport : ResortReport {
            Veltrix* app = nullptr;
            int nested = 0;
            bool nestedResult = true;
            void ShowLevelHelp(int) override {
                if (nested++ == 0) nestedResult = app->Resort(0, *this);
            }
            void ShowRowsCollected(int) override {}
        } report;
        report.app = &app;
        QVERIFY(app.Resort(3, report));
        QVERIFY(!report.nestedResult);
        QCOMPARE(app.State().SpamLevel, 1);  // the outer move's level stands
        QVERIFY(!app.ClassifierView().Resorting);
        app.Box().State().Connected = false;
    }

    // The window and `veltrix log open` take the line; the opener of the backup
    // folder decides, so a line can name no file outside it.
    void backupCopyStaysInsideTheBackupFolder_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("namesMail");
        QTest::addColumn<QString>("error");
        QTest::newRow("a kept copy") << "kept" << true << "";
        QTest::newRow("start line") << "Autopilot Start ***************13:41:34" << false << "";
        QTest::newRow("no copy kept") << "gone" << true << "no backup copy";
        QTest::newRow("name with a slash") << "../secret" << true << "not the name of a backup copy";
        QTest::newRow("link out of the folder") << "link" << true << "leads out of the backup folder";
        QTest::newRow("a folder") << "folder" << true << "is not a file";
        QTest::newRow("too large") << "huge" << true << "too large";
    }

    void backupCopyStaysInsideTheBackupFolder() {
        QFETCH(QString, line);
        QFETCH(bool, namesMail);
        QFETCH(QString, error);
        QTemporaryDir home;
        Veltrix app(home.path().toStdString());
        const QString backup = QString::fromStdString(app.State().BackupFolder);
        QVERIFY(WriteFile(backup + "kept.eml", "Subject: kept\r\n\r\nbody\r\n"));
        QVERIFY(WriteFile(home.filePath("secret.eml"), "secret"));
        QVERIFY(QFile::link(home.filePath("secret.eml"), backup + "link.eml"));
        QVERIFY(QDir().mkpath(backup + "folder.eml"));
        QFile huge(backup + "huge.eml");
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(MaxBackupCopyBytes + 1));  // sparse: no disk space used
        huge.close();

        const std::string logLine =
            line.startsWith("Autopilot") ? line.toStdString() : DeletionLine(line.toStdString());
        const std::optional<BackupCopy> copy = app.OpenBackupCopy(logLine);
        QCOMPARE(copy.has_value(), namesMail);
        if (!copy) return;
        QVERIFY2(QString::fromStdString(copy->Error).contains(error), copy->Error.c_str());
        QCOMPARE(copy->Ok, error.isEmpty());
        QCOMPARE(copy->Bytes.empty(), !copy->Ok);
        if (copy->Ok)
            QCOMPARE(QByteArray::fromStdString(copy->Bytes), QByteArray("Subject: kept\r\n\r\nbody\r\n"));
    }

    // An edit of conf.csv on disk counts at the next re-read; a setting the
    // edit did not touch keeps the value the window put in force unsaved.
    void editedConfIsTakenWithoutARestart() {
        QTemporaryDir home;
        Veltrix app(home.path().toStdString());
        Settings unsaved = app.CurrentSettings();
        unsaved.LinkLimit = 10;
        app.UseSettings(unsaved);
        QVERIFY(app.RereadSettings().Ok());  // nothing changed on disk
        QCOMPARE(app.CurrentSettings().LinkLimit, 10);

        QVERIFY(WriteFile(DataPath(app, "conf.csv"), Conf("30000", "3")));
        QVERIFY(app.RereadSettings().Ok());
        QCOMPARE(app.CurrentSettings().SizeLevel, 30000);
        QCOMPARE(app.ClassifierView().SizeLevel, 30000);
        QCOMPARE(app.CurrentSettings().LinkLimit, 10);

        // The file edits the setting the window changed too: the file wins.
        QVERIFY(WriteFile(DataPath(app, "conf.csv"), Conf("30000", "5")));
        QVERIFY(app.RereadSettings().Ok());
        QCOMPARE(app.CurrentSettings().LinkLimit, 5);

        // A spoilt number is reported and changes nothing, in force or in the table.
        QVERIFY(WriteFile(DataPath(app, "conf.csv"), Conf("lots", "1")));
        const SettingsResult spoilt = app.RereadSettings();
        QVERIFY(QString::fromStdString(spoilt.Error).contains("Sizelevel"));
        QCOMPARE(app.CurrentSettings().SizeLevel, 30000);
        QCOMPARE(app.CurrentSettings().LinkLimit, 5);
        QCOMPARE(app.State().Config.ConfTable().Value(app.State().Config.ConfTable().FieldIndex("Http"), 1),
                 std::string("5"));
    }

    // The autopilot takes autopilot.csv as it is when each cycle begins: the
    // brake's advice ("raise the limit in data/autopilot.csv") and "Dryrun"
    // need no restart. A run told to rehearse stays a rehearsal.
    void autopilotCycleTakesTheEditedFile_data() {
        QTest::addColumn<bool>("rehearseThisRun");
        QTest::newRow("as the file says") << false;
        QTest::newRow("rehearsal run") << true;
    }

    void autopilotCycleTakesTheEditedFile() {
        QFETCH(bool, rehearseThisRun);
        QTemporaryDir home;
        FakeAutopilotTimer timer;
        FakeClock clock;
        Veltrix app(home.path().toStdString(), &clock, &timer);
        PointAtClosedPort(app);
        if (rehearseThisRun) app.State().Config.RehearseThisRun();
        QCOMPARE(app.CurrentSettings().Safety.BrakeMails, 200);

        QVERIFY(WriteFile(DataPath(app, "autopilot.csv"),
                          "Dryrun,Brakemails,Brakepercent,Brakemailbox\r\noff,500,50,20\r\n"));
        app.State().AutoOn = true;
        QVERIFY(!app.Pilot().RunCycle());  // nothing listens: the cycle fails after its start
        app.State().AutoOn = false;
        QCOMPARE(app.CurrentSettings().Safety.BrakeMails, 500);
        QCOMPARE(app.CurrentSettings().Safety.DryRun, rehearseThisRun);

        // A damaged file goes to the log; the cycle keeps the settings in force.
        QVERIFY(WriteFile(DataPath(app, "autopilot.csv"), "Dryrun,Brakemails\r\n"));
        app.State().AutoOn = true;
        QVERIFY(!app.Pilot().RunCycle());
        app.State().AutoOn = false;
        QCOMPARE(app.CurrentSettings().Safety.BrakeMails, 500);
        const LogListing log = app.ListLog();
        bool logged = false;
        for (const std::string& line : log.Lines)
            logged = logged || line.find("autopilot.csv is damaged") != std::string::npos;
        QVERIFY(logged);
    }

    // Leaving the program: the autopilot is switched off (its stop logged) and
    // both sessions quit; without it, sessions still open quit.
    void endForExit_data() {
        QTest::addColumn<bool>("autopilotOn");
        QTest::addColumn<bool>("connected");
        QTest::newRow("autopilot on") << true << true;
        QTest::newRow("connected") << false << true;
        QTest::newRow("closed") << false << false;
    }

    void endForExit() {
        QFETCH(bool, autopilotOn);
        QFETCH(bool, connected);
        QTemporaryDir home;
        FakeAutopilotTimer timer;
        FakeClock clock;
        Veltrix app(home.path().toStdString(), &clock, &timer);
        CountingView view;
        app.ShowOn(view);
        app.State().AutoOn = autopilotOn;
        timer.SetEnabled(autopilotOn);
        app.Box().State().Connected = connected;  // as after a scan; no session is open

        app.EndForExit();

        QVERIFY(!app.State().AutoOn);
        QVERIFY(!timer.Enabled());
        QVERIFY(!app.MailboxStatus().Connected);
        bool stopLogged = false;
        for (const std::string& line : app.ListLog().Lines)
            stopLogged = stopLogged || line.find(LogAutopilotStop) != std::string::npos;
        QCOMPARE(stopLogged, autopilotOn);
        app.ShowOnNothing();
    }

    // A log row that cannot be saved reaches the face's error display.
    void unwritableLogIsShown() {
        QTemporaryDir home;
        Veltrix app(home.path().toStdString());
        CountingView view;
        app.ShowOn(view);
        const QString log = QString::fromStdString(app.State().LogFile);
        QVERIFY(QFile::remove(log));
        QVERIFY(QDir().mkpath(log + "/blocked"));
        QVERIFY(!app.Box().WriteLog(LogAutopilotError, "Not connected"));
        QCOMPARE(view.errors, 1);
    }
};

QTEST_GUILESS_MAIN(TestVeltrix)
#include "test_veltrix.moc"
