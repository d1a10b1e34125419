// The address books of the contact import: vCard files and folders, the
// Thunderbird and Evolution databases, where they are found, and the four
// operations (open, count, address at i, close) over all of them.

#include "contacts/addressbook.h"
#include "contacts/addresstext.h"
#include "contacts/books.h"
#include "contacts/friendimport.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>


// Registers BookKind with Qt's meta-type system so that QTest::addColumn<BookKind> and QFETCH can
// carry it in the data-driven rows of hugeDatabaseValueSkipped and databaseFaults.
Q_DECLARE_METATYPE(BookKind)

namespace {

// VELTRIX_SOURCE_DIR is a string literal joined at compile time, so fixtures are read from the
// source tree. For example, Fixture("grouped-properties.vcf") gives
// "<source>/tests/fixtures/contacts/grouped-properties.vcf".
QString Fixture(const QString& name) {
    return QStringLiteral(VELTRIX_SOURCE_DIR "/tests/fixtures/contacts/") + name;
}

// Reads indices 0 to Count()-1 in turn, so a QCOMPARE against a QStringList checks the order of
// the addresses as well as their content.
QStringList Addresses(const AddressBook& book) {
    QStringList list;
    for (int i = 0; i < book.Count(); ++i)
        list << QString::fromStdString(book.Address(i));
    return list;
}

// Joins every problem with newlines, and gives an empty string when there are none. The text
// serves both as a QVERIFY2 failure message and for contains() checks, so a reason is found in
// whichever problem holds it.
QString AllProblems(const AddressBook& book) {
    QStringList lines;
    for (const std::string& problem : book.Problems())
        lines << QString::fromStdString(problem);
    return lines.join(u'\n');
}

// Creates the parent folders first, so callers can write straight into nested paths such as folder
// + "/b.vcf" or a deep Thunderbird profile. Returns false if the open fails or fewer bytes are
// written than given.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The SHA-256 of the whole file, or an empty array if it cannot be opened. Tests take it before
// and after a read to show that the readers leave the database bytes as they were.
QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Runs SQL statements on a new SQLite file, as Thunderbird or Evolution would have written it.
bool MakeDatabase(const QString& path, const QStringList& statements) {
    QDir().mkpath(QFileInfo(path).path());
    // A connection name built from the path keeps this connection apart from the default one and
    // from the "holder" connection that lockedDatabase opens on the same file.
    const QString name = QStringLiteral("make-") + path;
    bool ok = true;
    {
        // The block around this handle ends its life before removeDatabase is called. Qt warns
        // about a connection being removed while a QSqlDatabase still refers to it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        // Once ok is false, no further statement runs, and the false result is returned. A failed
        // open therefore also skips every statement.
        for (const QString& statement : statements) {
            if (!ok) break;
            QSqlQuery query(db);
            ok = query.exec(statement);
            // Prints the failing statement with SQLite's error text, so a broken fixture shows why
            // MakeDatabase returned false.
            if (!ok) qWarning() << statement << query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QString Card(const QString& emails) {
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Someone\r\n") + emails +
           QStringLiteral("END:VCARD\r\n");
}

// Only the value has its single quotes doubled for the SQL literal, so "o'brien" becomes
// 'o''brien'. Card and name are inserted as given, so they must contain no quote.
QString ThunderbirdRow(const QString& card, const QString& name, const QString& value) {
    QString quoted = value;
    quoted.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("INSERT INTO properties VALUES ('%1', '%2', '%3')").arg(card, name, quoted);
}

QStringList ThunderbirdBook() {
    return {
        QStringLiteral("CREATE TABLE properties (card TEXT, name TEXT, value TEXT)"),
        ThunderbirdRow("c1", "DisplayName", "Ann"),
        ThunderbirdRow("c1", "PrimaryEmail", " ann@tb.example "),
        ThunderbirdRow("c2", "PrimaryEmail", "bob@tb.example"),
        ThunderbirdRow("c1", "SecondEmail", "ann@second.example"),
        ThunderbirdRow("c1", "_vCard", Card("EMAIL;PREF=1:ann@tb.example\r\nEMAIL:ann@third.example\r\n")),
        ThunderbirdRow("c3", "_vCard", Card("EMAIL:\"quoted\"@tb.example\r\n")),
        ThunderbirdRow("c3", "NickName", "not@an-address.property")};
}

QStringList EvolutionBook(const QString& journal) {
    return {QStringLiteral("PRAGMA journal_mode=") + journal,
            QStringLiteral("CREATE TABLE folder_id (uid TEXT PRIMARY KEY, Rev TEXT, vcard TEXT)"),
            QStringLiteral("INSERT INTO folder_id VALUES ('pas-id-2', '1', '%1')")
                .arg(Card("EMAIL;TYPE=WORK:eve@work.example\r\nEMAIL;TYPE=HOME:eve@home.example\r\n")),
            QStringLiteral("INSERT INTO folder_id VALUES ('pas-id-1', '1', '%1')")
                .arg(Card("EMAIL;ENCODING=b:ZnJhbmtAZXhhbXBsZS5jb20=\r\n")),
            QStringLiteral("INSERT INTO folder_id VALUES ('pas-id-3', '1', 'BEGIN:VCARD\r\nEMAIL:x@y\r\n')"),
            QStringLiteral("INSERT INTO folder_id VALUES ('pas-id-4', '1', '%1')")
                .arg(Card("EMAIL:eve@work.example\r\n"))};
}

}  // namespace

// Each slot ending in _data supplies the rows that its namesake reads through QFETCH. QTest runs
// the namesake once per row.
class TestContacts : public QObject {
    Q_OBJECT

private slots:
    void vCardFile_data();
    void vCardFile();
    void vCardFileRefused_data();
    void vCardFileRefused();
    void vCardFolder();
    void unreadableFileInFolderIsNamed();
    void onlyCompleteAddresses_data();
    void onlyCompleteAddresses();
    void fragmentsNeverImported();
    void thunderbird();
    void hugeDatabaseValueSkipped_data();
    void hugeDatabaseValueSkipped();
    void evolution_data();
    void evolution();
    void databaseFaults_data();
    void databaseFaults();
    void lockedDatabase();
    void findAddressBooks();
    void severalBooks();
    void friendsAfterImport_data();
    void friendsAfterImport();
    void quotedLine();
};

void TestContacts::vCardFile_data() {
    // Columns: the fixture file name, the addresses expected in order, and how many problems the
    // read reports.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("problems");

    QTest::newRow("folded lines, v3")
        << "folded-lines-v3.vcf" << QStringList{"anna.long-name@example.org", "anna@second.example"} << 0;
    QTest::newRow("several EMAIL, v4, deduplicated and trimmed")
        << "several-email-v4.vcf"
        << QStringList{"bo@work.example", "bo@home.example", "bo@other.example", "spaced@example.net"} << 0;
    QTest::newRow("charsets and quoted-printable, v2.1")
        << "charsets-quoted-printable-v21.vcf"
        << QStringList{QString::fromUtf8("jörg@müller.example"),
                       "a.very.long.local.part.that.needs.a.soft.break@example.com",
                       QString::fromUtf8("rené@example.fr"), QString::fromUtf8("李@example.cn")}
        << 0;
    QTest::newRow("grouped properties")
        << "grouped-properties.vcf" << QStringList{"carl@grouped.example", "carl@private.example"} << 0;
    QTest::newRow("damaged cards skipped, the others kept")
        << "damaged-card-between-good.vcf" << QStringList{"first@example.com", "third@example.com"} << 2;
    QTest::newRow("card without END") << "card-without-end.vcf" << QStringList{"finished@example.com"} << 2;
    QTest::newRow("quotes survive, mailto: dropped")
        << "quote-in-address.vcf"
        << QStringList{"\"john..doe\"@example.org", "o'brien@example.ie", "mailto-prefix@example.com"} << 0;
    QTest::newRow("byte order mark and backslash escapes")
        << "bom-and-escapes.vcf" << QStringList{"bom@example.com", "backslash,escaped@example.com"} << 0;
    QTest::newRow("text not valid in its charset")
        << "charset-errors.vcf" << QStringList{"plain@example.com"} << 2;
}

void TestContacts::vCardFile() {
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    QFETCH(int, problems);

    AddressBook book;
    // A single source. Open returns true here even for the rows that report problems, since some
    // cards of the file were read.
    QVERIFY(book.Open({{BookKind::VCardFile, Fixture(file)}}));
    QCOMPARE(Addresses(book), expected);
    // The count of problems is checked exactly, and each one must name the fixture file, so a
    // reader cannot report a fault without saying where.
    QVERIFY2(static_cast<int>(book.Problems().size()) == problems, qPrintable(AllProblems(book)));
    for (const std::string& problem : book.Problems())
        QVERIFY(QString::fromStdString(problem).contains(file));

    // After Close the book is empty in every respect. Address(0) on an empty book returns an empty
    // string, not an error.
    book.Close();
    QCOMPARE(book.Count(), 0);
    QVERIFY(book.Problems().empty());
    QCOMPARE(book.Address(0), std::string());
}

void TestContacts::vCardFileRefused_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size");  // the file is grown to this size when larger than the content
    QTest::addColumn<QString>("reason");

    // The explicit length 32 makes QByteArray keep the bytes past the embedded NUL. Built from the
    // bare literal, the array would stop at the first NUL.
    QTest::newRow("binary") << QByteArray("BEGIN:VCARD\r\nEMAIL:a@b.c\r\n\0\x01\x02END:VCARD\r\n", 32)
                            << qint64(0) << "not a text file";
    // The content is a valid card. It is grown to one byte over MaxVCardFileBytes, so only its
    // size can cause the refusal.
    QTest::newRow("huge") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL:a@b.c\r\nEND:VCARD\r\n")
                          << MaxVCardFileBytes + 1 << "too large";
    QTest::newRow("not a vCard") << QByteArray("Name,Email\r\nAnna,anna@example.com\r\n") << qint64(0)
                                 << "holds no vCard";
    QTest::newRow("empty") << QByteArray() << qint64(0) << "holds no vCard";
}

void TestContacts::vCardFileRefused() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath("contacts.vcf");
    QVERIFY(WriteFile(path, content));
    // QFile::resize pads a growing file with zero bytes. Rows whose size is 0 keep their content
    // as written.
    if (size > content.size()) {
        QFile file(path);
        QVERIFY(file.resize(size));  // sparse: no disk is spent
    }
    AddressBook book;
    // With the only source refused, Open returns false, the count is zero, and exactly one problem
    // names the file and gives the reason.
    QVERIFY(!book.Open({{BookKind::VCardFile, path}}));
    QCOMPARE(book.Count(), 0);
    QCOMPARE(book.Problems().size(), std::size_t(1));
    QVERIFY2(AllProblems(book).contains(reason), qPrintable(AllProblems(book)));
    QVERIFY(AllProblems(book).contains("contacts.vcf"));
}

void TestContacts::vCardFolder() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("contacts");
    // b.vcf is written before a.VCF, yet the expected list starts with a, so the files are taken
    // in name order, not in writing order. The upper-case suffix and the file without any suffix
    // are read too.
    QVERIFY(WriteFile(folder + "/b.vcf", Card("EMAIL:b@folder.example\r\n").toUtf8()));
    QVERIFY(WriteFile(folder + "/a.VCF", Card("EMAIL:a@folder.example\r\n").toUtf8()));
    QVERIFY(WriteFile(folder + "/c-id-without-suffix", Card("EMAIL:c@folder.example\r\n").toUtf8()));
    // notes.txt holds no card: it adds neither an address nor a problem. Only d-broken.vcf is
    // reported.
    QVERIFY(WriteFile(folder + "/notes.txt", "not@read.example\n"));
    QVERIFY(WriteFile(folder + "/d-broken.vcf", QByteArray("\0\0\0", 3)));
    // A folder whose name ends in .vcf must be passed over without a problem, as the single
    // expected problem shows.
    QVERIFY(QDir(folder).mkdir("subfolder.vcf"));

    AddressBook book;
    QVERIFY(book.Open({{BookKind::VCardFolder, folder}}));
    QCOMPARE(Addresses(book), (QStringList{"a@folder.example", "b@folder.example", "c@folder.example"}));
    QCOMPARE(book.Problems().size(), std::size_t(1));
    QVERIFY(AllProblems(book).contains("d-broken.vcf: is not a text file"));
}

// A file the user cannot read may be a card: it is named, not passed over.
void TestContacts::unreadableFileInFolderIsNamed() {
    // Root ignores file permissions, so the lock below would not keep it from reading the file.
    if (::geteuid() == 0) QSKIP("root reads every file");
    QTemporaryDir dir;
    const QString folder = dir.filePath("contacts");
    QVERIFY(WriteFile(folder + "/a.vcf", Card("EMAIL:a@folder.example\r\n").toUtf8()));
    QVERIFY(WriteFile(folder + "/locked-id", Card("EMAIL:b@folder.example\r\n").toUtf8()));
    // Owner-write only takes away read permission, so the folder reader must name the file rather
    // than skip it silently.
    QVERIFY(QFile::setPermissions(folder + "/locked-id", QFileDevice::WriteOwner));

    AddressBook book;
    // The folder still opens and yields the readable card. Only the locked file is reported.
    QVERIFY(book.Open({{BookKind::VCardFolder, folder}}));
    QCOMPARE(Addresses(book), QStringList{"a@folder.example"});
    QVERIFY2(AllProblems(book).contains("locked-id: cannot be read"), qPrintable(AllProblems(book)));
}

// A friend entry matches every sender that contains it, so an address book
// gives only complete addresses: a local part, a domain of two labels or more,
// and nothing a terminal obeys or that hides or reorders text.
void TestContacts::onlyCompleteAddresses_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("expected");  // empty: refused

    QTest::newRow("plain") << QByteArray("ann@example.org") << QByteArray("ann@example.org");
    QTest::newRow("trimmed, mailto dropped")
        << QByteArray(" mailto:ann@example.org ") << QByteArray("ann@example.org");
    // An @ inside the quoted local part is not where the address splits, so the whole value is
    // kept.
    QTest::newRow("quoted local part with @")
        << QByteArray("\"a@b\"@example.org") << QByteArray("\"a@b\"@example.org");
    QTest::newRow("non-ASCII") << QByteArray("j\xc3\xb6rg@m\xc3\xbcller.example")
                               << QByteArray("j\xc3\xb6rg@m\xc3\xbcller.example");
    QTest::newRow("at sign alone") << QByteArray("@") << QByteArray();
    QTest::newRow("domain alone") << QByteArray("@gmail.com") << QByteArray();
    QTest::newRow("dots") << QByteArray(".@.") << QByteArray();
    QTest::newRow("no dot in the domain") << QByteArray("ann@localhost") << QByteArray();
    QTest::newRow("domain starts with a dot") << QByteArray("ann@.org") << QByteArray();
    QTest::newRow("domain ends with a dot") << QByteArray("ann@example.") << QByteArray();
    QTest::newRow("empty label") << QByteArray("ann@example..org") << QByteArray();
    QTest::newRow("blank inside") << QByteArray("ann@exa mple.org") << QByteArray();
    QTest::newRow("no @") << QByteArray("ann.example.org") << QByteArray();
    // ESC is a C0 control, followed here by the rest of a terminal sequence. Any such byte refuses
    // the value.
    QTest::newRow("C0 control") << QByteArray("ann\x1b[2J@example.org") << QByteArray();
    // The bytes C2 85 are U+0085 in UTF-8, a C1 control.
    QTest::newRow("C1 control") << QByteArray("ann\xc2\x85@example.org") << QByteArray();
    // The literal is split so that the hex escape \xae ends there; otherwise the following "a"
    // would be read as a further hex digit. The bytes E2 80 AE are U+202E, the right-to-left
    // override.
    QTest::newRow("right-to-left override") << QByteArray(
                                                   "\xe2\x80\xae"
                                                   "ann@example.org")
                                            << QByteArray();
    // The bytes E2 80 8B are U+200B, the zero-width space.
    QTest::newRow("zero-width space") << QByteArray("ann\xe2\x80\x8b@example.org") << QByteArray();
    // 0xFF never occurs in valid UTF-8, so the whole value is refused.
    QTest::newRow("not UTF-8") << QByteArray("ann\xff@example.org") << QByteArray();
}

void TestContacts::onlyCompleteAddresses() {
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, expected);
    // CleanAddress returns no value for a refused input. Otherwise it returns the cleaned address,
    // which must equal the expected bytes exactly.
    const auto address = CleanAddress(value.toStdString());
    QCOMPARE(address.has_value(), !expected.isEmpty());
    if (address) QCOMPARE(QByteArray::fromStdString(*address), expected);
}

// The fragments reach no reader's result: not from a vCard file, nor from the
// columns or the vCards of a Thunderbird book.
void TestContacts::fragmentsNeverImported() {
    QTemporaryDir dir;
    const QString vcf = dir.filePath("fragments.vcf");
    // Three fragments and one complete address in a single card. Only the complete one may come
    // through.
    QVERIFY(WriteFile(vcf, Card("EMAIL:@\r\nEMAIL:@gmail.com\r\nEMAIL:.@.\r\n"
                                "EMAIL:kept@example.org\r\n")
                               .toUtf8()));
    const QString tb = dir.filePath("abook.sqlite");
    // c1 holds only fragments, in both address columns; c2 has a fragment inside its vCard; c3 has
    // a good PrimaryEmail.
    QVERIFY(MakeDatabase(
        tb, {QStringLiteral("CREATE TABLE properties (card TEXT, name TEXT, value TEXT)"),
             ThunderbirdRow("c1", "PrimaryEmail", "@"), ThunderbirdRow("c1", "SecondEmail", "@gmail.com"),
             ThunderbirdRow("c2", "_vCard", Card("EMAIL:.@.\r\n")),
             ThunderbirdRow("c3", "PrimaryEmail", "tb@example.org")}));
    AddressBook book;
    // The vCard file comes first, so its address leads the result, followed by the Thunderbird
    // one.
    QVERIFY(book.Open({{BookKind::VCardFile, vcf}, {BookKind::Thunderbird, tb}}));
    QCOMPARE(Addresses(book), (QStringList{"kept@example.org", "tb@example.org"}));
}

void TestContacts::thunderbird() {
    QTemporaryDir dir;
    const QString path = dir.filePath("abook.sqlite");
    QVERIFY(MakeDatabase(path, ThunderbirdBook()));
    const QByteArray before = FileHash(path);

    AddressBook book;
    QVERIFY2(book.Open({{BookKind::Thunderbird, path}}), qPrintable(AllProblems(book)));
    // Contact by contact in the order they were stored: PrimaryEmail, SecondEmail, then the vCard.
    QCOMPARE(Addresses(book), (QStringList{"ann@tb.example", "ann@second.example", "ann@third.example",
                                           "bob@tb.example", "\"quoted\"@tb.example"}));
    QVERIFY(book.Problems().empty());
    // The read must not change one byte of the database.
    QCOMPARE(FileHash(path), before);
    // No rollback journal may be left beside the database after the read.
    QVERIFY(!QFileInfo::exists(path + "-journal"));
}

// A value longer than the cap is not read whole (a 300 MB value must not cost
// gigabytes): that contact's value is skipped and named, the others are kept.
void TestContacts::hugeDatabaseValueSkipped_data() {
    QTest::addColumn<BookKind>("kind");
    QTest::newRow("Thunderbird") << BookKind::Thunderbird;
    QTest::newRow("Evolution") << BookKind::Evolution;
}

void TestContacts::hugeDatabaseValueSkipped() {
    QFETCH(BookKind, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("book.sqlite");
    // A vCard one character over the cap, made inside SQLite.
    const QString huge =
        QStringLiteral("'BEGIN:VCARD' || substr(replace(hex(zeroblob(%1)), '0', 'x'), 1, %2)")
            .arg(MaxDatabaseValueChars)
            .arg(MaxDatabaseValueChars - 10);
    // huge is spliced in without quotes, so SQLite evaluates it. zeroblob(N) gives N bytes; hex
    // makes 2N zeros; replace turns them into x; substr keeps N-10; the 11-character "BEGIN:VCARD"
    // makes N+1. With N = 1000: 2000, then 990, then 1001, one over the cap.
    const QStringList statements =
        kind == BookKind::Thunderbird
            ? QStringList{QStringLiteral("CREATE TABLE properties (card TEXT, name TEXT, value TEXT)"),
                          QStringLiteral("INSERT INTO properties VALUES ('big', '_vCard', %1)").arg(huge),
                          ThunderbirdRow("small", "PrimaryEmail", "small@example.org")}
            : QStringList{
                  QStringLiteral("CREATE TABLE folder_id (uid TEXT PRIMARY KEY, Rev TEXT, vcard TEXT)"),
                  QStringLiteral("INSERT INTO folder_id VALUES ('big', '1', %1)").arg(huge),
                  QStringLiteral("INSERT INTO folder_id VALUES ('small', '1', '%1')")
                      .arg(Card("EMAIL:small@example.org\r\n"))};
    QVERIFY(MakeDatabase(path, statements));

    AddressBook book;
    // Open succeeds because the small contact is readable. The oversized value costs only its own
    // contact.
    QVERIFY(book.Open({{kind, path}}));
    QCOMPARE(Addresses(book), QStringList{"small@example.org"});
    // The problem must name the contact by its key, "big", and say its value is longer than
    // allowed.
    QVERIFY2(AllProblems(book).contains("contact big: its") && AllProblems(book).contains("longer than"),
             qPrintable(AllProblems(book)));
}

void TestContacts::evolution_data() {
    QTest::addColumn<QString>("journal");
    // DELETE is SQLite's default rollback journal. WAL keeps writes in a separate log file.
    QTest::newRow("rollback journal") << "DELETE";
    QTest::newRow("write-ahead log") << "WAL";
}

void TestContacts::evolution() {
    QFETCH(QString, journal);
    QTemporaryDir dir;
    const QString path = dir.filePath("contacts.db");
    QVERIFY(MakeDatabase(path, EvolutionBook(journal)));
    const QByteArray before = FileHash(path);

    AddressBook book;
    QVERIFY2(book.Open({{BookKind::Evolution, path}}), qPrintable(AllProblems(book)));
    QCOMPARE(Addresses(book), (QStringList{"eve@work.example", "eve@home.example", "frank@example.com"}));
    QCOMPARE(book.Problems().size(), std::size_t(1));  // pas-id-3 has no END
    QVERIFY(AllProblems(book).contains("contact pas-id-3"));
    // Even in WAL mode the read leaves the database file's bytes as they were.
    QCOMPARE(FileHash(path), before);
}

void TestContacts::databaseFaults_data() {
    QTest::addColumn<BookKind>("kind");
    QTest::addColumn<QByteArray>("content");  // empty: a database without the book's table
    QTest::addColumn<QString>("reason");

    // Plain text repeated 20 times; the expected reason is the same as for the truncated file
    // below.
    QTest::newRow("Thunderbird, not a database")
        << BookKind::Thunderbird
        << QByteArray("This is plain text and no SQLite database at all.\n").repeated(20)
        << "damaged or not a database";
    // The 16-byte SQLite header, with its NUL kept by the explicit length, followed by 100 bytes
    // of 0x7f. The file starts like a database but is not one.
    QTest::newRow("Evolution, truncated database")
        << BookKind::Evolution << QByteArray("SQLite format 3\0", 16) + QByteArray(100, '\x7f')
        << "damaged or not a database";
    QTest::newRow("Thunderbird, no properties table")
        << BookKind::Thunderbird << QByteArray() << "holds no address book";
    QTest::newRow("Evolution, no folder_id table")
        << BookKind::Evolution << QByteArray() << "holds no address book";
}

void TestContacts::databaseFaults() {
    QFETCH(BookKind, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath("book.sqlite");
    // An empty content column means a valid SQLite file whose only table is "other", so the reader
    // finds a database but no book table.
    if (content.isEmpty())
        QVERIFY(MakeDatabase(path, {QStringLiteral("CREATE TABLE other (x TEXT)")}));
    else
        QVERIFY(WriteFile(path, content));
    const QByteArray before = FileHash(path);

    AddressBook book;
    QVERIFY(!book.Open({{kind, path}}));
    QCOMPARE(book.Count(), 0);
    QVERIFY2(AllProblems(book).contains(reason), qPrintable(AllProblems(book)));
    QCOMPARE(FileHash(path), before);

    // The same book opened again on a missing file. An ordinary SQLite open would create the file,
    // so the next line checks that the reader did not.
    QVERIFY(!book.Open({{kind, dir.filePath("missing.sqlite")}}));
    QVERIFY(AllProblems(book).contains("not found"));
    QVERIFY(!QFileInfo::exists(dir.filePath("missing.sqlite")));
}

// Another program holds the database: the read gives up after the busy timeout with a clear reason.
void TestContacts::lockedDatabase() {
    QTemporaryDir dir;
    const QString path = dir.filePath("abook.sqlite");
    QVERIFY(MakeDatabase(path, ThunderbirdBook()));
    {
        // A connection of its own, named "holder", on the same file, standing for the other
        // program.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(path);
        QVERIFY(holder.open());
        QSqlQuery query(holder);
        // ThunderbirdBook sets no journal mode, so the file uses a rollback journal. There an
        // exclusive transaction keeps out readers too, not only writers.
        QVERIFY(query.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        // The second argument, 50, keeps the wait for the lock short. The call further down,
        // without it, uses the default.
        const BookRead read = ReadThunderbirdBook(path, 50);
        QVERIFY(!read.Ok);
        QVERIFY2(QString::fromStdString(read.Error).contains("locked by another program"),
                 read.Error.c_str());

        // Releases the lock. removeDatabase comes only after this block, once the holder handle is
        // gone.
        QVERIFY(query.exec(QStringLiteral("ROLLBACK")));
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // With the lock released, the same file reads successfully.
    QVERIFY(ReadThunderbirdBook(path).Ok);
}

void TestContacts::findAddressBooks() {
    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    // Home, data and cache folders are passed in, so the search looks only under the temporary
    // home.
    const DesktopFolders folders{home, home + "/.local/share", home + "/.cache"};
    const QString tb = home + "/.thunderbird";
    const QString elsewhere = dir.filePath("elsewhere.profile");
    // Profile1 is absolute (IsRelative=0) and points outside .thunderbird. Profile0 is relative to
    // it. Profile1 comes first in the file, and the expected list puts its book first.
    QVERIFY(WriteFile(tb + "/profiles.ini",
                      "[General]\nStartWithLastProfile=1\n\n"
                      "[Profile1]\nName=work\nIsRelative=0\nPath=" +
                          elsewhere.toUtf8() +
                          "\n\n[Profile0]\nName=default\nIsRelative=1\nPath=abcd.default\nDefault=1\n\n"
                          "[Install4F96D1932A9F858E]\nDefault=abcd.default\n"));
    // Every file holds just "x", so books are found by their paths, not by their contents.
    // abook-1.sqlite and history.sqlite are expected as Thunderbird books too. The profile folder
    // not listed in profiles.ini is expected as well. So is the profile under .var/app.
    for (const QString& file :
         {tb + "/abcd.default/abook.sqlite", tb + "/abcd.default/abook-1.sqlite",
          tb + "/abcd.default/history.sqlite", elsewhere + "/abook.sqlite", tb + "/zz.unlisted/abook.sqlite",
          home + "/.local/share/contacts/x.vcf",
          home + "/.local/share/evolution/addressbook/system/contacts.db",
          home + "/.cache/evolution/addressbook/1234abcd/contacts.db",
          home + "/.var/app/org.mozilla.Thunderbird/.thunderbird/p.default/abook.sqlite"})
        QVERIFY(WriteFile(file, "x"));
    QVERIFY(QDir().mkpath(home + "/.local/share/evolution/addressbook/trash"));  // no contacts.db: not a book

    // The order is checked too. It runs vCard folder, Evolution under data then under cache, then
    // the Thunderbird profiles: the absolute one first, then abcd.default with its files by name,
    // then the unlisted folder, then the one under .var/app.
    const std::vector<BookSource> expected{
        {BookKind::VCardFolder, home + "/.local/share/contacts"},
        {BookKind::Evolution, home + "/.local/share/evolution/addressbook/system/contacts.db"},
        {BookKind::Evolution, home + "/.cache/evolution/addressbook/1234abcd/contacts.db"},
        {BookKind::Thunderbird, elsewhere + "/abook.sqlite"},
        {BookKind::Thunderbird, tb + "/abcd.default/abook.sqlite"},
        {BookKind::Thunderbird, tb + "/abcd.default/abook-1.sqlite"},
        {BookKind::Thunderbird, tb + "/abcd.default/history.sqlite"},
        {BookKind::Thunderbird, tb + "/zz.unlisted/abook.sqlite"},
        {BookKind::Thunderbird,
         home + "/.var/app/org.mozilla.Thunderbird/.thunderbird/p.default/abook.sqlite"},
    };
    const std::vector<BookSource> found = FindAddressBooks(folders);
    QStringList foundPaths;
    for (const BookSource& source : found)
        foundPaths << source.Path;
    // Vector equality compares kind and path pair by pair in order. On failure the found paths are
    // printed one per line.
    QVERIFY2(found == expected, qPrintable(foundPaths.join(u'\n')));

    // A home that does not exist gives an empty list rather than an error.
    QVERIFY(FindAddressBooks(
                {dir.filePath("nobody"), dir.filePath("nobody/d"), dir.filePath("nobody/c")})
                .empty());
}

// Several books: one list without repeats, in the order of the books; a book that
// cannot be read is named and the others still count.
void TestContacts::severalBooks() {
    QTemporaryDir dir;
    const QString thunderbird = dir.filePath("abook.sqlite");
    QVERIFY(MakeDatabase(thunderbird, ThunderbirdBook()));

    AddressBook book;
    QVERIFY(book.Open({{BookKind::VCardFile, Fixture("several-email-v4.vcf")},
                       {BookKind::Evolution, dir.filePath("missing.db")},
                       {BookKind::VCardFile, Fixture("several-email-v4.vcf")},
                       {BookKind::Thunderbird, thunderbird}}));
    // Four addresses come from the vCard file, as in its vCardFile row, and five from
    // ThunderbirdBook. The second copy of the vCard file adds nothing new, and missing.db adds
    // only a problem.
    QCOMPARE(book.Count(), 4 + 5);
    QCOMPARE(book.Address(0), std::string("bo@work.example"));
    // Index 4 is the first Thunderbird address, right after the vCard file's four.
    QCOMPARE(book.Address(4), std::string("ann@tb.example"));
    // Indices below zero or at Count() return an empty string.
    QCOMPARE(book.Address(-1), std::string());
    QCOMPARE(book.Address(9), std::string());
    QCOMPARE(book.Problems().size(), std::size_t(1));
    QVERIFY(AllProblems(book).contains("missing.db: not found"));

    // Reading again starts afresh.
    QVERIFY(book.Open({{BookKind::VCardFile, Fixture("grouped-properties.vcf")}}));
    QCOMPARE(book.Count(), 2);
    QVERIFY(book.Problems().empty());

    // An empty source list makes Open return false and clears what the previous Open read.
    QVERIFY(!book.Open(std::vector<BookSource>{}));
    QCOMPARE(book.Count(), 0);
}

// What the import dialog's Save makes of the friends file, which another part of
// the program may have saved since "Read".
void TestContacts::friendsAfterImport_data() {
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QStringList>("struckOut");
    QTest::addColumn<QStringList>("imported");
    QTest::addColumn<QStringList>("expected");

    // The friends file as "Read" saw it. The first row passes it as the current file, for the case
    // where nothing changed in between.
    const QStringList read{"Friends list", "a@x", "b@x"};
    QTest::newRow("nothing saved in between")
        << read << QStringList{"a@x"} << QStringList{"n@x"} << QStringList{"Friends list", "b@x", "n@x"};
    QTest::newRow("pasted lines since Read stay")
        << QStringList{"Friends list", "a@x", "b@x", "p@x"} << QStringList{"b@x"} << QStringList{"n@x"}
        << QStringList{"Friends list", "a@x", "p@x", "n@x"};
    // Striking out removes one occurrence of an entry per struck line, not all equal lines.
    QTest::newRow("one of two equal entries struck out")
        << QStringList{"Friends list", "a@x", "a@x"} << QStringList{"a@x"} << QStringList{}
        << QStringList{"Friends list", "a@x"};
    // A struck-out entry that is no longer in the file is ignored. Imported entries are still
    // appended at the end.
    QTest::newRow("struck out entry already gone")
        << QStringList{"Friends list"} << QStringList{"a@x"} << QStringList{"n@x"}
        << QStringList{"Friends list", "n@x"};
    // The leading title line survives even when struck out. A later line equal to it is removed by
    // the second strike.
    QTest::newRow("the title record stays")
        << QStringList{"Friends list", "b@x", "Friends list"} << QStringList{"Friends list", "Friends list"}
        << QStringList{} << QStringList{"Friends list", "b@x"};
}

void TestContacts::friendsAfterImport() {
    QFETCH(QStringList, current);
    QFETCH(QStringList, struckOut);
    QFETCH(QStringList, imported);
    QFETCH(QStringList, expected);
    // Converts each item with toStdString, which gives UTF-8, to match the std::string lists
    // FriendsAfterImport works on.
    const auto bytes = [](const QStringList& list) {
        std::vector<std::string> out;
        for (const QString& item : list)
            out.push_back(item.toStdString());
        return out;
    };
    const std::vector<std::string> result =
        FriendsAfterImport(bytes(current), bytes(struckOut), bytes(imported));
    QCOMPARE(result, bytes(expected));
}

void TestContacts::quotedLine() {
    // The value is wrapped in double quotes, as one CSV field.
    QCOMPARE(QuotedLine("ann@example.org"), std::string("\"ann@example.org\""));
    // Each inner double quote is doubled, CSV style, inside the outer pair.
    QCOMPARE(QuotedLine("\"ann b\"@example.org"), std::string("\"\"\"ann b\"\"@example.org\""));
    // An empty value still gets its pair of quotes.
    QCOMPARE(QuotedLine(""), std::string("\"\""));
}

// Creates a QCoreApplication without a GUI. QSqlDatabase needs that application object to load the
// QSQLITE driver.
QTEST_GUILESS_MAIN(TestContacts)
#include "test_contacts.moc"
