// The POP3 client against a real server: a private Dovecot on 127.0.0.1 with a
// Maildir made for each test, so what the server removed at QUIT can be checked.

#include "pop3/pop3client.h"
#include "support/dovecotserver.h"
#include "support/testcertificates.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Three messages; the second holds a body line that begins with a dot, which
// travels stuffed as ".." and must come back as it is stored.
const QList<QByteArray> Messages = {
    "From: a@example.org\r\nSubject: first\r\n\r\nHello.\r\n",
    "From: b@example.org\r\nSubject: second\r\n\r\n.x starts with a dot\r\n..two dots\r\nend\r\n",
    "From: c@example.org\r\nSubject: third\r\n\r\nBye.\r\n",
};

QByteArray Joined(const QList<QByteArray>& lines) {
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

}  // namespace

class TestPop3Dovecot : public QObject {
    Q_OBJECT

private:
    // Holds the generated certificates for the whole test case; it is made once in initTestCase
    // and outlives every server started by the test functions.
    QTemporaryDir m_certificateFolder;
    std::unique_ptr<TestCertificates> m_certificates;
    // Reset by cleanup after each test function, so each test starts its own server with a fresh
    // Maildir holding just the three Messages.
    std::unique_ptr<DovecotServer> m_dovecot;

    // Starts a server with the valid certificate, then stores the three Messages in order. It
    // returns false at the first failure (a failed start also prints the server's error text), so
    // callers wrap it in QVERIFY.
    bool startDovecot(DovecotOptions options = DovecotOptions()) {
        m_dovecot = std::make_unique<DovecotServer>(m_certificates->valid(), options);
        if (!m_dovecot->start()) {
            qWarning("%s", qPrintable(m_dovecot->error()));
            return false;
        }
        for (const QByteArray& message : Messages)
            if (!m_dovecot->addMessage(message)) return false;
        return true;
    }

    std::unique_ptr<Pop3Client> client(const QString& serverField = QStringLiteral("localhost"),
                                       quint16 port = 0) {
        auto client = std::make_unique<Pop3Client>();
        client->Account() = {.Host = ParsePop3Server(serverField).host,
                             .Port = port ? port : m_dovecot->pop3Port(),
                             .Tls = ParsePop3Server(serverField).tls,
                             .UserName = m_dovecot->userName(),
                             .Secret = m_dovecot->password(),
                             .CaFile = m_certificates->caCertificate()};
        // A 5000 ms timeout makes a stalled exchange end in a failure the test can see.
        client->SetConfig({.TimeoutMs = 5000});
        return client;
    }

private slots:
    void initTestCase() {
        // make test installs Dovecot; a missing one must fail, never pass by skipping.
        QVERIFY2(DovecotServer::isAvailable(),
                 "Dovecot is not installed (scripts/install-deps.sh installs it)");
        QVERIFY(m_certificateFolder.isValid());
        m_certificates = std::make_unique<TestCertificates>(m_certificateFolder.path());
        // An empty error() is the only sign that the certificates were written.
        QVERIFY2(m_certificates->error().isEmpty(), qPrintable(m_certificates->error()));
    }

    // Runs after every test function, so no server or mailbox state carries over to the next test.
    void cleanup() { m_dovecot.reset(); }

    void deleteRemovesExactlyThatMessage() {
        QVERIFY(startDovecot());
        auto session = client();

        // The && runs Stat only after a successful Open. Stat fills in MessageCount, which the
        // next lines check.
        QVERIFY2((session->Wait(session->Open()) && session->Wait(session->Stat())), qPrintable(session->ErrorText()));
        QVERIFY(session->IsEncrypted());  // Dovecot offers STLS on the plain port
        QCOMPARE(session->MessageCount(), 3);

        // Headers of message 2. The test expects the reply's last line to be a lone dot.
        QVERIFY(session->Wait(session->Top(2)));
        const QList<QByteArray> header = session->LastReply().Lines;
        QVERIFY(header.contains("Subject: second"));
        QCOMPARE(header.constLast(), QByteArray("."));

        QVERIFY(session->Wait(session->ListOne(2)));
        // LIST's octet count must equal the stored size in bytes, CRLFs included.
        QCOMPARE(session->LastReply().Octets, qint64(Messages.at(1).size()));

        QVERIFY(session->Wait(session->Retrieve(2)));
        // Message 2's dot-leading lines travel stuffed. Rejoining the reply lines with CRLF must
        // give back exactly the stored bytes.
        QCOMPARE(Joined(session->LastReply().Lines), Messages.at(1));

        // DELE only marks the message. The server removes it at QUIT, so the Maildir is checked
        // only after Quit, and it must show messages 1 and 3 in their order.
        QVERIFY(session->Wait(session->DeleteMessage(2)));
        QVERIFY(session->Wait(session->Quit()));
        QCOMPARE(m_dovecot->messages(), (QList<QByteArray>{Messages.at(0), Messages.at(2)}));
    }

    // Dovecot announces PIPELINING: a pipelined header scan and retrieval give
    // what one request at a time gives, and a pipelined delete run with a
    // refused DELE in the middle leaves only the marks before it.
    void pipelinedBatchesMatchOneAtATime() {
        QVERIFY(startDovecot());
        QList<QStringList> results;
        for (const Pop3Pipelining pipelining : {Pop3Pipelining::Off, Pop3Pipelining::Auto}) {
            auto session = client();
            session->SetConfig({.TimeoutMs = 5000, .Pipelining = pipelining});
            QVERIFY2((session->Wait(session->Open()) && session->Wait(session->Stat())), qPrintable(session->ErrorText()));
            // Only the Auto mode may pipeline, and Dovecot announces PIPELINING, so Auto must turn
            // it on.
            QCOMPARE(session->IsPipelining(), pipelining == Pop3Pipelining::Auto);
            QStringList replies;
            // Each reply becomes "error octets lines" joined with spaces, so both modes are
            // compared on error code, size and content together.
            const auto record = [&](const Pop3Client::Reply& reply) {
                replies << QString::number(reply.Error) + QLatin1Char(' ') + QString::number(reply.Octets) +
                               QLatin1Char(' ') + QString::fromLatin1(Joined(reply.Lines));
            };
            QVERIFY(session->Wait(session->Run(pop3::HeaderScanRequests(1, 3), record)));
            QVERIFY(session->Wait(session->Run(pop3::RetrieveRequests({1, 2, 3}), record)));
            // The header scan of 1 to 3 and the retrieval of three messages give nine replies
            // between them.
            QCOMPARE(replies.size(), 9);
            // section from field 2 on skips the error and octet numbers, which hold no spaces.
            // What is left is reply 8's joined lines: the last retrieval, message 3.
            QCOMPARE(replies.at(8).section(QLatin1Char(' '), 2).toLatin1(), Messages.at(2));
            results << replies;
            QVERIFY(session->Wait(session->Quit()));
        }
        QCOMPARE(results.at(1), results.at(0));

        auto session = client();
        QVERIFY2((session->Wait(session->Open()) && session->Wait(session->Stat())), qPrintable(session->ErrorText()));
        QVERIFY(session->IsPipelining());
        // Message 7 does not exist in a three-message maildrop, so its DELE is refused and the run
        // fails. Even though 3 was sent in the same batch, only 1 may stay marked.
        QVERIFY(!session->Wait(session->Run(pop3::DeleteRequests({1, 7, 3}))));
        QCOMPARE(session->MarkedForDeletion(), QSet<int>{1});
        QVERIFY(session->Wait(session->Quit()));
        QCOMPARE(session->LastQuitOutcome(), Pop3QuitOutcome::Accepted);
        // After QUIT only message 1 is gone.
        QCOMPARE(m_dovecot->messages(), (QList<QByteArray>{Messages.at(1), Messages.at(2)}));
    }

    void resetTakesDeletionsBack() {
        QVERIFY(startDovecot());
        auto session = client();
        QVERIFY2(session->Wait(session->Open()), qPrintable(session->ErrorText()));
        QVERIFY(session->Wait(session->DeleteMessage(1)));
        QVERIFY(session->Wait(session->DeleteMessage(3)));
        // RSET clears the marks on 1 and 3, so QUIT leaves all three stored messages.
        QVERIFY(session->Wait(session->Reset()));
        QVERIFY(session->Wait(session->Quit()));
        QCOMPARE(m_dovecot->messages(), Messages);
    }

    void tlsRoads_data() {
        QTest::addColumn<QString>("serverField");
        QTest::addColumn<bool>("tlsPort");
        QTest::newRow("STLS on the POP3 port") << "localhost" << false;
        QTest::newRow("pop3s:// on the POP3S port") << "pop3s://localhost" << true;
    }

    void tlsRoads() {
        QFETCH(QString, serverField);
        QFETCH(bool, tlsPort);
        QVERIFY(startDovecot());
        // The plain row uses the POP3 port and must upgrade with STLS. The pop3s row connects with
        // TLS at once.
        auto session = client(serverField, tlsPort ? m_dovecot->pop3sPort() : m_dovecot->pop3Port());
        QVERIFY2((session->Wait(session->Open()) && session->Wait(session->Stat())), qPrintable(session->ErrorText()));
        QVERIFY(session->IsEncrypted());
        QCOMPARE(session->MessageCount(), 3);
        QVERIFY(session->Wait(session->ListAll()));
        QVERIFY(session->Wait(session->Quit()));
    }

    void untrustedCertificateStopsBeforeLogin_data() {
        QTest::addColumn<bool>("tlsPort");
        QTest::newRow("STLS") << false;
        QTest::newRow("implicit TLS") << true;
    }

    void untrustedCertificateStopsBeforeLogin() {
        QFETCH(bool, tlsPort);
        QVERIFY(startDovecot());
        auto session = client(tlsPort ? QStringLiteral("pop3s://localhost") : QStringLiteral("localhost"),
                              tlsPort ? m_dovecot->pop3sPort() : m_dovecot->pop3Port());
        // Account() is changed in place after client() has built it, so this CA replaces the test
        // CA before Open.
        session->Account().CaFile = m_certificates->unknownCaCertificate();  // not the one that signed

        QVERIFY(!session->Wait(session->Open()));
        QCOMPARE(session->LastError(), Pop3Client::ConnectionFailed);
        QVERIFY2(session->ErrorText().contains(QLatin1String("TLS certificate rejected")),
                 qPrintable(session->ErrorText()));
        // No "Login: user=" line in Dovecot's log shows that the credentials never reached the
        // server.
        QVERIFY(!m_dovecot->log().contains(QLatin1String("Login: user=")));
    }

    // The program keeps two sessions to one mailbox. Dovecot's session lock
    // holds the second login back (it waits for the lock), so the second
    // session fails while the first one works on.
    void secondSession_data() {
        QTest::addColumn<bool>("lockSession");
        QTest::newRow("mailbox locked per session") << true;
        QTest::newRow("no session lock") << false;
    }

    void secondSession() {
        QFETCH(bool, lockSession);
        DovecotOptions options;
        options.lockSession = lockSession;
        QVERIFY(startDovecot(options));
        auto header = client();
        auto retrieval = client();
        // A 1000 ms timeout ends the locked-out login quickly.
        retrieval->SetConfig({.TimeoutMs = 1000});
        QVERIFY2((header->Wait(header->Open()) && header->Wait(header->Stat())), qPrintable(header->ErrorText()));

        // Open succeeds exactly when the server keeps no per-session lock.
        QCOMPARE(retrieval->Wait(retrieval->Open()), !lockSession);
        if (lockSession) QVERIFY(!retrieval->IsLoggedIn());
        // The first session must go on working whether or not the second one got in.
        QVERIFY(header->Wait(header->ListOne(1)));
        QVERIFY(header->Wait(header->Quit()));
        // Called whether or not the second session logged in.
        retrieval->Close();
    }
};

QTEST_GUILESS_MAIN(TestPop3Dovecot)
#include "test_pop3dovecot.moc"
