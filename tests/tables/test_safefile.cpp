#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "tables/safefile.h"

namespace {

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Sets the last write `seconds` into the past, as if the file had been left
// there by a save that long ago.
void Age(const QString& path, int seconds) {
    struct timeval times[2]{};
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    QCOMPARE(::utimes(QFile::encodeName(path).constData(), times), 0);
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace

class TestSafeFile : public QObject {
    Q_OBJECT
private slots:
    void leftoversOfKilledSaves_data();
    void leftoversOfKilledSaves();
    void liveSaveInAnotherProcessIsKept();
    void privateFolders();
};

void TestSafeFile::leftoversOfKilledSaves_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("age");
    QTest::addColumn<bool>("removed");

    const int old = StaleSaveSeconds + 30;
    QTest::newRow("a killed save's file") << ".veltrix-save.4242.1" << old << true;
    QTest::newRow("this process's own number")
        << QString(".veltrix-save.%1.7").arg(::getpid()) << old << true;
    // Written a moment ago: it may belong to a save that is just starting.
    QTest::newRow("too young") << ".veltrix-save.4242.1" << 0 << false;
    QTest::newRow("another program's file") << ".other-save.4242.1" << old << false;
    QTest::newRow("prefix only") << ".veltrix-save." << old << false;
    QTest::newRow("not a number") << ".veltrix-save.4242.x" << old << false;
    QTest::newRow("no counter") << ".veltrix-save.4242" << old << false;
    QTest::newRow("more after the number") << ".veltrix-save.4242.1.csv" << old << false;
    QTest::newRow("the user's own file") << "friend.csv.bak" << old << false;
}

void TestSafeFile::leftoversOfKilledSaves() {
    QFETCH(QString, name);
    QFETCH(int, age);
    QFETCH(bool, removed);

    QTemporaryDir dir;
    const QString leftover = dir.filePath(name);
    WriteBytes(leftover, QByteArray(4096, 'x'));
    Age(leftover, age);

    QVERIFY(WriteFileSafely(dir.filePath("friend.csv").toStdString(), "\"Friend\"\r\n"));
    QCOMPARE(!QFile::exists(leftover), removed);
    QCOMPARE(QFile::exists(dir.filePath("friend.csv")), true);
}

// A save in another process holds a lock on its temporary file; however old the
// file looks, it stays.
void TestSafeFile::liveSaveInAnotherProcessIsKept() {
    QTemporaryDir dir;
    const QString busy = dir.filePath(".veltrix-save.4242.1");
    WriteBytes(busy, "half");
    Age(busy, StaleSaveSeconds * 10);
    // A lock taken through a file description of its own conflicts like one
    // taken by another process.
    const int fd = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

    QVERIFY(WriteFileSafely(dir.filePath("friend.csv").toStdString(), "x"));
    QVERIFY(QFile::exists(busy));

    ::close(fd);  // the writer dies
    QVERIFY(WriteFileSafely(dir.filePath("friend.csv").toStdString(), "y"));
    QVERIFY(!QFile::exists(busy));
}

void TestSafeFile::privateFolders() {
    QTemporaryDir dir;
    const mode_t oldMask = ::umask(0);
    const QString nested = dir.filePath("home/data/");
    const bool made = MakePrivateFolder(nested.toStdString());
    QVERIFY(QDir().mkdir(dir.filePath("shared")));
    ::chmod(QFile::encodeName(dir.filePath("shared")).constData(), 0755);
    const bool existing = MakePrivateFolder(dir.filePath("shared").toStdString());
    ::umask(oldMask);

    QVERIFY(made && existing);
    QCOMPARE(ModeOf(dir.filePath("home")), mode_t(0700));
    QCOMPARE(ModeOf(nested), mode_t(0700));
    QCOMPARE(ModeOf(dir.filePath("shared")), mode_t(0755));  // not ours to change

    WriteBytes(dir.filePath("file"), "x");
    QVERIFY(!MakePrivateFolder(dir.filePath("file").toStdString()));
    QVERIFY(!MakePrivateFolder(dir.filePath("file/sub").toStdString()));
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "test_safefile.moc"
