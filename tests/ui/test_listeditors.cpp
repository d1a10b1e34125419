// The five list editors of the Edit menu as a user meets them: open from the
// menu, edit a line in place, Add, Delete, Save, help, close; the title record
// is never shown and always stays, nothing is written before Save, a paste of
// many lines gives one entry per line, the editor follows the file when the
// learning moves change it, and a failed save is reported.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "ui/helpwindow.h"
#include "ui/listeditor.h"
#include "uifixture.h"

namespace {

QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// The user double-clicks a line and types a new text over it.
void EditLine(QListWidget* list, int row, const QString& text) {
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    const QPoint centre = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    QLineEdit* editor = nullptr;
    for (QLineEdit* each : list->viewport()->findChildren<QLineEdit*>())
        if (each->isVisible()) editor = each;
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);  // the view takes the text on its next turn
    QTRY_COMPARE(list->item(row)->text(), text);
}

}  // namespace

Q_DECLARE_METATYPE(ListKind)

class TestListEditors : public QObject {
    Q_OBJECT

private slots:
    void addEditDeleteSave_data() {
        QTest::addColumn<ListKind>("kind");
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("newEntry");
        QTest::addColumn<int>("helpText");
        QTest::newRow("friends") << ListKind::Friends << "Friens1"
                                 << "friend.csv"
                                 << "Friend"
                                 << "Friends list"
                                 << "Click to edit New Friend" << 218;
        QTest::newRow("spammers") << ListKind::Spammers << "Spammers1"
                                  << "newenemy.csv"
                                  << "Enemy"
                                  << "Not friends"
                                  << "Click to edit new spammer" << 221;
        QTest::newRow("good words") << ListKind::GoodWords << "Good1"
                                    << "good.csv"
                                    << "Good"
                                    << "Good words"
                                    << "Click to edit new Good Word" << 219;
        QTest::newRow("bad words") << ListKind::BadWords << "Bad1"
                                   << "bad.csv"
                                   << "Bad"
                                   << "Bad words"
                                   << "Click to edit new Bad Word" << 220;
        QTest::newRow("aliases") << ListKind::Aliases << "Aliases1"
                                 << "alias.csv"
                                 << "Alias"
                                 << "Alias list"
                                 << "Click to edit new Alias Word" << 215;
    }

    void addEditDeleteSave() {
        QFETCH(ListKind, kind);
        QFETCH(QString, menuItem);
        QFETCH(QString, file);
        QFETCH(QString, field);
        QFETCH(QString, title);
        QFETCH(QString, newEntry);
        QFETCH(int, helpText);
        const std::string fieldName = field.toStdString();

        UiFixture f;
        TForm1& w = f.Show();
        w.Help().Window()->hide();
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton12"), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(w, "Edit"), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(*Control<QFrame>(w, "EditPanel"), qPrintable(menuItem)),
                          Qt::LeftButton);
        ListEditor* editor = w.Lists().EditorOf(kind);
        QVERIFY(editor->isVisible());
        QVERIFY(!Control<QFrame>(w, "EditPanel")->isVisible());
        QVERIFY(!editor->Title->text().isEmpty());
        QCOMPARE(Lines(editor->ListBox), QStringList{});  // the title record is no entry

        // Add twice without editing: two lines to type in, nothing written yet.
        QTest::mouseClick(editor->AddButton, Qt::LeftButton);
        QTest::mouseClick(editor->AddButton, Qt::LeftButton);
        QCOMPARE(Lines(editor->ListBox), (QStringList{newEntry, newEntry}));
        QCOMPARE(f.RecordsOnDisk(file), 1);

        // Edit in place, then Save: the new entries follow the title record.
        EditLine(editor->ListBox, 0, "first");
        EditLine(editor->ListBox, 1, "second");
        QCOMPARE(f.RecordsOnDisk(file), 1);  // only on Save
        QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 1), title.toStdString());
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 2), std::string("first"));
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 3), std::string("second"));

        // Delete takes the entry from the file at once; the title record stays.
        editor->ListBox->setCurrentRow(0);
        QTest::mouseClick(editor->DeleteButton, Qt::LeftButton);
        QCOMPARE(Lines(editor->ListBox), (QStringList{"second"}));
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 1), title.toStdString());
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 2), std::string("second"));
        QCOMPARE(f.RecordsOnDisk(file), 2);

        // An edit not saved survives Add; a new line left as it came is no entry.
        EditLine(editor->ListBox, 0, "changed");
        QTest::mouseClick(editor->AddButton, Qt::LeftButton);
        QCOMPARE(Lines(editor->ListBox), (QStringList{"changed", newEntry}));
        QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
        QCOMPARE(Lines(editor->ListBox), (QStringList{"changed"}));
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 2), std::string("changed"));
        QCOMPARE(f.RecordsOnDisk(file), 2);

        QTest::mouseClick(editor->HelpButton, Qt::LeftButton);
        QVERIFY(w.Help().Window()->isVisible());
        QCOMPARE(w.Help().Window()->Text(), w.LanguageText(helpText));
        QVERIFY(!w.LanguageText(helpText).isEmpty());

        QTest::mouseClick(editor->CloseButton, Qt::LeftButton);
        QVERIFY(!editor->isVisible());
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
    }

    void friendsSelectSeveralUntilFirstAdd() {
        UiFixture f("friend.csv",
                    "\"Friend\"\r\n\"Friends list\"\r\n\"a@x\"\r\n\"b@x\"\r\n\"c@x\"\r\n\"d@x\"\r\n");
        TForm1& w = f.Show();
        w.Lists().Show(ListKind::Friends);
        ListEditor* editor = w.Lists().EditorOf(ListKind::Friends);
        QCOMPARE(editor->ListBox->selectionMode(), QAbstractItemView::ExtendedSelection);
        for (int row : {0, 2, 3})
            editor->ListBox->item(row)->setSelected(true);
        QTest::mouseClick(editor->DeleteButton, Qt::LeftButton);
        QCOMPARE(Lines(editor->ListBox), (QStringList{"b@x"}));
        QCOMPARE(f.RecordsOnDisk("friend.csv"), 2);
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 2), std::string("b@x"));
        QTest::mouseClick(editor->AddButton, Qt::LeftButton);
        QCOMPARE(editor->ListBox->selectionMode(), QAbstractItemView::SingleSelection);
    }

    // Entries the learning moves add while the editor is closed show when it opens;
    // an entry that is no UTF-8 keeps its bytes through a Save.
    void showRereadsFriendsAndKeepsBytes() {
        UiFixture f("friend.csv", "\"Friend\"\r\n\"Friends list\"\r\n\"caf\xe9@x\"\r\n");
        TForm1& w = f.Show();
        QVERIFY(WriteFile(f.DataFile("friend.csv"),
                          "\"Friend\"\r\n\"Friends list\"\r\n\"caf\xe9@x\"\r\n\"new@x\"\r\n"));
        w.Lists().Show(ListKind::Friends);
        ListEditor* editor = w.Lists().EditorOf(ListKind::Friends);
        QCOMPARE(Lines(editor->ListBox), (QStringList{QString::fromLatin1("caf\xe9@x"), "new@x"}));
        QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 2), std::string("caf\xe9@x"));
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 3), std::string("new@x"));
    }

    void failedSaveIsReported() {
        UiFixture f;
        TForm1& w = f.Show();
        w.Lists().Show(ListKind::GoodWords);
        ListEditor* editor = w.Lists().EditorOf(ListKind::GoodWords);
        // A folder where the file was: no save can replace it.
        QVERIFY(QFile::remove(f.DataFile("good.csv")));
        QVERIFY(QDir().mkpath(f.DataFile("good.csv") + "/keep"));
        editor->AddLines("cheap");
        QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
        QCOMPARE(f.Errors.size(), 1);
        QVERIFY2(f.Errors.first().contains("good.csv"), qPrintable(f.Errors.first()));
        QCOMPARE(Lines(editor->ListBox), QStringList{"cheap"});  // the user's line is not lost
    }

    void oneEditorAtATimeAndHidePanelsClosesThem() {
        UiFixture f;
        TForm1& w = f.Show();
        w.Lists().Show(ListKind::Friends);
        w.Lists().Show(ListKind::BadWords);
        QVERIFY(!w.Lists().EditorOf(ListKind::Friends)->isVisible());
        QVERIFY(w.Lists().EditorOf(ListKind::BadWords)->isVisible());
        Control<QPushButton>(w, "Settings1")->click();
        QVERIFY(!w.Lists().EditorOf(ListKind::BadWords)->isVisible());
        w.Lists().Show(ListKind::Aliases);
        w.HidePanels();
        for (const ListEditorDesign& design : ListEditorDesigns())
            QVERIFY(!w.Lists().EditorOf(design.Kind)->isVisible());
    }

    void tenThousandEntriesOpen() {
        UiFixture f([](const QString& data) {
            QByteArray csv = "\"Bad\"\r\n\"Bad words\"\r\n";
            for (int i = 0; i < 10000; ++i)
                csv += "\"word" + QByteArray::number(i) + "\"\r\n";
            QVERIFY(WriteFile(data + "/bad.csv", csv));
        });
        TForm1& w = f.Show();
        w.Lists().Show(ListKind::BadWords);
        QListWidget* list = w.Lists().EditorOf(ListKind::BadWords)->ListBox;
        QCOMPARE(list->count(), 10000);
        QVERIFY(list->uniformItemSizes());
        list->scrollToBottom();
        QCOMPARE(list->item(9999)->text(), QString("word9999"));
    }

    // A paste of 10,000 lines (blank lines and both line ends among them) is
    // 10,000 entries, written at Save; pasting them again adds none twice.
    void pasteOfManyLinesGivesOneEntryPerLine() {
        UiFixture f;
        TForm1& w = f.Show();
        w.Lists().Show(ListKind::Friends);
        ListEditor* editor = w.Lists().EditorOf(ListKind::Friends);
        QString pasted;
        for (int i = 0; i < 10000; ++i)
            pasted += QString("  friend%1@example.org%2").arg(i).arg(i % 2 ? "\r\n" : "\n\n");
        QApplication::clipboard()->setText(pasted);
        editor->ListBox->setFocus();
        QTest::keySequence(editor->ListBox, QKeySequence::Paste);
        QCOMPARE(editor->ListBox->count(), 10000);
        QCOMPARE(editor->ListBox->item(0)->text(), QString("friend0@example.org"));
        QCOMPARE(editor->ListBox->item(9999)->text(), QString("friend9999@example.org"));
        QCOMPARE(f.RecordsOnDisk("friend.csv"), 1);
        QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
        QCOMPARE(f.RecordsOnDisk("friend.csv"), 10001);
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 10001), std::string("friend9999@example.org"));

        QTest::keySequence(editor->ListBox, QKeySequence::Paste);
        QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
        QCOMPARE(f.RecordsOnDisk("friend.csv"), 10001);
        QCOMPARE(editor->ListBox->count(), 10000);

        // Several lines pasted into one line being edited: one line each.
        QListWidgetItem* item = editor->ListBox->item(0);
        item->setText("a@x\nb@x\r\n\nc@x");
        QCOMPARE(Lines(editor->ListBox).mid(0, 3), (QStringList{"a@x", "b@x", "c@x"}));
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
    }

    // "Add  to Good Mails" writes the friends file while its editor is open:
    // the editor takes the new friend in, keeps the user's unsaved edit, and
    // Save changes the entry the user edited, not the one now at its place.
    void editorFollowsTheFileAndSavesByContent() {
        UiFixture f("friend.csv", "\"Friend\"\r\n\"Friends list\"\r\n\"a@x\"\r\n\"b@x\"\r\n");
        TForm1& w = f.Show();
        w.Lists().Show(ListKind::Friends);
        ListEditor* editor = w.Lists().EditorOf(ListKind::Friends);
        EditLine(editor->ListBox, 1, "bee@x");

        AddMail(w.App().BadGrid(), 1, 5, "new@x", "hello");
        w.App().BadGrid().ToggleCheck(1);  // ticked from the keyboard: the editor stays open
        QTest::mouseClick(Control<QPushButton>(w, "EncartaButton1"), Qt::LeftButton);
        QVERIFY(editor->isVisible());
        QCOMPARE(f.RecordsOnDisk("friend.csv"), 4);
        QTRY_COMPARE(Lines(editor->ListBox), (QStringList{"a@x", "bee@x", "new@x"}));

        // Another run removes a@x and puts c@x before b@x meanwhile.
        QVERIFY(WriteFile(f.DataFile("friend.csv"),
                          "\"Friend\"\r\n\"Friends list\"\r\n\"c@x\"\r\n\"b@x\"\r\n\"new@x\"\r\n"));
        QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
        QCOMPARE(f.RecordsOnDisk("friend.csv"), 4);
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 2), std::string("c@x"));
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 3), std::string("bee@x"));
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 4), std::string("new@x"));
        QCOMPARE(Lines(editor->ListBox), (QStringList{"c@x", "bee@x", "new@x"}));
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
    }
};

QTEST_MAIN(TestListEditors)
#include "test_listeditors.moc"
