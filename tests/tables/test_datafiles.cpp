/*
 * Checks how OpenDataFile behaves on a missing file, an existing file and a folder it cannot write
 * to. A missing file is created with the catalogue's default bytes. An existing file is read
 * without being changed. An unwritable path still leaves the defaults loaded. Each check inspects
 * both the file on disk and the TMlb2 table that was filled.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/testfiles.h"
#include "tables/datafiles.h"

namespace {

// An unknown name gives an empty DataFile, and the FileName comparison in the test then fails.
DataFile ByName(const QString& name) {
    for (const DataFile& file : DataFileCatalogue(PlaceholderServer))
        if (file.FileName == name.toStdString()) return file;
    return {};
}

}  // namespace

class TestDataFiles : public QObject {
    Q_OBJECT

private slots:
    void firstOpenWritesDefaults_data();
    void firstOpenWritesDefaults();
    void usersDefaultTakesTheServer();
    void existingFileIsOnlyRead();
    void unwritableFolderStillGivesDefaults();
};

// The exact bytes of every file a fresh installation starts with.
void TestDataFiles::firstOpenWritesDefaults_data() {
    // Each expected file is quoted CSV with CR LF line ends: a row of field names, then one record
    // of default values.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("conf") << "conf.csv"
                          << QByteArray(
                                 "\"Auto\",\"Autointerval\",\"Size\",\"Sizelevel\",\"Savedeleted\","
                                 "\"Nmbrcleaned\",\"Http\",\"Color\",\"Hint\",\"Lng\",\"Alias\"\r\n"
                                 "\"off\",\"240000\",\"on\",\"20000\",\"on\",\"0\",\"3\",\"3\",\"on\","
                                 "\"en\",\"off\"\r\n");
    QTest::newRow("log") << "log.csv"
                         << QByteArray("\"Event\",\"Time\",\"Subject\"\r\n\" \",\" \",\" \"\r\n");
    QTest::newRow("friend") << "friend.csv" << QByteArray("\"Friend\"\r\n\"Friends list\"\r\n");
    QTest::newRow("good") << "good.csv" << QByteArray("\"Good\"\r\n\"Good words\"\r\n");
    QTest::newRow("bad") << "bad.csv" << QByteArray("\"Bad\"\r\n\"Bad words\"\r\n");
    QTest::newRow("enemy") << "enemy.csv" << QByteArray("\"Enemy\"\r\n\"Not friends\"\r\n");
    QTest::newRow("newenemy") << "newenemy.csv" << QByteArray("\"Enemy\"\r\n\"Not friends\"\r\n");
    QTest::newRow("alias") << "alias.csv" << QByteArray("\"Alias\"\r\n\"Alias list\"\r\n");
    QTest::newRow("server") << "server.csv" << QByteArray("\"Server\"\r\n\"pop.example.invalid\"\r\n");
    QTest::newRow("autopilot") << "autopilot.csv"
                               << QByteArray(
                                      "\"Dryrun\",\"Brakemails\",\"Brakepercent\",\"Brakemailbox\"\r\n"
                                      "\"off\",\"200\",\"50\",\"20\"\r\n");
    QTest::newRow("users") << "users.csv"
                           << QByteArray(
                                  "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n"
                                  "\"pop.example.invalid\",\"your.name@example.invalid\","
                                  "\"Login username\",\"Password\",\"110\"\r\n");
}

void TestDataFiles::firstOpenWritesDefaults() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);

    const DataFile file = ByName(name);
    QCOMPARE(QString::fromStdString(file.FileName), name);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    TMlb2 table;
    bool created = false;
    // The file is missing in the fresh temporary folder, so the call must create it and report so
    // through created.
    QVERIFY(OpenDataFile(table, path.toStdString(), file, &created));
    QVERIFY(created);
    QCOMPARE(ReadAll(path), bytes);

    QCOMPARE(table.Separator, ',');
    QCOMPARE(table.RecordCount(), 1);
    // The default record is selected, with records counted from 1.
    QCOMPARE(table.CurrentRecord(), 1);
    for (const DataField& field : file.Fields)
        QCOMPARE(table.GetFieldValue(field.Name), field.DefaultValue);

    // Opening it again reads what was written.
    TMlb2 again;
    QVERIFY(OpenDataFile(again, path.toStdString(), file, &created));
    QVERIFY(!created);
    // Reopening must report an existing file and give the same table.
    QCOMPARE(again.ToCsv(), table.ToCsv());
}

void TestDataFiles::usersDefaultTakesTheServer() {
    QTemporaryDir dir;
    TMlb2 table;
    // The server name passed to UsersFileDefaults must become the Server value, both in the table
    // and in the written file.
    QVERIFY(OpenDataFile(table, dir.filePath("users.csv").toStdString(),
                         UsersFileDefaults("mail.example.invalid")));
    QCOMPARE(table.GetFieldValue("Server"), std::string("mail.example.invalid"));
    QVERIFY(ReadAll(dir.filePath("users.csv")).contains("\r\n\"mail.example.invalid\","));
}

// An existing file is loaded as it is, never rewritten with defaults or
// re-encoded, and the first record is selected.
void TestDataFiles::existingFileIsOnlyRead() {
    QTemporaryDir dir;
    const QString path = dir.filePath("friend.csv");
    // Bare LF line ends; the byte comparison below proves the file is not rewritten with CR LF.
    const QByteArray mine = "\"Friend\"\n\"Friends list\"\n\"pal@example.invalid\"\n";
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(mine);
    }

    TMlb2 table;
    // created starts out true so that the check proves OpenDataFile clears it.
    bool created = true;
    QVERIFY(OpenDataFile(table, path.toStdString(), FriendFileDefaults(), &created));
    QVERIFY(!created);
    QCOMPARE(ReadAll(path), mine);
    // The row of field names is not counted, so the file's two value lines make two records.
    QCOMPARE(table.RecordCount(), 2);
    QCOMPARE(table.CurrentRecord(), 1);
    QCOMPARE(table.GetFieldValue("Friend"), std::string("Friends list"));
    QCOMPARE(table.Value(1, 2), std::string("pal@example.invalid"));
}

void TestDataFiles::unwritableFolderStillGivesDefaults() {
    QTemporaryDir dir;
    TMlb2 table;
    bool created = false;
    // The "missing" subfolder does not exist, so writing fails and the call returns false. It
    // still reports created and loads the defaults into the table.
    QVERIFY(
        !OpenDataFile(table, dir.filePath("missing/conf.csv").toStdString(), ConfFileDefaults(), &created));
    QVERIFY(created);
    QCOMPARE(table.CurrentRecord(), 1);
    QCOMPARE(table.GetFieldValue("Autointerval"), std::string("240000"));
}

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TestDataFiles)
#include "test_datafiles.moc"
