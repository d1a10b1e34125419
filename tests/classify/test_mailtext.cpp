// The whole text of a saved mail file, as the text scan reads it.

#include "classify/mailtext.h"

#include <QtTest>

class TestMailText : public QObject {
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void crlfFileIsItsOwnWholeText();
};

// Each row pairs a saved file with the lines SavedMailLines must split it into; a CR LF pair and a
// bare LF both end a line.
void TestMailText::lines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::newRow("empty file") << QByteArray() << QByteArrayList{};
    // A final line end does not add an empty line after it.
    QTest::newRow("CR LF lines") << QByteArray("From: a\r\n\r\nbody\r\n")
                                 << QByteArrayList{"From: a", "", "body"};
    QTest::newRow("bare LF lines") << QByteArray("From: a\n\nbody\n")
                                   << QByteArrayList{"From: a", "", "body"};
    // A last line with no line end is still returned as a line.
    QTest::newRow("last line without an end") << QByteArray("a\r\nb") << QByteArrayList{"a", "b"};
    // A CR that is not followed by LF ends nothing and stays inside the line.
    QTest::newRow("lone CR kept") << QByteArray("a\rb\r\n") << QByteArrayList{"a\rb"};
    // One bare line end gives one empty line, while the empty file above gives none.
    QTest::newRow("only a line end") << QByteArray("\r\n") << QByteArrayList{""};
    QTest::newRow("NUL bytes kept") << QByteArray("a\0b\r\n", 5) << QByteArrayList{QByteArray("a\0b", 3)};
}

void TestMailText::lines() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArrayList, lines);
    const std::vector<std::string> result = SavedMailLines(std::string_view(file.constData(), file.size()));
    QCOMPARE(int(result.size()), int(lines.size()));
    for (std::size_t i = 0; i < result.size(); ++i)
        QCOMPARE(QByteArray::fromStdString(result[i]), lines[int(i)]);
    // The whole text is each expected line followed by CR LF, so LF files gain CRs and an
    // unterminated last line gains an end: "a\r\nb" comes back as "a\r\nb\r\n".
    QByteArray joined;
    for (const QByteArray& line : lines)
        joined += line + "\r\n";
    QCOMPARE(
        QByteArray::fromStdString(WholeTextFromSavedMail(std::string_view(file.constData(), file.size()))),
        joined);
}

void TestMailText::crlfFileIsItsOwnWholeText() {
    // A file that already ends every line with CR LF passes through unchanged.
    const std::string file = "Return-Path: <a@x>\r\nSubject: Hi\r\n\r\nhttp://x\r\n";
    QCOMPARE(WholeTextFromSavedMail(file), file);
}

QTEST_APPLESS_MAIN(TestMailText)
#include "test_mailtext.moc"
