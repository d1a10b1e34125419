// Editing the five lists: every edit is saved at once, a failed save changes
// nothing, and a damaged file is reported instead of being read as empty.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "lists/lists.h"

namespace {

// Reads a file whole; a file that cannot be opened yields a marker text, so comparing it with any
// expected contents fails instead of passing quietly.
QByteArray ReadBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    return file.readAll();
}

// Writes the bytes over any old contents. If the open fails, QVERIFY records the failure but
// returns only from this helper, so the caller goes on.
void WriteBytes(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A friends list opened as start-up opens it.
struct FriendsFixture {
    // The directory is declared first so it exists when the path below is built: members are
    // initialised in declaration order, and path, table and list all depend on the ones before
    // them.
    QTemporaryDir dir;
    std::string path = dir.filePath("friend.csv").toStdString();
    TMlb2 table;
    // The list is built over the table before the constructor body runs, so it is bound to a table
    // that is still empty at that point.
    EditableList list{ListKind::Friends, table, path};

    // The default bytes are a header record naming the field and then a title record. The file is
    // written first and the table then opened from it, so table and file agree as they do after
    // start-up.
    explicit FriendsFixture(const QByteArray& bytes = "\"Friend\"\r\n\"Friends list\"\r\n") {
        WriteBytes(path, bytes);
        OpenDataFile(table, path, FriendFileDefaults());
    }
};

}  // namespace

class TestLists : public QObject {
    Q_OBJECT

private slots:
    // For each catalogue entry: its defaults name the same file and hold exactly one field, named
    // as the entry says. Looking up by its command-line name returns that same entry, compared by
    // address, not a copy.
    void catalogueMatchesTheDataFiles() {
        for (const ListInfo& info : AllLists()) {
            const DataFile defaults = info.Defaults();
            QCOMPARE(defaults.FileName, std::string(info.FileName));
            QCOMPARE(defaults.Fields.size(), std::size_t(1));
            QCOMPARE(defaults.Fields[0].Name, std::string(info.Field));
            QCOMPARE(ListByCliName(info.CliName), &info);
        }
        QCOMPARE(ListByCliName("enemies"), nullptr);
        QCOMPARE(std::string(InfoOf(ListKind::Spammers).FileName), std::string("newenemy.csv"));
    }

    // Adding an entry that is already present succeeds with Changed 0 and leaves the file alone.
    // The comparison is case-sensitive, so the capitalised form becomes a second entry; both land
    // after the title, quoted and ended by CR LF.
    void addUnlessPresent() {
        FriendsFixture f;
        ListResult added = f.list.AddUnlessPresent("ann@example.org");
        QVERIFY(added.Ok);
        QCOMPARE(added.Changed, 1);
        ListResult again = f.list.AddUnlessPresent("ann@example.org");
        QVERIFY(again.Ok);
        QCOMPARE(again.Changed, 0);
        QVERIFY(f.list.AddUnlessPresent("Ann@example.org").Changed == 1);  // case counts
        QCOMPARE(
            ReadBytes(f.path),
            QByteArray("\"Friend\"\r\n\"Friends list\"\r\n\"ann@example.org\"\r\n\"Ann@example.org\"\r\n"));
    }

    // Append checks for nothing. Entries() still lists the title record as its first element.
    void appendKeepsDuplicates() {
        FriendsFixture f;
        QVERIFY(f.list.Append("x").Ok);
        QVERIFY(f.list.Append("x").Ok);
        QCOMPARE(f.list.Entries(), (std::vector<std::string>{"Friends list", "x", "x"}));
    }

    // Pasted lines go in as typed, empty and repeated ones too, with one save.
    void appendAllInOneSave() {
        FriendsFixture f("\"Friend\"\r\n\"Friends list\"\r\n\"a\"\r\n");
        // Four lines go in, in order, so Changed is 4: the empty line is stored as "", the
        // existing "a" a second time, and inner quotes are doubled as CSV requires.
        ListResult appended = f.list.AppendAll({"b", "", "a", "say \"hi\""});
        QVERIFY(appended.Ok);
        QCOMPARE(appended.Changed, 4);
        QCOMPARE(ReadBytes(f.path), QByteArray("\"Friend\"\r\n\"Friends list\"\r\n\"a\"\r\n\"b\"\r\n\"\"\r\n"
                                               "\"a\"\r\n\"say \"\"hi\"\"\"\r\n"));
        const QByteArray before = ReadBytes(f.path);
        // An empty batch succeeds with Changed 0 and leaves the file's bytes identical.
        ListResult nothing = f.list.AppendAll({});
        QVERIFY(nothing.Ok);
        QCOMPARE(nothing.Changed, 0);
        QCOMPARE(ReadBytes(f.path), before);
    }

    void removeEveryEqualEntry() {
        FriendsFixture f("\"Friend\"\r\n\"Friends list\"\r\n\"a\"\r\n\"a\"\r\n\"b\"\r\n\"a\"\r\n");
        // Changed counts every removed record: three equal "a" records go, and "b" stays.
        ListResult removed = f.list.RemoveEvery("a");
        QVERIFY(removed.Ok);
        QCOMPARE(removed.Changed, 3);
        QCOMPARE(ReadBytes(f.path), QByteArray("\"Friend\"\r\n\"Friends list\"\r\n\"b\"\r\n"));
        const QByteArray unchanged = ReadBytes(f.path);
        // Removing text that matches nothing succeeds with 0 and does not rewrite the file.
        ListResult none = f.list.RemoveEvery("zz");
        QVERIFY(none.Ok);
        QCOMPARE(none.Changed, 0);
        QCOMPARE(ReadBytes(f.path), unchanged);
    }

    // ReplaceAll takes the title as its first line. Editing that line renames the title, and an
    // empty vector still leaves the title record in place.
    void replaceAll_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("edited lines")
            << QStringList{"Friends list", "c", "", "d"}
            << QByteArray("\"Friend\"\r\n\"Friends list\"\r\n\"c\"\r\n\"\"\r\n\"d\"\r\n");
        QTest::newRow("title edited")
            << QStringList{"My friends"} << QByteArray("\"Friend\"\r\n\"My friends\"\r\n");
        QTest::newRow("no lines keep the title")
            << QStringList{} << QByteArray("\"Friend\"\r\n\"Friends list\"\r\n");
    }

    void replaceAll() {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, file);
        // Every row starts from a file holding "a" and "b", which each replacement drops.
        FriendsFixture f("\"Friend\"\r\n\"Friends list\"\r\n\"a\"\r\n\"b\"\r\n");
        std::vector<std::string> entries;
        for (const QString& line : lines)
            entries.push_back(line.toStdString());
        ListResult replaced = f.list.ReplaceAll(entries);
        QVERIFY(replaced.Ok);
        QCOMPARE(ReadBytes(f.path), file);
    }

    // An editor's changes go by content to the file as it is: whatever moved
    // or went meanwhile, the entry the user edited is the one that changes.
    void applyEditsByContent_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("edits");  // "old>new"
        QTest::addColumn<QStringList>("additions");
        QTest::addColumn<QStringList>("removals");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("changed");
        // Each row's file is written behind the table, so the expected results depend only on
        // these bytes and not on what the fixture loaded.
        const QByteArray head = "\"Friend\"\r\n\"Friends list\"\r\n";
        QTest::newRow("edit where the entry stands now")
            << head + "\"c\"\r\n\"b\"\r\n" << QStringList{"b>bee"} << QStringList{} << QStringList{}
            << head + "\"c\"\r\n\"bee\"\r\n" << 1;
        QTest::newRow("edit of an entry gone meanwhile is added")
            << head + "\"a\"\r\n" << QStringList{"b>bee"} << QStringList{} << QStringList{}
            << head + "\"a\"\r\n\"bee\"\r\n" << 1;
        // Unlike RemoveEvery, a removal here takes one record only: the first "a" of two goes,
        // giving Changed 1.
        QTest::newRow("removal takes one of equal entries")
            << head + "\"a\"\r\n\"b\"\r\n\"a\"\r\n" << QStringList{} << QStringList{} << QStringList{"a"}
            << head + "\"b\"\r\n\"a\"\r\n" << 1;
        // "a" is already present and the repeated "c" is added only once, so of three additions
        // one counts.
        QTest::newRow("additions only once")
            << head + "\"a\"\r\n" << QStringList{} << QStringList{"a", "c", "c"} << QStringList{}
            << head + "\"a\"\r\n\"c\"\r\n" << 1;
        // The title text named as a removal leaves the title record in place; Changed is 0.
        QTest::newRow("the title record stays")
            << head + "\"a\"\r\n" << QStringList{} << QStringList{} << QStringList{"Friends list"}
            << head + "\"a\"\r\n" << 0;
        // With no title record, "a" directly after the header is an ordinary entry and can be
        // removed.
        QTest::newRow("a file without title: its first entry is an entry")
            << QByteArray("\"Friend\"\r\n\"a\"\r\n\"b\"\r\n") << QStringList{} << QStringList{}
            << QStringList{"a"} << QByteArray("\"Friend\"\r\n\"b\"\r\n") << 1;
    }

    void applyEditsByContent() {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, edits);
        QFETCH(QStringList, additions);
        QFETCH(QStringList, removals);
        QFETCH(QByteArray, after);
        QFETCH(int, changed);
        // The table is loaded holding "x", and then the file is replaced. No expected result
        // contains "x", which shows that ApplyEdits works on the file, not on the loaded table.
        FriendsFixture f("\"Friend\"\r\n\"Friends list\"\r\n\"x\"\r\n");
        WriteBytes(f.path, before);  // written behind the table, as another run would
        auto strings = [](const QStringList& list) {
            std::vector<std::string> out;
            for (const QString& each : list)
                out.push_back(each.toStdString());
            return out;
        };
        std::vector<EditableList::Edit> changes;
        for (const QString& edit : edits)
            changes.push_back({edit.section('>', 0, 0).toStdString(), edit.section('>', 1).toStdString()});
        const ListResult result = f.list.ApplyEdits(changes, strings(additions), strings(removals));
        QVERIFY(result.Ok);
        QCOMPARE(result.Changed, changed);
        QCOMPARE(ReadBytes(f.path), after);
    }

    void titleRecordIsNoEntry() {
        FriendsFixture f("\"Friend\"\r\n\"Friends list\"\r\n\"a\"\r\n");
        // With a title, UserEntries() leaves the title out; without one, the first record counts
        // as an entry. Both cases give {"a"}.
        QVERIFY(f.list.HasTitle());
        QCOMPARE(f.list.UserEntries(), std::vector<std::string>{"a"});
        FriendsFixture hand("\"Friend\"\r\n\"a\"\r\n");
        QVERIFY(!hand.list.HasTitle());
        QCOMPARE(hand.list.UserEntries(), std::vector<std::string>{"a"});
    }

    // Every edit refuses a list whose header lacks its field, and the file stays.
    void damagedListIsReported() {
        // The header names "Name" instead of the list's field "Friend".
        const QByteArray damaged = "\"Name\"\r\n\"ann@example.org\"\r\n";
        FriendsFixture f(damaged);
        // The braced list runs all seven calls in order before the loop checks them. Each must
        // fail with a message naming the path and the expected quoted field, and the file must
        // still hold the damaged bytes afterwards.
        for (const ListResult& result :
             {f.list.Check(), f.list.Append("x"), f.list.AppendAll({"x"}), f.list.AddUnlessPresent("x"),
              f.list.RemoveEvery("ann@example.org"), f.list.ReplaceAll({"x"}), f.list.Reload()}) {
            QVERIFY(!result.Ok);
            QVERIFY2(result.Message.find(f.path) != std::string::npos, result.Message.c_str());
            QVERIFY2(result.Message.find("\"Friend\"") != std::string::npos, result.Message.c_str());
        }
        QCOMPARE(ReadBytes(f.path), damaged);
    }

    // A save that fails says so, names the file, and leaves the table as the file is.
    void failingSaveChangesNothing() {
        FriendsFixture f("\"Friend\"\r\n\"Friends list\"\r\n\"a\"\r\n");
        // A path inside a directory that does not exist, so every save fails. The second list
        // shares the fixture's table, which was loaded from the real file.
        const std::string unwritable = f.dir.filePath("missing/friend.csv").toStdString();
        EditableList list(ListKind::Friends, f.table, unwritable);
        // All five calls have run before the first check, so the table test in the loop covers
        // every failed call. Changed is 0, and the table keeps the title and "a".
        for (const ListResult& result :
             {list.Append("x"), list.AppendAll({"x", "y"}), list.AddUnlessPresent("x"), list.RemoveEvery("a"),
              list.ReplaceAll({"y"})}) {
            QVERIFY(!result.Ok);
            QCOMPARE(result.Changed, 0);
            QVERIFY2(result.Message.find(unwritable) != std::string::npos, result.Message.c_str());
            QCOMPARE(list.Entries(), (std::vector<std::string>{"Friends list", "a"}));
        }
    }

    // Typed by hand, an address-list entry without a letter or digit is in
    // every address and would match every mail: refused, the file unchanged.
    // A domain stays allowed, and so does anything in a word list.
    void entryMatchingEveryAddress_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("refused");
        // The kind travels through the data table as an int and is cast back in the test.
        const int friends = static_cast<int>(ListKind::Friends);
        QTest::newRow("at sign") << friends << "@" << true;
        QTest::newRow("dot") << friends << "." << true;
        QTest::newRow("punctuation alone") << friends << ".@-_" << true;
        QTest::newRow("blanks") << friends << "  " << true;
        QTest::newRow("spammers too") << static_cast<int>(ListKind::Spammers) << "@" << true;
        QTest::newRow("aliases too") << static_cast<int>(ListKind::Aliases) << "." << true;
        QTest::newRow("domain") << friends << "@example.org" << false;
        QTest::newRow("whole address") << friends << "ann@example.org" << false;
        // A non-ASCII letter counts as a letter, so this entry is allowed.
        QTest::newRow("non-ASCII letter") << friends << "@\u00e9.fr" << false;
        // An empty entry is not refused, because it matches no address.
        QTest::newRow("empty never matches") << friends << "" << false;
        // Only address lists are judged, so a bad word made of punctuation is allowed.
        QTest::newRow("bad word") << static_cast<int>(ListKind::BadWords) << "!!!" << false;
    }
    void entryMatchingEveryAddress() {
        QFETCH(int, kind);
        QFETCH(QString, entry);
        QFETCH(bool, refused);
        const std::string text = entry.toStdString();
        // A non-empty return means refused; the returned text itself is not checked here.
        QCOMPARE(!EntryMatchingEveryAddress(static_cast<ListKind>(kind), text).empty(), refused);
        // The file checks below use a friends list, so they run only for that kind.
        if (static_cast<ListKind>(kind) != ListKind::Friends) return;

        FriendsFixture f;
        const QByteArray before = ReadBytes(f.path);
        // Every way of adding must refuse the wide entry, even when it comes second in a batch or
        // after the title in a replace. The message must contain "every", and the file keeps its
        // bytes.
        for (const ListResult& result :
             {f.list.Append(text), f.list.AddUnlessPresent(text), f.list.AppendAll({"ann@example.org", text}),
              f.list.ReplaceAll({"Friends list", text})}) {
            QCOMPARE(result.Ok, !refused);
            if (refused) QVERIFY2(result.Message.find("every") != std::string::npos, result.Message.c_str());
        }
        if (refused) QCOMPARE(ReadBytes(f.path), before);
    }

    // An entry the file held before stays through a replace (the user did
    // not type it now); only new ones are judged.
    void replaceKeepsAnOldWideEntry() {
        FriendsFixture f("\"Friend\"\r\n\"Friends list\"\r\n\"@\"\r\n");
        QVERIFY(f.list.ReplaceAll({"Friends list", "@", "bo@example.org"}).Ok);
        QCOMPARE(f.list.Entries(), (std::vector<std::string>{"Friends list", "@", "bo@example.org"}));
    }

    // Another run saved the file after this one read it: every edit applies
    // to the file as it is now, so neither run's entries are lost.
    void editsApplyToTheFileAsItIsNow() {
        FriendsFixture f;
        // Two tables and lists on one path stand for two program runs, each loaded from the file
        // separately.
        TMlb2 other;
        EditableList otherRun(ListKind::Friends, other, f.path);
        OpenDataFile(other, f.path, FriendFileDefaults());
        QVERIFY(otherRun.Append("other@example.org").Ok);

        QVERIFY(f.list.Append("ann@example.org").Ok);
        // Each call re-reads the file before it edits. The second run's entry is already there
        // when this run appends, and the bo entry added here is removed three calls later.
        QVERIFY(f.list.AppendMissing({"bo@example.org"}).Ok);
        QVERIFY(otherRun.AddUnlessPresent("cy@example.org").Ok);
        QVERIFY(f.list.RemoveEvery("bo@example.org").Ok);
        const std::vector<std::string> expected{"Friends list", "other@example.org", "ann@example.org",
                                                "cy@example.org"};
        // This run's table shows the entry the other run added after this run's last read, so a
        // save also refreshes the table.
        QCOMPARE(f.list.Entries(), expected);
        // The other run sees the removal only after Reload.
        QVERIFY(otherRun.Reload().Ok);
        QCOMPARE(otherRun.Entries(), expected);
    }

    void reloadPicksUpTheFile() {
        FriendsFixture f;
        WriteBytes(f.path, "\"Friend\"\r\n\"Friends list\"\r\n\"new@example.org\"\r\n");
        QVERIFY(f.list.Reload().Ok);
        QCOMPARE(f.list.Entries(), (std::vector<std::string>{"Friends list", "new@example.org"}));
        QFile::remove(QString::fromStdString(f.path));
        // With the file gone, Reload fails and the table keeps its two records: the title and the
        // new entry.
        QVERIFY(!f.list.Reload().Ok);
        QCOMPARE(f.list.Count(), 2);  // the table stays as it was
    }
};

// Runs the test class without creating an application object.
QTEST_APPLESS_MAIN(TestLists)
#include "test_lists.moc"
