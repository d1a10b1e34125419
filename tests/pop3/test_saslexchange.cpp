// The ways to log in, without a network: which one is chosen, the AUTH
// exchanges as transcripts (server line in, client line out), the same
// exchanges against GNU SASL's own server side, and APOP's digest.

#include "pop3/apop.h"
#include "pop3/loginchoice.h"
#include "pop3/saslexchange.h"

#include <QTest>

#include <gsasl.h>

#include <functional>

namespace {

// Shared by the server's check, Credentials and the transcripts; the PLAIN row in transcript_data
// hard-codes their lengths, so changing either also means changing that row's byte count.
const QByteArray User = "tester";
const QByteArray Password = "s3cret-Pass";

// GNU SASL's server side behind POP3's framing (RFC 5034): it reads the
// client's lines and answers as a server would. tamper may change a
// challenge before it goes out.
class SaslServer {
public:
    // The callback hook stores this, so the static Callback can find the password, and the object
    // has to stay where it was built while the context is in use.
    explicit SaslServer(QByteArray password) : password_(std::move(password)) {
        gsasl_init(&context_);
        gsasl_callback_hook_set(context_, this);
        gsasl_callback_set(context_, &SaslServer::Callback);
    }
    // The session is finished before the context it was started from is released.
    ~SaslServer() {
        if (session_) gsasl_finish(session_);
        gsasl_done(context_);
    }

    // Gets the raw challenge bytes before base64 encoding, on every step including a failing one
    // and the empty first challenge; the default passes them through unchanged.
    std::function<QByteArray(QByteArray)> tamper = [](QByteArray challenge) { return challenge; };

    // Takes one client line and returns one server reply: the first line must be "AUTH <mechanism>
    // [initial response]", each later line a bare base64 response, and replies are "+ <base64>" to
    // continue, "+OK" on success or "-ERR" on failure.
    QByteArray OnClientLine(const QByteArray& line) {
        // This check comes before the cancel check, so a "*" sent after the final challenge gets
        // "-ERR expected an empty line", not "-ERR cancelled".
        if (finalSent_) return line.isEmpty() ? "+OK logged in" : "-ERR expected an empty line";
        // A cancel at any earlier point ends the exchange; the transcripts expect the client to
        // treat this as a protocol error rather than as a refusal.
        if (line == "*") return "-ERR cancelled";
        QByteArray input;
        if (!session_) {
            const QList<QByteArray> words = line.split(' ');
            // words.value(0) yields an empty array for a missing word, and the size check guards
            // words[1] below.
            if (words.value(0) != "AUTH" || words.size() < 2) return "-ERR bad command";
            if (gsasl_server_start(context_, words[1].constData(), &session_) != GSASL_OK)
                return "-ERR unknown mechanism";
            // "=" stands for an empty initial response, and a bare "AUTH X" also leaves input
            // empty, so the first step produces the mechanism's opening challenge.
            if (words.size() == 3 && words[2] != "=") input = QByteArray::fromBase64(words[2]);
        } else {
            input = QByteArray::fromBase64(line);
        }
        char* output = nullptr;
        size_t length = 0;
        // gsasl_step allocates output, which is freed right after it is copied.
        const int rc = gsasl_step(session_, input.constData(), size_t(input.size()), &output, &length);
        QByteArray challenge = tamper(QByteArray(output, qsizetype(length)));
        gsasl_free(output);
        if (rc == GSASL_NEEDS_MORE) return "+ " + challenge.toBase64();
        // A wrong password and any other failure get the same text, which the client is expected
        // to classify as Refused.
        if (rc != GSASL_OK) return "-ERR [AUTH] Authentication failed.";
        if (challenge.isEmpty()) return "+OK logged in";
        // SCRAM's server-final "v=..." message ends here with GSASL_OK and data, so it goes out as
        // a challenge that only an empty client line completes.
        finalSent_ = true;  // additional data goes as a last challenge, answered by an empty line
        return "+ " + challenge.toBase64();
    }

private:
    // GNU SASL asks for properties through this; GSASL_PASSWORD hands over the stored password to
    // mechanisms that compute with it, GSASL_VALIDATE_SIMPLE judges a user name and password the
    // client sent, and anything else is declined.
    static int Callback(Gsasl* context, Gsasl_session* session, Gsasl_property property) {
        auto* self = static_cast<SaslServer*>(gsasl_callback_hook_get(context));
        if (property == GSASL_PASSWORD) {
            gsasl_property_set(session, GSASL_PASSWORD, self->password_.constData());
            return GSASL_OK;
        }
        if (property == GSASL_VALIDATE_SIMPLE) {
            const char* given = gsasl_property_fast(session, GSASL_PASSWORD);
            const char* user = gsasl_property_fast(session, GSASL_AUTHID);
            // A missing property counts as failure; both the user name and the password have to
            // match.
            return given && user && User == user && self->password_ == given ? GSASL_OK
                                                                             : GSASL_AUTHENTICATION_ERROR;
        }
        return GSASL_NO_CALLBACK;
    }

    Gsasl* context_ = nullptr;
    // Null until an AUTH line starts one, so one SaslServer carries exactly one exchange.
    Gsasl_session* session_ = nullptr;
    QByteArray password_;
    bool finalSent_ = false;
};

// What Converse saw: whether it ended in success, the exchange's failure, and each line the client
// sent.
struct Outcome {
    bool succeeded = false;
    SaslFailure failure = SaslFailure::None;
    QList<QByteArray> clientLines;
};

// Runs an exchange against the server until it ends.
Outcome Converse(SaslExchange& exchange, SaslServer& server, bool initialResponse) {
    Outcome outcome;
    SaslExchange::Step step = exchange.Start(initialResponse);
    // The cap of 20 turns ends a conversation that never settles; the loop also stops as soon as
    // the exchange wants nothing more sent.
    for (int turn = 0; turn < 20 && step.next == SaslExchange::Next::Send; ++turn) {
        outcome.clientLines << step.line;
        // Client and server strictly alternate: each client line produces one server reply, which
        // is fed straight back.
        step = exchange.OnServerLine(server.OnClientLine(step.line));
    }
    // If the turn cap was reached, step is still Send and this stays false.
    outcome.succeeded = step.next == SaslExchange::Next::Succeeded;
    outcome.failure = exchange.failure();
    return outcome;
}

SaslCredentials Credentials(const QByteArray& secret) {
    return {User, secret, "mail.example.org"};
}

// A transcript, one entry per line: "S: ..." the server says, "C: ..." what
// the client must answer; "END ok" or "END <failure number>" how it ends.
void Play(SaslExchange& exchange, bool initialResponse, const QList<QByteArray>& transcript) {
    // A "C:" entry only checks the line the exchange is waiting to send and does not advance; only
    // "S:" entries move it, so two "S:" entries in a row feed a server line while a client line is
    // still unsent.
    SaslExchange::Step step = exchange.Start(initialResponse);
    for (const QByteArray& entry : transcript) {
        if (entry.startsWith("C: ")) {
            QCOMPARE(int(step.next), int(SaslExchange::Next::Send));
            QCOMPARE(step.line, entry.mid(3));
        } else if (entry.startsWith("S: ")) {
            step = exchange.OnServerLine(entry.mid(3));
        } else if (entry == "END ok") {
            QCOMPARE(int(step.next), int(SaslExchange::Next::Succeeded));
        } else {
            // Any entry other than "C:", "S:" or "END ok" is read as a failure, with the number
            // after "END " compared against SaslFailure cast to int.
            QCOMPARE(int(step.next), int(SaslExchange::Next::Failed));
            QCOMPARE(int(exchange.failure()), entry.mid(4).toInt());
        }
    }
}

QByteArray B64(const QByteArray& bytes) {
    return bytes.toBase64();
}

}  // namespace

class TestSaslExchange : public QObject {
    Q_OBJECT
private slots:
    void capabilityLine();
    void choice_data();
    void choice();
    void transcript_data();
    void transcript();
    void againstGnuSasl_data();
    void againstGnuSasl();
    void scramServerWithoutProof();
    void longInitialResponseWaitsForChallenge();
    void rejectsCredentialsThatBreakTheMessage();
    void apopTimestamp_data();
    void apopTimestamp();
    void apopDigestAndCommand();
};

void TestSaslExchange::capabilityLine() {
    // The test expects the keyword matched without regard to case, names upper-cased, the empty
    // word from the double blank and "x+y" dropped, and the second PLAIN dropped, in first-seen
    // order.
    QCOMPARE(SaslMechanismsOf({"TOP", "sasl scram-sha-256  PLAIN x+y PLAIN", "USER"}),
             (QList<QByteArray>{"SCRAM-SHA-256", "PLAIN"}));
    // "SASLX" is not the SASL keyword, so no mechanisms are found.
    QVERIFY(SaslMechanismsOf({"TOP", "USER", "SASLX PLAIN"}).isEmpty());
    QVERIFY(SaslMechanismsOf({}).isEmpty());
}

void TestSaslExchange::choice_data() {
    QTest::addColumn<QList<QByteArray>>("offered");
    // Whether the greeting carried an APOP timestamp.
    QTest::addColumn<bool>("timestamp");
    // Whether the connection is encrypted, as through STLS.
    QTest::addColumn<bool>("privateChannel");
    QTest::addColumn<bool>("oauth");
    QTest::addColumn<QByteArray>("pinned");
    QTest::addColumn<QByteArray>("chosen");  // empty: no way to log in

    const QList<QByteArray> all{"PLAIN",         "LOGIN",   "CRAM-MD5",   "SCRAM-SHA-1",
                                "SCRAM-SHA-256", "XOAUTH2", "OAUTHBEARER"};
    // The rows together give the ranking SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, APOP, PLAIN, USER;
    // LOGIN is never preferred over PLAIN.
    QTest::newRow("strongest of all")
        << all << true << true << false << QByteArray() << QByteArray("SCRAM-SHA-256");
    QTest::newRow("SCRAM-SHA-1 next") << QList<QByteArray>{"PLAIN", "SCRAM-SHA-1", "CRAM-MD5"} << false
                                      << true << false << QByteArray() << QByteArray("SCRAM-SHA-1");
    QTest::newRow("CRAM-MD5 before APOP") << QList<QByteArray>{"PLAIN", "CRAM-MD5"} << true << false << false
                                          << QByteArray() << QByteArray("CRAM-MD5");
    QTest::newRow("APOP before PLAIN")
        << QList<QByteArray>{"PLAIN"} << true << true << false << QByteArray() << QByteArray("APOP");
    QTest::newRow("PLAIN inside TLS") << QList<QByteArray>{"LOGIN", "PLAIN"} << false << true << false
                                      << QByteArray() << QByteArray("PLAIN");
    // Without encryption PLAIN and LOGIN are passed over, leaving USER.
    QTest::newRow("PLAIN never in clear") << QList<QByteArray>{"PLAIN", "LOGIN"} << false << false << false
                                          << QByteArray() << QByteArray("USER");
    QTest::newRow("nothing offered") << QList<QByteArray>() << false << false << false << QByteArray()
                                     << QByteArray("USER");
    // A pinned name matches the offered one without regard to case, and the offered spelling is
    // what is reported.
    QTest::newRow("pinned and offered")
        << all << false << true << false << QByteArray("cram-md5") << QByteArray("CRAM-MD5");
    // A pin is never replaced by another mechanism: when it cannot be used, nothing is chosen.
    QTest::newRow("pinned not offered") << QList<QByteArray>{"PLAIN"} << false << true << false
                                        << QByteArray("SCRAM-SHA-256") << QByteArray();
    QTest::newRow("pinned PLAIN in clear")
        << QList<QByteArray>{"PLAIN"} << false << false << false << QByteArray("PLAIN") << QByteArray();
    QTest::newRow("pinned APOP without timestamp")
        << all << false << true << false << QByteArray("APOP") << QByteArray();
    QTest::newRow("pinned USER") << all << false << true << false << QByteArray("USER") << QByteArray("USER");
    // With a token only the two OAuth mechanisms qualify, OAUTHBEARER first, and only over an
    // encrypted connection.
    QTest::newRow("oauth prefers OAUTHBEARER")
        << all << false << true << true << QByteArray() << QByteArray("OAUTHBEARER");
    QTest::newRow("oauth XOAUTH2 alone") << QList<QByteArray>{"PLAIN", "XOAUTH2"} << true << true << true
                                         << QByteArray() << QByteArray("XOAUTH2");
    QTest::newRow("oauth never in clear") << all << false << false << true << QByteArray() << QByteArray();
    QTest::newRow("oauth not offered") << QList<QByteArray>{"PLAIN", "SCRAM-SHA-256"} << true << true << true
                                       << QByteArray() << QByteArray();
    QTest::newRow("oauth pinned password mechanism")
        << all << false << true << true << QByteArray("PLAIN") << QByteArray();
}

void TestSaslExchange::choice() {
    QFETCH(QList<QByteArray>, offered);
    QFETCH(bool, timestamp);
    QFETCH(bool, privateChannel);
    QFETCH(bool, oauth);
    QFETCH(QByteArray, pinned);
    QFETCH(QByteArray, chosen);
    const LoginPlan plan = ChooseLogin({offered, timestamp, privateChannel},
                                       oauth ? SecretKind::OAuthToken : SecretKind::Password, pinned);
    QCOMPARE(plan.Mechanism, chosen);
    // No method exactly when no mechanism name is chosen, and a refusal text exactly then.
    QCOMPARE(plan.Method == LoginMethod::None, chosen.isEmpty());
    QCOMPARE(plan.Refusal.isEmpty(), !chosen.isEmpty());
}

void TestSaslExchange::transcript_data() {
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<bool>("initialResponse");
    QTest::addColumn<QList<QByteArray>>("lines");

    // The PLAIN message is an empty authorization identity, NUL, user, NUL, password: 0 + 1 + 6 +
    // 1 + 11 = 19 bytes; the length is given because the literal starts with NUL.
    const QByteArray plain = B64(QByteArray("\0tester\0s3cret-Pass", 19));
    const QByteArray end = "END " + QByteArray::number(int(SaslFailure::Refused));
    const QByteArray protocol = "END " + QByteArray::number(int(SaslFailure::ProtocolError));
    // The punctuation in the token has to pass through the base64 message unaltered.
    const QByteArray token = "ya29.A0-token_x~y/z+=";
    // The literal is split after "\x01" because "\x01auth" would be read as one longer hex escape,
    // as 'a' is a hex digit.
    const QByteArray xoauth =
        B64("user=tester\x01"
            "auth=Bearer " +
            token + "\x01\x01");
    // OAUTHBEARER starts with its "n,a=<user>," header before the same key-value pairs as XOAUTH2.
    const QByteArray bearer =
        B64("n,a=tester,\x01"
            "auth=Bearer " +
            token + "\x01\x01");
    // The error document the server sends as a challenge when it refuses a token.
    const QByteArray oauthError = B64(R"({"status":"invalid_token","schemes":"bearer"})");

    QTest::newRow("PLAIN, initial response")
        << QByteArray("PLAIN") << Password << true
        << QList<QByteArray>{"C: AUTH PLAIN " + plain, "S: +OK welcome", "END ok"};
    // Without an initial response the client sends its data only after the server's empty
    // continuation.
    QTest::newRow("PLAIN, after an empty challenge")
        << QByteArray("PLAIN") << Password << false
        << QList<QByteArray>{"C: AUTH PLAIN", "S: +", "C: " + plain, "S: +OK", "END ok"};
    QTest::newRow("PLAIN refused") << QByteArray("PLAIN") << Password << true
                                   << QList<QByteArray>{"C: AUTH PLAIN " + plain,
                                                        "S: -ERR [AUTH] Authentication failed.", end};
    // RFC 2195's example exchange.
    QTest::newRow("CRAM-MD5 never sends an initial response")
        << QByteArray("CRAM-MD5") << QByteArray("tanstaaftanstaaf") << true
        << QList<QByteArray>{"C: AUTH CRAM-MD5", "S: + " + B64("<1896.697170952@postoffice.reston.mci.net>"),
                             "C: " + B64("tim b913a602c7eda7a495b4e6e7334d3890"), "S: +OK", "END ok"};
    // An undecodable challenge makes the client cancel with "*", and the exchange ends as a
    // protocol error even though the server then says -ERR.
    QTest::newRow("challenge not base64: cancel, then the server's -ERR")
        << QByteArray("CRAM-MD5") << Password << false
        << QList<QByteArray>{"C: AUTH CRAM-MD5", "S: + not*base64!", "C: *", "S: -ERR cancelled", protocol};
    // A -ERR arriving while a client line is still unsent ends as Refused.
    QTest::newRow("-ERR mid-exchange")
        << QByteArray("CRAM-MD5") << Password << false
        << QList<QByteArray>{"C: AUTH CRAM-MD5", "S: + " + B64("<1.2@host>"), "S: -ERR go away", end};
    QTest::newRow("a line that is no step")
        << QByteArray("PLAIN") << Password << true
        << QList<QByteArray>{"C: AUTH PLAIN " + plain, "S: * OK imap here", protocol};
    // Once the client has cancelled, even +OK counts as a protocol error.
    QTest::newRow("+OK after a cancel is no success")
        << QByteArray("CRAM-MD5") << Password << false
        << QList<QByteArray>{"C: AUTH CRAM-MD5", "S: + %%%", "C: *", "S: +OK", protocol};
    QTest::newRow("XOAUTH2") << QByteArray("XOAUTH2") << token << true
                             << QList<QByteArray>{"C: AUTH XOAUTH2 " + xoauth, "S: +OK", "END ok"};
    // XOAUTH2 answers the error challenge with an empty line, and the following -ERR is reported
    // as a rejected token, not a refused password.
    QTest::newRow("XOAUTH2 token refused")
        << QByteArray("XOAUTH2") << token << true
        << QList<QByteArray>{"C: AUTH XOAUTH2 " + xoauth, "S: + " + oauthError,
                             "C: ", "S: -ERR [AUTH] Authentication failed.",
                             "END " + QByteArray::number(int(SaslFailure::TokenRejected))};
    // OAUTHBEARER answers the error challenge with a fixed non-empty line instead.
    QTest::newRow("OAUTHBEARER token refused")
        << QByteArray("OAUTHBEARER") << token << true
        << QList<QByteArray>{"C: AUTH OAUTHBEARER " + bearer, "S: + " + oauthError, "C: AQ==", "S: -ERR no",
                             "END " + QByteArray::number(int(SaslFailure::TokenRejected))};
}

void TestSaslExchange::transcript() {
    QFETCH(QByteArray, mechanism);
    QFETCH(QByteArray, secret);
    QFETCH(bool, initialResponse);
    QFETCH(QList<QByteArray>, lines);
    // RFC 2195's example names its user "tim".
    const QByteArray user = secret == "tanstaaftanstaaf" ? QByteArray("tim") : User;
    SaslExchange exchange(mechanism, {user, secret, "h"});
    Play(exchange, initialResponse, lines);
}

void TestSaslExchange::againstGnuSasl_data() {
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<bool>("initialResponse");
    // Every mechanism is run with and without an initial response, ten rows in all.
    for (const char* mechanism : {"SCRAM-SHA-256", "SCRAM-SHA-1", "CRAM-MD5", "PLAIN", "LOGIN"})
        for (bool initial : {true, false})
            QTest::addRow("%s%s", mechanism, initial ? ", initial response" : "")
                << QByteArray(mechanism) << initial;
}

// Each mechanism logs in with the right password and fails cleanly with a wrong one.
void TestSaslExchange::againstGnuSasl() {
    QFETCH(QByteArray, mechanism);
    QFETCH(bool, initialResponse);
    {
        SaslServer server(Password);
        SaslExchange exchange(mechanism, Credentials(Password));
        const Outcome outcome = Converse(exchange, server, initialResponse);
        QVERIFY2(outcome.succeeded, qPrintable(exchange.failureText()));
        for (const QByteArray& line : outcome.clientLines)
            QVERIFY(!line.contains(Password));  // at most base64 of it, and only PLAIN and LOGIN
    }
    {
        // The server knows a different password, while the client still uses the right one.
        SaslServer server("another-password");
        SaslExchange exchange(mechanism, Credentials(Password));
        const Outcome outcome = Converse(exchange, server, initialResponse);
        QVERIFY(!outcome.succeeded);
        // SCRAM finds out on the server's proof that the server knows another password.
        QVERIFY(outcome.failure == SaslFailure::Refused || outcome.failure == SaslFailure::ServerUnproven);
        // The failure text may not echo the secret.
        QVERIFY(!exchange.failureText().contains(QString::fromLatin1(Password)));
    }
}

// A server that accepts SCRAM without its proof, or with a false one, is not believed.
void TestSaslExchange::scramServerWithoutProof() {
    SaslServer server(Password);
    // Changes the byte at index 3, the second character of the base64 verifier after "v=", between
    // 'A' and 'B', so it always differs and the server's proof no longer matches.
    server.tamper = [](QByteArray challenge) {
        if (challenge.startsWith("v=")) challenge[3] = challenge[3] == 'A' ? 'B' : 'A';
        return challenge;
    };
    SaslExchange exchange("SCRAM-SHA-256", Credentials(Password));
    const Outcome outcome = Converse(exchange, server, true);
    QVERIFY(!outcome.succeeded);
    QCOMPARE(outcome.failure, SaslFailure::ServerUnproven);
    // Instead of the empty line that would complete the login, the client cancels.
    QCOMPARE(outcome.clientLines.last(), QByteArray("*"));

    SaslExchange skipped("SCRAM-SHA-1", Credentials(Password));
    SaslExchange::Step step = skipped.Start(true);
    QCOMPARE(int(step.next), int(SaslExchange::Next::Send));
    // +OK right after the client's first message, before any server proof, is not taken as
    // success.
    step = skipped.OnServerLine("+OK no questions asked");
    QCOMPARE(int(step.next), int(SaslExchange::Next::Failed));
    QCOMPARE(skipped.failure(), SaslFailure::ServerUnproven);
}

// RFC 5034: an AUTH command that would pass 255 octets goes without its initial response.
void TestSaslExchange::longInitialResponseWaitsForChallenge() {
    // The XOAUTH2 message is 5 + 6 + 1 + 12 + 300 + 2 = 326 bytes, 436 base64 characters, so "AUTH
    // XOAUTH2 " plus it would be 449 octets, over 255.
    const QByteArray token(300, 'a');
    SaslExchange exchange("XOAUTH2", {User, token, "h"});
    SaslExchange::Step step = exchange.Start(true);
    QCOMPARE(step.line, QByteArray("AUTH XOAUTH2"));
    // An empty continuation, after which the full response goes out as its own line.
    step = exchange.OnServerLine("+ ");
    QCOMPARE(step.line, B64("user=tester\x01"
                            "auth=Bearer " +
                            token + "\x01\x01"));
    QCOMPARE(int(exchange.OnServerLine("+OK").next), int(SaslExchange::Next::Succeeded));
}

void TestSaslExchange::rejectsCredentialsThatBreakTheMessage() {
    // Each case has to fail at Start with BadCredentials before any line goes out: a token with a
    // separator byte and a second auth field, a token with a blank, a user with a separator byte,
    // a PLAIN password with a NUL, a user with CRLF and a following command, and an empty SCRAM
    // secret.
    const struct {
        QByteArray mechanism, user, secret;
    } cases[] = {
        {"XOAUTH2", User,
         "tok\x01"
         "auth=Bearer other"},
        {"OAUTHBEARER", User, "tok en"},
        {"XOAUTH2", "a\x01user", "token"},
        {"PLAIN", User, QByteArray("pa\0ss", 5)},
        {"PLAIN", "user\r\nQUIT", Password},
        {"SCRAM-SHA-256", User, ""},
    };
    for (const auto& c : cases) {
        SaslExchange exchange(c.mechanism, {c.user, c.secret, "h"});
        QCOMPARE(int(exchange.Start(true).next), int(SaslExchange::Next::Failed));
        QCOMPARE(exchange.failure(), SaslFailure::BadCredentials);
    }
}

void TestSaslExchange::apopTimestamp_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("timestamp");  // empty: none
    QTest::newRow("RFC 1939") << QByteArray("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>")
                              << QByteArray("<1896.697170952@dbc.mtview.ca.us>");
    QTest::newRow("text after it") << QByteArray("+OK <1.2@h> ready") << QByteArray("<1.2@h>");
    QTest::newRow("none") << QByteArray("+OK Dovecot ready.") << QByteArray();
    // Two timestamps count as none.
    QTest::newRow("two") << QByteArray("+OK <1@a> <2@b>") << QByteArray();
    QTest::newRow("no at sign") << QByteArray("+OK <12345>") << QByteArray();
    QTest::newRow("blank inside") << QByteArray("+OK <1 2@h>") << QByteArray();
    QTest::newRow("control byte") << QByteArray("+OK <1\x01@h>") << QByteArray();
    QTest::newRow("unclosed") << QByteArray("+OK <1@h") << QByteArray();
    QTest::newRow("not +OK") << QByteArray("-ERR <1@h>") << QByteArray();
    // A timestamp of several hundred characters is expected to be rejected.
    QTest::newRow("too long") << QByteArray("+OK <" + QByteArray(300, 'x') + "@h>") << QByteArray();
}

void TestSaslExchange::apopTimestamp() {
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, timestamp);
    // A missing timestamp becomes an empty array, matching the empty column.
    QCOMPARE(ApopTimestamp(greeting).value_or(QByteArray()), timestamp);
}

void TestSaslExchange::apopDigestAndCommand() {
    // RFC 1939's example.
    QCOMPARE(ApopDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
             QByteArray("c4c9334bac560ecc979e58001b3e22fb"));
    QCOMPARE(ApopCommand("mrose", "<1896.697170952@dbc.mtview.ca.us>", "tanstaaf").value_or(""),
             QByteArray("APOP mrose c4c9334bac560ecc979e58001b3e22fb"));
    // An empty user, a user with a blank, and one with CRLF and a following command each yield no
    // command.
    for (const QByteArray& user : {QByteArray(), QByteArray("two words"), QByteArray("u\r\nDELE 1")})
        QVERIFY(!ApopCommand(user, "<1@h>", "pw"));
}

// Runs the test without a GUI application.
QTEST_GUILESS_MAIN(TestSaslExchange)
#include "test_saslexchange.moc"
