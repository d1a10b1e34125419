// The main window without a mouse: Tab through every panel, Alt+letter
// mnemonics that never collide, the File menu's shortcuts, F1 and Enter.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "i18n/languages.h"
#include "support/testfiles.h"
#include "ui/helpwindow.h"
#include "ui/keyboard.h"
#include "ui/listeditor.h"
#include "uifixture.h"

namespace {

// Returns the lower-cased character after the first single '&', stepping over "&&" pairs; for "Q
// && &A" the pair at index 2 is skipped and 'a' is returned. A trailing '&' or no mark gives a
// null QChar.
QChar MnemonicOf(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&') continue;
        if (caption[i + 1] != u'&') return caption[i + 1].toLower();
        ++i;
    }
    return {};
}

// The window must be active for key clicks to reach its focus widget; QVERIFY fails if activation
// does not arrive in time.
void MakeActive(QWidget& window) {
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Every panel a keyboard user opens, with its buttons.
void PanelRows() {
    // Shared by the Tab test as its data; each row name is the panel's object name, used both to
    // open it and to look it up.
    QTest::addColumn<QString>("panel");
    for (const char* panel : {"FilePanel", "EditPanel", "SettingsPanel", "UserShowPanel", "UserPanel", "FriendPanel",
                              "AliasPanel", "FriendPanel1"})
        QTest::newRow(panel) << QString::fromLatin1(panel);
}

}  // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private slots:
    // caption is the text to mark, english its English caption, taken the letters already used,
    // expected the marked result. For Japanese the letter is appended as " (&S)" before trailing
    // blanks; with 's' taken the next letter of "Save", 'a', is used, and with no English caption
    // and 'a' taken, 'b'. With every letter taken the caption stays unmarked.
    void mnemonicPicksAFreeLetter_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first letter") << "Save" << "Save" << "" << "&Save";
        QTest::newRow("next word start") << "Delete selected" << "" << "d" << "Delete &selected";
        QTest::newRow("any letter") << "Add" << "" << "a" << "A&dd";
        QTest::newRow("blanks kept") << "Save             " << "" << "" << "&Save             ";
        QTest::newRow("own mark kept") << "&Show/Hide" << "" << "" << "&Show/Hide";
        QTest::newRow("literal ampersand") << "Q & A" << "" << "q" << "Q && &A";
        QTest::newRow("german umlaut") << "Öffnen" << "" << "" << "&Öffnen";
        QTest::newRow("arabic letter") << "حفظ" << "Save" << "" << "&حفظ";
        QTest::newRow("japanese takes the English letter") << "保存      " << "Save" << "" << "保存 (&S)      ";
        QTest::newRow("japanese long vowel mark is no letter") << "メール" << "Mail" << "" << "メール (&M)";
        QTest::newRow("japanese, English letter taken") << "保存" << "Save" << "s" << "保存 (&A)";
        QTest::newRow("nothing free") << "ab" << "" << "ab" << "ab";
        QTest::newRow("japanese without an English caption") << "サインイン…" << "" << "a" << "サインイン… (&B)";
    }
    void mnemonicPicksAFreeLetter() {
        QFETCH(QString, caption);
        QFETCH(QString, english);
        QFETCH(QString, taken);
        QFETCH(QString, expected);
        // The used set is built one character per letter of taken, so "ab" marks both 'a' and 'b'
        // as used.
        QSet<QChar> used;
        for (QChar c : taken)
            used.insert(c);
        const QString marked = WithMnemonic(caption, english, used);
        QCOMPARE(marked, expected);
        // The caption is marked a second time to show WithMnemonic is idempotent, and
        // WithoutMnemonic must undo any change it made.
        QCOMPARE(WithMnemonic(marked, english, used), marked);  // applying again changes nothing
        if (marked != caption) QCOMPARE(WithoutMnemonic(marked), caption);
    }

    // Opening a panel puts the keyboard in it; Tab then reaches each of its
    // controls once, the close button last, and comes back round.
    void tabReachesEveryButtonOfAPanel_data() { PanelRows(); }
    void tabReachesEveryButtonOfAPanel() {
        QFETCH(QString, panel);
        UiFixture f;
        TForm1& w = f.Show();
        // All panels are hidden first so the panel opened next is the only one on screen when the
        // focus is checked.
        w.HidePanels();
        MakeActive(w);
        OpenPanel(w, panel);
        QWidget* open = Control<QWidget>(*f.Window, qPrintable(panel));
        QVERIFY(open->isVisible());
        QVERIFY2(w.focusWidget() && open->isAncestorOf(w.focusWidget()), qPrintable(panel));

        QList<QWidget*> visited;
        // Tab is pressed until the focus returns to a widget already visited, so the cycle ends
        // without that widget being added twice; the cap of 40 ends a cycle that never closes.
        for (int press = 0; press < 40 && !visited.contains(w.focusWidget()); ++press) {
            visited << w.focusWidget();
            QTest::keyClick(w.focusWidget(), Qt::Key_Tab);
        }
        for (QAbstractButton* button : open->findChildren<QAbstractButton*>()) {
            // Hidden, disabled and check-box buttons are left out of the must-reach check.
            if (!button->isVisibleTo(open) || !button->isEnabled() || qobject_cast<QCheckBox*>(button)) continue;
            QStringList names;
            for (QWidget* each : visited)
                names << each->objectName();
            QVERIFY2(visited.contains(button), qPrintable(panel + ": " + button->objectName() + " not in " + names.join(' ')));
        }
        // Close buttons are recognised by their "role" property being "close", not by their names.
        auto closes = open->findChildren<QToolButton*>();
        for (QToolButton* close : closes)
            if (close->property("role").toString() == "close") {
                const qsizetype at = visited.indexOf(close);
                // Nothing after the close button in Tab order may belong to the panel, which makes
                // it the panel's last stop before the focus leaves or wraps round.
                QVERIFY(at >= 0);
                // Everything of the panel comes before its close button.
                for (qsizetype i = at + 1; i < visited.size(); ++i)
                    QVERIFY2(!open->isAncestorOf(visited[i]), qPrintable(visited[i]->objectName()));
            }
    }

    // In every shipped language, the buttons on screen together have letters of their own.
    void mnemonicsNeverCollide_data() {
        QTest::addColumn<QString>("language");
        for (const char* code : {"en", "de", "ja", "ar", "tr"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void mnemonicsNeverCollide() {
        QFETCH(QString, language);
        // The fixture callback copies each listed language file from the program's data folder
        // into the test's data folder before the window starts, so every language can be chosen.
        UiFixture f([](const QString& data) {
            for (const LanguageInfo& info : Languages()) {
                const QString name = QString::fromLatin1(info.FileName.data(), info.FileName.size());
                QVERIFY(QFile::copy(QApplication::applicationDirPath() + "/data/" + name, data + "/" + name));
            }
        });
        TForm1& w = f.Show();
        const LanguageInfo* info = LanguageByCode(language.toStdString());
        const QString name = QString::fromUtf8(info->DisplayName.data(), info->DisplayName.size());
        QTest::mouseClick(Control<QPushButton>(w, "Settings1"), Qt::LeftButton);
        Control<QComboBox>(w, "ComboLng")->setCurrentText(name);
        // setCurrentText does not emit textActivated, which Qt emits only on user selection, so
        // the signal is raised by hand before the settings are saved.
        emit Control<QComboBox>(w, "ComboLng")->textActivated(name);
        QTest::mouseClick(Control<QPushButton>(w, "SaveSettings"), Qt::LeftButton);

        const QList<QAbstractButton*> menuBar{
            Control<QPushButton>(w, "File"), Control<QPushButton>(w, "Edit"),
            Control<QPushButton>(w, "Settings1"), Control<QPushButton>(w, "EncartaButton11")};
        const QList<QAbstractButton*> side{
            Control<QPushButton>(w, "EncartaButton1"), Control<QPushButton>(w, "EncartaButton2"),
            Control<QPushButton>(w, "DelSelButton"), Control<QPushButton>(w, "HideHint")};
        // The first group is the menu bar together with the side buttons, all on screen at once.
        QList<QList<QAbstractButton*>> groups{menuBar + side};
        QStringList panels{"FilePanel", "EditPanel", "UserShowPanel", "UserPanel", "SettingsPanel", "FriendPanel1"};
        // Each ListEditor adds its own panel by object name to the panels checked below.
        for (ListEditor* editor : w.findChildren<ListEditor*>())
            panels << editor->objectName();
        // A panel's buttons may share a letter with the side buttons (the
        // focus then moves between the two), never with the menu bar or each other.
        for (const QString& panel : panels) {
            // Each panel is checked with the menu bar only, since the side buttons may share its
            // letters.
            QList<QAbstractButton*> together = menuBar;
            for (QPushButton* button :
                 Control<QWidget>(*f.Window, qPrintable(panel))->findChildren<QPushButton*>())
                together << button;
            groups << together;
        }
        for (const QList<QAbstractButton*>& together : groups) {
            QMap<QChar, QString> owner;
            for (QAbstractButton* button : together) {
                // A menu entry with a shortcut of its own may do without a letter.
                if (WithoutMnemonic(button->text()).trimmed().isEmpty() ||
                    button->findChild<QLabel*>(button->objectName() + "Keys"))
                    continue;
                const QChar letter = MnemonicOf(button->text());
                QVERIFY2(!letter.isNull(), qPrintable(language + ": " + button->text()));
                // The letter already in owner names the first button holding it, so a clash
                // reports both captions.
                QVERIFY2(!owner.contains(letter),
                         qPrintable(language + ": " + owner.value(letter) + " and " + button->text()));
                owner.insert(letter, button->text());
            }
        }
    }

    void fileMenuShowsTheShortcutsThatWork() {
        UiFixture f;
        TForm1& w = f.Show();
        w.HidePanels();
        MakeActive(w);
        // The menu label must show F5 as the platform writes it, matching the key pressed below.
        QCOMPARE(Control<QLabel>(w, "FileCleanKeys")->text(), QKeySequence(Qt::Key_F5).toString(QKeySequence::NativeText));
        QVERIFY(!Control<QLabel>(w, "FileDeleteKeys")->text().isEmpty());
        QVERIFY(!Control<QLabel>(w, "FileDisconnectKeys")->text().isEmpty());
        QTest::mouseClick(Control<QPushButton>(w, "File"), Qt::LeftButton);
        QVERIFY(Control<QPushButton>(w, "FileClean")->isEnabled());
        QVERIFY(!Control<QPushButton>(w, "FileDisconnect")->isEnabled());  // nothing to disconnect from

        // F5 cleans mails; the account still has no address, so the account editor opens.
        QVERIFY(!Control<QFrame>(w, "UserPanel")->isVisible());
        // F5 is sent to the window itself with the File menu open, and closes that menu.
        QTest::keyClick(&w, Qt::Key_F5);
        QVERIFY(!Control<QFrame>(w, "FilePanel")->isVisible());
        QVERIFY(Control<QFrame>(w, "UserPanel")->isVisible());
    }

    // F1 shows the help of the panel the keyboard is in.
    void f1ShowsTheHelpOfTheFocusedPanel() {
        UiFixture f;
        TForm1& w = f.Show();
        w.HidePanels();
        MakeActive(w);
        // Showing the editor is what puts the focus inside it; the next line relies on that.
        w.Lists().Show(ListKind::GoodWords);
        ListEditor* editor = w.Lists().EditorOf(ListKind::GoodWords);
        QVERIFY(editor->isAncestorOf(w.focusWidget()));
        // F1 goes to the focused widget, so the help chosen depends on where the focus sits, not
        // on a clicked panel.
        QTest::keyClick(w.focusWidget(), Qt::Key_F1);
        QVERIFY(w.Help().Window()->isVisible());
        QCOMPARE(w.Help().Window()->Text(), w.LanguageText(TextId::GoodWordsHelp));
    }

    // Enter on a focused button presses that button, not the panel's Save.
    void enterPressesTheFocusedButton() {
        UiFixture f;
        TForm1& w = f.Show();
        w.HidePanels();
        MakeActive(w);
        w.Lists().Show(ListKind::BadWords);
        ListEditor* editor = w.Lists().EditorOf(ListKind::BadWords);
        const int before = editor->ListBox->count();
        // Focus is set with a Tab reason to match a keyboard user reaching the button.
        editor->AddButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(editor->AddButton, Qt::Key_Return);
        QCOMPARE(editor->ListBox->count(), before + 1);
        // The editor stays open, and the added row shows that Return triggered Add rather than
        // another button.
        QVERIFY(editor->isVisible());
    }
};

// QTEST_MAIN creates the QApplication that the window and key events need.
QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
