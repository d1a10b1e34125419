// The main window as a window: it grows with the grids taking the space and is
// exactly as built at its design size; the account editor's hints and port;
// questions before what cannot be undone; the columns fit what they show; the
// word picker stays open while mails are ticked.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>

#include "i18n/languages.h"
#include "ui/logwindow.h"
#include "uifixture.h"

namespace {

// Copies every shipped language file into `data`.
void InstallLanguages(const QString& data) {
    for (const LanguageInfo& language : Languages()) {
        const QString name = QString::fromLatin1(language.FileName.data(), language.FileName.size());
        QVERIFY(QFile::copy(QApplication::applicationDirPath() + "/data/" + name, data + "/" + name));
    }
}

void SwitchLanguage(TForm1& w, const char* code) {
    const LanguageInfo* info = LanguageByCode(code);
    const QString name = QString::fromUtf8(info->DisplayName.data(), info->DisplayName.size());
    QTest::mouseClick(Control<QPushButton>(w, "Settings1"), Qt::LeftButton);
    Control<QComboBox>(w, "ComboLng")->setCurrentText(name);
    emit Control<QComboBox>(w, "ComboLng")->textActivated(name);
    QTest::mouseClick(Control<QPushButton>(w, "SaveSettings"), Qt::LeftButton);
}

// Where every named control is, relative to the window.
QMap<QString, QRect> Places(const QWidget& window) {
    QMap<QString, QRect> places;
    for (const QWidget* child : window.findChildren<QWidget*>()) {
        if (child->objectName().isEmpty() || !child->isVisibleTo(&window)) continue;
        places.insert(child->objectName() + "@" + QString::number(quintptr(child), 16),
                      QRect(child->mapTo(&window, QPoint()), child->size()));
    }
    return places;
}

void AddBadMail(MailGrid& grid, int number, int reason, int size, const char* messageId) {
    MailSummary mail;
    mail.MailNumber = number;
    mail.MailSize = size;
    mail.MailFrom = "x@spam.example";
    mail.MailSubject = "Cheap pills now";
    mail.MailTo = "me@example.com";
    mail.MailDate = "2026-12-16";
    WriteMailRow(grid, GridSide::Bad, mail, reason, std::string(messageId));
}

// The text of the model's cell, and whether the column shows it whole.
bool ShownWhole(QTableView* view, int row, int col) {
    const QString text = view->model()->index(row, col).data().toString();
    return view->fontMetrics().horizontalAdvance(text) < view->columnWidth(col) - 2;
}

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void growsWithTheGridsAndIsAsBuiltAtTheDesignSize() {
        UiFixture f;
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton12"), Qt::LeftButton);
        QCOMPARE(w.size(), QSize(TForm1::ClientWidth, TForm1::ClientHeight));
        QCOMPARE(w.minimumSize(), w.size());
        const QMap<QString, QRect> design = Places(w);
        auto* good = Control<QTableView>(w, "GoodGrid");
        auto* bad = Control<QTableView>(w, "BadGrid");
        const QRect goodAt = good->geometry();
        const QRect badAt = bad->geometry();
        const int subject = good->columnWidth(ColSubject);

        w.resize(TForm1::ClientWidth + 200, TForm1::ClientHeight + 301);
        QCOMPARE(good->width(), goodAt.width() + 200);
        QCOMPARE(bad->width(), badAt.width() + 200);
        QCOMPARE(good->height() + bad->height(), goodAt.height() + badAt.height() + 301);
        QVERIFY(good->height() >= goodAt.height() + 150 && bad->height() >= badAt.height() + 150);
        QVERIFY(bad->geometry().top() > good->geometry().bottom());
        QVERIFY(good->columnWidth(ColSubject) > subject);  // the text columns take the width
        QCOMPARE(Control<QStatusBar>(w, "StatusBar1")->geometry().bottom(), w.height() - 1);
        QCOMPARE(Control<QStatusBar>(w, "StatusBar1")->width(), w.width());
        QCOMPARE(Control<QPushButton>(w, "CurAccount")->mapTo(&w, QPoint()).x() + 262, w.width() - 6);
        QCOMPARE(Control<QToolButton>(w, "Exit")->mapTo(&w, QPoint()).x() + 28 + 4, w.width());
        // Each caption over its column.
        QCOMPARE(Control<QLabel>(*f.Window, "Label37")->x(),
                 good->x() + good->frameWidth() + good->columnViewportPosition(ColTo) + 3);

        // Smaller than designed it never gets; back at the design size all is as built.
        w.resize(400, 300);
        QCOMPARE(w.size(), QSize(TForm1::ClientWidth, TForm1::ClientHeight));
        QCOMPARE(Places(w), design);
    }

    // The title strip's double click maximises and restores; the right edge pulls the window wider.
    void maximisedByTheTitleAndResizedByTheEdge() {
        UiFixture f;
        TForm1& w = f.Show();
        QWidget* strip = Control<QWidget>(w, "Image4");
        QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(500, 15));
        QTRY_VERIFY(w.isMaximized());
        QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(500, 15));
        QTRY_VERIFY(!w.isMaximized());

        QWidget* right = nullptr;
        for (QWidget* edge : w.findChildren<QWidget*>("ResizeEdge"))
            if (edge->cursor().shape() == Qt::SizeHorCursor) right = edge;
        QVERIFY(right && right->isVisible());
        QCOMPARE(right->geometry().right(), w.width() - 1);
        const QPoint grip(2, 100);
        QTest::mousePress(right, Qt::LeftButton, {}, grip);
        QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(120, 0)),
                         QPointF(right->mapToGlobal(grip + QPoint(120, 0))), Qt::NoButton, Qt::LeftButton,
                         {});
        QApplication::sendEvent(right, &move);
        QTest::mouseRelease(right, Qt::LeftButton, {}, grip + QPoint(120, 0));
        QCOMPARE(w.width(), TForm1::ClientWidth + 120);
        QCOMPARE(Control<QTableView>(w, "GoodGrid")->width(), 868 + 120);
    }

    // The fields of the account a new folder holds show hints, not text: typing
    // replaces the hint, and no stand-in value is saved.
    void hintsAreNeverTakenAsValues() {
        UiFixture f;
        TForm1& w = f.Show();
        const std::pair<const char*, TextId> fields[] = {{"ServerEdit", TextId::ServerPlaceholder},
                                                         {"EmailEdit", TextId::EmailPlaceholder},
                                                         {"UsernameEdit", TextId::UsernamePlaceholder},
                                                         {"PasswordEdit", TextId::PasswordPlaceholder}};
        for (const auto& [name, hint] : fields) {
            QCOMPARE(Control<QLineEdit>(w, name)->text(), QString());
            QCOMPARE(Control<QLineEdit>(w, name)->placeholderText(), w.LanguageText(hint));
            QVERIFY(!w.LanguageText(hint).isEmpty());
        }
        QTest::keyClicks(Control<QLineEdit>(w, "UsernameEdit"), "X");
        QCOMPARE(Control<QLineEdit>(w, "UsernameEdit")->text(), QString("X"));
        QTest::mouseClick(Control<QPushButton>(w, "SaveButton"), Qt::LeftButton);
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
        QCOMPARE(f.OnDisk("users.csv", "Username"), std::string("X"));
        for (const char* field : {"Server", "Email", "Password"})
            QCOMPARE(f.OnDisk("users.csv", field), std::string());

        // An account the user entered shows its values.
        QTest::mouseClick(Control<QPushButton>(w, "CurAccount"), Qt::LeftButton);
        Control<QTableWidget>(w, "MailGrid")->cellClicked(0, 0);
        QCOMPARE(Control<QLineEdit>(w, "UsernameEdit")->text(), QString("X"));
    }

    void portTakesDigitsOnly() {
        UiFixture f;
        TForm1& w = f.Show();
        auto* port = Control<QLineEdit>(w, "PortEdit");
        port->clear();
        QTest::keyClicks(port, "9a9-5b");
        QCOMPARE(port->text(), QString("995"));
        QTest::mouseClick(Control<QPushButton>(w, "SaveButton"), Qt::LeftButton);
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
        QCOMPARE(f.OnDisk("users.csv", "Port"), std::string("995"));
    }

    // What typing cannot give but a paste or an old file can: refused on Save with a word on what a port is.
    void portOutOfRangeIsRefused_data() {
        QTest::addColumn<QString>("typed");
        for (const char* text : {"0", "65536", "99999", "", "11o", " "})
            QTest::newRow(text[0] ? text : "empty") << QString::fromLatin1(text);
    }
    void portOutOfRangeIsRefused() {
        QFETCH(QString, typed);
        UiFixture f;
        TForm1& w = f.Show();
        Control<QLineEdit>(w, "PortEdit")->setText(typed);
        QTest::mouseClick(Control<QPushButton>(w, "SaveButton"), Qt::LeftButton);
        QCOMPARE(f.Errors, QStringList{w.LanguageText(TextId::PortInvalid)});
        QCOMPARE(f.OnDisk("users.csv", "Port"), std::string("110"));
        QVERIFY(Control<QFrame>(w, "UserPanel")->isVisible());
    }

    void destructiveActionsAskFirst_data() {
        QTest::addColumn<bool>("account");  // else: Clear Log
        QTest::addColumn<bool>("answer");
        QTest::newRow("clear log, yes") << false << true;
        QTest::newRow("clear log, no") << false << false;
        QTest::newRow("account, yes") << true << true;
        QTest::newRow("account, no") << true << false;
    }
    void destructiveActionsAskFirst() {
        QFETCH(bool, account);
        QFETCH(bool, answer);
        UiFixture f([](const QString& data) {
            InstallLanguages(data);
            QVERIFY(WriteFile(data + "/log.csv",
                              "\"Event\",\"Time\",\"Subject\"\r\n"
                              "\"Auto delete\",\"13:41:34  2026-12-16\",\"Win big\"\r\n"));
            QVERIFY(WriteFile(data + "/users.csv",
                              "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n"
                              "\"pop.one\",\"one@example.org\",\"one\",\"\",\"110\"\r\n"
                              "\"pop.two\",\"two@example.org\",\"two\",\"\",\"110\"\r\n"));
        });
        f.ConfirmAnswer = answer;
        TForm1& w = f.Show();
        if (account) {
            QTest::mouseClick(Control<QPushButton>(w, "CurAccount"), Qt::LeftButton);
            Control<QTableWidget>(w, "MailGrid")->cellClicked(1, 0);
            QTest::mouseClick(Control<QPushButton>(w, "DeleteEncartaButton"), Qt::LeftButton);
            QCOMPARE(f.Confirmations,
                     QStringList{w.LanguageText(TextId::ConfirmDeleteAccount).arg(2).arg("two@example.org")});
            QCOMPARE(f.RecordsOnDisk("users.csv"), answer ? 1 : 2);
            QCOMPARE(f.State.Account.AccountRow, answer ? 1 : 2);
            if (answer) {  // the status line says it, and again in a language switched to
                const QString english = w.LanguageText(TextId::AccountDeleted) + "2";
                QCOMPARE(w.StatusText(), english);
                QTest::mouseClick(Control<QToolButton>(w, "FrButton"), Qt::LeftButton);
                QCOMPARE(w.StatusText(), w.LanguageText(TextId::AccountDeleted) + "2");
                QVERIFY(w.StatusText() != english);
            }
            // Account 1 is never deleted, so nothing asks.
            Control<QTableWidget>(w, "MailGrid")->cellClicked(0, 0);
            QTest::mouseClick(Control<QPushButton>(w, "DeleteEncartaButton"), Qt::LeftButton);
            QCOMPARE(f.Confirmations.size(), 1);
        } else {
            QTest::mouseClick(Control<QPushButton>(w, "File"), Qt::LeftButton);
            QTest::mouseClick(Control<QPushButton>(w, "ClearLog1"), Qt::LeftButton);
            QCOMPARE(f.Confirmations, QStringList{w.LanguageText(TextId::ConfirmClearLog)});
            QCOMPARE(f.RecordsOnDisk("log.csv"), answer ? 0 : 1);
        }
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
    }

    // Ticking mails opens no panel, so the word picker stays with its words.
    void wordPickerStaysOpenWhileTicking() {
        UiFixture f;
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton12"), Qt::LeftButton);
        for (int n = 1; n <= 3; ++n)
            AddBadMail(w.App().BadGrid(), n, 5, 2048, "x");
        auto* bad = Control<QTableView>(w, "BadGrid");
        DoubleClickCell(bad, 1, ColSubject);
        QWidget* picker = Control<QWidget>(w, "AdvPanel4");
        QVERIFY(picker->isVisible());
        ClickCell(bad, 2, ColCheck);
        ClickCell(bad, 3, ColCheck);
        QVERIFY(w.App().BadGrid().IsChecked(2) && w.App().BadGrid().IsChecked(3));
        QVERIFY(picker->isVisible());
        QCOMPARE(Control<QListWidget>(w, "PickListBox")->count(), 4);
        // A click elsewhere still closes it.
        ClickCell(bad, 2, ColSubject);
        QVERIFY(!picker->isVisible());
    }

    // The narrow columns show their values whole, and every caption stays
    // within its column in every language, right-to-left too.
    void columnsFitValuesAndCaptions_data() {
        QTest::addColumn<QString>("language");
        for (const char* code : {"en", "de", "ja", "ar", "fi"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void columnsFitValuesAndCaptions() {
        QFETCH(QString, language);
        UiFixture f(InstallLanguages);
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton12"), Qt::LeftButton);
        SwitchLanguage(w, language.toLatin1().constData());
        AddBadMail(w.App().BadGrid(), 1, 14, 23456789, "x");
        AddBadMail(w.App().BadGrid(), 2, 5, 2048, "x");
        MailSummary good;
        good.MailNumber = 3;
        good.MailSize = 512000;
        good.MailId = "<CAFx20261216.9@mail";
        WriteMailRow(w.App().GoodGrid(), GridSide::Good, good, 4, good.MailId);

        for (QTableView* view : {Control<QTableView>(w, "BadGrid"), Control<QTableView>(w, "GoodGrid")}) {
            for (int col : {ColReason, ColSize, ColNumber, ColSizeK, ColDate})
                QVERIFY2(ShownWhole(view, 0, col),
                         qPrintable(view->objectName() + " column " + QString::number(col)));
        }
        QVERIFY(ShownWhole(Control<QTableView>(w, "GoodGrid"), 0, ColMarker));

        // The grid titles space their letters, except in Arabic, whose letters must join.
        for (const char* title : {"Label8", "Label9"})
            QCOMPARE(Control<QLabel>(w, title)->font().letterSpacing() == 0, language == "ar");

        const char* const captions[2][5] = {{"Label32", "Label36", "Label37", "Label38", "Label39"},
                                            {"Label40", "Label41", "Label42", "Label43", "Label44"}};
        const int columns[5] = {ColFrom, ColSubject, ColTo, ColSizeK, ColDate};
        for (int side = 0; side < 2; ++side) {
            auto* view = Control<QTableView>(w, side ? "BadGrid" : "GoodGrid");
            for (int i = 0; i < 5; ++i) {
                auto* caption = Control<QLabel>(*f.Window, captions[side][i]);
                const int lineLeft =
                    view->x() + view->frameWidth() + view->columnViewportPosition(columns[i]);
                const int lineRight = lineLeft + view->columnWidth(columns[i]);
                const QString where = caption->objectName() + " " + caption->text();
                QVERIFY2(caption->x() > lineLeft && caption->geometry().right() < lineRight,
                         qPrintable(where));
                // The whole caption fits (Size and Date grow for it; the text columns are wide).
                QVERIFY2(caption->fontMetrics().horizontalAdvance(caption->text()) <= caption->width(),
                         qPrintable(where));
            }
        }
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
