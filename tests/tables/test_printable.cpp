/*
 * Checks two text helpers against exact expected bytes: Printable writes every control byte and
 * every byte of invalid UTF-8 as a backslash, x and two hex digits, and MaskSecret replaces each
 * match of a secret with stars. Each data function pairs inputs with the exact output, and the
 * matching test slot compares them. The printable slot also scans every output byte, so no control
 * byte can pass even if a row's expectation were wrong. printableCut shows the byte limit is
 * applied to the input before escaping and never splits a UTF-8 character.
 */
#include <QTest>

#include "tables/printable.h"

namespace {

// fromStdString copies size() bytes, so embedded zero bytes survive into the comparison.
QByteArray Q(const std::string& s) {
    return QByteArray::fromStdString(s);
}

}  // namespace

class TestPrintable : public QObject {
    Q_OBJECT
private slots:
    void printable_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("Invoice 1/2") << QByteArray("Invoice 1/2");
        // Valid two-, three- and four-byte UTF-8 sequences pass through unchanged; only control
        // and invalid bytes are escaped.
        QTest::newRow("UTF-8 kept") << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")
                                    << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
        QTest::newRow("title sequence") << QByteArray("\x1b]0;owned\x07") << QByteArray("\\x1b]0;owned\\x07");
        QTest::newRow("CR, LF and tab") << QByteArray("a\rb\nc\td") << QByteArray("a\\x0db\\x0ac\\x09d");
        // The explicit length of 4 keeps the embedded zero byte, where the C-string constructor
        // would stop at it.
        QTest::newRow("NUL and DEL") << QByteArray("a\0b\x7f", 4) << QByteArray("a\\x00b\\x7f");
        // The literal is split because a hex escape takes every following hex digit, so one
        // literal would read the "31" into the escape.
        QTest::newRow("C1 as UTF-8") << QByteArray(
                                            "\xc2\x9b"
                                            "31m\xc2\x85")
                                     << QByteArray("\\xc2\\x9b31m\\xc2\\x85");
        QTest::newRow("C1 raw") << QByteArray(
                                       "\x9b"
                                       "31m")
                                << QByteArray("\\x9b31m");
        QTest::newRow("first printable after C1") << QByteArray("\xc2\xa0") << QByteArray("\xc2\xa0");
        // A lone byte that starts no valid UTF-8 sequence is escaped by itself, while the ASCII
        // before it stays raw.
        QTest::newRow("Latin-1") << QByteArray("caf\xe9") << QByteArray("caf\\xe9");
        // These malformed forms are each escaped byte by byte rather than decoded as one
        // character.
        QTest::newRow("cut sequence") << QByteArray("\xe2\x82") << QByteArray("\\xe2\\x82");
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\\xc0\\xaf");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xed\\xa0\\x80");
        QTest::newRow("past U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << QByteArray("\\xf4\\x90\\x80\\x80");
        // The backslash itself is doubled, so literal "\x1b" text in the input cannot be mistaken
        // for an escape in the output.
        QTest::newRow("backslash") << QByteArray("a\\x1b") << QByteArray("a\\\\x1b");
    }
    void printable() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        const std::string out = Printable(text.toStdString());
        QCOMPARE(Q(out), shown);
        for (const char c : out)
            QVERIFY(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }

    // A long text from a file or a database is cut before it is escaped.
    void printableCut_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("within the limit") << QByteArray("vcard.vcf") << 9 << QByteArray("vcard.vcf");
        // Cut to 5 bytes, "vcard", then "..." marks the cut.
        QTest::newRow("past the limit") << QByteArray("vcard.vcf") << 5 << QByteArray("vcard...");
        // A limit of 4 falls inside the three-byte character that starts at byte 2, so the cut
        // moves back to "ab".
        QTest::newRow("never inside a character")
            << QByteArray("ab\xe2\x82\xac") << 4 << QByteArray("ab...");
        // The limit counts input bytes: the first 4 bytes are kept, and then the escape widens the
        // first of them to four characters, so the output may exceed the limit.
        QTest::newRow("escapes after the cut") << QByteArray("\x1b[2Jrest") << 4 << QByteArray("\\x1b[2J...");
        // Each invalid byte counts as one character, so the two 0xff bytes fill the limit of 2
        // exactly.
        QTest::newRow("invalid byte counts as one") << QByteArray("\xff\xffxyz") << 2 << QByteArray("\\xff\\xff...");
    }
    void printableCut() {
        QFETCH(QByteArray, text);
        QFETCH(int, maxBytes);
        QFETCH(QByteArray, shown);
        QCOMPARE(Q(Printable(text.toStdString(), static_cast<std::size_t>(maxBytes))), shown);
    }

    void maskSecret_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<QByteArray>("masked");
        // The mask has a fixed length: the 6-byte secret becomes 8 stars.
        QTest::newRow("once") << QByteArray("-ERR pw s3cret wrong") << QByteArray("s3cret")
                              << QByteArray("-ERR pw ******** wrong");
        // Both matches are masked, 8 stars each, giving 16.
        QTest::newRow("twice, adjacent")
            << QByteArray("abab") << QByteArray("ab") << QByteArray("****************");
        QTest::newRow("absent") << QByteArray("-ERR no") << QByteArray("s3cret") << QByteArray("-ERR no");
        // An empty secret leaves the text as it is instead of matching at every position.
        QTest::newRow("empty secret") << QByteArray("-ERR no") << QByteArray() << QByteArray("-ERR no");
        // Each of the two stars becomes 8 stars, and inserted stars are not searched again, so the
        // result is 1 + 16 + 1 bytes.
        QTest::newRow("secret inside the mask")
            << QByteArray("x**y") << QByteArray("*") << QByteArray("x****************y");
    }
    void maskSecret() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, secret);
        QFETCH(QByteArray, masked);
        QCOMPARE(Q(MaskSecret(text.toStdString(), secret.toStdString())), masked);
    }
};

QTEST_GUILESS_MAIN(TestPrintable)
#include "test_printable.moc"
