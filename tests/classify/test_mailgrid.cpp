// The core mail grid: row bookkeeping, the row operations, writing a judged
// mail, and what observers are told.

#include "classify/mailgrid.h"
#include "support/testmail.h"

#include <QtTest>

namespace {

// Records what the grid tells, and checks the about-to events come before the
// change, as an item model needs them.
class Recorder : public MailGridObserver {
public:
    explicit Recorder(const MailGrid& grid) : grid_(grid) {}
    QStringList events;

    void RowsAboutToBeInserted(int first, int last) override {
        QCOMPARE(grid_.RowCount(), first);
        events << QString("about to insert %1-%2").arg(first).arg(last);
    }
    void RowsInserted(int first, int last) override {
        events << QString("inserted %1-%2").arg(first).arg(last);
    }
    void RowsAboutToBeRemoved(int first, int last) override {
        countBeforeRemoval_ = grid_.RowCount();
        events << QString("about to remove %1-%2").arg(first).arg(last);
    }
    void RowsRemoved(int first, int last) override {
        QCOMPARE(grid_.RowCount(), countBeforeRemoval_ - (last - first + 1));
        events << QString("removed %1-%2").arg(first).arg(last);
    }
    void RowChanged(int row) override { events << QString("changed %1").arg(row); }
    void CaptionsMoved(bool shifted) override {
        events << QString("captions %1").arg(shifted ? "shifted" : "back");
    }

private:
    const MailGrid& grid_;
    int countBeforeRemoval_ = 0;
};

}  // namespace

class TestMailGrid : public QObject {
    Q_OBJECT

private slots:
    void freshGrid();
    void firstRowInUse_data();
    void firstRowInUse();
    void appendMailRowFillsTheFirstRowThenAppends();
    void removeMailRowEmptiesTheOnlyRow();
    void removeMailRowDeletesAndShiftsUp();
    void writeMailRow();
    void writeMailRowKeepsTheMarkerCellWithoutAMarker();
    void sizeInK_data();
    void sizeInK();
    void scanMarker_data();
    void scanMarker();
    void headerTickBoxActsOnTheCounterRange();
    void observersHearInsertsRemovalsAndCaptions();
};

void TestMailGrid::freshGrid() {
    MailGrid grid;
    QCOMPARE(grid.RowCount(), 2);
    QCOMPARE(grid.Cell(ColMarker, 0), std::string("H"));
    QCOMPARE(grid.Cell(ColNumber, 0), std::string("#"));
    QCOMPARE(grid.Cell(ColDate, 0), std::string("Date"));
    QVERIFY(!grid.FirstRowInUse());
    QVERIFY(!grid.HasCheckBox(1));
    QCOMPARE(MailGrid("B").Cell(ColMarker, 0), std::string("B"));
}

void TestMailGrid::firstRowInUse_data() {
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<bool>("inUse");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("single blank") << QByteArray(" ") << false;
    QTest::newRow("tab sorts before a blank") << QByteArray("\t") << false;
    QTest::newRow("two blanks sort after one") << QByteArray("  ") << true;
    QTest::newRow("a number") << QByteArray("1") << true;
    QTest::newRow("high byte") << QByteArray("\xe4") << true;
}

void TestMailGrid::firstRowInUse() {
    QFETCH(QByteArray, number);
    QFETCH(bool, inUse);
    MailGrid grid;
    grid.SetCell(ColNumber, 1, number.toStdString());
    QCOMPARE(grid.FirstRowInUse(), inUse);
}

void TestMailGrid::appendMailRowFillsTheFirstRowThenAppends() {
    MailGrid source;
    int sourceRows = 1;
    WriteMailRow(source, sourceRows, SampleSummary(1), 5, std::string("x"));
    WriteMailRow(source, sourceRows, SampleSummary(2), 14, std::nullopt);
    source.SetChecked(1, true);

    MailGrid target;
    AppendMailRow(target, source, 1);
    QCOMPARE(target.RowCount(), 2);
    AppendMailRow(target, source, 2);
    QCOMPARE(target.RowCount(), 3);
    for (int col = 0; col < MailColumnCount; ++col) {
        if (col == ColCheck) continue;
        QCOMPARE(target.Cell(col, 1), source.Cell(col, 1));
        QCOMPARE(target.Cell(col, 2), source.Cell(col, 2));
    }
    QVERIFY(target.HasCheckBox(1));
    QVERIFY(!target.IsChecked(1));  // a copied row gets a fresh box
    QVERIFY(source.IsChecked(1));   // the source row is left as it was
    QCOMPARE(source.RowCount(), 3);
}

void TestMailGrid::removeMailRowEmptiesTheOnlyRow() {
    MailGrid grid;
    int rows = 1;
    WriteMailRow(grid, rows, SampleSummary(4), 2, std::string("<id4@x>"));
    grid.SetChecked(1, true);
    RemoveMailRow(grid, 1);
    QCOMPARE(grid.RowCount(), 2);
    QVERIFY(!grid.FirstRowInUse());
    QVERIFY(!grid.HasCheckBox(1));
    for (int col = 0; col < MailColumnCount; ++col)
        QVERIFY(grid.Cell(col, 1).empty());
    grid.ToggleCheck(1);  // no box, no effect
    QVERIFY(!grid.IsChecked(1));

    MailGrid source;
    int sourceRows = 1;
    WriteMailRow(source, sourceRows, SampleSummary(9), 4, std::nullopt);
    AppendMailRow(grid, source, 1);
    QCOMPARE(grid.RowCount(), 2);
    QCOMPARE(grid.Cell(ColNumber, 1), std::string("9"));
}

void TestMailGrid::removeMailRowDeletesAndShiftsUp() {
    MailGrid grid;
    int rows = 1;
    for (int n = 1; n <= 3; ++n)
        WriteMailRow(grid, rows, SampleSummary(n), 4, std::nullopt);
    RemoveMailRow(grid, 2);
    QCOMPARE(grid.RowCount(), 3);
    QCOMPARE(grid.Cell(ColNumber, 1), std::string("1"));
    QCOMPARE(grid.Cell(ColNumber, 2), std::string("3"));
    for (int row = grid.RowCount() - 1; row >= 1; --row)
        RemoveMailRow(grid, row);
    QCOMPARE(grid.RowCount(), 2);
    QVERIFY(!grid.FirstRowInUse());
}

void TestMailGrid::writeMailRow() {
    MailGrid grid;
    int rows = 1;
    WriteMailRow(grid, rows, SampleSummary(3, 12345), 13, std::string("<id3@x>"));
    QCOMPARE(rows, 2);
    QCOMPARE(grid.RowCount(), 2);
    const std::vector<std::string> expected = {
        "<id3@x>", "13", "12345", "3", "", " Sender 3", " Subject 3", "me@example.org", "12K", "2026-12-14"};
    for (int col = 0; col < MailColumnCount; ++col)
        QCOMPARE(grid.Cell(col, 1), expected[static_cast<std::size_t>(col)]);
    QVERIFY(grid.HasCheckBox(1));
    QVERIFY(!grid.IsChecked(1));

    WriteMailRow(grid, rows, SampleSummary(4), 4, std::nullopt);
    QCOMPARE(rows, 3);
    QCOMPARE(grid.RowCount(), 3);
    QCOMPARE(grid.Cell(ColNumber, 2), std::string("4"));
}

// A second scan in one session writes from row 1 again over the old rows: a
// mail without a marker leaves the old marker standing.
void TestMailGrid::writeMailRowKeepsTheMarkerCellWithoutAMarker() {
    MailGrid grid;
    int rows = 1;
    WriteMailRow(grid, rows, SampleSummary(1), 10, std::string("x"));
    rows = 1;
    WriteMailRow(grid, rows, SampleSummary(2), 11, std::nullopt);
    QCOMPARE(grid.Cell(ColMarker, 1), std::string("x"));
    QCOMPARE(grid.Cell(ColNumber, 1), std::string("2"));
}

void TestMailGrid::sizeInK_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("0") << 0 << QByteArray("0K");
    QTest::newRow("1023") << 1023 << QByteArray("0K");
    QTest::newRow("1024") << 1024 << QByteArray("1K");
    QTest::newRow("12345") << 12345 << QByteArray("12K");
}

void TestMailGrid::sizeInK() {
    QFETCH(int, size);
    QFETCH(QByteArray, shown);
    MailGrid grid;
    int rows = 1;
    WriteMailRow(grid, rows, SampleSummary(1, size), 4, std::nullopt);
    QCOMPARE(grid.Cell(ColSizeK, 1), shown.toStdString());
    QCOMPARE(grid.Cell(ColSize, 1), std::to_string(size));
}

void TestMailGrid::scanMarker_data() {
    QTest::addColumn<bool>("goodGrid");
    QTest::addColumn<QByteArrayList>("header");
    QTest::addColumn<QByteArray>("marker");  // "-" for none
    const QByteArrayList multipart{"+OK", "Content-Type: multipart/alternative", "."};
    QTest::newRow("good grid: Message-ID part") << true << multipart << QByteArray("<id1@x>");
    QTest::newRow("bad grid: multipart") << false << multipart << QByteArray("x");
    QTest::newRow("bad grid: html") << false << QByteArrayList{"+OK", "Content-Type: text/html", "."}
                                    << QByteArray("x");
    QTest::newRow("bad grid: only on the first line")
        << false << QByteArrayList{"multipart html", "."} << QByteArray("-");
    QTest::newRow("bad grid: HTML in capitals")
        << false << QByteArrayList{"+OK", "Content-Type: text/HTML", "."} << QByteArray("-");
    QTest::newRow("bad grid: plain") << false << QByteArrayList{"+OK", "Content-Type: text/plain", "."}
                                     << QByteArray("-");
}

void TestMailGrid::scanMarker() {
    QFETCH(bool, goodGrid);
    QFETCH(QByteArrayList, header);
    QFETCH(QByteArray, marker);
    MailSummary mail = SampleSummary(1);
    for (const QByteArray& line : header)
        mail.HeaderLines.push_back(line.toStdString());
    const std::optional<std::string> result = ScanMarker(goodGrid ? GridSide::Good : GridSide::Bad, mail);
    QCOMPARE(result.value_or("-"), marker.toStdString());
}

void TestMailGrid::headerTickBoxActsOnTheCounterRange() {
    MailGrid grid;
    int rows = 1;
    for (int n = 1; n <= 3; ++n)
        WriteMailRow(grid, rows, SampleSummary(n), 4, std::nullopt);
    grid.CheckAllRows(true, 3);  // a counter short of the grid: row 3 untouched
    QVERIFY(grid.IsChecked(1));
    QVERIFY(grid.IsChecked(2));
    QVERIFY(!grid.IsChecked(3));
    grid.SetChecked(3, true);
    grid.CheckAllRows(false, rows);
    for (int row = 1; row < rows; ++row)
        QVERIFY(!grid.IsChecked(row));
}

void TestMailGrid::observersHearInsertsRemovalsAndCaptions() {
    MailGrid grid;
    Recorder recorder(grid);
    grid.AddObserver(&recorder);
    grid.AddRow();
    RemoveMailRow(grid, 1);
    QCOMPARE(recorder.events,
             (QStringList{"about to insert 2-2", "inserted 2-2", "about to remove 1-1", "removed 1-1"}));

    recorder.events.clear();
    grid.PlaceCaptionsFor(13);
    grid.PlaceCaptionsFor(14);
    grid.PlaceCaptionsFor(20);
    grid.PlaceCaptionsFor(1);
    QCOMPARE(recorder.events, (QStringList{"captions shifted", "captions back"}));

    grid.RemoveObserver(&recorder);
    recorder.events.clear();
    grid.AddRow();
    QVERIFY(recorder.events.isEmpty());
}

QTEST_APPLESS_MAIN(TestMailGrid)
#include "test_mailgrid.moc"
