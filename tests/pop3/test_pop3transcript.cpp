// The POP3 client's protocol as byte-exact transcripts: what the client wrote
// and what the server said, over a fake transport and a timer fired by hand.
// No sockets, no waiting for the clock.

#include "faketransport.h"
#include "pop3/pop3client.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QString Password = QStringLiteral("pw-Secret-77");

// A transcript, one entry per line: "S: text" the server says (CR LF added),
// "C: text" the client must have written by then (CR LF added), "TLS" the
// handshake the client asked for completes.
using Transcript = QList<QByteArray>;

Transcript Greeting(bool offersStls) {
    Transcript lines{"S: +OK ready", "C: CAPA", "S: +OK", "S: USER"};
    if (offersStls) lines << "S: STLS";
    return lines << "S: .";
}

Transcript Login() {
    return {"C: USER user", "S: +OK", "C: PASS " + Password.toUtf8(), "S: +OK logged in"};
}

// One client on a fake transport and a fake timer; the test plays the server.
class Session {
public:
    explicit Session(const QString& host = QStringLiteral("localhost"), quint16 port = 110,
                     Pop3Tls tls = Pop3Tls::Auto) {
        client.SetServer(host, port, tls);
        client.SetUserName(QStringLiteral("user"));
        client.SetPassword(Password);
        client.SetCaFile(QStringLiteral("extra-ca.pem"));
        client.SetTransportFactory([this] {
            auto fake = std::make_unique<FakeTransport>();
            transport = fake.get();
            return fake;
        });
        auto fakeTimer = std::make_unique<FakeTimer>();
        timer = fakeTimer.get();
        client.SetTimer(std::move(fakeTimer));
        QObject::connect(&client, &Pop3Client::Diagnostic, &client,
                         [this](const QString& text) { diagnostics << text; });
    }

    // Plays the transcript; false (with a message) when the client wrote
    // anything else than the "C:" lines say, at any point.
    bool Play(const Transcript& transcript) {
        QByteArray expected;
        const auto check = [&] {
            const QByteArray wrote = transport ? transport->TakeWritten() : QByteArray();
            if (wrote == expected) return true;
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
            if (!transport) return false;
            if (line == "TLS")
                transport->CompleteTls();
            else
                transport->Say(line.mid(3) + "\r\n");
        }
        return check();
    }

    bool Open(const Transcript& transcript) {
        if (!client.Open() || !transport) return false;
        transport->Accept();
        return Play(transcript);
    }

    bool LogIn() { return Open(Greeting(false) + Login()) && client.IsLoggedIn(); }

    Pop3Client client;
    QPointer<FakeTransport> transport;
    FakeTimer* timer = nullptr;
    QStringList diagnostics;
};

enum class Command {
    Stat,
    Top,
    ListOne,
    ListAll,
    Retr,
    Dele,
    Uidl,
    Rset,
    Quit
};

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
        case Command::Rset:
            return client.Reset();
        case Command::Quit:
            return client.QuitAndWait();
    }
    return false;
}

// The result a caller reads after the command, as one text.
QByteArray ResultOf(const Pop3Client& client, Command command) {
    switch (command) {
        case Command::Stat:
            return QByteArray::number(client.MessageCount());
        case Command::Top:
            return client.HeaderLines().join('|');
        case Command::ListOne:
            return QByteArray::number(client.MessageSize());
        case Command::Retr:
            return client.MessageLines().join('|');
        case Command::Uidl:
            return client.UniqueId();
        default:
            return {};
    }
}

}  // namespace

Q_DECLARE_METATYPE(Command)

class TestPop3Transcript : public QObject {
    Q_OBJECT

private slots:
    void login_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("plainAllowed");
        QTest::addColumn<Transcript>("transcript");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorText");  // a part of it
        QTest::addColumn<bool>("encrypted");

        const QString remote = QStringLiteral("pop.example.org");
        const Transcript stlsThenLogin =
            Transcript{"C: STLS", "S: +OK begin TLS", "TLS", "C: CAPA", "S: +OK", "S: USER", "S: ."} +
            Login();
        QTest::newRow("loopback, no TLS offered") << "localhost" << 110 << false << Greeting(false) + Login()
                                                  << int(Pop3Client::NoError) << QString() << false;
        QTest::newRow("STLS") << remote << 110 << false << Greeting(true) + stlsThenLogin
                              << int(Pop3Client::NoError) << QString() << true;
        QTest::newRow("STLS on loopback too") << "127.0.0.1" << 110 << false << Greeting(true) + stlsThenLogin
                                              << int(Pop3Client::NoError) << QString() << true;
        QTest::newRow("implicit TLS on 995: no CAPA")
            << remote << 995 << false << Transcript{"S: +OK ready"} + Login() << int(Pop3Client::NoError)
            << QString() << true;
        QTest::newRow("STLS refused, even with plain text allowed")
            << remote << 110 << true << Greeting(true) + Transcript{"C: STLS", "S: -ERR not today"}
            << int(Pop3Client::ConnectionFailed) << "The server refused STLS: -ERR not today" << false;
        QTest::newRow("no TLS, remote host: no USER")
            << remote << 110 << false << Greeting(false) << int(Pop3Client::ConnectionFailed)
            << "plain-text login not allowed" << false;
        QTest::newRow("no TLS, remote host the user allowed")
            << remote << 110 << true << Greeting(false) + Login() << int(Pop3Client::NoError) << QString()
            << false;
        QTest::newRow("no CAPA on loopback")
            << "localhost" << 110 << false << Transcript{"S: +OK ready", "C: CAPA", "S: -ERR what?"} + Login()
            << int(Pop3Client::NoError) << QString() << false;
        QTest::newRow("greeting refused") << "localhost" << 110 << false << Transcript{"S: -ERR go away"}
                                          << int(Pop3Client::ServerError) << "-ERR go away" << false;
        QTest::newRow("USER refused")
            << "localhost" << 110 << false << Greeting(false) + Transcript{"C: USER user", "S: -ERR who?"}
            << int(Pop3Client::AuthenticationFailed) << "Authentication failed" << false;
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
        s.client.SetPlainTextAllowed(plainAllowed);
        QSignalSpy done(&s.client, &Pop3Client::RequestDone);

        QVERIFY(s.Open(transcript));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), error);
        QVERIFY2(s.client.ErrorText().contains(errorText), qPrintable(s.client.ErrorText()));
        QCOMPARE(s.client.IsLoggedIn(), error == Pop3Client::NoError);
        QCOMPARE(s.transport->ImplicitTls(), port == 995);
        if (encrypted) {
            QCOMPARE(s.transport->Tls().peerName, host);
            QCOMPARE(s.transport->Tls().caFile, QStringLiteral("extra-ca.pem"));
            QVERIFY(s.transport->WrittenEncrypted().contains("PASS "));
        }
        QCOMPARE(s.client.IsEncrypted(), encrypted && error == Pop3Client::NoError);
        if (error != Pop3Client::NoError)
            QCOMPARE(s.transport->TransportState(), FakeTransport::State::Aborted);
        for (const QString& text : {s.client.ErrorText(), s.client.ReplyLine(), s.client.FailureCause(),
                                    s.diagnostics.join(QLatin1Char('\n'))})
            QVERIFY2(!text.contains(Password), qPrintable(text));
    }

    // After STLS the client forgets what came before the handshake: lines a man
    // in the middle slipped in behind "+OK" are never read as replies.
    void linesBehindStlsAreDropped() {
        Session s(QStringLiteral("pop.example.org"));
        QVERIFY(s.Open(Greeting(true) + Transcript{"C: STLS"}));
        s.transport->Say("+OK begin TLS\r\n+OK\r\nUSER\r\n.\r\n");
        QVERIFY(s.Play(Transcript{"TLS", "C: CAPA", "S: +OK", "S: STLS", "S: ."} + Login()));
        QVERIFY(s.client.IsLoggedIn());
    }

    void commands_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<Transcript>("transcript");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("result");

        const int ok = Pop3Client::NoError;
        const int refused = Pop3Client::ServerError;
        QTest::newRow("STAT") << Command::Stat << Transcript{"C: STAT", "S: +OK 2 3400"} << ok
                              << QByteArray("2");
        QTest::newRow("STAT -ERR") << Command::Stat << Transcript{"C: STAT", "S: -ERR locked"} << refused
                                   << QByteArray("0");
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
                              << Transcript{"C: LIST", "S: +OK", "S: 1 20", "S: 2 30", "S: ."} << ok
                              << QByteArray();
        QTest::newRow("LIST -ERR") << Command::ListAll << Transcript{"C: LIST", "S: -ERR no"} << refused
                                   << QByteArray();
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
        QSignalSpy done(&s.client, &Pop3Client::RequestDone);

        QVERIFY(Start(s.client, command));
        QVERIFY(s.Play(transcript));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), error);
        QCOMPARE(ResultOf(s.client, command), result);
        if (error != Pop3Client::NoError)
            QCOMPARE(s.client.ErrorText().toUtf8(), transcript.constLast().mid(3));
        QVERIFY(s.client.IsLoggedIn());  // a refused command leaves the session usable
        QVERIFY(!s.client.IsBusy());
    }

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

    void waitingCallRunsTheLoop() {
        Session s;
        QVERIFY(s.LogIn());
        QTimer::singleShot(0, this, [&] { s.transport->Say("+OK 5 900\r\n"); });
        QVERIFY(s.client.StatAndWait());
        QCOMPARE(s.transport->TakeWritten(), QByteArray("STAT\r\n"));
        QCOMPARE(s.client.MessageCount(), 5);
    }

    // The inactivity timeout: every line restarts the timer; when it runs out
    // the request fails with "426 Timeout" and the connection goes.
    void silenceTimesOut() {
        Session s;
        QVERIFY(s.LogIn());
        s.client.SetTimeout(15000);
        QSignalSpy closed(&s.client, &Pop3Client::SessionClosed);
        QSignalSpy done(&s.client, &Pop3Client::RequestDone);
        QVERIFY(s.client.Retrieve(1));
        QVERIFY(s.timer->IsActive());
        QCOMPARE(s.timer->LastInterval(), 15000);
        const int starts = s.timer->Starts();
        QVERIFY(s.Play({"C: RETR 1", "S: +OK", "S: line"}));
        QCOMPARE(s.timer->Starts(), starts + 2);

        s.timer->Fire();
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), int(Pop3Client::Timeout));
        QCOMPARE(s.client.ErrorText(), QStringLiteral("426 Timeout"));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(s.transport->TransportState(), FakeTransport::State::Aborted);
        QVERIFY(!s.client.Retrieve(1));
        QCOMPARE(s.client.LastError(), Pop3Client::NotLoggedIn);
    }

    void connectTimesOut() {
        Session s;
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
        s.transport->HangUp();
        QCOMPARE(s.client.LastError(), Pop3Client::ConnectionLost);
        QCOMPARE(ended.count(), 0);
        QVERIFY(!s.client.IsConnected());
    }

    void closeSendsQuit() {
        Session s;
        QVERIFY(s.LogIn());
        QSignalSpy closed(&s.client, &Pop3Client::SessionClosed);
        s.client.Close();
        QVERIFY(s.Play({"C: QUIT", "S: +OK bye"}));
        QCOMPARE(closed.count(), 1);
        QVERIFY(!s.client.IsConnected());
    }
};

QTEST_GUILESS_MAIN(TestPop3Transcript)
#include "test_pop3transcript.moc"
