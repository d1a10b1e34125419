// Which advice a failed session gets: the cause told apart by the client's
// error, how the login failed and the words of the socket or the server.

#include "mailbox/failureadvice.h"

#include <QtTest>

// Registering the metatypes lets the QTest columns and QFETCH carry these enum values.
Q_DECLARE_METATYPE(Pop3Client::Error)
Q_DECLARE_METATYPE(TextId)

namespace {
using Login = std::optional<Pop3LoginFailure>;
}
// The alias gives std::optional<Pop3LoginFailure> one name for the metatype, the columns and
// QFETCH. An empty Login stands for sessions whose failure carries no login kind.
Q_DECLARE_METATYPE(Login)

class TestFailureAdvice : public QObject {
    Q_OBJECT
private slots:
    void adviceFitsTheCause_data();
    void adviceFitsTheCause();
    void midSessionWords_data();
    void midSessionWords();
};

// Each row pairs a client error, a login failure kind, the [IN-USE] flag and the session text with
// the advice expected for them.
void TestFailureAdvice::adviceFitsTheCause_data() {
    QTest::addColumn<Pop3Client::Error>("error");
    QTest::addColumn<Login>("login");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextId>("advice");
    using E = Pop3Client;
    using L = Pop3LoginFailure;
    QTest::newRow("password refused") << E::AuthenticationFailed << Login(L::Refused) << false
                                      << "Authentication failed" << TextId::FailureWrongPassword;
    QTest::newRow("token rejected") << E::AuthenticationFailed << Login(L::TokenRejected) << false
                                    << "Authentication failed" << TextId::FailureWrongPassword;
    QTest::newRow("no user name or password") << E::AuthenticationFailed << Login() << false
                                              << "No user name" << TextId::FailureWrongPassword;
    // The error here is the same AuthenticationFailed as in the rows above, but NoMechanism gives
    // Other: the login kind decides, not the error alone.
    QTest::newRow("no common mechanism") << E::AuthenticationFailed << Login(L::NoMechanism) << false
                                         << "The server offers no way to log in" << TextId::FailureOther;
    // A refused login becomes Locked in three ways: through the InUse flag, through a lock named
    // in the reply text, or through "[IN-USE]" in a refused greeting.
    QTest::newRow("[IN-USE] at the login") << E::AuthenticationFailed << Login(L::Refused) << true
                                           << "Authentication failed" << TextId::FailureLocked;
    QTest::newRow("lock named in the reply") << E::AuthenticationFailed << Login(L::Refused) << false
                                             << "Authentication failed: -ERR Mailbox is locked"
                                             << TextId::FailureLocked;
    QTest::newRow("[IN-USE] greeting") << E::ServerError << Login(L::GreetingRefused) << false
                                       << "-ERR [IN-USE] try later" << TextId::FailureLocked;
    // With ConnectionFailed, the socket's words decide the advice. A TLS handshake timeout counts
    // as a certificate fault.
    QTest::newRow("host not found") << E::ConnectionFailed << Login() << false
                                    << "Connection Failed: Host not found" << TextId::FailureServerNotFound;
    QTest::newRow("refused") << E::ConnectionFailed << Login() << false
                             << "Connection Failed: Connection refused" << TextId::FailureRefused;
    QTest::newRow("certificate name") << E::ConnectionFailed << Login() << false
                                      << "Connection Failed: The host name did not match any of the valid "
                                         "hosts for this certificate"
                                      << TextId::FailureCertificate;
    QTest::newRow("self-signed") << E::ConnectionFailed << Login() << false
                                 << "Connection Failed: The certificate is self-signed, and untrusted"
                                 << TextId::FailureCertificate;
    QTest::newRow("TLS handshake silent") << E::ConnectionFailed << Login() << false
                                          << "Connection Failed: TLS handshake timed out"
                                          << TextId::FailureCertificate;
    // A NoTls login kind gives Other even though the text mentions TLS.
    QTest::newRow("no TLS offered is no certificate fault")
        << E::ConnectionFailed << Login(L::NoTls) << false << "Connection Failed: the server offers no TLS"
        << TextId::FailureOther;
    QTest::newRow("closed at once") << E::ConnectionFailed << Login() << false
                                    << "Connection Failed: The server closed the connection"
                                    << TextId::FailureOther;
    // A connect timeout, silence after connecting and a trickling login all get the same
    // FailureSilent advice.
    QTest::newRow("no connection in time") << E::ConnectionTimedOut << Login() << false
                                           << "Connection Timed out: No connection within 25000 ms"
                                           << TextId::FailureSilent;
    QTest::newRow("silent after connecting") << E::Timeout << Login() << false << "426 Timeout"
                                             << TextId::FailureSilent;
    QTest::newRow("trickling login") << E::TooSlow << Login() << false
                                     << "The login came too slowly: fewer than 64 bytes in 10 s"
                                     << TextId::FailureSilent;
    QTest::newRow("other server error") << E::ServerError << Login() << false << "-ERR go away"
                                        << TextId::FailureOther;
}

void TestFailureAdvice::adviceFitsTheCause() {
    QFETCH(Pop3Client::Error, error);
    QFETCH(Login, login);
    QFETCH(bool, inUse);
    QFETCH(QString, text);
    QFETCH(TextId, advice);
    const SessionFailure failure{.Error = error, .Login = login, .InUse = inUse, .Text = text.toStdString()};
    // Both sides are compared through Row(), which is the number the status strings write after
    // "T".
    QCOMPARE(Row(FailureAdvice(failure)), Row(advice));
}

// In the middle of a session only a silent or slow server and a locked
// mailbox are put in words (the seconds are those the server had, rounded
// up); any other failure keeps the session's own text alone.
void TestFailureAdvice::midSessionWords_data() {
    QTest::addColumn<Pop3Client::Error>("error");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("words");  // "" when the session's text goes alone
    using E = Pop3Client;
    // The two arg() calls fill %1 and %2 and leave %3 open. Each row then fills %3 with the
    // seconds, e.g. silent.arg(15) for 15000 ms.
    const QString silent = QStringLiteral("T%1|%3|T%2").arg(Row(TextId::NoAnswerBefore)).arg(Row(TextId::NoAnswerAfter));
    QTest::newRow("silent, 15 s") << E::Timeout << 15000 << "426 Timeout" << silent.arg(15);
    // 300 ms rounds up to 1 s, and 25200 ms rounds up to 26 s, never down.
    QTest::newRow("silent, 300 ms") << E::Timeout << 300 << "426 Timeout" << silent.arg(1);
    QTest::newRow("silent, 25.2 s") << E::Timeout << 25200 << "426 Timeout" << silent.arg(26);
    // A slow server gets the FailureSilent text alone, with no seconds, even though a timeout is
    // set.
    QTest::newRow("too slow") << E::TooSlow << 15000 << "fewer than 1024 bytes in 30 s"
                              << QStringLiteral("T%1").arg(Row(TextId::FailureSilent));
    QTest::newRow("locked maildrop") << E::ServerError << 15000
                                     << "-ERR [SYS/TEMP] Couldn't open INBOX: Timeout while waiting for lock"
                                     << QStringLiteral("T%1").arg(Row(TextId::FailureLocked));
    // A refused command and a lost connection expect no words, so WantsWords must be false for
    // them.
    QTest::newRow("a refused command") << E::ServerError << 15000 << "-ERR no such message" << "";
    QTest::newRow("connection lost") << E::ConnectionLost << 15000 << "Connection closed by the server" << "";
}

void TestFailureAdvice::midSessionWords() {
    QFETCH(Pop3Client::Error, error);
    QFETCH(int, timeoutMs);
    QFETCH(QString, text);
    QFETCH(QString, words);
    // Login is empty and InUse is false, as for a failure after the login has succeeded.
    const SessionFailure failure{
        .Error = error, .Login = std::nullopt, .InUse = false, .Text = text.toStdString(), .TimeoutMs = timeoutMs};
    QCOMPARE(WantsWords(failure), !words.isEmpty());
    if (words.isEmpty()) return;
    QStringList parts;
    // Each part is written as "T" plus its row when it names a text, or else as its literal; the
    // parts are joined with '|' in the same form the status strings use.
    for (const StatusPart& part : FailureWords(failure))
        parts.append(part.Text != TextId::None ? QStringLiteral("T%1").arg(Row(part.Text))
                                               : QString::fromStdString(part.Literal));
    QCOMPARE(parts.join('|'), words);
}

QTEST_GUILESS_MAIN(TestFailureAdvice)
#include "test_failureadvice.moc"
