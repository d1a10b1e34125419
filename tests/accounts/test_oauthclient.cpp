// OAuth 2.0 sign-in against a small authorization server of the test on
// 127.0.0.1: the browser flow with PKCE (the test plays the browser), the
// device-code flow, refreshing, and the errors a user must be told apart.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include "accounts/oauthclient.h"
#include "support/tinyhttpserver.h"

// Lets OAuthError travel inside a QVariant, so data columns, QFETCH and the arguments QSignalSpy
// records from Finished can hold it.
Q_DECLARE_METATYPE(OAuthError)

namespace {

// The slashes, dot, underscore and tilde test how the body is form-encoded, and the distinctive
// text makes leaks into request lines or error texts easy to find.
const QByteArray RefreshToken = "1//refresh-Token.of_the~test";
const QByteArray Json = "Content-Type: application/json\r\n";

// Builds a whole HTTP answer carrying a Bearer token. The default of 3599 seconds is what the
// browser test measures against the clock. An empty refresh leaves refresh_token out, as the
// "kept" refresh row needs.
QByteArray TokenReply(const QByteArray& access, const QByteArray& refresh = RefreshToken,
                      int expiresIn = 3599) {
    QByteArray body = "{\"token_type\":\"Bearer\",\"access_token\":\"" + access +
                      "\",\"expires_in\":" + QByteArray::number(expiresIn);
    if (!refresh.isEmpty()) body += ",\"refresh_token\":\"" + refresh + '"';
    return TinyHttpServer::Answer("200 OK", body + '}', true, Json);
}

// The description is always the same, so tests can tell errors apart only by the error code and
// the status. The default is 400; invalid_client rows pass 401.
QByteArray ErrorReply(const QByteArray& error, const QByteArray& status = "400 Bad Request") {
    return TinyHttpServer::Answer(
        status, "{\"error\":\"" + error + "\",\"error_description\":\"said the test\"}", true, Json);
}

// The form fields of a request's body.
QUrlQuery BodyOf(const QByteArray& request) {
    // The body starts four bytes after the first blank line that ends the headers.
    return QUrlQuery(QString::fromLatin1(request.mid(request.indexOf("\r\n\r\n") + 4)));
}

// What a browser does with the redirect: one GET to our listener; the answer's
// status line and body.
QByteArray BrowserGet(QNetworkAccessManager& network, const QUrl& url) {
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished skips the wait, since finished would not fire again. Five
    // seconds with no answer yields "no answer", which no status check accepts.
    if (!reply->isFinished() && !finished.wait(5000)) return "no answer";
    // deleteLater rather than delete, because the reply is still read on the next line.
    reply->deleteLater();
    // A reply with no HTTP status gives 0 here.
    return QByteArray::number(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) + ' ' +
           reply->readAll();
}

}  // namespace

class TestOAuthClient : public QObject {
    Q_OBJECT

    TinyHttpServer* server = nullptr;
    QNetworkAccessManager network;

    // Uses the current server's base, so it is valid only between init() and cleanup(). The
    // authorization address carries its own tenant query, which the sign-in address must keep.
    OAuthEndpoints Endpoints() const {
        const QString base = QString::fromLatin1(server->Base());
        return {QUrl(base + QStringLiteral("/authorize?tenant=x")), QUrl(base + QStringLiteral("/token")),
                QUrl(base + QStringLiteral("/device"))};
    }
    std::unique_ptr<OAuthClient> Client() {
        auto client = std::make_unique<OAuthClient>(&network, Endpoints(), QStringLiteral("client-1"),
                                                    QStringLiteral("mail offline_access"));
        // The scripted device answers announce an interval of 0, so this floor decides how soon
        // polling repeats.
        client->SetMinimumPollInterval(10);
        // Generous: a loaded test machine must never turn a reply into "unreachable".
        client->SetRequestTimeout(10000);
        return client;
    }

private slots:
    // Each test function gets a fresh server, so scripts and recorded requests never carry over
    // from one to the next; cleanup() deletes it again.
    void init() { server = new TinyHttpServer; }
    void cleanup() { delete server; }

    void pkce() {
        // 43 characters from the unpadded base64url alphabet, and a second call must give another
        // value.
        const QByteArray verifier = NewCodeVerifier();
        QCOMPARE(verifier.size(), 43);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$"))
                    .match(QString::fromLatin1(verifier))
                    .hasMatch());
        QVERIFY(NewCodeVerifier() != verifier);
        // Computed apart from this program: base64url(sha256(verifier)) without padding.
        QCOMPARE(CodeChallenge("dBjftJeZ4CVP-mJ92IF0ZyUNhmoZIOSRXl9bZkQb2VU"),
                 QByteArray("E6yWZI4yC4Rp1yPk2IljUrYlCH4yK5oOSYYg1FvirZs"));
    }

    void endpoints_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("https") << QStringLiteral("https://login.example.com/token") << true;
        // Plain http is accepted only when the host is this computer's loopback address.
        QTest::newRow("http to this computer") << QStringLiteral("http://127.0.0.1:8080/token") << true;
        QTest::newRow("http elsewhere") << QStringLiteral("http://login.example.com/token") << false;
        // Credentials in the address are refused even over https.
        QTest::newRow("credentials in it") << QStringLiteral("https://u:p@login.example.com/") << false;
        QTest::newRow("another scheme") << QStringLiteral("ftp://login.example.com/") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void endpoints() {
        QFETCH(QString, url);
        QFETCH(bool, acceptable);
        QCOMPARE(IsAcceptableEndpoint(QUrl(url)), acceptable);
    }

    // The whole browser flow: the sign-in address carries PKCE's challenge and
    // a state; an answer with another state is turned away; the code is
    // exchanged with the verifier that matches the challenge.
    void browserFlowWithPkce() {
        // The token answer is scripted before the flow starts, so the code exchange finds it
        // waiting.
        server->Script("/token", TokenReply("access-1"));
        auto client = Client();
        QUrl opened;
        // The opener callback stands in for the browser and only records the address it is given.
        QVERIFY(client->StartBrowserSignin([&](const QUrl& url) { opened = url; }));
        const QUrlQuery query(opened);
        QCOMPARE(opened.path(), QStringLiteral("/authorize"));
        QCOMPARE(query.queryItemValue(QStringLiteral("tenant")), QStringLiteral("x"));
        QCOMPARE(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
        QCOMPARE(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("client-1"));
        QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        // Decoded fully, because the space in the scope is percent-encoded in the address.
        QCOMPARE(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
                 QStringLiteral("mail offline_access"));
        const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
        const QString state = query.queryItemValue(QStringLiteral("state"));
        QVERIFY(state.size() >= 20);

        QSignalSpy finished(client.get(), &OAuthClient::Finished);
        QUrl forged = redirect;
        forged.setQuery(QStringLiteral("code=stolen&state=guess"));
        // A wrong state gets a 400 and leaves the flow running, so a forged redirect neither ends
        // the sign-in nor gets its code exchanged.
        QVERIFY(BrowserGet(network, forged).startsWith("400 "));
        QVERIFY(client->IsBusy());

        QUrl back = redirect;
        back.setQuery(QStringLiteral("code=the-code&state=") + state);
        QVERIFY(BrowserGet(network, back).startsWith("200 "));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().value<OAuthError>(), OAuthError::None);
        QCOMPARE(client->Tokens().AccessToken, QByteArray("access-1"));
        QCOMPARE(client->Tokens().RefreshToken, RefreshToken);
        // ExpiresAt is now plus expires_in. With 3599 and a few seconds spent in the test, the
        // remainder falls between 3500 and 3599.
        const qint64 left = QDateTime::currentDateTimeUtc().secsTo(client->Tokens().ExpiresAt);
        QVERIFY2(left > 3500 && left <= 3599, qPrintable(QString::number(left)));

        // Only one token request arrives, so the forged code never reached the token endpoint.
        QCOMPARE(server->Requests().size(), 1);
        const QByteArray request = server->Requests().first();
        QVERIFY(request.startsWith("POST /token HTTP/1.1"));
        const QUrlQuery form = BodyOf(request);
        QCOMPARE(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
        QCOMPARE(form.queryItemValue(QStringLiteral("code")), QStringLiteral("the-code"));
        QCOMPARE(form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
                 redirect.toString());
        const QByteArray verifier = form.queryItemValue(QStringLiteral("code_verifier")).toLatin1();
        // Verifier and challenge match only if the client sent the very verifier the challenge was
        // made from.
        QCOMPARE(CodeChallenge(verifier), query.queryItemValue(QStringLiteral("code_challenge")).toLatin1());

        // The listener is gone with the flow.
        QTcpSocket late;
        late.connectToHost(redirect.host(), quint16(redirect.port()));
        // Waits up to one second for a connection that must not come.
        QVERIFY(!late.waitForConnected(1000));
    }

    void browserFlowEndsWithoutTokens_data() {
        QTest::addColumn<QString>("answer");  // the redirect's query; empty: the user never comes back
        QTest::addColumn<OAuthError>("error");
        QTest::newRow("turned down") << QStringLiteral("error=access_denied") << OAuthError::Cancelled;
        QTest::newRow("provider error") << QStringLiteral("error=invalid_scope") << OAuthError::Refused;
        // No redirect arrives at all; the 200 browser timeout set below ends the flow, reported as
        // Cancelled just like a refusal.
        QTest::newRow("browser closed") << QString() << OAuthError::Cancelled;
    }
    void browserFlowEndsWithoutTokens() {
        QFETCH(QString, answer);
        QFETCH(OAuthError, error);
        auto client = Client();
        // A short limit keeps the "browser closed" row quick; the other rows answer well before it
        // runs out.
        client->SetBrowserTimeout(200);
        QUrl opened;
        QVERIFY(client->StartBrowserSignin([&](const QUrl& url) { opened = url; }));
        const QUrlQuery query(opened);
        QSignalSpy finished(client.get(), &OAuthClient::Finished);
        if (!answer.isEmpty()) {
            QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            // The real state is appended so the answer passes the state check, leaving the error
            // alone to decide the outcome.
            back.setQuery(answer + QStringLiteral("&state=") + query.queryItemValue(QStringLiteral("state")));
            BrowserGet(network, back);
        }
        // A polling check, so a Finished emitted inside BrowserGet's own wait is still counted.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(client->Error(), error);
        QVERIFY(client->Tokens().AccessToken.isEmpty());
        // No code reached the token endpoint, since the server recorded no request.
        QVERIFY(server->Requests().isEmpty());  // no code was exchanged
    }

    void deviceFlow() {
        server->Script(
            "/device",
            TinyHttpServer::Answer(
                "200 OK",
                "{\"device_code\":\"dev-123\",\"user_code\":\"WDJB-MJHT\","
                "\"verification_uri\":\"https://example.org/device\",\"expires_in\":900,\"interval\":0}",
                true, Json));
        // Until it is scripted again, every poll is answered authorization_pending.
        server->Script("/token", ErrorReply("authorization_pending"));
        auto client = Client();
        QSignalSpy code(client.get(), &OAuthClient::DeviceCodeReady);
        QSignalSpy finished(client.get(), &OAuthClient::Finished);
        QVERIFY(client->StartDeviceSignin());
        QVERIFY(code.wait(5000));
        QCOMPARE(code.first().at(0).toString(), QStringLiteral("https://example.org/device"));
        QCOMPARE(code.first().at(1).toString(), QStringLiteral("WDJB-MJHT"));
        // Two polls or more show that a pending answer keeps the flow polling instead of ending
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(server->RequestLines().count("POST /token HTTP/1.1") >= 2, 5000);
        QVERIFY(finished.isEmpty());  // still waiting for the user
        // Scripting again in the middle of the flow makes the next poll succeed.
        server->Script("/token", TokenReply("access-2"));
        QVERIFY(finished.wait(5000));
        QCOMPARE(client->Error(), OAuthError::None);
        QCOMPARE(client->Tokens().AccessToken, QByteArray("access-2"));
        // The last request recorded is the poll that succeeded.
        const QUrlQuery poll = BodyOf(server->Requests().last());
        QCOMPARE(poll.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded),
                 QStringLiteral("urn:ietf:params:oauth:grant-type:device_code"));
        QCOMPARE(poll.queryItemValue(QStringLiteral("device_code")), QStringLiteral("dev-123"));
    }

    void deviceFlowEnds_data() {
        QTest::addColumn<QByteArray>("deviceReply");
        QTest::addColumn<QByteArray>("tokenReply");
        QTest::addColumn<OAuthError>("error");
        // Uses verification_url rather than verification_uri. These rows still expect the flow to
        // reach polling, so the client must accept either name.
        const QByteArray good =
            TinyHttpServer::Answer("200 OK",
                                   "{\"device_code\":\"d\",\"user_code\":\"U\",\"verification_url\":\"https:/"
                                   "/e.org/d\",\"interval\":0}",
                                   true, Json);
        // A refusal by the user and an expired code both end as Cancelled.
        QTest::newRow("user said no") << good << ErrorReply("access_denied") << OAuthError::Cancelled;
        QTest::newRow("code ran out") << good << ErrorReply("expired_token") << OAuthError::Cancelled;
        // There is no token reply; these rows must end on the device answer itself.
        QTest::newRow("verification address not https")
            << TinyHttpServer::Answer(
                   "200 OK",
                   "{\"device_code\":\"d\",\"user_code\":\"U\",\"verification_uri\":\"http://e.org/d\"}",
                   true, Json)
            << QByteArray() << OAuthError::BadReply;
        // The JSON escape puts an ESC control character into the user code, which must be rejected
        // rather than shown.
        QTest::newRow("user code that would mess up a terminal")
            << TinyHttpServer::Answer("200 OK",
                                      "{\"device_code\":\"d\",\"user_code\":\"\\u001b[2J\",\"verification_"
                                      "uri\":\"https://e.org\"}",
                                      true, Json)
            << QByteArray() << OAuthError::BadReply;
        // A 401 from the device endpoint ends the flow as Refused before any poll.
        QTest::newRow("client unknown")
            << ErrorReply("invalid_client", "401 Unauthorized") << QByteArray() << OAuthError::Refused;
    }
    void deviceFlowEnds() {
        QFETCH(QByteArray, deviceReply);
        QFETCH(QByteArray, tokenReply);
        QFETCH(OAuthError, error);
        server->Script("/device", deviceReply);
        server->Script("/token", tokenReply);
        auto client = Client();
        QSignalSpy finished(client.get(), &OAuthClient::Finished);
        QVERIFY(client->StartDeviceSignin());
        QVERIFY(finished.wait(5000));
        QCOMPARE(client->Error(), error);
    }

    void noDeviceFlowWithoutItsAddress() {
        // Without a device address the start fails at once, and the error is set synchronously.
        OAuthClient client(&network, {Endpoints().Authorization, Endpoints().Token, QUrl()},
                           QStringLiteral("c"), {});
        QVERIFY(!client.StartDeviceSignin());
        QCOMPARE(client.Error(), OAuthError::NotSupported);
    }

    void refresh_data() {
        QTest::addColumn<QByteArray>("reply");  // empty: the server stays silent
        QTest::addColumn<OAuthError>("error");
        QTest::addColumn<QByteArray>("refreshAfter");
        QTest::newRow("rotated") << TokenReply("access-3", "1//new-refresh") << OAuthError::None
                                 << QByteArray("1//new-refresh");
        // The answer has no refresh_token, so the client keeps the one it was given.
        QTest::newRow("kept") << TokenReply("access-3", {}) << OAuthError::None << RefreshToken;
        // In every failing row the client holds no refresh token afterwards.
        QTest::newRow("revoked") << ErrorReply("invalid_grant") << OAuthError::Revoked << QByteArray();
        QTest::newRow("client refused")
            << ErrorReply("invalid_client", "401 Unauthorized") << OAuthError::Refused << QByteArray();
        QTest::newRow("not JSON") << TinyHttpServer::Answer("200 OK", "<html>", true, Json)
                                  << OAuthError::BadReply << QByteArray();
        QTest::newRow("not a bearer token")
            << TinyHttpServer::Answer("200 OK", "{\"access_token\":\"a\",\"token_type\":\"mac\"}", true, Json)
            << OAuthError::BadReply << QByteArray();
        QTest::newRow("token with a line break")
            << TinyHttpServer::Answer("200 OK", "{\"access_token\":\"a\\r\\nb\",\"token_type\":\"Bearer\"}",
                                      true, Json)
            << OAuthError::BadReply << QByteArray();
        // A 100000-byte body must be rejected as too long.
        QTest::newRow("over-long answer")
            << TinyHttpServer::Answer("200 OK", "{\"x\":\"" + QByteArray(100000, 'x') + "\"}", true, Json)
            << OAuthError::BadReply << QByteArray();
        // Nothing is scripted, so the server never answers and the 300 set below ends the request
        // as Unreachable.
        QTest::newRow("silent") << QByteArray() << OAuthError::Unreachable << QByteArray();
    }
    void refresh() {
        QFETCH(QByteArray, reply);
        QFETCH(OAuthError, error);
        QFETCH(QByteArray, refreshAfter);
        if (!reply.isEmpty()) server->Script("/token", reply);
        auto client = Client();
        // Every other row keeps the 10000 limit, so a slow machine cannot turn a late reply into
        // Unreachable.
        if (reply.isEmpty()) client->SetRequestTimeout(300);  // only the silent server waits it out
        QVERIFY(client->StartRefresh(RefreshToken));
        // Wait returns true only when the refresh succeeded.
        QCOMPARE(client->Wait(), error == OAuthError::None);
        QCOMPARE(client->Error(), error);
        QCOMPARE(client->Tokens().RefreshToken, refreshAfter);
        // The refresh token goes in the body only, and never into an error text.
        QVERIFY(!server->RequestLines().first().contains(RefreshToken));
        // value(0) gives an empty request when none was recorded, so the comparison fails rather
        // than crashing.
        QCOMPARE(BodyOf(server->Requests().value(0))
                     .queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded),
                 QString::fromLatin1(RefreshToken));
        QVERIFY(!client->ErrorText().contains(QString::fromLatin1(RefreshToken)));
        // Every failure carries text the user can be shown.
        if (error != OAuthError::None) QVERIFY(!client->ErrorText().isEmpty());
    }

    void providerUnreachable() {
        // The port is read before its server is deleted, so nothing listens there; a new server is
        // made so that cleanup() still has one to delete.
        const quint16 closedPort = server->Port();
        delete server;
        server = new TinyHttpServer;
        OAuthClient client(
            &network, {QUrl(), QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(closedPort)), QUrl()},
            QStringLiteral("c"), {});
        QVERIFY(client.StartRefresh(RefreshToken));
        QVERIFY(!client.Wait());
        QCOMPARE(client.Error(), OAuthError::Unreachable);
        // The user-facing text opens with a fixed sentence that names the problem.
        QVERIFY(client.ErrorText().startsWith(QStringLiteral("The sign-in provider cannot be reached")));
    }

    void keeperRefreshesBeforeExpiryAndAfterRefusal() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A keeper holding no token asks for a refresh.
        AccessTokenKeeper keeper;
        QVERIFY(keeper.NeedsRefresh(now));
        keeper.Keep({"access", RefreshToken, now.addSecs(3600)});
        QVERIFY(!keeper.NeedsRefresh(now));
        // A refresh is due once fewer than MarginSeconds remain: not yet at exactly the margin,
        // but one second later it is.
        QVERIFY(!keeper.NeedsRefresh(now.addSecs(3600 - AccessTokenKeeper::MarginSeconds)));
        QVERIFY(keeper.NeedsRefresh(now.addSecs(3600 - AccessTokenKeeper::MarginSeconds + 1)));
        // Forget drops the token, so a refresh is needed again.
        keeper.Forget();
        QVERIFY(keeper.NeedsRefresh(now));
    }
};

// Provides an event loop for networking and timers without starting a GUI.
QTEST_GUILESS_MAIN(TestOAuthClient)
#include "test_oauthclient.moc"
