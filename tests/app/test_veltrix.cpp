// The application object as each face builds it: the window (start-up, then its
// own view), the command line (a view on its error stream and an autopilot
// view), the tests (their clock and timer). Each gets one mailbox over the very
// state, lists and grids the object owns.

#include "app/veltrix.h"
#include "support/fakeclock.h"
#include "support/faketimer.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

class CountingView : public MailboxView {
public:
    int errors = 0;
    void ShowError(const std::string&) override { ++errors; }
};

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
        QVERIFY(QFile::exists(QString::fromStdString(s.ConfFile)));
        QVERIFY(QDir(QString::fromStdString(s.BackupFolder)).exists());
        QVERIFY(app->Scan().MailboxIdle && !app->Scan().Connected);
        QCOMPARE(app->Scan().Command, PopCommand::None);

        // The mailbox works on the object's own parts, not on copies.
        const MailboxShared& shared = app->Box().Shared();
        QCOMPARE(&shared.Account, &s.Account);
        QCOMPARE(&shared.Lists, &app->Lists());
        QCOMPARE(&shared.GoodGrid, &app->GoodGrid());
        QCOMPARE(&shared.BadGrid, &app->BadGrid());
        QCOMPARE(&shared.ConfTable, &s.ConfTable);
        QCOMPARE(&shared.LogTable, &s.LogTable);
        QCOMPARE(&app->Box().View(), static_cast<MailboxView*>(&view));
        QCOMPARE(&app->Timer() == &timer, face == Face::Tests);

        // The classifier reads the state as it is at the moment of asking.
        s.SpamLevel = 0;
        s.SizeCheck = false;
        s.Account.CurEmail = "me@example.org";
        const ClassifierSettings settings = shared.Settings();
        QCOMPARE(settings.SpamLevel, 0);
        QVERIFY(!settings.SizeCheck);
        QCOMPARE(settings.CurEmail, std::string("me@example.org"));
        QCOMPARE(settings.LinkLimit, s.LinkLimit);

        // The lists are the state's tables.
        s.FriendTable.AppendRecord();
        s.FriendTable.GoToLastRecord();
        s.FriendTable.SetValueAt(1, "ann@friends.org");
        QCOMPARE(app->Lists().Friends.Table(), &s.FriendTable);

        app->ShowOnNothing();
        QVERIFY(&app->Box().View() != static_cast<MailboxView*>(&view));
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
