// The client's login as byte-exact transcripts: which way it takes from the
// greeting, CAPA and the account's secret, what goes on the wire for an AUTH
// exchange, APOP and USER/PASS, and how a refusal is reported. The secret
// never shows in a diagnostic or an error text.

#include "faketransport.h"
#include "pop3/pop3client.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Transcript = QList<QByteArray>;

// RFC 2195's and RFC 1939's examples, so the digests are the RFCs' own.
const QByteArray CramUser = "tim";
const QByteArray CramPassword = "tanstaaftanstaaf";
const QByteArray CramChallenge = "<1896.697170952@postoffice.reston.mci.net>";
// The user name, a space, then the RFC's digest for the challenge above. It is sent
// base64-encoded.
const QByteArray CramResponse = "tim b913a602c7eda7a495b4e6e7334d3890";
// The part in angle brackets is the timestamp that APOP digests together with the password.
const QByteArray ApopGreeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";
const QByteArray ApopUser = "mrose";
const QByteArray ApopPassword = "tanstaaf";
const QByteArray ApopLine = "APOP mrose c4c9334bac560ecc979e58001b3e22fb";
// Sent inside the XOAUTH2 response, so it must never show in any text the client exposes.
const QByteArray Token = "ya29.a0-Access_token~x/y+z";

QByteArray B64(const QByteArray& bytes) {
    return bytes.toBase64();
}

// Greeting and CAPA with the given SASL mechanisms (none: no SASL line).
Transcript Capabilities(const QByteArray& sasl, bool stls, const QByteArray& greeting = "+OK ready") {
    // The "S: ." line ends the CAPA list. For example, Capabilities("PLAIN", false) gives the
    // greeting, CAPA, +OK, USER, "SASL PLAIN" and ".".
    Transcript lines{"S: " + greeting, "C: CAPA", "S: +OK", "S: USER"};
    if (!sasl.isEmpty()) lines << "S: SASL " + sasl;
    if (stls) lines << "S: STLS";
    return lines << "S: .";
}

// STLS and CAPA again over TLS.
Transcript Upgrade(const QByteArray& sasl) {
    // "TLS" marks where Session::Open completes the handshake. With an empty sasl this still sends
    // a "SASL " line that names no mechanism.
    return Transcript{"C: STLS", "S: +OK begin TLS", "TLS", "C: CAPA", "S: +OK", "S: SASL " + sasl, "S: ."};
}

// A row's account. By default it has a password, no pinned mechanism, a host that is not this
// computer, and no consent to send the password in clear.
struct Account {
    Account() = default;
    Account(QByteArray userName, QByteArray secretGiven, SecretKind secretKind = SecretKind::Password,
            QByteArray pinnedMechanism = {}, QString hostName = QStringLiteral("pop.example.org"),
            bool plainAllowed = false)
        : user(std::move(userName)),
          secret(std::move(secretGiven)),
          kind(secretKind),
          pinned(std::move(pinnedMechanism)),
          host(std::move(hostName)),
          plainTextAllowed(plainAllowed) {}

    QByteArray user;
    QByteArray secret;
    SecretKind kind = SecretKind::Password;
    QByteArray pinned;
    QString host;
    bool plainTextAllowed = false;
};

class Session {
public:
    explicit Session(const Account& account) {
        // The port is fixed, since the fake transport never connects anywhere.
        client.Account() = {.Host = account.host,
                            .Port = 110,
                            .UserName = QString::fromUtf8(account.user),
                            .Kind = account.kind,
                            .Secret = QString::fromUtf8(account.secret),
                            .PinnedMechanism = account.pinned,
                            .PlainTextAllowed = account.plainTextAllowed};
        // The factory records each fake it hands over. transport is a QPointer, so it turns null
        // if the client destroys that fake.
        client.SetTransportFactory([this] {
            auto fake = std::make_unique<FakeTransport>();
            transport = fake.get();
            return fake;
        });
        // Fake timers keep any timeout from firing while a transcript is played.
        client.SetTimers(std::make_unique<FakeTimer>(), std::make_unique<FakeTimer>());
        // Diagnostics are kept so that login() can check that the secret never appears in them.
        QObject::connect(&client, &Pop3Client::Diagnostic, &client,
                         [this](const QString& text) { diagnostics << text; });
    }

    // Plays the transcript ("S:" server line, "C:" what the client must have
    // written by then, "TLS" the handshake completes); false when the client
    // wrote anything else.
    bool Open(const Transcript& transcript) {
        // Fails when Open refuses to start or made no transport. Accept plays the connection
        // coming up.
        if (!client.Open() || !transport) return false;
        transport->Accept();
        // Consecutive "C:" lines collect here, each with CRLF. They are checked before the next
        // server line or TLS step. For example, "C: USER tim" then "S: +OK" requires exactly "USER
        // tim\r\n" before "+OK\r\n" is fed.
        QByteArray expected;
        for (const QByteArray& line : transcript) {
            if (line.startsWith("C: ")) {
                expected += line.mid(3) + "\r\n";
                continue;
            }
            if (!Written(expected)) return false;
            expected.clear();
            if (line == "TLS")
                transport->CompleteTls();
            else
                transport->Say(line.mid(3) + "\r\n");
        }
        // The last check catches anything the client wrote after the final server line.
        return Written(expected);
    }

    Pop3Client client;
    QPointer<FakeTransport> transport;
    QStringList diagnostics;

private:
    bool Written(const QByteArray& expected) {
        // With the transport gone, the client counts as having written nothing.
        const QByteArray wrote = transport ? transport->TakeWritten() : QByteArray();
        if (wrote == expected) return true;
        qWarning("client wrote \"%s\", expected \"%s\"", wrote.constData(), expected.constData());
        return false;
    }
};

}  // namespace

// QTest columns need these metatypes to carry Account and the optional failure.
Q_DECLARE_METATYPE(Account)
Q_DECLARE_METATYPE(std::optional<Pop3LoginFailure>)

class TestPop3Login : public QObject {
    Q_OBJECT

private slots:
    void login_data() {
        QTest::addColumn<Account>("account");
        QTest::addColumn<Transcript>("transcript");
        QTest::addColumn<QByteArray>("mechanism");  // the way taken; empty when none
        QTest::addColumn<std::optional<Pop3LoginFailure>>("failure");
        QTest::addColumn<QString>("errorText");  // a part of it

        const Account cram{CramUser, CramPassword};
        const Account apop{ApopUser, ApopPassword};
        const Account oauth{"tester", Token, SecretKind::OAuthToken};
        // The layout is an empty authorization identity, NUL, user, NUL, password. The explicit
        // length 5 keeps the embedded NULs, which the plain C-string constructor would stop at.
        const QByteArray plain = B64(QByteArray("\0tim\0", 5) + CramPassword);
        // The literal is split after \x01 because a hex escape would otherwise swallow the
        // following "a" as another hex digit. The result is user=..., ^A, auth=Bearer token, ^A^A.
        const QByteArray xoauth = B64("user=tester\x01" "auth=Bearer " + Token + "\x01\x01");
        const QByteArray tokenError = B64(R"({"status":"invalid_token","schemes":"bearer"})");
        const std::optional<Pop3LoginFailure> none;

        // PLAIN is listed first after the upgrade, yet CRAM-MD5 must be chosen.
        QTest::newRow("CRAM-MD5 over STLS, before PLAIN")
            << cram
            << Capabilities({}, true) + Upgrade("PLAIN LOGIN CRAM-MD5") +
                   Transcript{"C: AUTH CRAM-MD5", "S: + " + B64(CramChallenge), "C: " + B64(CramResponse),
                              "S: +OK maildrop locked"}
            << QByteArray("CRAM-MD5") << none << QString();
        QTest::newRow("PLAIN over TLS, with the initial response")
            << cram << Capabilities({}, true) + Upgrade("PLAIN LOGIN") +
                           Transcript{"C: AUTH PLAIN " + plain, "S: +OK"}
            << QByteArray("PLAIN") << none << QString();
        // The host is not this computer and there is no TLS, so PLAIN is passed over. USER/PASS
        // goes only because plainTextAllowed is true.
        QTest::newRow("PLAIN never in clear to another computer: USER/PASS the user allowed")
            << Account{CramUser, CramPassword, SecretKind::Password, {}, QStringLiteral("pop.example.org"), true}
            << Capabilities("PLAIN LOGIN", false) +
                   Transcript{"C: USER tim", "S: +OK", "C: PASS " + CramPassword, "S: +OK"}
            << QByteArray("USER") << none << QString();
        QTest::newRow("PLAIN in clear to this computer")
            << Account{CramUser, CramPassword, SecretKind::Password, {}, QStringLiteral("127.0.0.1")}
            << Capabilities("PLAIN", false) + Transcript{"C: AUTH PLAIN " + plain, "S: +OK"}
            << QByteArray("PLAIN") << none << QString();
        QTest::newRow("CRAM-MD5 refused mid-exchange")
            << cram
            << Capabilities({}, true) + Upgrade("CRAM-MD5") +
                   Transcript{"C: AUTH CRAM-MD5", "S: + " + B64(CramChallenge), "C: " + B64(CramResponse),
                              "S: -ERR [AUTH] Authentication failed."}
            << QByteArray("CRAM-MD5") << std::optional(Pop3LoginFailure::Refused)
            << QStringLiteral("Authentication failed");
        // The client answers the unreadable challenge with "*". The failure is ExchangeFailed, not
        // Refused.
        QTest::newRow("a challenge that is no base64: \"*\" calls it off")
            << cram
            << Capabilities({}, true) + Upgrade("CRAM-MD5") +
                   Transcript{"C: AUTH CRAM-MD5", "S: + not*base64!", "C: *", "S: -ERR cancelled"}
            << QByteArray("CRAM-MD5") << std::optional(Pop3LoginFailure::ExchangeFailed)
            << QStringLiteral("not valid base64");
        QTest::newRow("APOP: a timestamp in the greeting, before PLAIN")
            << apop << Capabilities({}, true, ApopGreeting) + Upgrade("PLAIN") + Transcript{"C: " + ApopLine, "S: +OK"}
            << QByteArray("APOP") << none << QString();
        // The CAPA after STLS has no SASL line at all. The pinned APOP is refused and nothing else
        // follows.
        QTest::newRow("APOP pinned and refused: no other way tried")
            << Account{ApopUser, ApopPassword, SecretKind::Password, "APOP"}
            << Capabilities({}, true, ApopGreeting) +
                   Transcript{"C: STLS", "S: +OK", "TLS", "C: CAPA", "S: +OK", "S: .", "C: " + ApopLine,
                              "S: -ERR permission denied"}
            << QByteArray("APOP") << std::optional(Pop3LoginFailure::Refused)
            << QStringLiteral("Authentication failed");
        // GNU mailutils greets with a timestamp whether or not it keeps APOP secrets.
        QTest::newRow("APOP chosen by itself and refused: USER/PASS in the same session")
            << apop
            << Capabilities({}, true, ApopGreeting) + Upgrade({}) +
                   Transcript{"C: " + ApopLine, "S: -ERR [AUTH] Bad login", "C: USER " + ApopUser, "S: +OK",
                              "C: PASS " + ApopPassword, "S: +OK opened mailbox"}
            << QByteArray("USER") << none << QString();
        QTest::newRow("APOP and then USER/PASS refused")
            << apop
            << Capabilities({}, true, ApopGreeting) + Upgrade({}) +
                   Transcript{"C: " + ApopLine, "S: -ERR permission denied", "C: USER " + ApopUser, "S: +OK",
                              "C: PASS " + ApopPassword, "S: -ERR [AUTH] Bad login"}
            << QByteArray("USER") << std::optional(Pop3LoginFailure::Refused) << QStringLiteral("Bad login");
        // An [IN-USE] refusal ends the login with no USER/PASS attempt.
        QTest::newRow("APOP refused for a locked mailbox: not tried again")
            << apop
            << Capabilities({}, true, ApopGreeting) + Upgrade({}) +
                   Transcript{"C: " + ApopLine, "S: -ERR [IN-USE] Mailbox in use"}
            << QByteArray("APOP") << std::optional(Pop3LoginFailure::Refused) << QStringLiteral("in use");
        // Only CAPA and the upgrade go out. The pinned mechanism is missing, so no AUTH is sent.
        QTest::newRow("pinned, not offered: nothing sent")
            << Account{CramUser, CramPassword, SecretKind::Password, "SCRAM-SHA-256"}
            << Capabilities({}, true) + Upgrade("PLAIN CRAM-MD5") << QByteArray()
            << std::optional(Pop3LoginFailure::NoMechanism) << QStringLiteral("does not offer");
        QTest::newRow("OAuth: XOAUTH2")
            << oauth << Capabilities({}, true) + Upgrade("PLAIN XOAUTH2") +
                            Transcript{"C: AUTH XOAUTH2 " + xoauth, "S: +OK"}
            << QByteArray("XOAUTH2") << none << QString();
        // The error challenge is answered with an empty line, and the failure is TokenRejected.
        QTest::newRow("OAuth: token refused")
            << oauth
            << Capabilities({}, true) + Upgrade("XOAUTH2") +
                   Transcript{"C: AUTH XOAUTH2 " + xoauth, "S: + " + tokenError, "C: ", "S: -ERR no"}
            << QByteArray("XOAUTH2") << std::optional(Pop3LoginFailure::TokenRejected)
            << QStringLiteral("expired or revoked");
        QTest::newRow("OAuth: a bare -ERR is the token refused too")
            << oauth
            << Capabilities({}, true) + Upgrade("XOAUTH2") +
                   Transcript{"C: AUTH XOAUTH2 " + xoauth, "S: -ERR [AUTH] Invalid credentials"}
            << QByteArray("XOAUTH2") << std::optional(Pop3LoginFailure::TokenRejected)
            << QStringLiteral("Invalid credentials");
        QTest::newRow("OAuth: server without bearer mechanisms")
            << oauth << Capabilities({}, true) + Upgrade("PLAIN CRAM-MD5") << QByteArray()
            << std::optional(Pop3LoginFailure::NoMechanism) << QStringLiteral("does not offer OAuth");
        // Even to localhost without STLS, an OAuth token never falls back to USER/PASS.
        QTest::newRow("OAuth: never USER/PASS, even in clear to this computer")
            << Account{"tester", Token, SecretKind::OAuthToken, {}, QStringLiteral("localhost")}
            << Capabilities({}, false) << QByteArray() << std::optional(Pop3LoginFailure::NoMechanism)
            << QStringLiteral("does not offer OAuth");
    }

    void login() {
        QFETCH(Account, account);
        QFETCH(Transcript, transcript);
        QFETCH(QByteArray, mechanism);
        QFETCH(std::optional<Pop3LoginFailure>, failure);
        QFETCH(QString, errorText);
        Session s(account);
        QSignalSpy done(&s.client, &Pop3Client::RequestDone);

        QVERIFY(s.Open(transcript));
        // Open reports completion through RequestDone exactly once, both on success and on
        // failure.
        QCOMPARE(done.count(), 1);
        // Logged in exactly when the row expects no failure.
        QCOMPARE(s.client.IsLoggedIn(), !failure);
        QCOMPARE(s.client.LastLoginFailure(), failure);
        QCOMPARE(s.client.LoginMechanism(), mechanism);
        if (failure) {
            QCOMPARE(s.client.LastError(), Pop3Client::AuthenticationFailed);
            // The expected fragment may appear in either the error text or the failure cause.
            QVERIFY2(s.client.ErrorText().contains(errorText) || s.client.FailureCause().contains(errorText),
                     qPrintable(s.client.ErrorText() + " / " + s.client.FailureCause()));
            // A server that refused the login is sound: its session is closed in
            // order (TLS close alert, then the socket); a broken exchange is cut.
            const bool broken = failure == Pop3LoginFailure::ExchangeFailed;
            QCOMPARE(s.transport->TransportState(),
                     broken ? FakeTransport::State::Aborted : FakeTransport::State::Closed);
        }
        // What the client shows of its login: the commands, never the secret nor an encoding of it.
        const QString shown = s.diagnostics.join(QLatin1Char('\n')) + s.client.ErrorText() +
                              s.client.FailureCause() + s.client.ReplyLine();
        for (const QByteArray& line : transcript) {
            // The last word of the line. For a client line this is the encoded response, digest or
            // password.
            const QByteArray payload = line.mid(line.lastIndexOf(' ') + 1);  // a response, digest or password
            // Only client words of 16 bytes or more are checked, so "CAPA" or "mrose" are skipped,
            // while "PASS tanstaaftanstaaf" checks its 16-byte password.
            if (line.startsWith("C: ") && payload.size() >= 16)
                QVERIFY2(!shown.contains(QString::fromLatin1(payload)), qPrintable(shown));
        }
        // This covers secrets too short for the loop above, such as the 8-byte APOP password.
        QVERIFY2(!shown.contains(QString::fromLatin1(account.secret)), qPrintable(shown));
    }

    // A server that echoes the password in its refusal does not carry it into the error.
    void echoedSecretIsMasked() {
        // The refusal ends with the 16-byte password in clear.
        Session s(Account(CramUser, CramPassword));
        QVERIFY(s.Open(Capabilities({}, true) + Upgrade("CRAM-MD5") +
                       Transcript{"C: AUTH CRAM-MD5", "S: + " + B64(CramChallenge), "C: " + B64(CramResponse),
                                  "S: -ERR no such password: " + CramPassword}));
        QVERIFY(!s.client.FailureCause().contains(QString::fromLatin1(CramPassword)));
        // The expected cause has eight asterisks where the password stood.
        QVERIFY(s.client.FailureCause().contains(QStringLiteral("no such password: ********")));
    }
};

QTEST_GUILESS_MAIN(TestPop3Login)
#include "test_pop3login.moc"
