// Signing in to a real server: a private Dovecot with every mechanism on and an
// oauth2 passdb that asks a small authorization server of the test whether a
// token is good. The POP3 client logs in over STLS as the program does: the
// strongest way offered, or the one the account pins.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "accounts/oauthclient.h"
#include "pop3/pop3client.h"
#include "pop3/pop3sockettransport.h"
#include "support/dovecotserver.h"
#include "support/testcertificates.h"
#include "support/tinyhttpserver.h"

namespace {

const QString AllMechanisms =
    QStringLiteral("plain login cram-md5 scram-sha-1 scram-sha-256 apop xoauth2 oauthbearer");
const QByteArray RefreshToken = "1//refresh-Token.never-shown";
const QByteArray Json = "Content-Type: application/json\r\n";

struct Login {
    bool loggedIn = false;
    QByteArray method;  // what was chosen
    std::optional<Pop3LoginFailure> failure;
    QString failureText;
    QList<QByteArray> written;  // the client's bytes
};

// The client's own socket, which also keeps what the client wrote.
class RecordingTransport : public Pop3SocketTransport {
public:
    explicit RecordingTransport(QList<QByteArray>& written) : written_(written) {}
    void Write(const QByteArray& bytes) override {
        written_ << bytes;
        Pop3SocketTransport::Write(bytes);
    }

private:
    QList<QByteArray>& written_;
};

// One login of the POP3 client, over STLS to this computer, then STAT.
Login SignIn(quint16 port, const QString& CaFile, const QByteArray& user, const QByteArray& secret,
             SecretKind kind, const QByteArray& pinned = {}) {
    Login login;
    Pop3Client client;
    client.Account() = {.Host = QStringLiteral("localhost"),
                        .Port = port,
                        .UserName = QString::fromUtf8(user),
                        .Kind = kind,
                        .Secret = QString::fromUtf8(secret),
                        .PinnedMechanism = pinned,
                        .CaFile = CaFile};
    client.SetTransportFactory([&login] { return std::make_unique<RecordingTransport>(login.written); });
    login.loggedIn = client.Wait(client.Open()) && client.IsEncrypted() && client.Wait(client.Stat());
    login.method = client.LoginMechanism();
    login.failure = client.LastLoginFailure();
    login.failureText = client.ErrorText() + QStringLiteral(" / ") + client.FailureCause();
    if (client.IsLoggedIn()) client.Wait(client.Quit());
    return login;
}

QByteArray TokenReply(const QByteArray& access, const QByteArray& refresh) {
    QByteArray body = "{\"token_type\":\"Bearer\",\"expires_in\":3600,\"access_token\":\"" + access + '"';
    if (!refresh.isEmpty()) body += ",\"refresh_token\":\"" + refresh + '"';
    return TinyHttpServer::Answer("200 OK", body + '}', true, Json);
}

}  // namespace

class TestSigninDovecot : public QObject {
    Q_OBJECT

    QTemporaryDir certificateFolder;
    std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<TinyHttpServer> provider;  // the authorization server, also asked by Dovecot
    std::unique_ptr<DovecotServer> dovecot;
    QNetworkAccessManager network;

    std::unique_ptr<DovecotServer> Start(const QString& mechanisms) {
        DovecotOptions options;
        options.authMechanisms = mechanisms;
        options.oauth2TokenInfoUrl =
            QString::fromLatin1(provider->Base()) + QStringLiteral("/tokeninfo?access_token=");
        auto server = std::make_unique<DovecotServer>(certificates->valid(), options);
        if (!server->start()) qWarning("%s", qPrintable(server->error()));
        return server;
    }
    QByteArray User() const { return dovecot->userName().toUtf8(); }
    QString Ca() const { return certificates->caCertificate(); }
    QByteArray Password() const { return dovecot->password().toUtf8(); }

    // The provider says this access token belongs to the test's user.
    void Accept(const QByteArray& access) {
        provider->Script(
            "/tokeninfo?access_token=" + access,
            TinyHttpServer::Answer("200 OK", "{\"active\":\"true\",\"username\":\"tester\"}", true, Json));
    }
    void Reject(const QByteArray& access) {
        provider->Script(
            "/tokeninfo?access_token=" + access,
            TinyHttpServer::Answer("401 Unauthorized", "{\"error\":\"invalid_token\"}", true, Json));
    }
    std::unique_ptr<OAuthClient> Client() {
        const QString base = QString::fromLatin1(provider->Base());
        return std::make_unique<OAuthClient>(&network,
                                             OAuthEndpoints{QUrl(base + QStringLiteral("/authorize")),
                                                            QUrl(base + QStringLiteral("/token")), QUrl()},
                                             QStringLiteral("client-1"), QStringLiteral("pop"));
    }

private slots:
    void initTestCase() {
        QVERIFY2(DovecotServer::isAvailable(),
                 "Dovecot is not installed (scripts/install-deps.sh installs it)");
        QVERIFY(certificateFolder.isValid());
        certificates = std::make_unique<TestCertificates>(certificateFolder.path());
        QVERIFY2(certificates->error().isEmpty(), qPrintable(certificates->error()));
        provider = std::make_unique<TinyHttpServer>();
        dovecot = Start(AllMechanisms);
        QVERIFY(dovecot->pop3Port() != 0);
    }
    void cleanupTestCase() { dovecot.reset(); }

    void eachMethodLogsIn_data() {
        QTest::addColumn<QByteArray>("method");
        for (const char* method :
             {"SCRAM-SHA-256", "SCRAM-SHA-1", "CRAM-MD5", "APOP", "PLAIN", "LOGIN", "USER"})
            QTest::newRow(method) << QByteArray(method);
    }
    // Each method logs in with the password, and a wrong password fails cleanly.
    void eachMethodLogsIn() {
        QFETCH(QByteArray, method);
        const Login good = SignIn(dovecot->pop3Port(), Ca(), User(), Password(), SecretKind::Password, method);
        QCOMPARE(good.method, method);
        QVERIFY2(good.loggedIn, qPrintable(good.failureText + dovecot->log().right(1500)));
        if (method != "USER" && method != "PLAIN" && method != "LOGIN")
            for (const QByteArray& line : good.written)
                QVERIFY(!line.contains(Password()) && !line.contains(Password().toBase64()));

        const Login wrong =
            SignIn(dovecot->pop3Port(), Ca(), User(), "not-the-password", SecretKind::Password, method);
        QVERIFY(!wrong.loggedIn);
        QCOMPARE(wrong.failure, std::optional(Pop3LoginFailure::Refused));
    }

    void strongestOfferedIsChosen_data() {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QByteArray>("chosen");
        QTest::newRow("all") << AllMechanisms << QByteArray("SCRAM-SHA-256");
        QTest::newRow("no SCRAM") << QStringLiteral("plain login cram-md5 apop") << QByteArray("CRAM-MD5");
        QTest::newRow("APOP and PLAIN") << QStringLiteral("plain apop") << QByteArray("APOP");
        QTest::newRow("PLAIN only") << QStringLiteral("plain") << QByteArray("PLAIN");
        QTest::newRow("APOP only") << QStringLiteral("apop") << QByteArray("APOP");
    }
    void strongestOfferedIsChosen() {
        QFETCH(QString, offered);
        QFETCH(QByteArray, chosen);
        auto server = offered == AllMechanisms ? nullptr : Start(offered);
        const quint16 port = server ? server->pop3Port() : dovecot->pop3Port();
        const Login login = SignIn(port, Ca(), User(), Password(), SecretKind::Password);
        QCOMPARE(login.method, chosen);
        QVERIFY2(login.loggedIn, qPrintable(login.failureText));
    }

    // The whole OAuth road: the browser sign-in (the test plays the browser),
    // a login with the access token, a refresh once it has run out (the server
    // refusing the old one), and a revoked refresh token.
    void oauthEndToEnd() {
        provider->Script("/token", TokenReply("access-1", RefreshToken));
        Accept("access-1");
        auto client = Client();
        QUrl opened;
        QVERIFY(client->StartBrowserSignin([&](const QUrl& url) { opened = url; }));
        const QUrlQuery query(opened);
        QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        back.setQuery(QStringLiteral("code=c-1&state=") + query.queryItemValue(QStringLiteral("state")));
        std::unique_ptr<QNetworkReply> browser(network.get(QNetworkRequest(back)));
        QVERIFY(client->Wait());
        AccessTokenKeeper keeper;
        keeper.Keep(client->Tokens());
        QCOMPARE(client->Tokens().RefreshToken, RefreshToken);

        for (const QByteArray mechanism : {"XOAUTH2", "OAUTHBEARER"}) {
            const Login login =
                SignIn(dovecot->pop3Port(), Ca(), User(), keeper.AccessToken(), SecretKind::OAuthToken, mechanism);
            QVERIFY2(login.loggedIn, qPrintable(login.failureText + dovecot->log().right(1500)));
        }
        QCOMPARE(SignIn(dovecot->pop3Port(), Ca(), User(), keeper.AccessToken(), SecretKind::OAuthToken).method,
                 QByteArray("OAUTHBEARER"));

        // An hour later the token has run out: the keeper asks for a refresh,
        // and a login with the old one is refused as a token, not as a password.
        QVERIFY(keeper.NeedsRefresh(QDateTime::currentDateTimeUtc().addSecs(3600)));
        Reject("access-1");
        const Login expired = SignIn(dovecot->pop3Port(), Ca(), User(), "access-1", SecretKind::OAuthToken);
        QVERIFY(!expired.loggedIn);
        QCOMPARE(expired.failure, std::optional(Pop3LoginFailure::TokenRejected));
        keeper.Forget();
        provider->Script("/token", TokenReply("access-2", "1//rotated-refresh"));
        Accept("access-2");
        QVERIFY(client->StartRefresh(RefreshToken));
        QVERIFY(client->Wait());
        keeper.Keep(client->Tokens());
        QCOMPARE(client->Tokens().RefreshToken, QByteArray("1//rotated-refresh"));
        QVERIFY(SignIn(dovecot->pop3Port(), Ca(), User(), keeper.AccessToken(), SecretKind::OAuthToken).loggedIn);

        // Revoked: the provider turns the refresh token down.
        provider->Script(
            "/token", TinyHttpServer::Answer("400 Bad Request", "{\"error\":\"invalid_grant\"}", true, Json));
        QVERIFY(client->StartRefresh("1//rotated-refresh"));
        QVERIFY(!client->Wait());
        QCOMPARE(client->Error(), OAuthError::Revoked);
        QVERIFY(client->ErrorText().contains(QStringLiteral("sign in to this account again")));

        // The refresh token went to the provider's token address only, never to the mail server.
        QVERIFY(!dovecot->log().contains(QString::fromLatin1(RefreshToken)));
        for (const QByteArray& request : provider->Requests())
            if (request.contains(RefreshToken)) QVERIFY(request.startsWith("POST /token "));
    }
};

QTEST_GUILESS_MAIN(TestSigninDovecot)
#include "test_signin_dovecot.moc"
