// The pure protocol functions on the status lines a server may send: what a
// strict reader takes and what it refuses.

#include "pop3/pop3protocol.h"

#include <QTest>

#include <limits>

// The slots call the pop3:: functions and Pop3ListingReader directly, with no client, transport or
// timer, so every case is just an input and the expected parse result.
class TestPop3Protocol : public QObject {
    Q_OBJECT
private slots:
    // Each line read as the reply to STAT, LIST 2 and UIDL 2; "-" where the
    // reply is refused.
    void statusLines_data() {
        // The expected columns are strings so that one "-" can stand for a refused reply whatever
        // the parser would return; statusLines turns each result into the same kind of text before
        // comparing.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("stat");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("uidl");
        QTest::newRow("plain") << QByteArray("+OK 2 320") << "2 320"
                               << "320"
                               << "320";
        // A second word that is not all digits is no count or size, so STAT and LIST refuse it,
        // yet it is a valid unique id for UIDL.
        QTest::newRow("uid") << QByteArray("+OK 2 whqtswO00WBw418f9t5JxYwZ") << "-"
                             << "-"
                             << "whqtswO00WBw418f9t5JxYwZ";
        // Tabs count as separators, and words after the size are ignored by all three readers.
        QTest::newRow("tabs and text after") << QByteArray("+OK\t2\t320 octets") << "2 320"
                                             << "320"
                                             << "320";
        // The status word must be "+OK" on its own, so "+OKAY" is refused by every reader, as is a
        // "-ERR" line.
        QTest::newRow("+OKAY is no +OK") << QByteArray("+OKAY 2 320") << "-"
                                         << "-"
                                         << "-";
        QTest::newRow("-ERR") << QByteArray("-ERR 2 320") << "-"
                              << "-"
                              << "-";
        // A sign in front of either number makes the whole line refused, even though "+2" and
        // "-320" would convert as numbers elsewhere.
        QTest::newRow("sign") << QByteArray("+OK +2 -320") << "-"
                              << "-"
                              << "-";
        // 2147483648 is one past the largest 32-bit int, so STAT refuses the count; LIST 2 and
        // UIDL 2 refuse the line because its number is not 2.
        QTest::newRow("over int") << QByteArray("+OK 2147483648 1") << "-"
                                  << "-"
                                  << "-";
        // A 19-digit value is too big for a size, so STAT and LIST refuse it, while UIDL reads the
        // same digits as an id of 19 characters.
        QTest::newRow("19 digits") << QByteArray("+OK 2 1234567890123456789") << "-"
                                   << "-"
                                   << "1234567890123456789";
        // STAT takes 3 as a count, but LIST 2 and UIDL 2 need the reply to name message 2 and
        // refuse a reply about message 3.
        QTest::newRow("another message") << QByteArray("+OK 3 320") << "3 320"
                                         << "-"
                                         << "-";
        // 70 characters is the longest id taken: 71 is refused by UIDL and the next row's 70
        // passes through unchanged.
        QTest::newRow("uid too long") << "+OK 2 " + QByteArray(71, 'u') << "-"
                                      << "-"
                                      << "-";
        QTest::newRow("uid of 70") << "+OK 2 " + QByteArray(70, 'u') << "-"
                                   << "-" << QString(70, u'u');
        // A control byte anywhere in the id refuses the whole id rather than cutting it short.
        QTest::newRow("control byte in uid") << QByteArray("+OK 2 ab\x01") << "-"
                                             << "-"
                                             << "-";
        // A bare "+OK" carries none of the numbers any of the three replies need.
        QTest::newRow("nothing after +OK") << QByteArray("+OK") << "-"
                                           << "-"
                                           << "-";
    }

    // Each row's line goes to all three parsers; LIST and UIDL are asked about message 2, which is
    // why the "another message" row fails for them.
    void statusLines() {
        QFETCH(QByteArray, line);
        QFETCH(QString, stat);
        QFETCH(QString, list);
        QFETCH(QString, uidl);
        const auto stated = pop3::ParseStat(line);
        // A parsed STAT prints as "count octets", so "+OK 2 320" must give "2 320".
        QCOMPARE(
            stated ? QStringLiteral("%1 %2").arg(stated->Count).arg(stated->Octets) : QStringLiteral("-"),
            stat);
        const auto listed = pop3::ParseListOne(line, 2);
        QCOMPARE(listed ? QString::number(*listed) : QStringLiteral("-"), list);
        const auto id = pop3::ParseUniqueId(line, 2);
        QCOMPARE(id ? QString::fromLatin1(*id) : QStringLiteral("-"), uidl);
    }

    // Only a line of exactly "." ends the data: ".." is a stuffed line and ". " a line of content.
    // Unstuffed removes only the first of the leading dots ("..a" gives ".a") and leaves a dot
    // elsewhere. CapabilityName upper-cases the first word and drops its arguments, so "SASL PLAIN
    // LOGIN" gives "SASL".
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
        // TOP is always sent with 0 body lines, and the size passed to Retr (900 here) is left out
        // of the command text.
        QCOMPARE(pop3::CommandText(Pop3Request::Top(7)), QByteArray("TOP 7 0"));
        QCOMPARE(pop3::CommandText(Pop3Request::Retr(3, 900)), QByteArray("RETR 3"));
        QCOMPARE(pop3::CommandText(Pop3Request::ListAll()), QByteArray("LIST"));
        QCOMPARE(pop3::CommandText(Pop3Request::UidlAll()), QByteArray("UIDL"));
        // A bare UIDL gets a dot-terminated listing, unlike UIDL with a number.
        QVERIFY(pop3::IsMultiLine(Pop3Command::UidlAll));
        // The largest int is written out in full, with no wrap to a negative number.
        QCOMPARE(pop3::CommandText(Pop3Request::Dele(std::numeric_limits<int>::max())),
                 QByteArray("DELE 2147483647"));
    }

    // Whole LIST and UIDL listings of a mailbox of 3 (the STAT count): what
    // was read, or "!" and why the listing as a whole is refused.
    void listings_data() {
        // The id columns hold the lines of one listing and what was read from it, or "!" and a
        // piece of the reader's error text.
        QTest::addColumn<QList<QByteArray>>("sizeLines");
        QTest::addColumn<QString>("sizes");
        QTest::addColumn<QList<QByteArray>>("idLines");
        QTest::addColumn<QString>("ids");
        QTest::newRow("whole mailbox") << QList<QByteArray>{"1 120", "2 4000", "3 7"} << "1:120 2:4000 3:7"
                                       << QList<QByteArray>{"1 aa", "2 b.b", "3 c~"} << "1:aa 2:b.b 3:c~";
        // Numbers may skip a message, so a listing that leaves out a mail marked for deletion is
        // accepted.
        QTest::newRow("marked mail left out")
            << QList<QByteArray>{"1 120", "3 7"} << "1:120 3:7" << QList<QByteArray>{"2 b"} << "2:b";
        QTest::newRow("empty mailbox") << QList<QByteArray>{} << "" << QList<QByteArray>{} << "";
        // A size line may carry words after the size, but an id line may not carry anything after
        // the id.
        QTest::newRow("text after the size, none after the id")
            << QList<QByteArray>{"1 120 octets"} << "1:120" << QList<QByteArray>{"1 aa extra"} << "!not a unique-id line";
        QTest::newRow("numbers out of order")
            << QList<QByteArray>{"2 1", "1 1"} << "!out of order" << QList<QByteArray>{"2 a", "1 b"} << "!out of order";
        // A repeated number is reported as out of order, so the numbers must rise strictly: "1 1"
        // then "1 2" fails.
        QTest::newRow("number given twice")
            << QList<QByteArray>{"1 1", "1 2"} << "!out of order" << QList<QByteArray>{"1 a", "1 b"} << "!out of order";
        // The reader was built with a STAT count of 3, so message 4 lies beyond the mailbox.
        QTest::newRow("beyond the STAT count")
            << QList<QByteArray>{"4 1"} << "!beyond the mailbox" << QList<QByteArray>{"4 a"} << "!beyond the mailbox";
        // Message numbers start at 1, so a line for 0 is not even read as a size or id line.
        QTest::newRow("message 0") << QList<QByteArray>{"0 1"} << "!not a size line" << QList<QByteArray>{"0 a"}
                                   << "!not a unique-id line";
        // Two messages may not share one id even when their numbers are fine.
        QTest::newRow("id given twice") << QList<QByteArray>{} << "" << QList<QByteArray>{"1 same", "2 same"}
                                        << "!given twice";
        // Exactly one space must separate the fields: "-5" is no size, and "1  a" with two spaces
        // is no id line.
        QTest::newRow("signs and blanks")
            << QList<QByteArray>{"1 -5"} << "!not a size line" << QList<QByteArray>{"1  a"} << "!not a unique-id line";
        // A tab is refused here, unlike in the status lines of statusLines_data.
        QTest::newRow("tab for a space")
            << QList<QByteArray>{"1\t5"} << "!not a size line" << QList<QByteArray>{"1\ta"} << "!not a unique-id line";
        // The size limit is that of an int again; the id half reuses the 71-character id that
        // statusLines_data refused.
        QTest::newRow("size over int") << QList<QByteArray>{"1 2147483648"} << "!not a size line"
                                       << QList<QByteArray>{"1 " + QByteArray(71, 'u')} << "!not a unique-id line";
        // One bad line fails the whole listing, even after good lines were read.
        QTest::newRow("a bad line after good ones")
            << QList<QByteArray>{"1 1", "2 x"} << "!not a size line" << QList<QByteArray>{"1 a", "2 \x7f"}
            << "!not a unique-id line";
    }

    // Each listing is read twice, line by line through Pop3ListingReader and all at once through
    // the pop3::Parse functions, and the two must agree on whether it stands.
    void listings() {
        QFETCH(QList<QByteArray>, sizeLines);
        QFETCH(QString, sizes);
        QFETCH(QList<QByteArray>, idLines);
        QFETCH(QString, ids);
        const auto matches = [](const Pop3ListingReader& reader, const QStringList& entries,
                                const QString& expected) {
            // When the reader did not fail, its entries joined by spaces must equal the expected
            // text exactly, and an expected "!" never matches a success.
            if (!reader.Failed()) return entries.join(QLatin1Char(' ')) == expected;
            // When it failed, the expected text must start with "!" and its rest must be a part of
            // the reader's error text.
            return expected.startsWith(QLatin1Char('!')) && QString::fromLatin1(reader.Error()).contains(expected.mid(1));
        };
        // 3 is the STAT count the reader checks every message number against.
        Pop3ListingReader sizeReader(3);
        for (const QByteArray& line : sizeLines)
            sizeReader.AddSizeLine(line);
        QStringList sizeEntries;
        for (const Pop3SizeEntry& entry : sizeReader.Sizes())
            sizeEntries << QStringLiteral("%1:%2").arg(entry.Number).arg(entry.Size);
        QVERIFY2(matches(sizeReader, sizeEntries, sizes), qPrintable(sizeReader.Error() + sizeEntries.join(' ')));
        // Only success or failure is compared with the one-call parser, not the entries.
        QCOMPARE(pop3::ParseSizeListing(sizeLines, 3).has_value(), !sizeReader.Failed());

        Pop3ListingReader idReader(3);
        for (const QByteArray& line : idLines)
            idReader.AddUniqueIdLine(line);
        QStringList idEntries;
        for (const Pop3UniqueIdEntry& entry : idReader.UniqueIds())
            idEntries << QStringLiteral("%1:%2").arg(entry.Number).arg(QString::fromLatin1(entry.Id));
        QVERIFY2(matches(idReader, idEntries, ids), qPrintable(idReader.Error() + idEntries.join(' ')));
        // As with the sizes, the one-call id parser must fail exactly when the reader did.
        QCOMPARE(pop3::ParseUniqueIdListing(idLines, 3).has_value(), !idReader.Failed());
    }

    // RFC 2449 codes tell a mailbox in use or a passing fault from a wrong
    // password; only a "-ERR [CODE]" line carries one.
    void responseCodes_data() {
        // Each row gives one status line and the code ResponseCodeOf must find in it.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Pop3ResponseCode>("code");
        QTest::newRow("in use") << QByteArray("-ERR [IN-USE] Mailbox in use") << Pop3ResponseCode::InUse;
        // The code is matched without regard to case.
        QTest::newRow("lower case") << QByteArray("-ERR [in-use] busy") << Pop3ResponseCode::InUse;
        QTest::newRow("auth") << QByteArray("-ERR [AUTH] Bad login") << Pop3ResponseCode::Auth;
        QTest::newRow("login delay") << QByteArray("-ERR [LOGIN-DELAY] wait") << Pop3ResponseCode::LoginDelay;
        QTest::newRow("sys/temp") << QByteArray("-ERR [SYS/TEMP] try later") << Pop3ResponseCode::SysTemp;
        // A code deeper than two levels is judged by its first two, so "SYS/PERM/DISK" counts as
        // SYS/PERM.
        QTest::newRow("deeper level") << QByteArray("-ERR [SYS/PERM/DISK] gone") << Pop3ResponseCode::SysPerm;
        // A bracketed code that is not one of the known ones gives Other, not None; a bare "SYS"
        // is such a code, as is "AUTHX", which merely starts with AUTH.
        QTest::newRow("bare SYS") << QByteArray("-ERR [SYS] something") << Pop3ResponseCode::Other;
        QTest::newRow("prefix of another") << QByteArray("-ERR [AUTHX] no") << Pop3ResponseCode::Other;
        QTest::newRow("no code") << QByteArray("-ERR Invalid password") << Pop3ResponseCode::None;
        // A code is only read from a "-ERR" line, and only as the first word after it, in closed
        // and non-empty brackets.
        QTest::newRow("code on +OK") << QByteArray("+OK [IN-USE] odd") << Pop3ResponseCode::None;
        QTest::newRow("not the first word") << QByteArray("-ERR no [IN-USE]") << Pop3ResponseCode::None;
        QTest::newRow("unclosed") << QByteArray("-ERR [IN-USE no") << Pop3ResponseCode::None;
        QTest::newRow("empty brackets") << QByteArray("-ERR [] x") << Pop3ResponseCode::None;
    }

    void responseCodes() {
        QFETCH(QByteArray, line);
        QFETCH(Pop3ResponseCode, code);
        QCOMPARE(pop3::ResponseCodeOf(line), code);
    }
};

QTEST_GUILESS_MAIN(TestPop3Protocol)
#include "test_pop3protocol.moc"
