// Which advice a failed session gets: the cause told apart by the client's
// error, how the login failed and the words of the socket or the server.

#include "mailbox/failureadvice.h"

#include <QtTest>

Q_DECLARE_METATYPE(Pop3Client::Error)
Q_DECLARE_METATYPE(TextId)

namespace {
using Login = std::optional<Pop3LoginFailure>;
}
Q_DECLARE_METATYPE(Login)

class TestFailureAdvice : public QObject {
    Q_OBJECT
private slots:
    void adviceFitsTheCause_data();
    void adviceFitsTheCause();
};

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
    QTest::newRow("no common mechanism") << E::AuthenticationFailed << Login(L::NoMechanism) << false
                                         << "The server offers no way to log in" << TextId::FailureOther;
    QTest::newRow("[IN-USE] at the login") << E::AuthenticationFailed << Login(L::Refused) << true
                                           << "Authentication failed" << TextId::FailureLocked;
    QTest::newRow("lock named in the reply") << E::AuthenticationFailed << Login(L::Refused) << false
                                             << "Authentication failed: -ERR Mailbox is locked"
                                             << TextId::FailureLocked;
    QTest::newRow("[IN-USE] greeting") << E::ServerError << Login(L::GreetingRefused) << false
                                       << "-ERR [IN-USE] try later" << TextId::FailureLocked;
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
    QTest::newRow("no TLS offered is no certificate fault")
        << E::ConnectionFailed << Login(L::NoTls) << false << "Connection Failed: the server offers no TLS"
        << TextId::FailureOther;
    QTest::newRow("closed at once") << E::ConnectionFailed << Login() << false
                                    << "Connection Failed: The server closed the connection"
                                    << TextId::FailureOther;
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
    QCOMPARE(Row(FailureAdvice(failure)), Row(advice));
}

QTEST_GUILESS_MAIN(TestFailureAdvice)
#include "test_failureadvice.moc"
