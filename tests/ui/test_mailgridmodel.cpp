// The grid model over the core's mail grid: every change the core grid makes
// reaches Qt's views as a well-formed model change (QAbstractItemModelTester
// watches the model and the sorting proxy the window puts over it), and the
// model shows what the grid holds afterwards.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QtTest>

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
    void captionsAndHeaderTickReachTheWindow();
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
    QTest::newRow("empty every cell") << 4 << GridChange([](MailGrid& g, int&) { g.EmptyAllCells(); });
    QTest::newRow("tick all, untick one") << 4 << GridChange([](MailGrid& g, int& c) {
        g.CheckAllRows(true, c);
        g.ToggleCheck(2);
    });
    QTest::newRow("evidence rewritten") << 2 << GridChange([](MailGrid& g, int&) { g.SetEvidence(1, "other"); });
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

void TestMailGridModel::captionsAndHeaderTickReachTheWindow() {
    MailGrid grid;
    MailGridModel model(grid);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy shifted(&model, &MailGridModel::CaptionsShifted);
    QSignalSpy ticked(&model, &MailGridModel::HeaderTickChanged);

    int rowCounter = 1;
    Fill(grid, rowCounter, CaptionShiftRows + 1);
    grid.PlaceCaptionsFor(rowCounter);
    grid.SetHeaderChecked(true);

    QCOMPARE(shifted.size(), 1);
    QCOMPARE(shifted.first().first().toBool(), true);
    QCOMPARE(ticked.size(), 1);
    QCOMPARE(ticked.first().first().toBool(), true);
}

QTEST_GUILESS_MAIN(TestMailGridModel)
#include "test_mailgridmodel.moc"
