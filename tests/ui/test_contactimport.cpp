// Contact import in the window: "Import Addressbook", the address book dialog
// (Read, Delete selected, Save) and the paste panel, on a program folder and
// vCard files of the test's own.

#include <sys/resource.h>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <csignal>

#include "contacts/books.h"
#include "ui/contactimport.h"
#include "ui/helpwindow.h"
#include "uifixture.h"

namespace {

const QByteArray DefaultFriends = "\"Friend\"\r\n\"Friends list\"\r\n";

QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

QByteArray Card(const QByteArray& name, const QByteArrayList& emails) {
    QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\n";
    for (const QByteArray& email : emails)
        card += "EMAIL;TYPE=INTERNET:" + email + "\r\n";
    return card + "END:VCARD\r\n";
}

// Saves fail while it lives: no file may grow past a few bytes.
class FileSizeLimit {
public:
    FileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit tiny = saved_;
        tiny.rlim_cur = 8;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// The window with its address books pointed at one vCard file of the test.
struct ImportFixture : UiFixture {
    QString BookPath = Home.filePath("contacts.vcf");
    TForm1& W = Show();
    TForm3& Dialog = *W.Lists().ImportDialog();

    explicit ImportFixture(const QByteArray& vcf = Card("Ann", {"ann@example.org"}) +
                                                   Card("Bob", {"bob@example.org"})) {
        if (!vcf.isNull()) QVERIFY(WriteFile(BookPath, vcf));
        Dialog.FindBooks = [this] {
            return std::vector<BookSource>{{BookKind::VCardFile, BookPath}};
        };
    }

    void ClickImport() {
        QTest::mouseClick(Control<QPushButton>(W, "File"), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(W, "Import"), Qt::LeftButton);
    }
    QByteArray FriendsFile() const { return ReadAll(DataFile("friend.csv")); }
    void SelectAll() {
        for (int i = 0; i < Dialog.ListBox1->count(); ++i)
            Dialog.ListBox1->item(i)->setSelected(true);
    }
};

}  // namespace

class TestContactImport : public QObject {
    Q_OBJECT

private slots:
    // A default friends file and a book of two addresses: Read lists the two
    // addresses as they are (no CSV, no title record), Save writes them and
    // says so; read again, the book's addresses are friends and not listed twice.
    void readThenSaveWritesTheListedAddresses() {
        ImportFixture f;
        f.ClickImport();
        QVERIFY(f.Dialog.isVisible());
        QVERIFY(!Control<QFrame>(f.W, "FilePanel")->isVisible());
        QCOMPARE(f.W.Help().Window()->Text(), f.W.LanguageText(213));
        QVERIFY(Control<FriendImportPanel>(f.W, "FriendPanel1")->isVisible());

        QTest::mouseClick(f.Dialog.readbutton, Qt::LeftButton);
        QCOMPARE(f.Dialog.windowTitle(), QString("Addressbook OK"));
        const QStringList listed{"ann@example.org", "bob@example.org"};
        QCOMPARE(Lines(f.Dialog.ListBox1), listed);

        QTest::mouseClick(f.Dialog.savebutton, Qt::LeftButton);
        QVERIFY(!f.Dialog.isVisible());
        const QByteArray saved = DefaultFriends + "\"ann@example.org\"\r\n\"bob@example.org\"\r\n";
        QCOMPARE(f.FriendsFile(), saved);
        QCOMPARE(f.State.FriendTable.RecordCount(), 3);  // the table in memory follows the file
        QCOMPARE(f.W.StatusText(), f.W.LanguageText(TextId::FriendsAdded) + "2" +
                                       f.W.LanguageText(TextId::AlreadyFriends) + "0");

        QTest::mouseClick(f.Dialog.readbutton, Qt::LeftButton);
        QCOMPARE(Lines(f.Dialog.ListBox1), listed);
        QTest::mouseClick(f.Dialog.savebutton, Qt::LeftButton);
        QTest::mouseClick(f.Dialog.savebutton, Qt::LeftButton);
        QCOMPARE(f.FriendsFile(), saved);
        QCOMPARE(f.W.StatusText(), f.W.LanguageText(TextId::FriendsAdded) + "0" +
                                       f.W.LanguageText(TextId::AlreadyFriends) + "0");
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
    }

    // Everything selected and deleted: the friend struck out goes, the title stays.
    void deleteSelectedStrikesOutFriends() {
        ImportFixture f;
        QVERIFY(WriteFile(f.DataFile("friend.csv"), DefaultFriends + "\"old@example.org\"\r\n"));
        f.ClickImport();
        QTest::mouseClick(f.Dialog.readbutton, Qt::LeftButton);
        QCOMPARE(Lines(f.Dialog.ListBox1), (QStringList{"old@example.org", "ann@example.org", "bob@example.org"}));
        f.SelectAll();
        QTest::mouseClick(f.Dialog.selectButton, Qt::LeftButton);
        QCOMPARE(Lines(f.Dialog.ListBox1), QStringList{});
        QTest::mouseClick(f.Dialog.savebutton, Qt::LeftButton);
        QCOMPARE(f.FriendsFile(), DefaultFriends);
    }

    // A book without addresses: the list shows the friends file alone.
    void bookWithoutAddresses() {
        ImportFixture f(Card("Nobody", {}));
        f.ClickImport();
        QTest::mouseClick(f.Dialog.readbutton, Qt::LeftButton);
        QCOMPARE(f.Dialog.windowTitle(), QString("Addressbook OK"));
        QCOMPARE(Lines(f.Dialog.ListBox1), QStringList{});
    }

    // The book went away between Import and Read: the title says so, the list
    // keeps its lines, and the user learns which file could not be read.
    void unreadableBook() {
        ImportFixture f;
        f.ClickImport();
        QTest::mouseClick(f.Dialog.readbutton, Qt::LeftButton);
        QVERIFY(QFile::remove(f.BookPath));
        QTest::mouseClick(f.Dialog.readbutton, Qt::LeftButton);
        QCOMPARE(f.Dialog.windowTitle(), QString("Problem - no Addresses found"));
        QCOMPARE(f.Dialog.ListBox1->count(), 2);
        QCOMPARE(f.Errors.size(), 1);
        QVERIFY2(f.Errors[0].contains("contacts.vcf"), qPrintable(f.Errors[0]));
        // Applying the language puts the dialog's own title back.
        QTest::mouseClick(Control<QToolButton>(f.W, "AmButton"), Qt::LeftButton);
        QCOMPARE(f.Dialog.windowTitle(), f.W.LanguageText(99));
    }

    // No address book at all: help text 214, no dialog, the paste panel.
    void noAddressBook() {
        ImportFixture f;
        f.Dialog.FindBooks = [] { return std::vector<BookSource>{}; };
        f.ClickImport();
        QVERIFY(!f.Dialog.isVisible());
        QCOMPARE(f.W.Help().Window()->Text(), f.W.LanguageText(214));
        QVERIFY(Control<FriendImportPanel>(f.W, "FriendPanel1")->isVisible());
    }

    // An address holding quotes is written with them doubled and comes back as it was.
    void quotedAddressSurvivesTheRoundTrip() {
        ImportFixture f(Card("John", {"\"john doe\"@example.org"}));
        f.ClickImport();
        QTest::mouseClick(f.Dialog.readbutton, Qt::LeftButton);
        QCOMPARE(Lines(f.Dialog.ListBox1).last(), QString("\"john doe\"@example.org"));
        QTest::mouseClick(f.Dialog.savebutton, Qt::LeftButton);
        QCOMPARE(f.FriendsFile(), DefaultFriends + "\"\"\"john doe\"\"@example.org\"\r\n");
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 2), std::string("\"john doe\"@example.org"));

        f.Dialog.FindBooks = [] { return std::vector<BookSource>{}; };
        Control<FriendImportPanel>(f.W, "FriendPanel1")
            ->FriendMemo->setPlainText("Say Hi <\"say hi\"@example.org>");
        QTest::mouseClick(Control<FriendImportPanel>(f.W, "FriendPanel1")->ImportSave, Qt::LeftButton);
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 3), std::string("\"say hi\"@example.org"));
    }

    // A save that cannot be written is reported; the file and the dialog stay.
    void failingSaveIsReported() {
        ImportFixture f;
        f.ClickImport();
        QTest::mouseClick(f.Dialog.readbutton, Qt::LeftButton);
        {
            FileSizeLimit limit;
            Control<FriendImportPanel>(f.W, "FriendPanel1")->FriendMemo->setPlainText("x@example.org");
            QTest::mouseClick(f.Dialog.savebutton, Qt::LeftButton);
            QTest::mouseClick(Control<FriendImportPanel>(f.W, "FriendPanel1")->ImportSave, Qt::LeftButton);
        }
        QCOMPARE(f.FriendsFile(), DefaultFriends);
        QVERIFY(f.Dialog.isVisible());
        QCOMPARE(f.Errors.size(), 2);
        for (const QString& error : f.Errors)
            QVERIFY2(error.contains(f.DataFile("friend.csv")), qPrintable(error));
        QCOMPARE(f.State.FriendTable.RecordCount(), 1);
    }

    void pastePanel_data() {
        QTest::addColumn<QString>("memo");  // null: the memo as it is shown first
        QTest::addColumn<QByteArray>("added");
        QTest::addColumn<int>("count");

        QTest::newRow("one address") << "ann@example.org" << QByteArray("\"ann@example.org\"\r\n") << 1;
        QTest::newRow("the instructions are no friends") << QString() << QByteArray() << 0;
        QTest::newRow("empty lines and a last line break")
            << "a@x\n\nb@x\n" << QByteArray("\"a@x\"\r\n\"b@x\"\r\n") << 2;
        QTest::newRow("pasted with CR LF") << "a@x\r\nb@x" << QByteArray("\"a@x\"\r\n\"b@x\"\r\n") << 2;
        QTest::newRow("names and a CSV export")
            << "Ann <ann@example.org>\n\"Bob\",\"bob@example.org\",\"Work\"\nno address here"
            << QByteArray("\"ann@example.org\"\r\n\"bob@example.org\"\r\n") << 2;
        QTest::newRow("one address twice") << "a@x\nA <a@x>" << QByteArray("\"a@x\"\r\n") << 1;
        QTest::newRow("emptied memo") << "" << QByteArray() << 0;
    }

    // The addresses of the memo's lines become friends after the last friend,
    // each once, and the panel says how many; a second Save adds none again.
    void pastePanel() {
        QFETCH(QString, memo);
        QFETCH(QByteArray, added);
        QFETCH(int, count);
        ImportFixture f;
        f.ClickImport();
        FriendImportPanel& panel = *Control<FriendImportPanel>(f.W, "FriendPanel1");
        if (!memo.isNull()) panel.FriendMemo->setPlainText(memo);
        QVERIFY(!panel.FriendMemo->placeholderText().isEmpty());
        QTest::mouseClick(panel.ImportSave, Qt::LeftButton);
        QCOMPARE(f.FriendsFile(), DefaultFriends + added);
        const QString addedText = f.W.LanguageText(TextId::FriendsAdded);
        const QString knownText = f.W.LanguageText(TextId::AlreadyFriends);
        QCOMPARE(panel.ImportResult->text(), addedText + QString::number(count) + knownText + "0");
        QTest::mouseClick(panel.ImportSave, Qt::LeftButton);
        QCOMPARE(f.FriendsFile(), DefaultFriends + added);
        QCOMPARE(panel.ImportResult->text(), addedText + "0" + knownText + QString::number(count));
        QVERIFY(panel.isVisible());
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
    }

    // The dialog and the paste panel each read the file before they save, so
    // neither loses what the other saved in between.
    void dialogAndPanelKeepEachOthersLines() {
        ImportFixture f;
        f.ClickImport();
        QTest::mouseClick(f.Dialog.readbutton, Qt::LeftButton);
        Control<FriendImportPanel>(f.W, "FriendPanel1")->FriendMemo->setPlainText("pasted@example.org");
        QTest::mouseClick(Control<FriendImportPanel>(f.W, "FriendPanel1")->ImportSave, Qt::LeftButton);
        QTest::mouseClick(f.Dialog.savebutton, Qt::LeftButton);
        QCOMPARE(f.FriendsFile(),
                 DefaultFriends + "\"pasted@example.org\"\r\n\"ann@example.org\"\r\n\"bob@example.org\"\r\n");

        // Someone else writes the file behind the panel's back.
        QVERIFY(WriteFile(f.DataFile("friend.csv"), DefaultFriends + "\"other@example.org\"\r\n"));
        QTest::mouseClick(Control<FriendImportPanel>(f.W, "FriendPanel1")->ImportSave, Qt::LeftButton);
        QCOMPARE(f.FriendsFile(), DefaultFriends + "\"other@example.org\"\r\n\"pasted@example.org\"\r\n");
    }

    // The panel's help button shows the friends help; its close button hides
    // it, a menu command does not.
    void pastePanelButtons() {
        ImportFixture f;
        f.ClickImport();
        FriendImportPanel& panel = *Control<FriendImportPanel>(f.W, "FriendPanel1");
        QTest::mouseClick(panel.ImageButton2, Qt::LeftButton);
        QCOMPARE(f.W.Help().Window()->Text(), f.W.LanguageText(218));
        QTest::mouseClick(Control<QPushButton>(f.W, "File"), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(f.W, "ClearLog1"), Qt::LeftButton);
        QVERIFY(panel.isVisible());
        QTest::mouseClick(panel.ImageButton10, Qt::LeftButton);
        QVERIFY(!panel.isVisible());
    }
};

QTEST_MAIN(TestContactImport)
#include "test_contactimport.moc"
