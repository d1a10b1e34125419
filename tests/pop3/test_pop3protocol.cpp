// The pure protocol functions on the status lines a server may send: what a
// strict reader takes and what it refuses.

#include "pop3/pop3protocol.h"

#include <QTest>

#include <limits>

class TestPop3Protocol : public QObject {
    Q_OBJECT
private slots:
    // Each line read as the reply to STAT, LIST 2 and UIDL 2; "-" where the
    // reply is refused.
    void statusLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("stat");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("uidl");
        QTest::newRow("plain") << QByteArray("+OK 2 320") << "2 320"
                               << "320"
                               << "320";
        QTest::newRow("uid") << QByteArray("+OK 2 whqtswO00WBw418f9t5JxYwZ") << "-"
                             << "-"
                             << "whqtswO00WBw418f9t5JxYwZ";
        QTest::newRow("tabs and text after") << QByteArray("+OK\t2\t320 octets") << "2 320"
                                             << "320"
                                             << "320";
        QTest::newRow("+OKAY is no +OK") << QByteArray("+OKAY 2 320") << "-"
                                         << "-"
                                         << "-";
        QTest::newRow("-ERR") << QByteArray("-ERR 2 320") << "-"
                              << "-"
                              << "-";
        QTest::newRow("sign") << QByteArray("+OK +2 -320") << "-"
                              << "-"
                              << "-";
        QTest::newRow("over int") << QByteArray("+OK 2147483648 1") << "-"
                                  << "-"
                                  << "-";
        QTest::newRow("19 digits") << QByteArray("+OK 2 1234567890123456789") << "-"
                                   << "-"
                                   << "1234567890123456789";
        QTest::newRow("another message") << QByteArray("+OK 3 320") << "3 320"
                                         << "-"
                                         << "-";
        QTest::newRow("uid too long") << "+OK 2 " + QByteArray(71, 'u') << "-"
                                      << "-"
                                      << "-";
        QTest::newRow("uid of 70") << "+OK 2 " + QByteArray(70, 'u') << "-"
                                   << "-" << QString(70, u'u');
        QTest::newRow("control byte in uid") << QByteArray("+OK 2 ab\x01") << "-"
                                             << "-"
                                             << "-";
        QTest::newRow("nothing after +OK") << QByteArray("+OK") << "-"
                                           << "-"
                                           << "-";
    }

    void statusLines() {
        QFETCH(QByteArray, line);
        QFETCH(QString, stat);
        QFETCH(QString, list);
        QFETCH(QString, uidl);
        const auto stated = pop3::ParseStat(line);
        QCOMPARE(
            stated ? QStringLiteral("%1 %2").arg(stated->count).arg(stated->octets) : QStringLiteral("-"),
            stat);
        const auto listed = pop3::ParseListOne(line, 2);
        QCOMPARE(listed ? QString::number(*listed) : QStringLiteral("-"), list);
        const auto id = pop3::ParseUniqueId(line, 2);
        QCOMPARE(id ? QString::fromLatin1(*id) : QStringLiteral("-"), uidl);
    }

    void dataLines() {
        QVERIFY(pop3::IsEndOfData("."));
        QVERIFY(!pop3::IsEndOfData(".."));
        QVERIFY(!pop3::IsEndOfData(". "));
        QCOMPARE(pop3::Unstuffed(".."), QByteArray("."));
        QCOMPARE(pop3::Unstuffed("..a"), QByteArray(".a"));
        QCOMPARE(pop3::Unstuffed("a."), QByteArray("a."));
        QCOMPARE(pop3::CapabilityName("pipelining"), QByteArray("PIPELINING"));
        QCOMPARE(pop3::CapabilityName("SASL PLAIN LOGIN"), QByteArray("SASL"));
    }

    void commands() {
        QCOMPARE(pop3::CommandText(Pop3Request::Top(7)), QByteArray("TOP 7 0"));
        QCOMPARE(pop3::CommandText(Pop3Request::Retr(3, 900)), QByteArray("RETR 3"));
        QCOMPARE(pop3::CommandText(Pop3Request::ListAll()), QByteArray("LIST"));
        QCOMPARE(pop3::CommandText(Pop3Request::Dele(std::numeric_limits<int>::max())),
                 QByteArray("DELE 2147483647"));
    }
};

QTEST_GUILESS_MAIN(TestPop3Protocol)
#include "test_pop3protocol.moc"
