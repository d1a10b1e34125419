// Saved mail files and backup names: bytes kept as received, files replaced
// whole, and no subject can steer a backup copy out of the backup folder.

#include "mailbox/savedmail.h"
#include "support/testfiles.h"

#include <QtTest>

namespace {

QByteArray Q(const std::string& s) {
    return QByteArray::fromStdString(s);
}

}  // namespace

class TestSavedMail : public QObject {
    Q_OBJECT
private slots:
    void sanitize_data();
    void sanitize();
    void backupPath();
    void backupNameStaysInFolder_data();
    void backupNameStaysInFolder();
    void savedMailBytesUnchanged();
    void overwriteReplacesWholeFile();
    void failedWriteLeavesOldFileAndNoTemp();
    void dateAndTimeTexts();
    void backupCopyNeverReplacesAnother();
};

void TestSavedMail::sanitize_data() {
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QByteArray>("sanitized");

    // The grid holds the subject with its leading blank; the name joins date,
    // one blank and the trimmed, sanitized subject: "date Re- a-b-c-.eml".
    QTest::newRow("example") << QByteArray(" Re: a.b/c?") << QByteArray("Re- a-b-c-");
    QTest::newRow("all eight") << QByteArray(":.;/?!*\\") << QByteArray("--------");
    QTest::newRow("every occurrence") << QByteArray("a..b//c") << QByteArray("a--b--c");
    QTest::newRow("inner blanks stay") << QByteArray("  two  words  ") << QByteArray("two  words");
    QTest::newRow("tabs and line ends trimmed") << QByteArray("\t x \r\n") << QByteArray("x");
    QTest::newRow("nul replaced") << QByteArray("a\0b", 3) << QByteArray("a-b");
    // A name shows on terminals and in file browsers: UTF-8 stays, bytes that
    // are no UTF-8 and control bytes do not.
    QTest::newRow("UTF-8 kept, other 8-bit bytes replaced") << QByteArray(
                                                                   "Gr\xfc\xdf"
                                                                   "e \xc3\xa9t\xc3\xa9")
                                                            << QByteArray("Gr--e \xc3\xa9t\xc3\xa9");
    QTest::newRow("escape sequences")
        << QByteArray("\x1b]0;owned\x07 x \x1b[2J") << QByteArray("]0-owned- x -[2J");
    QTest::newRow("CR inside") << QByteArray("a\rb") << QByteArray("a-b");
    QTest::newRow("C1 and DEL") << QByteArray(
                                       "a\xc2\x9b"
                                       "b\x9b"
                                       "c\x7f"
                                       "d")
                                << QByteArray("a-b-c-d");
    QTest::newRow("cut UTF-8 sequence") << QByteArray("a\xe2\x82") << QByteArray("a--");
    QTest::newRow("only blanks") << QByteArray("   ") << QByteArray();
}

void TestSavedMail::sanitize() {
    QFETCH(QByteArray, subject);
    QFETCH(QByteArray, sanitized);
    QCOMPARE(Q(SanitizeSubject(subject.toStdString())), sanitized);
}

void TestSavedMail::backupPath() {
    QCOMPARE(Q(BackupFilePath("/b/backup/", "2026-12-16", " Re: a.b/c?")),
             QByteArray("/b/backup/2026-12-16 Re- a-b-c-.eml"));
    QCOMPARE(Q(BackupFilePath("/b/backup", "2026-12-16", "x")),
             QByteArray("/b/backup/2026-12-16 x.eml"));
    // The log row's "Subject" is the same name without folder and ".eml".
    QCOMPARE(Q(BackupStem("2026-12-16", " Re: a.b/c?")), QByteArray("2026-12-16 Re- a-b-c-"));
}

void TestSavedMail::backupNameStaysInFolder_data() {
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QByteArray>("date");

    QTest::newRow("parent folders") << QByteArray("../../../etc/passwd") << QByteArray("2026-12-16");
    QTest::newRow("dot") << QByteArray(".") << QByteArray("2026-12-16");
    QTest::newRow("dot dot") << QByteArray("..") << QByteArray("2026-12-16");
    QTest::newRow("absolute") << QByteArray("/var/mail/x") << QByteArray("2026-12-16");
    QTest::newRow("backslashes") << QByteArray("..\\..\\x") << QByteArray("2026-12-16");
    QTest::newRow("nul cuts nothing") << QByteArray("a\0/../b", 7) << QByteArray("2026-12-16");
    QTest::newRow("date with slashes") << QByteArray("x") << QByteArray("12/16/2026");
    QTest::newRow("very long") << QByteArray(1000, 'a') << QByteArray("2026-12-16");
    QByteArray wide;
    for (int i = 0; i < 200; ++i)
        wide += "\xc3\xa9";  // two bytes each: the cut must not split one
    QTest::newRow("very long UTF-8") << wide << QByteArray("2026-12-16");
    QTest::newRow("empty subject") << QByteArray() << QByteArray("2026-12-16");
}

void TestSavedMail::backupNameStaysInFolder() {
    QFETCH(QByteArray, subject);
    QFETCH(QByteArray, date);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkdir("backup"));
    const std::string folder = root.filePath("backup").toStdString();

    const std::string path = BackupFilePath(folder, date.toStdString(), subject.toStdString());
    QVERIFY(path.starts_with(folder + "/"));
    const std::string name = path.substr(folder.size() + 1);
    QVERIFY(name.find('/') == std::string::npos);
    QVERIFY(name.find('\0') == std::string::npos);
    QVERIFY(name != "." && name != "..");
    QVERIFY(name.size() <= 255);
    QVERIFY(name.ends_with(".eml"));
    if (QUtf8StringView(subject).isValidUtf8()) QVERIFY(QUtf8StringView(Q(name)).isValidUtf8());

    // The file really lands in the folder, and nowhere else.
    std::string error;
    QVERIFY2(WriteSavedMail(path, {"Subject: x"}, &error), error.c_str());
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"backup"});
    QCOMPARE(QDir(root.filePath("backup")).entryList(QDir::Files).size(), 1);
}

void TestSavedMail::savedMailBytesUnchanged() {
    QTemporaryDir dir;
    const QString path = dir.filePath("msg.eml");
    // 8-bit bytes, a bare CR inside a line, a line that was dot-stuffed on the
    // wire (already unstuffed here) and an empty last line.
    const std::vector<std::string> lines{"Subject: \xe9t\xe9", "a\rb", ".x", ""};
    QVERIFY(WriteSavedMail(path.toStdString(), lines));
    QCOMPARE(ReadAll(path), QByteArray("Subject: \xe9t\xe9\r\na\rb\r\n.x\r\n\r\n"));
    QVERIFY(WriteSavedMail(path.toStdString(), {}));
    QCOMPARE(ReadAll(path), QByteArray());
}

void TestSavedMail::overwriteReplacesWholeFile() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("2026-12-16 same.eml").toStdString();
    QVERIFY(WriteSavedMail(path, std::vector<std::string>(100, "a long first message line")));
    QVERIFY(WriteSavedMail(path, {"short"}));
    QCOMPARE(ReadAll(QString::fromStdString(path)), QByteArray("short\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

void TestSavedMail::failedWriteLeavesOldFileAndNoTemp() {
    QTemporaryDir dir;
    std::string error;
    const std::string missing = dir.filePath("no-such-folder/x.eml").toStdString();
    QVERIFY(!WriteSavedMail(missing, {"x"}, &error));
    QVERIFY(!error.empty());

    // A folder standing where the file should go: rename fails, nothing is left behind.
    QVERIFY(QDir(dir.path()).mkpath("taken.eml/inner"));
    error.clear();
    QVERIFY(!WriteSavedMail(dir.filePath("taken.eml").toStdString(), {"x"}, &error));
    QVERIFY(!error.empty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"taken.eml"});
}

void TestSavedMail::dateAndTimeTexts() {
    QCOMPARE(Q(BackupDateText(QDate(2026, 3, 5))), QByteArray("2026-03-05"));
    QCOMPARE(Q(LogTimeText(QTime(7, 4, 9))), QByteArray("07:04:09"));
    QCOMPARE(Q(LogTimeText(QTime(23, 59, 59))), QByteArray("23:59:59"));
}

// Copies whose names come out equal each get a counter; none replaces another,
// and each reports the name it took.
void TestSavedMail::backupCopyNeverReplacesAnother() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const QByteArrayList subjects{" Invoice 1/2", " Invoice 1:2", " Invoice 1-2", " Invoice 1/2"};
    QStringList stems;
    for (int i = 0; i < subjects.size(); ++i) {
        std::string stem;
        std::string error;
        QVERIFY2(WriteBackupCopy(folder, "2026-12-16", subjects[i].toStdString(),
                                          {"Subject:" + subjects[i].toStdString(), std::to_string(i)}, stem,
                                          &error),
                 error.c_str());
        stems.append(QString::fromStdString(stem));
        QCOMPARE(ReadAll(dir.filePath(stems.last() + ".eml")),
                 "Subject:" + subjects[i] + "\r\n" + QByteArray::number(i) + "\r\n");
    }
    QCOMPARE(stems, (QStringList{"2026-12-16 Invoice 1-2", "2026-12-16 Invoice 1-2 (2)",
                                 "2026-12-16 Invoice 1-2 (3)", "2026-12-16 Invoice 1-2 (4)"}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 4);

    // The longest name still has room for a counter.
    std::string stem;
    for (int i = 0; i < 2; ++i)
        QVERIFY(WriteBackupCopy(folder, "2026-12-16", std::string(1000, 'x'), {"x"}, stem));
    QVERIFY(stem.ends_with(" (2)"));
    QVERIFY(stem.size() + 4 <= 255);
}

QTEST_GUILESS_MAIN(TestSavedMail)
#include "test_savedmail.moc"
