// The web addresses and the banner fetch, against a small HTTP server of the
// test on 127.0.0.1 that answers by path.

#include "support/tinyhttpserver.h"
#include "web/bannerfetch.h"
#include "web/webaddresses.h"

#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>


Q_DECLARE_METATYPE(BannerOutcome)

namespace {

// A GIF of one pixel.
const QByteArray Gif = QByteArray::fromHex(
    "474946383961010001008000000000ffffff21f90401000000002c00000000010001000002024401003b");

QByteArray Answer(const QByteArray& status, const QByteArray& body, bool withLength = true,
                  const QByteArray& headers = {}) {
    return TinyHttpServer::Answer(status, body, withLength, headers);
}

QByteArray Redirect(const QByteArray& location) {
    return Answer("302 Found", {}, true, "Location: " + location + "\r\n");
}

// A short timeout only where the test waits for it; elsewhere a busy machine must not turn an answer into a
// timeout.
BannerLimits TestLimits(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    BannerLimits limits;
    limits.Timeout = timeout;
    limits.MaxBytes = 1024;
    limits.MaxRedirects = 2;
    return limits;
}

// A loopback server that answers every request with an endless stream (up to
// 1 GiB) in one of a few hostile shapes, writing as fast as the client reads,
// and records how much it got out and whether the client hung up.
class FloodServer : public QObject {
public:
    enum Shape {
        EndlessBody,
        DeclaredHuge,
        EndlessHeaders,
        Trickle
    };

    explicit FloodServer(Shape shape) : shape_(shape) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                Serve(socket);
        });
        trickle_.setInterval(100);
        connect(&trickle_, &QTimer::timeout, this, [this] {
            if (client_ && client_->state() == QAbstractSocket::ConnectedState) Send("x");
        });
    }

    QByteArray Address() const {
        return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()) + "/topbanner.gif";
    }
    qint64 Sent() const { return sent_; }
    bool HungUp() const { return hungUp_; }

private:
    static constexpr qint64 Limit = qint64(1) << 30;

    void Serve(QTcpSocket* socket) {
        client_ = socket;
        connect(socket, &QTcpSocket::disconnected, this, [this] { hungUp_ = true; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            request_ += socket->readAll();
            if (started_ || !request_.contains("\r\n\r\n")) return;
            started_ = true;
            switch (shape_) {
                case EndlessBody:
                    Send("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\n\r\n" + Gif);
                    break;
                case DeclaredHuge:
                    Send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(Limit) + "\r\n\r\n" +
                         Gif);
                    break;
                case EndlessHeaders:
                    Send("HTTP/1.1 200 OK\r\n");
                    break;
                case Trickle:
                    Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + Gif);
                    trickle_.start();
                    return;
            }
            Refill();
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { Refill(); });
    }

    // Keeps a little in the socket's buffer, so Sent() tells what the client took.
    void Refill() {
        if (shape_ == Trickle || !client_ || client_->state() != QAbstractSocket::ConnectedState) return;
        static const QByteArray body(64 * 1024, 'x');
        static const QByteArray header = "X-Fill: " + QByteArray(1000, 'h') + "\r\n";
        const QByteArray& chunk = shape_ == EndlessHeaders ? header : body;
        while (client_->bytesToWrite() < 256 * 1024 && sent_ < Limit)
            Send(chunk);
    }

    void Send(const QByteArray& bytes) {
        client_->write(bytes);
        sent_ += bytes.size();
    }

    Shape shape_;
    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    QTimer trickle_;
    QByteArray request_;
    bool started_ = false;
    qint64 sent_ = 0;
    bool hungUp_ = false;
};

}  // namespace

Q_DECLARE_METATYPE(FloodServer::Shape)

class TestWeb : public QObject {
    Q_OBJECT

private slots:
    void baseAddresses_data();
    void baseAddresses();
    void addressesByLanguage();
    void fetch_data();
    void fetch();
    void silentServerTimesOut();
    void hostileAnswerClosesTheConnection_data();
    void hostileAnswerClosesTheConnection();
    void refusedWithoutConnecting();
    void startRefusals();
};

void TestWeb::baseAddresses_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");  // empty: no web

    QTest::newRow("https host") << "https://www.veltrix.example"
                                << "https://www.veltrix.example";
    QTest::newRow("trailing slash dropped") << "https://www.veltrix.example/"
                                            << "https://www.veltrix.example";
    QTest::newRow("with a port") << "https://www.veltrix.example:8443"
                                 << "https://www.veltrix.example:8443";
    QTest::newRow("empty: no web") << ""
                                   << "";
    QTest::newRow("plain http to another host") << "http://www.veltrix.example"
                                                << "";
    QTest::newRow("plain http to a name for this computer") << "http://localhost"
                                                            << "";
    QTest::newRow("plain http to loopback") << "http://127.0.0.1:8080"
                                            << "http://127.0.0.1:8080";
    QTest::newRow("plain http to IPv6 loopback") << "http://[::1]:8080"
                                                 << "http://[::1]:8080";
    QTest::newRow("a path") << "https://www.veltrix.example/veltrix"
                            << "";
    QTest::newRow("a query") << "https://www.veltrix.example?x=1"
                             << "";
    QTest::newRow("user info") << "https://user:secret@www.veltrix.example"
                               << "";
    QTest::newRow("another scheme") << "ftp://www.veltrix.example"
                                    << "";
    QTest::newRow("no scheme") << "www.veltrix.example"
                               << "";
    QTest::newRow("file") << "file:///etc"
                          << "";
}

void TestWeb::baseAddresses() {
    QFETCH(QString, value);
    QFETCH(QString, expected);

    const WebBases bases = ReadWebBases(value.toStdString(), value.toStdString());
    QCOMPARE(bases.WebBase.toString(), expected);
    QCOMPARE(bases.WebBaseSv.toString(), expected);
    const bool setAside = !value.isEmpty() && expected.isEmpty();
    QCOMPARE(bases.Problems.size(), setAside ? std::size_t(2) : std::size_t(0));
    if (setAside) {
        QVERIFY(QString::fromStdString(bases.Problems[0]).startsWith("WebBase "));
        QVERIFY(QString::fromStdString(bases.Problems[1]).startsWith("WebBaseSv "));
        QVERIFY(!QString::fromStdString(bases.Problems[0]).contains("secret"));
    }
}

void TestWeb::addressesByLanguage() {
    const WebBases bases =
        ReadWebBases("https://www.veltrix.example", "https://sv.veltrix.example");
    QCOMPARE(InstalledVersion(), std::string("1.1"));
    const std::string version = InstalledVersion();

    QCOMPARE(UpdateAddress(bases, "sv", version).toString(),
             QString("https://sv.veltrix.example/update.php?version=1.1"));
    QCOMPARE(UpdateAddress(bases, "de", version).toString(),
             QString("https://www.veltrix.example/update.php?version=1.1"));
    QCOMPARE(BannerAddress(bases, "sv").toString(), QString("https://sv.veltrix.example/topbanner.gif"));
    QCOMPARE(LinkAddress(bases, "en").toString(), QString("https://www.veltrix.example/toplink.html"));

    const WebBases onlySwedish = ReadWebBases("", "https://sv.veltrix.example");
    QVERIFY(UpdateAddress(onlySwedish, "de", version).isEmpty());
    QVERIFY(BannerAddress(onlySwedish, "de").isEmpty());
    QVERIFY(LinkAddress(onlySwedish, "de").isEmpty());
    QVERIFY(!UpdateAddress(onlySwedish, "sv", version).isEmpty());
}

void TestWeb::fetch_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<BannerOutcome>("outcome");

    QTest::newRow("a GIF") << QByteArray("/topbanner.gif") << BannerOutcome::Fetched;
    QTest::newRow("a GIF without length") << QByteArray("/unsized.gif") << BannerOutcome::Fetched;
    QTest::newRow("redirect on the same host") << QByteArray("/moved.gif") << BannerOutcome::Fetched;
    QTest::newRow("announced too large") << QByteArray("/announced-large.gif") << BannerOutcome::TooLarge;
    QTest::newRow("streams too much") << QByteArray("/endless.gif") << BannerOutcome::TooLarge;
    QTest::newRow("not a GIF") << QByteArray("/page.html") << BannerOutcome::NotAGif;
    QTest::newRow("not found") << QByteArray("/missing.gif") << BannerOutcome::HttpError;
    QTest::newRow("redirect to another host") << QByteArray("/elsewhere.gif") << BannerOutcome::BadRedirect;
    QTest::newRow("redirect to another scheme") << QByteArray("/to-https.gif") << BannerOutcome::BadRedirect;
    QTest::newRow("redirect to another port") << QByteArray("/other-port.gif") << BannerOutcome::BadRedirect;
    QTest::newRow("too many redirects") << QByteArray("/loop.gif") << BannerOutcome::BadRedirect;
}

void TestWeb::fetch() {
    QFETCH(QByteArray, path);
    QFETCH(BannerOutcome, outcome);

    TinyHttpServer server;
    QVERIFY(server.Listening());
    const QByteArray port = QByteArray::number(server.Port());
    server.Script("/topbanner.gif", Answer("200 OK", Gif));
    server.Script("/unsized.gif", Answer("200 OK", Gif, false));
    server.Script("/moved.gif", Redirect("/topbanner.gif"));
    server.Script("/announced-large.gif", Answer("200 OK", Gif, false, "Content-Length: 1000000\r\n"));
    server.Script("/endless.gif", Answer("200 OK", Gif + QByteArray(4096, 'x'), false));
    server.Script("/page.html", Answer("200 OK", "<html><body>banner</body></html>"));
    server.Script("/missing.gif", Answer("404 Not Found", "no"));
    server.Script("/elsewhere.gif", Redirect("http://127.0.0.2:" + port + "/topbanner.gif"));
    server.Script("/to-https.gif", Redirect("https://127.0.0.1:" + port + "/topbanner.gif"));
    server.Script("/other-port.gif", Redirect("http://127.0.0.1:1/topbanner.gif"));
    server.Script("/loop.gif", Redirect("/loop.gif"));

    BannerFetch fetch(TestLimits());
    QSignalSpy finished(&fetch, &BannerFetch::Finished);
    QCOMPARE(fetch.Start(QUrl(QString::fromLatin1(server.Base() + path))), BannerStart::Started);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(fetch.Outcome(), outcome);
    QCOMPARE(fetch.Picture(), outcome == BannerOutcome::Fetched ? Gif : QByteArray());
    QVERIFY(!fetch.Busy());
    for (const QByteArray& line : server.RequestLines())
        QVERIFY2(line.startsWith("GET /"), line.constData());
}

// Start-up goes on at once; a server that never answers ends the fetch by its timeout.
void TestWeb::silentServerTimesOut() {
    TinyHttpServer server;  // nothing scripted: it reads the request and stays silent
    QVERIFY(server.Listening());
    BannerFetch fetch(TestLimits(std::chrono::milliseconds(300)));
    QSignalSpy finished(&fetch, &BannerFetch::Finished);

    QCOMPARE(fetch.Start(QUrl(QString::fromLatin1(server.Base() + "/topbanner.gif"))), BannerStart::Started);
    QVERIFY(fetch.Busy());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(fetch.Start(QUrl(QString::fromLatin1(server.Base() + "/topbanner.gif"))), BannerStart::Busy);

    QVERIFY(finished.wait(30000));
    QCOMPARE(fetch.Outcome(), BannerOutcome::TimedOut);
    QVERIFY(fetch.Picture().isEmpty());
    QCOMPARE(server.RequestLines().size(), 1);
}

// The fetch really stops at the byte cap, at a declared length over it, at
// the header cap and at the time limit: the connection is closed, so the
// server cannot go on sending long after the fetch gave up.
void TestWeb::hostileAnswerClosesTheConnection_data() {
    QTest::addColumn<FloodServer::Shape>("shape");
    QTest::addColumn<BannerOutcome>("outcome");
    QTest::newRow("endless body") << FloodServer::EndlessBody << BannerOutcome::TooLarge;
    QTest::newRow("declared 1 GiB") << FloodServer::DeclaredHuge << BannerOutcome::TooLarge;
    QTest::newRow("endless headers") << FloodServer::EndlessHeaders << BannerOutcome::TooLarge;
    QTest::newRow("trickle past the time limit") << FloodServer::Trickle << BannerOutcome::TimedOut;
}

void TestWeb::hostileAnswerClosesTheConnection() {
    QFETCH(FloodServer::Shape, shape);
    QFETCH(BannerOutcome, outcome);
    FloodServer server(shape);
    BannerLimits limits = TestLimits(std::chrono::milliseconds(shape == FloodServer::Trickle ? 1000 : 20000));
    BannerFetch fetch(limits);
    QSignalSpy finished(&fetch, &BannerFetch::Finished);
    QCOMPARE(fetch.Start(QUrl(QString::fromLatin1(server.Address()))), BannerStart::Started);
    QVERIFY(finished.wait(30000));
    QCOMPARE(fetch.Outcome(), outcome);
    QVERIFY(fetch.Picture().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(server.HungUp(), 10000);
    const qint64 sentWhenClosed = server.Sent();
    QVERIFY2(sentWhenClosed < 64 * 1024 * 1024, QByteArray::number(sentWhenClosed).constData());
}

// Plain HTTP to a host that is not this computer is refused before any
// connection. The test's server stands in as the proxy for every connection,
// so it would see one; an HTTPS fetch afterwards shows that it does see them.
void TestWeb::refusedWithoutConnecting() {
    TinyHttpServer proxy;
    QVERIFY(proxy.Listening());
    proxy.Script("192.0.2.1:443", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy.Port()));
    const auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });

    BannerFetch fetch(TestLimits());
    QSignalSpy finished(&fetch, &BannerFetch::Finished);
    QCOMPARE(fetch.Start(QUrl("http://192.0.2.1/topbanner.gif")), BannerStart::Refused);
    QVERIFY(!fetch.Busy());

    QCOMPARE(fetch.Start(QUrl("https://192.0.2.1/topbanner.gif")), BannerStart::Started);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(fetch.Outcome(), BannerOutcome::NetworkError);  // the stand-in proxy refuses the tunnel
    QVERIFY(!proxy.RequestLines().isEmpty());
    for (const QByteArray& line : proxy.RequestLines())  // Qt may try the tunnel twice; never plain HTTP
        QVERIFY2(line.startsWith("CONNECT 192.0.2.1:443 "), line.constData());
}

void TestWeb::startRefusals() {
    BannerFetch fetch;
    QCOMPARE(fetch.Start(QUrl()), BannerStart::NoAddress);
    QCOMPARE(fetch.Start(BannerAddress(ReadWebBases("", ""), "en")), BannerStart::NoAddress);
    QCOMPARE(fetch.Start(QUrl("ftp://127.0.0.1/topbanner.gif")), BannerStart::Refused);
    QCOMPARE(fetch.Start(QUrl("file:///etc/passwd")), BannerStart::Refused);
    QCOMPARE(fetch.Start(QUrl("http://localhost/topbanner.gif")), BannerStart::Refused);
    QVERIFY(!fetch.Busy());
}

QTEST_GUILESS_MAIN(TestWeb)
#include "test_web.moc"
