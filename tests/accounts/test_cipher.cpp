/*
 * Pins the stored form written by encryptMe and read by decryptMe, where each plain byte becomes
 * two letters. Fixed vectors keep the letters stable across installations sharing a key. Property
 * tests check that every byte value round-trips, that only the first 32 key bytes count, that a
 * later byte leaves earlier letters alone, and that odd-length or unenciphered text still
 * deciphers without failing.
 */
#include <QTest>

#include "accounts/cipher.h"

namespace {
// The property tests use this key and filler as they are; the fixed vectors swap in their own key
// but keep this filler, so the vectors depend on it too.
const CipherKeys kDefault{"hav38knot", "qmzrwvktpxhycnsdfjblgoeuai907318"};

// Copying with an explicit length keeps embedded zero and high bytes intact across the std::string
// and QByteArray boundary; a NUL-terminated conversion would cut the string at the first zero.
QByteArray Q(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
std::string S(const QByteArray& b) {
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}
}  // namespace

class TestCipher : public QObject {
    Q_OBJECT
private slots:
    // Letters stored by other installations with the same key must keep deciphering,
    // so these vectors pin the exact stored form.
    void fixedVectors_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("letters");
        QTest::newRow("empty") << QByteArray("hav38knot") << QByteArray() << QByteArray();
        QTest::newRow("ascii") << QByteArray("hav38knot") << QByteArray("secret")
                               << QByteArray("mokeaojlpbfc");
        QTest::newRow("digit") << QByteArray("hav38knot") << QByteArray("s3cret")
                               << QByteArray("mopclgcgkajn");
        QTest::newRow("high bytes") << QByteArray("hav38knot") << QByteArray("P\xe4ss\xff")
                                    << QByteArray("onTlfgkcXk");
        QTest::newRow("only high bytes")
            << QByteArray("hav38knot") << QByteArray("\xff\x80") << QByteArray("Uc`k");
        // 0x80 and 0xfe stand second in their pairs: the key words are 256 below the unsigned sum.
        QTest::newRow("signed key bytes")
            << QByteArray("k\x80y\xfe") << QByteArray("abc") << QByteArray("abfiba");
    }
    void fixedVectors() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, letters);
        // Only the key varies per row; Filler always comes from kDefault.
        const CipherKeys keys{S(key), kDefault.Filler};
        // Both directions are checked, so a change that still round-trips but alters the stored
        // letters fails.
        QCOMPARE(Q(encryptMe(S(plain), keys)), letters);
        QCOMPARE(Q(decryptMe(S(letters), keys)), plain);
    }

    void everyByteRoundTrips() {
        std::string all;
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<char>(b));
        const std::string letters = encryptMe(all, kDefault);
        // Two letters per byte: 256 bytes give 512 letters.
        QCOMPARE(letters.size(), all.size() * 2);
        for (size_t i = 0; i < all.size(); ++i) {
            const auto first = static_cast<unsigned char>(letters[2 * i]);
            const auto second = static_cast<unsigned char>(letters[2 * i + 1]);
            QVERIFY(second >= 'a' && second <= 'p');
            // Bytes 0 to 127 start with a letter in a..p and bytes 128 to 255 with one in Q..`, so
            // the first letter's range shows whether the byte is high.
            if (i < 128)
                QVERIFY(first >= 'a' && first <= 'p');
            else
                QVERIFY(first >= 'Q' && first <= '`');
        }
        QCOMPARE(decryptMe(letters, kDefault), all);
    }

    void oddLengthTreatsMissingLetterAsZero() {
        const CipherKeys keys{"k\x80y\xfe", kDefault.Filler};
        // Five letters make two full pairs and one lone letter; the lone one deciphers as though
        // its partner were zero, giving a third byte instead of an error.
        QCOMPARE(Q(decryptMe("abfib", keys)), QByteArray("ab\xdc"));
    }

    void placeholderPasswordDeciphersToGarbage() {
        // A new users.csv stores the word "Password" unenciphered; it must not become a usable password.
        QCOMPARE(Q(decryptMe("Password", kDefault)), QByteArray("M\x01\xbb\x08", 4));
    }

    void onlyFirst32KeyBytesCount() {
        // 9 + 23 makes 32 key bytes, so the tails "one" and "two!" begin at byte 33 and must have
        // no effect.
        const std::string base = "hav38knot" + std::string(23, 'X');
        const CipherKeys a{base + "one", kDefault.Filler};
        const CipherKeys b{base + "two!", kDefault.Filler};
        QCOMPARE(encryptMe("pass", a), encryptMe("pass", b));
        QCOMPARE(encryptMe("pass", a), std::string("pmjmdhbc"));
    }

    void laterBytesDoNotChangeEarlierLetters() {
        const std::string a = encryptMe("password1", kDefault);
        const std::string b = encryptMe("password2", kDefault);
        // The first eight plain bytes are equal, so their 16 letters are equal; only the ninth
        // byte's pair differs.
        QCOMPARE(a.substr(0, 16), b.substr(0, 16));
        QVERIFY(a != b);
        // The same input and key give the same letters a second time.
        QCOMPARE(encryptMe("password1", kDefault), a);
    }
};

// No application object: the cipher needs no event loop.
QTEST_APPLESS_MAIN(TestCipher)
#include "test_cipher.moc"
