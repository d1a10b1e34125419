// The activity log window (View Log, Clear Log, opening a backup copy from a
// line) and help (the help buttons' texts in the help window, the manual).

#include <QDir>
#include <QRegularExpression>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include "autopilot/logbook.h"
#include "ui/helpwindow.h"
#include "ui/logwindow.h"
#include "ui/msgwindow.h"
#include "ui/safetextbrowser.h"
#include "uifixture.h"

namespace {

// Collects the item texts in row order, so a whole window can be checked in one QCOMPARE.
QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// Clicks and then double-clicks the centre of the row's rectangle, as a user's double click
// arrives; the lists here are short, so no scrolling is done.
void DoubleClickLine(QListWidget* list, int row) {
    const QPoint centre = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

// A heading record and five events. Rows 1 and 3 name no mail, row 2 has a backup copy, row 4 has
// none, and row 5's subject is a relative path.
const QByteArray LogCsv =
    "\"Event\",\"Time\",\"Subject\"\r\n"
    "\"Autopilot Start ***************\",\"13:41:30\",\"2026-12-16\"\r\n"
    "\"Auto delete   \",\"13:41:34\",\"2026-12-16 Win big\"\r\n"
    "\"Autopilot Error\",\"13:45:34\",\"Not connected\"\r\n"
    "\"Auto delete   \",\"13:49:34\",\"2026-12-16 gone\"\r\n"
    "\"Auto delete   \",\"13:49:35\",\"../../data/users\"\r\n";

// The raw mail stored as row 2's backup copy. Its body and Subject header must show in the message
// window, and msg.eml must match it byte for byte.
const QByteArray Copy = "From: x@spam.example\r\nSubject: Win big\r\n\r\nClaim your prize.\r\n";

}  // namespace

class TestLogAndHelp : public QObject {
    Q_OBJECT

private slots:
    void freshLogListsHeadingAndBlankLine() {
        UiFixture f;
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QToolButton>(w, "LogButton"), Qt::LeftButton);
        TFormLog* log = w.Log().Window();
        QVERIFY(log->isVisible());
        // With no events recorded, a line of four blanks follows the heading.
        QCOMPARE(Lines(log->LogListBox), (QStringList{LogHeading, "    "}));
        QCOMPARE(log->windowTitle(), w.LanguageText(104));
        // The heading names the double click that reads a mail.
        QCOMPARE(log->Label1->text(), w.LanguageText(TextId::LogWindowHint));
    }

    void clearLogLeavesTheHeading() {
        UiFixture f("log.csv", LogCsv);
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QToolButton>(w, "LogButton"), Qt::LeftButton);
        // The heading plus the five records of LogCsv.
        QCOMPARE(w.Log().Window()->LogListBox->count(), 6);
        // Under the heading's columns: event, time, date, subject.
        QCOMPARE(w.Log().Window()->LogListBox->item(2)->text(),
                 QString("Auto delete     13:41:34  2026-12-16     Win big"));
        // The window is hidden first, so the check below proves that Clear Log itself shows it
        // again.
        w.Log().Window()->hide();

        QTest::mouseClick(Control<QPushButton>(w, "File"), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(w, "ClearLog1"), Qt::LeftButton);
        QVERIFY(!Control<QFrame>(w, "FilePanel")->isVisible());
        QVERIFY(w.Log().Window()->isVisible());
        QCOMPARE(Lines(w.Log().Window()->LogListBox), QStringList{LogHeading});
        QFile file(f.DataFile("log.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only the column header record is left in the file, with its CRLF ending.
        QCOMPARE(file.readAll(), QByteArray("\"Event\",\"Time\",\"Subject\"\r\n"));
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
    }

    // Each line sets out event, time, date and subject under the heading's
    // columns; an encoded subject is shown decoded, the log keeps it as it is.
    void logLinesInColumns() {
        // The error record's subject field holds no date, and the delete record's subject is a
        // MIME encoded word.
        UiFixture f("log.csv",
                    "\"Event\",\"Time\",\"Subject\"\r\n"
                    "\"Autopilot Error\",\"23:49:59\",\"Not connected\"\r\n"
                    "\"Auto delete   \",\"23:50:01\",\"2026-12-16 =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\"\r\n");
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QToolButton>(w, "LogButton"), Qt::LeftButton);
        const QListWidget* list = w.Log().Window()->LogListBox;
        const QString heading = list->item(0)->text();
        const QString error = list->item(1)->text();
        const QString deleted = list->item(2)->text();
        // A line without a date fills the date column with blanks, so its subject starts at the
        // same column as on delete lines.
        QCOMPARE(error, QString("Autopilot Error 23:49:59                 Not connected"));
        QCOMPARE(deleted, QString::fromUtf8("Auto delete     23:50:01  2026-12-16     Grüße"));
        // For each column, the first non-blank character at or after the heading's column index
        // must sit at that index, so each value starts exactly under its heading word.
        for (const char* column : {"Time", "Date", "Subject"})
            QCOMPARE(deleted.indexOf(QRegularExpression("\\S", {}), heading.indexOf(column)), heading.indexOf(column));
        // LineBytes gives the record as stored: fields joined by single blanks, the event's
        // trailing blanks kept, and the subject still encoded.
        QCOMPARE(w.Log().Window()->LineBytes(2), std::string("Auto delete   23:50:01 2026-12-16 =?UTF-8?Q?Gr=C3=BC=C3=9Fe?="));
    }

    void doubleClickOpensTheBackupCopy() {
        UiFixture f("log.csv", LogCsv);
        QVERIFY(QDir().mkpath(f.Home.filePath("backup")));
        QVERIFY(WriteFile(f.Home.filePath("backup/2026-12-16 Win big.eml"), Copy));
        // A decoy outside the backup folder; row 5's relative-path subject must never bring it
        // into the message window.
        QVERIFY(WriteFile(f.Home.filePath("data/users.eml"), "not a backup copy"));
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QToolButton>(w, "LogButton"), Qt::LeftButton);
        QListWidget* list = w.Log().Window()->LogListBox;

        // Start, stop and error lines name no mail.
        DoubleClickLine(list, 1);
        DoubleClickLine(list, 3);
        // Neither double click opened the message window or reported anything.
        QVERIFY(!w.MessageWindow()->isVisible());
        QVERIFY(f.Errors.isEmpty());

        // Row 2's date and subject make up the name of the copy written above.
        DoubleClickLine(list, 2);
        TFormMsg* message = w.MessageWindow();
        QVERIFY(message->isVisible());
        QVERIFY(message->html2->toPlainText().contains("Claim your prize."));
        QVERIFY(message->Memo->toPlainText().contains("Subject: Win big"));
        // Opening a copy also writes its bytes to msg.eml in the home folder.
        QFile msg(f.Home.filePath("msg.eml"));
        QVERIFY(msg.open(QIODevice::ReadOnly));
        QCOMPARE(msg.readAll(), Copy);
        QVERIFY(f.Errors.isEmpty());

        // No copy was kept of this one; the name of the last leaves the folder.
        DoubleClickLine(list, 4);
        // A missing copy gives one error report, naming the file that was looked for.
        QCOMPARE(f.Errors.size(), 1);
        QVERIFY2(f.Errors.last().contains("2026-12-16 gone.eml"), qPrintable(f.Errors.last()));
        DoubleClickLine(list, 5);
        // Row 5 is refused with a report, and the decoy's text never reaches the window.
        QCOMPARE(f.Errors.size(), 2);
        QVERIFY(!message->html2->toPlainText().contains("not a backup copy"));
        // The heading names no file either.
        DoubleClickLine(list, 0);
        // Double-clicking the heading is also reported, making a third error.
        QCOMPARE(f.Errors.size(), 3);
    }

    // Each row gives a log line as the window stores it, with the backup folder "/b/" and the
    // expected kind and path.
    void backupNameRule_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        // The subject's trailing blank is dropped before ".eml" is added to the folder path.
        QTest::newRow("auto delete") << "Auto delete   13:41:34 2026-12-16 Win big "
                                     << int(LogLineKind::BackupCopy) << "/b/2026-12-16 Win big.eml";
        // The asterisks fill the event field right up to the time.
        QTest::newRow("start") << "Autopilot Start ***************13:41:30 2026-12-16"
                               << int(LogLineKind::NoMail) << "";
        // A manual delete gives NoMail even though a subject follows.
        QTest::newRow("manual") << "Manual delete 13:41:34 2026-12-16 x" << int(LogLineKind::NoMail) << "";
        QTest::newRow("mailbox note") << "Mailbox note  13:41:34 The server x answers UIDL with -ERR"
                                      << int(LogLineKind::NoMail) << "";
        // The line is still a BackupCopy, but a subject with a slash yields no path.
        QTest::newRow("slash") << "Auto delete   13:41:34 a/../../etc/passwd" << int(LogLineKind::BackupCopy)
                               << "";
        // "Auto" is too short to hold a time and subject, yet it counts as BackupCopy with no
        // path.
        QTest::newRow("short") << "Auto" << int(LogLineKind::BackupCopy) << "";
    }

    void backupNameRule() {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, path);
        const LogLineTarget target = BackupCopyOfLine(line.toStdString(), "/b/");
        QCOMPARE(int(target.Kind), kind);
        QCOMPARE(QString::fromStdString(target.Path), path);
        // Any BackupCopy line left without a path must carry an error text, which is what the
        // window reports.
        if (kind == int(LogLineKind::BackupCopy) && path.isEmpty()) QVERIFY(!target.Error.empty());
    }

    void helpButtonsShowTheirText() {
        UiFixture f;
        TForm1& w = f.Show();
        TFormButler* help = w.Help().Window();
        help->hide();
        // Each pair gives a button's object name and the language text it must show.
        const std::pair<const char*, int> buttons[] = {
            {"HelpAlias", 215}, {"ImageButton1", 216}, {"HelpSettings", 217}, {"HelpFriend", 218},
            {"HelpGood", 219},  {"HelpBad", 220},      {"HelpSpammer", 221}};
        for (const auto& [name, text] : buttons) {
            auto* button = Control<QToolButton>(*f.Window, name);
            QVERIFY2(button, name);
            // The button's parent panel is shown first, so the click lands on a visible button as
            // a user would meet it.
            button->parentWidget()->show();
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(help->isVisible());
            QCOMPARE(help->Text(), w.LanguageText(text));
            // The help HTML keeps its fixed colour style whatever text was shown.
            QVERIFY(help->Html().contains("color:#000080"));
        }
        QCOMPARE(help->windowTitle(), QString("Veltrix Help!"));
        // The window size comes from the class's client constants.
        QCOMPARE(help->size(), QSize(TFormButler::ClientWidth, TFormButler::ClientHeight));
    }

    // A right-to-left language's help text starts at the right edge and runs
    // leftwards, with its Latin parts (addresses) inside that order; the other
    // languages keep the left-aligned opening.
    void helpTextFollowsTheLayoutDirection_data() {
        // The direction is stored as an int and cast back before use.
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("text");
        QTest::newRow("arabic") << int(Qt::RightToLeft)
                                << QString::fromUtf8("أدخل عناوين كاملة (anna@example.com) أو نطاقًا");
        QTest::newRow("english") << int(Qt::LeftToRight)
                                 << "Enter full addresses (anna@example.com) or domains";
    }

    void helpTextFollowsTheLayoutDirection() {
        QFETCH(int, direction);
        QFETCH(QString, text);
        const auto layout = Qt::LayoutDirection(direction);
        // A standalone help window is used; no main window or fixture is needed.
        TFormButler help;
        help.setLayoutDirection(layout);
        help.ShowVeltrix(text);
        QTextDocument* document = help.HTMLStaticText1->document();
        // The first four characters locate the block that holds the shown text.
        const QTextCursor found = document->find(text.left(4));
        QVERIFY(!found.isNull());
        const QTextBlock block = found.block();
        QCOMPARE(block.textDirection(), layout);
        // Only the horizontal alignment bits are compared, so any vertical flags do not matter.
        QCOMPARE(block.blockFormat().alignment() & (Qt::AlignLeft | Qt::AlignRight),
                 layout == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        // The first word is drawn at the leading edge: right of the last one in Arabic.
        QTextCursor first(block);
        QTextCursor last(block);
        last.movePosition(QTextCursor::EndOfBlock);
        // The cursor at the start of the block is compared with the cursor at its end.
        const int firstX = help.HTMLStaticText1->cursorRect(first).x();
        const int lastX = help.HTMLStaticText1->cursorRect(last).x();
        QVERIFY(layout == Qt::RightToLeft ? firstX > lastX : firstX < lastX);
        help.hide();
    }

    void helpWindowPlacement_data() {
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<int>("left");
        QTest::newRow("wide") << 1024 << 100;
        // The second argument is 513. A 560-wide screen leaves 47 beyond it, so left is 47. The
        // 1024-wide screen gets 100. At 400 the difference is negative and left is held at 1. Top
        // stays 400 in every row.
        QTest::newRow("narrow") << 560 << 47;
        QTest::newRow("narrower than the window") << 400 << 1;
    }

    void helpWindowPlacement() {
        QFETCH(int, screenWidth);
        QFETCH(int, left);
        QCOMPARE(TFormButler::PlaceOn(screenWidth, 513), QPoint(left, 400));
    }

    // The fallback to the general manual when a language has none is tested with
    // FindManual itself: the installation beside this test ships every manual.
    void helpOpensTheLanguagesManual_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("installed");  // manuals in the program folder's data/
        QTest::addColumn<QString>("opened");         // file name, or empty: nothing opened
        // Each manual's name is the common prefix, then the language code, then ".html"; the name
        // without a code is the general manual.
        QTest::newRow("swedish") << "sv" << QStringList{"Veltrixsv.html", "Veltrix.html"} << "Veltrixsv.html";
        QTest::newRow("italian") << "it" << QStringList{"Veltrixit.html", "Veltrix.html"} << "Veltrixit.html";
        // The Swedish manual is installed too, showing that the current language picks the manual,
        // not the first one found.
        QTest::newRow("german") << "de" << QStringList{"Veltrixde.html", "Veltrixsv.html", "Veltrix.html"}
                                << "Veltrixde.html";
        // With no manual for the language, the general one is opened.
        QTest::newRow("unknown language")
            << "zz" << QStringList{"Veltrixsv.html", "Veltrix.html"} << "Veltrix.html";
    }

    void helpOpensTheLanguagesManual() {
        QFETCH(QString, language);
        QFETCH(QStringList, installed);
        QFETCH(QString, opened);
        // The callback writes the listed manuals into the data folder before the window starts.
        UiFixture f([&](const QString& data) {
            for (const QString& name : installed)
                QVERIFY(WriteFile(data + "/" + name, "<html><body>manual</body></html>"));
        });
        TForm1& w = f.Show();
        QList<QUrl> urls;
        // The hook is replaced so nothing is really opened; it records each URL and reports
        // success.
        w.OpenUrl = [&](const QUrl& url) {
            urls << url;
            return true;
        };
        // The language is set after Show, so the manual is chosen when the button is clicked.
        f.State.Config.Current().Language = language.toStdString();
        QTest::mouseClick(Control<QPushButton>(w, "EncartaButton11"), Qt::LeftButton);
        // Exactly one URL is opened: a local file URL to the chosen manual in the data folder.
        QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(f.DataFile(opened))});
    }
};

// QTEST_MAIN creates the QApplication that the shown widgets need.
QTEST_MAIN(TestLogAndHelp)
#include "test_logandhelp.moc"
