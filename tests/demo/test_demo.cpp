// The demo mailbox as `veltrix --demo` sets it up: the sample mails behind the
// demo server, scanned and cleaned by the real mailbox core and POP3 client.

#include "demo/demomailbox.h"

#include "app/installsettings.h"
#include "app/veltrix.h"
#include "mailbox/mailbox.h"
#include "support/fakeclock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

class ErrorView : public MailboxView {
public:
    QStringList errors;
    void ShowError(const std::string& text) override { errors.append(QString::fromStdString(text)); }
};

// A demo run: a fresh program folder, started up and set up as the demo does it,
// and the mailbox core of the window on it.
struct DemoRun {
    // userFolder: the folder of --home, whose settings the demo starts from.
    explicit DemoRun(const QString& userFolder = {})
        : app(Seeded(home, userFolder), &clock), state(app.State()), box(&app.Box()) {
        server = StartDemoMailbox(state);
        app.ShowOn(view);
    }
    ~DemoRun() {
        if (app.MailboxStatus().Connected) box->CloseSessions();
    }

    static std::string Seeded(const QTemporaryDir& home, const QString& userFolder) {
        if (!userFolder.isEmpty()) SeedDemoFolder(home.path().toStdString(), userFolder.toStdString());
        return home.path().toStdString();
    }

    QString copyFolder() const { return QDir(home.path()).filePath(DemoMailFolder); }
    QStringList copyFiles() const { return QDir(copyFolder()).entryList({"*.eml"}, QDir::Files, QDir::Name); }

    // The sample mail of each message number of a new session, by file name.
    QString fileOf(int number) const { return server->FileNames().value(number - 1); }

    // "good:0", "bad:10" ... for every listed mail, by file name.
    QMap<QString, QString> verdicts() {
        QMap<QString, QString> out;
        const auto collect = [&](const MailGrid& grid, const QString& side) {
            for (int r = 1; r < grid.RowCount(); ++r) {
                const QString number = QString::fromStdString(grid.Cell(ColNumber, r));
                if (!number.isEmpty())
                    out.insert(fileOf(number.toInt()),
                               side + ":" + QString::fromStdString(grid.Cell(ColReason, r)));
            }
        };
        collect(app.GoodGrid(), "good");
        collect(app.BadGrid(), "bad");
        return out;
    }

    int badRowOf(const QString& file) {
        for (int r = 1; r < app.BadGrid().RowCount(); ++r) {
            if (fileOf(QString::fromStdString(app.BadGrid().Cell(ColNumber, r)).toInt()) == file) return r;
        }
        return -1;
    }

    QTemporaryDir home;
    FakeClock clock;
    ErrorView view;
    std::unique_ptr<DemoServer> server;
    Veltrix app;  // as the window starts it
    AppState& state;
    Mailbox* box;
};

// The bundled mails the demo copies: data/demo beside the executable.
QString BundledFolder() {
    return QDir(QCoreApplication::applicationDirPath()).filePath("data/demo");
}

// File name -> SHA-1 of the bytes, for every file of a folder.
QMap<QString, QByteArray> Fingerprint(const QString& folder) {
    QMap<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            out.insert(name, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
    }
    return out;
}

// Grid and reason code of every sample mail at spam level 2.
const QList<std::pair<QString, QString>>& ExpectedVerdicts() {
    static const QList<std::pair<QString, QString>> verdicts = {
        {"01-friend-weekend-plans.eml", "good:0"},
        {"02-friend-reply-thread.eml", "good:0"},
        {"03-choir-rehearsal.eml", "good:1"},
        {"04-library-loan-due.eml", "good:4"},
        {"05-greetings-base64.eml", "good:4"},
        {"06-residents-minutes-qp.eml", "good:4"},
        {"07-newsletter-html.eml", "bad:10"},
        {"08-travel-offer-bounce.eml", "bad:6"},
        {"09-survey-data-too-large.eml", "bad:9"},
        {"10-prize-spam-level.eml", "bad:7"},
        {"11-account-check-no-recipient.eml", "bad:14"},
        {"12-pharmacy-spammer.eml", "bad:5"},
        {"13-watches-unknown-relay.eml", "bad:8"},
        {"14-link-digest.eml", "bad:11"},
        {"15-flash-sale-colours.eml", "bad:12"},
        {"16-bonus-bad-word.eml", "bad:13"},
    };
    return verdicts;
}

QList<QByteArray> FileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast();  // after the last CR LF
    for (QByteArray& line : lines)
        line.chop(1);  // the CR
    return lines;
}

void LogIn(Pop3Client& client, quint16 port, const QString& password = DemoPassword) {
    client.Account() = {.Host = "127.0.0.1", .Port = port, .UserName = DemoUserName, .Secret = password};
}

}  // namespace

class TestDemo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void demoAccountAndFolder();
    void scanSortsEverySampleMail_data();
    void scanSortsEverySampleMail();
    void everySampleMailHasAnExpectedVerdict();
    void retrievalGivesEachMailAsBundled();
    void deletingChangesOnlyTheDemoCopy();
    void marksWithoutQuitAreForgotten();
    void twoSessionsAtOnce();
    void wrongPasswordIsRefused();
    void demoArguments_data();
    void demoArguments();
    void homeGivesSettingsAndIsNeverWritten();
    void homeThatIsNoFolderIsRefused();

private:
    std::unique_ptr<DemoRun> scanned;  // one scan serves every row of the verdict table
};

void TestDemo::initTestCase() {
    QVERIFY2(!BundledFolder().isEmpty(), "data/demo beside the test");
    scanned = std::make_unique<DemoRun>();
    scanned->box->Connect();
    QVERIFY2(scanned->view.errors.isEmpty(), qPrintable(scanned->view.errors.join('\n')));
    QVERIFY(scanned->app.MailboxStatus().Connected);
    QTRY_VERIFY(scanned->app.MailboxStatus().MailboxIdle);
}

void TestDemo::cleanupTestCase() {
    scanned.reset();
}

void TestDemo::demoAccountAndFolder() {
    DemoRun run;
    QCOMPARE(run.state.Account.AccountRow, 1);
    QCOMPARE(run.state.Account.CurServer, std::string("127.0.0.1"));
    QCOMPARE(run.state.Account.CurEmail, std::string(DemoEmail));
    QCOMPARE(run.state.Account.CurUserName, std::string(DemoUserName));
    QCOMPARE(run.state.Account.CurPassword, std::string(DemoPassword));
    QCOMPARE(run.state.Account.CurPort, int(run.server->Port()));
    QVERIFY(run.server->Port() != 0);
    QVERIFY(!run.state.FriendsCreated);  // no first-start account editor over the demo

    QFile users(QString::fromStdString(run.state.UsersFile));
    QVERIFY(users.open(QIODevice::ReadOnly));
    const QByteArray stored = users.readAll();
    QVERIFY(stored.contains(DemoEmail));
    QVERIFY(!stored.contains(DemoPassword));  // enciphered as every password

    QCOMPARE(Fingerprint(run.copyFolder()), Fingerprint(BundledFolder()));
    QCOMPARE(run.server->FileNames(), run.copyFiles());
}

void TestDemo::scanSortsEverySampleMail_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("verdict");
    for (const auto& [file, verdict] : ExpectedVerdicts())
        QTest::newRow(qPrintable(file)) << file << verdict;
}

void TestDemo::scanSortsEverySampleMail() {
    QFETCH(QString, file);
    QFETCH(QString, verdict);
    QCOMPARE(scanned->verdicts().value(file), verdict);
}

// A sample mail added without a row above would go untested.
void TestDemo::everySampleMailHasAnExpectedVerdict() {
    QStringList expected;
    for (const auto& row : ExpectedVerdicts())
        expected.append(row.first);
    QCOMPARE(QDir(BundledFolder()).entryList({"*.eml"}, QDir::Files, QDir::Name), expected);
    QCOMPARE(scanned->verdicts().keys(), expected);
}

// Byte-stuffing both ways: every mail arrives line for line as bundled, the
// ".." line of the friend's reply included; TOP n 0 gives the header and its blank line.
void TestDemo::retrievalGivesEachMailAsBundled() {
    DemoRun run;
    Pop3Client client;
    LogIn(client, run.server->Port());
    QVERIFY(client.Wait(client.Open()));
    const QStringList files = run.server->FileNames();
    for (int n = 1; n <= files.size(); ++n) {
        const QList<QByteArray> lines = FileLines(QDir(BundledFolder()).filePath(files.at(n - 1)));
        QVERIFY(client.Wait(client.Retrieve(n)));
        QCOMPARE(client.LastReply().Lines, lines);
        QVERIFY(client.Wait(client.Top(n)));
        QCOMPARE(client.LastReply().Lines, lines.mid(0, lines.indexOf(QByteArray()) + 1) << ".");
        QVERIFY(client.Wait(client.ListOne(n)));
        QCOMPARE(client.LastReply().Octets,
                 qint64(QFileInfo(QDir(BundledFolder()).filePath(files.at(n - 1))).size()));
    }
    QVERIFY(client.Wait(client.Quit()));
}

// The window's delete run over two ticked bad mails, then "Disconnect": the
// server removes them from the demo copy at QUIT, and data/demo stays as it was.
void TestDemo::deletingChangesOnlyTheDemoCopy() {
    const QMap<QString, QByteArray> bundledBefore = Fingerprint(BundledFolder());
    DemoRun run;
    run.box->Connect();
    QTRY_VERIFY(run.app.MailboxStatus().MailboxIdle);
    const QStringList gone = {"12-pharmacy-spammer.eml", "16-bonus-bad-word.eml"};
    for (const QString& file : gone) {
        const int row = run.badRowOf(file);
        QVERIFY2(row > 0, qPrintable(file));
        run.app.BadGrid().SetChecked(row, true);
    }
    QCOMPARE(run.box->DeleteTicked(), Mailbox::DeleteOutcome::Marked);
    QCOMPARE(run.copyFiles().size(), 16);  // only marked until QUIT

    run.box->Connect();  // "Disconnect"
    QTRY_VERIFY(!run.app.MailboxStatus().Connected);
    QTRY_COMPARE(run.server->FileNames().size(), 14);
    for (const QString& file : gone) {
        QVERIFY(!run.copyFiles().contains(file));
        QVERIFY(!run.server->FileNames().contains(file));
    }
    QCOMPARE(run.copyFiles(), run.server->FileNames());
    QCOMPARE(Fingerprint(BundledFolder()), bundledBefore);

    // A new session numbers what is left.
    Pop3Client client;
    LogIn(client, run.server->Port());
    QVERIFY(client.Wait(client.Open()) && client.Wait(client.Stat()));
    QCOMPARE(client.MessageCount(), 14);
    QVERIFY(client.Wait(client.Quit()));

    // The next demo starts from the bundled mails again.
    DemoRun next;
    QCOMPARE(next.copyFiles().size(), 16);
}

// RSET takes marks back; a connection lost without QUIT forgets them (RFC 1939).
void TestDemo::marksWithoutQuitAreForgotten() {
    DemoRun run;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, run.server->Port());
    QVERIFY(socket.waitForConnected(5000));
    QByteArray transcript;
    const auto say = [&](const QByteArray& command) {
        socket.write(command + "\r\n");
        QTRY_VERIFY(socket.canReadLine());
        while (socket.canReadLine())
            transcript += socket.readLine();
    };
    QTRY_VERIFY(socket.canReadLine());
    transcript += socket.readLine();
    say("USER " + QByteArray(DemoUserName));
    say("PASS " + QByteArray(DemoPassword));
    say("DELE 1");
    say("STAT");
    say("RSET");
    say("STAT");
    say("DELE 1");
    say("DELE 1");
    QVERIFY2(transcript.contains("+OK 15 "), transcript.constData());
    QVERIFY2(transcript.contains("+OK 16 "), transcript.constData());
    QVERIFY2(transcript.endsWith("-ERR no such message\r\n"), transcript.constData());
    socket.abort();

    Pop3Client next;
    LogIn(next, run.server->Port());
    QVERIFY(next.Wait(next.Open()) && next.Wait(next.Stat()));
    QCOMPARE(next.MessageCount(), 16);
    QVERIFY(next.Wait(next.Quit()));
    QCOMPARE(run.copyFiles().size(), 16);
}

// The window opens a header and a retrieval session side by side; each has its
// own marks, and one session's QUIT removes only what it marked.
void TestDemo::twoSessionsAtOnce() {
    DemoRun run;
    Pop3Client header;
    Pop3Client retrieval;
    LogIn(header, run.server->Port());
    LogIn(retrieval, run.server->Port());
    QVERIFY(header.Wait(header.Open()) && header.Wait(header.Stat()));
    QVERIFY(retrieval.Wait(retrieval.Open()) && retrieval.Wait(retrieval.Stat()));
    QCOMPARE(header.MessageCount(), 16);
    QCOMPARE(retrieval.MessageCount(), 16);

    const QString third = run.fileOf(3);
    QVERIFY(header.Wait(header.DeleteMessage(3)));
    QVERIFY(retrieval.Wait(retrieval.Retrieve(3)));  // marked in the other session only
    QVERIFY(retrieval.Wait(retrieval.Stat()));
    QCOMPARE(retrieval.MessageCount(), 16);

    QVERIFY(header.Wait(header.Quit()));
    QVERIFY(!run.copyFiles().contains(third));
    QCOMPARE(run.copyFiles().size(), 15);
    QVERIFY(!retrieval.Wait(retrieval.Retrieve(3)));  // removed since this session logged in
    QVERIFY(retrieval.Wait(retrieval.Retrieve(4)));
    QVERIFY(retrieval.Wait(retrieval.Quit()));
    QCOMPARE(run.copyFiles().size(), 15);
}

void TestDemo::wrongPasswordIsRefused() {
    DemoRun run;
    Pop3Client client;
    LogIn(client, run.server->Port(), "not-the-password");
    QVERIFY(!client.Wait(client.Open()));
    QCOMPARE(client.LastError(), Pop3Client::AuthenticationFailed);
}

void TestDemo::demoArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<QString>("home");
    QTest::newRow("alone") << QStringList{"--demo"} << true << QString();
    QTest::newRow("home after") << QStringList{"--demo", "--home", "/a b"} << true << "/a b";
    QTest::newRow("home before") << QStringList{"--home", "rel", "--demo"} << true << "rel";
    QTest::newRow("home without folder") << QStringList{"--demo", "--home"} << false << QString();
    QTest::newRow("empty folder") << QStringList{"--demo", "--home", ""} << false << QString();
    QTest::newRow("folder named --demo") << QStringList{"--home", "--demo", "--demo"} << false << QString();
    QTest::newRow("a command") << QStringList{"--demo", "list"} << false << QString();
    QTest::newRow("no demo") << QStringList{"--home", "x"} << false << QString();
    QTest::newRow("twice") << QStringList{"--demo", "--demo"} << false << QString();
}

void TestDemo::demoArguments() {
    QFETCH(QStringList, args);
    QFETCH(bool, demo);
    QFETCH(QString, home);
    std::vector<std::string> argv;
    for (const QString& arg : args)
        argv.push_back(arg.toStdString());
    const std::optional<std::string> parsed = DemoArguments(argv);
    QCOMPARE(parsed.has_value(), demo);
    if (demo) QCOMPARE(QString::fromStdString(*parsed), home);
}

// --demo --home DIR: the demo speaks the language of DIR, but its account,
// lists and log are its own, and not one byte of DIR changes.
void TestDemo::homeGivesSettingsAndIsNeverWritten() {
    QTemporaryDir user;
    QVERIFY(QDir(user.path()).mkpath("data"));
    const QString data = QDir(user.path()).filePath("data");
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(QDir(data).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("conf.csv",
          "\"Auto\",\"Autointerval\",\"Size\",\"Sizelevel\",\"Savedeleted\",\"Nmbrcleaned\",\"Http\",\"Color\","
          "\"Hint\",\"Lng\",\"Alias\"\r\n\"on\",\"240000\",\"on\",\"20000\",\"on\",\"7\",\"3\",\"3\",\"off\","
          "\"de\",\"off\"\r\n");
    write("users.csv", "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n"
                       "\"pop.real.invalid\",\"me@real.invalid\",\"me\",\"abcd\",\"110\"\r\n");
    write("friend.csv", "\"Friend\"\r\n\"Friends list\"\r\n\"pal@real.invalid\"\r\n");
    const QMap<QString, QByteArray> before = Fingerprint(data);

    {
        DemoRun run(user.path());
        QCOMPARE(run.app.CurrentSettings().Language, std::string("de"));
        QVERIFY(!run.app.CurrentSettings().HintsOn);
        QCOMPARE(run.state.Account.CurEmail, std::string(DemoEmail));
        QVERIFY(run.state.ProgramFolder.find(user.path().toStdString()) == std::string::npos);
        QFile friends(QString::fromStdString(run.state.FriendFile));
        QVERIFY(friends.open(QIODevice::ReadOnly));
        QVERIFY(!friends.readAll().contains("pal@real.invalid"));
    }
    QCOMPARE(Fingerprint(data), before);
    QCOMPARE(QDir(user.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"data"});
}

void TestDemo::homeThatIsNoFolderIsRefused() {
    QTemporaryDir scratch;
    const std::string missing = QDir(scratch.path()).filePath("missing").toStdString();
    QVERIFY_THROWS_EXCEPTION(DemoError, SeedDemoFolder(scratch.path().toStdString(), missing));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(missing)));
}

QTEST_GUILESS_MAIN(TestDemo)
#include "test_demo.moc"
