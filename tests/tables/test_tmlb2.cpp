/*
 * Exercises TMlb2, a table of named fields and numbered records with a cursor on one current
 * record, loaded from and saved to separator-delimited files. Fields and records are numbered from
 * 1, and a current record of 0 means none is selected. loadAndSave checks parsing, the type given
 * to field 1, and the written bytes, all driven by rows of file contents. The other slots check
 * where each operation leaves the cursor, how positions outside the table read as empty, the
 * revision counter that grows with each change, and how SaveCsv writes: the file is replaced
 * whole, nothing is left behind on failure, and the file mode is set.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include "support/testfiles.h"
#include "tables/tmlb2.h"

using Rows = QList<QByteArrayList>;

namespace {

// The explicit size keeps embedded zero bytes, so values compare byte for byte with the QByteArray
// expectations.
QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Every table in these tests uses a comma separator, so the comma-separated fixtures parse the
// same way in each one.
TMlb2 CommaTable() {
    TMlb2 table;
    table.Separator = ',';
    return table;
}

// One field "Name", records holding the given values.
TMlb2 NameTable(const QByteArrayList& names) {
    // AppendRecord does not move the cursor, so each new record must be made current with
    // GoToRecord before SetFieldValue writes it. The table is returned with its last record
    // current; for {"a","b","c"} that is record 3.
    TMlb2 table = CommaTable();
    table.AddField("Name");
    for (const QByteArray& name : names) {
        table.AppendRecord();
        table.GoToRecord(table.RecordCount());
        table.SetFieldValue("Name", name.toStdString());
    }
    return table;
}

// Returns the permission bits, including setuid, setgid and sticky, or 0 when stat fails, so a
// missing file matches no expected mode.
mode_t ModeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace

class TestTmlb2 : public QObject {
    Q_OBJECT

private slots:
    void loadAndSave_data();
    void loadAndSave();

    void goToRecordKeepsPositionWhenOutOfRange();
    void loadSaveAndCellTextLeaveTheirRecordCurrent();
    void appendAndAddFieldNeverMoveTheCurrentRecord();
    void deleteCurrentRecord_data();
    void deleteCurrentRecord();
    void deleteEveryRecordThenAppend();
    void valuesOutsideTheTableAreEmpty();
    void quotesInValuesAreDoubledButNotInNames();
    void revisionGrowsOnEveryChange();

    void longFieldIsReadInFull();
    void recordsWithoutFieldsWriteNothing();
    void loadOfUnreadableFileKeepsTable();

    void failedWriteLeavesOldFileIntact();
    void saveIntoMissingFolderFails();
    void saveReplacesRatherThanTruncates();
    void fileModeIsExact();
    void existingModeIsKept();
    void newFileFollowsUmask();
};

// Each row: the bytes of a file, what the table holds after loading it, and the
// exact bytes it is written back as.
void TestTmlb2::loadAndSave_data() {
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArrayList>("fields");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QByteArray>("type1");
    QTest::addColumn<QByteArray>("out");

    // With no fields, FieldType(1) is out of range and returns an empty string, and nothing is
    // written back.
    QTest::newRow("empty file") << QByteArray() << QByteArrayList{} << Rows{} << QByteArray() << QByteArray();
    QTest::newRow("header only") << QByteArray("\"A\",\"B\"\r\n") << QByteArrayList{"A", "B"} << Rows{}
                                 << QByteArray("STRING") << QByteArray("\"A\",\"B\"\r\n");
    QTest::newRow("header without line end")
        << QByteArray("\"A\",\"B\"") << QByteArrayList{"A", "B"} << Rows{} << QByteArray("STRING")
        << QByteArray("\"A\",\"B\"\r\n");
    // An empty line between records becomes a record of empty values, which is written back as
    // quoted empty strings.
    QTest::newRow("blank line is a record")
        << QByteArray("\"A\",\"B\"\r\n\"1\",\"2\"\r\n\r\n\"3\",\"4\"\r\n") << QByteArrayList{"A", "B"}
        << Rows{{"1", "2"}, {"", ""}, {"3", "4"}} << QByteArray("STRING")
        << QByteArray("\"A\",\"B\"\r\n\"1\",\"2\"\r\n\"\",\"\"\r\n\"3\",\"4\"\r\n");
    QTest::newRow("quoted comma") << QByteArray("\"A\"\r\n\"x,y\"\r\n") << QByteArrayList{"A"}
                                  << Rows{{"x,y"}} << QByteArray("STRING")
                                  << QByteArray("\"A\"\r\n\"x,y\"\r\n");
    QTest::newRow("quoted value over two lines keeps its CR LF")
        << QByteArray("\"A\",\"B\"\r\n\"one\r\ntwo\",\"b\"\r\n") << QByteArrayList{"A", "B"}
        << Rows{{"one\r\ntwo", "b"}} << QByteArray("STRING")
        << QByteArray("\"A\",\"B\"\r\n\"one\r\ntwo\",\"b\"\r\n");
    // Bare LF line ends, and LFs inside a quoted value, are written out as CR LF.
    QTest::newRow("bare line feeds become CR LF")
        << QByteArray("\"A\"\n\"x\ny\"\n") << QByteArrayList{"A"} << Rows{{"x\ny"}} << QByteArray("STRING")
        << QByteArray("\"A\"\r\n\"x\r\ny\"\r\n");
    QTest::newRow("doubled quotes") << QByteArray("\"A\"\r\n\"a\"\"b\"\r\n") << QByteArrayList{"A"}
                                    << Rows{{"a\"b"}} << QByteArray("STRING")
                                    << QByteArray("\"A\"\r\n\"a\"\"b\"\r\n");
    // Unquoted spaces are dropped even between words, so " John  Smith " becomes "JohnSmith".
    // Spaces inside quotes are kept.
    QTest::newRow("bare spaces dropped, quoted kept")
        << QByteArray("\"A\",\"B\"\r\n\" a b \", John  Smith \r\n") << QByteArrayList{"A", "B"}
        << Rows{{" a b ", "JohnSmith"}} << QByteArray("STRING")
        << QByteArray("\"A\",\"B\"\r\n\" a b \",\"JohnSmith\"\r\n");
    // Values beyond the header's fields are dropped, and missing ones (next row) are filled with
    // empty strings.
    QTest::newRow("more fields than the header")
        << QByteArray("\"A\",\"B\"\r\n\"1\",\"2\",\"3\"\r\n") << QByteArrayList{"A", "B"} << Rows{{"1", "2"}}
        << QByteArray("STRING") << QByteArray("\"A\",\"B\"\r\n\"1\",\"2\"\r\n");
    QTest::newRow("fewer fields than the header")
        << QByteArray("\"A\",\"B\",\"C\"\r\n\"1\"\r\n") << QByteArrayList{"A", "B", "C"}
        << Rows{{"1", "", ""}} << QByteArray("STRING")
        << QByteArray("\"A\",\"B\",\"C\"\r\n\"1\",\"\",\"\"\r\n");
    // Field 1's type follows the first value of the last record: a quoted "6" there makes it
    // STRING, even though the earlier 5 was bare.
    QTest::newRow("bare first value, later quoted: STRING")
        << QByteArray("\"N\",\"T\"\r\n5,\"a\"\r\n\"6\",\"b\"\r\n") << QByteArrayList{"N", "T"}
        << Rows{{"5", "a"}, {"6", "b"}} << QByteArray("STRING")
        << QByteArray("\"N\",\"T\"\r\n\"5\",\"a\"\r\n\"6\",\"b\"\r\n");
    // A bare first value on the last line makes field 1 FLOAT, and FLOAT values are then written
    // without quotes.
    QTest::newRow("bare first value on the last line: FLOAT")
        << QByteArray("\"N\",\"T\"\r\n\"5\",\"a\"\r\n6,\"b\"\r\n") << QByteArrayList{"N", "T"}
        << Rows{{"5", "a"}, {"6", "b"}} << QByteArray("FLOAT")
        << QByteArray("\"N\",\"T\"\r\n5,\"a\"\r\n6,\"b\"\r\n");
    // A FLOAT value in the last field is followed by a separator before the line end; the next row
    // shows that this trailing comma reads back without adding a field.
    QTest::newRow("FLOAT last field ends with a separator")
        << QByteArray("\"N\"\r\n5\r\n7\r\n") << QByteArrayList{"N"} << Rows{{"5"}, {"7"}}
        << QByteArray("FLOAT") << QByteArray("\"N\"\r\n5,\r\n7,\r\n");
    QTest::newRow("FLOAT file reads back the same")
        << QByteArray("\"N\"\r\n5,\r\n7,\r\n") << QByteArrayList{"N"} << Rows{{"5"}, {"7"}}
        << QByteArray("FLOAT") << QByteArray("\"N\"\r\n5,\r\n7,\r\n");
    // An empty quoted value on the last line leaves FLOAT, set by the bare 5, in place, while an
    // empty bare value in the next row makes the field STRING.
    QTest::newRow("empty quoted first value keeps the type")
        << QByteArray("\"N\",\"T\"\r\n5,\"a\"\r\n\"\",\"b\"\r\n") << QByteArrayList{"N", "T"}
        << Rows{{"5", "a"}, {"", "b"}} << QByteArray("FLOAT")
        << QByteArray("\"N\",\"T\"\r\n5,\"a\"\r\n,\"b\"\r\n");
    QTest::newRow("empty bare first value: STRING")
        << QByteArray("\"N\",\"T\"\r\n5,\"a\"\r\n,\"b\"\r\n") << QByteArrayList{"N", "T"}
        << Rows{{"5", "a"}, {"", "b"}} << QByteArray("STRING")
        << QByteArray("\"N\",\"T\"\r\n\"5\",\"a\"\r\n\"\",\"b\"\r\n");
    // Header positions with empty names create no field, and the record's values still fill the
    // remaining fields in order, so "2" lands in B.
    QTest::newRow("header with empty positions")
        << QByteArray("\"A\",,\"\",\"B\"\r\n\"1\",\"2\",\"3\"\r\n") << QByteArrayList{"A", "B"}
        << Rows{{"1", "2"}} << QByteArray("STRING") << QByteArray("\"A\",\"B\"\r\n\"1\",\"2\"\r\n");
    // Text after a closing quote is appended to the value, and quotes inside a bare value are
    // removed, so x"y" reads as xy.
    QTest::newRow("text after the closing quote")
        << QByteArray("\"A\",\"B\"\r\n\"ab\"c d,x\"y\"\r\n") << QByteArrayList{"A", "B"}
        << Rows{{"abcd", "xy"}} << QByteArray("STRING") << QByteArray("\"A\",\"B\"\r\n\"abcd\",\"xy\"\r\n");
    // A bare CR inside an unquoted value is dropped, and because this last record's first value is
    // bare, field 1 becomes FLOAT.
    QTest::newRow("bare CR inside a field skipped")
        << QByteArray("\"A\",\"B\"\r\nx\ry,\"b\"\r\n") << QByteArrayList{"A", "B"} << Rows{{"xy", "b"}}
        << QByteArray("FLOAT") << QByteArray("\"A\",\"B\"\r\nxy,\"b\"\r\n");
    // The length of 16 keeps the zero bytes in the input. They are skipped everywhere, so the
    // trailing zero after the last line end makes no record.
    QTest::newRow("zero bytes skipped, a zero tail is no record")
        << QByteArray("\"A\0\"\r\n\"a\0b\",\0\r\n\0", 16) << QByteArrayList{"A"} << Rows{{"ab"}}
        << QByteArray("STRING") << QByteArray("\"A\"\r\n\"ab\"\r\n");
    QTest::newRow("final line without line feed")
        << QByteArray("\"A\"\r\n\"x\"\r\n\"y\"") << QByteArrayList{"A"} << Rows{{"x"}, {"y"}}
        << QByteArray("STRING") << QByteArray("\"A\"\r\n\"x\"\r\n\"y\"\r\n");
    QTest::newRow("final bare value without line feed")
        << QByteArray("\"A\",\"B\"\r\n\"x\"\r\n\"y\", z") << QByteArrayList{"A", "B"}
        << Rows{{"x", ""}, {"y", "z"}} << QByteArray("STRING")
        << QByteArray("\"A\",\"B\"\r\n\"x\",\"\"\r\n\"y\",\"z\"\r\n");
    // A final line of only spaces and CR, with no LF, makes no record, but the same line ended by
    // LF in the next row makes one empty record.
    QTest::newRow("final line of spaces is no record")
        << QByteArray("\"A\"\r\n\"x\"\r\n  \r ") << QByteArrayList{"A"} << Rows{{"x"}} << QByteArray("STRING")
        << QByteArray("\"A\"\r\n\"x\"\r\n");
    QTest::newRow("line of spaces with a line feed is a record")
        << QByteArray("\"A\"\r\n\"x\"\r\n  \r\n") << QByteArrayList{"A"} << Rows{{"x"}, {""}}
        << QByteArray("STRING") << QByteArray("\"A\"\r\n\"x\"\r\n\"\"\r\n");
    // An unclosed quote runs to the end of the file, keeping the CR LF in the value, and the value
    // is closed with a quote on write.
    QTest::newRow("unclosed quote ends with the file")
        << QByteArray("\"A\"\r\n\"abc\r\n") << QByteArrayList{"A"} << Rows{{"abc\r\n"}}
        << QByteArray("STRING") << QByteArray("\"A\"\r\n\"abc\r\n\"\r\n");
    // An empty first line gives a header with no fields, yet the following lines still count as
    // records. With no fields, the save writes nothing.
    QTest::newRow("blank first line: records without fields")
        << QByteArray("\r\n\"x\"\r\n\"y\"\r\n") << QByteArrayList{} << Rows{{}, {}} << QByteArray()
        << QByteArray();
}

void TestTmlb2::loadAndSave() {
    QFETCH(QByteArray, in);
    QFETCH(QByteArrayList, fields);
    QFETCH(Rows, rows);
    QFETCH(QByteArray, type1);
    QFETCH(QByteArray, out);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteFile(dir.filePath("in.csv"), in));

    TMlb2 table = CommaTable();
    QVERIFY(table.LoadCsv(dir.filePath("in.csv").toStdString()));

    QByteArrayList names;
    for (int i = 1; i <= table.FieldCount(); ++i)
        names << Bytes(table.FieldName(i));
    QCOMPARE(names, fields);
    QCOMPARE(table.RecordCount(), rows.size());
    for (int n = 1; n <= table.RecordCount(); ++n)
        for (int i = 1; i <= table.FieldCount(); ++i)
            QCOMPARE(Bytes(table.Value(i, n)), rows[n - 1][i - 1]);
    // Only field 1 can become FLOAT; every later field must stay STRING.
    QCOMPARE(Bytes(table.FieldType(1)), type1);
    for (int i = 2; i <= table.FieldCount(); ++i)
        QCOMPARE(table.FieldType(i), std::string("STRING"));

    QVERIFY(table.SaveCsv(dir.filePath("out.csv").toStdString()));
    QCOMPARE(ReadAll(dir.filePath("out.csv")), out);
}

void TestTmlb2::goToRecordKeepsPositionWhenOutOfRange() {
    TMlb2 table = NameTable({"a", "b", "c"});
    // A failed GoToRecord returns false and keeps the cursor on record 2, whether the number is
    // zero, negative or past the end.
    QVERIFY(table.GoToRecord(2));
    QVERIFY(!table.GoToRecord(0));
    QVERIFY(!table.GoToRecord(-1));
    QVERIFY(!table.GoToRecord(4));
    QCOMPARE(table.CurrentRecord(), 2);
    QCOMPARE(table.GetFieldValue("Name"), std::string("b"));

    TMlb2 empty = CommaTable();
    // An empty table has no last record, so the cursor stays at 0.
    QVERIFY(!empty.GoToLastRecord());
    QCOMPARE(empty.CurrentRecord(), 0);
}

void TestTmlb2::loadSaveAndCellTextLeaveTheirRecordCurrent() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("t.csv").toStdString();
    TMlb2 table = NameTable({"a", "b", "c"});
    table.GoToRecord(1);
    // SaveCsv walks every record and leaves the last one current, here 3, even though record 1 was
    // current before.
    QVERIFY(table.SaveCsv(path));
    QCOMPARE(table.CurrentRecord(), 3);

    TMlb2 loaded = CommaTable();
    QVERIFY(loaded.LoadCsv(path));
    // LoadCsv likewise leaves its last loaded record current.
    QCOMPARE(loaded.CurrentRecord(), 3);
    QCOMPARE(loaded.GetFieldValue("Name"), std::string("c"));

    // CellText(field, record) makes the record current when that record exists. Record 9 does not,
    // so the cursor stays at 2. Field 5 is out of range but record 1 exists, so the cursor moves
    // to 1 and the result is empty.
    QCOMPARE(loaded.CellText(1, 2), std::string("b"));
    QCOMPARE(loaded.CurrentRecord(), 2);
    QCOMPARE(loaded.CellText(1, 9), std::string());
    QCOMPARE(loaded.CurrentRecord(), 2);
    QCOMPARE(loaded.CellText(5, 1), std::string());
    QCOMPARE(loaded.CurrentRecord(), 1);

    QVERIFY(WriteFile(dir.filePath("header.csv"), "\"Name\"\r\n"));
    QVERIFY(loaded.LoadCsv(dir.filePath("header.csv").toStdString()));
    // A file with a header and no records leaves no record current.
    QCOMPARE(loaded.CurrentRecord(), 0);
}

void TestTmlb2::appendAndAddFieldNeverMoveTheCurrentRecord() {
    TMlb2 table = NameTable({"a", "b"});
    table.GoToRecord(1);
    // Neither AppendRecord nor AddField moves the cursor. The new field is STRING and is empty in
    // the existing records.
    table.AppendRecord();
    table.AddField("Extra");
    QCOMPARE(table.CurrentRecord(), 1);
    QCOMPARE(table.RecordCount(), 3);
    QCOMPARE(table.GetFieldValue("Name"), std::string("a"));
    QCOMPARE(table.GetFieldValue("Extra"), std::string());
    QCOMPARE(table.FieldType(2), std::string("STRING"));

    TMlb2 fresh = CommaTable();
    fresh.AddField("F");
    fresh.AppendRecord();
    // The appended record exists, but no record is current, so writes and deletes by cursor fail
    // and the record stays.
    QCOMPARE(fresh.CurrentRecord(), 0);
    QVERIFY(!fresh.SetFieldValue("F", "x"));  // no record is current yet
    QVERIFY(!fresh.DeleteCurrentRecord());
    QCOMPARE(fresh.RecordCount(), 1);
}

void TestTmlb2::deleteCurrentRecord_data() {
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<int>("current");
    QTest::addColumn<QByteArrayList>("after");
    QTest::addColumn<int>("currentAfter");

    // After a delete the cursor keeps its number unless that number is now past the end. Deleting
    // the last record selects the new last one. Deleting the only record leaves the number at 1
    // although no record remains.
    QTest::newRow("middle: the next record takes its number")
        << QByteArrayList{"a", "b", "c"} << 2 << QByteArrayList{"a", "c"} << 2;
    QTest::newRow("first") << QByteArrayList{"a", "b", "c"} << 1 << QByteArrayList{"b", "c"} << 1;
    QTest::newRow("last: the new last is current")
        << QByteArrayList{"a", "b", "c"} << 3 << QByteArrayList{"a", "b"} << 2;
    QTest::newRow("only record: number stays") << QByteArrayList{"a"} << 1 << QByteArrayList{} << 1;
}

void TestTmlb2::deleteCurrentRecord() {
    QFETCH(QByteArrayList, before);
    QFETCH(int, current);
    QFETCH(QByteArrayList, after);
    QFETCH(int, currentAfter);

    TMlb2 table = NameTable(before);
    QVERIFY(table.GoToRecord(current));
    QVERIFY(table.DeleteCurrentRecord());
    QCOMPARE(table.CurrentRecord(), currentAfter);
    QByteArrayList values;
    for (int n = 1; n <= table.RecordCount(); ++n)
        values << Bytes(table.Value(1, n));
    QCOMPARE(values, after);
}

void TestTmlb2::deleteEveryRecordThenAppend() {
    TMlb2 table = NameTable({"a", "b"});
    table.GoToLastRecord();
    // The first delete removes record 2 and moves the cursor to record 1; the second delete
    // removes record 1 and, as in the only-record case, leaves the number at 1.
    QVERIFY(table.DeleteCurrentRecord());
    QVERIFY(table.DeleteCurrentRecord());
    QVERIFY(table.IsEmpty());
    QVERIFY(!table.DeleteCurrentRecord());

    table.AppendRecord();
    QVERIFY(table.GoToRecord(table.RecordCount()));
    QVERIFY(table.SetFieldValue("Name", "new"));
    // Emptying the records keeps the fields, so the header is still written.
    QCOMPARE(Bytes(table.ToCsv()), QByteArray("\"Name\"\r\n\"new\"\r\n"));

    TMlb2 other = NameTable({"a", "b", "c"});
    // DeleteRecord removes a record by its number rather than through the cursor.
    QVERIFY(other.DeleteRecord(3));
    other.AppendRecord();
    other.GoToRecord(other.RecordCount());
    other.SetFieldValue("Name", "d");
    QCOMPARE(Bytes(other.ToCsv()), QByteArray("\"Name\"\r\n\"a\"\r\n\"b\"\r\n\"d\"\r\n"));
}

void TestTmlb2::valuesOutsideTheTableAreEmpty() {
    TMlb2 table = CommaTable();
    table.AddField("Name");
    // Lookups by name use the first field with that name, so the second field is reachable only by
    // position, through SetValueAt and GetValueAt.
    table.AddField("Name");                                // a duplicate name: the first field wins
    QCOMPARE(table.GetFieldValue("Name"), std::string());  // no records
    table.AppendRecord();
    table.GoToRecord(1);
    QVERIFY(table.SetFieldValue("Name", "first"));
    QVERIFY(table.SetValueAt(2, "second"));
    QCOMPARE(table.GetFieldValue("Name"), std::string("first"));
    QCOMPARE(table.GetValueAt(2), std::string("second"));

    // Field names are matched case-sensitively.
    QCOMPARE(table.GetFieldValue("name"), std::string());
    QVERIFY(!table.SetFieldValue("Missing", "x"));
    QVERIFY(!table.SetValueAt(0, "x"));
    QVERIFY(!table.SetValueAt(3, "x"));
    QCOMPARE(table.GetValueAt(3), std::string());
    QCOMPARE(table.FieldName(0), std::string());
    QCOMPARE(table.FieldType(3), std::string());
    QVERIFY(!table.SetFieldType(3, "FLOAT"));
    // Every pair with an out-of-range field or record reads as empty.
    for (auto [i, n] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 2}, {-1, -1}})
        QVERIFY(table.Value(i, n).empty());
    // All out-of-range reads return a reference to one and the same empty string object.
    QVERIFY(&table.Value(0, 0) == &table.Value(9, 9));
}

void TestTmlb2::quotesInValuesAreDoubledButNotInNames() {
    TMlb2 table = CommaTable();
    table.AddField("a\"b");
    table.AddField("N");
    QVERIFY(table.SetFieldType(2, "FLOAT"));
    table.AppendRecord();
    table.GoToRecord(1);
    table.SetValueAt(1, "a\"b");
    table.SetValueAt(2, "1\"2");
    table.AppendRecord();
    // Header names are quoted but their inner quotes are not doubled. Values double their quotes,
    // FLOAT values stay bare and end with a separator, and the empty second record is written as
    // "" followed by an empty FLOAT value and its separator.
    QCOMPARE(Bytes(table.ToCsv()), QByteArray("\"a\"b\",\"N\"\r\n\"a\"\"b\",1\"\"2,\r\n\"\",,\r\n"));
}

void TestTmlb2::revisionGrowsOnEveryChange() {
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("t.csv"), "\"A\"\r\n\"x\"\r\n"));
    TMlb2 table = CommaTable();
    std::uint64_t seen = table.Revision();
    // Reports whether Revision grew since the previous call and records the new value, so each
    // check covers only the step just before it.
    const auto changed = [&] {
        const bool grew = table.Revision() > seen;
        seen = table.Revision();
        return grew;
    };
    table.AddField("F");
    QVERIFY(changed());
    table.AppendRecord();
    QVERIFY(changed());
    // Moving the cursor and reading a value are not changes.
    table.GoToRecord(1);
    table.GetFieldValue("F");
    QVERIFY(!changed());
    table.SetFieldValue("F", "v");
    QVERIFY(changed());
    table.SetValueAt(1, "w");
    QVERIFY(changed());
    table.SetFieldType(1, "FLOAT");
    QVERIFY(changed());
    table.DeleteCurrentRecord();
    QVERIFY(changed());
    // Loading a readable file counts as a change, like Clear below.
    table.LoadCsv(dir.filePath("t.csv").toStdString());
    QVERIFY(changed());
    table.Clear();
    QVERIFY(changed());
}

void TestTmlb2::longFieldIsReadInFull() {
    // Both fields are 100000 bytes long, one bare and one quoted with a space inside, so each must
    // be read in full and the record after them must still parse.
    const QByteArray word(100000, 'w');
    QByteArray spaced(100000, 'x');
    spaced[50000] = ' ';
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("long.csv"),
                      "\"A\",\"B\"\r\n" + word + ",\"" + spaced + "\"\r\n\"after\"\r\n"));

    TMlb2 table = CommaTable();
    QVERIFY(table.LoadCsv(dir.filePath("long.csv").toStdString()));
    QCOMPARE(table.RecordCount(), 2);
    QCOMPARE(Bytes(table.Value(1, 1)), word);
    QCOMPARE(Bytes(table.Value(2, 1)), spaced);
    QCOMPARE(Bytes(table.Value(1, 2)), QByteArray("after"));
}

void TestTmlb2::recordsWithoutFieldsWriteNothing() {
    TMlb2 table = CommaTable();
    table.AppendRecord();
    table.AppendRecord();
    // With no fields, ToCsv writes nothing; it still walks the records, leaving the last one, 2,
    // current.
    QCOMPARE(table.ToCsv(), std::string());
    QCOMPARE(table.CurrentRecord(), 2);
}

void TestTmlb2::loadOfUnreadableFileKeepsTable() {
    QTemporaryDir dir;
    TMlb2 table = NameTable({"a"});
    // A failed load, whether from a missing file or a folder, keeps the fields, the values and the
    // cursor as they were.
    QVERIFY(!table.LoadCsv(dir.filePath("missing.csv").toStdString()));
    QVERIFY(!table.LoadCsv(dir.path().toStdString()));  // a folder opens but cannot be read
    QCOMPARE(table.FieldName(1), std::string("Name"));
    QCOMPARE(table.Value(1, 1), std::string("a"));
    QCOMPARE(table.CurrentRecord(), 1);
}

// A full disk mid-write: the old file must survive untouched and no temporary
// file may be left behind.
void TestTmlb2::failedWriteLeavesOldFileIntact() {
    QTemporaryDir dir;
    const QString path = dir.filePath("friend.csv");
    const QByteArray old = "\"Friend\"\r\n\"Friends list\"\r\n\"old@example.invalid\"\r\n";
    QVERIFY(WriteFile(path, old));

    QByteArrayList many;
    for (int i = 0; i < 2000; ++i)
        many << "someone" + QByteArray::number(i) + "@example.invalid";
    TMlb2 table = NameTable(many);

    // Lowering RLIMIT_FSIZE to 4096 bytes makes the 2000-record write fail partway. SIGXFSZ is
    // ignored so the write returns an error instead of the signal killing the process, and both
    // the limit and the handler are restored before any check can return early.
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const bool ok = table.SaveCsv(path.toStdString());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!ok);
    QCOMPARE(ReadAll(path), old);
    // Only the original file remains, so the partly written temporary file was removed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"friend.csv"});

    QVERIFY(table.SaveCsv(path.toStdString()));  // and with room again it works
    QVERIFY(ReadAll(path).endsWith("\"someone1999@example.invalid\"\r\n"));
}

void TestTmlb2::saveIntoMissingFolderFails() {
    QTemporaryDir dir;
    TMlb2 table = NameTable({"a", "b"});
    table.GoToRecord(1);
    // The missing folder is not created, and the cursor stays on record 1 because no record was
    // walked.
    QVERIFY(!table.SaveCsv(dir.filePath("nowhere/t.csv").toStdString()));
    QVERIFY(!QFile::exists(dir.filePath("nowhere")));
    QCOMPARE(table.CurrentRecord(), 1);  // nothing was written, nothing walked
}

// The old file is replaced as a whole: a second name for it still sees the old
// contents, which a truncate-and-rewrite would have destroyed.
void TestTmlb2::saveReplacesRatherThanTruncates() {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    QVERIFY(WriteFile(path, "\"Name\"\r\n\"old\"\r\n"));
    // A hard link gives the same file contents a second name.
    QVERIFY(::link(QFile::encodeName(path).constData(),
                   QFile::encodeName(dir.filePath("link.csv")).constData()) == 0);

    TMlb2 table = NameTable({"new"});
    QVERIFY(table.SaveCsv(path.toStdString()));
    QCOMPARE(ReadAll(path), QByteArray("\"Name\"\r\n\"new\"\r\n"));
    // The link still shows the old contents, so the new contents went into a new file put in place
    // of the name rather than into the old file.
    QCOMPARE(ReadAll(dir.filePath("link.csv")), QByteArray("\"Name\"\r\n\"old\"\r\n"));
}

void TestTmlb2::fileModeIsExact() {
    QTemporaryDir dir;
    const QString path = dir.filePath("users.csv");
    TMlb2 table = NameTable({"a"});

    // FileMode is applied as given, whatever the umask: 0640 results under umask 077, which on its
    // own would clear the group bits.
    const mode_t oldMask = ::umask(0);
    table.FileMode = 0600;
    const bool first = table.SaveCsv(path.toStdString());
    ::umask(077);
    table.FileMode = 0640;
    const bool second = table.SaveCsv(path.toStdString());
    const mode_t afterSecond = ModeOf(path);
    ::umask(oldMask);

    QVERIFY(first && second);
    QCOMPARE(afterSecond, mode_t(0640));
    table.FileMode = 0600;
    // With FileMode set, the mode of an existing file is replaced, 0640 back to 0600.
    QVERIFY(table.SaveCsv(path.toStdString()));
    QCOMPARE(ModeOf(path), mode_t(0600));
}

void TestTmlb2::existingModeIsKept() {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    QVERIFY(WriteFile(path, "old"));
    // With no FileMode set, the existing file's 0604 is kept even though the umask 077 would
    // remove the bits for others.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0604) == 0);

    const mode_t oldMask = ::umask(077);
    TMlb2 table = NameTable({"a"});
    const bool ok = table.SaveCsv(path.toStdString());
    ::umask(oldMask);

    QVERIFY(ok);
    QCOMPARE(ModeOf(path), mode_t(0604));
}

void TestTmlb2::newFileFollowsUmask() {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    // A new file with no FileMode set gets the umask applied: with 027, group write and all bits
    // for others are absent, giving 0640.
    const mode_t oldMask = ::umask(027);
    TMlb2 table = NameTable({"a"});
    const bool ok = table.SaveCsv(path.toStdString());
    ::umask(oldMask);

    QVERIFY(ok);
    QCOMPARE(ModeOf(path), mode_t(0640));
}

QTEST_GUILESS_MAIN(TestTmlb2)
#include "test_tmlb2.moc"
