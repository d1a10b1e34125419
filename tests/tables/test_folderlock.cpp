// The program folder's lock: held once per process however often it is
// taken, refused to another process for as long as it is held, and given up
// after the wait with a message that names the folder.

#include "tables/folderlock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs `body` in a child process and returns its exit status (or -1).
template <class Body>
int InChild(Body body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

class TestFolderLock : public QObject {
    Q_OBJECT
private slots:
    void heldOncePerProcess() {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        {
            const FolderLock outer = FolderLock::Take(folder);
            QVERIFY(outer.Held());
            QVERIFY(QFileInfo(dir.filePath(LockFileName)).isFile());
            {
                // A save inside a held cycle takes it again and must not wait for itself.
                const FolderLock inner =
                    FolderLock::ForFile(folder + "/friend.csv", std::chrono::milliseconds(0));
                QVERIFY(inner.Held());
            }
            // The inner holder let go, the outer one still holds it.
            QCOMPARE(InChild([&] {
                         return FolderLock::Take(folder, std::chrono::milliseconds(0)).Busy() ? 7 : 0;
                     }),
                     7);
        }
        QCOMPARE(
            InChild([&] { return FolderLock::Take(folder, std::chrono::milliseconds(0)).Held() ? 0 : 1; }),
            0);
    }

    void anotherProcessWaitsThenGivesUp() {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const FolderLock held = FolderLock::Take(folder);
        QVERIFY(held.Held());
        const int status = InChild([&] {
            const FolderLock lock = FolderLock::Take(folder, std::chrono::milliseconds(200));
            if (lock.Held() || !lock.Busy()) return 1;
            return lock.Error() == BusyFolderMessage(folder) ? 0 : 2;
        });
        QCOMPARE(status, 0);
        QVERIFY(QString::fromStdString(BusyFolderMessage(folder))
                    .contains("another Veltrix is at work in " + dir.path()));
    }

    // A folder that does not exist cannot be locked, and nothing creates it.
    void missingFolder() {
        QTemporaryDir dir;
        const std::string folder = dir.filePath("missing").toStdString();
        const FolderLock lock = FolderLock::Take(folder, std::chrono::milliseconds(0));
        QVERIFY(!lock.Held());
        QVERIFY(!lock.Busy());
        QVERIFY2(lock.Error().find(folder) != std::string::npos, lock.Error().c_str());
        QVERIFY(!QDir(dir.filePath("missing")).exists());
    }
};

QTEST_GUILESS_MAIN(TestFolderLock)
#include "test_folderlock.moc"
