// The list automata against the plain record-by-record search they replace.

#include "classify/listmatcher.h"
#include "listfixture.h"

#include <QtTest>

#include <cstdint>
#include <optional>
#include <random>

namespace {

// The step-by-step rule: search every record from 1, skip empty entries.
bool ReferenceAnyEntryIn(const TMlb2& table, std::string_view text) {
    // Records are numbered from 1 and the entry is read from field 1; the search is a plain byte
    // search, so case counts and an empty entry is skipped instead of matching every text.
    for (int n = 1; n <= table.RecordCount(); ++n) {
        const std::string& entry = table.Value(1, n);
        if (!entry.empty() && text.find(entry) != std::string_view::npos) return true;
    }
    return false;
}

// A small alphabet makes partial matches and shared prefixes common; the high
// bytes catch signed-char slips.
std::string RandomText(std::mt19937& random, int maxLength) {
    // Eight bytes: five printable letters and signs plus two bytes above 127, so random entries of
    // a few bytes often share prefixes and overlap inside a text.
    static const std::string alphabet = std::string("abcA -") + '\x80' + '\xff';
    // The length range includes 0, so empty entries and empty texts are produced as well.
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (int i = length(random); i > 0; --i)
        text += alphabet[pick(random)];
    return text;
}

// Where a plain search finds the first entry: the one that ends first, the
// longest of those that end there.
std::optional<EntryMatch> ReferenceFind(const std::vector<std::string>& entries, std::string_view text) {
    std::optional<EntryMatch> best;
    for (const std::string& entry : entries) {
        if (entry.empty()) continue;
        const std::size_t at = text.find(entry);
        if (at == std::string_view::npos) continue;
        const std::size_t end = at + entry.size();
        // With no match yet the bound is SIZE_MAX, so the first entry found always wins, and best
        // is only read when an end ties with a match already stored. Example: entries "abc" and
        // "bc" in "abcd" both end at 3, so the longer one wins with position 0, length 3.
        const std::size_t bestEnd = best ? best->Position + best->Length : SIZE_MAX;
        if (end < bestEnd || (end == bestEnd && entry.size() > best->Length))
            best = EntryMatch{at, entry.size()};
    }
    return best;
}

}  // namespace

class TestListMatch : public QObject {
    Q_OBJECT

private slots:
    void matcher_data();
    void matcher();
    void agreesWithRecordByRecordSearch();
    void agreesAtEveryRowBudget_data();
    void agreesAtEveryRowBudget();
    void findsWhereAPlainSearchFinds_data();
    void findsWhereAPlainSearchFinds();
    void everyByteValue();
    void largeListAgrees();
    void fieldMissingOrTableUnbound();
};

// Rows probe the fall-back cases: in "abcd" the path for "abcx" fails at 'd' and the search must
// continue with "bcd"; "bc" ends while still on the path of "abcd"; "b" occurs in "abc" even
// though it is only a middle byte of "xxbcxx".
void TestListMatch::matcher_data() {
    QTest::addColumn<QByteArrayList>("entries");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("match");
    QTest::newRow("no entries") << QByteArrayList{} << QByteArray("abc") << false;
    QTest::newRow("only an empty entry") << QByteArrayList{""} << QByteArray("abc") << false;
    QTest::newRow("empty text") << QByteArrayList{"a"} << QByteArray() << false;
    QTest::newRow("whole text") << QByteArrayList{"abc"} << QByteArray("abc") << true;
    QTest::newRow("case differs") << QByteArrayList{"ABC"} << QByteArray("abc") << false;
    QTest::newRow("entry longer than text") << QByteArrayList{"abcd"} << QByteArray("abc") << false;
    QTest::newRow("suffix of a failed longer entry")
        << QByteArrayList{"abcx", "bcd"} << QByteArray("abcd") << true;
    QTest::newRow("entry ends inside a longer entry's path")
        << QByteArrayList{"abcd", "bc"} << QByteArray("abce") << true;
    QTest::newRow("entry inside another entry") << QByteArrayList{"xxbcxx", "b"} << QByteArray("abc") << true;
    QTest::newRow("high bytes") << QByteArrayList{"\xe4\xf6"} << QByteArray("M\xe4\xf6t") << true;
}

void TestListMatch::matcher() {
    QFETCH(QByteArrayList, entries);
    QFETCH(QByteArray, text);
    QFETCH(bool, match);
    std::vector<std::string> stored;
    for (const QByteArray& e : entries)
        stored.push_back(e.toStdString());
    // The views borrow the bytes of stored, which outlives both temporary matchers built below.
    const std::vector<std::string_view> views(stored.begin(), stored.end());
    QCOMPARE(EntryMatcher(views).AnyIn(text.toStdString()), match);
    // The same entries kept as a hash set, the form large lists take.
    QCOMPARE(EntryMatcher(views, EntryMatcher::DefaultDenseBudget, 0).AnyIn(text.toStdString()), match);
}

// Random lists and texts, and random edits of the table between searches, so a
// stale automaton would show as a disagreement.
void TestListMatch::agreesWithRecordByRecordSearch() {
    // A fixed seed makes a failure repeatable, and the failure message reports it.
    const unsigned seed = 20261216;
    std::mt19937 random(seed);
    TMlb2 table;
    // The table starts with the field "Bad" and no records, so the first rounds search an empty
    // list.
    FillTable(table, "Bad", {});
    MailList list("Bad");
    list.Bind(&table);
    int matches = 0;
    for (int round = 0; round < 300; ++round) {
        // Values 0 to 2 append, delete or rewrite a record, and 3 leaves the table unchanged, so
        // some rounds search a table that has not moved since the last search.
        std::uniform_int_distribution<int> edit(0, 3);
        switch (edit(random)) {
            case 0:
                table.AppendRecord();
                table.GoToRecord(table.RecordCount());
                table.SetFieldValue("Bad", RandomText(random, 5));
                break;
            case 1:
                // Checked first because a range from 1 to 0 would be invalid for
                // uniform_int_distribution on an empty table.
                if (table.RecordCount() > 0)
                    table.DeleteRecord(std::uniform_int_distribution<int>(1, table.RecordCount())(random));
                break;
            case 2:
                if (table.RecordCount() > 0) {
                    table.GoToRecord(std::uniform_int_distribution<int>(1, table.RecordCount())(random));
                    table.SetFieldValue("Bad", RandomText(random, 5));
                }
                break;
            default:
                break;
        }
        for (int probe = 0; probe < 20; ++probe) {
            const std::string text = RandomText(random, 30);
            const bool expected = ReferenceAnyEntryIn(table, text);
            matches += expected ? 1 : 0;
            if (list.AnyEntryIn(text) != expected)
                QFAIL(qPrintable(QString("seed %1 round %2: disagreement on text of %3 bytes")
                                     .arg(seed)
                                     .arg(round)
                                     .arg(text.size())));
        }
    }
    // Both outcomes must have been exercised for the comparison to mean anything.
    QVERIFY(matches > 0 && matches < 300 * 20);
}

// Shallow nodes take complete transition rows, deeper ones sparse edges; a
// small budget puts most of the automaton on the sparse path.
void TestListMatch::agreesAtEveryRowBudget_data() {
    // A budget of 1 gives the root alone a full transition row, 60 gives a few nodes one, and a
    // limit of 0 skips the automaton for the hash set.
    QTest::addColumn<int>("budget");
    QTest::addColumn<int>("automatonLimit");
    const int automaton = int(EntryMatcher::AutomatonLimit);
    QTest::newRow("no rows beyond the root") << 1 << automaton;
    QTest::newRow("a few rows") << 60 << automaton;
    QTest::newRow("default") << int(EntryMatcher::DefaultDenseBudget) << automaton;
    QTest::newRow("hash set instead of an automaton") << int(EntryMatcher::DefaultDenseBudget) << 0;
}

void TestListMatch::agreesAtEveryRowBudget() {
    QFETCH(int, budget);
    QFETCH(int, automatonLimit);
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> entries;
        // Lists have 0 to 30 entries, so an empty list and empty entries both occur.
        for (int i = std::uniform_int_distribution<int>(0, 30)(random); i > 0; --i)
            entries.push_back(RandomText(random, 6));
        const std::vector<std::string_view> views(entries.begin(), entries.end());
        const EntryMatcher matcher(views, static_cast<std::size_t>(budget),
                                   static_cast<std::size_t>(automatonLimit));
        for (int probe = 0; probe < 20; ++probe) {
            const std::string text = RandomText(random, 40);
            bool expected = false;
            // Uses the same rule as ReferenceAnyEntryIn, applied directly to the vector.
            for (const std::string& entry : entries)
                expected = expected || (!entry.empty() && text.find(entry) != std::string::npos);
            if (matcher.AnyIn(text) != expected)
                QFAIL(qPrintable(QString("round %1 probe %2").arg(round).arg(probe)));
        }
    }
}

// The search skips the bytes that begin no entry; the entry it reports, and
// where, must be those of a plain search, whether one byte begins every entry
// or several do.
void TestListMatch::findsWhereAPlainSearchFinds_data() {
    // The row names the entries; the first entry is also what every fourth probe ends with, which
    // supplies matches even for "Bad words", whose bytes the random alphabet mostly cannot form.
    QTest::addColumn<QByteArrayList>("entries");
    QTest::newRow("one entry") << QByteArrayList{"Bad words"};
    QTest::newRow("one beginning byte, shared prefixes") << QByteArrayList{"ab", "abc", "a-b", "a"};
    QTest::newRow("one high beginning byte") << QByteArrayList{"\xff\x80", "\xff" "b"};
    QTest::newRow("several beginning bytes, nested") << QByteArrayList{"abcA", "bc", "c", "A -"};
    QTest::newRow("an entry at the end of another") << QByteArrayList{"cab", "ab", "-\x80"};
}

void TestListMatch::findsWhereAPlainSearchFinds() {
    QFETCH(QByteArrayList, entries);
    std::vector<std::string> stored;
    for (const QByteArray& e : entries)
        stored.push_back(e.toStdString());
    const std::vector<std::string_view> views(stored.begin(), stored.end());
    const EntryMatcher matcher(views);
    std::mt19937 random(23);
    int matches = 0;
    for (int probe = 0; probe < 2000; ++probe) {
        std::string text = RandomText(random, 40);
        if (probe % 4 == 0) text += stored.front();  // the entry as the text's last bytes
        const std::optional<EntryMatch> expected = ReferenceFind(stored, text);
        const std::optional<EntryMatch> found = matcher.FindIn(text);
        // Presence is compared first, so the two optionals are dereferenced only when a match was
        // expected.
        QCOMPARE(found.has_value(), expected.has_value());
        if (!expected) continue;
        ++matches;
        QCOMPARE(found->Position, expected->Position);
        QCOMPARE(found->Length, expected->Length);
    }
    QVERIFY(matches > 0);
}

// One two-byte entry for each byte value, the zero byte included, is checked with the automaton
// and with the hash set; each entry must be found after a leading 'a', and no entry may match its
// first byte followed by 'y'.
void TestListMatch::everyByteValue() {
    std::vector<std::string> entries;
    for (int byte = 0; byte < 256; ++byte)
        entries.push_back(std::string(1, static_cast<char>(byte)) + "z");
    const std::vector<std::string_view> views(entries.begin(), entries.end());
    for (const std::size_t automatonLimit : {EntryMatcher::AutomatonLimit, std::size_t{0}}) {
        const EntryMatcher matcher(views, EntryMatcher::DefaultDenseBudget, automatonLimit);
        for (int byte = 0; byte < 256; ++byte) {
            QVERIFY(matcher.AnyIn(std::string("a") + static_cast<char>(byte) + "z"));
            QVERIFY(!matcher.AnyIn(std::string(1, static_cast<char>(byte)) + "y"));
        }
    }
}

// A list of more entry bytes than an automaton is built for (a big friends
// list) is searched through the hash set, with the same answers.
void TestListMatch::largeListAgrees() {
    // Entries are added until their bytes exceed AutomatonLimit, so the list is searched through
    // the hash set; the friend address added afterwards gives a known hit and a near miss.
    std::mt19937 random(11);
    TMlb2 table;
    FillTable(table, "Friend", {});
    std::size_t bytes = 0;
    while (bytes <= EntryMatcher::AutomatonLimit) {
        const std::string entry = "#" + RandomText(random, 40);  // never in the sender texts below
        if (entry.size() < 5) continue;                          // some texts must match none
        table.AppendRecord();
        table.GoToRecord(table.RecordCount());
        table.SetFieldValue("Friend", entry);
        bytes += entry.size();
    }
    table.AppendRecord();
    table.GoToRecord(table.RecordCount());
    table.SetFieldValue("Friend", "ann@friends.example");
    MailList list("Friend");
    list.Bind(&table);
    QVERIFY(list.AnyEntryIn(" Ann <ann@friends.example>"));
    QVERIFY(!list.AnyEntryIn(" Ann <ann@friends.exampl>"));
    int matches = 0;
    for (int probe = 0; probe < 200; ++probe) {
        // Each probe has a single '#' between two random halves, so an entry can only match at
        // that '#' and only when the second half begins with the entry's other bytes, which are
        // four or more.
        const std::string text = RandomText(random, 30) + "#" + RandomText(random, 30);
        const bool expected = ReferenceAnyEntryIn(table, text);
        matches += expected ? 1 : 0;
        QCOMPARE(list.AnyEntryIn(text), expected);
    }
    QVERIFY(matches > 0 && matches < 200);
}

// A list whose field the table lacks matches nothing, as does an unbound list; binding to another
// table replaces the entries, so "alice" no longer matches after binding to the table holding only
// "bob".
void TestListMatch::fieldMissingOrTableUnbound() {
    TMlb2 table;
    FillTable(table, "Friend", {"alice"});
    MailList wrongField("Enemy");
    wrongField.Bind(&table);
    QVERIFY(!wrongField.AnyEntryIn("alice"));
    MailList unbound("Friend");
    QVERIFY(!unbound.AnyEntryIn("alice"));
    MailList rebound("Friend");
    rebound.Bind(&table);
    QVERIFY(rebound.AnyEntryIn("alice"));
    TMlb2 other;
    FillTable(other, "Friend", {"bob"});
    rebound.Bind(&other);
    QVERIFY(!rebound.AnyEntryIn("alice"));
}

QTEST_APPLESS_MAIN(TestListMatch)
#include "test_listmatch.moc"
