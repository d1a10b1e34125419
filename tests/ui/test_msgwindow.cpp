// The message window: decoding of stored messages, the two views, and the
// promise that showing a mail fetches nothing and runs nothing.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "ui/displaytext.h"
#include "ui/mimemessage.h"
#include "ui/msgwindow.h"
#include "ui/safetextbrowser.h"

namespace {

QByteArray Crlf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

void WriteMessage(const QString& path, const QByteArray& raw) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(raw);
}

// A 1x1 PNG.
const QByteArray kPixelPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

}  // namespace

class TestMsgWindow : public QObject {
    Q_OBJECT

private slots:
    void decodesTheShownPart_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("contains");
        QTest::newRow("plain us-ascii")
            << Crlf("From: a@example.org\nSubject: hi\n\nHello there\n") << false << "Hello there";
        QTest::newRow("quoted-printable latin-1 html")
            << Crlf(
                   "From: a@example.org\nMIME-Version: 1.0\nContent-Type: text/html; charset=ISO-8859-1\n"
                   "Content-Transfer-Encoding: quoted-printable\n\n<p>Gr=FC=DFe aus K=F6ln, sch=\non</p>\n")
            << true << QString::fromUtf8("Grüße aus Köln, schon");
        QTest::newRow("base64 utf-8 text")
            << Crlf(
                   "From: a@example.org\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                   "Content-Transfer-Encoding: base64\n\n" +
                   QString::fromUtf8("Ωmega – naïve").toUtf8().toBase64() + "\n")
            << false << QString::fromUtf8("Ωmega – naïve");
        QTest::newRow("alternative prefers html")
            << Crlf(
                   "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/alternative; "
                   "boundary=XX\n\n"
                   "--XX\nContent-Type: text/plain\n\nplain version\n--XX\nContent-Type: text/html\n\n"
                   "<b>html version</b>\n--XX--\n")
            << true << "html version";
        QTest::newRow("mixed with attachment shows the text")
            << Crlf(
                   "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=YY\n\n"
                   "--YY\nContent-Type: text/plain\n\nthe letter\n--YY\nContent-Type: text/html\n"
                   "Content-Disposition: attachment; filename=a.html\n\n<p>attached page</p>\n--YY--\n")
            << false << "the letter";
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
        const DecodedMessage message = DecodeMessage(raw);
        QVERIFY(message.Parsed);
        QCOMPARE(message.IsHtml, html);
        QTextDocument document;
        if (html)
            document.setHtml(message.Body);
        else
            document.setPlainText(message.Body);
        QVERIFY2(document.toPlainText().simplified().contains(contains), qPrintable(document.toPlainText()));
    }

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
        QCOMPARE(DecodedHeaderText(std::string_view(raw.constData(), static_cast<size_t>(raw.size()))),
                 shown);
    }

    void remoteContentIsNeverFetched() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        int connections = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            ++connections;
            delete server.nextPendingConnection();
        });
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
        QTemporaryDir home;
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
        TFormMsg window(home.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ImageButton1Click();
        QVERIFY(window.html2->isVisible());
        window.html2->grab();  // lays the document out: every resource is asked for now

        QVERIFY(window.html2->toPlainText().contains("Offer"));
        QVERIFY(!window.html2->toPlainText().contains("ran"));
        QVERIFY2(window.html2->RefusedRequests() >= 3,
                 qPrintable(QString::number(window.html2->RefusedRequests())));
        // A fetch would have connected by the time the event loop turned.
        QCoreApplication::processEvents();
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
        const QVariant cid = view.loadResource(QTextDocument::ImageResource, QUrl("cid:logo@example.org"));
        QCOMPARE(cid.value<QImage>().size(), QSize(1, 1));
        view.grab();
        QCOMPARE(view.RefusedRequests(), 0);
    }

    void viewTextShowsTheMessageAsReceived() {
        QTemporaryDir home;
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
        QVERIFY(window.Memo->toPlainText().contains("Subject: =?UTF-8?Q?caf=C3=A9?="));
    }

    void windowStaysOnTheScreen_data() {
        QTest::addColumn<int>("mainLeft");
        QTest::addColumn<int>("mainTop");
        QTest::addColumn<int>("expectedX");  // -1: right edge at the screen's right edge
        QTest::addColumn<int>("expectedY");
        QTest::newRow("beside") << 150 << 200 << 50 << 200;
        QTest::newRow("left of the screen") << 50 << -30 << 1 << 1;
        QTest::newRow("right of the screen") << 5000 << 10 << -1 << 10;
    }

    void windowStaysOnTheScreen() {
        QFETCH(int, mainLeft);
        QFETCH(int, mainTop);
        QFETCH(int, expectedX);
        QFETCH(int, expectedY);
        QTemporaryDir home;
        TFormMsg window(home.path());
        window.PlaceBeside(QRect(mainLeft, mainTop, 974, 671));
        const int screenWidth = window.screen()->geometry().width();
        QCOMPARE(window.x(), expectedX < 0 ? screenWidth - window.width() : expectedX);
        QCOMPARE(window.y(), expectedY);
    }
};

QTEST_MAIN(TestMsgWindow)
#include "test_msgwindow.moc"
