// The POP3 client against a scripted server: the exchanges, the faults a real
// server rarely produces, and the TLS rules (no password before a verified TLS
// layer unless the host is local).

#include "pop3/pop3client.h"
#include "support/scriptedpop3server.h"
#include "support/testcertificates.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A distinctive value that the tests search for in diagnostics, error texts and reply lines, to
// show the password never shows up there.
const QString Password = QStringLiteral("pw-Secret-77");

using Script = QList<Pop3Step>;

// Prefixes the scripted greeting and a successful USER/PASS login, so each test scripts only the
// commands that follow.
Script LoggedIn(const Script& rest = {}) {
    return ScriptedPop3Server::greeting(false) + ScriptedPop3Server::login() + rest;
}

// Chooses which test certificate the scripted server presents. pairOf maps each value to a pair
// from TestCertificates.
enum class Certificate {
    Valid,
    Expired,
    UnknownCa,
    WrongHost
};

}  // namespace

// Registered so that Certificate can serve as a QTest data column.
Q_DECLARE_METATYPE(Certificate)

class TestPop3Client : public QObject {
    Q_OBJECT

private:
    // Declared before m_certificates, so the folder is created before the certificates and removed
    // only after them.
    QTemporaryDir m_certificateFolder;
    std::unique_ptr<TestCertificates> m_certificates;

    // The switch covers every enumerator. The trailing return is reached only by a value outside
    // the enum.
    CertificatePair pairOf(Certificate certificate) const {
        switch (certificate) {
            case Certificate::Valid:
                return m_certificates->valid();
            case Certificate::Expired:
                return m_certificates->expired();
            case Certificate::UnknownCa:
                return m_certificates->unknownCa();
            case Certificate::WrongHost:
                return m_certificates->wrongHost();
        }
        return {};
    }

    // Every client targets "localhost" on the scripted server's port and trusts the test CA file,
    // so certificate checks run against the test certificates. A localhost host also passes the
    // plain-text login policy tested below.
    std::unique_ptr<Pop3Client> clientFor(const ScriptedPop3Server& server, Pop3Tls tls = Pop3Tls::Auto) {
        auto client = std::make_unique<Pop3Client>();
        client->Account() = {.Host = QStringLiteral("localhost"),
                             .Port = server.port(),
                             .Tls = tls,
                             .UserName = QStringLiteral("user"),
                             .Secret = Password,
                             .CaFile = m_certificates->caCertificate()};
        client->SetConfig({.TimeoutMs = 10000});  // the first TLS case also reads the system CA store
        return client;
    }

private slots:
    // Runs once before all tests. If certificate generation fails, the whole run stops with the
    // generator's error text.
    void initTestCase() {
        QVERIFY(m_certificateFolder.isValid());
        m_certificates = std::make_unique<TestCertificates>(m_certificateFolder.path());
        QVERIFY2(m_certificates->error().isEmpty(), qPrintable(m_certificates->error()));
    }

    // The rows show that the scheme is matched regardless of case, surrounding blanks and a
    // trailing slash are dropped, and only pop3s selects implicit TLS.
    void serverField_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("implicitTls");
        QTest::newRow("plain host") << "pop.example.org"
                                    << "pop.example.org" << false;
        QTest::newRow("pop3s") << "pop3s://pop.example.org"
                               << "pop.example.org" << true;
        QTest::newRow("pop3s upper case, blanks, slash") << " POP3S://pop.example.org/ "
                                                         << "pop.example.org" << true;
        QTest::newRow("pop3") << "pop3://pop.example.org"
                              << "pop.example.org" << false;
    }

    void serverField() {
        QFETCH(QString, field);
        const Pop3Server server = ParsePop3Server(field);
        QFETCH(QString, host);
        QFETCH(bool, implicitTls);
        QCOMPARE(server.host, host);
        QCOMPARE(server.tls == Pop3Tls::Implicit, implicitTls);
    }

    // Loopback hosts are allowed without the user's consent: the name localhost, any 127.x.y.z
    // address, and ::1 with or without brackets. A name that only begins with "localhost" is
    // remote. The user's permission allows any host.
    void plainTextPolicy_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("allowedByUser");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("localhost") << "localhost" << false << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << false << true;
        QTest::newRow("127.8.9.10") << "127.8.9.10" << false << true;
        QTest::newRow("::1") << "::1" << false << true;
        QTest::newRow("[::1]") << "[::1]" << false << true;
        QTest::newRow("remote name") << "pop.example.org" << false << false;
        QTest::newRow("name that starts like localhost") << "localhost.example.org" << false << false;
        QTest::newRow("remote address") << "192.0.2.7" << false << false;
        QTest::newRow("remote, allowed by the user") << "pop.example.org" << true << true;
    }

    void plainTextPolicy() {
        QFETCH(QString, host);
        QFETCH(bool, allowedByUser);
        QFETCH(bool, allowed);
        QCOMPARE(PlainTextLoginAllowed(host, allowedByUser), allowed);
    }

    // The header session's road: login, STAT, TOP n 0 with the "." kept, LIST n.
    void headerSessionExchange() {
        ScriptedPop3Server server;
        QVERIFY(server.start());
        // The TOP reply carries a dot-stuffed line, and the LIST reply ends with a trailing blank
        // after the size. Both must still be read correctly.
        server.setScript(LoggedIn({
            {"STAT", "+OK 2 3400\r\n"},
            {"TOP 2 0", Lines({"+OK", "Subject: second", "..dotted: yes", "", "."})},
            {"LIST 2", "+OK 2 1712 \r\n"},
        }));
        auto client = clientFor(server);
        QStringList diagnostics;
        connect(client.get(), &Pop3Client::Diagnostic, this,
                [&](const QString& text) { diagnostics.append(text); });
        QSignalSpy connected(client.get(), &Pop3Client::SessionConnected);

        // Wait takes what the starting call returned and yields whether the request succeeded. The
        // error text is printed when it fails.
        QVERIFY2((client->Wait(client->Open()) && client->Wait(client->Stat())), qPrintable(client->ErrorText()));
        QCOMPARE(connected.count(), 1);
        QCOMPARE(client->MessageCount(), 2);
        QVERIFY(client->Wait(client->Top(2)));
        // For TOP, the stuffed "..dotted" comes back as ".dotted", and the terminating "." stays
        // in Lines. The RETR test below shows the opposite for the terminator.
        QCOMPARE(client->LastReply().Lines, (QList<QByteArray>{"Subject: second", ".dotted: yes", "", "."}));
        QVERIFY(client->Wait(client->ListOne(2)));
        // The trailing blank in "+OK 2 1712 " does not stop the size from being read.
        QCOMPARE(client->LastReply().Octets, qint64(1712));
        QVERIFY(client->Wait(client->Quit()));
        QVERIFY(!client->IsConnected());

        // All diagnostic texts are joined and searched for the password.
        QVERIFY(!diagnostics.join(QLatin1Char('\n')).contains(Password));
        QCOMPARE(server.received().constLast().line, QByteArray("QUIT"));
    }

    // STAT takes the first number after "+OK" and LIST takes the second. When a reply cannot be
    // used, the request fails with value 0, and ErrorText holds the whole reply line.
    void replyParsing_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("STAT count") << QByteArray("STAT") << QByteArray("+OK 7 9000") << true << 7
                                    << QString();
        QTest::newRow("STAT without a number")
            << QByteArray("STAT") << QByteArray("+OK none") << false << 0 << "+OK none";
        QTest::newRow("STAT refused")
            << QByteArray("STAT") << QByteArray("-ERR locked") << false << 0 << "-ERR locked";
        QTest::newRow("LIST size") << QByteArray("LIST 3") << QByteArray("+OK 3 512") << true << 512
                                   << QString();
        QTest::newRow("LIST without a size")
            << QByteArray("LIST 3") << QByteArray("+OK 3") << false << 0 << "+OK 3";
        QTest::newRow("LIST size not a number")
            << QByteArray("LIST 3") << QByteArray("+OK 3 big") << false << 0 << "+OK 3 big";
        QTest::newRow("LIST no such message") << QByteArray("LIST 3") << QByteArray("-ERR no such message")
                                              << false << 0 << "-ERR no such message";
        // "+OK" counts only as the first word of the reply, so "[+OK]" fails like an error reply.
        QTest::newRow("\"+OK\" inside the first word is no \"+OK\"")
            << QByteArray("STAT") << QByteArray("[+OK] 4 10") << false << 0 << "[+OK] 4 10";
    }

    void replyParsing() {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(int, value);
        QFETCH(QString, errorText);
        ScriptedPop3Server server;
        QVERIFY(server.start());
        server.setScript(LoggedIn({{command, reply + "\r\n"}}));
        auto client = clientFor(server);
        QVERIFY(client->Wait(client->Open()));

        // One row drives either STAT or LIST 3. MessageCount and Octets are compared as qint64
        // against the same value column.
        const bool done = command == "STAT" ? client->Wait(client->Stat()) : client->Wait(client->ListOne(3));
        QCOMPARE(done, ok);
        QCOMPARE(command == "STAT" ? client->MessageCount() : client->LastReply().Octets, qint64(value));
        QCOMPARE(client->ErrorText(), errorText);
        QVERIFY(client->IsLoggedIn());  // a refused command leaves the session usable
    }

    // UIDL n answers "+OK n uid"; only that form yields an id. A server without
    // UIDL says "-ERR": a plain failure, the session stays usable.
    void uniqueIdParsing_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("uniqueId");
        QTest::newRow("id") << QByteArray("+OK 2 QhdPYR:00WBw1Ph7x7") << true
                            << QByteArray("QhdPYR:00WBw1Ph7x7");
        QTest::newRow("extra blanks")
            << QByteArray("+OK  2   000001a4.4f2c ") << true << QByteArray("000001a4.4f2c");
        QTest::newRow("no UIDL") << QByteArray("-ERR unknown command") << false << QByteArray();
        QTest::newRow("no id") << QByteArray("+OK 2") << false << QByteArray();
        // The number in the reply must match the requested message. A reply that names message 3
        // to a UIDL 2 request yields no id.
        QTest::newRow("id of another message") << QByteArray("+OK 3 abc") << false << QByteArray();
    }

    void uniqueIdParsing() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QByteArray, uniqueId);
        ScriptedPop3Server server;
        QVERIFY(server.start());
        // UIDL 1 succeeds first, so each row checks that a failed UIDL 2 clears UniqueId instead
        // of leaving "earlier" in place.
        server.setScript(LoggedIn({{"UIDL 1", "+OK 1 earlier\r\n"}, {"UIDL 2", reply + "\r\n"}}));
        auto client = clientFor(server);
        QVERIFY(client->Wait(client->Open()));
        QVERIFY(client->Wait(client->Uidl(1)));
        QCOMPARE(client->LastReply().UniqueId, QByteArray("earlier"));

        QCOMPARE(client->Wait(client->Uidl(2)), ok);
        QCOMPARE(client->LastReply().UniqueId, uniqueId);  // never the id of the earlier request
        // Only a failed UIDL sets ServerError. A successful one leaves LastError at some other
        // value.
        QCOMPARE(client->LastError() == Pop3Client::ServerError, !ok);
        QVERIFY(client->IsLoggedIn());
    }

    // Retrieval signals arrive in a fixed order: begin, one signal per unstuffed line, end, then
    // RequestDone with 0. "..x" becomes ".x" and "..." becomes "..", tabs are kept, and the
    // terminating "." is not delivered.
    void retrieveDeliversUnstuffedLinesInOrder() {
        ScriptedPop3Server server;
        QVERIFY(server.start());
        server.setScript(LoggedIn(
            {{"RETR 1", Lines({"+OK 40 octets", "Subject: dots", "", "..x", "...", "plain\tline", "."})}}));
        auto client = clientFor(server);
        QStringList events;
        connect(client.get(), &Pop3Client::MessageBegin, this, [&] { events << "begin"; });
        connect(client.get(), &Pop3Client::MessageLine, this,
                [&](const QByteArray& line) { events << "line " + QString::fromLatin1(line); });
        connect(client.get(), &Pop3Client::MessageEnd, this, [&] { events << "end"; });
        connect(client.get(), &Pop3Client::RequestDone, this,
                [&](int error) { events << "done " + QString::number(error); });
        QVERIFY(client->Wait(client->Open()));
        // Open also emits RequestDone, so its "done 0" is cleared here so that only the RETR
        // events remain.
        events.clear();

        QVERIFY(client->Wait(client->Retrieve(1)));
        QCOMPARE(events, (QStringList{"begin", "line Subject: dots", "line ", "line .x", "line ..",
                                      "line plain\tline", "end", "done 0"}));
        QCOMPARE(client->LastReply().Lines,
                 (QList<QByteArray>{"Subject: dots", "", ".x", "..", "plain\tline"}));
    }

    // Open returns at once and completes through RequestDone. While it is under way, a second Open
    // and a Retrieve are refused with Busy and send nothing, since RETR never reaches the server.
    // After login, Open is refused with AlreadyConnected.
    void asynchronousOpenCompletesByEvent() {
        ScriptedPop3Server server;
        QVERIFY(server.start());
        server.setScript(LoggedIn());
        auto client = clientFor(server);
        QSignalSpy done(client.get(), &Pop3Client::RequestDone);
        QVERIFY(client->Open());
        QVERIFY(!client->Open());  // already under way
        QCOMPARE(client->LastError(), Pop3Client::Busy);
        QVERIFY(!client->Retrieve(1));
        QCOMPARE(client->LastError(), Pop3Client::Busy);
        QVERIFY(done.wait());
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), int(Pop3Client::NoError));
        QVERIFY(client->IsLoggedIn());
        QVERIFY(!client->Open());  // already connected
        QCOMPARE(client->LastError(), Pop3Client::AlreadyConnected);
        QVERIFY(!server.receivedCommand("RETR"));
    }

    // Without a session, each request fails at once with NotLoggedIn, and RequestDone is never
    // emitted for it.
    void requestsBeforeLoginFailAtOnce() {
        Pop3Client client;
        QSignalSpy done(&client, &Pop3Client::RequestDone);
        QVERIFY(!client.Wait(client.Retrieve(1)));
        QCOMPARE(client.LastError(), Pop3Client::NotLoggedIn);
        QVERIFY(!client.Wait(client.DeleteMessage(1)));
        QVERIFY(!client.Wait(client.Reset()));
        QVERIFY(!client.Wait(client.ListAll()));
        QCOMPARE(done.count(), 0);
    }

    void unreachableServer() {
        quint16 closedPort = 0;
        {
            // The probe listens only until its block ends. Its port is then closed, so the
            // connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        Pop3Client client;
        client.Account() = {.Host = QStringLiteral("127.0.0.1"),
                            .Port = closedPort,
                            .UserName = QStringLiteral("user"),
                            .Secret = Password};
        QSignalSpy failed(&client, &Pop3Client::ConnectionFailure);

        QVERIFY(!client.Wait(client.Open()));
        QCOMPARE(client.LastError(), Pop3Client::ConnectionFailed);
        QVERIFY2(client.ErrorText().startsWith(QLatin1String("Connection Failed: ")),
                 qPrintable(client.ErrorText()));
        QCOMPARE(failed.count(), 1);
        // The ConnectionFailure signal carries the same text that FailureCause reports.
        QCOMPARE(failed.at(0).at(0).toString(), client.FailureCause());
    }

    void greetingRefused() {
        ScriptedPop3Server server;
        QVERIFY(server.start());
        // An empty command key scripts what the server sends unprompted, here a refusing greeting.
        // The client must give up without sending any command.
        server.setScript({{"", "-ERR too many connections\r\n"}});
        auto client = clientFor(server);

        QVERIFY(!client->Wait(client->Open()));
        QCOMPARE(client->LastError(), Pop3Client::ServerError);
        QCOMPARE(client->ErrorText(), QStringLiteral("-ERR too many connections"));
        QVERIFY(server.received().isEmpty());
    }

    void refusedDelete() {
        ScriptedPop3Server server;
        QVERIFY(server.start());
        server.setScript(
            LoggedIn({{"DELE 4", "-ERR message 4 already deleted\r\n"}, {"DELE 5", "+OK marked\r\n"}}));
        auto client = clientFor(server);
        QVERIFY(client->Wait(client->Open()));
        // The CommandFailed signal carries only the command name "DELE", without the message
        // number.
        QSignalSpy failed(client.get(), &Pop3Client::CommandFailed);

        QVERIFY(!client->Wait(client->DeleteMessage(4)));
        QCOMPARE(client->LastError(), Pop3Client::ServerError);
        QCOMPARE(client->ErrorText(), QStringLiteral("-ERR message 4 already deleted"));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toByteArray(), QByteArray("DELE"));
        // A refused DELE leaves the session usable, so the next DELE succeeds.
        QVERIFY(client->Wait(client->DeleteMessage(5)));
    }

    void connectionDroppedMidReply() {
        ScriptedPop3Server server;
        QVERIFY(server.start());
        // The Drop step closes the connection after the partial reply, which has no terminating
        // ".".
        server.setScript(LoggedIn({{"RETR 1", Lines({"+OK", "Subject: half", "partial"}), Pop3Step::Drop}}));
        auto client = clientFor(server);
        QVERIFY(client->Wait(client->Open()));
        QSignalSpy ended(client.get(), &Pop3Client::MessageEnd);
        QSignalSpy closed(client.get(), &Pop3Client::SessionClosed);

        QVERIFY(!client->Wait(client->Retrieve(1)));
        QCOMPARE(client->LastError(), Pop3Client::ConnectionLost);
        QVERIFY(!client->ErrorText().isEmpty());
        // A reply cut off mid-way emits no MessageEnd. The session is reported closed exactly
        // once.
        QCOMPARE(ended.count(), 0);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!client->IsConnected());
    }

    // One row gives a status line that never ends, the other an over-long line inside a message
    // body. Both must be caught.
    void overLongLine_data() {
        QTest::addColumn<QByteArray>("reply");
        const QByteArray huge(Pop3Client::MaxLineLength + 100, 'a');
        QTest::newRow("status line without end") << huge;
        QTest::newRow("message line with end") << "+OK\r\n" + huge + "\r\n.\r\n";
    }

    void overLongLine() {
        QFETCH(QByteArray, reply);
        ScriptedPop3Server server;
        QVERIFY(server.start());
        server.setScript(LoggedIn({{"RETR 1", reply}}));
        auto client = clientFor(server);
        QVERIFY(client->Wait(client->Open()));

        // Either form gives LineTooLong and closes the connection, so the limit holds even before
        // a line end arrives.
        QVERIFY(!client->Wait(client->Retrieve(1)));
        QCOMPARE(client->LastError(), Pop3Client::LineTooLong);
        QVERIFY(!client->IsConnected());
    }

    // If USER is refused, PASS is never sent. passSent records which of the two cases a row
    // expects.
    void refusedLogin_data() {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("passSent");
        QTest::newRow("USER refused")
            << (ScriptedPop3Server::greeting(false) + Script{{"USER", "-ERR who?\r\n"}}) << false;
        QTest::newRow("PASS refused")
            << (ScriptedPop3Server::greeting(false) +
                Script{{"USER", "+OK\r\n"}, {"PASS", "-ERR [AUTH] Authentication failed.\r\n"}})
            << true;
    }

    void refusedLogin() {
        QFETCH(Script, script);
        QFETCH(bool, passSent);
        ScriptedPop3Server server;
        QVERIFY(server.start());
        server.setScript(script);
        auto client = clientFor(server);
        QSignalSpy refused(client.get(), &Pop3Client::AuthenticationFailure);
        QSignalSpy closed(client.get(), &Pop3Client::SessionClosed);

        QVERIFY(!client->Wait(client->Open()));
        // ErrorText gives only the generic "Authentication failed", while the
        // AuthenticationFailure signal carries the server's "-ERR" line. Neither ErrorText nor
        // ReplyLine may contain the password.
        QCOMPARE(client->LastError(), Pop3Client::AuthenticationFailed);
        QCOMPARE(client->ErrorText(), QStringLiteral("Authentication failed"));
        QCOMPARE(refused.count(), 1);
        QVERIFY(refused.at(0).at(0).toString().startsWith(QLatin1String("-ERR")));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(server.receivedCommand("PASS"), passSent);
        QVERIFY(!client->ErrorText().contains(Password));
        QVERIFY(!client->ReplyLine().contains(Password));

        // The next open tries again from the start.
        QVERIFY(!client->Wait(client->Open()));
        QCOMPARE(refused.count(), 2);
    }

    // Missing credentials, or a user name with a line break, are rejected before any connection is
    // made. The break would end the USER line early and send "DELE 1" as a command of its own.
    void emptyCredentialsFailAtOnce_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("no user name") << QString() << Password;
        QTest::newRow("no password") << "user" << QString();
        QTest::newRow("line break in the user name") << "user\r\nDELE 1" << Password;
    }

    void emptyCredentialsFailAtOnce() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        ScriptedPop3Server server;
        QVERIFY(server.start());
        server.setScript(LoggedIn());
        auto client = clientFor(server);
        client->Account().UserName = user;
        client->Account().Secret = password;
        QSignalSpy done(client.get(), &Pop3Client::RequestDone);

        // The rejection is synchronous: the client is not busy, no RequestDone is emitted, and the
        // server receives nothing.
        QVERIFY(!client->Wait(client->Open()));
        QCOMPARE(client->ErrorText(), QStringLiteral("Authentication failed"));
        QVERIFY(!client->IsBusy());
        QCOMPARE(done.count(), 0);
        QVERIFY(server.received().isEmpty());
    }

    // Close sends QUIT, and the session ends later. The spy waits for SessionClosed rather than
    // assuming it has already happened.
    void closeSendsQuit() {
        ScriptedPop3Server server;
        QVERIFY(server.start());
        server.setScript(LoggedIn());
        auto client = clientFor(server);
        QVERIFY(client->Wait(client->Open()));
        QSignalSpy closed(client.get(), &Pop3Client::SessionClosed);

        client->Close();
        QVERIFY(closed.wait());
        QVERIFY(server.receivedCommand("QUIT"));
        QVERIFY(!client->IsConnected());
    }

    // Each certificate case runs on both roads, implicit TLS and STLS. cause is a fragment that
    // must appear in ErrorText, compared regardless of case, and an empty cause means the login
    // succeeds.
    void certificates_data() {
        QTest::addColumn<Certificate>("certificate");
        QTest::addColumn<bool>("implicitTls");
        QTest::addColumn<QString>("cause");  // empty: the login succeeds
        for (const bool implicit : {true, false}) {
            const char* road = implicit ? "implicit TLS, " : "STLS, ";
            QTest::addRow("%svalid", road) << Certificate::Valid << implicit << QString();
            QTest::addRow("%sexpired", road)
                << Certificate::Expired << implicit << "The certificate has expired";
            QTest::addRow("%sunknown CA", road) << Certificate::UnknownCa << implicit << "issuer certificate";
            QTest::addRow("%swrong host", road)
                << Certificate::WrongHost << implicit << "host name did not match";
        }
    }

    void certificates() {
        QFETCH(bool, implicitTls);
        QFETCH(QString, cause);
        QFETCH(Certificate, certificate);
        ScriptedPop3Server server;
        // TLS must be configured before start. With implicit TLS the server speaks TLS from the
        // first byte. Otherwise ReplyThenTls answers STLS in clear and then begins the handshake,
        // and CAPA is asked again over TLS.
        QVERIFY(server.setTls(pairOf(certificate), implicitTls));
        QVERIFY(server.start());
        const Script afterTls = implicitTls ? Script{}
                                            : Script{{"STLS", "+OK begin TLS\r\n", Pop3Step::ReplyThenTls},
                                                     {"CAPA", Lines({"+OK", "USER", "."})}};
        server.setScript(implicitTls
                             ? Script{{"", "+OK ready\r\n"}} + ScriptedPop3Server::login()
                             : ScriptedPop3Server::greeting(true) + afterTls + ScriptedPop3Server::login());
        auto client = clientFor(server, implicitTls ? Pop3Tls::Implicit : Pop3Tls::Auto);
        QSignalSpy failed(client.get(), &Pop3Client::ConnectionFailure);

        const bool ok = client->Wait(client->Open());
        if (cause.isEmpty()) {
            QVERIFY2(ok, qPrintable(client->ErrorText()));
            QVERIFY(client->IsEncrypted());
            // On success, neither USER nor PASS may have crossed the connection before encryption.
            QVERIFY(!server.receivedInClear("USER"));
            QVERIFY(!server.receivedInClear("PASS"));
            return;
        }
        // A rejected certificate fails the open as a connection failure with a fixed prefix. No
        // login command reaches the server.
        QVERIFY(!ok);
        QCOMPARE(client->LastError(), Pop3Client::ConnectionFailed);
        QVERIFY2(
            client->ErrorText().startsWith(QLatin1String("Connection Failed: TLS certificate rejected: ")),
            qPrintable(client->ErrorText()));
        QVERIFY2(client->ErrorText().contains(cause, Qt::CaseInsensitive), qPrintable(client->ErrorText()));
        QCOMPARE(failed.count(), 1);
        QVERIFY(!server.receivedCommand("USER"));
        QVERIFY(!server.receivedCommand("PASS"));
    }

    void stlsRefusedEndsTheLogin() {
        ScriptedPop3Server server;
        QVERIFY(server.start());
        // greeting(true) here is followed by a refused STLS, so the login must stop before USER.
        server.setScript(ScriptedPop3Server::greeting(true) +
                         Script{{"STLS", "-ERR TLS not available today\r\n"}} + ScriptedPop3Server::login());
        auto client = clientFor(server);
        client->Account().PlainTextAllowed = true;  // even then: an offered upgrade that fails is final

        QVERIFY(!client->Wait(client->Open()));
        QCOMPARE(client->LastError(), Pop3Client::ConnectionFailed);
        QVERIFY2(client->ErrorText().contains(QLatin1String("-ERR TLS not available today")),
                 qPrintable(client->ErrorText()));
        QVERIFY(!server.receivedCommand("USER"));
        QVERIFY(!server.receivedCommand("PASS"));
    }

    // Lines a man in the middle slips in after "+OK" to STLS must never be read as
    // answers to the commands sent over TLS.
    void linesInjectedAfterStlsAreDropped() {
        ScriptedPop3Server server;
        QVERIFY(server.setTls(m_certificates->valid(), false));
        QVERIFY(server.start());
        // The injected lines travel in the same reply as the STLS "+OK", before the handshake.
        // After TLS, only answers that arrive over TLS may be read.
        const QByteArray injected = Lines({"+OK begin TLS", "+OK", "USER", ".", "-ERR", "-ERR"});
        server.setScript(
            ScriptedPop3Server::greeting(true) +
            Script{{"STLS", injected, Pop3Step::ReplyThenTls}, {"CAPA", Lines({"+OK", "USER", "."})}} +
            ScriptedPop3Server::login());
        auto client = clientFor(server);

        QVERIFY2(client->Wait(client->Open()), qPrintable(client->ErrorText()));
        QVERIFY(client->IsEncrypted());
        QList<QByteArray> sent;
        for (const auto& received : server.received())
            sent.append(received.line.left(4));
        // left(4) keeps only the command names. The server sees CAPA, STLS, a fresh CAPA after
        // TLS, then USER and PASS, so the client took none of the injected lines as an answer.
        QCOMPARE(sent, (QList<QByteArray>{"CAPA", "STLS", "CAPA", "USER", "PASS"}));
        QVERIFY(!server.receivedInClear("USER"));
        QVERIFY(!server.receivedInClear("PASS"));
    }
};

// Builds a main without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPop3Client)
#include "test_pop3client.moc"
