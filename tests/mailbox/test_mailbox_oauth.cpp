// An OAuth account cleaned as the program does it, against a private Dovecot
// that asks a small authorization server of the test whether a token is good:
// the access token comes from the stored refresh token, is renewed before it
// runs out and after the server refused it, and a revoked sign-in ends with
// words that say where to sign in again. The refresh token stays in users.csv,
// enciphered.

#include "mailboxfixture.h"

#include "accounts/accountstore.h"
#include "support/dovecotmailbox.h"
#include "support/testmail.h"
#include "support/tinyhttpserver.h"

#include <QDirIterator>
#include <QtTest>

namespace {

const QByteArray Json = "Content-Type: application/json\r\n";
const std::string FirstRefresh = "1//first-refresh.Token";
const QByteArray OneMail = RelayedMail("Bob <bob@else.example>", "hello");

QByteArray TokenReply(const QByteArray& access, int expiresIn, const QByteArray& refresh = {}) {
    QByteArray body = "{\"token_type\":\"Bearer\",\"expires_in\":" + QByteArray::number(expiresIn) +
                      ",\"access_token\":\"" + access + '"';
    if (!refresh.isEmpty()) body += ",\"refresh_token\":\"" + refresh + '"';
    return TinyHttpServer::Answer("200 OK", body + '}', true, Json);
}

}  // namespace

class TestMailboxOAuth : public QObject {
    Q_OBJECT

    DovecotMailbox mailbox;
    TinyHttpServer provider;  // the token address for the program, the introspection for Dovecot
    std::unique_ptr<DovecotServer> dovecot;
    std::unique_ptr<MailboxFixture> f;

    void Accept(const QByteArray& access) {
        provider.Script(
            "/tokeninfo?access_token=" + access,
            TinyHttpServer::Answer("200 OK", "{\"active\":\"true\",\"username\":\"tester\"}", true, Json));
    }
    void Reject(const QByteArray& access) {
        provider.Script(
            "/tokeninfo?access_token=" + access,
            TinyHttpServer::Answer("401 Unauthorized", "{\"error\":\"invalid_token\"}", true, Json));
    }
    int TokenRequests() const {
        return int(std::count_if(provider.RequestLines().begin(), provider.RequestLines().end(),
                                 [](const QByteArray& line) { return line.startsWith("POST /token "); }));
    }
    QByteArray LastTokenRequest() const {
        for (auto request = provider.Requests().rbegin(); request != provider.Requests().rend(); ++request)
            if (request->startsWith("POST /token ")) return *request;
        return {};
    }
    // One "Clean mails" and "Disconnect"; true when the mailbox was scanned.
    bool CleanAndDisconnect() {
        f->view.errors.clear();
        const bool scanned = f->mailbox().Connect() == Mailbox::ConnectOutcome::Scanned;
        if (scanned) f->mailbox().Connect();
        return scanned;
    }
    std::string StoredRefreshToken() {
        AccountStore store(f->state.UsersTable, f->state.UsersFile, f->state.Cipher, f->state.Account);
        return store.RefreshToken(1);
    }

private slots:
    void initTestCase() {
        QVERIFY2(mailbox.Prepare(), qPrintable(mailbox.Error()));
        DovecotOptions options;
        options.authMechanisms = QStringLiteral("plain oauthbearer xoauth2");
        options.oauth2TokenInfoUrl = QString::fromLatin1(provider.Base()) + "/tokeninfo?access_token=";
        dovecot = mailbox.Start({OneMail}, options);
        QVERIFY2(dovecot, qPrintable(mailbox.Error()));

        f = std::make_unique<MailboxFixture>(dovecot->pop3Port(), "localhost");
        f->state.CaFile = mailbox.Certificates().caCertificate().toStdString();
        f->state.Account.CurUserName = "tester";
        f->state.Account.CurPassword.clear();
        // Dovecot answers failed logins ever more slowly.
        f->mailbox().SetSessionConfig({.TimeoutMs = 30000});
        f->clock.now = QDateTime::currentDateTimeUtc();
        // The provider's preset in the program folder, its addresses on this computer.
        QFile presets(QString::fromStdString(f->state.ProgramFolder) + "data/providers.csv");
        QVERIFY(presets.open(QIODevice::WriteOnly));
        presets.write(
            "\"Provider\",\"AuthorizationUrl\",\"TokenUrl\",\"DeviceUrl\",\"Scopes\",\"Server\"\r\n"
            "\"local\",\"" +
            provider.Base() + "/authorize\",\"" + provider.Base() +
            "/token\",\"\",\"pop offline_access\",\"localhost\"\r\n");
        presets.close();
        const SigninSettings oauth{SigninKind::OAuth, {}, "local", "client-1", {}};
        AccountStore store(f->state.UsersTable, f->state.UsersFile, f->state.Cipher, f->state.Account);
        QVERIFY(store.SetSignin(1, oauth));
        QVERIFY(store.SetRefreshToken(1, FirstRefresh));
        f->state.Account.CurSignin = oauth;
    }
    void cleanupTestCase() {
        f.reset();
        dovecot.reset();
    }

    // The first login gets a token, which both sessions use; the provider's new
    // refresh token is stored at once. Some minutes before the token runs out
    // the next login renews it.
    void refreshesBeforeExpiry() {
        provider.Script("/token", TokenReply("access-1", 3600, "1//second-refresh"));
        Accept("access-1");
        QVERIFY2(CleanAndDisconnect(), qPrintable(f->view.errors.join('\n') + dovecot->log().right(1500)));
        QCOMPARE(TokenRequests(), 1);
        QCOMPARE(StoredRefreshToken(), std::string("1//second-refresh"));

        f->clock.now = f->clock.now.addSecs(50 * 60);  // still good for ten minutes: kept
        QVERIFY(CleanAndDisconnect());
        QCOMPARE(TokenRequests(), 1);

        provider.Script("/token", TokenReply("access-2", 3600));
        Accept("access-2");
        Reject("access-1");
        f->clock.now = f->clock.now.addSecs(8 * 60);  // two minutes left: renewed first
        QVERIFY2(CleanAndDisconnect(), qPrintable(f->view.errors.join('\n')));
        QCOMPARE(TokenRequests(), 2);
        QVERIFY(LastTokenRequest().contains("refresh_token=1%2F%2Fsecond-refresh"));
        QCOMPARE(StoredRefreshToken(), std::string("1//second-refresh"));  // none sent back: kept
    }

    // The server turns a token down that should still be good (revoked at the
    // provider): one refresh, one more login.
    void refusedTokenIsRenewedOnce() {
        Reject("access-2");
        provider.Script("/token", TokenReply("access-3", 3600));
        Accept("access-3");
        const int before = TokenRequests();
        QVERIFY2(CleanAndDisconnect(), qPrintable(f->view.errors.join('\n')));
        QCOMPARE(TokenRequests(), before + 1);

        // Refused again with the fresh one: no loop, an error in words.
        Reject("access-3");
        provider.Script("/token", TokenReply("access-4", 3600));
        Reject("access-4");
        QVERIFY(!CleanAndDisconnect());
        QCOMPARE(TokenRequests(), before + 2);
        QCOMPARE(f->view.errors.size(), 1);
        QVERIFY2(f->view.errors[0].contains("expired or revoked") &&
                     f->view.errors[0].contains("veltrix accounts signin 1"),
                 qPrintable(f->view.errors[0]));
    }

    // The provider no longer takes the refresh token: say where to sign in again.
    void revokedSigninSaysWhereToSignInAgain() {
        Reject("access-4");
        provider.Script(
            "/token", TinyHttpServer::Answer("400 Bad Request", "{\"error\":\"invalid_grant\"}", true, Json));
        QVERIFY(!CleanAndDisconnect());
        QCOMPARE(f->view.errors.size(), 1);
        const QString error = f->view.errors[0];
        QVERIFY2(error.contains("account 1 has expired or was revoked") && error.contains("Sign in") &&
                     error.contains("veltrix accounts signin 1"),
                 qPrintable(error));
        QVERIFY(!f->mailbox().HeaderSession().IsConnected());
    }

    // The refresh tokens went to the provider's token address only, and are
    // nowhere in the program folder in clear, users.csv included.
    void refreshTokenStaysInTheAccountStore() {
        for (const QByteArray& token :
             {QByteArray::fromStdString(FirstRefresh), QByteArray("1//second-refresh")}) {
            for (const QByteArray& request : provider.Requests())
                if (request.contains(token.toPercentEncoding())) QVERIFY(request.startsWith("POST /token "));
            QVERIFY(!dovecot->log().contains(QString::fromLatin1(token)));
            QDirIterator files(QString::fromStdString(f->state.ProgramFolder), QDir::Files,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                QVERIFY2(!f->readFile(path.toStdString()).contains(token), qPrintable(path));
            }
            for (const QString& text : f->view.statuses + f->view.errors + f->logRows())
                QVERIFY(!text.contains(QString::fromLatin1(token)));
        }
        QVERIFY(!StoredRefreshToken().empty());
    }

    // An account that names an issuer instead of a preset: the token address
    // comes from the issuer's metadata, asked once per run, and the logins go
    // as with a preset, a renewal after a refused token included.
    void issuerAccountLogsIn() {
        const QByteArray issuer = provider.Base() + "/realm";
        provider.Script(
            "/realm/.well-known/openid-configuration",
            TinyHttpServer::Answer("200 OK",
                                   "{\"issuer\":\"" + issuer + "\",\"authorization_endpoint\":\"" + issuer +
                                       "/auth\",\"token_endpoint\":\"" + provider.Base() + "/token\"}",
                                   true, Json));
        const SigninSettings oauth{
            SigninKind::OAuth, {}, issuer.toStdString(), "client-1", "pop offline_access"};
        AccountStore store(f->state.UsersTable, f->state.UsersFile, f->state.Cipher, f->state.Account);
        QVERIFY(store.SetSignin(1, oauth));
        QVERIFY(store.SetRefreshToken(1, "1//issuer-refresh"));
        f->state.Account.CurSignin = oauth;
        const auto metadataRequests = [&] {
            return provider.RequestLines().count("GET /realm/.well-known/openid-configuration HTTP/1.1");
        };

        provider.Script("/token", TokenReply("access-5", 3600));
        Accept("access-5");
        const int before = TokenRequests();
        QVERIFY2(CleanAndDisconnect(), qPrintable(f->view.errors.join('\n')));
        QCOMPARE(TokenRequests(), before + 1);
        QVERIFY(LastTokenRequest().contains("refresh_token=1%2F%2Fissuer-refresh"));
        QCOMPARE(metadataRequests(), 1);

        Reject("access-5");
        provider.Script("/token", TokenReply("access-6", 3600));
        Accept("access-6");
        QVERIFY2(CleanAndDisconnect(), qPrintable(f->view.errors.join('\n')));
        QCOMPARE(TokenRequests(), before + 2);
        QCOMPARE(metadataRequests(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMailboxOAuth)
#include "test_mailbox_oauth.moc"
