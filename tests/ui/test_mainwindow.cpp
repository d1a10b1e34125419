// The main window as a user meets it: first start, languages, settings,
// accounts, the mail grids and the spam level control.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "i18n/languages.h"
#include "i18n/languagetable.h"
#include "ui/desktopapplication.h"
#include "ui/helpwindow.h"
#include "ui/keyboard.h"
#include "ui/listeditor.h"
#include "ui/msgwindow.h"
#include "ui/ratelimit.h"
#include "ui/rowmap.h"
#include "uifixture.h"

namespace {

// Reads the caption that a row-map binding points at. Actions return their text whatever the
// property asks. For widgets, a Hint binding reads the tooltip. Otherwise labels give their text,
// and buttons give their text through WithoutMnemonic, so button captions compare like plain "sv
// N" strings. Any other widget falls back to its window title. The Hint check comes before the
// label check, so a label bound as a hint is read from its tooltip.
QString TextOf(QObject* control, TextProperty property) {
    if (auto* action = qobject_cast<QAction*>(control)) return action->text();  // the tray menu's items
    auto* widget = qobject_cast<QWidget*>(control);
    if (property == TextProperty::Hint) return widget->toolTip();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return WithoutMnemonic(button->text());
    return widget->windowTitle();
}

// Builds a move event with no button held and delivers it with sendEvent, so the widget has
// handled it before this returns. The caller can then read the hint label on the next line without
// waiting. The global position is mapped from the widget, so handlers that read either coordinate
// see the same point.
void MoveOver(QWidget* widget, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Clears the combo's edit line first, so the keys replace what the box showed instead of being
// appended. The combo must be editable, because lineEdit() is only non-null then. In ComboAuto,
// the typed text is minutes: typing "5" gives an AutoInterval of 300000 ms, and choosing "120"
// gives 7200000.
void Type(QComboBox* combo, const QString& text) {
    combo->lineEdit()->clear();
    QTest::keyClicks(combo->lineEdit(), text);
}

// Relative luminance of one pixel, from 0 for black to 1 for white. Each 0..255 channel is scaled
// to 0..1. Values up to 0.03928 are divided by 12.92, and larger ones are raised as
// ((c+0.055)/1.055)^2.4. The three results are then weighted, with green counting most. White
// gives 0.2126+0.7152+0.0722 = 1.
double Luminance(QRgb rgb) {
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The contrast between the background of a rendered text (its corner pixel)
// and its most distinct pixel, as the usual ratio from 1 to 21.
double TextContrast(const QImage& image) {
    // The top-left pixel stands for the background, so the label's text must not reach that
    // corner.
    const double background = Luminance(image.pixel(0, 0));
    // Starts at 1, the ratio of a colour with itself. An image with no text, all one colour,
    // therefore measures 1 and fails the 4.5 check.
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double l = Luminance(image.pixel(x, y));
            // The brighter luminance plus 0.05, over the darker plus 0.05. White on black gives
            // 1.05/0.05 = 21, and equal colours give 1. Taking the maximum over every pixel means
            // the text's strongest pixel decides, not an average over its anti-aliased edges.
            best = std::max(best, (std::max(l, background) + 0.05) / (std::min(l, background) + 0.05));
        }
    return best;
}

// Renders the text of the message box that opens next, then closes it.
void MeasureNextMessageBox(double& contrast, QString& text) {
    // The caller reads `contrast` and `text` right after ShowError or QuestionDisplay returns. The
    // box must therefore be measured and closed while it is open, from inside that call. A timer
    // polls every 10 ms until a visible box turns up. It has no parent and deletes itself after
    // the first box it handles. Both outputs are captured by reference, so the caller's variables
    // must live until then.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // The timer is also the connection's context object, so the lambda stops being called once the
    // timer is gone.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &contrast, &text] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            // "qt_msgbox_label" is the object name QMessageBox gives the label that holds its main
            // text.
            auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            text = label->text();
            // grab() paints the label with whatever palette and style sheet reached it. A style
            // leaking from the window would show up here as low contrast.
            contrast = TextContrast(label->grab().toImage());
            // Answers the box with No. For a question this is why QuestionDisplay is expected to
            // return false.
            box->done(QMessageBox::No);
            // deleteLater, not delete, because this runs inside the timer's own timeout slot.
            timer->deleteLater();
            return;
        }
    });
    // Started before the caller opens the box, so the first ticks may find nothing and simply
    // wait.
    timer->start();
}

// Copies the shipped language files into `data`, all but those named.
void InstallLanguagesBut(const QString& data, const QStringList& missing) {
    // Copies each language that Languages() lists from the program folder's data directory into
    // `data`. An existing file is removed first because QFile::copy does not overwrite. A failed
    // copy records a test failure through QVERIFY and leaves this helper early.
    for (const LanguageInfo& language : Languages()) {
        // FileName is read through data() and size(), so the name is built from its exact length
        // rather than from a terminator.
        const QString name = QString::fromLatin1(language.FileName.data(), language.FileName.size());
        if (missing.contains(name)) continue;
        QFile::remove(data + "/" + name);
        QVERIFY(QFile::copy(QApplication::applicationDirPath() + "/data/" + name, data + "/" + name));
    }
}

}  // namespace

// Each slot builds its own UiFixture, so every case starts from fresh data files. Most take the
// window from f.Show(). A few build a TForm1 themselves to watch it before it is shown or to give
// it its own message boxes.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // A fresh fixture counts as a first start, since FriendsCreated is set. The account editor
    // panel and the help window (holding text row 211) both open, and the hint label stays hidden.
    // After the editor and help are closed, hiding and showing the window again must reopen
    // neither: the first-start opening happens once, not on every show event.
    void firstStartOpensEditorAndHelpOnce() {
        UiFixture f;
        QVERIFY(f.State.FriendsCreated);
        TForm1& w = f.Show();
        QVERIFY(Control<QFrame>(w, "UserPanel")->isVisible());
        QVERIFY(w.Help().Window()->isVisible());
        QCOMPARE(w.Help().Window()->Text(), w.LanguageText(211));
        QVERIFY(!w.LanguageText(211).isEmpty());
        QVERIFY(!Control<QLabel>(w, "Help")->isVisible());

        // ImageButton12 closes the account editor panel, as the next check shows.
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton12"), Qt::LeftButton);
        QVERIFY(!Control<QFrame>(w, "UserPanel")->isVisible());
        w.Help().Window()->close();
        w.hide();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!Control<QFrame>(w, "UserPanel")->isVisible());
        QVERIFY(!w.Help().Window()->isVisible());
    }

    // A second Veltrix over the same home folder finds the friend.csv the first fixture made, so
    // FriendsCreated is false. The window is then built straight from `again`, and neither the
    // editor panel nor the help window opens.
    void laterStartShowsNeitherEditorNorHelp() {
        UiFixture first;  // creates friend.csv
        Veltrix again(first.Home.path().toStdString());
        QVERIFY(!again.State().FriendsCreated);
        TForm1 w(again);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!Control<QFrame>(w, "UserPanel")->isVisible());
        QVERIFY(!w.Help().Window()->isVisible());
    }

    // A scan reports every mail; the window shows its position and the bar's
    // steps at most once an interval, the first step and the last at once,
    // and a step that had to wait once the interval is over.
    void scanPositionAndProgressShownAtARate() {
        // The bar's valueChanged and the status bar's messageChanged are counted, to see how many
        // updates actually reach the screen.
        UiFixture f;
        TForm1& w = f.Show();
        MailboxView& view = f.App->Box().View();
        QSignalSpy steps(Control<QProgressBar>(w, "Progress"), &QProgressBar::valueChanged);
        QSignalSpy texts(Control<QStatusBar>(w, "StatusBar1"), &QStatusBar::messageChanged);
        // 5000 reports, far more than the intervals that pass during the loop, so the signal
        // counts show whether the rate limit holds.
        const int count = 5000;
        QElapsedTimer clock;
        clock.start();
        view.ShowProgress(count);
        for (int n = 1; n <= count; ++n) {
            view.ShowScanPosition(n, count);
            view.StepProgress();
        }
        // Whole intervals elapsed, plus 2 for the first and last updates, which are shown at once.
        // For example, if IntervalMs were 100 and the loop took 250 ms, at most 4 status texts and
        // 5 bar values (one for the reset) would be allowed.
        const qint64 intervals = clock.elapsed() / RateLimit::IntervalMs + 2;
        QVERIFY2(steps.size() <= intervals + 1,
                 qPrintable(QString::number(steps.size())));  // + the bar's reset
        QVERIFY2(texts.size() <= intervals, qPrintable(QString::number(texts.size())));
        // Right after the loop the last step and position are already shown, with no waiting: the
        // bar is at 5000 and the status reads position 5000 of 5000.
        QCOMPARE(Control<QProgressBar>(w, "Progress")->value(), count);
        QCOMPARE(w.StatusText(),
                 w.LanguageText(TextId::ReadingBefore) + "5000" + w.LanguageText(TextId::ReadingOf) + "5000");

        // A new run of 10. The first step shows at once. The second falls inside the same
        // interval, so the bar still reads 1 just after. It reaches 2 only when the held step's
        // interval ends, which QTRY waits for.
        view.ShowProgress(10);
        view.StepProgress();
        view.ShowScanPosition(1, 10);
        view.StepProgress();
        view.ShowScanPosition(2, 10);
        QCOMPARE(Control<QProgressBar>(w, "Progress")->value(), 1);
        QTRY_COMPARE(Control<QProgressBar>(w, "Progress")->value(), 2);
        QTRY_COMPARE(w.StatusText(),
                     w.LanguageText(TextId::ReadingBefore) + "2" + w.LanguageText(TextId::ReadingOf) + "10");
        // Another status text replaces a position still waiting.
        view.ShowScanPosition(3, 10);
        // Positions 3 and 4 arrive within one interval and are held back. The plain status text
        // "done" comes after them and must replace what is waiting.
        view.ShowScanPosition(4, 10);
        view.ShowStatus({LiteralPart("done")});
        // Two intervals give any held position's timer time to fire. If a position were still
        // kept, it would now overwrite "done".
        QTest::qWait(2 * RateLimit::IntervalMs);
        QCOMPARE(w.StatusText(), QString("done"));
    }

    // LanguageFile("en") fills en.csv with texts "en <row>", as the checks below read them. Texts
    // are applied on the first show, not on construction: before show() the slogan holds its
    // design text and LanguageText(144) is empty.
    void languageIsAppliedWhenTheWindowFirstShows() {
        UiFixture f("en.csv", LanguageFile("en"));
        // Built directly rather than through f.Show(), so its state before the first show can be
        // checked.
        TForm1 w(*f.App);
        QCOMPARE(Control<QLabel>(w, "Slogan")->text(),
                 QString("Your mailbox cleaner!"));  // design text until shown
        QVERIFY(w.LanguageText(144).isEmpty());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(Control<QLabel>(w, "Slogan")->text(), QString("en 1"));
        QCOMPARE(Control<QLabel>(w, "Levelhelp")->text(), QString("en 111"));
        QCOMPARE(Control<QLabel>(w, "AutoLabel")->text(), QString("en 153"));
    }

    // conf.csv cannot be replaced (a folder stands in its place): the language
    // switches, and the error display names the file that kept the old one, in
    // the language just applied (the Swedish file here holds the English words).
    void flagButtonReportsUnwritableConf() {
        // sv.csv gets the contents of the shipped English file. After the switch the error is
        // therefore worded in English, as "Cannot write ...".
        QFile english(QApplication::applicationDirPath() + "/data/en.csv");
        QVERIFY(english.open(QIODevice::ReadOnly));
        UiFixture f("sv.csv", english.readAll());
        TForm1& w = f.Show();
        // mkpath makes conf.csv itself a folder, with a folder inside it, where the file used to
        // be.
        QVERIFY(QFile::remove(f.DataFile("conf.csv")));
        QVERIFY(QDir().mkpath(f.DataFile("conf.csv") + "/blocked"));
        QTest::mouseClick(Control<QToolButton>(w, "SvButton"), Qt::LeftButton);

        // The language in memory has switched even though conf.csv could not be written.
        QCOMPARE(f.State.Config.Current().Language, std::string("sv"));
        // Exactly one error, naming the full path of conf.csv.
        QCOMPARE(f.Errors, QStringList{"Cannot write " + f.DataFile("conf.csv")});
    }

    // sv.csv holds "sv <row>" for every row, so each caption can be checked against the row number
    // the row map gives its control.
    void flagButtonSwitchesEveryCaption() {
        UiFixture f("sv.csv", LanguageFile("sv"));
        TForm1& w = f.Show();
        // A fresh conf.csv names English.
        QCOMPARE(f.OnDisk("conf.csv", "Lng"), std::string("en"));
        QTest::mouseClick(Control<QToolButton>(w, "SvButton"), Qt::LeftButton);

        QCOMPARE(f.OnDisk("conf.csv", "Lng"), std::string("sv"));
        QCOMPARE(f.State.Config.Current().Language, std::string("sv"));
        int checked = 0;
        // Walks every RowMap binding of the main window and compares the control's text or
        // tooltip, as the binding's Property says, with "sv <row>".
        for (const RowBinding& binding : RowMap()) {
            // HideHint and AutoLabel show the text of their state instead (rows 114/115, 152/153).
            if (binding.Window != "TForm1" || binding.Control == "HideHint" || binding.Control == "AutoLabel")
                continue;
            QObject* control = w.findChild<QObject*>(QString::fromLatin1(binding.Control));
            // A control the window does not have is skipped, but the count below makes sure most
            // bindings were checked.
            if (!control) continue;  // a control of a panel not built yet
            QCOMPARE(TextOf(control, binding.Property), QString("sv %1").arg(binding.Row));
            ++checked;
        }
        // The lower bound catches a walk that matched almost nothing, for example if object names
        // and the row map no longer agree.
        QVERIFY2(checked > 60, qPrintable(QString::number(checked)));
        // Reads HintsOn at this point, so the expected caption follows whatever the setting is.
        QCOMPARE(WithoutMnemonic(Control<QPushButton>(w, "HideHint")->text()),
                 QString(f.State.Config.Current().HintsOn ? "sv 114" : "sv 115"));
        QCOMPARE(Control<QLabel>(w, "AutoLabel")->text(), QString("sv 153"));
        // The message window lies outside the main window's bindings, so its title and label are
        // checked separately.
        QCOMPARE(w.MessageWindow()->windowTitle(), QString("sv 106"));
        QCOMPARE(w.MessageWindow()->Label2->text(), QString("sv 108"));
        // Texts fetched on demand, such as row 144, follow the new language too.
        QCOMPARE(w.LanguageText(144), QString("sv 144"));
    }

    // What is on screen when the language changes follows it: texts made of
    // language texts (the hint box, the status line, the help shown) and the
    // window's texts outside the row map.
    void languageSwitchRefreshesWhatIsOnScreen() {
        // sv.csv is written with LanguageTable::RowCount rows before the program starts, so every
        // TextId has a Swedish text to switch to.
        UiFixture f([](const QString& data) {
            QVERIFY(WriteFile(data + "/sv.csv", LanguageFile("sv", LanguageTable::RowCount)));
        });
        TForm1& w = f.Show();
        // The same spot over the bad grid that gridHintFollowsTheMouse uses. The hint shown there
        // is GridHintBadTo.
        MoveOver(Control<QTableView>(w, "BadGrid")->viewport(), QPoint(600, 30));
        QCOMPARE(Control<QLabel>(w, "Help")->text(), w.LanguageText(TextId::GridHintBadTo));
        // With nothing ticked, the status is made of two language texts around the count 0.
        QTest::mouseClick(Control<QPushButton>(w, "EncartaButton1"), Qt::LeftButton);  // nothing ticked
        QCOMPARE(w.StatusText(),
                 w.LanguageText(TextId::MovedToList) + "0" + w.LanguageText(TextId::CountAfter));
        w.Help().ShowVeltrix(Row(TextId::FriendsHelp));

        QTest::mouseClick(Control<QToolButton>(w, "SvButton"), Qt::LeftButton);
        // Builds the text the generated Swedish file holds for a TextId, "sv " followed by its
        // row.
        auto sv = [](TextId id) { return QString("sv %1").arg(Row(id)); };
        QCOMPARE(Control<QLabel>(w, "Help")->text(), sv(TextId::GridHintBadTo));
        // The status is rebuilt from the new texts and keeps its count of 0.
        QCOMPARE(w.StatusText(), sv(TextId::MovedToList) + "0" + sv(TextId::CountAfter));
        QCOMPARE(w.Help().Window()->Text(), sv(TextId::FriendsHelp));
        QCOMPARE(w.Help().Window()->windowTitle(), sv(TextId::HelpWindowTitle));
        QCOMPARE(w.windowTitle(), sv(TextId::WindowTitle));
        QCOMPARE(Control<QPushButton>(w, "StopScanButton")->toolTip(), sv(TextId::StopScanHint));
        QCOMPARE(
            Control<QTableView>(w, "GoodGrid")->model()->headerData(ColSize, Qt::Horizontal, Qt::ToolTipRole),
            QVariant(sv(TextId::ColumnHintSize)));

        // A status line that is no language text stays as it was.
        w.ShowStatus("mail.example.org");
        // AmButton switches back to the default language. The hint then no longer starts with "sv
        // ".
        QTest::mouseClick(Control<QToolButton>(w, "AmButton"), Qt::LeftButton);
        QCOMPARE(w.StatusText(), QString("mail.example.org"));
        QCOMPARE(Control<QLabel>(w, "Help")->text(), w.LanguageText(TextId::GridHintBadTo));
        QVERIFY(!Control<QLabel>(w, "Help")->text().startsWith("sv "));
    }

    // AmButton is the flag of the language already in use. A fresh conf.csv names English, as
    // flagButtonSwitchesEveryCaption reads it.
    void flagOfTheCurrentLanguageLeavesConfUntouched() {
        UiFixture f;
        TForm1& w = f.Show();
        // Any write of conf.csv would bring the file back.
        QVERIFY(QFile::remove(f.DataFile("conf.csv")));
        QTest::mouseClick(Control<QToolButton>(w, "AmButton"), Qt::LeftButton);
        // conf.csv is still absent, so the click wrote nothing. The slogan keeps its design text.
        QVERIFY(!QFile::exists(f.DataFile("conf.csv")));
        QCOMPARE(Control<QLabel>(w, "Slogan")->text(), QString("Your mailbox cleaner!"));
        // FrButton is a different language, so the setting is written and conf.csv comes back with
        // Lng "fr".
        QTest::mouseClick(Control<QToolButton>(w, "FrButton"), Qt::LeftButton);
        QCOMPARE(f.OnDisk("conf.csv", "Lng"), std::string("fr"));
    }

    // en.csv is rewritten while the window is open. The new texts arrive later without any click,
    // which is why QTRY polls for them.
    void editedLanguageFileIsAppliedAgain() {
        UiFixture f("en.csv", LanguageFile("en"));
        TForm1& w = f.Show();
        QCOMPARE(Control<QLabel>(w, "Slogan")->text(), QString("en 1"));
        // LanguageFile("new") gives the texts "new <row>", distinct from the "en <row>" texts
        // shown so far.
        QVERIFY(WriteFile(f.DataFile("en.csv"), LanguageFile("new")));
        QTRY_COMPARE(Control<QLabel>(w, "Slogan")->text(), QString("new 1"));
        QCOMPARE(w.LanguageText(211), QString("new 211"));
    }

    // The program folder is the installation here, and two of its language
    // files were removed: a flag language and one the combo box loads.
    void missingLanguageIsReportedAfterSaving() {
        // Picks the first language whose route at SaveSettings is LoadIfInstalled, so the missing
        // language is chosen from the table rather than by name. If the table has none, the
        // QVERIFY fails.
        const LanguageInfo* missing = nullptr;
        for (const LanguageInfo& language : Languages())
            if (ApplyRouteFor(language.Code, ApplyMoment::SaveSettings) == ApplyRoute::LoadIfInstalled) {
                missing = &language;
                break;
            }
        QVERIFY(missing);
        // DisplayName and FileName are read through data() and size(), so each string is built
        // from its exact length.
        const QString name = QString::fromLatin1(missing->DisplayName.data(), missing->DisplayName.size());
        const QString file = QString::fromLatin1(missing->FileName.data(), missing->FileName.size());
        const std::string code(missing->Code);

        // The installation gets every shipped language file except the chosen one and fr.csv.
        // FrButton's language is thereby missing too.
        UiFixture f([&](const QString& data) { InstallLanguagesBut(data, {file, "fr.csv"}); });
        // Held in a unique_ptr so it can be destroyed partway through and a second window built on
        // the same App, as a later start would.
        auto w = std::make_unique<TForm1>(*f.App);
        // Errors go into f.Errors, which must still be empty at the end.
        w->ErrorDisplay = [&f](const QString& text) { f.Errors << text; };
        // The fixture's home is where InstallLanguagesBut copied the files, so it acts as the
        // program folder.
        w->UseInstallationFolder(f.Home.path().toStdString());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        // Only what is installed is offered; the missing flag says why it is off.
        QVERIFY(!Control<QToolButton>(*w, "FrButton")->isEnabled());
        QVERIFY(Control<QToolButton>(*w, "FrButton")->toolTip().contains("not installed"));
        QVERIFY(Control<QToolButton>(*w, "SvButton")->isEnabled());
        QCOMPARE(Control<QComboBox>(*w, "ComboLng")->findText(name), -1);
        QCOMPARE(Control<QComboBox>(*w, "ComboLng")->findText("French"), -1);
        QVERIFY(Control<QComboBox>(*w, "ComboLng")->findText("Swedish") >= 0);

        // conf.csv may still name it (edited by hand, or the file went later).
        QTest::mouseClick(Control<QPushButton>(*w, "Settings1"), Qt::LeftButton);
        // setCurrentText alone is not a user's choice. textActivated is emitted with the same
        // text, as a pick from the list would emit it.
        Control<QComboBox>(*w, "ComboLng")->setCurrentText(name);
        emit Control<QComboBox>(*w, "ComboLng")->textActivated(name);
        // The choice takes effect in memory at once. conf.csv is written only by SaveSettings.
        QCOMPARE(f.State.Config.Current().Language, code);
        QCOMPARE(f.OnDisk("conf.csv", "Lng"), std::string("en"));  // stored only when saved
        QTest::mouseClick(Control<QPushButton>(*w, "SaveSettings"), Qt::LeftButton);
        QCOMPARE(f.OnDisk("conf.csv", "Lng"), code);
        // Saving a language whose file is not installed puts NotInstalledMessage in the status
        // line and leaves the English texts showing.
        QCOMPARE(w->StatusText(), QString::fromUtf8(NotInstalledMessage.data(), NotInstalledMessage.size()));
        QCOMPARE(Control<QLabel>(*w, "Slogan")->text(),
                 QString("Your mailbox cleaner!"));  // English stands in

        // The next start: English texts, never empty captions, and the box says what is missing.
        w.reset();
        TForm1 again(*f.App);
        again.UseInstallationFolder(f.Home.path().toStdString());
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(Control<QLabel>(again, "Slogan")->text(), QString("Your mailbox cleaner!"));
        QVERIFY(!again.LanguageText(144).isEmpty());
        QVERIFY(!Control<QLabel>(again, "Label16")->text().isEmpty());
        QCOMPARE(again.StatusText(),
                 QString::fromUtf8(NotInstalledMessage.data(), NotInstalledMessage.size()));
        // The combo shows the stored language with " (not installed)" added, even though it is not
        // among the offered items.
        QCOMPARE(Control<QComboBox>(again, "ComboLng")->currentText(), name + " (not installed)");
        // Neither start reported anything through the error display.
        QVERIFY(f.Errors.isEmpty());
    }

    void arabicTurnsTheWindowRightToLeftButNotItsTitleStripOrGrids() {
        // Both en.csv and ar.csv are generated. Switching to Arabic gives "ar <row>" texts, and
        // AmButton later gives "en <row>".
        UiFixture f([](const QString& data) {
            QVERIFY(WriteFile(data + "/en.csv", LanguageFile("en")));
            QVERIFY(WriteFile(data + "/ar.csv", LanguageFile("ar")));
        });
        TForm1& w = f.Show();
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        QTest::mouseClick(Control<QPushButton>(w, "Settings1"), Qt::LeftButton);
        // Arabic is chosen through the combo and saved, as languages loaded by the combo are.
        Control<QComboBox>(w, "ComboLng")->setCurrentText("Arabic");
        emit Control<QComboBox>(w, "ComboLng")->textActivated("Arabic");
        QTest::mouseClick(Control<QPushButton>(w, "SaveSettings"), Qt::LeftButton);
        QCOMPARE(Control<QLabel>(w, "Slogan")->text(), QString("ar 1"));
        // The application-wide direction flips. Widgets that inherit it, such as Levelhelp and the
        // message window, follow.
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        QCOMPARE(Control<QLabel>(w, "Levelhelp")->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(w.MessageWindow()->layoutDirection(), Qt::RightToLeft);

        // The title strip keeps its order and still drags the window; the
        // grid columns stay under their captions.
        for (QWidget* fixed : {static_cast<QWidget*>(Control<QLabel>(w, "Slogan")),
                               static_cast<QWidget*>(Control<QToolButton>(w, "Exit")),
                               static_cast<QWidget*>(Control<QTableView>(w, "GoodGrid")),
                               static_cast<QWidget*>(Control<QTableView>(w, "BadGrid"))})
            QCOMPARE(fixed->layoutDirection(), Qt::LeftToRight);
        // Exit's position, mapped into Image4, must lie beyond the slogan's right edge, so the
        // strip keeps its left-to-right order.
        QVERIFY(Control<QToolButton>(w, "Exit")->mapTo(Control<QFrame>(w, "Image4"), QPoint()).x() >
                Control<QLabel>(w, "Slogan")->x() + Control<QLabel>(w, "Slogan")->width());
        // The grid titles and column captions start at their column's left edge: a plain
        // label would push an Arabic text to its right end, over the next column.
        const QStringList gridLabels{"Label8",  "Label9",  "Label32", "Label36", "Label37", "Label38",
                                     "Label39", "Label40", "Label41", "Label42", "Label43", "Label44"};
        // visualAlignment turns a plain AlignLeft into right alignment under right-to-left. A
        // label passes only if its alignment ends up on the left, for example an absolute left.
        for (const QString& name : gridLabels) {
            auto* label = w.findChild<QLabel*>(name);
            QVERIFY2(label, qPrintable(name));
            QVERIFY2(QStyle::visualAlignment(Qt::RightToLeft, label->alignment()) & Qt::AlignLeft,
                     qPrintable(name));
        }
        // The rows of the settings and of the account editor mirror: each text
        // beside its own box, none over another.
        const auto rowsApart = [&w](const char* panel) {
            QList<QRect> places;
            for (QWidget* child :
                 Control<QWidget>(w, panel)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->y() > 30 && !child->isHidden())
                    places << child->geometry();  // below the title strip
            for (qsizetype i = 0; i < places.size(); ++i)
                for (qsizetype j = i + 1; j < places.size(); ++j)
                    if (places[i].intersects(places[j])) return false;
            return true;
        };
        QVERIFY(rowsApart("SettingsPanel"));
        QVERIFY(rowsApart("UserPanel"));
        // Under right-to-left the sign-in label sits right of its combo. After the switch back it
        // must sit left of it again.
        QVERIFY(Control<QLabel>(w, "SigninLabel")->x() >=
                Control<QComboBox>(w, "SigninKindCombo")->geometry().right());
        auto* autoText = Control<QWidget>(w, "SettingsPanel")->findChild<QLabel*>("Label1");
        auto* autoUnit = Control<QWidget>(w, "SettingsPanel")->findChild<QLabel*>("Label23");
        QVERIFY(autoText && autoUnit);
        // Label1 moves to the right of ComboAuto and its unit Label23 to the left: the whole row
        // is mirrored.
        QVERIFY(autoText->x() >= Control<QComboBox>(w, "ComboAuto")->geometry().right());
        QVERIFY(autoUnit->geometry().right() <= Control<QComboBox>(w, "ComboAuto")->x());
        // SaveSettings moves into the right half of the panel. Back in left-to-right it returns to
        // x 16.
        QVERIFY(Control<QPushButton>(w, "SaveSettings")->x() >
                Control<QWidget>(w, "SettingsPanel")->width() / 2);
        // Press at (10,10), move to (30,20) with the left button held, then release. The window
        // must move by the difference, (20,10). The move event is built by hand so its buttons
        // field carries the held button.
        const QPoint before = w.pos();
        QTest::mousePress(Control<QLabel>(w, "Slogan"), Qt::LeftButton, {}, QPoint(10, 10));
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 20),
                         Control<QLabel>(w, "Slogan")->mapToGlobal(QPointF(30, 20)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Control<QLabel>(w, "Slogan"), &move);
        QTest::mouseRelease(Control<QLabel>(w, "Slogan"), Qt::LeftButton, {}, QPoint(30, 20));
        QCOMPARE(w.pos(), before + QPoint(20, 10));

        // Back to English: the direction is restored, and the fixed coordinates of the
        // left-to-right layout return (ComboAuto at 200, SaveSettings at 16).
        QTest::mouseClick(Control<QToolButton>(w, "AmButton"), Qt::LeftButton);
        QCOMPARE(Control<QLabel>(w, "Slogan")->text(), QString("en 1"));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        QCOMPARE(Control<QLabel>(w, "Levelhelp")->layoutDirection(), Qt::LeftToRight);
        QVERIFY(rowsApart("SettingsPanel"));
        QVERIFY(rowsApart("UserPanel"));
        QVERIFY(Control<QLabel>(w, "SigninLabel")->geometry().right() <=
                Control<QComboBox>(w, "SigninKindCombo")->x());
        QVERIFY(autoText->geometry().right() <= Control<QComboBox>(w, "ComboAuto")->x());
        QCOMPARE(Control<QComboBox>(w, "ComboAuto")->x(), 200);
        QCOMPARE(Control<QPushButton>(w, "SaveSettings")->x(), 16);
    }

    void saveSettingsWritesConf() {
        UiFixture f;
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QPushButton>(w, "Settings1"), Qt::LeftButton);
        QVERIFY(Control<QWidget>(w, "SettingsPanel")->isVisible());

        // Typing "5" sets AutoInterval to 5 × 60000 = 300000 in memory at once. conf.csv still
        // holds the earlier 240000 until a save.
        Type(Control<QComboBox>(w, "ComboAuto"), "5");
        QCOMPARE(f.State.Config.Current().AutoInterval, 300000);  // at once, before saving
        QCOMPARE(f.OnDisk("conf.csv", "Autointerval"), std::string("240000"));
        // BigBox turns the size check off, but SizeCheck stays true until the save below.
        Control<QCheckBox>(w, "BigBox")->click();
        QVERIFY(f.State.Config.Current().SizeCheck);  // only when saved
        Control<QCheckBox>(w, "StartAutoBox")->click();

        QTest::mouseClick(Control<QPushButton>(w, "SaveSettings"), Qt::LeftButton);
        QVERIFY(!Control<QWidget>(w, "SettingsPanel")->isVisible());
        // Saving closes the settings panel and puts text row 144 in the status line.
        QCOMPARE(w.StatusText(), w.LanguageText(144));
        QCOMPARE(f.OnDisk("conf.csv", "Autointerval"), std::string("300000"));
        // Size "off" and Auto "on" reflect the two box clicks made before saving.
        QCOMPARE(f.OnDisk("conf.csv", "Size"), std::string("off"));
        QCOMPARE(f.OnDisk("conf.csv", "Auto"), std::string("on"));
        QVERIFY(!f.State.Config.Current().SizeCheck);
        QVERIFY(!f.State.AutoOn);  // a start-up setting: the autopilot stays as it is
    }

    void comboBoxTakesOnlyItems_data() {
        // Each row names a combo and either text to type or an item to choose, then what the box
        // must show and the value the setting must hold. A typed text that is not an item leaves
        // the box showing an item instead: "1" shows "2" (120000 ms), "7" shows "2", "x" shows
        // "2", and "5" shows "10000". A typed item such as "4" stays.
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("typed");  // empty: the item is chosen from the list
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("value");
        QTest::newRow("minutes chosen") << "ComboAuto"
                                        << ""
                                        << "120"
                                        << "120" << 7200000;
        QTest::newRow("first digit of 120 typed") << "ComboAuto"
                                                  << "1"
                                                  << ""
                                                  << "2" << 120000;
        QTest::newRow("links typed, no item") << "ComboHttp"
                                              << "7"
                                              << ""
                                              << "2" << 2;
        QTest::newRow("links typed, an item") << "ComboHttp"
                                              << "4"
                                              << ""
                                              << "4" << 4;
        QTest::newRow("colours typed, no number") << "ComboColor"
                                                  << "x"
                                                  << ""
                                                  << "2" << 2;
        QTest::newRow("size typed") << "ComboBig"
                                    << "5"
                                    << ""
                                    << "10000" << 10000;
        QTest::newRow("size chosen") << "ComboBig"
                                     << ""
                                     << "70000"
                                     << "70000" << 70000;
    }

    void comboBoxTakesOnlyItems() {
        QFETCH(QString, combo);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QFETCH(QString, shown);
        QFETCH(int, value);
        UiFixture f;
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QPushButton>(w, "Settings1"), Qt::LeftButton);
        // Looked up through f.Window, and by name, so one body serves every combo in the rows.
        auto* box = Control<QComboBox>(*f.Window, qPrintable(combo));
        QVERIFY(box);
        // A chosen item is set and then announced with activated, as a pick from the list would
        // announce it. Typed text goes through Type, key by key.
        if (typed.isEmpty()) {
            box->setCurrentIndex(box->findText(chosen));
            emit box->activated(box->currentIndex());
        } else {
            Type(box, typed);
        }
        QCOMPARE(box->currentText(), shown);
        // Maps the combo's name to the setting it drives. Any name other than the first three is
        // read as ComboBig's SizeLevel.
        const int actual = combo == "ComboAuto"    ? f.State.Config.Current().AutoInterval
                           : combo == "ComboHttp"  ? f.State.Config.Current().LinkLimit
                           : combo == "ComboColor" ? f.State.Config.Current().ColorLimit
                                                   : f.State.Config.Current().SizeLevel;
        QCOMPARE(actual, value);
    }

    void hintSwitchSavesAsDescribed() {
        UiFixture f;
        TForm1& w = f.Show();
        QVERIFY(f.State.Config.Current().HintsOn);  // a fresh conf.csv has hints on
        QTest::mouseClick(Control<QPushButton>(w, "Settings1"), Qt::LeftButton);
        // Left unsaved on purpose. It tells a write of "Hint" alone apart from a save of every
        // setting, as the two Size checks below do.
        Control<QCheckBox>(w, "BigBox")->click();  // unsaved
        QTest::mouseClick(Control<QPushButton>(w, "HideHint"), Qt::LeftButton);
        QCOMPARE(f.OnDisk("conf.csv", "Hint"), std::string("off"));
        QCOMPARE(f.OnDisk("conf.csv", "Size"), std::string("on"));  // switching off writes only "Hint"
        // The button's caption follows the state: row 115 once hints are off, row 114 once they
        // are on again.
        QCOMPARE(WithoutMnemonic(Control<QPushButton>(w, "HideHint")->text()), w.LanguageText(115));

        QTest::mouseClick(Control<QPushButton>(w, "HideHint"), Qt::LeftButton);
        QCOMPARE(f.OnDisk("conf.csv", "Hint"), std::string("on"));
        QCOMPARE(f.OnDisk("conf.csv", "Size"), std::string("off"));  // switching on saves every setting
        QCOMPARE(WithoutMnemonic(Control<QPushButton>(w, "HideHint")->text()), w.LanguageText(114));
        // Switching hints back on shows the hint box again.
        QVERIFY(Control<QLabel>(w, "Help")->isVisible());
    }

    void menuPanels() {
        UiFixture f;
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QPushButton>(w, "File"), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(w, "File"), Qt::LeftButton);
        QVERIFY(Control<QFrame>(w, "FilePanel")->isVisible());
        // Opening Edit's panel closes File's, so only one menu panel is open at a time.
        QTest::mouseClick(Control<QPushButton>(w, "Edit"), Qt::LeftButton);
        QVERIFY(Control<QFrame>(w, "EditPanel")->isVisible());
        QVERIFY(!Control<QFrame>(w, "FilePanel")->isVisible());
        // Moving over the bad grid closes the open menu panel.
        QTest::mouseMove(Control<QTableView>(w, "BadGrid")->viewport(), QPoint(400, 20));
        QVERIFY(!Control<QFrame>(w, "EditPanel")->isVisible());
        // The menus stay open for the mouse just under them, and close below that.
        auto moveOverMainPanel = [&w](int y) {
            QWidget* panel = Control<QFrame>(w, "MainPanel");
            const QPointF at(5, y);
            QMouseEvent move(QEvent::MouseMove, at, panel->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(panel, &move);
        };
        // click() reopens Edit's panel without moving any mouse position.
        Control<QPushButton>(w, "Edit")->click();
        moveOverMainPanel(100);
        QVERIFY(Control<QFrame>(w, "EditPanel")->isVisible());
        moveOverMainPanel(101);
        QVERIFY(!Control<QFrame>(w, "EditPanel")->isVisible());

        // CurAccount toggles the account list panel: the first click opens it and the second
        // closes it.
        QTest::mouseClick(Control<QPushButton>(w, "CurAccount"), Qt::LeftButton);
        QVERIFY(Control<QFrame>(w, "UserShowPanel")->isVisible());
        QTest::mouseClick(Control<QPushButton>(w, "CurAccount"), Qt::LeftButton);
        QVERIFY(!Control<QFrame>(w, "UserShowPanel")->isVisible());
    }

    void accountEditorSaveAddDelete() {
        UiFixture f;
        TForm1& w = f.Show();
        // Closes the account editor that a first start opens.
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton12"), Qt::LeftButton);

        // Add appends an account. users.csv and the account grid both hold 2, and the new
        // account's port starts at 110.
        QTest::mouseClick(Control<QPushButton>(w, "AddEncartaButton"), Qt::LeftButton);
        QCOMPARE(f.RecordsOnDisk("users.csv"), 2);
        QCOMPARE(Control<QTableWidget>(w, "MailGrid")->rowCount(), 2);
        QCOMPARE(Control<QLineEdit>(w, "PortEdit")->text(), QString("110"));
        // The account before holds the stand-in server: nothing is offered, the field shows its hint.
        QCOMPARE(Control<QLineEdit>(w, "ServerEdit")->text(), QString());
        Control<QLineEdit>(w, "ServerEdit")->setText("pop.example.org");
        Control<QLineEdit>(w, "EmailEdit")->setText("anna@example.org");
        Control<QLineEdit>(w, "UsernameEdit")->setText("anna");
        Control<QLineEdit>(w, "PasswordEdit")->setText("s3cret");
        QCOMPARE(Control<QLineEdit>(w, "PasswordEdit")->echoMode(), QLineEdit::Password);
        QTest::mouseClick(Control<QPushButton>(w, "SaveButton"), Qt::LeftButton);
        QVERIFY(!Control<QFrame>(w, "UserPanel")->isVisible());
        QCOMPARE(f.OnDisk("users.csv", "Email", 2), std::string("anna@example.org"));
        // The stored password is not the typed text and is twice as long: "s3cret" has 6
        // characters, so 12 are stored.
        const std::string stored = f.OnDisk("users.csv", "Password", 2);
        QVERIFY(stored != "s3cret");
        QCOMPARE(stored.size(), std::string("s3cret").size() * 2);
        QCOMPARE(Control<QTableWidget>(w, "MailGrid")->item(1, 0)->text(), QString("anna@example.org"));
        QCOMPARE(Control<QPushButton>(w, "CurAccount")->text(), QString("anna@example.org"));

        // Selecting the first account and back shows the password deciphered.
        QTest::mouseClick(Control<QPushButton>(w, "CurAccount"), Qt::LeftButton);
        // cellClicked is emitted directly, as the grid would emit it for a click on that cell.
        Control<QTableWidget>(w, "MailGrid")->cellClicked(0, 0);
        QCOMPARE(Control<QPushButton>(w, "CurAccount")->text(), QString("your.name@example.invalid"));
        Control<QTableWidget>(w, "MailGrid")->cellClicked(1, 0);
        QCOMPARE(Control<QLineEdit>(w, "PasswordEdit")->text(), QString("s3cret"));

        // Deletes the selected account 2. One account remains, it becomes selected (AccountRow 1),
        // and the status ends with 2, the account acted on.
        QTest::mouseClick(Control<QPushButton>(w, "DeleteEncartaButton"), Qt::LeftButton);
        QCOMPARE(f.RecordsOnDisk("users.csv"), 1);
        QCOMPARE(Control<QTableWidget>(w, "MailGrid")->rowCount(), 1);
        QCOMPARE(f.State.Account.AccountRow, 1);
        QCOMPARE(Control<QPushButton>(w, "CurAccount")->text(), QString("your.name@example.invalid"));
        QCOMPARE(w.StatusText(), w.LanguageText(132) + "2");

        // The first account is never deleted.
        QTest::mouseClick(Control<QPushButton>(w, "DeleteEncartaButton"), Qt::LeftButton);
        QCOMPARE(f.RecordsOnDisk("users.csv"), 1);
        QCOMPARE(w.StatusText(), w.LanguageText(132) + "1");
    }

    void portThatIsNoNumberIsShownAndNotSaved() {
        UiFixture f;
        TForm1& w = f.Show();
        // "11o" holds a letter, so it is no port number.
        Control<QLineEdit>(w, "PortEdit")->setText("11o");
        QTest::mouseClick(Control<QPushButton>(w, "SaveButton"), Qt::LeftButton);
        // One error is shown, users.csv keeps port 110, the editor stays open, and the current
        // port is still 110.
        QCOMPARE(f.Errors.size(), 1);
        QCOMPARE(f.OnDisk("users.csv", "Port"), std::string("110"));
        QVERIFY(Control<QFrame>(w, "UserPanel")->isVisible());
        QCOMPARE(f.State.Account.CurPort, 110);
    }

    void clickOnNumberColumnShowsTheReason_data() {
        // Each row names a grid and the reason code of the second mail. Its text is
        // LanguageText(184 + code); code 13, for example, reads row 197.
        QTest::addColumn<bool>("bad");
        QTest::addColumn<int>("reason");
        QTest::newRow("good, friend") << false << 0;
        QTest::newRow("good, passed") << false << 4;
        QTest::newRow("bad, bad word in text") << true << 13;
        QTest::newRow("bad, recipient") << true << 14;
    }

    void clickOnNumberColumnShowsTheReason() {
        QFETCH(bool, bad);
        QFETCH(int, reason);
        UiFixture f;
        TForm1& w = f.Show();
        MailGrid& grid = bad ? w.App().BadGrid() : w.App().GoodGrid();
        // Two mails with different codes. Clicking grid row 2 must show the second mail's reason,
        // so a row mix-up would show code 3's text.
        AddMail(grid, 1, 3, "a@example.org", "first");
        AddMail(grid, 2, reason, "b@example.org", "second");
        QTableView* view = bad ? Control<QTableView>(w, "BadGrid") : Control<QTableView>(w, "GoodGrid");

        ClickCell(view, 2, ColNumber);
        QCOMPARE(Control<QLabel>(w, "LevelLabel")->text(), w.LanguageText(184 + reason));
        QVERIFY(!Control<QLabel>(w, "LevelLabel")->text().isEmpty());

        // The header row holds no reason code.
        const int x = view->horizontalHeader()->sectionViewportPosition(ColNumber) + 5;
        QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
        QVERIFY(Control<QLabel>(w, "LevelLabel")->text().isEmpty());
    }

    void reasonShowsItsEvidence() {
        UiFixture f;
        TForm1& w = f.Show();
        // Code 5 reads text row 184 + 5 = 189, and the evidence follows it on a new line.
        AddMail(w.App().BadGrid(), 1, 5, "a@example.org", "casino night");
        w.App().BadGrid().SetEvidence(1, "bad words list: \"casino\" in the subject");
        ClickCell(Control<QTableView>(w, "BadGrid"), 1, ColNumber);
        QCOMPARE(Control<QLabel>(w, "LevelLabel")->text(),
                 w.LanguageText(189) + "\nbad words list: \"casino\" in the subject");
        // The reason cell shows the code and carries the evidence as its tooltip.
        const QModelIndex reasonCell = Control<QTableView>(w, "BadGrid")->model()->index(0, ColReason);
        QCOMPARE(reasonCell.data(Qt::ToolTipRole).toString(),
                 QString("bad words list: \"casino\" in the subject"));
        QCOMPARE(reasonCell.data(Qt::DisplayRole).toString(), QString("5"));
    }

    void doubleClickDispatch() {
        UiFixture f;
        TForm1& w = f.Show();
        AddMail(w.App().BadGrid(), 7, 4, "a@example.org", "hello");
        // A double click on the number column shows the reason like a click does: code 4 gives row
        // 188.
        DoubleClickCell(Control<QTableView>(w, "BadGrid"), 1, ColNumber);
        QCOMPARE(Control<QLabel>(w, "LevelLabel")->text(), w.LanguageText(188));
        // A double click on a sender while a scan runs fetches nothing.
        f.Scan().MailboxIdle = false;
        DoubleClickCell(Control<QTableView>(w, "BadGrid"), 1, ColFrom);
        QCOMPARE(w.StatusText(), w.LanguageText(125));
        QVERIFY(!w.MessageWindow()->isVisible());
    }

    void headerClickSortsWithTwoRowsOrMore() {
        UiFixture f;
        TForm1& w = f.Show();
        QHeaderView* header = Control<QTableView>(w, "GoodGrid")->horizontalHeader();
        // The columns widen for the values they get: the "#" header is sought at each click.
        const auto numberHeader = [header] {
            return QPoint(header->sectionViewportPosition(ColNumber) + 5, 5);
        };
        // With a single mail, a click on the "#" header sorts nothing and shows no sort indicator.
        AddMail(w.App().GoodGrid(), 9, 4, "a@example.org", "one");
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader());
        QVERIFY(!header->isSortIndicatorShown());  // one row: nothing to sort

        AddMail(w.App().GoodGrid(), 10, 4, "b@example.org", "two");
        AddMail(w.App().GoodGrid(), 2, 4, "c@example.org", "three");
        const QAbstractItemModel* shown = Control<QTableView>(w, "GoodGrid")->model();
        // Reads the number column through the view's own model, so the values come in the order
        // shown.
        auto column = [&] {
            QStringList numbers;
            for (int r = 0; r < shown->rowCount(); ++r)
                numbers << shown->index(r, ColNumber).data().toString();
            return numbers;
        };
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader());
        QCOMPARE(column(), QStringList({"2", "9", "10"}));  // as numbers, not as text
        // A second click on the same header reverses the order to descending.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader());
        QCOMPARE(column(), QStringList({"10", "9", "2"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

        // A click still finds the mail it shows: the top row now is mail 10, grid row 2.
        QTest::mouseClick(Control<QTableView>(w, "GoodGrid")->viewport(), Qt::LeftButton, {},
                          Control<QTableView>(w, "GoodGrid")->visualRect(shown->index(0, ColCheck)).center());
        QVERIFY(w.App().GoodGrid().IsChecked(2));
        QCOMPARE(shown->index(0, ColCheck).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }

    void draggedByItsTitleStrip() {
        UiFixture f;
        TForm1& w = f.Show();
        const QPoint before = w.pos();
        // Press at (10,10), then a hand-built move to (60,40) with the left button held, then
        // release. The window moves by (50,30).
        QTest::mousePress(Control<QLabel>(w, "Slogan"), Qt::LeftButton, {}, QPoint(10, 10));
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 40),
                         Control<QLabel>(w, "Slogan")->mapToGlobal(QPointF(60, 40)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Control<QLabel>(w, "Slogan"), &move);
        QTest::mouseRelease(Control<QLabel>(w, "Slogan"), Qt::LeftButton, {}, QPoint(60, 40));
        QCOMPARE(w.pos(), before + QPoint(50, 30));
    }

    void addToBadMailsMovesRowsAndTeaches() {
        // friend.csv holds a title record, a heading record and Anna's address twice.
        UiFixture f("friend.csv",
                    "\"Friend\"\r\n\"Friends list\"\r\n\"anna@friends.org\"\r\n"
                    "\"anna@friends.org\"\r\n");
        TForm1& w = f.Show();
        // Mails 1 and 3 come from the same address written two ways. Both are ticked and moved
        // with EncartaButton2.
        AddMail(w.App().GoodGrid(), 1, 0, "Anna <anna@friends.org>", "one");
        AddMail(w.App().GoodGrid(), 2, 4, "bob@example.org", "two");
        AddMail(w.App().GoodGrid(), 3, 0, "\"Anna\" <anna@friends.org>", "three");
        AddMail(w.App().BadGrid(), 4, 5, "x@spam.example", "four");
        ClickCell(Control<QTableView>(w, "GoodGrid"), 1, ColCheck);
        ClickCell(Control<QTableView>(w, "GoodGrid"), 3, ColCheck);

        QTest::mouseClick(Control<QPushButton>(w, "EncartaButton2"), Qt::LeftButton);
        // The status names the count moved, 2, between text rows 136 and 127.
        QCOMPARE(w.StatusText(), w.LanguageText(136) + "2" + w.LanguageText(127));
        // Grid row 0 is the caption row, so RowCount 2 means mail 2 alone now fills row 1.
        // NextFreeRow 2 is where the next mail would go.
        QCOMPARE(w.App().GoodGrid().RowCount(), 2);
        QCOMPARE(w.App().GoodGrid().Cell(ColNumber, 1), std::string("2"));
        QCOMPARE(w.App().GoodGrid().NextFreeRow(), 2);
        // The moved mails follow bad mail 4 in rows 2 and 3, in their grid order. The next free
        // bad row is 4.
        QCOMPARE(w.App().BadGrid().Cell(ColNumber, 2), std::string("1"));
        QCOMPARE(w.App().BadGrid().Cell(ColNumber, 3), std::string("3"));
        QCOMPARE(w.App().BadGrid().Cell(ColReason, 3), std::string("0"));  // not judged again
        // Ticks do not travel with a moved mail.
        QVERIFY(!w.App().BadGrid().IsChecked(2));
        QCOMPARE(w.App().BadGrid().NextFreeRow(), 4);
        // The sender joins the spammers once and leaves the friends entirely.
        QCOMPARE(f.RecordsOnDisk("newenemy.csv"), 2);
        QCOMPARE(f.OnDisk("newenemy.csv", "Enemy", 2), std::string("anna@friends.org"));
        QCOMPARE(f.RecordsOnDisk("friend.csv"), 1);

        // And back: the sender becomes a friend again and leaves the spammers.
        ClickCell(Control<QTableView>(w, "BadGrid"), 2, ColCheck);
        QTest::mouseClick(Control<QPushButton>(w, "EncartaButton1"), Qt::LeftButton);
        QCOMPARE(f.OnDisk("friend.csv", "Friend", 2), std::string("anna@friends.org"));
        QCOMPARE(f.RecordsOnDisk("newenemy.csv"), 1);
        QCOMPARE(w.App().GoodGrid().Cell(ColNumber, 2), std::string("1"));
    }

    void movingEveryRowLeavesOneEmptyRow() {
        UiFixture f;
        TForm1& w = f.Show();
        AddMail(w.App().GoodGrid(), 1, 4, "a@example.org", "one");
        // The header tick box ticks the only mail, and EncartaButton2 moves it away.
        QTest::mouseClick(Control<QCheckBox>(w, "CheckBoxGood"), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(w, "EncartaButton2"), Qt::LeftButton);
        // The grid keeps the caption row and one empty row 1: nothing is in use there, it has no
        // tick box, UsedRows is 0, and the header tick box is cleared.
        QCOMPARE(w.App().GoodGrid().RowCount(), 2);
        QVERIFY(!w.App().GoodGrid().FirstRowInUse());
        QVERIFY(!w.App().GoodGrid().HasCheckBox(1));
        QCOMPARE(w.App().GoodGrid().UsedRows(), 0);
        QVERIFY(!Control<QCheckBox>(w, "CheckBoxGood")->isChecked());
    }

    void moveIsRefusedWhileTheMailboxIsBusy() {
        UiFixture f;
        TForm1& w = f.Show();
        AddMail(w.App().GoodGrid(), 1, 4, "a@example.org", "one");
        ClickCell(Control<QTableView>(w, "GoodGrid"), 1, ColCheck);
        // With the mailbox busy, the move is refused: the status shows row 125, the mail stays,
        // and newenemy.csv keeps its single record.
        f.Scan().MailboxIdle = false;
        QTest::mouseClick(Control<QPushButton>(w, "EncartaButton2"), Qt::LeftButton);
        QCOMPARE(w.StatusText(), w.LanguageText(125));
        QVERIFY(w.App().GoodGrid().FirstRowInUse());
        QCOMPARE(f.RecordsOnDisk("newenemy.csv"), 1);
    }

    void wordPickerAddsWordsAndAliases() {
        UiFixture f;
        TForm1& w = f.Show();
        MailSummary mail;
        mail.MailNumber = 5;
        mail.MailFrom = "x@spam.example";
        mail.MailSubject = "Cheap pills now";
        mail.MailTo = "\"Me\" <me@example.com>";
        mail.MailDate = "2026-12-16";
        // std::nullopt writes the row without a marker.
        WriteMailRow(w.App().BadGrid(), GridSide::Bad, mail, 5, std::nullopt);

        // A double click on the subject opens the word picker. It offers the whole subject first,
        // then each of its three words, 4 entries in all. Row 2 is therefore "pills".
        DoubleClickCell(Control<QTableView>(w, "BadGrid"), 1, ColSubject);
        QVERIFY(Control<QWidget>(w, "AdvPanel4")->isVisible());
        QCOMPARE(Control<QLabel>(w, "MoveLabel")->text(), w.LanguageText(158));
        QCOMPARE(Control<QListWidget>(w, "PickListBox")->count(), 4);
        QCOMPARE(Control<QListWidget>(w, "PickListBox")->currentItem()->text(), QString("Cheap pills now"));
        Control<QListWidget>(w, "PickListBox")->setCurrentRow(2);
        // AddBadButton writes the picked word as record 2 of bad.csv.
        QTest::mouseClick(Control<QToolButton>(w, "AddBadButton"), Qt::LeftButton);
        QCOMPARE(f.OnDisk("bad.csv", "Bad", 2), std::string("pills"));
        // The count leaves out the file's title record: "pills" is the first bad word.
        QCOMPARE(Control<QLabel>(w, "MoveLabel")->text(), w.LanguageText(167) + "1" + w.LanguageText(169));
        QVERIFY(Control<QWidget>(w, "AdvPanel4")->isVisible());  // several words can follow

        // On the recipient, the picker asks with row 159 and hides AddBadButton, so only
        // AddGoodButton can add.
        DoubleClickCell(Control<QTableView>(w, "BadGrid"), 1, ColTo);
        QCOMPARE(Control<QLabel>(w, "MoveLabel")->text(), w.LanguageText(159));
        QVERIFY(!Control<QToolButton>(w, "AddBadButton")->isVisible());
        Control<QListWidget>(w, "PickListBox")->setCurrentRow(2);  // <me@example.com>
        QTest::mouseClick(Control<QToolButton>(w, "AddGoodButton"), Qt::LeftButton);
        // The alias is stored without its angle brackets.
        QCOMPARE(f.OnDisk("alias.csv", "Alias", 2), std::string("me@example.com"));
        QCOMPARE(Control<QLabel>(w, "MoveLabel")->text(), w.LanguageText(165) + "0" + w.LanguageText(166));

        // The date opens the picker, and neither button changes a list.
        DoubleClickCell(Control<QTableView>(w, "BadGrid"), 1, ColDate);
        // The date gives a single entry. AddGoodButton then leaves good.csv at 1 record and
        // alias.csv at 2.
        QCOMPARE(Control<QListWidget>(w, "PickListBox")->count(), 1);
        QTest::mouseClick(Control<QToolButton>(w, "AddGoodButton"), Qt::LeftButton);
        QCOMPARE(f.RecordsOnDisk("good.csv"), 1);
        QCOMPARE(f.RecordsOnDisk("alias.csv"), 2);
        // ImageButton5 closes the picker.
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton5"), Qt::LeftButton);
        QVERIFY(!Control<QWidget>(w, "AdvPanel4")->isVisible());
    }

    void checkBoxesAndHeaderTickBox() {
        UiFixture f;
        TForm1& w = f.Show();
        for (int i = 1; i <= 3; ++i)
            AddMail(w.App().GoodGrid(), i, 4, "a@example.org", "hello");
        AddMail(w.App().BadGrid(), 4, 5, "s@spam.example", "win");

        // A click in the check column ticks grid row 2. A click on its subject leaves the tick as
        // it is.
        ClickCell(Control<QTableView>(w, "GoodGrid"), 2, ColCheck);
        QVERIFY(w.App().GoodGrid().IsChecked(2));
        ClickCell(Control<QTableView>(w, "GoodGrid"), 2, ColSubject);
        QVERIFY(w.App().GoodGrid().IsChecked(2));  // only column 4 toggles

        // The header tick box ticks every good mail and leaves the bad grid alone. A second click
        // unticks them all.
        QTest::mouseClick(Control<QCheckBox>(w, "CheckBoxGood"), Qt::LeftButton);
        for (int r = 1; r <= 3; ++r)
            QVERIFY(w.App().GoodGrid().IsChecked(r));
        QVERIFY(!w.App().BadGrid().IsChecked(1));
        QTest::mouseClick(Control<QCheckBox>(w, "CheckBoxGood"), Qt::LeftButton);
        for (int r = 1; r <= 3; ++r)
            QVERIFY(!w.App().GoodGrid().IsChecked(r));
    }

    // From the 13th row the scroll bar narrows the grid: the text columns give
    // way and every caption stays over its column.
    void captionsFollowTheirColumnsAtThirteenRows() {
        UiFixture f;
        TForm1& w = f.Show();
        auto* view = Control<QTableView>(w, "GoodGrid");
        // For each caption, `line` is the column's left edge in the coordinates of the view's
        // parent: the view's x plus its frame plus the column's position in the viewport. The
        // caption must start right of that edge and end before the column's right edge. Finally,
        // the date column must end inside the viewport, so nothing hides under the scroll bar.
        const auto captionsOverColumns = [&] {
            const std::pair<const char*, int> captions[] = {{"Label32", ColFrom},
                                                            {"Label36", ColSubject},
                                                            {"Label37", ColTo},
                                                            {"Label38", ColSizeK},
                                                            {"Label39", ColDate}};
            for (const auto& [name, col] : captions) {
                const int line = view->x() + view->frameWidth() + view->columnViewportPosition(col);
                const QLabel* caption = Control<QLabel>(w, name);
                if (caption->x() <= line || caption->geometry().right() >= line + view->columnWidth(col))
                    return false;
            }
            return view->columnViewportPosition(ColDate) + view->columnWidth(ColDate) <=
                   view->viewport()->width();
        };
        // The starting positions of a caption over the good grid and of one over the bad grid.
        QCOMPARE(Control<QLabel>(w, "Label36")->x(), 275);
        QCOMPARE(Control<QLabel>(w, "Label41")->x(), 276);
        // Twelve rows fit, so no scroll bar shows yet.
        for (int i = 1; i <= 12; ++i)
            AddMail(w.App().GoodGrid(), i, 4, "a@example.org", "hello");
        QVERIFY(!view->verticalScrollBar()->isVisible());
        QVERIFY(captionsOverColumns());
        // The subject width before the 13th row, to show that this column gives way.
        const int subject = view->columnWidth(ColSubject);
        AddMail(w.App().GoodGrid(), 13, 4, "a@example.org", "hello");
        // The scroll bar appears once the layout has caught up, so QTRY waits for it.
        QTRY_VERIFY(view->verticalScrollBar()->isVisible());
        QVERIFY(view->columnWidth(ColSubject) < subject);
        QVERIFY(captionsOverColumns());
        QCOMPARE(Control<QLabel>(w, "Label41")->x(), 276);  // BAD MAILS has no scroll bar
    }

    void levelControlSetsLevelAndResorts() {
        UiFixture f;
        TForm1& w = f.Show();
        AddMail(w.App().GoodGrid(), 1, 4, "stranger@example.org", "hello");
        AddMail(w.App().BadGrid(), 2, 14, "x@spam.example", "pills");

        // Not connected: only the level and its help text change.
        Control<QScrollBar>(w, "LevelScrollbar")->setValue(3);
        QCOMPARE(f.State.SpamLevel, 1);
        QCOMPARE(Control<QLabel>(w, "Levelhelp")->text(), w.LanguageText(112));
        QCOMPARE(w.App().GoodGrid().Cell(ColNumber, 1), std::string("1"));

        // Connected, value 4 gives level 0 and help row 113, and the grids are sorted again. The
        // stranger's mail goes to bad row 1 with reason 1, and the spam mail keeps reason 14 in
        // row 2.
        f.Scan().Connected = true;
        Control<QScrollBar>(w, "LevelScrollbar")->setValue(4);
        QCOMPARE(f.State.SpamLevel, 0);
        QCOMPARE(Control<QLabel>(w, "Levelhelp")->text(), w.LanguageText(113));
        QVERIFY(!w.App().GoodGrid().FirstRowInUse());
        QCOMPARE(w.App().BadGrid().NextFreeRow(), 3);
        QCOMPARE(w.App().BadGrid().Cell(ColNumber, 1), std::string("1"));
        QCOMPARE(w.App().BadGrid().Cell(ColReason, 1), std::string("1"));
        QCOMPARE(w.App().BadGrid().Cell(ColReason, 2), std::string("14"));
        // The status takes the same form as after a move, with one mail moved. Resorting is false
        // again afterwards, and the bad view shows both rows.
        QCOMPARE(w.StatusText(), w.LanguageText(136) + "1" + w.LanguageText(127));
        QVERIFY(!f.App->ClassifierView().Resorting);
        QCOMPARE(Control<QTableView>(w, "BadGrid")->model()->rowCount(), 2);
    }

    // The "H" column of both grids stays with its mails when the spam level
    // changes and changes back.
    void markerSurvivesAResortAndBack() {
        UiFixture f;
        TForm1& w = f.Show();
        MailSummary good;
        good.MailNumber = 1;
        good.MailFrom = "stranger@example.org";
        good.MailSubject = "hello";
        WriteMailRow(w.App().GoodGrid(), GridSide::Good, good, 4, std::string("1234@example.org"));
        MailSummary bad = good;
        bad.MailNumber = 2;
        bad.MailFrom = "x@spam.example";
        WriteMailRow(w.App().BadGrid(), GridSide::Bad, bad, 14, std::string("x"));
        f.Scan().Connected = true;
        // Two resorts in a row, level 3 and then level 2, while connected.
        Control<QScrollBar>(w, "LevelScrollbar")->setValue(3);
        Control<QScrollBar>(w, "LevelScrollbar")->setValue(2);
        // Looks a mail up by its number among the used rows and returns its marker, or "<gone>" if
        // the grid no longer holds it. Each mail is sought first in the grid it started in, then
        // in the other.
        auto markerOf = [](MailGrid& grid, int number) {
            for (int row = 1; row <= grid.UsedRows(); ++row)
                if (grid.Cell(ColNumber, row) == std::to_string(number)) return grid.Cell(ColMarker, row);
            return std::string("<gone>");
        };
        const std::string first =
            markerOf(w.App().GoodGrid(), 1) != "<gone>" ? markerOf(w.App().GoodGrid(), 1) : markerOf(w.App().BadGrid(), 1);
        const std::string second =
            markerOf(w.App().BadGrid(), 2) != "<gone>" ? markerOf(w.App().BadGrid(), 2) : markerOf(w.App().GoodGrid(), 2);
        QCOMPARE(first, std::string("1234@example.org"));
        QCOMPARE(second, std::string("x"));
    }

    // Evidence too long for the box: the box grows until all of it shows.
    void longEvidenceShowsWhole() {
        UiFixture f;
        TForm1& w = f.Show();
        AddMail(w.App().BadGrid(), 1, 5, "a@example.org", "casino night");
        const std::string evidence =
            "spammers list: \"newsletter.bulk-sender@mailings.very-long-domain-name.example\" in the sender "
            "Newsletter Department <newsletter.bulk-sender@mailings.very-long-domain-name.example>";
        // A long evidence containing an address without spaces, which cannot wrap at a space.
        w.App().BadGrid().SetEvidence(1, evidence);
        ClickCell(Control<QTableView>(w, "BadGrid"), 1, ColNumber);
        // Compared after removing U+200B. The label may insert zero-width spaces as break points,
        // but must change nothing else.
        QCOMPARE(Control<QLabel>(w, "LevelLabel")->text().remove(QChar(0x200b)),
                 w.LanguageText(189) + "\n" + QString::fromStdString(evidence));
        // The label is at least as tall as its text needs at its width, so every line shows.
        QVERIFY(Control<QLabel>(w, "LevelLabel")->height() >=
                Control<QLabel>(w, "LevelLabel")->heightForWidth(Control<QLabel>(w, "LevelLabel")->width()));
        QVERIFY(Control<QLabel>(w, "LevelLabel")->geometry().bottom() <= 401);  // clear of the buttons below
        ClickCell(Control<QTableView>(w, "BadGrid"), 1, ColSubject);
    }

    void gridHintFollowsTheMouse() {
        UiFixture f;
        TForm1& w = f.Show();
        // The same spot gives the bad grid's hint (row 181), and the hint label is visible because
        // hints are on.
        MoveOver(Control<QTableView>(w, "BadGrid")->viewport(), QPoint(600, 30));
        QCOMPARE(Control<QLabel>(w, "Help")->text(), w.LanguageText(181));
        QVERIFY(Control<QLabel>(w, "Help")->isVisible());  // hints are on
        MoveOver(Control<QTableView>(w, "GoodGrid")->viewport(), QPoint(600, 30));
        QCOMPARE(Control<QLabel>(w, "Help")->text(), w.LanguageText(145));
        // With CleanedCount at 250, another spot over the good grid shows row 200.
        f.State.Config.Current().CleanedCount = 250;
        MoveOver(Control<QTableView>(w, "GoodGrid")->viewport(), QPoint(76, 30));
        QCOMPARE(Control<QLabel>(w, "Help")->text(), w.LanguageText(200));
    }

    void decodedHeadersRawCells() {
        UiFixture f;
        TForm1& w = f.Show();
        // Both cells hold encoded header words.
        AddMail(w.App().GoodGrid(), 1, 4, "=?UTF-8?B?SsO2cmc=?= <j@example.de>", "=?ISO-8859-1?Q?Gr=FC=DFe?=");
        const QAbstractItemModel* model = Control<QTableView>(w, "GoodGrid")->model();
        // The view shows the decoded text, while the grid cell itself keeps the raw header.
        QCOMPARE(model->index(0, ColFrom).data().toString(), QString::fromUtf8("Jörg <j@example.de>"));
        QCOMPARE(model->index(0, ColSubject).data().toString(), QString::fromUtf8("Grüße"));
        QCOMPARE(w.App().GoodGrid().Cell(ColSubject, 1), std::string("=?ISO-8859-1?Q?Gr=FC=DFe?="));
    }

    // The window's white-on-blue style never reaches a message box.
    void messageBoxTextIsReadable_data() {
        // One row shows an error box and one asks a question, so both kinds of box are measured.
        QTest::addColumn<bool>("question");
        QTest::newRow("error") << false;
        QTest::newRow("question") << true;
    }

    void messageBoxTextIsReadable() {
        QFETCH(bool, question);
        UiFixture f;
        TForm1 w(*f.App);  // with its own message boxes
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        double contrast = 0;
        QString shown;
        // Armed before the box opens. The timer finds the box while the call below is still
        // running.
        MeasureNextMessageBox(contrast, shown);
        const QString text = "Connection Failed: Connection refused";
        if (question)
            QVERIFY(!w.QuestionDisplay(text));
        else
            w.ShowError(text);
        QCOMPARE(shown, text);
        // The text and its background must reach a contrast of at least 4.5.
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }

    void newAccountIsSelectedWithoutError() {
        UiFixture f;
        TForm1& w = f.Show();
        // Add writes the new account with port 110, and the editor is then closed without saving.
        QTest::mouseClick(Control<QPushButton>(w, "AddEncartaButton"), Qt::LeftButton);
        QCOMPARE(f.OnDisk("users.csv", "Port", 2), std::string("110"));
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton12"), Qt::LeftButton);  // closed without saving

        QTest::mouseClick(Control<QPushButton>(w, "CurAccount"), Qt::LeftButton);
        // Selecting the new, empty account raises no error. It keeps port 110 and gets a made-up
        // caption, since it has no address.
        Control<QTableWidget>(w, "MailGrid")->cellClicked(1, 0);
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
        QCOMPARE(f.State.Account.AccountRow, 2);
        QCOMPARE(f.State.Account.CurPort, 110);
        QCOMPARE(Control<QLineEdit>(w, "PortEdit")->text(), QString("110"));
        QCOMPARE(Control<QPushButton>(w, "CurAccount")->text(), QString("Account 2 (no address yet)"));
        Control<QTableWidget>(w, "MailGrid")->cellClicked(0, 0);
        QCOMPARE(Control<QPushButton>(w, "CurAccount")->text(), QString("your.name@example.invalid"));
    }

    // users.csv from an earlier version, whose "Add" saved an empty port.
    void accountWithEmptyPortIsSelectedWithoutError() {
        // Record 2 is empty in every field, the port included.
        UiFixture f("users.csv",
                    "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n"
                    "\"pop.one\",\"one@example.org\",\"one\",\"\",\"110\"\r\n"
                    "\"\",\"\",\"\",\"\",\"\"\r\n");
        TForm1& w = f.Show();
        // Selecting it raises no error. The port falls back to 110, and the account button still
        // gets a caption.
        Control<QTableWidget>(w, "MailGrid")->cellClicked(1, 0);
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
        QCOMPARE(f.State.Account.CurPort, 110);
        QVERIFY(!Control<QPushButton>(w, "CurAccount")->text().isEmpty());
    }

    // A handler that throws (here a click on a mail row the grid no longer
    // has) reaches the error display, and the window goes on.
    void handlerExceptionReachesTheErrorDisplay() {
        UiFixture f;
        TForm1& w = f.Show();
        // main builds a DesktopApplication, and the exception must pass through it.
        QVERIFY(DesktopApplication::Instance());
        // Emitted from the event loop by a zero-delay timer, so the exception reaches the
        // application's handling rather than this test. The grid has no row 5. QTRY then waits for
        // the error to arrive.
        QTimer::singleShot(0, &w, [&w] { emit w.Grids().GoodPane().CellClicked(5, ColNumber); });
        QTRY_COMPARE(f.Errors.size(), 1);
        QVERIFY2(f.Errors[0].startsWith("The last action stopped with an error: "), qPrintable(f.Errors[0]));
        // The window still takes clicks after the error.
        QTest::mouseClick(Control<QPushButton>(w, "File"), Qt::LeftButton);
        QVERIFY(Control<QFrame>(w, "FilePanel")->isVisible());
    }

    void oneFloatingPanelAtATime() {
        UiFixture f;
        TForm1& w = f.Show();
        // Each panel opened below closes the one open before it, so only one floating panel shows
        // at a time.
        QVERIFY(Control<QFrame>(w, "UserPanel")->isVisible());  // first start
        QTest::mouseClick(Control<QPushButton>(w, "Settings1"), Qt::LeftButton);
        QVERIFY(Control<QWidget>(w, "SettingsPanel")->isVisible());
        QVERIFY(!Control<QFrame>(w, "UserPanel")->isVisible());

        QTest::mouseClick(Control<QPushButton>(w, "CurAccount"), Qt::LeftButton);
        QVERIFY(Control<QFrame>(w, "UserShowPanel")->isVisible());
        QVERIFY(!Control<QWidget>(w, "SettingsPanel")->isVisible());
        QTest::mouseClick(Control<QPushButton>(w, "EditButton"), Qt::LeftButton);
        QVERIFY(Control<QFrame>(w, "UserPanel")->isVisible());
        QVERIFY(!Control<QFrame>(w, "UserShowPanel")->isVisible());

        w.Lists().Show(ListKind::Friends);
        QVERIFY(w.Lists().EditorOf(ListKind::Friends)->isVisible());
        QVERIFY(!Control<QFrame>(w, "UserPanel")->isVisible());
        // Edit and then MailAddress1 open the account editor and close the friends list editor.
        QTest::mouseClick(Control<QPushButton>(w, "Edit"), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(w, "MailAddress1"), Qt::LeftButton);
        QVERIFY(!w.Lists().EditorOf(ListKind::Friends)->isVisible());
        QVERIFY(Control<QFrame>(w, "UserPanel")->isVisible());
    }

    void escapeClosesThePanelOnTop_data() {
        // Each panel Escape must close. The word picker needs a mail to open on, which the body
        // adds first.
        QTest::addColumn<QString>("panel");
        QTest::newRow("settings") << "SettingsPanel";
        QTest::newRow("account list") << "UserShowPanel";
        QTest::newRow("account editor") << "UserPanel";
        QTest::newRow("list editor") << "GoodPanel";
        QTest::newRow("word picker") << "AdvPanel4";
    }

    void escapeClosesThePanelOnTop() {
        QFETCH(QString, panel);
        UiFixture f;
        TForm1& w = f.Show();
        AddMail(w.App().GoodGrid(), 1, 4, "a@example.org", "hello world");
        OpenPanel(w, panel);
        QWidget* open = Control<QWidget>(*f.Window, qPrintable(panel));
        QVERIFY(open->isVisible());
        // Where the keyboard is: a field of the panel, or the window itself.
        QWidget* target = w.focusWidget() && open->isAncestorOf(w.focusWidget()) ? w.focusWidget() : &w;
        // Escape goes to the focused widget inside the panel, or to the window if the focus is
        // elsewhere.
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(!open->isVisible());
    }

    void enterPressesThePanelsMainButton() {
        UiFixture f;
        TForm1& w = f.Show();
        QVERIFY(Control<QFrame>(w, "UserPanel")->isVisible());
        // Return in the e-mail field presses Save. The address reaches users.csv and the editor
        // closes.
        Control<QLineEdit>(w, "EmailEdit")->setText("anna@example.org");
        QTest::keyClick(Control<QLineEdit>(w, "EmailEdit"), Qt::Key_Return);
        QCOMPARE(f.OnDisk("users.csv", "Email"), std::string("anna@example.org"));
        QVERIFY(!Control<QFrame>(w, "UserPanel")->isVisible());

        QTest::mouseClick(Control<QPushButton>(w, "Settings1"), Qt::LeftButton);
        // Flipped in memory only. After Enter, the disk must match the flipped value, which shows
        // a save ran.
        f.State.Config.Current().HintsOn = !f.State.Config.Current().HintsOn;  // a change only a save writes
        // Enter, not Return, this time, sent to the window itself.
        QTest::keyClick(&w, Qt::Key_Enter);
        QCOMPARE(f.OnDisk("conf.csv", "Hint"), std::string(f.State.Config.Current().HintsOn ? "on" : "off"));
        QVERIFY(!Control<QWidget>(w, "SettingsPanel")->isVisible());
    }

    // Space ticks the mail of the grid clicked last, never every mail of the other.
    void clickedGridTakesTheKeyboard() {
        UiFixture f;
        TForm1& w = f.Show();
        for (int i = 1; i <= 2; ++i)
            AddMail(w.App().GoodGrid(), i, 4, "a@example.org", "hello");
        AddMail(w.App().BadGrid(), 3, 5, "s@spam.example", "win");
        // Two clicks leave every good mail unticked. Space on the header tick box would tick every
        // good mail, which the check below rules out.
        QTest::mouseClick(Control<QCheckBox>(w, "CheckBoxGood"), Qt::LeftButton);
        QTest::mouseClick(Control<QCheckBox>(w, "CheckBoxGood"), Qt::LeftButton);
        // Clicking the bad grid gives it the focus. Space then ticks its current mail, row 1.
        ClickCell(Control<QTableView>(w, "BadGrid"), 1, ColSubject);
        QCOMPARE(w.focusWidget(), Control<QTableView>(w, "BadGrid"));
        QTest::keyClick(w.focusWidget(), Qt::Key_Space);
        QVERIFY(w.App().BadGrid().IsChecked(1));
        QVERIFY(!w.App().GoodGrid().IsChecked(1) && !w.App().GoodGrid().IsChecked(2));

        // Clicking the good grid moves the focus there. Space ticks only row 2, and the bad mail
        // stays ticked.
        ClickCell(Control<QTableView>(w, "GoodGrid"), 2, ColSubject);
        QCOMPARE(w.focusWidget(), Control<QTableView>(w, "GoodGrid"));
        QTest::keyClick(w.focusWidget(), Qt::Key_Space);
        QVERIFY(w.App().GoodGrid().IsChecked(2) && !w.App().GoodGrid().IsChecked(1));
        QVERIFY(w.App().BadGrid().IsChecked(1));
    }

    void showHintsNeverShowsAnEmptyBox() {
        UiFixture f;
        TForm1& w = f.Show();
        // Turns hints off first if they are on, so the next click always switches them on.
        if (f.State.Config.Current().HintsOn)
            QTest::mouseClick(Control<QPushButton>(w, "HideHint"), Qt::LeftButton);
        QVERIFY(!Control<QLabel>(w, "Help")->isVisible());
        QTest::mouseClick(Control<QPushButton>(w, "HideHint"), Qt::LeftButton);
        QVERIFY(Control<QLabel>(w, "Help")->isVisible());
        // Switching on shows row 145, the text for a good grid while not connected, rather than an
        // empty box.
        QCOMPARE(Control<QLabel>(w, "Help")->text(), w.LanguageText(145));  // not connected
    }

    void narrowColumnTitlesSayWhatTheyHold_data() {
        // Each row names a narrow column and how its tooltip starts. The header shows just that
        // first letter.
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("start");
        QTest::newRow("H") << int(ColMarker) << "H: ";
        QTest::newRow("L") << int(ColReason) << "L: ";
        QTest::newRow("S") << int(ColSize) << "S: ";
    }

    void narrowColumnTitlesSayWhatTheyHold() {
        QFETCH(int, column);
        QFETCH(QString, start);
        UiFixture f;
        TForm1& w = f.Show();
        for (QTableView* view : {Control<QTableView>(w, "GoodGrid"), Control<QTableView>(w, "BadGrid")}) {
            // Both grids have the full MailColumnCount columns, so each column index means the
            // same in either grid.
            QCOMPARE(view->model()->columnCount(), int(MailColumnCount));
            QCOMPARE(view->model()->headerData(column, Qt::Horizontal).toString(), start.left(1));
            QVERIFY(view->model()
                        ->headerData(column, Qt::Horizontal, Qt::ToolTipRole)
                        .toString()
                        .startsWith(start));
        }
    }
};

// The desktop program's own application object: a handler's exception reaches the window.
int main(int argc, char** argv) {
    // A DesktopApplication rather than a plain QApplication, so an exception thrown in a handler
    // reaches the error display.
    DesktopApplication app(argc, argv);
    // Fonts are sized at a fixed 96 DPI. Positions and sizes that follow from text, such as 275,
    // 200, 16 and the bottom at 401, then stay the same on any screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestMainWindow test;
    // Records the source folder for QFINDTESTDATA, before the slots run through qExec.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_mainwindow.moc"
