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
    // Keeps a reference to the grid, so a Recorder must not outlive the grid it watches.
    explicit Recorder(const MailGrid& grid) : grid_(grid) {}
    QStringList events;

    void RowsAboutToBeInserted(int first, int last) override {
        // The row count still equals the first new row, which checks that rows are added at the
        // end and that this call comes before the count changes.
        QCOMPARE(grid_.RowCount(), first);
        events << QString("about to insert %1-%2").arg(first).arg(last);
    }
    void RowsInserted(int first, int last) override {
        events << QString("inserted %1-%2").arg(first).arg(last);
    }
    void RowsAboutToBeRemoved(int first, int last) override {
        // The count is stored here so RowsRemoved can check that exactly last - first + 1 rows
        // have gone by the time it is called.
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
    void removeMailRowsTakesARangeAtOnce_data();
    void removeMailRowsTakesARangeAtOnce();
    void writeMailRow();
    void writeMailRowKeepsTheMarkerCellWithoutAMarker();
    void sizeInK_data();
    void sizeInK();
    void scanMarker_data();
    void scanMarker();
    void headerTickBoxActsOnTheCounterRange();
    void usedRowsFollowWritesAndRemovals();
    void typedFieldsTravelWithTheRow();
    void observersHearInsertsRemovalsAndCaptions();
};

void TestMailGrid::freshGrid() {
    // A new grid has the caption row 0 and one blank data row without a check box; the marker
    // caption is "H" unless the constructor is given another, such as "B".
    MailGrid grid;
    QCOMPARE(grid.RowCount(), 2);
    QCOMPARE(grid.Cell(ColMarker, 0), std::string("H"));
    QCOMPARE(grid.Cell(ColNumber, 0), std::string("#"));
    QCOMPARE(grid.Cell(ColDate, 0), std::string("Date"));
    QVERIFY(!grid.FirstRowInUse());
    QVERIFY(!grid.HasCheckBox(1));
    QCOMPARE(MailGrid("B").Cell(ColMarker, 0), std::string("B"));
}

// Only the typed number decides: texts never make a row name a mail.
void TestMailGrid::firstRowInUse_data() {
    // A row names a mail only when its number is positive: 0 and -3 do not, and neither does a
    // subject of "12"; the largest int does.
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<bool>("inUse");
    QTest::newRow("fresh row") << 0 << QByteArray() << false;
    QTest::newRow("texts without a number") << 0 << QByteArray("12") << false;
    QTest::newRow("message 1") << 1 << QByteArray() << true;
    QTest::newRow("a large number") << 2147483647 << QByteArray(" x") << true;
    QTest::newRow("negative") << -3 << QByteArray(" x") << false;
}

void TestMailGrid::firstRowInUse() {
    QFETCH(int, number);
    QFETCH(QByteArray, subject);
    QFETCH(bool, inUse);
    MailGrid grid;
    MailRow row;
    row.Number = number;
    row.Subject = subject.toStdString();
    grid.SetRow(1, row);
    QCOMPARE(grid.FirstRowInUse(), inUse);
    // A row that names no mail shows no number, size or reason.
    QCOMPARE(grid.Cell(ColNumber, 1).empty(), !inUse);
    QCOMPARE(grid.Cell(ColSizeK, 1).empty(), !inUse);
}

void TestMailGrid::appendMailRowFillsTheFirstRowThenAppends() {
    // The first append fills the blank row 1 without growing the grid, and the second one adds row
    // 2; the check column is skipped because the copy gets its own box.
    MailGrid source;
    WriteMailRow(source, GridSide::Good, SampleSummary(1), 5, std::string("x"));
    WriteMailRow(source, GridSide::Good, SampleSummary(2), 14, std::nullopt);
    source.SetChecked(1, true);

    MailGrid target;
    AppendMailRow(target, source.Row(1));
    QCOMPARE(target.RowCount(), 2);
    AppendMailRow(target, source.Row(2));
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
    // Removing the only data row empties it instead of deleting it, removes its check box and
    // keeps RowCount at 2; the next append then fills that row again.
    MailGrid grid;
    WriteMailRow(grid, GridSide::Good, SampleSummary(4), 2, std::string("<id4@x>"));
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
    WriteMailRow(source, GridSide::Good, SampleSummary(9), 4, std::nullopt);
    AppendMailRow(grid, source.Row(1));
    QCOMPARE(grid.RowCount(), 2);
    QCOMPARE(grid.Cell(ColNumber, 1), std::string("9"));
}

void TestMailGrid::removeMailRowDeletesAndShiftsUp() {
    MailGrid grid;
    for (int n = 1; n <= 3; ++n)
        WriteMailRow(grid, GridSide::Good, SampleSummary(n), 4, std::nullopt);
    // Row 3 moves up into row 2, so the numbers left are 1 and 3.
    RemoveMailRow(grid, 2);
    QCOMPARE(grid.RowCount(), 3);
    QCOMPARE(grid.Cell(ColNumber, 1), std::string("1"));
    QCOMPARE(grid.Cell(ColNumber, 2), std::string("3"));
    // Removing from the bottom keeps each index valid while rows go; the last removal, of row 1,
    // empties the row instead of deleting it.
    for (int row = grid.RowCount() - 1; row >= 1; --row)
        RemoveMailRow(grid, row);
    QCOMPARE(grid.RowCount(), 2);
    QVERIFY(!grid.FirstRowInUse());
}

void TestMailGrid::writeMailRow() {
    MailGrid grid;
    WriteMailRow(grid, GridSide::Good, SampleSummary(3, 12345), 13, std::string("<id3@x>"));
    QCOMPARE(grid.NextFreeRow(), 2);
    QCOMPARE(grid.RowCount(), 2);
    // Cells in column order for mail 3 with size 12345 and reason 13: 12345 / 1024 truncates to
    // 12, shown as "12K"; the other texts come from SampleSummary.
    const std::vector<std::string> expected = {
        "<id3@x>", "13", "12345", "3", "", " Sender 3", " Subject 3", "me@example.org", "12K", "2026-12-14"};
    for (int col = 0; col < MailColumnCount; ++col)
        QCOMPARE(grid.Cell(col, 1), expected[static_cast<std::size_t>(col)]);
    QVERIFY(grid.HasCheckBox(1));
    QVERIFY(!grid.IsChecked(1));

    WriteMailRow(grid, GridSide::Good, SampleSummary(4), 4, std::nullopt);
    QCOMPARE(grid.NextFreeRow(), 3);
    QCOMPARE(grid.RowCount(), 3);
    QCOMPARE(grid.Cell(ColNumber, 2), std::string("4"));
}

// A second scan in one session writes from row 1 again over the old rows: a
// mail without a marker leaves the old marker standing.
void TestMailGrid::writeMailRowKeepsTheMarkerCellWithoutAMarker() {
    MailGrid grid;
    WriteMailRow(grid, GridSide::Good, SampleSummary(1), 10, std::string("x"));
    // RestartRows sets the next write back to row 1 without clearing the cells, so the second
    // write lands on the old row.
    grid.RestartRows();
    WriteMailRow(grid, GridSide::Good, SampleSummary(2), 11, std::nullopt);
    QCOMPARE(grid.Cell(ColMarker, 1), std::string("x"));
    QCOMPARE(grid.Cell(ColNumber, 1), std::string("2"));
}

void TestMailGrid::sizeInK_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("shown");
    // Sizes are divided by 1024 with the rest dropped: 1023 shows as 0K and 1024 as 1K.
    QTest::newRow("0") << 0 << QByteArray("0K");
    QTest::newRow("1023") << 1023 << QByteArray("0K");
    QTest::newRow("1024") << 1024 << QByteArray("1K");
    QTest::newRow("12345") << 12345 << QByteArray("12K");
}

void TestMailGrid::sizeInK() {
    QFETCH(int, size);
    QFETCH(QByteArray, shown);
    MailGrid grid;
    WriteMailRow(grid, GridSide::Good, SampleSummary(1, size), 4, std::nullopt);
    QCOMPARE(grid.Cell(ColSizeK, 1), shown.toStdString());
    QCOMPARE(grid.Cell(ColSize, 1), std::to_string(size));
}

void TestMailGrid::scanMarker_data() {
    QTest::addColumn<bool>("goodGrid");
    QTest::addColumn<QByteArrayList>("header");
    QTest::addColumn<QByteArray>("marker");  // "-" for none
    const QByteArrayList multipart{"+OK", "Content-Type: multipart/alternative", "."};
    // The good grid takes the Message-ID value as its marker; the bad grid marks "x" when a header
    // line after the first contains "multipart" or "html" in lower case, so the first line and
    // "HTML" in capitals set none.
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
    // value_or turns a missing marker into "-" so one column covers both outcomes.
    QCOMPARE(result.value_or("-"), marker.toStdString());
}

void TestMailGrid::headerTickBoxActsOnTheCounterRange() {
    MailGrid grid;
    for (int n = 1; n <= 3; ++n)
        WriteMailRow(grid, GridSide::Good, SampleSummary(n), 4, std::nullopt);
    // The second argument is an exclusive bound, so rows 1 and 2 are ticked; with NextFreeRow as
    // the bound, 4 here, the later call reaches all three rows.
    grid.CheckAllRows(true, 3);  // a counter short of the grid: row 3 untouched
    QVERIFY(grid.IsChecked(1));
    QVERIFY(grid.IsChecked(2));
    QVERIFY(!grid.IsChecked(3));
    grid.SetChecked(3, true);
    grid.CheckAllRows(false, grid.NextFreeRow());
    for (int row = 1; row < grid.NextFreeRow(); ++row)
        QVERIFY(!grid.IsChecked(row));
}

// The grid counts the rows its mails fill, whatever removes them.
void TestMailGrid::removeMailRowsTakesARangeAtOnce_data() {
    QTest::addColumn<int>("written");  // mails 1..written fill the rows
    QTest::addColumn<int>("emptyBelow");  // blank rows added under them
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QStringList>("numbersLeft");  // the number cell of every data row
    QTest::addColumn<int>("usedLeft");
    QTest::addColumn<QStringList>("events");
    // "middle" removes rows 2 to 4 of five used rows, leaving 1 and 5 and two used rows; "bottom"
    // leaves 1 to 3.
    QTest::newRow("middle") << 5 << 0 << 2 << 4 << QStringList{"1", "5"} << 2
                            << QStringList{"about to remove 2-4", "removed 2-4"};
    QTest::newRow("bottom") << 5 << 0 << 4 << 5 << QStringList{"1", "2", "3"} << 3
                            << QStringList{"about to remove 4-5", "removed 4-5"};
    QTest::newRow("one row") << 3 << 0 << 2 << 2 << QStringList{"1", "3"} << 2
                             << QStringList{"about to remove 2-2", "removed 2-2"};
    // When the whole data range would go, row 1 is emptied with a change event and only rows below
    // it are removed; with one blank row below the three used ones, rows 1 to 3 can go as one
    // removal because a data row remains.
    QTest::newRow("every row: the first stays, emptied")
        << 4 << 0 << 1 << 4 << QStringList{""} << 0
        << QStringList{"changed 1", "about to remove 2-4", "removed 2-4"};
    QTest::newRow("the only row") << 1 << 0 << 1 << 1 << QStringList{""} << 0 << QStringList{"changed 1"};
    QTest::newRow("used rows above a blank one") << 3 << 1 << 1 << 3 << QStringList{""} << 0
                                                 << QStringList{"about to remove 1-3", "removed 1-3"};
    // Removing only blank rows leaves the used count at 2.
    QTest::newRow("blank rows only") << 2 << 2 << 3 << 4 << QStringList{"1", "2"} << 2
                                     << QStringList{"about to remove 3-4", "removed 3-4"};
}

// The rows go as one removal, with what DeleteRow does row by row: the rows
// below move up, the used rows shrink by the used ones taken, and the grid
// never loses its last data row.
void TestMailGrid::removeMailRowsTakesARangeAtOnce() {
    QFETCH(int, written);
    QFETCH(int, emptyBelow);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QStringList, numbersLeft);
    QFETCH(int, usedLeft);
    QFETCH(QStringList, events);
    MailGrid grid;
    for (int n = 1; n <= written; ++n)
        WriteMailRow(grid, GridSide::Bad, SampleSummary(n), 4, std::nullopt);
    // AddRow appends blank rows that are not counted as used.
    for (int i = 0; i < emptyBelow; ++i)
        grid.AddRow();
    // Attached after the grid is filled, so only the events of the removal itself are recorded.
    Recorder recorder(grid);
    grid.AddObserver(&recorder);

    RemoveMailRows(grid, first, last);

    QStringList numbers;
    for (int row = 1; row < grid.RowCount(); ++row)
        numbers << QString::fromStdString(grid.Cell(ColNumber, row));
    QCOMPARE(numbers, numbersLeft);
    QCOMPARE(grid.UsedRows(), usedLeft);
    QCOMPARE(recorder.events, events);
}

void TestMailGrid::usedRowsFollowWritesAndRemovals() {
    MailGrid grid;
    QCOMPARE(grid.UsedRows(), 0);
    for (int n = 1; n <= 4; ++n)
        WriteMailRow(grid, GridSide::Bad, SampleSummary(n), 4, std::nullopt);
    QCOMPARE(grid.UsedRows(), 4);
    RemoveMailRow(grid, 2);
    QCOMPARE(grid.UsedRows(), 3);
    QCOMPARE(grid.Row(2).Number, 3);
    // Counting down from UsedRows removes every mail row; the final removal empties row 1, which
    // leaves NextFreeRow at 1.
    for (int row = grid.UsedRows(); row >= 1; --row)
        RemoveMailRow(grid, row);
    QCOMPARE(grid.UsedRows(), 0);
    QCOMPARE(grid.NextFreeRow(), 1);
    QCOMPARE(grid.RowCount(), 2);  // the emptied grid keeps its blank first row

    WriteMailRow(grid, GridSide::Bad, SampleSummary(7), 4, std::nullopt);
    // EmptyAllCells also resets the used count, so the first row no longer names a mail.
    QCOMPARE(grid.RowCount(), 2);  // the blank row is filled, none added
    QCOMPARE(grid.UsedRows(), 1);
    grid.EmptyAllCells();
    QCOMPARE(grid.UsedRows(), 0);
    QVERIFY(!grid.FirstRowInUse());
}

// Number, size, reason, verdict and evidence are kept typed; the cells show them.
void TestMailGrid::typedFieldsTravelWithTheRow() {
    MailGrid bad;
    // Size 40000 is kept as a number; its shown cell is 40000 / 1024 truncated, "39K".
    WriteMailRow(bad, GridSide::Bad, SampleSummary(12, 40000), 14, std::string("x"), "bad words list: \"win\"");
    const MailRow& written = bad.Row(1);
    QCOMPARE(written.Number, 12);
    QCOMPARE(written.Size, 40000);
    QCOMPARE(written.Reason, 14);
    QCOMPARE(written.Verdict, GridSide::Bad);
    QCOMPARE(written.Evidence, std::string("bad words list: \"win\""));

    // The copy carries a new verdict and Checked set to true; AppendMailRow keeps the verdict but
    // gives the row a fresh, unticked box, and returns row 1 because it fills the blank first row.
    MailRow moved = written;
    moved.Verdict = GridSide::Good;
    moved.Checked = true;
    MailGrid good;
    const int at = AppendMailRow(good, moved);
    QCOMPARE(at, 1);
    QCOMPARE(good.Row(1).Number, 12);
    QCOMPARE(good.Row(1).Verdict, GridSide::Good);
    QVERIFY(good.HasCheckBox(1) && !good.IsChecked(1));
    QCOMPARE(good.Cell(ColNumber, 1), std::string("12"));
    QCOMPARE(good.Cell(ColSizeK, 1), std::string("39K"));
    QCOMPARE(good.Cell(ColReason, 1), std::string("14"));
}

void TestMailGrid::observersHearInsertsRemovalsAndCaptions() {
    MailGrid grid;
    Recorder recorder(grid);
    grid.AddObserver(&recorder);
    // On a new grid AddRow inserts row 2, so removing row 1 deletes it instead of emptying it,
    // since another data row remains.
    grid.AddRow();
    RemoveMailRow(grid, 1);
    QCOMPARE(recorder.events,
             (QStringList{"about to insert 2-2", "inserted 2-2", "about to remove 1-1", "removed 1-1"}));

    recorder.events.clear();
    // Events come only when the caption position changes: 13 leaves it as it is, 14 shifts it, 20
    // keeps it shifted without an event, and 1 moves it back.
    grid.PlaceCaptionsFor(13);
    grid.PlaceCaptionsFor(14);
    grid.PlaceCaptionsFor(20);
    grid.PlaceCaptionsFor(1);
    QCOMPARE(recorder.events, (QStringList{"captions shifted", "captions back"}));

    // After RemoveObserver the grid tells the recorder nothing, so the AddRow that follows leaves
    // the list empty.
    grid.RemoveObserver(&recorder);
    recorder.events.clear();
    grid.AddRow();
    QVERIFY(recorder.events.isEmpty());
}

QTEST_APPLESS_MAIN(TestMailGrid)
#include "test_mailgrid.moc"
