// The twelve language files against the English one: the same file format and
// row count, and in every row the parts a translation must keep (blanks around
// captions, accelerators, placeholders, markup, numbers, fixed names).
// A language whose file is not in the data folder yet is skipped.

#include "i18n/languagetable.h"
#include "ui/rowmap.h"
#include "support/testfiles.h"
#include "tables/tmlb2.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTest>

#include <algorithm>

namespace {

constexpr int RowCount = LanguageTable::RowCount;

QString LanguageFilePath(const QByteArray& code) {
    return QStringLiteral(VELTRIX_SOURCE_DIR "/data/") + QString::fromLatin1(code) + QStringLiteral(".csv");
}

// Texts of rows 1..RowCount as UTF-16 (index 0 unused); empty when the file
// does not read as a one-field "Text" table of RowCount records.
QStringList ReadTexts(const QString& path) {
    TMlb2 table;
    table.Separator = ',';
    if (!table.LoadCsv(path.toStdString()) || table.RecordCount() != RowCount) return {};
    QStringList texts{QString()};
    for (int n = 1; n <= RowCount; ++n) {
        table.GoToRecord(n);
        texts << QString::fromStdString(table.GetFieldValue("Text"));
    }
    return texts;
}

const QStringList& EnglishTexts() {
    static const QStringList texts = ReadTexts(LanguageFilePath("en"));
    return texts;
}

bool IsCaptionRow(int row) {
    const auto map = RowMap();
    return std::any_of(map.begin(), map.end(), [row](const RowBinding& b) { return b.Row == row; });
}

// Every match of pattern (its first group when it has one), sorted, so that a
// translation may reorder them.
QStringList SortedMatches(const QString& text, const QRegularExpression& pattern) {
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        found << (pattern.captureCount() > 0 ? match.captured(1).toLower() : match.captured(0));
    }
    found.sort();
    return found;
}

// "&x" marks an accelerator; "&&" is a literal ampersand.
int AcceleratorCount(const QString& text) {
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (i + 1 < text.size() && text[i + 1] == u'&')
            ++i;
        else
            ++count;
    }
    return count;
}

// Names and header texts the program or the mail itself uses as they are.
const QStringList& FixedTerms() {
    static const QStringList terms{"Veltrix",      "POP3",   "Return-Path", "X-Spam-Level",     "HELO",
                                   "from unknown", "bounce", "***",         "anna@example.com", "#"};
    return terms;
}

// A character that would run into the number or word before it.
bool GluedToAValue(QChar c) {
    if (c.isDigit()) return true;
    if (!c.isLetter()) return false;
    const QChar::Script script = c.script();
    return script != QChar::Script_Han && script != QChar::Script_Hiragana &&
           script != QChar::Script_Katakana;
}

void AddLanguageRows() {
    QTest::addColumn<QByteArray>("code");
    for (const char* code : {"en", "sv", "fr", "it", "de", "dk", "no", "fi", "es", "ja", "tr", "ar"})
        QTest::newRow(code) << QByteArray(code);
}

}  // namespace

#define SKIP_UNLESS_PRESENT(code)               \
    if (!QFile::exists(LanguageFilePath(code))) \
    QSKIP(qPrintable(QString::fromLatin1(code + ".csv is not in the data folder yet")))

class TestLanguageFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void fileHasTheEnglishFormat_data() { AddLanguageRows(); }
    void fileHasTheEnglishFormat();
    void rowsKeepWhatTheEnglishRowsCarry_data() { AddLanguageRows(); }
    void rowsKeepWhatTheEnglishRowsCarry();
    void joinedStatusTextsKeepValuesApart_data() { AddLanguageRows(); }
    void joinedStatusTextsKeepValuesApart();
    void alternativesStayDistinct_data() { AddLanguageRows(); }
    void alternativesStayDistinct();
};

void TestLanguageFiles::initTestCase() {
    QCOMPARE(EnglishTexts().size(), RowCount + 1);
}

void TestLanguageFiles::fileHasTheEnglishFormat() {
    QFETCH(QByteArray, code);
    SKIP_UNLESS_PRESENT(code);
    const QByteArray bytes = ReadAll(LanguageFilePath(code));

    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(bytes);
    QVERIFY2(!utf8.hasError(), "not valid UTF-8");
    QVERIFY(!decoded.contains(QChar::ReplacementCharacter));

    // One CR LF per line, as en.csv: the header line and one line per record.
    QVERIFY(bytes.startsWith("\"Text\"\r\n"));
    QVERIFY(bytes.endsWith("\r\n"));
    QCOMPARE(bytes.count("\r\n"), RowCount + 1);
    QCOMPARE(bytes.count('\n'), RowCount + 1);
    QCOMPARE(bytes.count('\r'), RowCount + 1);

    TMlb2 table;
    table.Separator = ',';
    QVERIFY(table.LoadCsv(LanguageFilePath(code).toStdString()));
    QCOMPARE(table.FieldCount(), 1);
    QCOMPARE(table.FieldName(1), std::string("Text"));
    QCOMPARE(table.RecordCount(), RowCount);
    // Written back by the table engine the file is unchanged: every value is
    // quoted, inner quotes doubled, nothing outside the quotes.
    QCOMPARE(QByteArray::fromStdString(table.ToCsv()), bytes);
}

void TestLanguageFiles::rowsKeepWhatTheEnglishRowsCarry() {
    QFETCH(QByteArray, code);
    SKIP_UNLESS_PRESENT(code);
    const QStringList texts = ReadTexts(LanguageFilePath(code));
    QCOMPARE(texts.size(), RowCount + 1);
    const QStringList& english = EnglishTexts();

    static const QRegularExpression placeholder(QStringLiteral("%\\d+|%[sdn]"));
    static const QRegularExpression tag(QStringLiteral("<\\s*/?\\s*([A-Za-z][A-Za-z0-9]*)[^>]*>"));
    static const QRegularExpression number(QStringLiteral("[0-9]+"));

    QStringList faults;
    for (int n = 1; n <= RowCount; ++n) {
        const QString& text = texts[n];
        const QString& en = english[n];
        auto fault = [&](const QString& what) {
            faults << QStringLiteral("row %1 %2: \"%3\"").arg(n).arg(what, text);
        };
        if (!en.trimmed().isEmpty() && text.trimmed().isEmpty()) fault("is empty");
        if (IsCaptionRow(n)) {
            if (en.startsWith(u' ') != text.startsWith(u' ')) fault("leading blank differs from English");
            if (en.endsWith(u' ') != text.endsWith(u' ')) fault("trailing blank differs from English");
        }
        if (AcceleratorCount(en) != AcceleratorCount(text)) fault("accelerator count differs from English");
        if (SortedMatches(en, placeholder) != SortedMatches(text, placeholder)) fault("placeholders differ");
        if (SortedMatches(en, tag) != SortedMatches(text, tag)) fault("markup differs");
        if (SortedMatches(en, number) != SortedMatches(text, number)) fault("numbers differ from English");
        for (const QString& term : FixedTerms())
            if (en.contains(term) && !text.contains(term)) fault("lacks \"" + term + "\"");
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void TestLanguageFiles::joinedStatusTextsKeepValuesApart() {
    // Status texts are joined to a number, a user name or an error text with
    // nothing between: the text before a value ends in a blank, the text after
    // one starts with a blank, a punctuation mark or a character of a script
    // written without blanks between words (a Japanese counter follows its
    // number directly).
    QFETCH(QByteArray, code);
    SKIP_UNLESS_PRESENT(code);
    const QStringList texts = ReadTexts(LanguageFilePath(code));
    QCOMPARE(texts.size(), RowCount + 1);
    for (int n : {117, 118, 123, 124, 126, 132, 133, 134, 136, 138, 160, 165, 167})
        QVERIFY2(texts[n].endsWith(u' '), qPrintable(QStringLiteral("row %1: \"%2\"").arg(n).arg(texts[n])));
    for (int n : {119, 124, 127, 163, 166, 169}) {
        const QChar first = texts[n].isEmpty() ? QChar() : texts[n].front();
        QVERIFY2(!first.isNull() && !GluedToAValue(first),
                 qPrintable(QStringLiteral("row %1: \"%2\"").arg(n).arg(texts[n])));
    }
}

void TestLanguageFiles::alternativesStayDistinct() {
    // The five spam level descriptions and the fifteen reason texts each
    // explain something different; a copied row shows the wrong explanation.
    QFETCH(QByteArray, code);
    SKIP_UNLESS_PRESENT(code);
    const QStringList texts = ReadTexts(LanguageFilePath(code));
    QCOMPARE(texts.size(), RowCount + 1);
    QCOMPARE(QSet<QString>(texts.begin() + 109, texts.begin() + 114).size(), 5);
    QCOMPARE(QSet<QString>(texts.begin() + 184, texts.begin() + 199).size(), 15);
    QVERIFY(texts[114] != texts[115]);  // hide hints / show hints
    QVERIFY(texts[152] != texts[153]);  // autopilot on / off
}

QTEST_GUILESS_MAIN(TestLanguageFiles)
#include "test_language_files.moc"
