// Opening a backup copy for the user: one rule for the log window and
// `veltrix log open`. Only a regular file directly inside backup/ is read,
// whatever symbolic links the name passes through, and only up to the cap.

#include "mailbox/backupcopy.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>



class TestBackupCopy : public QObject {
    Q_OBJECT
private slots:
    void opens_data();
    void opens();
};

// Each row names an entry that opens() creates inside backup/, whether it must open, and a piece
// its error text must contain.
void TestBackupCopy::opens_data() {
    QTest::addColumn<QString>("name");  // the name inside backup/ that a log line gives
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorHas");
    QTest::newRow("a copy") << "2026-12-14 lunch.eml" << true << "";
    QTest::newRow("a link to a copy inside") << "link to lunch.eml" << true << "";
    QTest::newRow("missing") << "2026-12-14 gone.eml" << false << "no backup copy";
    // users.csv sits under the same temporary home but outside backup/, so a link that stays
    // within home is still refused once it leaves the backup folder.
    QTest::newRow("a link to users.csv") << "to users.eml" << false << "leads out of the backup folder";
    QTest::newRow("a link to a file outside home") << "to outside.eml" << false << "leads out";
    QTest::newRow("a link to a folder inside") << "to folder.eml" << false << "is not a file";
    // The link points at "nothing here", which is never created, so it is reported as a missing
    // copy and not as a link that leads out.
    QTest::newRow("a dangling link") << "dangling.eml" << false << "no backup copy";
    // huge.eml holds 4097 bytes, one more than the 4096-byte cap that opens() passes.
    QTest::newRow("over the cap") << "2026-12-14 huge.eml" << false << "too large";
}

void TestBackupCopy::opens() {
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QFETCH(QString, errorHas);
    // A second temporary folder gives the outside target a place beyond home; both folders vanish
    // after each row, so every row rebuilds the same tree.
    QTemporaryDir home, elsewhere;
    const QDir backup(home.filePath("backup"));
    const QByteArray mail = "Subject: lunch\r\n\r\nAt noon.\r\n";
    QVERIFY(WriteFile(backup.filePath("2026-12-14 lunch.eml"), mail));
    QVERIFY(WriteFile(backup.filePath("2026-12-14 huge.eml"), QByteArray(4097, 'x')));
    QVERIFY(WriteFile(home.filePath("data/users.csv"), "\"Server\",\"Password\"\r\n"));
    QVERIFY(WriteFile(elsewhere.filePath("outside.txt"), "not yours"));
    QVERIFY(backup.mkdir("folder.eml"));
    // Every link is made before the call, so each row sees the whole folder and only the name it
    // opens differs.
    QVERIFY(QFile::link(backup.filePath("2026-12-14 lunch.eml"), backup.filePath("link to lunch.eml")));
    QVERIFY(QFile::link(home.filePath("data/users.csv"), backup.filePath("to users.eml")));
    QVERIFY(QFile::link(elsewhere.filePath("outside.txt"), backup.filePath("to outside.eml")));
    QVERIFY(QFile::link(backup.filePath("folder.eml"), backup.filePath("to folder.eml")));
    QVERIFY(QFile::link(backup.filePath("nothing here"), backup.filePath("dangling.eml")));

    // The 4096-byte cap lies between the short lunch mail and huge.eml.
    const BackupCopy copy =
        OpenBackupCopy(backup.filePath(name).toStdString(), backup.path().toStdString(), 4096);
    QCOMPARE(copy.Ok, ok);
    if (ok) {
        QCOMPARE(QByteArray::fromStdString(copy.Bytes), mail);
        return;
    }
    // A refused copy must hand back no bytes at all, not a partial read.
    QVERIFY(copy.Bytes.empty());
    QVERIFY2(QString::fromStdString(copy.Error).contains(errorHas), copy.Error.c_str());
    // The error must also name the entry asked for, e.g. "dangling.eml", so a failure can be
    // traced to its log line.
    QVERIFY2(QString::fromStdString(copy.Error).contains(name), copy.Error.c_str());
}

QTEST_GUILESS_MAIN(TestBackupCopy)
#include "test_backupcopy.moc"
