// The five list editors of the Edit menu as a user meets them: open from the
// menu, edit a line in place, Add, Delete, Save, help, close; the title record
// always stays and a failed save is reported.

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

QPushButton* MenuItem(TForm1& w, const QString& name) {
    return w.EditPanel->findChild<QPushButton*>(name);
}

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
    QTRY_COMPARE(item->text(), text);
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
        w.HelpWindow()->hide();
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton12"), Qt::LeftButton);
        QTest::mouseClick(w.Edit, Qt::LeftButton);
        QTest::mouseClick(MenuItem(w, menuItem), Qt::LeftButton);
        ListEditor* editor = w.ListEditorOf(kind);
        QVERIFY(editor->isVisible());
        QVERIFY(!w.EditPanel->isVisible());
        QVERIFY(!editor->Title->text().isEmpty());
        QCOMPARE(Lines(editor->ListBox), QStringList{title});

        // Add twice without editing: two new entries, saved at once.
        QTest::mouseClick(editor->AddButton, Qt::LeftButton);
        QTest::mouseClick(editor->AddButton, Qt::LeftButton);
        QCOMPARE(Lines(editor->ListBox), (QStringList{title, newEntry, newEntry}));
        QCOMPARE(f.RecordsOnDisk(file), 3);
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 3), newEntry.toStdString());

        // Edit in place, then Save: the record of that line takes the text.
        EditLine(editor->ListBox, 1, "first");
        EditLine(editor->ListBox, 2, "second");
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 2), newEntry.toStdString());  // only on Save
        QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 2), std::string("first"));
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 3), std::string("second"));

        // Delete: the title line stays whatever is selected.
        editor->ListBox->setCurrentRow(0);
        QTest::mouseClick(editor->DeleteButton, Qt::LeftButton);
        QCOMPARE(f.RecordsOnDisk(file), 3);
        editor->ListBox->setCurrentRow(1);
        QTest::mouseClick(editor->DeleteButton, Qt::LeftButton);
        QCOMPARE(Lines(editor->ListBox), (QStringList{title, "second"}));
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 1), title.toStdString());
        QCOMPARE(f.OnDisk(file, fieldName.c_str(), 2), std::string("second"));
        QCOMPARE(f.RecordsOnDisk(file), 2);

        // An edit not saved is lost by Add, which refills from the file.
        EditLine(editor->ListBox, 1, "unsaved");
        QTest::mouseClick(editor->AddButton, Qt::LeftButton);
        QCOMPARE(Lines(editor->ListBox), (QStringList{title, "second", newEntry}));

        QTest::mouseClick(editor->HelpButton, Qt::LeftButton);
        QVERIFY(w.HelpWindow()->isVisible());
        QCOMPARE(w.HelpWindow()->Text(), w.LanguageText(helpText));
        QVERIFY(!w.LanguageText(helpText).isEmpty());

        QTest::mouseClick(editor->CloseButton, Qt::LeftButton);
        QVERIFY(!editor->isVisible());
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
    }

    void friendsSelectSeveralUntilFirstAdd() {
        UiFixture f([](const QString& data) {
            QVERIFY(
                WriteFile(data + "/friend.csv",
                          "\"Friend\"\r\n\"Friends list\"\r\n\"a@x\"\r\n\"b@x\"\r\n\"c@x\"\r\n\"d@x\"\r\n"));
        });
        TForm1& w = f.Show();
        w.ShowListEditor(ListKind::Friends);
        ListEditor* editor = w.ListEditorOf(ListKind::Friends);
        QCOMPARE(editor->ListBox->selectionMode(), QAbstractItemView::ExtendedSelection);
        for (int row : {0, 1, 3, 4})
            editor->ListBox->item(row)->setSelected(true);
        QTest::mouseClick(editor->DeleteButton, Qt::LeftButton);
        QCOMPARE(Lines(editor->ListBox), (QStringList{"Friends list", "b@x"}));
        QTest::mouseClick(editor->AddButton, Qt::LeftButton);
        QCOMPARE(editor->ListBox->selectionMode(), QAbstractItemView::SingleSelection);
    }

    // Entries the learning moves add while the editor is closed show when it opens;
    // an entry that is no UTF-8 keeps its bytes through a Save.
    void showRereadsFriendsAndKeepsBytes() {
        UiFixture f([](const QString& data) {
            QVERIFY(WriteFile(data + "/friend.csv", "\"Friend\"\r\n\"Friends list\"\r\n\"caf\xe9@x\"\r\n"));
        });
        TForm1& w = f.Show();
        QVERIFY(WriteFile(f.DataFile("friend.csv"),
                          "\"Friend\"\r\n\"Friends list\"\r\n\"caf\xe9@x\"\r\n\"new@x\"\r\n"));
        w.ShowListEditor(ListKind::Friends);
        ListEditor* editor = w.ListEditorOf(ListKind::Friends);
        QCOMPARE(Lines(editor->ListBox),
                 (QStringList{"Friends list", QString::fromLatin1("caf\xe9@x"), "new@x"}));
        QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 2), std::string("caf\xe9@x"));
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 3), std::string("new@x"));
    }

    void failedSaveIsReported() {
        UiFixture f;
        TForm1& w = f.Show();
        w.ShowListEditor(ListKind::GoodWords);
        ListEditor* editor = w.ListEditorOf(ListKind::GoodWords);
        // A folder where the file was: no save can replace it.
        QVERIFY(QFile::remove(f.DataFile("good.csv")));
        QVERIFY(QDir().mkpath(f.DataFile("good.csv") + "/keep"));
        QTest::mouseClick(editor->AddButton, Qt::LeftButton);
        QCOMPARE(f.Errors.size(), 1);
        QVERIFY2(f.Errors.first().contains("good.csv"), qPrintable(f.Errors.first()));
        QCOMPARE(Lines(editor->ListBox), QStringList{"Good words"});  // the list is as before
    }

    void oneEditorAtATimeAndHidePanelsClosesThem() {
        UiFixture f;
        TForm1& w = f.Show();
        w.ShowListEditor(ListKind::Friends);
        w.ShowListEditor(ListKind::BadWords);
        QVERIFY(!w.ListEditorOf(ListKind::Friends)->isVisible());
        QVERIFY(w.ListEditorOf(ListKind::BadWords)->isVisible());
        w.SettingsClick();
        QVERIFY(!w.ListEditorOf(ListKind::BadWords)->isVisible());
        w.ShowListEditor(ListKind::Aliases);
        w.HidePanels();
        for (const ListEditorDesign& design : ListEditorDesigns())
            QVERIFY(!w.ListEditorOf(design.Kind)->isVisible());
    }

    void tenThousandEntriesOpen() {
        UiFixture f([](const QString& data) {
            QByteArray csv = "\"Bad\"\r\n\"Bad words\"\r\n";
            for (int i = 0; i < 10000; ++i)
                csv += "\"word" + QByteArray::number(i) + "\"\r\n";
            QVERIFY(WriteFile(data + "/bad.csv", csv));
        });
        TForm1& w = f.Show();
        w.ShowListEditor(ListKind::BadWords);
        QListWidget* list = w.ListEditorOf(ListKind::BadWords)->ListBox;
        QCOMPARE(list->count(), 10001);
        QVERIFY(list->uniformItemSizes());
        list->scrollToBottom();
        QCOMPARE(list->item(10000)->text(), QString("word9999"));
    }
};

QTEST_MAIN(TestListEditors)
#include "test_listeditors.moc"
