// The hint the mail grids show for a mouse position: rule order and the
// strict bounds at 75, 100, 250, 550, 700 and 750 pixels.

#include <QTest>

#include "ui/gridhints.h"

// Table-driven check of GridHintText: each row fixes the grid side, the mouse x and the state, and
// names the language text number expected, with 0 where the row name says the shown text stays.
class TestGridHints : public QObject {
    Q_OBJECT
private slots:
    // The rows also fix precedence: a cleaned count above 100 picks 199 to 202 even when not
    // connected, yet x = 75 still gives the check box text 148, while x = 76 with 301 cleaned
    // gives 201. Exactly 100 cleaned counts as none and gives 147. On the bad grid at x = 600, 150
    // needs both connected and alias, otherwise 181.
    void hintText_data() {
        QTest::addColumn<bool>("bad");
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("idle");
        QTest::addColumn<bool>("alias");
        QTest::addColumn<int>("cleaned");
        QTest::addColumn<int>("text");
        QTest::newRow("not connected") << false << 300 << false << true << false << 0 << 145;
        QTest::newRow("scan running") << false << 300 << true << false << false << 0 << 146;
        QTest::newRow("subject") << false << 300 << true << true << false << 0 << 147;
        QTest::newRow("check boxes") << false << 80 << true << true << false << 0 << 148;
        QTest::newRow("narrow columns") << false << 10 << true << true << false << 0 << 204;
        QTest::newRow("x = 75 is a check box") << false << 75 << true << true << false << 0 << 148;
        QTest::newRow("from") << false << 150 << true << true << false << 0 << 149;
        // x = 100 and x = 250 return 0 while x = 75 and x = 150 return texts, so each bound sits
        // strictly between neighbouring rules.
        QTest::newRow("x = 100 keeps the text") << false << 100 << true << true << false << 0 << 0;
        QTest::newRow("x = 250 keeps the text") << false << 250 << true << true << false << 0 << 0;
        QTest::newRow("good to column keeps the text") << false << 600 << true << true << false << 0 << 0;
        QTest::newRow("bad to column, alias") << true << 600 << true << true << true << 0 << 150;
        QTest::newRow("bad to column, no alias") << true << 600 << true << true << false << 0 << 181;
        QTest::newRow("bad to column, not connected") << true << 600 << false << true << true << 0 << 181;
        QTest::newRow("bad x = 700") << true << 700 << true << true << true << 0 << 0;
        QTest::newRow("size and date") << false << 800 << true << true << false << 0 << 151;
        QTest::newRow("x = 750 keeps the text") << true << 750 << true << true << false << 0 << 0;
        QTest::newRow("cleaned 101") << false << 300 << true << true << false << 101 << 199;
        QTest::newRow("cleaned 250") << true << 600 << false << true << false << 250 << 200;
        QTest::newRow("cleaned 301") << false << 76 << true << true << false << 301 << 201;
        QTest::newRow("cleaned 401") << false << 800 << true << true << false << 401 << 202;
        QTest::newRow("cleaned, x = 75") << false << 75 << true << true << false << 401 << 148;
        QTest::newRow("cleaned exactly 100") << false << 300 << true << true << false << 100 << 147;
    }

    // The four state columns go into GridHintState as connected, idle, alias, cleaned, and the Row
    // of the hint is compared with the expected text number.
    void hintText() {
        QFETCH(bool, bad);
        QFETCH(int, x);
        QFETCH(bool, connected);
        QFETCH(bool, idle);
        QFETCH(bool, alias);
        QFETCH(int, cleaned);
        QFETCH(int, text);
        QCOMPARE(Row(GridHintText(bad ? GridSide::Bad : GridSide::Good, x,
                                  GridHintState{connected, idle, alias, cleaned})),
                 text);
    }
};

// No QApplication is created, since only GridHintText is called and no widget is built.
QTEST_APPLESS_MAIN(TestGridHints)
#include "test_gridhints.moc"
