// The message window: decoding of stored messages, the two views, and the
// promise that showing a mail fetches nothing and runs nothing.

#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "i18n/languagetable.h"
#include "ui/displaytext.h"
#include "mime/mimemessage.h"
#include "ui/msgwindow.h"
#include "ui/safetextbrowser.h"

namespace {

// The English texts, as the main window hands them to the message window.
QString EnglishText(TextId id) {
    // The table is built on the first call and kept for every later call; a function-local static
    // is initialised once. It reads the English CSV from the source tree, so the build must define
    // VELTRIX_SOURCE_DIR.
    static const LanguageTable table = [] {
        LanguageTable english;
        english.LoadCsv(VELTRIX_SOURCE_DIR "/data/en.csv");
        english.Setlang();
        return english;
    }();
    return DisplayText(table.LanguageText(id));
}

// Test mails are written with bare \n for readability, and mail on the wire ends lines with CR LF,
// so every LF becomes CR LF: "a\nb" turns into "a\r\nb". The argument is taken by value, so
// replace works on a copy. Input must not already hold CR LF, or it would gain a second CR.
QByteArray Crlf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

// A failing QVERIFY returns from this helper only, so the calling test goes on after the failure
// is recorded. The file is flushed and closed when it goes out of scope.
void WriteMessage(const QString& path, const QByteArray& raw) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(raw);
}

// A 1x1 PNG.
const QByteArray kPixelPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// Wraps a body as one text/html UTF-8 part; the empty line ends the header, and the whole mail
// goes through Crlf.
QByteArray HtmlMail(const QByteArray& body) {
    return Crlf("From: spam@example.net\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n" +
                body + "\n");
}

// The names of the pictures of the shown document, in order.
QStringList PictureNames(QTextDocument* document) {
    // Walks every block and every fragment in document order. Each image fragment adds its
    // resource name, so repeats are kept and one picture gives one entry.
    QStringList names;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

// Reports every open of a file in one folder (inotify), so a test can prove
// that nothing there was read.
class OpenWatch {
public:
    // IN_NONBLOCK makes a read return at once when no event is queued, which is what ends the loop
    // in Opened. IN_CLOEXEC keeps the descriptor out of child processes. On failure fd_ is -1 and
    // Valid reports false.
    explicit OpenWatch(const QString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Events for entries inside the watched folder carry the entry's name relative to that
        // folder.
        if (fd_ >= 0) ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Valid() const { return fd_ >= 0; }
    // Files of the folder opened since the last call.
    QStringList Opened() {
        QStringList names;
        // The buffer is aligned for inotify_event so the cast below reads an aligned struct; 4096
        // bytes holds several events per read.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            // On the nonblocking descriptor, read gives -1 once the queue is empty, and that ends
            // the loop; 0 or any error ends it too.
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            // Each record is a fixed inotify_event followed by len bytes of NUL-padded name, so
            // the next record starts sizeof(inotify_event) + len bytes further on.
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // len is 0 for events on the folder itself, so only entries inside it are listed.
                // One file can appear several times, once for its open and once for each access.
                if (event->len > 0) names << QString::fromLocal8Bit(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    // The inotify descriptor, or negative when inotify_init1 failed.
    int fd_;
};

}  // namespace

// For each slot with a _data twin, the twin fills columns and rows, and QtTest runs the slot once
// per row, reading the values with QFETCH.
class TestMsgWindow : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a raw mail, whether the decoder must choose an HTML body, and text that the
    // rendered body must contain once whitespace is simplified.
    void decodesTheShownPart_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("contains");
        QTest::newRow("plain us-ascii")
            << Crlf("From: a@example.org\nSubject: hi\n\nHello there\n") << false << "Hello there";
        // The "=" at the end of a line is a quoted-printable soft break that joins "sch" and "on";
        // the =XX bytes must be read as ISO-8859-1.
        QTest::newRow("quoted-printable latin-1 html")
            << Crlf(
                   "From: a@example.org\nMIME-Version: 1.0\nContent-Type: text/html; charset=ISO-8859-1\n"
                   "Content-Transfer-Encoding: quoted-printable\n\n<p>Gr=FC=DFe aus K=F6ln, sch=\non</p>\n")
            << true << QString::fromUtf8("Grüße aus Köln, schon");
        // The body is built at run time as the UTF-8 of the expected text, base64-encoded, so the
        // row checks both the transfer decoding and the charset.
        QTest::newRow("base64 utf-8 text")
            << Crlf(
                   "From: a@example.org\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                   "Content-Transfer-Encoding: base64\n\n" +
                   QString::fromUtf8("Ωmega – naïve").toUtf8().toBase64() + "\n")
            << false << QString::fromUtf8("Ωmega – naïve");
        // Both parts are offered, and the HTML one must win: IsHtml is expected true.
        QTest::newRow("alternative prefers html")
            << Crlf(
                   "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/alternative; "
                   "boundary=XX\n\n"
                   "--XX\nContent-Type: text/plain\n\nplain version\n--XX\nContent-Type: text/html\n\n"
                   "<b>html version</b>\n--XX--\n")
            << true << "html version";
        // The HTML part is marked as an attachment, so the plain part must be shown and IsHtml
        // must be false.
        QTest::newRow("mixed with attachment shows the text")
            << Crlf(
                   "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=YY\n\n"
                   "--YY\nContent-Type: text/plain\n\nthe letter\n--YY\nContent-Type: text/html\n"
                   "Content-Disposition: attachment; filename=a.html\n\n<p>attached page</p>\n--YY--\n")
            << false << "the letter";
        // The raw 8-bit bytes must be read as windows-1252, giving curly quotes and the euro sign;
        // read as Latin-1 they would be control characters.
        QTest::newRow("windows-1252 subject body")
            << Crlf(
                   "From: a@example.org\nContent-Type: text/plain; charset=windows-1252\n"
                   "Content-Transfer-Encoding: 8bit\n\n\x93quoted\x94 \x80 5\n")
            << false << QString::fromUtf8("“quoted” € 5");
    }

    void decodesTheShownPart() {
        QFETCH(QByteArray, raw);
        QFETCH(bool, html);
        QFETCH(QString, contains);
        // DecodeMessage yields Parsed, IsHtml and Body; Parsed must hold for every row.
        const DecodedMessage message = DecodeMessage(raw);
        QVERIFY(message.Parsed);
        QCOMPARE(message.IsHtml, html);
        // The body is rendered as the view would render it, so tags and entities turn into text
        // before the check. simplified() folds line breaks and runs of spaces into single spaces.
        QTextDocument document;
        if (html)
            document.setHtml(message.Body);
        else
            document.setPlainText(message.Body);
        // On failure the whole rendered text is printed.
        QVERIFY2(document.toPlainText().simplified().contains(contains), qPrintable(document.toPlainText()));
    }

    // The rows cover RFC 2047 encoded words in B (base64) and Q form, where "_" stands for a
    // space, and raw 8-bit bytes. Invalid UTF-8 must come out as Latin-1, and valid UTF-8 as
    // UTF-8.
    void decodesEncodedWords_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain ascii") << QByteArray("Hello") << "Hello";
        QTest::newRow("base64 utf-8")
            << QByteArray("=?UTF-8?B?SsO2cmc=?= <j@example.de>") << QString::fromUtf8("Jörg <j@example.de>");
        QTest::newRow("q latin-1") << QByteArray("=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=")
                                   << QString::fromUtf8("Grüße aus Köln");
        QTest::newRow("raw latin-1 byte") << QByteArray("caf\xe9") << QString::fromUtf8("café");
        QTest::newRow("raw utf-8") << QByteArray("caf\xc3\xa9") << QString::fromUtf8("café");
    }

    void decodesEncodedWords() {
        QFETCH(QByteArray, raw);
        QFETCH(QString, shown);
        // DecodedHeaderText takes a std::string_view; a QByteArray's size is never negative, so
        // the cast to size_t is exact.
        QCOMPARE(DecodedHeaderText(std::string_view(raw.constData(), static_cast<size_t>(raw.size()))),
                 shown);
    }

    // The mail's style sheet, tracking image and link all point at a local server that counts
    // connections, so any fetch would show up in the count.
    void remoteContentIsNeverFetched() {
        QTcpServer server;
        // Port 0 lets the system pick a free port, which serverPort then reports.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        int connections = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            ++connections;
            // Each accepted socket is deleted at once; only the count matters.
            delete server.nextPendingConnection();
        });
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
        QTemporaryDir home;
        // The mail holds a remote style sheet, a script that would write "ran", a remote image
        // with a query, a file: image and a remote link.
        WriteMessage(
            home.filePath("msg.eml"),
            Crlf("From: spam@example.net\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n"
                 "<html><head><link rel=\"stylesheet\" href=\"" +
                 base +
                 "/style.css\">"
                 "<script>document.write('ran')</script></head>"
                 "<body><p>Offer</p><img src=\"" +
                 base +
                 "/track.gif?id=42\">"
                 "<img src=\"file:///etc/hostname\">"
                 "<a href=\"" +
                 base + "/click\">click</a></body></html>\n"));
        // The window is given the folder that holds msg.eml.
        TFormMsg window(home.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // After ImageButton1Click the HTML view must be the one shown.
        window.ImageButton1Click();
        QVERIFY(window.html2->isVisible());
        window.html2->grab();  // lays the document out: every resource is asked for now

        QVERIFY(window.html2->toPlainText().contains("Offer"));
        // A missing "ran" shows the script did not run.
        QVERIFY(!window.html2->toPlainText().contains("ran"));
        // Layout can ask for three resources (the style sheet and two pictures), so at least three
        // refusals are expected; on failure the count is printed.
        QVERIFY2(window.html2->RefusedRequests() >= 3,
                 qPrintable(QString::number(window.html2->RefusedRequests())));
        // A fetch would have connected by the time the event loop turned.
        QCoreApplication::processEvents();
        // The macro polls for up to 200 ms while the event loop runs, which gives a late
        // connection time to arrive and be counted.
        QTRY_COMPARE_WITH_TIMEOUT(server.hasPendingConnections(), false, 200);
        QCOMPARE(connections, 0);
    }

    void inlinePicturesComeFromTheMail() {
        const QByteArray raw = Crlf(
            "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/related; boundary=ZZ\n\n"
            "--ZZ\nContent-Type: text/html\n\n<p>Logo</p><img src=\"cid:logo@example.org\">"
            "<img src=\"data:image/png;base64," +
            kPixelPng.toBase64() +
            "\">\n"
            "--ZZ\nContent-Type: image/png\nContent-ID: <logo@example.org>\nContent-Transfer-Encoding: "
            "base64\n\n" +
            kPixelPng.toBase64() + "\n--ZZ--\n");
        SafeTextBrowser view;
        view.ShowMessage(DecodeMessage(raw));
        // Asking loadResource directly for the cid address must return the decoded part as a 1x1
        // image.
        const QVariant cid = view.loadResource(QTextDocument::ImageResource, QUrl("cid:logo@example.org"));
        QCOMPARE(cid.value<QImage>().size(), QSize(1, 1));
        view.grab();
        // Neither cid: nor data: pictures count as refused requests.
        QCOMPARE(view.RefusedRequests(), 0);
    }

    // Tricks that used to make the view read a file of this machine: a file
    // address, an absolute or relative path, a background, a style sheet, and
    // SVG drawings that name a file. None of those files is opened; each refused
    // picture is the small blocked box, and a drawing of its own is shown.
    void localFilesAreNeverOpened() {
        // The temporary folder gets a real picture and a real style sheet, so any attempt to read
        // them would show as an open event.
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        for (const char* name : {"pic.png", "style.css"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(name) == "pic.png" ? kPixelPng : QByteArray("p { color: red }"));
        }
        // The SVG image element points at the picture through xlink:href and a file: URL.
        const QByteArray fileSvg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"40\">"
            "<image xlink:href=\"file://" +
            folder + "/pic.png\" width=\"40\" height=\"40\"/></svg>";
        // A plain href carries an absolute path with no scheme.
        const QByteArray hrefSvg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
            "<image href=\"" +
            folder + "/pic.png\" width=\"40\" height=\"40\"/></svg>";
        const QByteArray fillSvg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
            "<rect width=\"40\" height=\"40\" fill=\"url(file://" +
            folder + "/pic.png)\"/></svg>";
        // A self-contained 30 by 10 drawing filled with #0a0, which must still be shown.
        const QByteArray ownSvg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"10\">"
            "<rect width=\"30\" height=\"10\" fill=\"#0a0\"/></svg>";
        // The seven img elements, in order, are: file URL, absolute path, relative name with a
        // large size, three SVGs that name the file, and the drawing of its own. A table
        // background and a relative style sheet come on top of these.
        const QByteArray mail = HtmlMail(
            "<html><body><p>Top</p>"
            "<link rel=\"stylesheet\" href=\"style.css\">"
            "<img src=\"file://" +
            folder + "/pic.png\"><img src=\"" + folder +
            "/pic.png\"><img src=\"pic.png\" width=\"600\" height=\"400\">"
            "<img src=\"data:image/svg+xml;base64," +
            fileSvg.toBase64() + "\"><img src=\"data:image/svg+xml;base64," + hrefSvg.toBase64() +
            "\"><img src=\"data:image/svg+xml;base64," + fillSvg.toBase64() +
            "\"><table background=\"pic.png\"><tr><td>cell</td></tr></table>"
            "<img src=\"data:image/svg+xml;base64," +
            ownSvg.toBase64() + "\"><p>Bottom</p></body></html>");

        const QString oldCurrent = QDir::currentPath();
        // A relative "pic.png" or "style.css" would resolve to the watched files from here.
        QDir::setCurrent(dir.path());  // where a relative name would be looked for
        // The watch starts before the view exists, so opens during construction, ShowMessage, show
        // and grab are all reported.
        OpenWatch watch(dir.path());
        QVERIFY(watch.Valid());
        SafeTextBrowser view;
        view.resize(600, 400);
        view.ShowMessage(DecodeMessage(mail));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.grab();  // lays out and paints: every resource is asked for now
        const QStringList opened = watch.Opened();
        // The old directory is restored before the checks, because a failing QVERIFY returns at
        // once and would otherwise leave the process inside a folder that is removed when dir goes
        // out of scope.
        QDir::setCurrent(oldCurrent);

        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(", ")));
        QVERIFY(view.toPlainText().contains("Bottom"));
        const QStringList names = PictureNames(view.document());
        // The seven names are the seven img elements; the table background adds no image fragment.
        QCOMPARE(names.size(), 7);
        // The drawing of its own is last, so the first name belongs to a refused picture, and all
        // six refused pictures share that one name.
        QCOMPARE(names.count(names.first()), 6);  // the six refused ones share the blocked box
        QVERIFY(names.last().startsWith("data:image/svg+xml"));
        // Loading the drawing by its data URL renders the SVG at its own size.
        const QImage own =
            view.loadResource(QTextDocument::ImageResource, QUrl(names.last())).value<QImage>();
        QCOMPARE(own.size(), QSize(30, 10));
        // The middle pixel (15, 5) must carry the fill #0a0, that is #00aa00.
        QCOMPARE(QColor(own.pixel(15, 5)), QColor(0, 0xaa, 0));

        // The watch does see an open: the empty result above means something.
        QFile(dir.filePath("pic.png")).open(QIODevice::ReadOnly);
        // Opened has already drained the queue, so only this open is reported.
        QVERIFY(watch.Opened().contains("pic.png"));
    }

    // Qt's HTML reader takes <link> for an element with content: everything
    // after it vanished. Each spelling of the tag is dropped and the rest shows.
    void textAfterALinkTagIsShown_data() {
        // Each row puts a link tag between two paragraphs, spelled a different way.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("style sheet") << QByteArray(
            "<p>before</p><link rel=\"stylesheet\" href=\"x.css\"><p>after</p>");
        QTest::newRow("capitals and a closing tag")
            << QByteArray("<p>before</p><LINK REL=preload HREF=x></LINK><p>after</p>");
        QTest::newRow("self-closed") << QByteArray("<p>before</p><link href='x' /><p>after</p>");
        // The > inside the quoted title must not end the tag, or its tail would show as text.
        QTest::newRow("a > inside a quoted value")
            << QByteArray("<p>before</p><link title=\"a>b\" href=x><p>after</p>");
        QTest::newRow("in the head and the body") << QByteArray(
            "<html><head><link rel=icon href=x></head><body><p>before</p><link><p>after</p></body>");
    }

    void textAfterALinkTagIsShown() {
        QFETCH(QByteArray, body);
        SafeTextBrowser view;
        view.ShowMessage(DecodeMessage(HtmlMail(body)));
        QVERIFY(view.toPlainText().contains("before"));
        QVERIFY2(view.toPlainText().contains("after"), qPrintable(view.toPlainText()));
        // No trace of the tag may remain, not even as text; the check ignores case, to cover the
        // LINK row.
        QVERIFY(!view.toPlainText().contains("link", Qt::CaseInsensitive));
    }

    // A refused picture takes the place of a small box that says why, not the
    // size the mail asked for.
    void refusedPictureIsASmallBox() {
        // The blocked text is set on the class before the view is built; the tooltip check below
        // expects the English entry for TextId::RemoteImageBlocked.
        SafeTextBrowser::SetBlockedText(EnglishText(TextId::RemoteImageBlocked));
        SafeTextBrowser view;
        view.ShowMessage(DecodeMessage(HtmlMail(
            "<p>Hi</p><a href=\"http://example.invalid/\"><img src=\"http://example.invalid/big.jpg\" "
            "width=\"800\" height=\"600\"></a>")));
        // grab lays the document out, so the single remote picture is requested and refused once.
        view.grab();
        QCOMPARE(view.RefusedRequests(), 1);
        QTextImageFormat picture;
        // The loop keeps the last image format it finds; the mail has only one picture.
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    picture = it.fragment().charFormat().toImageFormat();
        const QImage box = SafeTextBrowser::BlockedPicture();
        // The box is at most 200 by 32, far below the 800 by 600 the mail asked for.
        QVERIFY(box.width() <= 200 && box.height() <= 32);
        // The picture's width and height are those of the box, not the ones given in the mail.
        QCOMPARE(QSize(int(picture.width()), int(picture.height())), box.size());
        QCOMPARE(picture.anchorHref(), QString("http://example.invalid/"));  // still a link
        // The picture's name resolves through loadResource to the same image that BlockedPicture
        // returns.
        QCOMPARE(view.loadResource(QTextDocument::ImageResource, QUrl(picture.name())).value<QImage>(), box);
        QVERIFY(picture.toolTip().contains("remote image blocked"));
    }

    void viewTextShowsTheMessageAsReceived() {
        QTemporaryDir home;
        // The Subject is an encoded word, and the text view must show it undecoded.
        const QByteArray raw = Crlf("From: a@example.org\nSubject: =?UTF-8?Q?caf=C3=A9?=\n\nbody line\n");
        WriteMessage(home.filePath("msg.eml"), raw);
        TFormMsg window(home.path());
        window.show();
        window.SetMessageText(raw);
        // Users click the captions as often as the pictures beside them.
        QTest::mouseClick(window.Label2, Qt::LeftButton);
        QVERIFY(window.html2->isVisible());
        QVERIFY(!window.Memo->isVisible());
        QTest::mouseClick(window.Label1, Qt::LeftButton);
        QVERIFY(window.Memo->isVisible());
        QVERIFY(!window.html2->isVisible());
        // The Memo keeps the header exactly as received, not decoded to "café".
        QVERIFY(window.Memo->toPlainText().contains("Subject: =?UTF-8?Q?caf=C3=A9?="));
    }

    // View Text of a mail with only an HTML part, sent as base64: the header
    // as received, then the text a reader sees, never the source or its base64.
    void viewTextOfAnHtmlOnlyMail() {
        QTemporaryDir home;
        // The page mixes a style rule, entities, a script and a table, none of which may reach the
        // text view as source.
        const QByteArray html = "<html><head><style>p { color: red }</style></head><body>"
                                "<p>Hello&nbsp;<b>Anna</b>,</p><p>5 &lt; 7 &amp; caf&#233;</p>"
                                "<script>alert(1)</script><table><tr><td>a</td><td>b</td></tr></table>"
                                "</body></html>";
        // Only the header passes through Crlf; the base64 body, which has no line breaks, is
        // appended afterwards together with its own CR LF.
        const QByteArray raw = Crlf("From: a@example.org\nSubject: Hi\nMIME-Version: 1.0\n"
                                    "Content-Type: text/html; charset=utf-8\n"
                                    "Content-Transfer-Encoding: base64\n\n") +
                               html.toBase64() + "\r\n";
        TFormMsg window(home.path());
        window.show();
        window.SetMessageText(raw);
        QTest::mouseClick(window.Label1, Qt::LeftButton);
        const QString text = window.Memo->toPlainText();
        QVERIFY2(text.startsWith("From: a@example.org\nSubject: Hi\n"), qPrintable(text));
        // Entities are decoded, &nbsp; is shown as a plain space, and the two paragraphs are
        // separated by an empty line.
        QVERIFY2(text.contains(QString::fromUtf8("Hello Anna,\n\n5 < 7 & café\n")), qPrintable(text));
        // The two table cells come out on one line, separated by a space.
        QVERIFY2(text.contains("a b"), qPrintable(text));
        // None of these may appear: markup, the style rule, the script, or the first 20 characters
        // of the base64 body.
        const QStringList gone{"<p>", "color: red", "alert", QString::fromLatin1(html.toBase64().left(20))};
        for (const QString& part : gone)
            QVERIFY2(!text.contains(part), qPrintable(part));
    }

    // From, Subject and Date stand above the text, decoded and printable.
    void headerAboveTheText_data() {
        // Each row gives header lines and the three lines that MailHeader must show.
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("plain") << QByteArray(
                                      "From: Anna <anna@example.org>\nSubject: Lunch\n"
                                      "Date: Wed, 16 Dec 2026 10:00:00 +0100\n")
                               << QStringList{"From: Anna <anna@example.org>", "Subject: Lunch",
                                              "Date: Wed, 16 Dec 2026 10:00:00 +0100"};
        // With no Date in the header, the Date line is shown with an empty value.
        QTest::newRow("encoded words")
            << QByteArray("From: =?UTF-8?B?SsO2cmc=?= <j@example.de>\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe?=\n")
            << QStringList{QString::fromUtf8("From: Jörg <j@example.de>"),
                           QString::fromUtf8("Subject: Grüße"), "Date: "};
        // An escape sequence hidden in an encoded word never reaches the window.
        QTest::newRow("control bytes") << QByteArray("Subject: =?UTF-8?Q?a=1B[31mred=07?=\n")
                                       << QStringList{"From: ", "Subject: a [31mred", "Date: "};
        // An empty header still gives all three lines, each with an empty value.
        QTest::newRow("no header") << QByteArray() << QStringList{"From: ", "Subject: ", "Date: "};
    }

    void headerAboveTheText() {
        QFETCH(QByteArray, header);
        QFETCH(QStringList, lines);
        QTemporaryDir home;
        TFormMsg window(home.path());
        // The window gets its English texts before any message is set.
        window.ShowTexts(EnglishText);
        window.show();
        const QByteArray raw = Crlf(header + "\nbody\n");
        // The header is checked in the text view first.
        window.SetMessageText(raw);
        QCOMPARE(window.MailHeader->text().split(u'\n'), lines);
        // The HTML view is switched to only after the same bytes are written to MessageFile(), and
        // the header must read the same there.
        WriteMessage(window.MessageFile(), raw);
        window.ImageButton1Click();
        QCOMPARE(window.MailHeader->text().split(u'\n'), lines);
        // In window coordinates, the header label must end above the top of the Memo.
        QVERIFY(window.MailHeader->geometry().bottom() < window.Memo->mapTo(&window, QPoint(0, 0)).y());
    }

    void escapeClosesTheWindow() {
        QTemporaryDir home;
        TFormMsg window(home.path());
        window.show();
        window.SetMessageText("Subject: x\r\n\r\nbody\r\n");
        window.ImageButton2Click();
        // Escape is delivered to the Memo, and it must still close the whole window.
        QTest::keyClick(window.Memo, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }

    // Each row gives the main window's left and top and the expected position of the message
    // window.
    void windowStaysOnTheScreen_data() {
        QTest::addColumn<int>("mainLeft");
        QTest::addColumn<int>("mainTop");
        QTest::addColumn<int>("expectedX");  // -1: right edge at the screen's right edge
        QTest::addColumn<int>("expectedY");
        QTest::newRow("beside") << 150 << 200 << 50 << 200;
        // A main window partly above the screen puts the message window at 1, 1.
        QTest::newRow("left of the screen") << 50 << -30 << 1 << 1;
        // A main window far to the right leaves the message window's right edge on the screen's
        // right edge, at the same top.
        QTest::newRow("right of the screen") << 5000 << 10 << -1 << 10;
    }

    void windowStaysOnTheScreen() {
        QFETCH(int, mainLeft);
        QFETCH(int, mainTop);
        QFETCH(int, expectedX);
        QFETCH(int, expectedY);
        QTemporaryDir home;
        TFormMsg window(home.path());
        // A main window of 974 by 671 at the row's position.
        window.PlaceBeside(QRect(mainLeft, mainTop, 974, 671));
        const int screenWidth = window.screen()->geometry().width();
        // An expectedX of -1 becomes the screen width minus the window width.
        QCOMPARE(window.x(), expectedX < 0 ? screenWidth - window.width() : expectedX);
        QCOMPARE(window.y(), expectedY);
    }
};

// QTEST_MAIN builds the application object the widgets need and runs each private slot in order.
QTEST_MAIN(TestMsgWindow)
#include "test_msgwindow.moc"
