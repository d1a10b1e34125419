/*
 * Tests AccountStore against a real users.csv in a temporary directory. ThreeAccounts writes three
 * accounts, reloads the shared users table and selection, and builds a store bound to them with
 * account 1 selected. Each test then drives the store and checks both the in-memory selection and
 * the file read back from disk. The last test checks ParseDecimal row by row.
 */
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "accounts/accountstore.h"
#include "support/testfiles.h"
#include "tables/tmlb2.h"

namespace {
// Fixed keys, so that an enciphered password has a known form in the file.
const CipherKeys kKeys{"hav38knot", "qmzrwvktpxhycnsdfjblgoeuai907318"};

}  // namespace

class TestAccountStore : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::string path;
    TMlb2 users;
    SelectedAccount selected;

    // Three accounts on disk, account 1 selected, as after start-up.
    AccountStore ThreeAccounts() {
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::WriteOnly);
        f.write(
            "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n"
            "\"pop.one\",\"one@example.org\",\"one\",\"\",\"110\"\r\n"
            "\"pop.two\",\"two@example.org\",\"two\",\"\",\"110\"\r\n"
            "\"pop.three\",\"three@example.org\",\"three\",\"\",\"995\"\r\n");
        f.close();
        // users and selected outlive the returned store, which updates them, so both are reset
        // here for each test.
        users = TMlb2();
        users.Separator = ',';
        // FileMode 0600 is the permission that usersFileIsPrivate expects after a save.
        users.FileMode = 0600;
        users.LoadCsv(path);
        selected = {};
        AccountStore store(users, path, kKeys, selected);
        store.Select(1);
        return store;
    }

private slots:
    // Runs before every test. The one QTemporaryDir lasts for the whole run, so each test rewrites
    // the same file.
    void init() { path = dir.filePath("users.csv").toStdString(); }

    void saveTwiceWritesTheSelectedRecordBothTimes() {
        AccountStore store = ThreeAccounts();
        store.Select(2);
        AccountForm form = store.ModFormFromuser();
        form.Username = "second";
        // Both saves must land on record 2. Afterwards only its username has changed, the file
        // still holds three records, and the selection carries the second name.
        QVERIFY(store.Save(form));
        form.Username = "again";
        QVERIFY(store.Save(form));
        TMlb2 onDisk;
        onDisk.Separator = ',';
        onDisk.LoadCsv(path);
        QCOMPARE(onDisk.RecordCount(), 3);
        QCOMPARE(onDisk.CellText(3, 1), std::string("one"));
        QCOMPARE(onDisk.CellText(3, 2), std::string("again"));
        QCOMPARE(onDisk.CellText(3, 3), std::string("three"));
        QCOMPARE(selected.CurUserName, std::string("again"));
    }

    void passwordIsStoredEncipheredAndReadBack() {
        AccountStore store = ThreeAccounts();
        store.Select(3);
        AccountForm form = store.ModFormFromuser();
        form.Password = "s3cret";
        QVERIFY(store.Save(form));
        const QByteArray file = ReadAll(QString::fromStdString(path));
        QVERIFY(!file.contains("s3cret"));
        // The exact enciphered form depends on kKeys; the plain text must not appear at all.
        QVERIFY(file.contains("\"mopclgcgkajn\""));
        store.Select(1);
        // Selecting account 1, whose password cell is empty, clears the password; selecting
        // account 3 again deciphers it back.
        QCOMPARE(selected.CurPassword, std::string());
        store.Select(3);
        QCOMPARE(selected.CurPassword, std::string("s3cret"));
        QCOMPARE(store.ModFormFromuser().Password, std::string("s3cret"));
    }

    void usersFileIsPrivate() {
        AccountStore store = ThreeAccounts();
        ::chmod(path.c_str(), 0644);
        const mode_t old = ::umask(0);
        QVERIFY(store.Save(store.ModFormFromuser()));
        ::umask(old);
        struct stat st {};
        QCOMPARE(::stat(path.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    void deleteSelectsTheAccountBefore() {
        AccountStore store = ThreeAccounts();
        store.Select(3);
        // Deleting record 3 moves the selection to record 2 and rewrites the file with two
        // records.
        QVERIFY(store.Delete());
        QCOMPARE(selected.AccountRow, 2);
        QCOMPARE(selected.CurEmail, std::string("two@example.org"));
        TMlb2 onDisk;
        onDisk.Separator = ',';
        onDisk.LoadCsv(path);
        QCOMPARE(onDisk.RecordCount(), 2);
        QCOMPARE(store.Emails(), (std::vector<std::string>{"one@example.org", "two@example.org"}));
    }

    void accountOneIsNeverDeleted() {
        AccountStore store = ThreeAccounts();
        const QByteArray before = ReadAll(QString::fromStdString(path));
        // ThreeAccounts leaves account 1 selected, so Delete refuses and the file's bytes stay the
        // same.
        QVERIFY(!store.Delete());
        QCOMPARE(ReadAll(QString::fromStdString(path)), before);
        QCOMPARE(store.Count(), 3);
    }

    void addReloadsAppendsAndSelects() {
        AccountStore store = ThreeAccounts();
        store.Select(2);
        // This change to the table is never saved. Add reloads from disk, so Username(2) still
        // reads "two" afterwards.
        users.SetFieldValue("Username", "never saved");
        const AccountForm form = store.Add();
        QCOMPARE(form.Server, std::string("pop.two"));  // offered from the account selected before
        QCOMPARE(form.Port, std::string("110"));
        QVERIFY(form.Email.empty() && form.Username.empty() && form.Password.empty());
        QCOMPARE(selected.AccountRow, 4);
        QCOMPARE(selected.CurEmail, std::string("two@example.org"));  // unchanged until Save
        QCOMPARE(store.Username(2), std::string("two"));
        // The new record is appended with empty cells and port 110.
        QVERIFY(ReadAll(QString::fromStdString(path))
                    .endsWith("\"pop.three\",\"three@example.org\",\"three\",\"\",\"995\"\r\n"
                              "\"\",\"\",\"\",\"\",\"110\"\r\n"));
        // Selecting the new account reads its port back without a conversion error.
        QVERIFY(store.Select(4));
        QCOMPARE(selected.CurPort, 110);
        QVERIFY(selected.CurEmail.empty());
    }

    // users.csv of earlier versions: "Add" saved the new account with an empty port.
    void emptyPortIsTheDefaultPort() {
        AccountStore store = ThreeAccounts();
        QVERIFY(users.GoToRecord(3));
        // Only the in-memory cell is emptied; Select must read it as 110 rather than fail.
        users.SetFieldValue("Port", "");
        QVERIFY(store.Select(3));
        QCOMPARE(selected.CurPort, 110);
        QCOMPARE(selected.CurServer, std::string("pop.three"));
    }

    void badPortIsNotSaved() {
        AccountStore store = ThreeAccounts();
        store.Select(2);
        const QByteArray before = ReadAll(QString::fromStdString(path));
        AccountForm form = store.ModFormFromuser();
        form.Server = "pop.new";
        // The port holds a letter O, not a zero.
        form.Port = "11O";
        QVERIFY_THROWS_EXCEPTION(ConversionError, static_cast<void>(store.Save(form)));
        QCOMPARE(ReadAll(QString::fromStdString(path)), before);
        // The server is already taken into the selection when the port fails, while the port keeps
        // 110 and the file stays unchanged.
        QCOMPARE(selected.CurServer, std::string("pop.new"));
        QCOMPARE(selected.CurPort, 110);
    }

    void parseDecimal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "110" << true << 110;
        QTest::newRow("plus") << "+5" << true << 5;
        QTest::newRow("minus") << "-5" << true << -5;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        QTest::newRow("letters") << "11O" << false << 0;
        QTest::newRow("blank") << " 1" << false << 0;
        // 2147483648 is one more than the largest 32-bit int, so it must be refused rather than
        // wrap.
        QTest::newRow("too big") << "2147483648" << false << 0;
        QTest::newRow("hex") << "0x10" << false << 0;
    }
    void parseDecimal() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        int parsed = 0;
        QCOMPARE(ParseDecimal(text.toStdString(), parsed), ok);
        if (ok) QCOMPARE(parsed, value);
    }
};

// No application object is created; none of these tests needs an event loop.
QTEST_APPLESS_MAIN(TestAccountStore)
#include "test_accountstore.moc"
