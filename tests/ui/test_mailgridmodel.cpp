// The grid model over the core's mail grid: every change the core grid makes
// reaches Qt's views as a well-formed model change (QAbstractItemModelTester
// watches the model and the sorting proxy the window puts over it), and the
// model shows what the grid holds afterwards.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QtTest>

#include <chrono>
#include <functional>

#include "support/testmail.h"
#include "ui/mailgridmodel.h"

namespace {

using GridChange = std::function<void(MailGrid& grid, int& rowCounter)>;

// A grid as a scan leaves it: `count` mails in rows 1 .. count.
void Fill(MailGrid& grid, int& rowCounter, int count) {
    for (int n = 1; n <= count; ++n)
        WriteMailRow(grid, GridSide::Good, SampleSummary(n, 1000 * n), n % 7, std::string("<id>"), "evidence");
    rowCounter = grid.NextFreeRow();
}

}  // namespace

Q_DECLARE_METATYPE(GridChange)

class TestMailGridModel : public QObject {
    Q_OBJECT
private slots:
    void changesAreWellFormed_data();
    void changesAreWellFormed();
    void batchReachesTheViewAsOneInsertion();
    void headerTickReachesTheWindow();
};

void TestMailGridModel::changesAreWellFormed_data() {
    QTest::addColumn<int>("mails");  // in the grid before the change
    QTest::addColumn<GridChange>("change");

    QTest::newRow("first mail into the empty row") << 0 << GridChange([](MailGrid& g, int& c) { Fill(g, c, 1); });
    QTest::newRow("a scan past the caption shift")
        << 0 << GridChange([](MailGrid& g, int& c) { Fill(g, c, CaptionShiftRows + 5); });
    QTest::newRow("delete a middle row") << 5 << GridChange([](MailGrid& g, int&) { RemoveMailRow(g, 3); });
    QTest::newRow("delete the last row") << 5 << GridChange([](MailGrid& g, int&) { RemoveMailRow(g, 5); });
    QTest::newRow("delete the only row empties it")
        << 1 << GridChange([](MailGrid& g, int&) { RemoveMailRow(g, 1); });
    QTest::newRow("delete every row from the top") << 6 << GridChange([](MailGrid& g, int&) {
        for (int i = 0; i < 6; ++i)
            RemoveMailRow(g, 1);
    });
    QTest::newRow("rows 2 to 4 at once") << 6 << GridChange([](MailGrid& g, int&) { RemoveMailRows(g, 2, 4); });
    QTest::newRow("every row at once") << 5 << GridChange([](MailGrid& g, int&) { RemoveMailRows(g, 1, 5); });
    QTest::newRow("empty every cell") << 4 << GridChange([](MailGrid& g, int&) { g.EmptyAllCells(); });
    QTest::newRow("tick all, untick one") << 4 << GridChange([](MailGrid& g, int& c) {
        g.CheckAllRows(true, c);
        g.ToggleCheck(2);
    });
    QTest::newRow("evidence rewritten") << 2 << GridChange([](MailGrid& g, int&) { g.SetEvidence(1, "other"); });
    // A scan writes its rows in a batch: told together at its end, or a few at a
    // time when every row is due at once (interval 0), around a deletion that
    // tells the held rows first, and around ticks of rows not yet told.
    QTest::newRow("a scan in one batch") << 2 << GridChange([](MailGrid& g, int& c) {
        const GridBatch batch(g, std::chrono::hours(1));
        Fill(g, c, 40);
    });
    QTest::newRow("a batch told at every row") << 2 << GridChange([](MailGrid& g, int& c) {
        const GridBatch batch(g, std::chrono::milliseconds(0));
        Fill(g, c, 20);
    });
    QTest::newRow("nested batches, a deletion and ticks inside") << 3 << GridChange([](MailGrid& g, int& c) {
        const GridBatch outer(g, std::chrono::hours(1));
        Fill(g, c, 10);
        {
            const GridBatch inner(g);
            g.CheckAllRows(true, c);
            RemoveMailRow(g, 4);
            Fill(g, c, 5);
            g.ToggleCheck(g.RowCount() - 1);
            g.EmptyAllCells();
        }
        Fill(g, c, 3);
    });
    QTest::newRow("rows appended from another grid") << 3 << GridChange([](MailGrid& g, int&) {
        MailGrid other;
        int otherCounter = 1;
        Fill(other, otherCounter, 3);
        for (int row = 1; row <= 3; ++row)
            AppendMailRow(g, other.Row(row));
    });
}

void TestMailGridModel::changesAreWellFormed() {
    QFETCH(int, mails);
    QFETCH(GridChange, change);

    MailGrid grid;
    int rowCounter = 1;
    Fill(grid, rowCounter, mails);
    MailGridModel model(grid);
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    sorted.setSortRole(MailGridModel::SortRole);
    sorted.sort(ColNumber);
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester sortedTester(&sorted, QAbstractItemModelTester::FailureReportingMode::QtTest);

    change(grid, rowCounter);

    QCOMPARE(model.rowCount(), grid.RowCount() - 1);
    QCOMPARE(sorted.rowCount(), model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) {
        const int gridRow = row + 1;
        QCOMPARE(model.index(row, ColNumber).data().toString(),
                 QString::fromStdString(grid.Cell(ColNumber, gridRow)));
        const QVariant tick = model.index(row, ColCheck).data(Qt::CheckStateRole);
        QCOMPARE(tick.isValid(), grid.HasCheckBox(gridRow));
        if (tick.isValid()) QCOMPARE(tick.value<Qt::CheckState>() == Qt::Checked, grid.IsChecked(gridRow));
    }
    // The window's sorted view follows the numbers, whatever happened.
    for (int row = 1; row < sorted.rowCount(); ++row)
        QVERIFY(sorted.index(row - 1, ColNumber).data(MailGridModel::SortRole).toLongLong() <=
                sorted.index(row, ColNumber).data(MailGridModel::SortRole).toLongLong());
}

// The view learns of a batch's rows in one insertion, and not before the
// batch tells them: its rows are the grid's old ones meanwhile.
void TestMailGridModel::batchReachesTheViewAsOneInsertion() {
    MailGrid grid;
    MailGridModel model(grid);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    int rowCounter = 1;
    {
        const GridBatch batch(grid, std::chrono::hours(1));
        Fill(grid, rowCounter, 1000);
        QCOMPARE(model.rowCount(), 1);  // the first mail went into the row there was
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(changed.size(), 1);  // that row; the held rows are read when told
    }
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 1);
    QCOMPARE(inserted.first().at(2).toInt(), 999);
    QCOMPARE(model.rowCount(), 1000);
    QCOMPARE(model.index(999, ColNumber).data().toString(), QString("1000"));
}

void TestMailGridModel::headerTickReachesTheWindow() {
    MailGrid grid;
    MailGridModel model(grid);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy ticked(&model, &MailGridModel::HeaderTickChanged);

    int rowCounter = 1;
    Fill(grid, rowCounter, CaptionShiftRows + 1);
    grid.PlaceCaptionsFor(rowCounter);
    grid.SetHeaderChecked(true);

    QCOMPARE(ticked.size(), 1);
    QCOMPARE(ticked.first().first().toBool(), true);
}

QTEST_GUILESS_MAIN(TestMailGridModel)
#include "test_mailgridmodel.moc"
