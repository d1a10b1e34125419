// The journal of pending deletions: entries survive a reload byte for byte,
// removal takes exactly the settled ones, and a damaged file is reported.

#include "mailbox/deletionjournal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Returns true only if the file opened and every byte was written, so each damaged-journal row
// starts from exactly the bytes it gives.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestDeletionJournal : public QObject {
    Q_OBJECT
private slots:
    void missingFileIsEmpty() {
        QTemporaryDir dir;
        const DeletionJournal journal(dir.filePath("pending").toStdString());
        // The vector starts non-empty to show that Read clears it when no file exists, rather than
        // leaving the old entries.
        std::vector<PendingDeletion> entries{{"x", "y", "z"}};
        QVERIFY(journal.Read(entries));
        QVERIFY(entries.empty());
    }

    // Tabs, line ends, '%' and bytes of other charsets in any field come back unchanged.
    void entriesSurviveAReload() {
        QTemporaryDir dir;
        const DeletionJournal journal(dir.filePath("pending").toStdString());
        // The second entry puts a tab and CR LF into account fields, uses an empty id, and adds
        // '%' and raw bytes to the subject. Tab, line end and '%' are the file's own separator,
        // terminator and escape sign.
        const std::vector<PendingDeletion> written{
            {JournalAccount("me", "pop.example.org", 995), "UID-1", "2026-12-16 Win now"},
            {JournalAccount("a\tb", "host\r\n", 110), "", "100% \x01 caf\xc3\xa9 \xff"},
        };
        QVERIFY(journal.Add(written));
        std::vector<PendingDeletion> read;
        QVERIFY(journal.Read(read));
        QVERIFY(read == written);
        // The journal file must have mode 0600, which gives read and write to its owner only.
        struct stat info {};
        QCOMPARE(::stat(journal.Path().c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777u, 0600u);
    }

    // Removal takes one equal entry per entry named; the last one removes the file.
    void removeTakesOnlyTheSettledEntries() {
        QTemporaryDir dir;
        const DeletionJournal journal(dir.filePath("pending").toStdString());
        const PendingDeletion a{"acct", "1", "one"}, b{"acct", "2", "two"}, other{"other", "1", "one"};
        // a is added twice, so the file holds a, b, a, other.
        QVERIFY(journal.Add({a, b, a}));
        QVERIFY(journal.Add({other}));
        // Removing {a, b} takes only the first a and the b, which leaves a and other in that
        // order.
        QVERIFY(journal.Remove({a, b}));
        std::vector<PendingDeletion> left;
        QVERIFY(journal.Read(left));
        QVERIFY((left == std::vector<PendingDeletion>{a, other}));
        // Removing the last two entries empties the journal, and an empty journal leaves no file
        // behind.
        QVERIFY(journal.Remove({a, other}));
        QVERIFY(!QFile::exists(QString::fromStdString(journal.Path())));
    }

    void damagedJournalIsReported_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        // An empty file has no header line at all and is reported as cut, not read as an empty
        // journal.
        QTest::newRow("empty file") << QByteArray() << "last line is cut";
        QTest::newRow("cut in a line") << QByteArray("Veltrix pending deletions 1\nacct\t1\tone") << "cut";
        QTest::newRow("another file") << QByteArray("\"Event\",\"Time\"\n") << "first line";
        QTest::newRow("two fields") << QByteArray("Veltrix pending deletions 1\nacct\t1\n") << "line 2";
        QTest::newRow("four fields") << QByteArray("Veltrix pending deletions 1\na\t1\ts\tx\n") << "line 2";
        QTest::newRow("no account") << QByteArray("Veltrix pending deletions 1\n\t1\tone\n") << "line 2";
        QTest::newRow("bad escape") << QByteArray("Veltrix pending deletions 1\na\t%4\tone\n") << "line 2";
        QTest::newRow("lower-case escape")
            << QByteArray("Veltrix pending deletions 1\na\t%0a\tx\n") << "line 2";
        QTest::newRow("raw CR") << QByteArray("Veltrix pending deletions 1\na\t1\tone\r\n") << "line 2";
    }

    // A damaged journal is never rewritten as if it were empty: adding to it fails too.
    void damagedJournalIsReported() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString path = dir.filePath("pending");
        QVERIFY(WriteBytes(path, bytes));
        const DeletionJournal journal(path.toStdString());
        std::vector<PendingDeletion> entries;
        std::string error;
        QVERIFY(!journal.Read(entries, &error));
        QVERIFY2(QString::fromStdString(error).contains(says), error.c_str());
        // Add must fail too, because it would otherwise rewrite the damaged file.
        QVERIFY(!journal.Add({{"a", "1", "one"}}, &error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Neither the failed Read nor the failed Add may change a byte of the file.
        QCOMPARE(file.readAll(), bytes);
    }
};

// No application object is created; the journal is exercised without an event loop.
QTEST_APPLESS_MAIN(TestDeletionJournal)
#include "test_deletionjournal.moc"
