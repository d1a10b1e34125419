// The POP3 client's protocol as byte-exact transcripts: what the client wrote
// and what the server said, over a fake transport and a timer fired by hand.
// No sockets, no waiting for the clock.

#include "faketransport.h"
#include "pop3/pop3client.h"

#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// The password is put into the PASS line and into a server reply that echoes it; login checks that
// it never shows up in any error text, reply line, failure cause or diagnostic.
const QString Password = QStringLiteral("pw-Secret-77");

// A transcript, one entry per line: "S: text" the server says (CR LF added),
// "C: text" the client must have written by then (CR LF added), "TLS" the
// handshake the client asked for completes.
using Transcript = QList<QByteArray>;

// Plays the greeting and the capability list that answers the client's CAPA; USER is always
// listed, while STLS and PIPELINING are added only when asked for, before the closing ".".
Transcript Greeting(bool offersStls, bool pipelines = false) {
    Transcript lines{"S: +OK ready", "C: CAPA", "S: +OK", "S: USER"};
    if (offersStls) lines << "S: STLS";
    if (pipelines) lines << "S: PIPELINING";
    return lines << "S: .";
}

// USER then PASS, both accepted; put after Greeting, or after the second CAPA that follows STLS.
Transcript Login() {
    return {"C: USER user", "S: +OK", "C: PASS " + Password.toUtf8(), "S: +OK logged in"};
}

// One client on a fake transport and a fake timer; the test plays the server.
class Session {
public:
    // By default a loopback host on port 110 with TLS left to the client; the CA file is checked
    // by login once a handshake was asked for.
    explicit Session(const QString& host = QStringLiteral("localhost"), quint16 port = 110,
                     Pop3Tls tls = Pop3Tls::Auto) {
        client.Account() = {.Host = host,
                            .Port = port,
                            .Tls = tls,
                            .UserName = QStringLiteral("user"),
                            .Secret = Password,
                            .CaFile = QStringLiteral("extra-ca.pem")};
        // The client asks the factory for its transport at Open, so transport is only set from
        // then on; being a QPointer, it becomes null once the client deletes the transport.
        client.SetTransportFactory([this] {
            auto fake = std::make_unique<FakeTransport>();
            transport = fake.get();
            return fake;
        });
        // SetTimers takes the inactivity timer first and the speed-floor timer second, so timer
        // and speedCheck must be taken in that order.
        auto inactivity = std::make_unique<FakeTimer>();
        auto floor = std::make_unique<FakeTimer>();
        timer = inactivity.get();
        speedCheck = floor.get();
        client.SetTimers(std::move(inactivity), std::move(floor));
        // Collects the Diagnostic texts so that login can search them for the password.
        QObject::connect(&client, &Pop3Client::Diagnostic, &client,
                         [this](const QString& text) { diagnostics << text; });
    }

    // Plays the transcript; false (with a message) when the client wrote
    // anything else than the "C:" lines say, at any point.
    bool Play(const Transcript& transcript) {
        // Gathers the "C:" lines until the next server line or handshake, and then everything the
        // client wrote since the last check must equal them byte for byte. For Greeting, the first
        // check (before "+OK ready") expects nothing, and the second (before the "+OK" to CAPA)
        // expects "CAPA\r\n".
        QByteArray expected;
        const auto check = [&] {
            // TakeWritten empties the transport's record, so each check sees only what was written
            // since the previous one; without a transport nothing counts as written.
            const QByteArray wrote = transport ? transport->TakeWritten() : QByteArray();
            if (wrote == expected) return true;
            // Percent-encoding keeps the CR LF and other bytes visible in the warning.
            qWarning("client wrote %s, expected %s",
                     qPrintable(QString::fromLatin1(wrote.toPercentEncoding(" "))),
                     qPrintable(QString::fromLatin1(expected.toPercentEncoding(" "))));
            return false;
        };
        for (const QByteArray& line : transcript) {
            if (line.startsWith("C: ")) {
                expected += line.mid(3) + "\r\n";
                continue;
            }
            if (!check()) return false;
            expected.clear();
            // The client may have deleted its transport after the last check, and then there is no
            // way to deliver the next server line.
            if (!transport) return false;
            if (line == "TLS")
                transport->CompleteTls();
            else
                transport->Say(line.mid(3) + "\r\n");
        }
        // The last check covers the "C:" lines at the very end, such as a trailing "C: STLS", and
        // catches anything written after the last server line.
        return check();
    }

    bool Open(const Transcript& transcript) {
        // Open has the client create its transport, and Accept then lets the fake connection come
        // up before the transcript is played.
        if (!client.Open() || !transport) return false;
        transport->Accept();
        return Play(transcript);
    }

    bool LogIn(bool pipelines = false) {
        // The transcript must be played to its end and the client must also report being logged
        // in.
        return Open(Greeting(false, pipelines) + Login()) && client.IsLoggedIn();
    }

    Pop3Client client;
    QPointer<FakeTransport> transport;
    FakeTimer* timer = nullptr;
    FakeTimer* speedCheck = nullptr;
    QStringList diagnostics;
};

// The result of one batch reply as one text.
QString DescribeReply(const Pop3Client::Reply& reply) {
    // A cancelled reply describes as empty text, so its batch result is just its error number and
    // a space.
    if (reply.Error == Pop3Client::Cancelled) return {};
    // A refused reply shows its error text, e.g. "-ERR gone".
    if (!reply.Ok()) return reply.ErrorText;
    switch (reply.Request.Command) {
        case Pop3Client::Command::Top:
        case Pop3Client::Command::Retr:
        case Pop3Client::Command::RetrHeader:
            // Multi-line replies are joined with "|", keeping whatever "." the client stored as a
            // line.
            return QString::fromLatin1(reply.Lines.join('|'));
        case Pop3Client::Command::ListOne:
            return QString::number(reply.Octets);
        case Pop3Client::Command::Stat:
            return QString::number(reply.Count);
        case Pop3Client::Command::Uidl:
            return QString::fromLatin1(reply.UniqueId);
        default:
            return {};
    }
}

// Plays a server that answers each command, in order, from "command=reply"
// entries ("|" between the lines of a reply), one reply at a time. Returns the
// most commands the client had on the wire at once.
int ServeUntilDone(Session& s, const QList<QByteArray>& answers) {
    // Each "command=reply" entry is split at its first "=": "TOP 1 0=+OK|Subject: one|." maps "TOP
    // 1 0" to "+OK\r\nSubject: one\r\n.\r\n".
    QMap<QByteArray, QByteArray> replies;
    for (const QByteArray& answer : answers) {
        const qsizetype split = answer.indexOf('=');
        replies.insert(answer.left(split), answer.mid(split + 1).replace('|', "\r\n") + "\r\n");
    }
    QList<QByteArray> unanswered;
    int most = 0;
    // Each round reads everything the client wrote (split at LF, the CR chopped off), records how
    // many commands await a reply, and answers only the oldest. A pipelining client can so write
    // further commands between replies, and the loop stops once the client is idle or has nothing
    // left unanswered.
    while (s.client.IsBusy() && s.transport) {
        for (const QByteArray& command : s.transport->TakeWritten().split('\n'))
            if (!command.isEmpty()) unanswered << command.chopped(1);
        most = std::max(most, int(unanswered.size()));
        if (unanswered.isEmpty()) break;
        // A command the table has no entry for is answered "-ERR unexpected", so it shows up as a
        // failure in the results.
        s.transport->Say(replies.value(unanswered.takeFirst(), "-ERR unexpected"));
    }
    return most;
}

// Which client call Start makes; each call that takes a message number is made for message 2.
enum class Command {
    Stat,
    Top,
    ListOne,
    ListAll,
    Retr,
    Dele,
    Uidl,
    UidlAll,
    Rset,
    Quit
};

// Returns whether the client took the request; only QUIT is waited for here, so its result is the
// outcome of the whole exchange.
bool Start(Pop3Client& client, Command command) {
    switch (command) {
        case Command::Stat:
            return client.Stat();
        case Command::Top:
            return client.Top(2);
        case Command::ListOne:
            return client.ListOne(2);
        case Command::ListAll:
            return client.ListAll();
        case Command::Retr:
            return client.Retrieve(2);
        case Command::Dele:
            return client.DeleteMessage(2);
        case Command::Uidl:
            return client.Uidl(2);
        case Command::UidlAll:
            return client.UidlAll();
        case Command::Rset:
            return client.Reset();
        case Command::Quit:
            return client.Wait(client.Quit());
    }
    return false;
}

// The result a caller reads after the command, as one text.
QByteArray ResultOf(const Pop3Client& client, Command command) {
    // Stat and ListOne give a number, which reads "0" after a refusal; the listings give
    // "number:value" entries such as "1:20 3:30"; DELE and RSET give nothing to read.
    switch (command) {
        case Command::Stat:
            return QByteArray::number(client.MessageCount());
        case Command::Top:
            return client.LastReply().Lines.join('|');
        case Command::ListOne:
            return QByteArray::number(client.LastReply().Octets);
        case Command::Retr:
            return client.LastReply().Lines.join('|');
        case Command::Uidl:
            return client.LastReply().UniqueId;
        case Command::ListAll: {
            QByteArrayList entries;
            for (const Pop3SizeEntry& entry : client.LastReply().Sizes)
                entries << QByteArray::number(entry.Number) + ':' + QByteArray::number(entry.Size);
            return entries.join(' ');
        }
        case Command::UidlAll: {
            QByteArrayList entries;
            for (const Pop3UniqueIdEntry& entry : client.LastReply().UniqueIds)
                entries << QByteArray::number(entry.Number) + ':' + entry.Id;
            return entries.join(' ');
        }
        default:
            return {};
    }
}

}  // namespace

// Lets QFETCH and the data columns carry Command values and request lists.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(QList<Pop3Client::Request>)

class TestPop3Transcript : public QObject {
    Q_OBJECT

private slots:
    // The error column holds the code of the one RequestDone the login ends with; errorText only
    // has to occur within ErrorText.
    void login_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("plainAllowed");
        QTest::addColumn<Transcript>("transcript");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorText");  // a part of it
        QTest::addColumn<bool>("encrypted");

        // A host that is not loopback, where a plain-text login needs TLS unless the account
        // allows it.
        const QString remote = QStringLiteral("pop.example.org");
        // After the handshake the client asks CAPA again, and this second list offers no STLS.
        const Transcript stlsThenLogin =
            Transcript{"C: STLS", "S: +OK begin TLS", "TLS", "C: CAPA", "S: +OK", "S: USER", "S: ."} +
            Login();
        // On loopback without STLS offered, USER and PASS go out in clear.
        QTest::newRow("loopback, no TLS offered") << "localhost" << 110 << false << Greeting(false) + Login()
                                                  << int(Pop3Client::NoError) << QString() << false;
        QTest::newRow("STLS") << remote << 110 << false << Greeting(true) + stlsThenLogin
                              << int(Pop3Client::NoError) << QString() << true;
        // When STLS is offered, the client uses it on loopback too, and the session ends up
        // encrypted.
        QTest::newRow("STLS on loopback too") << "127.0.0.1" << 110 << false << Greeting(true) + stlsThenLogin
                                              << int(Pop3Client::NoError) << QString() << true;
        // On port 995 the transport starts in TLS, so the client sends no STLS although the list
        // offers it and goes straight to USER.
        QTest::newRow("implicit TLS on 995: CAPA, no STLS")
            << remote << 995 << false << Greeting(true) + Login() << int(Pop3Client::NoError) << QString()
            << true;
        // A refused STLS fails the connection; the client does not fall back to plain text even
        // where the account allows it.
        QTest::newRow("STLS refused, even with plain text allowed")
            << remote << 110 << true << Greeting(true) + Transcript{"C: STLS", "S: -ERR not today"}
            << int(Pop3Client::ConnectionFailed) << "The server refused STLS: -ERR not today" << false;
        // The transcript ends at the list's "." and Play's last check then requires that nothing
        // was written, so no USER went out.
        QTest::newRow("no TLS, remote host: no USER")
            << remote << 110 << false << Greeting(false) << int(Pop3Client::ConnectionFailed)
            << "plain-text login not allowed" << false;
        QTest::newRow("no TLS, remote host the user allowed")
            << remote << 110 << true << Greeting(false) + Login() << int(Pop3Client::NoError) << QString()
            << false;
        // A refused CAPA on loopback still leads to the USER and PASS login.
        QTest::newRow("no CAPA on loopback")
            << "localhost" << 110 << false << Transcript{"S: +OK ready", "C: CAPA", "S: -ERR what?"} + Login()
            << int(Pop3Client::NoError) << QString() << false;
        // The greeting must begin with the "+OK" word itself, so a line that merely contains it is
        // a server error.
        QTest::newRow("\"+OK\" inside a greeting word is no greeting")
            << "localhost" << 110 << false << Transcript{"S: -ERR+OK"} << int(Pop3Client::ServerError)
            << "-ERR+OK" << false;
        QTest::newRow("greeting refused") << "localhost" << 110 << false << Transcript{"S: -ERR go away"}
                                          << int(Pop3Client::ServerError) << "-ERR go away" << false;
        QTest::newRow("USER refused")
            << "localhost" << 110 << false << Greeting(false) + Transcript{"C: USER user", "S: -ERR who?"}
            << int(Pop3Client::AuthenticationFailed) << "Authentication failed" << false;
        // The server echoes the password in its refusal, which the loop at the end of login
        // searches for.
        QTest::newRow("PASS refused, echoing the password")
            << "localhost" << 110 << false
            << Greeting(false) + Transcript{"C: USER user", "S: +OK", "C: PASS " + Password.toUtf8(),
                                            "S: -ERR bad password " + Password.toUtf8()}
            << int(Pop3Client::AuthenticationFailed) << "Authentication failed" << false;
    }

    void login() {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, plainAllowed);
        QFETCH(Transcript, transcript);
        QFETCH(int, error);
        QFETCH(QString, errorText);
        QFETCH(bool, encrypted);
        Session s(host, quint16(port));
        s.client.Account().PlainTextAllowed = plainAllowed;
        // One RequestDone covers the whole login, from greeting to PASS.
        QSignalSpy done(&s.client, &Pop3Client::RequestDone);

        QVERIFY(s.Open(transcript));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), error);
        QVERIFY2(s.client.ErrorText().contains(errorText), qPrintable(s.client.ErrorText()));
        QCOMPARE(s.client.IsLoggedIn(), error == Pop3Client::NoError);
        // The transport is set for implicit TLS exactly when the port is 995.
        QCOMPARE(s.transport->ImplicitTls(), port == 995);
        // After a handshake, the TLS peer name must be the host from the account and the CA file
        // the account's, and the PASS line must have been written through the encrypted channel.
        if (encrypted) {
            QCOMPARE(s.transport->Tls().PeerName, host);
            QCOMPARE(s.transport->Tls().CaFile, QStringLiteral("extra-ca.pem"));
            QVERIFY(s.transport->WrittenEncrypted().contains("PASS "));
        }
        QCOMPARE(s.client.IsEncrypted(), encrypted && error == Pop3Client::NoError);
        // A refused login ends in order (over TLS: the close alert, then the
        // socket); a connection that failed is cut.
        if (error == Pop3Client::AuthenticationFailed)
            QCOMPARE(s.transport->TransportState(), FakeTransport::State::Closed);
        else if (error != Pop3Client::NoError)
            QCOMPARE(s.transport->TransportState(), FakeTransport::State::Aborted);
        // The password may not appear in the error text, the last reply line, the failure cause or
        // any diagnostic.
        for (const QString& text : {s.client.ErrorText(), s.client.ReplyLine(), s.client.FailureCause(),
                                    s.diagnostics.join(QLatin1Char('\n'))})
            QVERIFY2(!text.contains(Password), qPrintable(text));
    }

    // RFC 2449 codes reach the caller: after a refused login (a mailbox in use
    // is no wrong password) and on a batch's reply.
    void responseCodes() {
        Session s;
        // The mailbox is refused as in use at PASS, after the USER exchange.
        QVERIFY(s.Open(Greeting(false) + Transcript{"C: USER user", "S: +OK", "C: PASS " + Password.toUtf8(),
                                                    "S: -ERR [IN-USE] Mailbox in use"}));
        // The login fails as an authentication failure, yet the response code lets a caller tell a
        // busy mailbox from a wrong password.
        QCOMPARE(s.client.LastError(), Pop3Client::AuthenticationFailed);
        QCOMPARE(s.client.LastResponseCode(), Pop3ResponseCode::InUse);

        Session t;
        QVERIFY(t.LogIn());
        // A plain "+OK" login leaves no code behind.
        QCOMPARE(t.client.LastResponseCode(), Pop3ResponseCode::None);
        QList<Pop3ResponseCode> codes;
        // The callback given to Run receives each reply with its code, and LastResponseCode
        // follows the last reply.
        QVERIFY(t.client.Run({Pop3Client::Request::Stat()},
                             [&](const Pop3Client::Reply& reply) { codes << reply.ResponseCode; }));
        QVERIFY(t.Play({"C: STAT", "S: -ERR [SYS/TEMP] index being rebuilt"}));
        QCOMPARE(codes, QList<Pop3ResponseCode>{Pop3ResponseCode::SysTemp});
        QCOMPARE(t.client.LastResponseCode(), Pop3ResponseCode::SysTemp);
    }

    // After STLS the client forgets what came before the handshake: lines a man
    // in the middle slipped in behind "+OK" are never read as replies.
    void linesBehindStlsAreDropped() {
        // A remote host, so the client has to use STLS before any login.
        Session s(QStringLiteral("pop.example.org"));
        QVERIFY(s.Open(Greeting(true) + Transcript{"C: STLS"}));
        // The STLS "+OK" arrives in one chunk with a capability list behind it that offers USER
        // and no STLS.
        s.transport->Say("+OK begin TLS\r\n+OK\r\nUSER\r\n.\r\n");
        // After the handshake the client still writes a fresh CAPA and reads the real list, so the
        // chunk's extra lines were never taken as its reply.
        QVERIFY(s.Play(Transcript{"TLS", "C: CAPA", "S: +OK", "S: STLS", "S: ."} + Login()));
        QVERIFY(s.client.IsLoggedIn());
    }

    void commands_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<Transcript>("transcript");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("result");

        // ok and refused are the two outcomes the error column expects.
        const int ok = Pop3Client::NoError;
        const int refused = Pop3Client::ServerError;
        QTest::newRow("STAT") << Command::Stat << Transcript{"C: STAT", "S: +OK 2 3400"} << ok
                              << QByteArray("2");
        // A refused STAT leaves the message count at 0.
        QTest::newRow("STAT -ERR") << Command::Stat << Transcript{"C: STAT", "S: -ERR locked"} << refused
                                   << QByteArray("0");
        // TOP output is unstuffed ("..dots" gives ".dots"), keeps the blank line and keeps the
        // closing "." as its last line.
        QTest::newRow("TOP: unstuffed, \".\" kept")
            << Command::Top
            << Transcript{"C: TOP 2 0", "S: +OK", "S: Subject: two", "S: ..dots", "S: ", "S: ."} << ok
            << QByteArray("Subject: two|.dots||.");
        QTest::newRow("TOP -ERR") << Command::Top << Transcript{"C: TOP 2 0", "S: -ERR no such message"}
                                  << refused << QByteArray();
        QTest::newRow("LIST n") << Command::ListOne << Transcript{"C: LIST 2", "S: +OK 2 1712"} << ok
                                << QByteArray("1712");
        QTest::newRow("LIST n -ERR") << Command::ListOne << Transcript{"C: LIST 2", "S: -ERR no such message"}
                                     << refused << QByteArray("0");
        QTest::newRow("LIST") << Command::ListAll
                              << Transcript{"C: LIST", "S: +OK", "S: 1 20", "S: 3 30", "S: ."} << ok
                              << QByteArray("1:20 3:30");
        // "+OK 0 messages" followed by "." is an empty listing that succeeds.
        QTest::newRow("LIST of an empty mailbox")
            << Command::ListAll << Transcript{"C: LIST", "S: +OK 0 messages", "S: ."} << ok << QByteArray();
        // The letter O in "3O" makes the whole listing fail; commands then expects "malformed
        // listing" in the error text.
        QTest::newRow("LIST with one bad line is no listing")
            << Command::ListAll << Transcript{"C: LIST", "S: +OK", "S: 1 20", "S: 2 3O", "S: 3 30", "S: ."}
            << refused << QByteArray();
        // "2 ..b" starts with a digit, so it is no stuffed line and its id keeps both dots.
        QTest::newRow("UIDL") << Command::UidlAll
                              << Transcript{"C: UIDL", "S: +OK", "S: 1 a.1", "S: 2 ..b", "S: ."} << ok
                              << QByteArray("1:a.1 2:..b");
        QTest::newRow("UIDL naming one id twice")
            << Command::UidlAll << Transcript{"C: UIDL", "S: +OK", "S: 1 a", "S: 2 a", "S: ."} << refused
            << QByteArray();
        QTest::newRow("UIDL -ERR") << Command::UidlAll << Transcript{"C: UIDL", "S: -ERR no UIDL"} << refused
                                   << QByteArray();
        QTest::newRow("LIST -ERR") << Command::ListAll << Transcript{"C: LIST", "S: -ERR no"} << refused
                                   << QByteArray();
        // RETR output is unstuffed line by line ("..x" gives ".x", "..." gives "..", ".." gives
        // "."), and unlike TOP's the closing "." is not kept, so the result ends with the
        // unstuffed "..".
        QTest::newRow("RETR: unstuffed, no \".\"")
            << Command::Retr
            << Transcript{"C: RETR 2", "S: +OK 9 octets", "S: A: b", "S: ", "S: ..x", "S: ...", "S: .."} +
                   Transcript{"S: ."}
            << ok << QByteArray("A: b||.x|..|.");
        QTest::newRow("RETR -ERR") << Command::Retr << Transcript{"C: RETR 2", "S: -ERR gone"} << refused
                                   << QByteArray();
        QTest::newRow("DELE") << Command::Dele << Transcript{"C: DELE 2", "S: +OK marked"} << ok
                              << QByteArray();
        QTest::newRow("DELE -ERR") << Command::Dele << Transcript{"C: DELE 2", "S: -ERR already deleted"}
                                   << refused << QByteArray();
        // An id may contain ":", which the result shows unchanged.
        QTest::newRow("UIDL n") << Command::Uidl << Transcript{"C: UIDL 2", "S: +OK 2 QhdPYR:00WBw1"} << ok
                                << QByteArray("QhdPYR:00WBw1");
        QTest::newRow("UIDL -ERR") << Command::Uidl << Transcript{"C: UIDL 2", "S: -ERR no UIDL"} << refused
                                   << QByteArray();
        QTest::newRow("RSET") << Command::Rset << Transcript{"C: RSET", "S: +OK"} << ok << QByteArray();
        QTest::newRow("RSET -ERR") << Command::Rset << Transcript{"C: RSET", "S: -ERR no"} << refused
                                   << QByteArray();
    }

    void commands() {
        QFETCH(Command, command);
        QFETCH(Transcript, transcript);
        QFETCH(int, error);
        QFETCH(QByteArray, result);
        Session s;
        QVERIFY(s.LogIn());
        // RequestDone must come exactly once per command.
        QSignalSpy done(&s.client, &Pop3Client::RequestDone);

        QVERIFY(Start(s.client, command));
        QVERIFY(s.Play(transcript));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), error);
        QCOMPARE(ResultOf(s.client, command), result);
        // A refused command's error text is the server's line as sent, without the "S: " prefix;
        // any other failure comes from a listing that did not parse.
        if (transcript.constLast().startsWith("S: -ERR"))
            QCOMPARE(s.client.ErrorText().toUtf8(), transcript.constLast().mid(3));
        else if (error != Pop3Client::NoError)
            QVERIFY2(s.client.ErrorText().contains(QLatin1String("malformed listing")),
                     qPrintable(s.client.ErrorText()));
        QVERIFY(s.client.IsLoggedIn());  // a refused command leaves the session usable
        QVERIFY(!s.client.IsBusy());
    }

    // MessageBegin and a MessageLine for each unstuffed line are sent as the lines arrive, before
    // the reply is complete.
    void retrieveEmitsEachLine() {
        Session s;
        QVERIFY(s.LogIn());
        QStringList events;
        connect(&s.client, &Pop3Client::MessageBegin, this, [&] { events << "begin"; });
        connect(&s.client, &Pop3Client::MessageLine, this,
                [&](const QByteArray& line) { events << "line " + QString::fromLatin1(line); });
        connect(&s.client, &Pop3Client::MessageEnd, this, [&] { events << "end"; });
        QVERIFY(s.client.Retrieve(1));
        QVERIFY(s.Play({"C: RETR 1", "S: +OK", "S: ..a"}));
        QCOMPARE(events, (QStringList{"begin", "line .a"}));
        // A line may come in pieces, and several in one piece.
        s.transport->Say("b\r");
        s.transport->Say("\nc\r\n.\r\n");
        QCOMPARE(events, (QStringList{"begin", "line .a", "line b", "line c", "end"}));
    }

    // Wait runs the event loop, so the zero-delay shot delivers the reply while Wait is under way,
    // after STAT was written.
    void waitingCallRunsTheLoop() {
        Session s;
        QVERIFY(s.LogIn());
        QTimer::singleShot(0, this, [&] { s.transport->Say("+OK 5 900\r\n"); });
        QVERIFY(s.client.Wait(s.client.Stat()));
        QCOMPARE(s.transport->TakeWritten(), QByteArray("STAT\r\n"));
        QCOMPARE(s.client.MessageCount(), 5);
    }

    // The inactivity timeout: every line restarts the timer; when it runs out
    // the request fails with "426 Timeout" and the connection goes.
    void silenceTimesOut() {
        Session s;
        QVERIFY(s.LogIn());
        // 15000 ms must be the interval the inactivity timer is started with once RETR goes out.
        s.client.SetConfig({.TimeoutMs = 15000});
        QSignalSpy closed(&s.client, &Pop3Client::SessionClosed);
        QSignalSpy done(&s.client, &Pop3Client::RequestDone);
        QVERIFY(s.client.Retrieve(1));
        QVERIFY(s.timer->IsActive());
        QCOMPARE(s.timer->LastInterval(), 15000);
        const int starts = s.timer->Starts();
        QVERIFY(s.Play({"C: RETR 1", "S: +OK", "S: line"}));
        // The "+OK" and "line" each restart the timer, hence two more starts.
        QCOMPARE(s.timer->Starts(), starts + 2);

        // Firing the timer stands in for 15 seconds of silence.
        s.timer->Fire();
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), int(Pop3Client::Timeout));
        QCOMPARE(s.client.ErrorText(), QStringLiteral("426 Timeout"));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(s.transport->TransportState(), FakeTransport::State::Aborted);
        QVERIFY(!s.client.IsConnected());
        // After the timeout the session is gone, so a new request fails at once as not logged in.
        QVERIFY(!s.client.Retrieve(1));
        QCOMPARE(s.client.LastError(), Pop3Client::NotLoggedIn);
    }

    // A click handled inside a waiting call's loop cannot start another request.
    void waitingCallIsNotReentrant() {
        Session s;
        QVERIFY(s.LogIn());
        bool nestedResult = true;
        Pop3Client::Error nestedError = Pop3Client::NoError;
        // The shot runs inside the outer Wait: the nested Wait on ListAll must fail at once as
        // busy, and firing the timer then ends the RETR.
        QTimer::singleShot(0, this, [&] {
            nestedResult = s.client.Wait(s.client.ListAll());
            nestedError = s.client.LastError();
            s.timer->Fire();
        });
        QVERIFY(!s.client.Wait(s.client.Retrieve(1)));
        QCOMPARE(s.client.ErrorText(), QStringLiteral("426 Timeout"));
        QVERIFY(!nestedResult);
        QCOMPARE(nestedError, Pop3Client::Busy);
        // Only RETR was ever written; the refused LIST never reached the wire.
        QCOMPARE(s.transport->TakeWritten(), QByteArray("RETR 1\r\n"));
    }

    void connectTimesOut() {
        Session s;
        // Without Accept the connection never comes up, so the timer fires during the connect.
        QVERIFY(s.client.Open());
        s.timer->Fire();
        QCOMPARE(s.client.LastError(), Pop3Client::ConnectionTimedOut);
        QCOMPARE(s.transport->TransportState(), FakeTransport::State::Aborted);
    }

    void connectionDroppedMidReply() {
        Session s;
        QVERIFY(s.LogIn());
        QSignalSpy ended(&s.client, &Pop3Client::MessageEnd);
        QVERIFY(s.client.Retrieve(1));
        QVERIFY(s.Play({"C: RETR 1", "S: +OK", "S: half"}));
        // The connection drops in the middle of a mail.
        s.transport->HangUp();
        QCOMPARE(s.client.LastError(), Pop3Client::ConnectionLost);
        // No MessageEnd is sent, so half a mail is never reported as a whole one.
        QCOMPARE(ended.count(), 0);
        QVERIFY(!s.client.IsConnected());
    }

    void closeSendsQuit() {
        Session s;
        QVERIFY(s.LogIn());
        QSignalSpy closed(&s.client, &Pop3Client::SessionClosed);
        // Close writes QUIT and the session ends with the server's reply.
        s.client.Close();
        QVERIFY(s.Play({"C: QUIT", "S: +OK bye"}));
        QCOMPARE(closed.count(), 1);
        QVERIFY(!s.client.IsConnected());
    }
    // ---- strict replies

    void strictReplies_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<Transcript>("transcript");
        QTest::addColumn<int>("error");

        const int refused = Pop3Client::ServerError;
        const int bad = Pop3Client::ServerError;  // a reply that does not parse is no answer
        // Each row's status line is refused, or its numbers or id fail to parse; either way the
        // command fails with the same ServerError.
        QTest::newRow("\"-ERR+OK\" is no \"+OK\"")
            << Command::Stat << Transcript{"C: STAT", "S: -ERR+OK 2 3"} << refused;
        QTest::newRow("\"+OKAY\" is no \"+OK\"")
            << Command::Stat << Transcript{"C: STAT", "S: +OKAY 2 3"} << refused;
        QTest::newRow("\"[+OK]\" is no \"+OK\"")
            << Command::Dele << Transcript{"C: DELE 2", "S: [+OK] gone"} << refused;
        QTest::newRow("STAT lots") << Command::Stat << Transcript{"C: STAT", "S: +OK lots 3400"} << bad;
        QTest::newRow("STAT -5") << Command::Stat << Transcript{"C: STAT", "S: +OK -5 3400"} << bad;
        QTest::newRow("STAT +5") << Command::Stat << Transcript{"C: STAT", "S: +OK +5 3400"} << bad;
        // 4000000000 is past the 32-bit range, although it would fit in a qint64.
        QTest::newRow("STAT 4000000000")
            << Command::Stat << Transcript{"C: STAT", "S: +OK 4000000000 3400"} << bad;
        // The twenty-digit size fits no 64-bit integer.
        QTest::newRow("STAT 99999999999999999999")
            << Command::Stat << Transcript{"C: STAT", "S: +OK 2 99999999999999999999"} << bad;
        QTest::newRow("STAT without a size") << Command::Stat << Transcript{"C: STAT", "S: +OK 2"} << bad;
        // LIST 2 must be answered about message 2.
        QTest::newRow("LIST n echoes another number")
            << Command::ListOne << Transcript{"C: LIST 2", "S: +OK 3 512"} << bad;
        QTest::newRow("LIST n negative size")
            << Command::ListOne << Transcript{"C: LIST 2", "S: +OK 2 -512"} << bad;
        QTest::newRow("LIST n size past int")
            << Command::ListOne << Transcript{"C: LIST 2", "S: +OK 2 3000000000"} << bad;
        // Sizes are decimal only, so "0x10" is refused.
        QTest::newRow("LIST n size 0x10")
            << Command::ListOne << Transcript{"C: LIST 2", "S: +OK 2 0x10"} << bad;
        // The literal is split in two because "\x01cd" would be read as one hex escape taking in
        // the "cd".
        QTest::newRow("UIDL id with a control character") << Command::Uidl
                                                          << Transcript{"C: UIDL 2",
                                                                        "S: +OK 2 ab\x01"
                                                                        "cd"}
                                                          << bad;
    }

    void strictReplies() {
        QFETCH(Command, command);
        QFETCH(Transcript, transcript);
        QFETCH(int, error);
        Session s;
        QVERIFY(s.LogIn());
        QVERIFY(Start(s.client, command));
        QVERIFY(s.Play(transcript));
        QCOMPARE(int(s.client.LastError()), error);
        // A reply that does not parse leaves nothing read: 0 for STAT and LIST n, empty for the
        // rest.
        QCOMPARE(ResultOf(s.client, command),
                 command == Command::Stat || command == Command::ListOne ? QByteArray("0") : QByteArray());
        // The text as the server sent it: the faces make it printable where they show it.
        QCOMPARE(s.client.ErrorText().toUtf8(), transcript.constLast().mid(3));
        // A malformed reply leaves the session logged in.
        QVERIFY(s.client.IsLoggedIn());
    }

    // ---- bounded replies

    void endlessRepliesStopAtTheirLimit_data() {
        // Each row gives the number of bytes after which the reply must fail, under the limits set
        // in endlessRepliesStopAtTheirLimit.
        QTest::addColumn<Command>("command");
        QTest::addColumn<qint64>("limit");
        // A TOP reply is read on past its limit (see headerOverTheLimitIsCut), up to that of any reply.
        QTest::newRow("TOP") << Command::Top << qint64(20000);
        QTest::newRow("LIST") << Command::ListAll << qint64(4000);
        // For a mail LIST gave as 1000 bytes, the bound is 1000 + 1000 / 16 + 500 = 1000 + 62 +
        // 500 = 1562.
        QTest::newRow("RETR of a size LIST gave") << Command::Retr << qint64(1000 + 1000 / 16 + 500);
        QTest::newRow("RETR of no known size") << Command::Retr << qint64(20000);
        // RETR read for its header: the body is read and dropped, but no further than the mail's bound.
        QTest::newRow("RETR for a header, of a size LIST gave") << Command::Retr << qint64(1000 + 1000 / 16 + 500);
        QTest::newRow("RETR for a header, of no known size") << Command::Retr << qint64(20000);
    }

    void endlessRepliesStopAtTheirLimit() {
        QFETCH(Command, command);
        QFETCH(qint64, limit);
        Session s;
        // The same four limits as in headerOverTheLimitIsCut and headerFromRetrKeepsWhatTopKeeps.
        s.client.SetConfig({.Limits = {4000, 64 * 1024, 20000, 500}});
        QVERIFY(s.LogIn());
        QSignalSpy closed(&s.client, &Pop3Client::SessionClosed);
        // Rows tagged "LIST gave" pass a size of 1000 with the RETR request; the others pass 0 for
        // a size not known.
        const bool knownSize = QByteArray(QTest::currentDataTag()).contains("LIST gave");
        switch (command) {
            case Command::Top:
                QVERIFY(s.client.Top(1));
                break;
            case Command::ListAll:
                QVERIFY(s.client.ListAll());
                break;
            default:
                QVERIFY(s.client.Run({QByteArray(QTest::currentDataTag()).contains("for a header")
                                          ? Pop3Client::Request::RetrHeader(1, knownSize ? 1000 : 0)
                                          : Pop3Client::Request::Retr(1, knownSize ? 1000 : 0)}));
        }
        // "+OK\r\n" is the 5 bytes sent starts from; each further line is 98 bytes and CR LF, so
        // 100.
        s.transport->Say("+OK\r\n");
        const QByteArray line(98, 'x');
        qint64 sent = 5;
        // Lines are sent while the client still reads, up to ten times the limit. With a limit of
        // 4000, the 40th line brings sent to 5 + 40 × 100 = 4005, the first value past 4000, so
        // the client must stop there, inside (limit, limit + 100].
        while (s.client.IsBusy() && sent < 10 * limit) {
            s.transport->Say(line + "\r\n");
            sent += 100;
        }
        QCOMPARE(s.client.LastError(), Pop3Client::ReplyTooLarge);
        // The reply must fail at the first line that goes past the limit, not sooner and not
        // later.
        QVERIFY2(sent > limit && sent <= limit + 100, qPrintable(QString::number(sent)));
        // The error text names the limit that was reached.
        QVERIFY2(s.client.ErrorText().contains(QString::number(limit)), qPrintable(s.client.ErrorText()));
        QCOMPARE(closed.count(), 1);
        QVERIFY(s.client.LastReply().Lines.isEmpty());
        QVERIFY(s.client.LastReply().Lines.isEmpty());
    }

    void endlessCapabilitiesStopTheLogin() {
        Session s;
        // The second limit is cut to 1000 for this test.
        s.client.SetConfig({.Limits = {4000, 1000, 20000, 500}});
        QVERIFY(s.client.Open());
        s.transport->Accept();
        QVERIFY(s.Play({"S: +OK ready", "C: CAPA", "S: +OK"}));
        // Each line is 13 + 84 + CR LF = 99 bytes; at most 100 are sent, and the loop stops once
        // the client is no longer busy.
        for (int i = 0; i < 100 && s.client.IsBusy(); ++i)
            s.transport->Say("X-CAPABILITY-" + QByteArray::number(i).rightJustified(84, '0') + "\r\n");
        QCOMPARE(s.client.LastError(), Pop3Client::ReplyTooLarge);
        QVERIFY(s.client.ErrorText().contains(QLatin1String("CAPA")));
        // If the transport still exists it holds nothing more, so no USER followed the failed
        // CAPA.
        QVERIFY(s.transport.isNull() || s.transport->TakeWritten().isEmpty());  // no USER went out
    }

    // A TOP reply over its limit keeps the lines before it and is marked
    // truncated; the rest of it is read and dropped, and the batch goes on.
    void headerOverTheLimitIsCut() {
        Session s;
        s.client.SetConfig({.Limits = {4000, 64 * 1024, 20000, 500}});
        QVERIFY(s.LogIn(true));
        QList<Pop3Client::Reply> replies;
        connect(&s.client, &Pop3Client::ReplyReady, this,
                [&](const Pop3Client::Reply& reply) { replies << reply; });
        // Four requests: TOP 1 0, LIST 1, TOP 2 0 and LIST 2.
        QVERIFY(s.client.Run(pop3::HeaderScanRequests(1, 2)));
        // The written commands are thrown away; this test checks only the replies.
        s.transport->TakeWritten();
        s.transport->Say("+OK\r\nSubject: first\r\n");
        const QByteArray received = "Received: " + QByteArray(88, 'r') + "\r\n";  // 100 bytes
        // 100 lines of 100 bytes put TOP 1 far past the 4000 cap: after "+OK" (5 bytes) and the
        // Subject line (16 bytes), (4000 − 5 − 16) / 100 = 39 Received lines fit.
        for (int i = 0; i < 100; ++i)
            s.transport->Say(received);
        // The "." ends TOP 1; then come the replies to LIST 1, TOP 2 and LIST 2, which must be
        // read normally.
        s.transport->Say(".\r\n+OK 1 10000\r\n+OK\r\nSubject: second\r\n.\r\n+OK 2 30\r\n");

        QCOMPARE(s.client.LastError(), Pop3Client::NoError);
        QVERIFY(s.client.IsConnected());
        QCOMPARE(replies.size(), 4);
        const Pop3Client::Reply& cut = replies.at(0);
        QVERIFY(cut.Ok() && cut.Truncated);
        QCOMPARE(cut.Lines.first(), QByteArray("Subject: first"));
        QCOMPARE(cut.Lines.last(), QByteArray("."));
        QCOMPARE(cut.Lines.size(), 1 + (4000 - 5 - 16) / 100 + 1);  // what fits in the limit, and "."
        // The LIST reply after the cut one is read as usual.
        QCOMPARE(replies.at(1).Octets, 10000);
        QVERIFY(!replies.at(2).Truncated);
        QCOMPARE(replies.at(2).Lines, (QList<QByteArray>{"Subject: second", "."}));
    }

    // RETR for a server without TOP keeps what TOP n 0 would have given (the
    // header, its blank line, "."), drops the body, and cuts a header over the
    // limit as TOP does; the batch goes on after each.
    void headerFromRetrKeepsWhatTopKeeps() {
        Session s;
        s.client.SetConfig({.Limits = {4000, 64 * 1024, 20000, 500}});
        QVERIFY(s.LogIn(true));
        QStringList replies;
        QList<bool> cut;
        connect(&s.client, &Pop3Client::ReplyReady, this, [&](const Pop3Client::Reply& reply) {
            replies << DescribeReply(reply);
            cut << reply.Truncated;
        });
        // The second argument is the mail's size as LIST gave it.
        QVERIFY(s.client.Run({Pop3Client::Request::RetrHeader(1, 60), Pop3Client::Request::RetrHeader(2, 9000),
                              Pop3Client::Request::RetrHeader(3, 20)}));
        // With PIPELINING all three RETRs go out at once.
        QCOMPARE(s.transport->TakeWritten(), QByteArray("RETR 1\r\nRETR 2\r\nRETR 3\r\n"));
        // The header ends at the first blank line; the body, including a stuffed line and a later
        // line that looks like a header, is read and dropped.
        s.transport->Say("+OK\r\nSubject: one\r\nFrom: a@b\r\n\r\nbody\r\n..dotted\r\n\r\nTo: not a header\r\n.\r\n");
        // "Subject: two\r\n" is 14 bytes, so after "+OK" (5) there is room for (4000 − 5 − 14) /
        // 100 = 39 Received lines.
        s.transport->Say("+OK\r\nSubject: two\r\n");
        const QByteArray received = "Received: " + QByteArray(88, 'r') + "\r\n";  // 100 bytes
        for (int i = 0; i < 60; ++i)
            s.transport->Say(received);
        // The 2000-byte body after the blank line is dropped; the 9000 given as size is more than
        // this mail sends, so the reply ends normally.
        s.transport->Say("\r\n" + QByteArray(2000, 'b') + "\r\n.\r\n");
        // A mail with no blank line before "." keeps its header and the "." and is not cut.
        s.transport->Say("+OK\r\nSubject: three\r\n.\r\n");  // no body, no blank line

        QCOMPARE(s.client.LastError(), Pop3Client::NoError);
        QVERIFY(s.client.IsConnected());
        QCOMPARE(replies.size(), 3);
        QCOMPARE(replies.at(0), QString("Subject: one|From: a@b||."));
        QVERIFY(!cut.at(0));
        QVERIFY(cut.at(1));
        QVERIFY(replies.at(1).startsWith("Subject: two|Received: "));
        QCOMPARE(replies.at(1).count("Received: "), (4000 - 5 - 14) / 100);  // what fits in the limit
        QVERIFY(!replies.at(1).contains("bbbb"));
        QCOMPARE(replies.at(2), QString("Subject: three|."));
        QVERIFY(!cut.at(2));
    }

    // The speed floor: every SpeedFloorMs the server must have sent at least
    // SpeedFloorBytes to the request under way. A trickle fails however
    // regular its lines; a large mail on a slow but steady link comes through.
    void speedFloor_data() {
        // Each entry is the number of bytes sent before the speed timer fires once, in lines of 21
        // bytes. The floor is 5 + 1050 = 1055 bytes a window: 63 bytes (three lines) fall short;
        // 1050 bytes (50 lines) plus the 5 of "+OK" meet it exactly; in the last row 52500 bytes
        // are followed by 105 (five lines), which fail because each window is judged on its own.
        QTest::addColumn<QList<int>>("bytesPerWindow");
        QTest::addColumn<bool>("survives");
        QTest::newRow("a line now and then") << QList<int>{3 * 21} << false;
        QTest::newRow("slow but steady") << QList<int>{2100, 2100, 2100, 2100} << true;
        QTest::newRow("exactly the floor") << QList<int>{1050} << true;
        QTest::newRow("fast, then a trickle") << QList<int>{52500, 105} << false;
    }

    void speedFloor() {
        QFETCH(QList<int>, bytesPerWindow);
        QFETCH(bool, survives);
        Session s;
        // 60000 ms is the interval the speed-check timer must be started with.
        s.client.SetConfig({.SpeedFloorBytes = 5 + 1050, .SpeedFloorMs = 60000});  // "+OK" and 50 lines
        QVERIFY(s.LogIn());
        QVERIFY(s.client.Retrieve(1));
        QVERIFY(s.Play({"C: RETR 1", "S: +OK"}));
        QCOMPARE(s.speedCheck->LastInterval(), 60000);
        const int timerStarts = s.timer->Starts();
        qsizetype lines = 0;
        for (const int bytes : bytesPerWindow) {
            // sent counts up by 21 for each line, so bytes / 21 lines are sent, rounded up.
            for (int sent = 0; sent < bytes; sent += 21, ++lines)
                s.transport->Say("a line of 21 bytes \r\n");
            QCOMPARE(s.timer->Starts(), timerStarts + lines);  // each line holds off the inactivity timeout
            // Firing the speed check ends one window.
            s.speedCheck->Fire();
        }
        if (survives) {
            s.transport->Say(".\r\n");
            QCOMPARE(s.client.LastError(), Pop3Client::NoError);
            // Every content line was kept, without the closing ".", and the speed check is stopped
            // once the reply is complete.
            QCOMPARE(s.client.LastReply().Lines.size(), lines);
            QVERIFY(!s.speedCheck->IsActive());
            return;
        }
        QCOMPARE(s.client.LastError(), Pop3Client::TooSlow);
        // The error text names the command that was too slow.
        QVERIFY2(s.client.ErrorText().contains(QLatin1String("RETR 1")), qPrintable(s.client.ErrorText()));
        QVERIFY(!s.client.IsConnected());
        // The failed RETR keeps no lines.
        QVERIFY(s.client.LastReply().Lines.isEmpty());
    }

    // The login is one request to the floor, and so is QUIT.
    void slowLoginAndQuitFail() {
        Session s;
        QVERIFY(s.client.Open());
        s.transport->Accept();
        QVERIFY(s.Play({"S: +OK ready", "C: CAPA"}));
        // The speed check fires while the client waits for the CAPA reply, before any login.
        s.speedCheck->Fire();
        // A login that is too slow fails as a connection timeout, whose text says "too slowly",
        // not as TooSlow.
        QCOMPARE(s.client.LastError(), Pop3Client::ConnectionTimedOut);
        QVERIFY2(s.client.ErrorText().contains(QLatin1String("too slowly")),
                 qPrintable(s.client.ErrorText()));

        // LogIn opens again, through the factory, on a new transport.
        QVERIFY(s.LogIn());
        QVERIFY(s.client.Quit());
        // The speed check fires while the client waits for QUIT's reply.
        s.speedCheck->Fire();
        QCOMPARE(s.client.LastError(), Pop3Client::TooSlow);
        QCOMPARE(s.client.LastQuitOutcome(), Pop3QuitOutcome::NoReply);
        QVERIFY(!s.client.IsConnected());
    }

    // ---- QUIT told truthfully

    void quitOutcome_data() {
        // serverDoes is either a line to send as QUIT's reply or one of the words "silence" and
        // "close".
        QTest::addColumn<QByteArray>("serverDoes");
        QTest::addColumn<int>("outcome");
        QTest::newRow("+OK") << QByteArray("+OK bye") << int(Pop3QuitOutcome::Accepted);
        QTest::newRow("-ERR") << QByteArray("-ERR some deleted messages not removed")
                              << int(Pop3QuitOutcome::Refused);
        QTest::newRow("silence") << QByteArray("silence") << int(Pop3QuitOutcome::NoReply);
        QTest::newRow("closed") << QByteArray("close") << int(Pop3QuitOutcome::ConnectionClosed);
    }

    void quitOutcome() {
        QFETCH(QByteArray, serverDoes);
        QFETCH(int, outcome);
        Session s;
        QVERIFY(s.LogIn());
        // Before any QUIT the outcome is NotSent.
        QCOMPARE(s.client.LastQuitOutcome(), Pop3QuitOutcome::NotSent);
        QVERIFY(s.client.DeleteMessage(1));
        QVERIFY(s.Play({"C: DELE 1", "S: +OK marked"}));
        // The shot runs inside Wait, after QUIT was written; "silence" is the inactivity timer
        // firing, "close" the connection dropping.
        QTimer::singleShot(0, this, [&] {
            QCOMPARE(s.transport->TakeWritten(), QByteArray("QUIT\r\n"));
            if (serverDoes == "silence")
                s.timer->Fire();
            else if (serverDoes == "close")
                s.transport->HangUp();
            else
                s.transport->Say(serverDoes + "\r\n");
        });
        const bool quit = s.client.Wait(s.client.Quit());
        QCOMPARE(int(s.client.LastQuitOutcome()), outcome);
        // Wait on QUIT succeeds only when the server accepted it, and the connection is gone in
        // every case.
        QCOMPARE(quit, outcome == int(Pop3QuitOutcome::Accepted));
        QVERIFY(!s.client.IsConnected());
    }

    // ---- batches, pipelined and one at a time

    void batchesAgree_data() {
        QTest::addColumn<QList<Pop3Client::Request>>("batch");
        QTest::addColumn<QList<QByteArray>>("answers");  // command=reply, CR LF between lines
        QTest::addColumn<QStringList>("results");        // one per request: error and result
        QTest::addColumn<QList<int>>("marked");

        // The answers ServeUntilDone gives, shared by every row; "..x" in TOP 2 reaches the client
        // as ".x". RSET and DELE 1 are listed because a pipelined run that must put marks back
        // sends RSET and then DELE again.
        const QList<QByteArray> mailbox{"TOP 1 0=+OK|Subject: one|.",
                                        "LIST 1=+OK 1 100",
                                        "TOP 2 0=+OK|Subject: two|..x|.",
                                        "LIST 2=+OK 2 200",
                                        "TOP 3 0=+OK|Subject: 3|.",
                                        "LIST 3=+OK 3 300",
                                        "RETR 1=+OK|body 1|.",
                                        "RETR 2=-ERR gone",
                                        "RETR 3=+OK|body 3|.",
                                        "DELE 1=+OK",
                                        "DELE 2=-ERR already deleted",
                                        "DELE 3=+OK",
                                        "DELE 4=+OK",
                                        "RSET=+OK"};
        // HeaderScanRequests(1, 3) asks TOP n 0 then LIST n for each message from 1 to 3, six
        // requests in that order.
        QTest::newRow("header scan") << pop3::HeaderScanRequests(1, 3) << mailbox
                                     << QStringList{"0 Subject: one|.",    "0 100",
                                                    "0 Subject: two|.x|.", "0 200",
                                                    "0 Subject: 3|.",      "0 300"}
                                     << QList<int>{};
        QList<QByteArray> topRefused = mailbox;
        topRefused[2] = "TOP 2 0=-ERR no such message";
        // After a refused request every later one in the batch is cancelled, with an empty result.
        QTest::newRow("header scan, TOP 2 refused")
            << pop3::HeaderScanRequests(1, 3) << topRefused
            << QStringList{"0 Subject: one|.", "0 100", "1 -ERR no such message", "13 ", "13 ", "13 "}
            << QList<int>{};
        // Only DELE 1 took effect, so message 1 is the only mark in either mode.
        QTest::newRow("DELE 2 refused in the middle")
            << pop3::DeleteRequests({1, 2, 3, 4}) << mailbox
            << QStringList{"0 ", "1 -ERR already deleted", "13 ", "13 "} << QList<int>{1};
        // RETR results hold the body lines without the closing ".".
        QTest::newRow("RETR 2 refused") << pop3::RetrieveRequests({1, 2, 3}) << mailbox
                                        << QStringList{"0 body 1", "1 -ERR gone", "13 "} << QList<int>{};
    }

    void batchesAgree() {
        QFETCH(QList<Pop3Client::Request>, batch);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QStringList, results);
        QFETCH(QList<int>, marked);
        // Each batch runs twice, once one command at a time and once pipelined, and both runs must
        // give the same results.
        for (const bool pipelined : {false, true}) {
            Session s;
            QVERIFY(s.LogIn(pipelined));
            QCOMPARE(s.client.IsPipelining(), pipelined);
            QStringList got;
            QList<int> indexes;
            // index is the request's place in the batch, and total the batch's size.
            connect(&s.client, &Pop3Client::ReplyReady, this,
                    [&](const Pop3Client::Reply& reply, int index, int total) {
                        QCOMPARE(total, batch.size());
                        indexes << index;
                        got << QString::number(reply.Error) + ' ' + DescribeReply(reply);
                    });
            QVERIFY(s.client.Run(batch));
            const int mostInFlight = ServeUntilDone(s, answers);
            QCOMPARE(got, results);
            // The last reply read stays with the client: the failed one, or the last that stood.
            const Pop3Client::Reply& last = s.client.LastReply();
            const QString cancelled = QString::number(Pop3Client::Cancelled) + ' ';
            // The expected last reply is the last result that is not a cancellation; in "TOP 2
            // refused" that is "-ERR no such message".
            QCOMPARE(QString::number(last.Error) + ' ' + DescribeReply(last),
                     *std::find_if(results.rbegin(), results.rend(),
                                   [&](const QString& result) { return !result.startsWith(cancelled); }));
            QCOMPARE(indexes.size(), batch.size());
            // Replies arrive once each, in request order.
            for (int i = 0; i < indexes.size(); ++i)
                QCOMPARE(indexes.at(i), i);
            const bool allOk = std::all_of(results.begin(), results.end(),
                                           [](const QString& result) { return result.startsWith("0 "); });
            // The client's overall error is NoError exactly when every result starts with "0 ".
            QCOMPARE(s.client.LastError() == Pop3Client::NoError, allOk);
            QList<int> marks = s.client.MarkedForDeletion().values();
            std::sort(marks.begin(), marks.end());
            QCOMPARE(marks, marked);
            QVERIFY(s.client.IsLoggedIn());
            // One at a time never has more than one command unanswered; pipelined has more at some
            // point.
            QVERIFY2(pipelined ? mostInFlight > 1 : mostInFlight == 1,
                     qPrintable(QString::number(mostInFlight)));
        }
    }

    // The window bounds what is on the wire; the commands go out byte-exact.
    void pipelineWindow() {
        Session s;
        // "TOP 1 0\r\n" is 9 bytes and "LIST 1\r\n" 8, so 9 + 8 + 9 = 26 fit and LIST 2 would make
        // 34. Once TOP 1 is answered, 17 + 8 = 25 let LIST 2 go; once LIST 1 is answered, 17 + 9 =
        // 26 let TOP 3 go; once TOP 2 is answered, LIST 3 brings the total to 25.
        s.client.SetConfig({.WindowCommandBytes = 26});  // TOP n 0 (9 bytes), LIST n (8), TOP n 0
        QVERIFY(s.LogIn(true));
        QVERIFY(s.client.Run(pop3::HeaderScanRequests(1, 3)));
        QVERIFY(s.Play({"C: TOP 1 0", "C: LIST 1", "C: TOP 2 0", "S: +OK", "S: A: 1", "S: .", "C: LIST 2",
                        "S: +OK 1 10", "C: TOP 3 0", "S: +OK", "S: .", "C: LIST 3", "S: +OK 2 20", "S: +OK",
                        "S: .", "S: +OK 3 30"}));
        QCOMPARE(s.client.LastError(), Pop3Client::NoError);
        QVERIFY(!s.client.IsBusy());
    }

    void pipelineWindowCountsRetrSizes() {
        Session s;
        // The window counts the sizes given with RETR, not the bytes the replies bring: two RETRs
        // of 1000 make 2000, a third would make 3000 > 2500 and waits for the first reply.
        s.client.SetConfig({.WindowReplyBytes = 2500});
        QVERIFY(s.LogIn(true));
        const QList<Pop3Client::Request> batch{Pop3Client::Request::Retr(1, 1000),
                                               Pop3Client::Request::Retr(2, 1000),
                                               Pop3Client::Request::Retr(3, 1000)};
        QVERIFY(s.client.Run(batch));
        QVERIFY(s.Play({"C: RETR 1", "C: RETR 2", "S: +OK", "S: x", "S: .", "C: RETR 3", "S: +OK", "S: .",
                        "S: +OK", "S: ."}));
        QCOMPARE(s.client.LastError(), Pop3Client::NoError);
    }

    // A pipelining server had marked DELE 3 before the client read the -ERR to
    // DELE 2: the marks are put back to what one at a time would have left.
    void pipelinedDeleteFailureRestoresTheMarks() {
        Session s;
        QVERIFY(s.LogIn(true));
        QVERIFY(s.client.Run(pop3::DeleteRequests({1, 2, 3})));
        // The server carried out DELE 3 before the client read the refusal of DELE 2; the client
        // then sends RSET and DELE 1, which leaves the marks a one-at-a-time run would have left.
        QVERIFY(s.Play({"C: DELE 1", "C: DELE 2", "C: DELE 3", "S: +OK", "S: -ERR no such message", "S: +OK",
                        "C: RSET", "C: DELE 1", "S: +OK", "S: +OK"}));
        QCOMPARE(s.client.LastError(), Pop3Client::ServerError);
        // The error reported is the refusal of DELE 2, not anything from putting the marks back.
        QCOMPARE(s.client.ErrorText(), QStringLiteral("-ERR no such message"));
        QCOMPARE(s.client.MarkedForDeletion(), QSet<int>{1});
        QVERIFY(s.client.IsLoggedIn());
    }

    // Stop while the whole batch is on the wire: the replies still coming are
    // read and dropped, so the outcome is that of stopping a one-at-a-time
    // run; DELEs the server carried out meanwhile are taken back.
    void stopDropsTheRepliesOnTheWire() {
        Session s;
        QVERIFY(s.LogIn(true));
        QStringList got;
        connect(&s.client, &Pop3Client::ReplyReady, this,
                [&](const Pop3Client::Reply& reply, int index) {
                    got << QString::number(index) + ':' + QString::number(reply.Error);
                    // Stopping in the handler for reply 1 cancels replies 2 and 3, which were
                    // already on the wire; they are still read.
                    if (index == 1) s.client.StopBatch();
                });
        QVERIFY(s.client.Run(pop3::HeaderScanRequests(1, 2)));
        QVERIFY(s.Play({"C: TOP 1 0", "C: LIST 1", "C: TOP 2 0", "C: LIST 2", "S: +OK", "S: A: 1", "S: .",
                        "S: +OK 1 10", "S: +OK", "S: A: 2", "S: .", "S: +OK 2 20"}));
        QCOMPARE(got, (QStringList{"0:0", "1:0", "2:" + QString::number(Pop3Client::Cancelled),
                                   "3:" + QString::number(Pop3Client::Cancelled)}));
        QCOMPARE(s.client.LastError(), Pop3Client::Cancelled);
        QVERIFY(!s.client.IsBusy());
        // Stopping leaves the session logged in.
        QVERIFY(s.client.IsLoggedIn());

        disconnect(&s.client, &Pop3Client::ReplyReady, this, nullptr);
        // Now stopping after the first DELE, when the server has carried out all three.
        connect(&s.client, &Pop3Client::ReplyReady, this, [&](const Pop3Client::Reply&, int index) {
            if (index == 0) s.client.StopBatch();
        });
        QVERIFY(s.client.Run(pop3::DeleteRequests({1, 2, 3})));
        // The marks of DELE 2 and 3 are taken back by RSET and a second DELE 1.
        QVERIFY(s.Play({"C: DELE 1", "C: DELE 2", "C: DELE 3", "S: +OK", "S: +OK", "S: +OK", "C: RSET",
                        "C: DELE 1", "S: +OK", "S: +OK"}));
        QCOMPARE(s.client.MarkedForDeletion(), QSet<int>{1});
        QCOMPARE(s.client.LastError(), Pop3Client::Cancelled);
        QVERIFY(!s.client.IsBusy());
    }

    void pipelinedResetAfterAFailureIsTakenBack() {
        Session s;
        QVERIFY(s.LogIn(true));
        // RSET comes after a DELE that will be refused; a one-at-a-time run would have stopped
        // before it.
        QVERIFY(s.client.Run(
            {Pop3Client::Request::Dele(1), Pop3Client::Request::Dele(2), Pop3Client::Request::Rset()}));
        // The server ran that RSET anyway, clearing the mark of DELE 1, so the client sends DELE 1
        // again after a new RSET.
        QVERIFY(s.Play({"C: DELE 1", "C: DELE 2", "C: RSET", "S: +OK", "S: -ERR no such message", "S: +OK",
                        "C: RSET", "C: DELE 1", "S: +OK", "S: +OK"}));
        QCOMPARE(s.client.MarkedForDeletion(), QSet<int>{1});
        QCOMPARE(s.client.LastError(), Pop3Client::ServerError);
    }

    void failedRestoreClosesWithoutQuit() {
        Session s;
        QVERIFY(s.LogIn(true));
        QVERIFY(s.client.Run(pop3::DeleteRequests({1, 2, 3})));
        // The second DELE 1 is refused, so the marks cannot be made what they were.
        QVERIFY(s.Play({"C: DELE 1", "C: DELE 2", "C: DELE 3", "S: +OK", "S: -ERR no such message", "S: +OK",
                        "C: RSET", "C: DELE 1", "S: -ERR no"}));
        QCOMPARE(s.client.LastError(), Pop3Client::ServerError);
        // The client then drops the connection without QUIT, so none of the marks are carried out;
        // the error text says so.
        QVERIFY(s.client.ErrorText().contains(QLatin1String("without QUIT")));
        QVERIFY(!s.client.IsConnected());
        QCOMPARE(s.transport->TransportState(), FakeTransport::State::Aborted);
    }

    void droppedConnectionFailsWhatWasNotAnswered() {
        // In both modes the same errors are expected, in request order.
        for (const bool pipelined : {false, true}) {
            Session s;
            QVERIFY(s.LogIn(pipelined));
            QList<int> errors;
            connect(&s.client, &Pop3Client::ReplyReady, this,
                    [&](const Pop3Client::Reply& reply) { errors << reply.Error; });
            QVERIFY(s.client.Run(pop3::HeaderScanRequests(1, 2)));
            // The written commands are thrown away; only the replies matter here.
            s.transport->TakeWritten();
            s.transport->Say("+OK\r\nA: 1\r\n.\r\n");
            s.transport->HangUp();
            // TOP 1 was answered, LIST 1 was under way when the connection dropped, and the two
            // requests after it are cancelled.
            QCOMPARE(errors, (QList<int>{Pop3Client::NoError, Pop3Client::ConnectionLost,
                                         Pop3Client::Cancelled, Pop3Client::Cancelled}));
            QCOMPARE(s.client.LastError(), Pop3Client::ConnectionLost);
            QVERIFY(!s.client.IsConnected());
        }
    }

    void waitingBatchReportsProgress() {
        Session s;
        QVERIFY(s.LogIn(true));
        // The replies arrive inside Wait, once the RETRs are on the wire.
        QTimer::singleShot(0, this, [&] {
            s.transport->TakeWritten();
            s.transport->Say("+OK\r\nbody 1\r\n.\r\n+OK\r\nbody 2\r\n.\r\n");
        });
        QStringList bodies;
        // Wait on a batch ends only after the callback has been given every reply, in order.
        QVERIFY(s.client.Wait(
            s.client.Run(pop3::RetrieveRequests({1, 2}),
                         [&](const Pop3Client::Reply& reply) { bodies << reply.Lines.join(); })));
        QCOMPARE(bodies, (QStringList{"body 1", "body 2"}));
        // LastReply is the batch's last reply.
        QCOMPARE(s.client.LastReply().Lines, QList<QByteArray>{"body 2"});
    }
};

QTEST_GUILESS_MAIN(TestPop3Transcript)
#include "test_pop3transcript.moc"
