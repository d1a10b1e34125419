// An issuer's metadata: where it is looked for, what a document must hold to
// be trusted, and the fetch against a small server of the test on 127.0.0.1,
// with the answers a user must be told apart.

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "accounts/oauthdiscovery.h"
#include "accounts/oauthproviders.h"
#include "support/tinyhttpserver.h"

// Lets DiscoveryError travel inside a QVariant, for data columns and for the argument QSignalSpy
// records from Finished.
Q_DECLARE_METATYPE(DiscoveryError)

namespace {

const QByteArray Json = "Content-Type: application/json\r\n";
// Appended to the issuer's full path to form the OpenID address.
const QByteArray OpenIdPath = "/.well-known/openid-configuration";

// A metadata document of issuer whose endpoints lie under base.
QByteArray Metadata(const QByteArray& issuer, const QByteArray& base, bool withDevice = true) {
    QByteArray body = "{\"issuer\":\"" + issuer + "\",\"authorization_endpoint\":\"" + base +
                      "/authorize\",\"token_endpoint\":\"" + base + "/token\"";
    if (withDevice) body += ",\"device_authorization_endpoint\":\"" + base + "/device\"";
    // The document always ends with a single closing brace, so chopped(1) removes exactly that
    // brace and other fields can be appended.
    return body + ",\"response_types_supported\":[\"code\"]}";
}

}  // namespace

class TestOAuthDiscovery : public QObject {
    Q_OBJECT

    QNetworkAccessManager network;

private slots:
    void issuerAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("issuer");
        QTest::newRow("https") << "https://login.example.org" << true;
        QTest::newRow("https with a path") << "https://login.example.org/tenant/v2.0" << true;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/realm" << true;
        QTest::newRow("http to 127.0.0.1, no port") << "http://127.0.0.1" << true;
        QTest::newRow("http to localhost") << "http://localhost:8080" << false;
        QTest::newRow("http to another loopback") << "http://127.0.0.2:8080" << false;
        QTest::newRow("http to a look-alike host") << "http://127.0.0.1.example.org/" << false;
        QTest::newRow("http elsewhere") << "http://login.example.org" << false;
        QTest::newRow("a user in it") << "https://me@login.example.org" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("a blank in it") << "https://login.example.org/a b" << false;
        // A bare word, even the name of a preset, is not an address.
        QTest::newRow("a preset's name") << "microsoft" << false;
    }
    void issuerAddresses() {
        QFETCH(QString, text);
        QFETCH(bool, issuer);
        QCOMPARE(IsIssuerAddress(text.toStdString()), issuer);
    }

    // OpenID's address is the issuer's with the well-known part added; RFC
    // 8414's puts it between host and path.
    void metadataAddresses_data() {
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("openId");
        QTest::addColumn<QString>("metadata");
        QTest::newRow("host only") << "https://id.example.org"
                                   << "https://id.example.org/.well-known/openid-configuration"
                                   << "https://id.example.org/.well-known/oauth-authorization-server";
        // A trailing slash on its own is dropped before the well-known part is added, so no double
        // slash appears.
        QTest::newRow("host and slash") << "https://id.example.org/"
                                        << "https://id.example.org/.well-known/openid-configuration"
                                        << "https://id.example.org/.well-known/oauth-authorization-server";
        QTest::newRow("a path")
            << "https://id.example.org:8443/realms/mail"
            << "https://id.example.org:8443/realms/mail/.well-known/openid-configuration"
            << "https://id.example.org:8443/.well-known/oauth-authorization-server/realms/mail";
    }
    void metadataAddresses() {
        QFETCH(QString, issuer);
        QFETCH(QString, openId);
        QFETCH(QString, metadata);
        // OpenID's address comes first in the list.
        const QList<QUrl> addresses = MetadataAddresses(QUrl(issuer));
        QCOMPARE(addresses.size(), 2);
        QCOMPARE(addresses[0].toString(), openId);
        QCOMPARE(addresses[1].toString(), metadata);
    }

    void parse_data() {
        QTest::addColumn<QByteArray>("issuer");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("problem");  // empty: taken
        const QByteArray issuer = "https://id.example.org/realm";
        const QByteArray base = "https://id.example.org/realm/protocol";
        // An empty problem means the document is accepted.
        QTest::newRow("whole") << issuer << Metadata(issuer, base) << "";
        QTest::newRow("no device endpoint") << issuer << Metadata(issuer, base, false) << "";
        // http endpoints pass only when the issuer itself is loopback http.
        QTest::newRow("loopback issuer, loopback endpoints")
            << QByteArray("http://127.0.0.1:9/r") << Metadata("http://127.0.0.1:9/r", "http://127.0.0.1:9/r")
            << "";
        QTest::newRow("another issuer")
            << issuer << Metadata("https://evil.example.net/realm", base) << "another issuer";
        // The issuer must match exactly; one extra slash already counts as another issuer.
        QTest::newRow("issuer with a slash more")
            << issuer << Metadata(issuer + '/', base) << "another issuer";
        QTest::newRow("issuer missing")
            << issuer << QByteArray("{\"token_endpoint\":\"" + base + "/t\"}") << "no issuer";
        QTest::newRow("issuer no string") << issuer << QByteArray("{\"issuer\":7}") << "no issuer";
        QTest::newRow("plain http endpoint") << issuer << Metadata(issuer, "http://id.example.org/realm")
                                             << "authorization_endpoint is no https";
        // Loopback http under an https issuer, and credentials in an https address, get the same
        // message as plain http.
        QTest::newRow("loopback http endpoint, https issuer")
            << issuer << Metadata(issuer, "http://127.0.0.1:9") << "authorization_endpoint is no https";
        QTest::newRow("credentials in an endpoint")
            << issuer << Metadata(issuer, "https://u:p@id.example.org")
            << "authorization_endpoint is no https";
        QTest::newRow("no token endpoint")
            << issuer
            << QByteArray("{\"issuer\":\"" + issuer + "\",\"authorization_endpoint\":\"" + base + "/a\"}")
            << "token_endpoint is missing";
        // chopped(1) drops the closing brace so a device endpoint given as a number can be
        // appended.
        QTest::newRow("device endpoint no address")
            << issuer
            << QByteArray(Metadata(issuer, base, false).chopped(1) + ",\"device_authorization_endpoint\":1}")
            << "device_authorization_endpoint is no https";
        QTest::newRow("no JSON") << issuer << QByteArray("<html>sign in</html>") << "no JSON object";
        QTest::newRow("a JSON list") << issuer << QByteArray("[1,2]") << "no JSON object";
        // Cutting five bytes off the end leaves text that does not parse.
        QTest::newRow("cut short") << issuer << Metadata(issuer, base).chopped(5) << "no JSON object";
    }
    void parse() {
        QFETCH(QByteArray, issuer);
        QFETCH(QByteArray, document);
        QFETCH(QString, problem);
        OAuthEndpoints endpoints;
        QString found;
        QCOMPARE(ParseIssuerMetadata(document, QString::fromLatin1(issuer), endpoints, found),
                 problem.isEmpty());
        // On refusal the endpoints stay empty, so nothing half-read is left behind.
        if (!problem.isEmpty()) {
            QVERIFY2(found.contains(problem), qPrintable(found));
            QVERIFY(endpoints.Token.isEmpty());
            return;
        }
        QVERIFY(endpoints.Authorization.path().endsWith("/authorize"));
        QVERIFY(endpoints.Token.path().endsWith("/token"));
        // Device is empty exactly when the document left it out.
        QCOMPARE(endpoints.Device.isEmpty(), !document.contains("device_authorization_endpoint"));
    }

    // The fetch: the first well-known address that answers with a document
    // wins; what a user is told when none does.
    void discover_data() {
        QTest::addColumn<QByteArray>("openIdReply");    // empty: none scripted (no answer at all)
        QTest::addColumn<QByteArray>("metadataReply");  // at RFC 8414's address
        QTest::addColumn<DiscoveryError>("error");
        QTest::addColumn<QString>("says");
        QTest::addColumn<int>("requests");
        const QByteArray notFound =
            TinyHttpServer::Answer("404 Not Found", "no", true, "Content-Type: text/plain\r\n");
        // A marker only: the real document names the server's port, which is known only inside
        // discover().
        const QByteArray good = "GOOD";  // the document of this server's issuer, filled in below
        // The requests column counts what the server saw: 1 when the OpenID answer decides the
        // outcome, 2 when the RFC 8414 address was asked as well.
        QTest::newRow("OpenID document") << good << QByteArray() << DiscoveryError::None << "" << 1;
        QTest::newRow("RFC 8414 document") << notFound << good << DiscoveryError::None << "" << 2;
        QTest::newRow("neither") << notFound << notFound << DiscoveryError::NotAnIssuer
                                 << "is no OAuth sign-in issuer" << 2;
        // A 200 that is not a document counts like a 404, and the next address is tried.
        QTest::newRow("a web page") << TinyHttpServer::Answer("200 OK", "<html>welcome</html>", true,
                                                              "Content-Type: text/html\r\n")
                                    << notFound << DiscoveryError::NotAnIssuer << "is no OAuth sign-in issuer"
                                    << 2;
        // The 302 is not followed; the RFC 8414 address is asked next, and nothing is fetched from
        // the Location.
        QTest::newRow("redirect not followed")
            << TinyHttpServer::Answer("302 Found", "", true,
                                      "Location: https://evil.example.net/x\r\n"
                                      "Content-Type: text/plain\r\n")
            << notFound << DiscoveryError::NotAnIssuer << "is no OAuth sign-in issuer" << 2;
        // A document naming another issuer ends the fetch as Damaged at once; the good document at
        // the second address is never asked for.
        QTest::newRow("another issuer")
            << TinyHttpServer::Answer(
                   "200 OK", Metadata("https://evil.example.net", "https://evil.example.net"), true, Json)
            << good << DiscoveryError::Damaged << "damaged: it names another issuer" << 1;
        QTest::newRow("damaged JSON") << TinyHttpServer::Answer("200 OK", "{\"issuer\":", true, Json) << good
                                      << DiscoveryError::Damaged << "damaged: it is no JSON object" << 1;
        const QByteArray huge =
            "{\"issuer\":\"x\",\"pad\":\"" + QByteArray(IssuerDiscovery::MaxDocumentBytes, 'a') + "\"}";
        QTest::newRow("oversized, length told") << TinyHttpServer::Answer("200 OK", huge, true, Json) << good
                                                << DiscoveryError::Damaged << "too large" << 1;
        // The same body again, this time without a length told, so the limit must hold while the
        // body is read.
        QTest::newRow("oversized, length untold") << TinyHttpServer::Answer("200 OK", huge, false, Json)
                                                  << good << DiscoveryError::Damaged << "too large" << 1;
        // Nothing is scripted for OpenID, so that request gets no answer and the 1000 limit set
        // below ends the fetch after one request.
        QTest::newRow("no answer") << QByteArray() << good << DiscoveryError::Unreachable
                                   << "cannot be reached" << 1;
    }
    void discover() {
        QFETCH(QByteArray, openIdReply);
        QFETCH(QByteArray, metadataReply);
        QFETCH(DiscoveryError, error);
        QFETCH(QString, says);
        QFETCH(int, requests);
        TinyHttpServer server;
        // The issuer has a path, so the RFC 8414 address puts /realm after the well-known part, as
        // scripted below.
        const QByteArray issuer = server.Base() + "/realm";
        const QByteArray good = TinyHttpServer::Answer("200 OK", Metadata(issuer, issuer), true, Json);
        if (!openIdReply.isEmpty())
            server.Script("/realm" + OpenIdPath, openIdReply == "GOOD" ? good : openIdReply);
        if (!metadataReply.isEmpty())
            server.Script("/.well-known/oauth-authorization-server/realm",
                          metadataReply == "GOOD" ? good : metadataReply);

        IssuerDiscovery discovery(&network);
        // One second keeps the silent row short, well inside the ten-second wait for Finished.
        discovery.SetRequestTimeout(1000);
        QSignalSpy finished(&discovery, &IssuerDiscovery::Finished);
        QVERIFY(discovery.Start(QString::fromLatin1(issuer)));
        QVERIFY(discovery.IsBusy());
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<DiscoveryError>(), error);
        QCOMPARE(discovery.Error(), error);
        // Counts show whether the second address was asked.
        QCOMPARE(server.RequestLines().size(), requests);
        QVERIFY(server.RequestLines().first().startsWith("GET /realm" + OpenIdPath + " HTTP/1.1"));
        if (error == DiscoveryError::None) {
            QCOMPARE(discovery.Endpoints().Authorization.toString(),
                     QString::fromLatin1(issuer + "/authorize"));
            QCOMPARE(discovery.Endpoints().Token.toString(), QString::fromLatin1(issuer + "/token"));
            QCOMPARE(discovery.Endpoints().Device.toString(), QString::fromLatin1(issuer + "/device"));
            QVERIFY(discovery.ErrorText().isEmpty());
        } else {
            QVERIFY(discovery.Endpoints().Token.isEmpty());
            // Every error text names the issuer it was about.
            QVERIFY2(discovery.ErrorText().contains(says) && discovery.ErrorText().contains(issuer),
                     qPrintable(discovery.ErrorText()));
        }
    }

    // Nobody listens: said at once, not after the time limit.
    void closedPortIsUnreachable() {
        QTcpServer closed;
        // Port 0 gets a free port; closing it leaves a port with nothing listening.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        IssuerDiscovery discovery(&network);
        QVERIFY(discovery.Start(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        // Wait returns false whenever the fetch failed.
        QVERIFY(!discovery.Wait());
        QCOMPARE(discovery.Error(), DiscoveryError::Unreachable);
        QVERIFY2(discovery.ErrorText().contains("cannot be reached"), qPrintable(discovery.ErrorText()));
    }

    // Addresses no issuer has are refused before anything is sent; Cancel
    // ends a fetch under way.
    void refusedAndCancelled() {
        IssuerDiscovery discovery(&network);
        // Refused on the spot: http to localhost, a bare name, and addresses with a query or a
        // fragment.
        for (const QString& address : {QStringLiteral("http://localhost:1"), QStringLiteral("microsoft"),
                                       QStringLiteral("https://id.example.org/?tenant=1"),
                                       QStringLiteral("https://id.example.org/#top")})
            QVERIFY2(!discovery.Start(address), qPrintable(address));
        // Refused starts leave nothing running.
        QVERIFY(!discovery.IsBusy());

        TinyHttpServer silent;
        QSignalSpy finished(&discovery, &IssuerDiscovery::Finished);
        QVERIFY(discovery.Start(QString::fromLatin1(silent.Base())));
        // Waits until the request has arrived, so Cancel ends a fetch that is really under way.
        QTRY_COMPARE(silent.RequestLines().size(), 1);
        discovery.Cancel();
        // Cancel emits Finished during the call itself, with no wait needed.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(discovery.Error(), DiscoveryError::Cancelled);
        QVERIFY(!discovery.IsBusy());
    }
};

// Provides an event loop for networking and timers without starting a GUI.
QTEST_GUILESS_MAIN(TestOAuthDiscovery)
#include "test_oauthdiscovery.moc"
