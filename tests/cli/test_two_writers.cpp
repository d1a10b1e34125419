// Two real programs adding to one list at the same time, as a timer's run and
// a run by hand may: every entry of both is in the file afterwards. Four
// hundred program starts take minutes under the sanitizers, so this has a
// test of its own with a longer time limit.

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "support/testfiles.h"

class TestTwoWriters : public QObject {
    Q_OBJECT
private slots:
    void twoProgramsAddToOneList() {
        QTemporaryDir home;
        constexpr int Each = 200;
        const QString program = QCoreApplication::applicationDirPath() + "/veltrix";
        QCOMPARE(QProcess::execute(program, {"--home", home.path(), "list", "friends"}), 0);
        const auto adder = [&](const QString& name) {
            auto p = std::make_unique<QProcess>();
            p->setProgram("/bin/sh");
            p->setArguments({"-c",
                             "i=1; while [ $i -le " + QString::number(Each) +
                                 " ]; do \"$0\" --home \"$1\" list friends add \"$2-$i@example.org\" "
                                 ">/dev/null || exit 1; i=$((i+1)); done",
                             program, home.path(), name});
            p->start();
            return p;
        };
        auto first = adder("first");
        auto second = adder("second");
        for (QProcess* p : {first.get(), second.get()}) {
            QVERIFY(p->waitForFinished(-1));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        const QList<QByteArray> lines = ReadAll(home.filePath("data/friend.csv")).split('\n');
        QSet<QByteArray> entries;
        for (const QByteArray& line : lines)
            if (line.contains("@example.org")) entries.insert(line.trimmed());
        QCOMPARE(entries.size(), 2 * Each);
        QCOMPARE(lines.size(), 2 * Each + 3);  // the field name, the title, the entries and the end
    }
};

QTEST_GUILESS_MAIN(TestTwoWriters)
#include "test_two_writers.moc"
