// The commands scan, clean, autopilot and classify, run in-process on a fresh
// program folder against the small POP3 server of the mailbox tests.

#include "app/veltrix.h"
#include "cli/cli.h"
#include "cli/commands.h"

#include "support/faultpop3server.h"
#include "support/testmail.h"
#include "support/scriptedpop3server.h"
#include "tables/printable.h"

#include <QtTest>

#include <QDirIterator>

#include <algorithm>
#include <csignal>
#include <sstream>

extern const Command ScanCommand;
extern const Command CleanCommand;
extern const Command AutopilotCommand;
extern const Command ClassifyCommand;

namespace {

// A status of -1 marks a Run not yet filled in. The raw strings keep the bytes exactly as written,
// because QString::fromStdString decodes them as UTF-8 and would turn invalid bytes into
// replacement characters, hiding them from HoldsControlBytes.
struct Run {
    int status = -1;
    QString out;
    QString err;
    std::string rawOut;  // the bytes as written
    std::string rawErr;
};

// A byte a terminal would obey: C0 controls but the tab and the line end, DEL,
// the C1 controls (raw or UTF-8 encoded), and anything that is no valid UTF-8.
bool HoldsControlBytes(const std::string& text) {
    // The index steps by a whole UTF-8 sequence, so a multibyte character is judged as one unit
    // rather than byte by byte.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return true;
        // A length of 0 means that no valid sequence starts at this byte. That covers invalid
        // UTF-8, and also a raw C1 byte such as 0x9B, which cannot start a sequence.
        const std::size_t length = Utf8SequenceLength(std::string_view(text).substr(i));
        if (length == 0) return true;
        // A C1 control in UTF-8 is 0xC2 followed by a byte from 0x80 to 0x9F. For example,
        // "\xc2\x9b" has length 2 and a second byte of 0x9B, which is below 0xA0, so it counts as
        // a control. "\xc2\xa0" does not.
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
        i += length;
    }
    return false;
}

// Every file under `folder`, by its path relative to it.
QMap<QString, QByteArray> FilesUnder(const QString& folder) {
    QMap<QString, QByteArray> files;
    // Hidden and system files are included as well, so that a stray file with any name is still
    // found. A file that cannot be read maps to empty contents.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files[QDir(folder).relativeFilePath(path)] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    return files;
}

}  // namespace

class TestMailboxCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void scanPrintsOneLinePerMessage();
    void scanRefusedLogin();
    void scanOptionsChecked_data();
    void scanOptionsChecked();
    void cleanDeletesBadMailWithBackups();
    void cleanUnreachableServer();
    void autopilotRunsUntilSignal();
    void brakedAutopilotExitsNonZero();
    void classifySavedMails();
    void cleanKeepsOneCopyPerDeletedMail_data();
    void cleanKeepsOneCopyPerDeletedMail();
    void scanOutputOfHostileHeadersIsPrintable();
    void echoedPasswordLeavesNoTrace();
    void cleanWithAnUnusableLogDeletesNothing();
    void cleanWithoutAnAnsweredQuitReportsNothingDeleted_data();
    void cleanWithoutAnAnsweredQuitReportsNothingDeleted();

private:
    Run run(const Command& command, const Args& args);
    void useAccount(quint16 port);

    // Each member is made fresh in init before every test and released in cleanup, so no test sees
    // another test's folder, log or mailbox.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<Veltrix> app;  // as the command line starts it
    AppState* state = nullptr;
    std::unique_ptr<FaultPop3Server> server;
};

// QTest calls this before each test slot. A failed QVERIFY here skips that test.
void TestMailboxCommands::init() {
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    app = std::make_unique<Veltrix>(home->path().toStdString());
    state = &app->State();
    server = std::make_unique<FaultPop3Server>();
    QVERIFY(server->Start());
    // The account points at the fault server's port, and the password is what scanRefusedLogin and
    // echoedPasswordLeavesNoTrace check for in the output.
    useAccount(server->Port());
    // A friend, and no mail of unknown senders at level 0.
    state->FriendTable.AppendRecord();
    state->FriendTable.GoToLastRecord();
    state->FriendTable.SetValueAt(1, "ann@friends.org");
}

// The server goes first so that no session is still talking to the app. The state pointer is
// cleared before the app that owns it is destroyed, and the app goes before the temporary folder
// that holds its files.
void TestMailboxCommands::cleanup() {
    server.reset();
    state = nullptr;
    app.reset();
    home.reset();
}

void TestMailboxCommands::useAccount(quint16 port) {
    state->Account.CurServer = "127.0.0.1";
    state->Account.CurPort = port;
    state->Account.CurEmail = "me@example.org";
    state->Account.CurUserName = "tester";
    state->Account.CurPassword = "s3cret-Pass";
}

// Fresh streams per call keep the output of one command out of the next. The empty input stream
// gives any prompt end of file at once.
Run TestMailboxCommands::run(const Command& command, const Args& args) {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    CliContext cli{out, err, in, false, app.get(), state};
    Run result;
    result.status = command.Run(cli, args);
    result.rawOut = out.str();
    result.rawErr = err.str();
    result.out = QString::fromStdString(result.rawOut);
    result.err = QString::fromStdString(result.rawErr);
    return result;
}

// The tab in "offer\tnow" comes out as a space, keeping exactly eight tab-separated columns. At
// level 0 the unknown shop sender scores 1 and is judged bad.
void TestMailboxCommands::scanPrintsOneLinePerMessage() {
    server->AddMessage(Mail("Ann <ann@friends.org>", "lunch"));
    server->AddMessage(Mail("Shop <deals@shop.example>", "offer\tnow"));
    const Run r = run(ScanCommand, {"--level", "0"});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts),
             (QStringList{"1\tgood\t0\t" + QString::number(server->Messages()[0].size()) +
                              "\tAnn <ann@friends.org>\tlunch\tme@example.org\t2026-12-14",
                          "2\tbad\t1\t" + QString::number(server->Messages()[1].size()) +
                              "\tShop <deals@shop.example>\toffer now\tme@example.org\t2026-12-14"}));
    // The server runs in this process, so QTRY_VERIFY processes events while it waits for session
    // 1 to receive its QUIT.
    QTRY_VERIFY(server->SessionLines(1).contains("QUIT"));
    QCOMPARE(server->Messages().size(), 2);
    for (const FaultPop3Server::Line& line : server->Received())
        QVERIFY(!line.text.startsWith("DELE"));
}

// The server's own refusal text is passed on to the error stream, but the account password must
// not appear anywhere in it.
void TestMailboxCommands::scanRefusedLogin() {
    server->SetRefuseLogin(true);
    const Run r = run(ScanCommand, {});
    QCOMPARE(r.status, 1);
    QVERIFY(r.err.contains("Authentication failed"));
    QVERIFY(r.err.contains("-ERR invalid login"));
    QVERIFY(!r.err.contains("s3cret-Pass"));
    QCOMPARE(r.out, QString());
}

void TestMailboxCommands::scanOptionsChecked_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("level out of range") << QStringList{"--level", "5"} << 1 << "spam level";
    QTest::newRow("level not a number") << QStringList{"--level", "x"} << 1 << "spam level";
    QTest::newRow("no such account") << QStringList{"--account", "7"} << 1 << "no account";
    // A bad value gives status 1, while an unknown argument is a usage error with status 2.
    QTest::newRow("unknown option") << QStringList{"--force"} << 2 << "unknown argument";
}

void TestMailboxCommands::scanOptionsChecked() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    Args a;
    for (const QString& arg : args)
        a.push_back(arg.toStdString());
    const Run r = run(ScanCommand, a);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Bad options are rejected before any connection is made, so the server receives no command.
    QVERIFY(server->Received().isEmpty());
}

void TestMailboxCommands::cleanDeletesBadMailWithBackups() {
    const QByteArray friendMail = Mail("Ann <ann@friends.org>", "lunch");
    // "Buy: now!" checks the replacement of ":" and "!" in the backup name. The body line that
    // starts with a dot must come back byte for byte, despite POP3 dot-stuffing.
    const QByteArray spam = Mail("x@spam.example", "Buy: now!", "..dot\r\n");
    server->AddMessage(friendMail);
    server->AddMessage(spam);
    state->Config.Current().SaveDeleted = true;
    const Run r = run(CleanCommand, {"--level", "0"});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    // No FakeClock is used here, so the backup name and the log subject carry the real date.
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    QCOMPARE(r.out, "2\t" + today + " Buy- now-\nDeleted 1 mail\n");
    QTRY_COMPARE(server->Messages(), QList<QByteArray>{friendMail});

    QFile backup(home->filePath("backup/" + today + " Buy- now-.eml"));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), spam);
    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(state->LogFile));
    log.GoToLastRecord();
    QCOMPARE(log.GetFieldValue("Event"), std::string("Auto delete   "));
    QCOMPARE(QString::fromStdString(log.GetFieldValue("Subject")), today + " Buy- now-");
}

// Destroying the server frees its port. The account is pointed at that port again, so the
// connection fails in one of the two ways accepted below.
void TestMailboxCommands::cleanUnreachableServer() {
    const quint16 port = server->Port();
    server.reset();
    useAccount(port);
    const Run r = run(CleanCommand, {});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("Connection Failed") || r.err.contains("Connection Timed out"),
             qPrintable(r.err));
    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(state->LogFile));
    log.GoToLastRecord();
    QCOMPARE(log.GetFieldValue("Event"), std::string("Autopilot Error"));
    QCOMPARE(log.GetFieldValue("Subject"), std::string("Not connected"));
}

void TestMailboxCommands::autopilotRunsUntilSignal() {
    const QByteArray spam = Mail("x@spam.example", "one");
    server->AddMessage(spam);
    // The level is set on the state, since the autopilot command is run with no options.
    state->SpamLevel = 0;
    // Once the first cycle has emptied the mailbox, ask the command to stop.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Stops only after the first cycle has emptied the mailbox and the session has ended with
        // QUIT, so the deletion is complete before the signal.
        if (server->Messages().isEmpty() && server->SessionLines(1).contains("QUIT")) {
            watch.stop();
            std::raise(SIGTERM);
        }
    });
    watch.start(20);
    const Run r = run(AutopilotCommand, {});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.startsWith("Autopilot on\n"));
    QVERIFY(r.out.endsWith("Autopilot off\n"));
    QVERIFY(r.out.contains("1\t" + QDate::currentDate().toString("yyyy-MM-dd") + " one\n"));

    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(state->LogFile));
    QStringList events;
    // Record 1 is the blank record of the new log, so the events are read from record 2 on.
    for (int i = 2; i <= log.RecordCount(); ++i) {
        log.GoToRecord(i);
        events.append(QString::fromStdString(log.GetFieldValue("Event")));
    }
    QCOMPARE(events, (QStringList{"Autopilot Start ***************", "Auto delete   ",
                                  "Autopilot Stop ***************"}));
}

// Stopped after a cycle the brake held back, the run says so and fails, so a
// service manager shows it.
void TestMailboxCommands::brakedAutopilotExitsNonZero() {
    server->AddMessage(Mail("x@spam.example", "one"));
    state->SpamLevel = 0;
    // A count limit of 0 brakes any cycle that would delete at least one mail.
    state->Config.Current().Safety.BrakeMails = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (server->SessionLines(1).contains("QUIT")) {
            watch.stop();
            std::raise(SIGTERM);
        }
    });
    watch.start(20);
    const Run r = run(AutopilotCommand, {});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("the latest cycle was stopped by the brake"), qPrintable(r.err));
    // The brake held, so the spam mail is still on the server.
    QCOMPARE(server->Messages().size(), 1);
}

void TestMailboxCommands::classifySavedMails() {
    // A failed write ends the test with qFatal, because a QVERIFY cannot return from a lambda that
    // must return a path.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(home->filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
        return home->filePath(name).toStdString();
    };
    QByteArray lfMail = Mail("Bob <bob@else.example>", "news", "click to unsubscribe\r\n");
    // Bare line feeds check that a saved file without CRLF endings is still parsed and judged.
    lfMail.replace("\r\n", "\n");
    const std::string friendFile = write("friend.eml", Mail("Ann <ann@friends.org>", "lunch"));
    const std::string newsFile = write("news.eml", lfMail);
    const std::string plainFile = write("plain.eml", Mail("Bob <bob@else.example>", "hello"));

    const Run r = run(ClassifyCommand, {friendFile, newsFile, plainFile, "--level", "2"});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts),
             (QStringList{QString::fromStdString(friendFile) + "\tgood\t0\tSender is on your friends list",
                          QString::fromStdString(newsFile) +
                              "\tbad\t10\tThe mail text contains an unsubscribe or opt-in/opt-out phrase",
                          QString::fromStdString(plainFile) +
                              "\tgood\t4\tPassed every test, including the scan of the mail text"}));

    // A path that does not exist makes classify fail with status 1 and a "cannot read" message.
    const Run missing = run(ClassifyCommand, {home->filePath("nothing.eml").toStdString()});
    QCOMPARE(missing.status, 1);
    QVERIFY(missing.err.contains("cannot read"));
}

// The server did not carry out the DELE (QUIT refused, or the connection
// closed after the DELE): clean prints and logs no deletion and fails.
void TestMailboxCommands::cleanWithoutAnAnsweredQuitReportsNothingDeleted_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::newRow("QUIT refused") << QByteArray("refuse");
    QTest::newRow("closed after the DELE") << QByteArray("close");
}

void TestMailboxCommands::cleanWithoutAnAnsweredQuitReportsNothingDeleted() {
    QFETCH(QByteArray, fault);
    const QList<QByteArray> mails{Mail("x@spam.example", "one"), Mail("y@spam.example", "two")};
    for (const QByteArray& mail : mails)
        server->AddMessage(mail);
    // Pipelined commands allowed, and only one session at a time.
    server->SetPipelining(true);
    server->SetOneSessionAtATime(true);  // only the header session marks
    // "refuse" fails the QUIT itself, while "close" drops the connection after DELE 2, before any
    // QUIT. Under POP3, DELE only marks a message, and the server removes it only after QUIT
    // succeeds.
    if (fault == "refuse")
        server->RefuseAt("QUIT");
    else
        server->CloseAfter("DELE 2");
    const Run r = run(CleanCommand, {"--level", "0"});
    QVERIFY(r.status != 0);
    // No deletion took effect, so clean must report zero, even though both DELE commands were
    // sent.
    QCOMPARE(r.out, QString("Deleted 0 mails\n"));
    QVERIFY2(r.err.contains("not deleted"), qPrintable(r.err));
    QCOMPARE(server->Messages(), mails);
    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(state->LogFile));
    for (int i = 1; i <= log.RecordCount(); ++i) {
        log.GoToRecord(i);
        QVERIFY(log.GetFieldValue("Event") != "Auto delete   ");
    }
}

QTEST_GUILESS_MAIN(TestMailboxCommands)
#include "test_mailbox_commands.moc"

void TestMailboxCommands::cleanKeepsOneCopyPerDeletedMail_data() {
    QTest::addColumn<QByteArrayList>("subjects");
    // Two mails with the same subject must still end up as two backup files.
    QTest::newRow("same subject twice") << QByteArrayList{"Invoice 1-2", "Invoice 1-2"};
    // The eight characters that the backup name replaces. If all of them map to one character, all
    // eight subjects share a single stem and every name must still be kept apart.
    QTest::newRow("the eight replaced characters")
        << QByteArrayList{"Invoice 1/2", "Invoice 1:2", "Invoice 1.2", "Invoice 1;2",
                          "Invoice 1?2", "Invoice 1!2", "Invoice 1*2", "Invoice 1\\2"};
    // Terminal escape, carriage return, C1 controls in both encoded and raw form, and DEL. The
    // first subject is repeated as the last, so a duplicate is covered too.
    QTest::newRow("control bytes") << QByteArrayList{"\x1b]0;owned\x07title",
                                                     "\x1b[2Jclear",
                                                     "a\rbad",
                                                     "c1 \xc2\x9b"
                                                     "31m",
                                                     "raw \x9b"
                                                     "31m",
                                                     "del\x7f",
                                                     "\x1b]0;owned\x07title"};
    QTest::newRow("invalid UTF-8") << QByteArrayList{"caf\xe9", "caf\xe8", "caf\xc3\xa9", "\xff\xfe"};
    // Two identical 1000-character subjects and a third that differs only in its last two
    // characters, in case names are shortened.
    QTest::newRow("very long") << QByteArrayList{QByteArray(1000, 'x'), QByteArray(1000, 'x'),
                                                 QByteArray(998, 'x') + "yz"};
    // Subjects that look like paths, including an empty one, must still end up as files inside
    // backup/.
    QTest::newRow("paths") << QByteArrayList{"../../x", "/etc/passwd", "..", ".", ""};
}

// Every deleted mail has its own copy, byte for byte, inside backup/, and the
// log row of each names its copy exactly.
void TestMailboxCommands::cleanKeepsOneCopyPerDeletedMail() {
    QFETCH(QByteArrayList, subjects);
    QList<QByteArray> mails;
    for (int i = 0; i < subjects.size(); ++i) {
        // The numbered body makes every mail distinct, even when subjects match, so the sorted
        // comparison pairs each copy with exactly one mail.
        mails.append(Mail("x@spam.example", subjects[i], "mail " + QByteArray::number(i + 1) + "\r\n"));
        server->AddMessage(mails.last());
    }
    state->Config.Current().SaveDeleted = true;
    const Run r = run(CleanCommand, {"--level", "0"});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    QTRY_COMPARE(server->Messages().size(), 0);
    QVERIFY2(!HoldsControlBytes(r.rawOut), r.rawOut.c_str());

    const QDir backup(home->filePath("backup"));
    QList<QByteArray> copies;
    QStringList stems;
    // Hidden entries are listed too, so a name starting with a dot cannot escape the checks.
    for (const QString& name : backup.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QVERIFY2(name.endsWith(".eml"), qPrintable(name));
        const std::string bytes = name.toStdString();
        // A name that Printable leaves unchanged holds no control byte and is valid UTF-8.
        QCOMPARE(Printable(bytes), bytes);  // no control byte, valid UTF-8
        QFile f(backup.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        copies.append(f.readAll());
        stems.append(name.chopped(4));
    }
    // Both lists are sorted because the order of the files in the folder does not follow the order
    // of the deletions.
    std::sort(copies.begin(), copies.end());
    std::sort(mails.begin(), mails.end());
    QCOMPARE(copies, mails);
    // Nothing landed outside the data and backup folders.
    for (const QString& path : FilesUnder(home->path()).keys())
        QVERIFY2(path.startsWith("data/") || path.startsWith("backup/"), qPrintable(path));

    TMlb2 log;
    log.Separator = ',';
    QVERIFY(log.LoadCsv(state->LogFile));
    QStringList logged;
    for (int i = 1; i <= log.RecordCount(); ++i) {
        log.GoToRecord(i);
        if (log.GetFieldValue("Event") == "Auto delete   ")
            logged.append(QString::fromStdString(log.GetFieldValue("Subject")));
    }
    std::sort(logged.begin(), logged.end());
    std::sort(stems.begin(), stems.end());
    // Each logged subject must equal the name of a backup file without ".eml", one for one.
    QCOMPARE(logged, stems);
}

void TestMailboxCommands::scanOutputOfHostileHeadersIsPrintable() {
    // Each text is placed in From, To and Subject alike. "x\rgood\t0" tries to overwrite a line
    // and add fake columns.
    const QList<QByteArray> hostile{"\x1b]0;owned\x07",
                                    "\x1b[2J\x1b[H",
                                    "x\rgood\t0",
                                    "\xc2\x9b"
                                    "31m",
                                    "\x9b"
                                    "31m",
                                    "\x01nul\x7f",
                                    "caf\xe9",
                                    "\x1bP+q\x1b\\"};
    for (const QByteArray& text : hostile) {
        server->AddMessage("From: " + text + " <x@spam.example>\r\nTo: " + text + "\r\nSubject: " + text +
                           "\r\nDate: Mon, 14 Dec 2026 13:41:34 +0000\r\n\r\nHello.\r\n");
    }
    const Run r = run(ScanCommand, {"--level", "0"});
    QCOMPARE(r.status, 0);
    QVERIFY2(!HoldsControlBytes(r.rawOut), r.rawOut.c_str());
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), hostile.size());
    for (const QString& line : lines)
        QCOMPARE(line.count('\t'), 7);
}

// A server that quotes the password back in its refusal: the text reaches the
// error stream and the log, the password does not, nor any file.
void TestMailboxCommands::echoedPasswordLeavesNoTrace() {
    ScriptedPop3Server echo;
    QVERIFY(echo.start());
    // After the greeting, the server answers USER with +OK and then refuses PASS with a message
    // that quotes the password back.
    echo.setScript(ScriptedPop3Server::greeting(false) +
                   QList<Pop3Step>{{"USER", "+OK\r\n"},
                                   {"PASS", "-ERR [AUTH] s3cret-Pass is not the password of tester\r\n"}});
    useAccount(echo.port());
    // Turned on so that the check of the files would also catch a password written into a backup.
    state->Config.Current().SaveDeleted = true;
    const std::string password = state->Account.CurPassword;

    for (const Command* command : {&ScanCommand, &CleanCommand}) {
        const Run r = run(*command, {});
        QCOMPARE(r.status, 1);
        // The echoed password must appear masked as "********" on the error stream and in no other
        // form on either stream.
        QVERIFY2(r.rawErr.find("********") != std::string::npos, r.rawErr.c_str());
        QVERIFY2(r.rawErr.find(password) == std::string::npos, r.rawErr.c_str());
        QVERIFY2(r.rawOut.find(password) == std::string::npos, r.rawOut.c_str());
    }
    QVERIFY(echo.receivedCommand("PASS s3cret-Pass"));  // the server did have it to echo
    const auto files = FilesUnder(home->path());
    // The log exists, so the loop below also checks the log for the password.
    QVERIFY(files.contains("data/log.csv"));
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY2(!it.value().contains(QByteArray::fromStdString(password)), qPrintable(it.key()));
}

// The log lost its fields while the program ran (the log window reread a
// damaged file): the cycle deletes nothing rather than delete unrecorded.
void TestMailboxCommands::cleanWithAnUnusableLogDeletesNothing() {
    const QByteArray spam = Mail("x@spam.example", "offer");
    server->AddMessage(spam);
    // Emptying the log table removes its fields, so no deletion could be recorded. The cycle must
    // stop before it deletes anything.
    state->LogTable.Clear();
    const Run r = run(CleanCommand, {"--level", "0"});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(QString::fromStdString(state->LogFile) + " is damaged"), qPrintable(r.err));
    QVERIFY(!r.out.contains("offer"));
    // Not one DELE reached the server, and the mail is still there.
    for (const FaultPop3Server::Line& line : server->Received())
        QVERIFY(!line.text.startsWith("DELE"));
    QCOMPARE(server->Messages(), QList<QByteArray>{spam});
}
