// Re-sorting the listed mails at a new spam level.

#include "classify/resort.h"
#include "listfixture.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

namespace {

// Keeps every report call in the order it came, so a test can compare the help texts shown, the
// row counts collected from each grid and, per finished re-sort, how many mails changed grid.
class RecordingReport : public ResortReport {
public:
    QList<int> helpTexts;
    QList<int> collected;
    QList<int> resorted;  // mails that changed grid, once per re-sort
    void ShowLevelHelp(int languageText) override { helpTexts << languageText; }
    void ShowRowsCollected(int count) override { collected << count; }
    void ShowResorted(int changedGrid) override { resorted << changedGrid; }
};

// Texts by message number; runs a hook during a retrieval, as the retrieval
// session's waiting call lets other events run.
class HookedTextSource : public FakeTextSource {
public:
    std::function<void()> duringRetrieval;
    // The hook runs before the stored text is handed back, so whatever it does happens while the
    // re-sort is in the middle of its retrievals.
    std::optional<std::string> RetrieveWholeText(int mailNumber) override {
        if (duringRetrieval) duringRetrieval();
        return FakeTextSource::RetrieveWholeText(mailNumber);
    }
};

// Logs each caption move together with the grid's data row count at that moment, which is RowCount
// minus the caption row 0.
struct CaptionWatch : MailGridObserver {
    const MailGrid& grid;
    QList<QPair<bool, int>> moves;  // shifted, data rows at that moment
    explicit CaptionWatch(const MailGrid& g) : grid(g) {}
    void CaptionsMoved(bool shifted) override { moves << qMakePair(shifted, grid.RowCount() - 1); }
};

// Bundles everything a re-sort reads and writes; context holds references to the members declared
// above it, so those members must stay declared before it.
struct ResortFixture {
    ListFixture lists;
    ClassifierSettings settings;
    HookedTextSource texts;
    MailSummary mail;
    int reason = 0;
    int scanNumber = 0;
    MailGrid good;
    MailGrid bad;
    MailGrid temp{"B"};
    RecordingReport report;
    // The three trailing flags give the state in which a re-sort may run; each row of
    // levelOnlyWhenNotReady moves one of DeletedSome, Connected or MailboxIdle away from it.
    ResortContext context{settings, lists.lists, &texts, mail,  reason, scanNumber,
                          good,     bad,         temp,   false, true,   true};

    // Puts "friend@" on the friends list, so a sender such as " Bob <friend@x>" is sorted as a
    // friend with reason code 0.
    ResortFixture() { FillTable(lists.friends, "Friend", {"Friends list", "friend@"}); }

    // Writes one listed row into GOOD or BAD MAILS with the given reason code, and gives the mail
    // the text "Hello\r\n" unless a test replaces it later; number 1 gets size 3001 and date
    // "2026-12-01".
    void List(bool inGood, int number, const std::string& from, int code) {
        MailSummary m;
        m.MailNumber = number;
        m.MailSize = 3000 + number;
        m.MailFrom = from;
        m.MailTo = "me@example.org";
        m.MailSubject = " Subject " + std::to_string(number);
        m.MailDate = "2026-12-0" + std::to_string(number % 10);
        m.MailId = "<id>";
        m.HeaderLines = {"x", "Content-Type: text/html", "."};
        texts.texts[number] = "Hello\r\n";
        if (inGood)
            WriteMailRow(good, GridSide::Good, m, code, ScanMarker(GridSide::Good, m));
        else
            WriteMailRow(bad, GridSide::Bad, m, code, ScanMarker(GridSide::Bad, m));
    }

    // Message number -> reason code of every listed row of a grid.
    static QMap<int, int> Codes(const MailGrid& grid, int rows) {
        QMap<int, int> codes;
        // Starts at row 1 because row 0 holds the captions; rows is an exclusive bound, usually
        // the grid's NextFreeRow.
        for (int row = 1; row < rows; ++row)
            codes[std::stoi(grid.Cell(ColNumber, row))] = std::stoi(grid.Cell(ColReason, row));
        return codes;
    }
};

}  // namespace

class TestResort : public QObject {
    Q_OBJECT

private slots:
    void levelOnlyWhenNotReady_data();
    void levelOnlyWhenNotReady();
    void level2To0();
    void level1To2DownloadsAgain();
    void rowsComeBackUntickedWithTheirMarkers();
    void emptyGrids();
    void captionsFollowTheRefill();
    void nestedLevelChangeDoesNotResortAgain();
    void resortingClearedWhenARetrievalThrows();
};

// Each row breaks exactly one of the conditions a re-sort needs.
void TestResort::levelOnlyWhenNotReady_data() {
    QTest::addColumn<bool>("deletedSome");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("idle");
    QTest::newRow("after a deletion run") << true << true << true;
    QTest::newRow("not connected") << false << false << true;
    QTest::newRow("scan under way") << false << true << false;
}

void TestResort::levelOnlyWhenNotReady() {
    QFETCH(bool, deletedSome);
    QFETCH(bool, connected);
    QFETCH(bool, idle);
    ResortFixture f;
    f.List(true, 1, " Alice <alice@x>", 4);
    f.context.DeletedSome = deletedSome;
    f.context.Connected = connected;
    f.context.MailboxIdle = idle;
    // Even a refused re-sort stores the level, control position 4 becoming level 0, and shows its
    // help text, but it collects no rows, keeps Alice's code 4 and fetches no text.
    QVERIFY(!ResortAtLevel(4, f.context, f.report));
    QCOMPARE(f.settings.SpamLevel, 0);
    QCOMPARE(f.report.helpTexts, QList<int>{113});
    QVERIFY(f.report.collected.isEmpty());
    QCOMPARE(ResortFixture::Codes(f.good, f.good.NextFreeRow()), (QMap<int, int>{{1, 4}}));
    QVERIFY(f.texts.requested.empty());
}

void TestResort::level2To0() {
    ResortFixture f;
    f.List(true, 1, " Alice <alice@x>", 4);
    f.List(true, 2, " Bob <friend@x>", 0);
    f.List(false, 3, " Carol <carol@x>", 14);
    f.List(false, 4, " noreply@shop", 5);
    f.List(false, 5, " Dave <dave@x>", 9);

    // Control position 4 means level 0; the two collected counts are GOOD MAILS' 2 rows, then BAD
    // MAILS' 3.
    QVERIFY(ResortAtLevel(4, f.context, f.report));
    QCOMPARE(f.settings.SpamLevel, 0);
    QCOMPARE(f.report.helpTexts, QList<int>{113});
    QCOMPARE(f.report.collected, (QList<int>{2, 3}));
    QCOMPARE(f.report.resorted, QList<int>{1});  // Alice alone changed grid
    QCOMPARE(ResortFixture::Codes(f.good, f.good.NextFreeRow()), (QMap<int, int>{{2, 0}}));
    // At level 0 Alice moves to BAD MAILS with code 1 and the noreply mail's code 5 becomes 1,
    // while codes 14 and 9 are kept; Bob stays good as a friend.
    QCOMPARE(ResortFixture::Codes(f.bad, f.bad.NextFreeRow()),
             (QMap<int, int>{{1, 1}, {3, 14}, {4, 1}, {5, 9}}));
    // Each NextFreeRow is the number of mails in that grid plus the caption row: 1 + 1 and 4 + 1.
    QCOMPARE(f.good.NextFreeRow(), 2);
    QCOMPARE(f.bad.NextFreeRow(), 5);
    QCOMPARE(f.scanNumber, 6);
    QVERIFY(!f.settings.Resorting);
    QVERIFY(f.texts.requested.empty());  // level 0 never downloads
    // The work grid ends with its two rows and its first row unused.
    QCOMPARE(f.temp.RowCount(), 2);
    QVERIFY(!f.temp.FirstRowInUse());
}

// Control position 2 means level 2, and position 3 later means level 1.
void TestResort::level1To2DownloadsAgain() {
    ResortFixture f;
    f.settings.SpamLevel = 1;
    f.List(false, 1, " Alice <alice@x>", 2);
    f.List(false, 2, " Erin <erin@x>", 2);
    f.texts.texts[2] = "Please unsubscribe\r\n";

    QVERIFY(ResortAtLevel(2, f.context, f.report));
    QCOMPARE(ResortFixture::Codes(f.good, f.good.NextFreeRow()), (QMap<int, int>{{1, 4}}));
    QCOMPARE(ResortFixture::Codes(f.bad, f.bad.NextFreeRow()), (QMap<int, int>{{2, 10}}));
    // At level 2 the text of each listed mail is fetched; "Hello" takes Alice to GOOD MAILS with
    // code 4, while Erin's "unsubscribe" text keeps her in BAD MAILS with code 10.
    QCOMPARE(f.texts.requested, (std::vector<int>{1, 2}));

    // And back: each mail gets the code it had before at level 1.
    QVERIFY(ResortAtLevel(3, f.context, f.report));
    QCOMPARE(ResortFixture::Codes(f.good, f.good.NextFreeRow()), (QMap<int, int>{}));
    QCOMPARE(ResortFixture::Codes(f.bad, f.bad.NextFreeRow()), (QMap<int, int>{{1, 2}, {2, 10}}));
}

void TestResort::rowsComeBackUntickedWithTheirMarkers() {
    ResortFixture f;
    f.List(true, 1, " Alice <alice@x>", 4);
    f.List(false, 2, " Bob <friend@x>", 5);
    // Ticks every row and both header boxes first, to show the re-sort clears them all.
    f.good.SetChecked(1, true);
    f.bad.SetChecked(1, true);
    f.good.SetHeaderChecked(true);
    f.bad.SetHeaderChecked(true);

    QVERIFY(ResortAtLevel(2, f.context, f.report));
    // Bob, a friend, moves from BAD MAILS to GOOD MAILS with code 0; Alice keeps her code 4.
    QCOMPARE(ResortFixture::Codes(f.good, f.good.NextFreeRow()), (QMap<int, int>{{1, 4}, {2, 0}}));
    for (int row = 1; row < f.good.NextFreeRow(); ++row) {
        QVERIFY(f.good.HasCheckBox(row));
        QVERIFY(!f.good.IsChecked(row));
        // "H" travels with its mail: the Message-ID part, or "x" from the bad grid.
        QCOMPARE(f.good.Cell(ColMarker, row), std::string(f.good.Cell(ColNumber, row) == "1" ? "<id>" : "x"));
    }
    QVERIFY(!f.good.HeaderChecked());
    QVERIFY(!f.bad.HeaderChecked());
    // The other cells travel with the mail.
    const int row = f.good.Cell(ColNumber, 1) == "1" ? 1 : 2;
    // Alice's row is looked up by number because the order of the refilled rows is not checked.
    QCOMPARE(f.good.Cell(ColSize, row), std::string("3001"));
    QCOMPARE(f.good.Cell(ColSizeK, row), std::string("2K"));
    QCOMPARE(f.good.Cell(ColDate, row), std::string("2026-12-01"));
    QCOMPARE(f.good.Cell(ColSubject, row), std::string(" Subject 1"));
    QCOMPARE(f.good.Cell(ColTo, row), std::string("me@example.org"));
}

// Empty grids with control position 0, which means level 4; the reason value 7 is set in advance
// to show that the re-sort leaves it untouched.
void TestResort::emptyGrids() {
    ResortFixture f;
    f.reason = 7;
    QVERIFY(ResortAtLevel(0, f.context, f.report));
    QCOMPARE(f.settings.SpamLevel, 4);
    // Each grid still reports its collected count, 0, in the same order as with rows present.
    QCOMPARE(f.report.collected, (QList<int>{0, 0}));
    QCOMPARE(f.good.NextFreeRow(), 1);
    QCOMPARE(f.bad.NextFreeRow(), 1);
    // Each emptied grid keeps two rows, the caption row and one unused row.
    QCOMPARE(f.good.RowCount(), 2);
    QCOMPARE(f.bad.RowCount(), 2);
    QVERIFY(!f.good.FirstRowInUse());
    QVERIFY(!f.bad.FirstRowInUse());
    QVERIFY(f.texts.requested.empty());
    QVERIFY(!f.settings.Resorting);
    QCOMPARE(f.reason, 7);
}

// 20 mails: 14 land in BAD MAILS and shift its captions as its 13th row is
// written; GOOD MAILS, which held all 20, gets its captions back.
void TestResort::captionsFollowTheRefill() {
    // Multiples of 3 from 3 to 18 give 6 friends with code 0; the other 14 have code 4 and go to
    // BAD MAILS at level 0.
    ResortFixture f;
    for (int n = 1; n <= 20; ++n) {
        const bool isFriend = n % 3 == 0;  // 6 friends
        f.List(true, n, isFriend ? " F <friend@x>" : " S <s" + std::to_string(n) + "@x>", isFriend ? 0 : 4);
    }
    // Placing captions for all 20 rows shifts them in GOOD MAILS, so the test can check that the
    // refill shifts them back.
    f.good.PlaceCaptionsFor(f.good.NextFreeRow());
    QVERIFY(f.good.CaptionsShifted());
    CaptionWatch goodWatch(f.good);
    CaptionWatch badWatch(f.bad);
    f.good.AddObserver(&goodWatch);
    f.bad.AddObserver(&badWatch);

    QVERIFY(ResortAtLevel(4, f.context, f.report));
    // 6 friends plus the caption row give 7, and 14 mails plus the caption row give 15.
    QCOMPARE(f.good.NextFreeRow(), 7);
    QCOMPARE(f.bad.NextFreeRow(), 15);
    // GOOD MAILS moves its captions once, unshifting them while it has a single data row; BAD
    // MAILS shifts once, with 13 data rows in place, and neither moves again.
    QCOMPARE(goodWatch.moves, (QList<QPair<bool, int>>{{false, 1}}));
    QCOMPARE(badWatch.moves, (QList<QPair<bool, int>>{{true, 13}}));
    QVERIFY(!f.good.CaptionsShifted());
    QVERIFY(f.bad.CaptionsShifted());
}

// A waiting retrieval lets the level control move again; that move sets the
// level but must not start a second re-sort inside the first.
void TestResort::nestedLevelChangeDoesNotResortAgain() {
    ResortFixture f;
    f.List(true, 1, " Alice <alice@x>", 4);
    f.List(true, 2, " Carol <carol@x>", 4);
    bool nestedResorted = true;
    // The nested call goes through the same context and report as the outer one, so its effects
    // show in the same fields.
    f.texts.duringRetrieval = [&] {
        // The hook clears itself first, so it fires only once and the nested call's own retrievals
        // do not start it again.
        f.texts.duringRetrieval = nullptr;
        nestedResorted = ResortAtLevel(1, f.context, f.report);
    };
    QVERIFY(ResortAtLevel(2, f.context, f.report));
    QVERIFY(!nestedResorted);
    // The level that stays is 3, from the nested control position 1; the outer re-sort, begun at
    // level 2, still finishes and clears Resorting.
    QCOMPARE(f.settings.SpamLevel, 3);
    QVERIFY(!f.settings.Resorting);
    QCOMPARE(ResortFixture::Codes(f.good, f.good.NextFreeRow()), (QMap<int, int>{{1, 4}, {2, 4}}));
    // Only the outer re-sort collects rows: 2 from GOOD MAILS, 0 from BAD MAILS.
    QCOMPARE(f.report.collected, (QList<int>{2, 0}));
    QCOMPARE(f.report.resorted, QList<int>{0});  // the nested move re-sorted nothing; no mail moved
}

void TestResort::resortingClearedWhenARetrievalThrows() {
    ResortFixture f;
    f.List(true, 1, " Alice <alice@x>", 4);
    // Every retrieval throws, so the exception leaves ResortAtLevel in the middle of its work.
    f.texts.duringRetrieval = [] { throw std::runtime_error("closing"); };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ResortAtLevel(2, f.context, f.report));
    // The Resorting flag is cleared even though ResortAtLevel is left by an exception.
    QVERIFY(!f.settings.Resorting);
}

QTEST_APPLESS_MAIN(TestResort)
#include "test_resort.moc"
