// The POP3 client against a second real server, GNU mailutils pop3d, whose
// answers differ from Dovecot's: it refuses a second session at once with
// "[IN-USE]" instead of holding it back, and it rewrites a mail's header when
// asked for its unique id.

#include "pop3/pop3client.h"
#include "support/mailutilsserver.h"

#include <QTest>

#include <memory>

namespace {

const QList<QByteArray> Messages = {
    "From: a@example.org\r\nSubject: first\r\n\r\nHello.\r\n",
    "From: b@example.org\r\nSubject: second\r\n\r\n.x starts with a dot\r\nend\r\n",
    "From: c@example.org\r\nSubject: third\r\n\r\nBye.\r\n",
};

}  // namespace

class TestPop3Mailutils : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MailutilsServer> server_;

    std::unique_ptr<Pop3Client> Client() {
        auto client = std::make_unique<Pop3Client>();
        client->Account() = {.Host = QStringLiteral("127.0.0.1"),
                             .Port = server_->Pop3Port(),
                             .UserName = server_->UserName(),
                             .Secret = server_->Password()};
        client->SetConfig({.TimeoutMs = 5000});
        return client;
    }

private slots:
    void init() {
        if (!MailutilsServer::IsAvailable())
            QSKIP("GNU mailutils pop3d is not installed (scripts/install-deps.sh --test installs it)");
        server_ = std::make_unique<MailutilsServer>();
        for (const QByteArray& message : Messages)
            QVERIFY(server_->AddMessage(message));
        QVERIFY2(server_->Start(), qPrintable(server_->Error()));
    }

    void cleanup() { server_.reset(); }

    void readsWhatIsStored() {
        auto session = Client();
        QVERIFY2(session->Wait(session->Open()) && session->Wait(session->Stat()),
                 qPrintable(session->ErrorText() + server_->Log()));
        QCOMPARE(session->MessageCount(), 3);
        QVERIFY(session->IsPipelining());  // pop3d lists PIPELINING in CAPA

        QVERIFY(session->Wait(session->Top(2)));
        QCOMPARE(session->LastReply().Lines,
                 (QList<QByteArray>{"From: b@example.org", "Subject: second", "", "."}));
        QVERIFY(session->Wait(session->ListOne(2)));
        QCOMPARE(session->LastReply().Octets, qint64(Messages.at(1).size()));  // counted with CRLF
        QVERIFY(session->Wait(session->Retrieve(2)));
        QCOMPARE(session->LastReply().Lines.join("\r\n") + "\r\n", Messages.at(1));
        QVERIFY(session->Wait(session->DeleteMessage(2)));
        QVERIFY(session->Wait(session->Quit()));
        QCOMPARE(session->LastQuitOutcome(), Pop3QuitOutcome::Accepted);
        QCOMPARE(server_->Messages().size(), 2);
    }

    // One LIST and one UIDL give what LIST n and UIDL n give for every mail,
    // in one round trip each.
    void listingsAgreeWithSingleRequests() {
        auto session = Client();
        QVERIFY2(session->Wait(session->Open()) && session->Wait(session->Stat()),
                 qPrintable(session->ErrorText() + server_->Log()));
        QVERIFY(session->Wait(session->ListAll()));
        const QList<Pop3SizeEntry> sizes = session->LastReply().Sizes;
        QCOMPARE(sizes.size(), 3);
        for (const Pop3SizeEntry& entry : sizes) {
            QVERIFY(session->Wait(session->ListOne(entry.Number)));
            QCOMPARE(session->LastReply().Octets, entry.Size);
        }
        QVERIFY(session->Wait(session->UidlAll()));
        const QList<Pop3UniqueIdEntry> ids = session->LastReply().UniqueIds;
        QCOMPARE(ids.size(), 3);
        for (const Pop3UniqueIdEntry& entry : ids) {
            QVERIFY(session->Wait(session->Uidl(entry.Number)));
            QCOMPARE(session->LastReply().UniqueId, entry.Id);
        }
        QVERIFY(session->Wait(session->Quit()));
    }

    // pop3d gives a mail its id the first time UIDL asks, and writes it into
    // the mail as an X-UIDL header line: LIST before that counts the mail
    // without the line, LIST after it (and every later session) with it. So a
    // scan asks UIDL before LIST, and its sizes and headers agree with those
    // of the next scan.
    void uniqueIdsGrowTheMails() {
        QList<qint64> sizesAfter;
        QList<QByteArray> ids;
        for (const bool first : {true, false}) {
            auto session = Client();
            session->Account().PinnedMechanism = "USER";  // the fixture holds no APOP secret
            QVERIFY2(session->Wait(session->Open()) && session->Wait(session->Stat()),
                     qPrintable(session->ErrorText() + server_->Log()));
            QVERIFY(session->Wait(session->ListAll()));
            QList<qint64> before;
            for (const Pop3SizeEntry& entry : session->LastReply().Sizes)
                before << entry.Size;
            QVERIFY(session->Wait(session->UidlAll()));
            QList<QByteArray> listed;
            for (const Pop3UniqueIdEntry& entry : session->LastReply().UniqueIds)
                listed << entry.Id;
            QVERIFY(session->Wait(session->ListAll()));
            QList<qint64> after;
            for (const Pop3SizeEntry& entry : session->LastReply().Sizes)
                after << entry.Size;
            QVERIFY(session->Wait(session->Top(1)));
            QVERIFY(session->LastReply().Lines.contains("X-UIDL: " + listed.first()));
            QVERIFY(session->Wait(session->Quit()));
            if (first) {
                QCOMPARE(before.first(), qint64(Messages.first().size()));
                QVERIFY(after.first() > before.first());
                sizesAfter = after;
                ids = listed;
            } else {
                QCOMPARE(before, sizesAfter);
                QCOMPARE(after, sizesAfter);
                QCOMPARE(listed, ids);
            }
        }
    }

    // The program opens a second session for reading mails while the first
    // holds the mailbox: pop3d refuses it at once, and the first works on.
    void secondSessionIsRefusedInUse() {
        auto header = Client();
        QVERIFY2(header->Wait(header->Open()), qPrintable(header->ErrorText() + server_->Log()));

        auto retrieval = Client();
        QVERIFY(!retrieval->Wait(retrieval->Open()));
        QCOMPARE(retrieval->LastError(), Pop3Client::AuthenticationFailed);
        QCOMPARE(retrieval->LastResponseCode(), Pop3ResponseCode::InUse);
        QVERIFY2(retrieval->ReplyLine().contains(QLatin1String("[IN-USE]")), qPrintable(retrieval->ReplyLine()));

        QVERIFY(header->Wait(header->Stat()));
        QCOMPARE(header->MessageCount(), 3);
        QVERIFY(header->Wait(header->Quit()));

        // Released at QUIT: a new session gets in.
        QVERIFY2(retrieval->Wait(retrieval->Open()), qPrintable(retrieval->ErrorText()));
        QVERIFY(retrieval->Wait(retrieval->Quit()));
    }
};

QTEST_GUILESS_MAIN(TestPop3Mailutils)
#include "test_pop3mailutils.moc"
