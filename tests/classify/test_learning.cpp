// Learning without widgets: the sender address a move teaches, the lines the
// word picker offers, moving ticked rows between the grids and adding picked
// lines, with the lists saved at once and every failure reported.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "classify/learning.h"

namespace {

// Returns the marker text "<unreadable>" when the file cannot be opened, so a missing file fails
// the comparison with a visible value instead of comparing as empty bytes.
QByteArray ReadBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The five lists as start-up opens them, in a temporary data folder, and the
// two grids with their row counters.
struct LearningFixture {
    // Declared before the file paths because members are built in declaration order: each path
    // member calls Path, which reads dir, and the folder with its files is removed when the
    // fixture goes.
    QTemporaryDir dir;
    TMlb2 FriendTable, NewEnemyTable, GoodTable, BadTable, AliasTable;
    std::string FriendFile = Path("friend.csv"), NewEnemyFile = Path("newenemy.csv"),
                GoodFile = Path("good.csv"), BadFile = Path("bad.csv"), AliasFile = Path("alias.csv");
    MailGrid good, bad;
    // Initialized last, after every table and path it can reach through *this;
    // failingSaveOfAPickIsReported changes BadFile after this point and expects the error to name
    // the new path.
    ListSet lists = ListsOf(*this);

    // Opening each table with its defaults gives every list file its field name and one title
    // record, as the expected friend file bytes show ("Friend", then "Friends list"); the tests
    // count that title record as the list's one starting entry.
    LearningFixture() {
        OpenDataFile(FriendTable, FriendFile, FriendFileDefaults());
        OpenDataFile(NewEnemyTable, NewEnemyFile, NewEnemyFileDefaults());
        OpenDataFile(GoodTable, GoodFile, GoodFileDefaults());
        OpenDataFile(BadTable, BadFile, BadFileDefaults());
        OpenDataFile(AliasTable, AliasFile, AliasFileDefaults());
    }

    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
    MailGrids Grids() { return {good, bad}; }

    // A scanned row from sender, ticked or not, with reason code and marker.
    void AddRow(GridSide side, const std::string& sender, bool ticked) {
        // Good rows are numbered by their row and bad rows by 100 plus their row, so every written
        // row has a positive number and counts as a mail; reason 7 and marker "m" are the values
        // the move tests look for after a row has moved.
        MailSummary mail;
        MailGrid& grid = side == GridSide::Good ? good : bad;
        // Read before WriteMailRow, because writing a row moves NextFreeRow on by one and
        // SetChecked must tick the row just written.
        const int row = grid.NextFreeRow();
        mail.MailNumber = side == GridSide::Good ? row : 100 + row;
        mail.MailFrom = sender;
        mail.MailSubject = "about " + sender;
        WriteMailRow(grid, side, mail, 7, std::string("m"));
        grid.SetChecked(row, ticked);
    }

    // Starts at row 1 because row 0 holds the captions; an emptied grid still has one blank data
    // row, which would show up here as an empty sender.
    static std::vector<std::string> Senders(const MailGrid& grid) {
        std::vector<std::string> senders;
        for (int r = 1; r < grid.RowCount(); ++r)
            senders.push_back(grid.Cell(ColFrom, r));
        return senders;
    }
};

using Lines = std::vector<std::string>;

}  // namespace

class TestLearning : public QObject {
    Q_OBJECT
private slots:
    // The address is the text inside the angle brackets, or the whole text with blanks and control
    // characters removed; inside brackets at most 60 bytes are kept, so 70 'a's come back as 60,
    // and an empty sender gives an empty address.
    void senderAddress_data() {
        QTest::addColumn<QByteArray>("sender");
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("name and address")
            << QByteArray("Anna Berg <anna@example.org>") << QByteArray("anna@example.org");
        QTest::newRow("quoted name") << QByteArray("\"Berg, Anna\" <anna@example.org>")
                                     << QByteArray("anna@example.org");
        QTest::newRow("bare address") << QByteArray(" anna@example.org") << QByteArray("anna@example.org");
        QTest::newRow("bracket first") << QByteArray("<anna@example.org>") << QByteArray("anna@example.org");
        QTest::newRow("control characters")
            << QByteArray("\tanna@example.org\r") << QByteArray("anna@example.org");
        QTest::newRow("at most 60 after the bracket")
            << QByteArray("X <" + QByteArray(70, 'a') + ">") << QByteArray(60, 'a');
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }

    void senderAddress() {
        QFETCH(QByteArray, sender);
        QFETCH(QByteArray, address);
        QCOMPARE(QByteArray::fromStdString(SenderAddress(sender.toStdString())), address);
    }

    // The picker offers the whole cell first, then each blank-separated word; a cell that is one
    // word after trimming, like the address or the date, is offered once, and the double blank in
    // "a  b" yields no empty word.
    void pickerLines_data() {
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("three words") << QByteArray("Cheap pills now")
                                     << QStringList{"Cheap pills now", "Cheap", "pills", "now"};
        QTest::newRow("one word") << QByteArray(" me@example.com ") << QStringList{"me@example.com"};
        QTest::newRow("double blank") << QByteArray("a  b") << QStringList{"a  b", "a", "b"};
        QTest::newRow("date") << QByteArray("2026-12-16") << QStringList{"2026-12-16"};
    }

    void pickerLines() {
        QFETCH(QByteArray, cell);
        QFETCH(QStringList, lines);
        QStringList actual;
        for (const std::string& line : PickerLines(cell.toStdString()))
            actual << QString::fromStdString(line);
        QCOMPARE(actual, lines);
    }

    void aliasEntryDropsQuotesAndBrackets() {
        QCOMPARE(AliasEntry("\"Me\" <me@example.com>"), std::string("Me me@example.com"));
    }

    // "Add  to Good Mails": ticked senders become friends and stop being spammers
    // (every equal entry); the rows move with their reason code and marker.
    void moveBadToGoodTeachesFriends() {
        // Anna is listed as a spammer twice so the test can show that every equal entry goes; rows
        // 1 and 3 are ticked and bob's unticked row is left behind to become row 1 of the bad
        // grid.
        LearningFixture f;
        QVERIFY(f.lists.Spammers.Append("anna@example.org").Ok);
        QVERIFY(f.lists.Spammers.Append("anna@example.org").Ok);
        f.AddRow(GridSide::Bad, "Anna Berg <anna@example.org>", true);
        f.AddRow(GridSide::Bad, "bob@example.org", false);
        f.AddRow(GridSide::Bad, "carl@example.org", true);
        // Ticking the header box first lets the test see that the move clears it.
        f.bad.SetHeaderChecked(true);

        const MoveResult moved = MoveTickedRows(f.Grids(), GridSide::Bad, f.lists);
        QVERIFY(moved.Ok());
        QCOMPARE(moved.Moved, 2);
        QCOMPARE(LearningFixture::Senders(f.good),
                 (Lines{"Anna Berg <anna@example.org>", "carl@example.org"}));
        QCOMPARE(LearningFixture::Senders(f.bad), (Lines{"bob@example.org"}));
        QCOMPARE(f.good.Cell(ColReason, 1), std::string("7"));
        QCOMPARE(f.good.Cell(ColMarker, 2), std::string("m"));
        // The moved row gets a new, unticked check box even though it was ticked in the bad grid.
        QVERIFY(f.good.HasCheckBox(1) && !f.good.IsChecked(1));
        QCOMPARE(f.good.NextFreeRow(), 3);
        QCOMPARE(f.bad.NextFreeRow(), 2);
        QVERIFY(!f.bad.HeaderChecked());
        // The list file is rewritten during the move: every field in quotes, each record ending in
        // CR LF, the title record first and the two new friends in the order their rows moved.
        QCOMPARE(
            ReadBytes(f.FriendFile),
            QByteArray("\"Friend\"\r\n\"Friends list\"\r\n\"anna@example.org\"\r\n\"carl@example.org\"\r\n"));
        QCOMPARE(ReadBytes(f.NewEnemyFile), QByteArray("\"Enemy\"\r\n\"Not friends\"\r\n"));
    }

    // "Add to Bad Mails   ": a sender already a spammer, or met twice, is added once;
    // the emptied grid keeps one empty row without a check box.
    void moveGoodToBadAddsUnlessPresent() {
        LearningFixture f;
        QVERIFY(f.lists.Spammers.Append("two@example.org").Ok);
        QVERIFY(f.lists.Friends.Append("one@example.org").Ok);
        for (const char* sender :
             {"one@example.org", "two@example.org", "three@example.org", "One <one@example.org>"})
            f.AddRow(GridSide::Good, sender, true);

        const MoveResult moved = MoveTickedRows(f.Grids(), GridSide::Good, f.lists);
        QVERIFY(moved.Ok());
        QCOMPARE(moved.Moved, 4);
        QCOMPARE(f.lists.Spammers.Entries(),
                 (Lines{"Not friends", "two@example.org", "one@example.org", "three@example.org"}));
        // Teaching one@ as a spammer also takes it off the friends list, which keeps only its
        // title record.
        QCOMPARE(f.lists.Friends.Entries(), (Lines{"Friends list"}));
        QCOMPARE(f.good.UsedRows(), 0);
        // The emptied good grid keeps its caption row and one blank row; the bad grid holds the
        // caption row plus the four moved rows.
        QCOMPARE(f.good.RowCount(), 2);
        QVERIFY(!f.good.HasCheckBox(1));
        QCOMPARE(f.bad.RowCount(), 5);
    }

    // The lists are reread before each change: an entry another face saved stays.
    void moveKeepsWhatAnotherFaceSaved() {
        // A second table and EditableList over the same friend file stand for another face that
        // saves first; the move passes only if it reads the file again before appending new@, so
        // cli@ stays in front of it.
        LearningFixture f;
        TMlb2 other;
        OpenDataFile(other, f.FriendFile, FriendFileDefaults());
        EditableList otherFriends(ListKind::Friends, other, f.FriendFile);
        QVERIFY(otherFriends.Append("cli@example.org").Ok);
        f.AddRow(GridSide::Bad, "new@example.org", true);
        QVERIFY(MoveTickedRows(f.Grids(), GridSide::Bad, f.lists).Ok());
        QCOMPARE(f.lists.Friends.Entries(), (Lines{"Friends list", "cli@example.org", "new@example.org"}));
    }

    // A list that cannot be read stops the move at that row: it and the rows after
    // it stay, nothing is taught for them, and the error names the file.
    void unreadableListStopsTheMove() {
        // Every row is ticked; the observer on the bad grid overwrites the spammers file with a
        // header naming "Name" instead of "Enemy" right after the first row arrives, so teaching
        // the second row finds a file it cannot read.
        LearningFixture f;
        f.AddRow(GridSide::Good, "first@example.org", true);
        f.AddRow(GridSide::Good, "second@example.org", true);
        f.AddRow(GridSide::Good, "third@example.org", true);
        const QByteArray damaged = "\"Name\"\r\n\"x\"\r\n";
        int moves = 0;
        // Damage the spammers file once the first row has gone.
        struct Watch : MailGridObserver {
            // Both callbacks run the same hook because the first arriving row can be reported
            // either as an insert or as a change of the blank first row.
            std::function<void()> onInsert;
            void RowsInserted(int, int) override { onInsert(); }
            void RowChanged(int) override { onInsert(); }
        } watch;
        watch.onInsert = [&] {
            // Only the first event damages the file; later events, if any, leave it alone.
            if (++moves != 1) return;
            QFile file(QString::fromStdString(f.NewEnemyFile));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        };
        f.bad.AddObserver(&watch);

        const MoveResult moved = MoveTickedRows(f.Grids(), GridSide::Good, f.lists);
        // Removed before leaving scope, since watch is declared after f and is destroyed before
        // the grids that hold its address.
        f.bad.RemoveObserver(&watch);
        QVERIFY(!moved.Ok());
        QCOMPARE(moved.Moved, 1);
        QVERIFY2(moved.Error.find(f.NewEnemyFile) != std::string::npos, moved.Error.c_str());
        QCOMPARE(LearningFixture::Senders(f.bad), (Lines{"first@example.org"}));
        QCOMPARE(LearningFixture::Senders(f.good), (Lines{"second@example.org", "third@example.org"}));
        // The failed move must not rewrite the damaged file, and the two rows still in the good
        // grid leave its next free row at 3.
        QCOMPARE(ReadBytes(f.NewEnemyFile), damaged);
        QCOMPARE(f.good.NextFreeRow(), 3);
    }

    // The column and button pick the list: the subject column sends Good to the good words and Bad
    // to the bad words, the recipient column sends Good to the aliases in AliasEntry form, and a
    // Bad recipient or any date changes nothing; list 0 and an empty stored value are unused for
    // those rows.
    void addPickedLine_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("button");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("list");
        QTest::addColumn<QByteArray>("stored");
        // Enum values travel as int because a QTest data column needs a type known to Qt's
        // meta-type system, and these enums are converted back where they are used.
        const int good = int(PickButton::Good), bad = int(PickButton::Bad);
        const int added = int(PickOutcome::Added), nothing = int(PickOutcome::Nothing);
        QTest::newRow("subject, good") << int(ColSubject) << good << QByteArray("cheap") << added
                                       << int(ListKind::GoodWords) << QByteArray("cheap");
        QTest::newRow("subject, bad") << int(ColSubject) << bad << QByteArray("pills") << added
                                      << int(ListKind::BadWords) << QByteArray("pills");
        QTest::newRow("recipient, good")
            << int(ColTo) << good << QByteArray("\"Me\" <me@example.com>") << added << int(ListKind::Aliases)
            << QByteArray("Me me@example.com");
        QTest::newRow("recipient, bad")
            << int(ColTo) << bad << QByteArray("me") << nothing << 0 << QByteArray();
        QTest::newRow("date") << int(ColDate) << good << QByteArray("2026-12-16") << nothing << 0
                              << QByteArray();
    }

    void addPickedLine() {
        QFETCH(int, column);
        QFETCH(int, button);
        QFETCH(QByteArray, line);
        QFETCH(int, outcome);
        QFETCH(int, list);
        QFETCH(QByteArray, stored);
        LearningFixture f;
        const PickResult result = AddPickedLine(f.lists, column, PickButton(button), line.toStdString());
        QCOMPARE(int(result.Outcome), outcome);
        // Only the target list may grow to its title plus the picked line; every other list must
        // still hold just its title record.
        for (const ListInfo& info : AllLists()) {
            const Lines entries = f.lists.Of(info.Kind).Entries();
            const bool target = outcome == int(PickOutcome::Added) && int(info.Kind) == list;
            QCOMPARE(entries.size(), target ? std::size_t(2) : std::size_t(1));
            if (target) QCOMPARE(entries.back(), stored.toStdString());
        }
        if (outcome == int(PickOutcome::Added)) {
            // The list's title record is not counted.
            QCOMPARE(result.CountBefore, 0);
            QCOMPARE(result.CountAfter, 1);
        }
    }

    void pickedLineCanBeAddedTwice() {
        // A pick is not checked for duplicates, unlike a move, so the same word is stored twice.
        LearningFixture f;
        QVERIFY(AddPickedLine(f.lists, ColSubject, PickButton::Good, "cheap").Outcome == PickOutcome::Added);
        QVERIFY(AddPickedLine(f.lists, ColSubject, PickButton::Good, "cheap").Outcome == PickOutcome::Added);
        QCOMPARE(f.lists.GoodWords.Entries(), (Lines{"Good words", "cheap", "cheap"}));
    }

    void noPickedLineChangesNothing() {
        // std::nullopt stands for no line selected in the picker; Count still returns 1 for each
        // list because Count includes the title record, which CountBefore leaves out.
        LearningFixture f;
        QVERIFY(AddPickedLine(f.lists, ColSubject, PickButton::Bad, std::nullopt).Outcome ==
                PickOutcome::NoLineSelected);
        QVERIFY(AddPickedLine(f.lists, ColTo, PickButton::Good, std::nullopt).Outcome ==
                PickOutcome::NoLineSelected);
        QCOMPARE(f.lists.BadWords.Count(), 1);
        QCOMPARE(f.lists.Aliases.Count(), 1);
    }

    // A save that fails is reported with the file, and the list stays as the file is.
    void failingSaveOfAPickIsReported() {
        // The save goes into a folder that does not exist inside the temporary directory, so the
        // write fails and the error must name this new path.
        LearningFixture f;
        f.BadFile = f.Path("missing/bad.csv");
        const PickResult result = AddPickedLine(f.lists, ColSubject, PickButton::Bad, "pills");
        QVERIFY(result.Outcome == PickOutcome::Failed);
        QVERIFY2(result.Error.find(f.BadFile) != std::string::npos, result.Error.c_str());
        QCOMPARE(f.lists.BadWords.Entries(), (Lines{"Bad words"}));
    }
};

// QTEST_APPLESS_MAIN creates no application object, which is enough because nothing here builds a
// widget.
QTEST_APPLESS_MAIN(TestLearning)
#include "test_learning.moc"
