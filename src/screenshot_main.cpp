// veltrix_screenshot: renders the main window to a PNG for review and for the
// README. Usage: veltrix_screenshot OUT.png [HOME] [--sample | --demo] [--panel NAME]
// HOME is a program folder (a fresh temporary one when not given); --sample
// lists a few made-up mails; --demo cleans the demo mailbox as `veltrix --demo`
// would after a click on "Clean mails"; --panel opens a panel (SettingsPanel, UserPanel,
// FilePanel, EditPanel, UserShowPanel, or a list editor: FriendPanel, EnemyPanel,
// GoodPanel, BadPanel, AliasPanel, or the paste panel FriendPanel1) before the
// picture is taken; --window log, --window help or --window import pictures the
// log window, the help window or the address book dialog (after "Read" of a
// made-up address book) instead, --window message the message window with a
// sample mail. --size WIDTHxHEIGHT pictures the main window at that size
// (never smaller than designed). With --sample, --panel AdvPanel4 opens the word picker on a subject;
// --panel SafetyPanel the autopilot's safety panel, --panel BrakeBar the brake's question.

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "app/startup.h"
#include "app/veltrix.h"
#include "contacts/books.h"
#include "demo/demomailbox.h"
#include "ui/autopilotswitch.h"
#include "ui/contactimport.h"
#include "ui/gridpane.h"
#include "ui/helpwindow.h"
#include "ui/listeditor.h"
#include "ui/logwindow.h"
#include "ui/mainwindow.h"
#include "ui/gridarea.h"
#include "ui/helpdesk.h"
#include "ui/listpanels.h"
#include "ui/logcommands.h"
#include "ui/toolbar.h"
#include "ui/msgwindow.h"
#include "ui/webimage.h"

namespace {

void ListSampleMails(TForm1& window) {
    struct Sample {
        bool Good;
        int Reason;
        int Size;
        const char* From;
        const char* Subject;
        const char* To;
        const char* Date;
    };
    const Sample samples[] = {
        {true, 0, 5120, "Anna Berg <anna@example.org>", "Lunch on Friday?", "me@example.com", "2026-12-14"},
        {true, 1, 23110, "build@ci.example.net", "Invoice 2291 for November", "me@example.com", "2026-12-15"},
        {true, 4, 8800, "=?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <jm@example.de>",
         "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_Berlin?=", "me@example.com", "2026-12-16"},
        {false, 5, 14020, "\"Best Deals\" <offers@deals.example>", "You have WON a prize!!!",
         "undisclosed-recipients:;", "2026-12-15"},
        {false, 10, 40960, "news@shop.example", "Last chance: 70% off everything", "me@example.com",
         "2026-12-16"},
        {false, 14, 3011, "x8t2@pills.example", "Cheap pills now", "No Reciever", "2026-12-16"},
    };
    int number = 1;
    for (const Sample& s : samples) {
        MailSummary mail;
        mail.MailNumber = number++;
        mail.MailSize = s.Size;
        mail.MailFrom = s.From;
        mail.MailSubject = s.Subject;
        mail.MailTo = s.To;
        mail.MailDate = s.Date;
        mail.MailId = "<20261216.1234@exa";
        const GridSide side = s.Good ? GridSide::Good : GridSide::Bad;
        WriteMailRow(s.Good ? window.App().GoodGrid() : window.App().BadGrid(), side, mail, s.Reason,
                     ScanMarker(side, mail));
    }
}

// A made-up address book of a few cards, for the address book dialog.
QString WriteSampleAddressBook(const QTemporaryDir& folder) {
    const QString path = folder.filePath("sample.vcf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return path;
    for (const char* email : {"anna.berg@example.org", "tom.okafor@example.net", "maria.santos@example.com",
                              "\"j doe\"@example.org", "valley-singers@example.org"})
        file.write(QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nEMAIL:") + email + "\r\nEND:VCARD\r\n");
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        fprintf(stderr,
                "usage: veltrix_screenshot OUT.png [HOME] [--sample | --demo] [--panel NAME] [--window "
                "log|help|import] [--size WIDTHxHEIGHT]\n");
        return 2;
    }
    QTemporaryDir fresh;
    QString home = fresh.path();
    bool sample = false;
    bool demo = false;
    QString panel;
    QString secondary;
    QSize size;
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == "--sample")
            sample = true;
        else if (args[i] == "--demo")
            demo = true;
        else if (args[i] == "--panel" && i + 1 < args.size())
            panel = args[++i];
        else if (args[i] == "--window" && i + 1 < args.size())
            secondary = args[++i];
        else if (args[i] == "--size" && i + 1 < args.size()) {
            const QStringList parts = args[++i].split(u'x');
            if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
        } else
            home = args[i];
    }
    std::unique_ptr<Veltrix> veltrix;
    try {
        veltrix = std::make_unique<Veltrix>(home.toStdString());
    } catch (const std::exception& error) {
        fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    AppState& state = veltrix->State();
    state.FriendsCreated = false;  // the picture shows the window, not the welcome
    std::unique_ptr<DemoServer> demoServer;
    if (demo) {
        try {
            demoServer = StartDemoMailbox(state);
        } catch (const std::exception& error) {
            fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    TForm1 window(*veltrix);
    if (sample) ListSampleMails(window);
    window.show();
    if (size.isValid()) window.resize(size);
    if (demo) window.Tools().ConnectClick();  // returns once the scan has filled the grids
    if (!panel.isEmpty())
        if (QWidget* w = window.findChild<QWidget*>(panel)) {
            if (auto* editor = qobject_cast<ListEditor*>(w)) window.Lists().Show(editor->Design().Kind);
            if (panel == "AdvPanel4" && sample) window.Grids().OpenWordPicker(window.Grids().GoodPane(), 3, ColSubject);
            if (panel == "SafetyPanel") window.AutopilotControls().OpenSafetyPanel();
            // The brake's question as a first cycle on a full mailbox asks it.
            if (panel == "BrakeBar") window.AutopilotControls().ShowBraked(66, 80, {});
            w->show();
            w->raise();
        }
    // A banner under way (a web server set in install.ini) gets a few seconds to arrive.
    auto* banner = window.findChild<WebImage*>(QStringLiteral("WebImage1"));
    if (banner->Fetching()) {
        QEventLoop wait;
        QObject::connect(banner, &WebImage::Done, &wait, &QEventLoop::quit);
        QTimer::singleShot(5000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    window.findChild<QTableView*>(QStringLiteral("GoodGrid"))->viewport()->update();
    QApplication::processEvents();
    QWidget* pictured = &window;
    if (secondary == "log") {
        window.Log().Show();
        pictured = window.Log().Window();
    } else if (secondary == "help") {
        window.Help().ShowVeltrix(218);
        pictured = window.Help().Window();
    } else if (secondary == "message") {
        window.MessageWindow()->SetMessageText(
            "From: =?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <jm@example.de>\r\n"
            "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_Berlin?=\r\n"
            "Date: Wed, 16 Dec 2026 10:00:00 +0100\r\n\r\nHello from Berlin!\r\n");
        window.MessageWindow()->ImageButton2Click();
        window.MessageWindow()->show();
        pictured = window.MessageWindow();
    } else if (secondary == "import") {
        const QString book = WriteSampleAddressBook(fresh);
        window.Lists().ImportDialog()->FindBooks = [book] {
            return std::vector<BookSource>{{BookKind::VCardFile, book}};
        };
        window.Lists().OpenImport();
        window.Lists().ImportDialog()->readbuttonClick();
        pictured = window.Lists().ImportDialog();
    }
    QApplication::processEvents();
    return pictured->grab().save(args[1]) ? 0 : 1;
}
