// The activity log saved by two runs on one program folder: each save adds its
// own new rows to log.csv as it is now, so no run's rows are lost, none is
// written twice, and a damaged file is not merged into.

#include "mailbox/activitylog.h"
#include "support/testfiles.h"
#include "tables/datafiles.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

class FixedClock : public Clock {
public:
    QDateTime Now() const override { return QDateTime(QDate(2026, 12, 14), QTime(13, 41, 34)); }
};

// One run's view of the log: its table as start-up read it.
struct Run {
    std::string file;  // the log keeps a reference to it
    TMlb2 table;
    ActivityLog log;
    Run(std::string path, const Clock& clock) : file(std::move(path)), log(table, file, clock) {
        table.Separator = ',';
        OpenDataFile(table, file, LogFileDefaults());
    }
};

QList<QByteArray> Subjects(const QString& file) {
    TMlb2 table;
    table.Separator = ',';
    QList<QByteArray> subjects;
    if (!table.LoadCsv(file.toStdString())) return {"<unreadable>"};
    for (int r = 1; r <= table.RecordCount(); ++r)
        subjects << QByteArray::fromStdString(table.Value(3, r));
    return subjects;
}

}  // namespace

class TestActivityLog : public QObject {
    Q_OBJECT
private slots:
    void twoRunsKeepEachOthersRows() {
        QTemporaryDir home;
        const std::string file = home.filePath("log.csv").toStdString();
        FixedClock clock;
        Run first(file, clock);
        Run second(file, clock);  // read the log before the first run wrote anything

        first.log.Append(LogAutoDelete, "first a");
        first.log.Append(LogAutoDelete, "first b");
        QVERIFY(first.log.Save());
        QVERIFY(second.log.Write(LogAutopilotError, "second"));
        QVERIFY(first.log.Write(LogAutopilotStop, "first c"));
        QVERIFY(first.log.Save());  // nothing new: nothing added twice

        const QList<QByteArray> expected{" ", "first a", "first b", "second", "first c"};
        QCOMPARE(Subjects(home.filePath("log.csv")), expected);
        QCOMPARE(first.table.RecordCount(), 5);  // the table holds the file as saved
        QCOMPARE(first.table.Value(1, 4), std::string(LogAutopilotError));
    }

    // A log.csv without its field names cannot take a row where it belongs:
    // the run saves its own table as it did before, and says whether it could.
    void damagedFileIsNotMergedInto() {
        QTemporaryDir home;
        const QString path = home.filePath("log.csv");
        FixedClock clock;
        Run run(path.toStdString(), clock);
        QVERIFY(WriteFile(path, "\"Something\"\r\n\"else\"\r\n"));
        QVERIFY(run.log.Write(LogAutoDelete, "mine"));
        QCOMPARE(Subjects(path), (QList<QByteArray>{" ", "mine"}));
    }
};

QTEST_GUILESS_MAIN(TestActivityLog)
#include "test_activitylog.moc"
