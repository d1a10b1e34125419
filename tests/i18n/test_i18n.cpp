// The English language file, the language codes, the language table and the
// language switch that stores the choice in conf.csv.

#include "i18n/languages.h"
#include "i18n/languageswitch.h"
#include "i18n/languagetable.h"
#include "ui/rowmap.h"
#include "support/testfiles.h"
#include "tables/tmlb2.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

namespace {

// Path of the English file, built from the source directory macro so every test reads the file
// kept with the sources.
const std::string kEnglishFile = std::string(VELTRIX_SOURCE_DIR) + "/data/en.csv";

// A language file whose record n reads "<prefix> n", for n = 1..records.
QByteArray NumberedLanguageFile(int records, const QByteArray& prefix, const QByteArray& field = "Text") {
    // The header names the single field, and each value is quoted and ends in CR LF, the same
    // layout the English file is checked to have. Passing a field name other than "Text" gives a
    // file that still loads but has no Text field.
    QByteArray bytes = "\"" + field + "\"\r\n";
    // Example: records 3 and prefix "row" give the header, then "\"row 1\"", "\"row 2\"" and
    // "\"row 3\"", each ending in CR LF, so record n holds exactly what Numbered(prefix, n)
    // returns.
    for (int n = 1; n <= records; ++n)
        bytes += "\"" + prefix + " " + QByteArray::number(n) + "\"\r\n";
    return bytes;
}

// Builds the unquoted text that record n of NumberedLanguageFile holds, so expected values match
// what LanguageText returns, e.g. Numbered("row", 73) is "row 73".
QByteArray Numbered(const QByteArray& prefix, int n) {
    return prefix + " " + QByteArray::number(n);
}

// Setlang is needed after LoadCsv because loading alone leaves every LanguageText empty. The load
// result is not checked here, so a missing en.csv shows up as empty texts in the calling test.
LanguageTable EnglishTexts() {
    LanguageTable table;
    table.LoadCsv(kEnglishFile);
    table.Setlang();
    return table;
}

// Wraps the text in a QByteArray so QCOMPARE can compare it with byte-array literals and print
// both sides on failure.
QByteArray Text(const LanguageTable& table, int n) {
    return QByteArray::fromStdString(table.LanguageText(n));
}

}  // namespace

// Each slot is one test case. A slot ending in _data fills a table that QFETCH reads in the slot
// of the same name without the suffix, so that slot runs once per table row.
class TestI18n : public QObject {
    Q_OBJECT

private slots:
    // Checks on the shipped data files themselves.
    void englishFileIsWellFormed();
    void englishFileHasFixedTexts_data();
    void englishFileHasFixedTexts();
    void englishFileMatchesRowMapDesignTexts();
    void englishTextsJoinWithNumbers_data();
    void englishTextsJoinWithNumbers();
    void englishInterfaceTextsAreFilled();
    void shippedLanguageFileFollowsEnglish_data();
    void shippedLanguageFileFollowsEnglish();

    // Checks that the control bindings and the row ranges together cover the language file.
    void rowMapIsConsistent();

    void codesMapBothWays_data();
    void codesMapBothWays();
    void unknownCodesAndNamesAreRejected();
    void applyRouteFollowsCodeAndMoment_data();
    void applyRouteFollowsCodeAndMoment();

    // LanguageTable behaviour, tested with generated files in temporary folders.
    void languageTextIsEmptyOutOfRangeAndBeforeSetlang();
    void shortFileRepeatsItsLastRecord();
    void rowSeventyFourIsNeverRead();
    void fileWithoutTextFieldGivesEmptyTexts();
    void failedLoadKeepsPreviousLanguage();

    // LanguageSwitch behaviour, tested against a temporary program folder holding conf.csv.
    void flagStoresOnlyAChangedCode();
    void flagWithMissingFileKeepsPreviousTexts();
    void loadIfInstalledReportsMissingFile();
    void comboChoiceChangesCodeOnly();
    void applyStoredDispatchesByCode();
    void startUpWithUnknownCodeHasNoFileName();
    void installFolderSuppliesMissingFiles();
};

// Checks en.csv byte for byte, then checks that the CSV engine reads it as RowCount records of one
// STRING field named Text.
void TestI18n::englishFileIsWellFormed() {
    const QByteArray bytes = ReadAll(QString::fromStdString(kEnglishFile));
    QVERIFY(bytes.startsWith("\"Text\"\r\n"));
    QVERIFY(bytes.endsWith("\r\n"));
    // The CR LF, LF and CR counts must all equal RowCount + 1, one line for the header plus one
    // per record. With equal counts, every LF follows a CR and no CR stands alone.
    QCOMPARE(bytes.count("\r\n"), LanguageTable::RowCount + 1);
    QCOMPARE(bytes.count('\n'), LanguageTable::RowCount + 1);  // no bare line feeds
    QCOMPARE(bytes.count('\r'), LanguageTable::RowCount + 1);
    // The UTF-8 byte order mark must be absent, so the file starts with the header's quote.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    // Decoding and re-encoding turns invalid UTF-8 into replacement characters, so getting the
    // same bytes back means the file was valid UTF-8.
    QVERIFY(QString::fromUtf8(bytes).toUtf8() == bytes);  // valid UTF-8

    TMlb2 table;
    // The comma separator is set before LoadCsv so each line splits into fields as written.
    table.Separator = ',';
    QVERIFY(table.LoadCsv(kEnglishFile));
    // RecordCount leaves out the header line, hence RowCount here against RowCount + 1 in the line
    // counts above.
    QCOMPARE(table.RecordCount(), LanguageTable::RowCount);
    QCOMPARE(table.FieldCount(), 1);
    QCOMPARE(table.FieldName(1), std::string("Text"));
    QCOMPARE(table.FieldType(1), std::string("STRING"));

    // What the engine writes back is the file itself: every value quoted.
    QCOMPARE(QByteArray::fromStdString(table.ToCsv()), bytes);
}

// Expected English texts by row. Trailing and leading blanks are part of each expected value and
// must match exactly. Rows not listed are covered only by the general checks in the other tests.
void TestI18n::englishFileHasFixedTexts_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("text");
    // Captions repeated across several edit windows share one value, so each row that uses them
    // must hold the same padded text.
    const QByteArray save = "Save             ";
    const QByteArray add = "Add                ";
    const QByteArray del = "Delete             ";
    const QByteArray hint = "Save is enabled in edit mode";
    // Pairs of row and text. Identical texts on different rows, such as the From, Subject, To,
    // Size and Date captions at 86..90 and 91..95, must each be present on their own row.
    const std::vector<std::pair<int, QByteArray>> rows = {
        {1, "Your mailbox cleaner!"},
        {2, "Spam Level"},
        {3, "Add  to Good Mails"},
        {4, "Add to Bad Mails   "},
        {5, "Delete selected     "},
        {6, "Account"},
        {7, "Mail Accounts"},
        {8, "Friends"},
        {9, "Spammers"},
        {10, "Good Words"},
        {11, "Bad Words"},
        {12, "Aliases"},
        {13, " BAD MAILS "},
        {14, hint},
        {15, save},
        {16, add},
        {17, del},
        {18, "Edit Bad Words"},
        {19, hint},
        {20, save},
        {21, add},
        {22, del},
        {23, "Edit Spammers"},
        {24, " GOOD MAILS "},
        {25, hint},
        {26, save},
        {27, add},
        {28, del},
        {29, "Edit Friends"},
        {30, hint},
        {31, save},
        {32, add},
        {33, del},
        {34, "Edit Good Words"},
        {35, hint},
        {36, save},
        {37, add},
        {38, del},
        {39, "Edit Alias Addresses"},
        {40, save},
        {41, add},
        {42, "Delete"},
        {43, "Server"},
        {44, "Email"},
        {45, "Username"},
        {46, "Password"},
        {47, "Port"},
        {48, "Edit Mail Account"},
        {49, "Save Settings"},
        {50, "Ignore bigger"},
        {51, "Save Autodeleted Mails"},
        {52, "Autopilot interval"},
        {53, "Minutes"},
        {54, "Bytes"},
        {55, "Autopilot on at startup"},
        {56, "Ignore mails with more than "},
        {57, "Links"},
        {58, "Ignore mails with more than "},
        {59, "Colors"},
        {60, "Settings"},
        {68, "File       "},
        {69, "Edit     "},
        {70, "Settings"},
        {71, "Help"},
        {72, "Edit Accounts"},
        {75, "Import Addressbook"},
        {76, "Clear Log"},
        {77, "Get Update"},
        {78, "Exit"},
        {79, " Good"},
        {80, "Bad"},
        {81, "Select From-address and move to Good or Bad list"},
        {82, "Click word or line to edit"},
        {83, "&Show/Hide"},
        {84, "&Shutdown"},
        {85, save},
        {86, "From"},
        {87, "Subject"},
        {88, "To   "},
        {89, "Size"},
        {90, "Date"},
        {91, "From"},
        {92, "Subject"},
        {93, "To   "},
        {94, "Size"},
        {95, "Date"},
        {96, "Language"},
        {97, "Check Alias"},
        {98, "Import Mail Contacts"},
        {99, "Import Addressbook"},
        {100, "Read"},
        {101, "Delete selected"},
        {102, "Save"},
        {103, "Form4"},
        {104, "Autopilot log"},
        {105, "Autopilot log, click on mail to read."},
        {106, "Mail Message"},
        {107, "View Text"},
        {108, "View Html"},
        {184, "Sender is on your friends list"},
        {205, "Clean mails"},
        {206, "Disconnect"},
        {207, "Undelete"},
        {208, "View Log"},
        {209, "Backup"},
        {210, "Autopilot off"},
    };
    // Each case is named "row N", so a failure names the row directly.
    for (const auto& [row, text] : rows)
        QTest::addRow("row %d", row) << row << text;
}

void TestI18n::englishFileHasFixedTexts() {
    QFETCH(int, row);
    QFETCH(QByteArray, text);
    // Static, so en.csv is loaded and Setlang called once for all data rows instead of once per
    // row.
    static const LanguageTable english = EnglishTexts();
    QCOMPARE(Text(english, row), text);
}

// Each binding that records a design-time caption must get exactly that caption from en.csv.
// Bindings with an empty DesignText are skipped and so are not checked.
void TestI18n::englishFileMatchesRowMapDesignTexts() {
    const LanguageTable english = EnglishTexts();
    for (const RowBinding& binding : RowMap()) {
        if (binding.DesignText.empty()) continue;
        QVERIFY2(english.LanguageText(binding.Row) == binding.DesignText,
                 qPrintable(QStringLiteral("row %1").arg(binding.Row)));
    }
}

// Each case lists parts in order. An int part is a row read from en.csv and a byte-array part is
// inserted as is. The test joins them and expects the full sentence, so the blanks around each
// inserted value must live inside the English texts.
void TestI18n::englishTextsJoinWithNumbers_data() {
    // Status texts are built by joining texts and numbers with nothing between.
    QTest::addColumn<QList<QVariant>>("parts");  // int = language text, QByteArray = inserted value
    QTest::addColumn<QByteArray>("expected");
    auto row = [](int n) { return QVariant(n); };
    auto value = [](const char* v) { return QVariant(QByteArray(v)); };
    // For this sentence to come out, row 123 must be "Reading mail " and row 124 must be " of ",
    // because "Reading mail " + "3" + " of " + "12" gives "Reading mail 3 of 12".
    QTest::newRow("reading progress")
        << QList<QVariant>{row(123), value("3"), row(124), value("12")} << QByteArray("Reading mail 3 of 12");
    QTest::newRow("connecting") << QList<QVariant>{row(117), value("anna")}
                                << QByteArray("Connecting as anna");
    QTest::newRow("connected") << QList<QVariant>{row(118), value("12"), row(119)}
                               << QByteArray("Connected: 12 mails in the mailbox.");
    // Row 127 closes the scan, delete and move sentences, so it must read " mails." with its
    // leading blank: "Checked " + "12" + " mails." gives the expected text.
    QTest::newRow("scan done") << QList<QVariant>{row(126), value("12"), row(127)}
                               << QByteArray("Done. Checked 12 mails.");
    QTest::newRow("delete run") << QList<QVariant>{row(134), value("3"), row(127)}
                                << QByteArray("Marked for deletion: 3 mails.");
    QTest::newRow("deleting one") << QList<QVariant>{row(133), value("5")}
                                  << QByteArray("Marked for deletion: mail number 5");
    QTest::newRow("moved") << QList<QVariant>{row(136), value("2"), row(127)}
                           << QByteArray("Moved: 2 mails.");
    QTest::newRow("account delete") << QList<QVariant>{row(132), value("2")}
                                    << QByteArray("Delete request for account number 2");
    QTest::newRow("good word added") << QList<QVariant>{row(160), value("7"), row(163)}
                                     << QByteArray("Added to your good words. Entries in the list: 7.");
    QTest::newRow("alias added") << QList<QVariant>{row(165), value("2"), row(166)}
                                 << QByteArray("Added to your aliases. Entries in the list before: 2.");
    QTest::newRow("bad word added") << QList<QVariant>{row(167), value("4"), row(169)}
                                    << QByteArray("Added to your bad words. Entries in the list: 4.");
    QTest::newRow("session error") << QList<QVariant>{row(138), value("-ERR no such message")}
                                   << QByteArray("Mail server error: -ERR no such message");
}

void TestI18n::englishTextsJoinWithNumbers() {
    QFETCH(QList<QVariant>, parts);
    QFETCH(QByteArray, expected);
    static const LanguageTable english = EnglishTexts();
    QByteArray joined;
    for (const QVariant& part : parts)
        joined += part.typeId() == QMetaType::Int ? Text(english, part.toInt()) : part.toByteArray();
    QCOMPARE(joined, expected);
}

// Three checks. The fifteen reason texts at rows 184..198 must all differ. Every row except the
// unread one must hold non-blank text. Rows 109..113 must start with "Level 4" down to "Level 0".
void TestI18n::englishInterfaceTextsAreFilled() {
    const LanguageTable english = EnglishTexts();
    QSet<QByteArray> reasons;
    // Codes 0..14 map to rows 184..198. A set size of 15 proves that no two reason codes share a
    // text.
    for (int code = 0; code <= 14; ++code)
        reasons.insert(Text(english, 184 + code));
    QCOMPARE(reasons.size(), 15);  // every reason code explains itself differently

    // trimmed() makes a row holding only blanks count as empty too.
    for (int n = 1; n <= LanguageTable::RowCount; ++n) {
        if (n == LanguageTable::UnreadRow) continue;
        const QByteArray text = Text(english, n);
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(QStringLiteral("row %1 is empty").arg(n)));
    }
    // Spam level descriptions name their level: positions 0..4 are levels 4..0.
    for (int position = 0; position <= 4; ++position)
        QVERIFY(Text(english, 109 + position).startsWith("Level " + QByteArray::number(4 - position)));
}

// One data row per known language other than English whose file exists in the source data folder.
// Languages without a shipped file are not tested.
void TestI18n::shippedLanguageFileFollowsEnglish_data() {
    QTest::addColumn<QString>("path");
    for (const LanguageInfo& language : Languages()) {
        // FileName is a string view that need not end in a null byte, so it is converted with an
        // explicit length.
        const QString path = QStringLiteral(VELTRIX_SOURCE_DIR "/data/") +
                             QString::fromLatin1(language.FileName.data(), language.FileName.size());
        if (language.Code != "en" && QFile::exists(path))
            QTest::newRow(std::string(language.Code).c_str()) << path;
    }
}

void TestI18n::shippedLanguageFileFollowsEnglish() {
    QFETCH(QString, path);
    // The same layout as en.csv: CR LF lines, UTF-8, every value quoted.
    const QByteArray bytes = ReadAll(path);
    QVERIFY(bytes.startsWith("\"Text\"\r\n"));
    QCOMPARE(bytes.count("\r\n"), LanguageTable::RowCount + 1);
    QCOMPARE(bytes.count('\n'), LanguageTable::RowCount + 1);
    QCOMPARE(bytes.count('\r'), LanguageTable::RowCount + 1);
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(QString::fromUtf8(bytes).toUtf8() == bytes);
    // The round trip through the engine must reproduce the file exactly, which holds only when
    // every value is quoted and each line ends in CR LF.
    TMlb2 table;
    table.Separator = ',';
    QVERIFY(table.LoadCsv(path.toStdString()));
    QCOMPARE(table.RecordCount(), LanguageTable::RowCount);
    QCOMPARE(QByteArray::fromStdString(table.ToCsv()), bytes);

    // Each row keeps what the program relies on: a text wherever English has
    // one, the blanks that join it to numbers and pad captions, the menu
    // accelerator, and the names that are never translated.
    LanguageTable translated;
    translated.LoadCsv(path.toStdString());
    translated.Setlang();
    static const LanguageTable english = EnglishTexts();
    // For every row except the unread one, a translation may change the words but must agree with
    // English on being empty, on a leading blank, on a trailing blank, on the number of '&'
    // accelerator marks and on the presence of each fixed token.
    for (int n = 1; n <= LanguageTable::RowCount; ++n) {
        if (n == LanguageTable::UnreadRow) continue;
        const QByteArray en = Text(english, n);
        const QByteArray text = Text(translated, n);
        // The failure message carries the row number and the translated text, so a bad row is easy
        // to find in the file.
        const QByteArray where = "row " + QByteArray::number(n) + ": \"" + text + "\"";
        QVERIFY2(text.isEmpty() == en.isEmpty(), where.constData());
        // Edge blanks matter because texts are joined to numbers with nothing between them, as
        // englishTextsJoinWithNumbers shows. A dropped blank would run a word into a number.
        QVERIFY2(text.startsWith(' ') == en.startsWith(' '), where.constData());
        QVERIFY2(text.endsWith(' ') == en.endsWith(' '), where.constData());
        QVERIFY2(text.count('&') == en.count('&'), where.constData());
        // Each token must appear in the translation exactly when it appears in English, so a token
        // dropped or added on any row fails.
        for (const char* kept :
             {"Veltrix", "POP3", "***", "Return-Path", "X-Spam-Level", "HELO", "@example.com"})
            QVERIFY2(text.contains(kept) == en.contains(kept), where.constData());
    }
    // The same distinctness check as for English, so a translation cannot give two reason codes
    // the same text.
    QSet<QByteArray> reasons;
    for (int code = 0; code <= 14; ++code)
        reasons.insert(Text(translated, 184 + code));
    QCOMPARE(reasons.size(), 15);
}

// RowMap must be sorted and within 1..RowCount. It must avoid interface-text rows, the reserved
// rows 61..67 and the unread row. Each binding must name both a window and a control.
void TestI18n::rowMapIsConsistent() {
    int previous = 0;
    for (const RowBinding& binding : RowMap()) {
        // Starting from 0 and requiring each row to be strictly greater than the last also rules
        // out two bindings for one row.
        QVERIFY2(binding.Row > previous, qPrintable(QStringLiteral("row %1 out of order").arg(binding.Row)));
        previous = binding.Row;
        QVERIFY(binding.Row >= 1 && binding.Row <= LanguageTable::RowCount);
        QVERIFY(!IsInterfaceTextRow(binding.Row));
        QVERIFY(binding.Row < 61 || binding.Row > 67);  // reserved, never applied
        QVERIFY(binding.Row != LanguageTable::UnreadRow);
        QVERIFY(!binding.Window.empty() && !binding.Control.empty());
    }
    // Every row is either applied, kept as an interface text, reserved or unread.
    int applied = static_cast<int>(RowMap().size());
    int kept = 0;
    for (int n = 1; n <= LanguageTable::RowCount; ++n)
        kept += IsInterfaceTextRow(n) ? 1 : 0;
    // The 7 counts rows 61..67 and the 1 counts UnreadRow, the two groups excluded from the
    // bindings above.
    QCOMPARE(applied + kept + 7 + 1, LanguageTable::RowCount);
}

// Each language has a code, a display name and a file name. The twelve rows here match the count
// checked in unknownCodesAndNamesAreRejected.
void TestI18n::codesMapBothWays_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("en") << QByteArray("en") << QByteArray("US/English") << QByteArray("en.csv");
    QTest::newRow("sv") << QByteArray("sv") << QByteArray("Swedish") << QByteArray("sv.csv");
    QTest::newRow("fr") << QByteArray("fr") << QByteArray("French") << QByteArray("fr.csv");
    QTest::newRow("de") << QByteArray("de") << QByteArray("German") << QByteArray("de.csv");
    QTest::newRow("dk") << QByteArray("dk") << QByteArray("Danish") << QByteArray("dk.csv");
    QTest::newRow("no") << QByteArray("no") << QByteArray("Norwegian") << QByteArray("no.csv");
    QTest::newRow("fi") << QByteArray("fi") << QByteArray("Finnish") << QByteArray("fi.csv");
    QTest::newRow("es") << QByteArray("es") << QByteArray("Spanish") << QByteArray("es.csv");
    QTest::newRow("it") << QByteArray("it") << QByteArray("Italian") << QByteArray("it.csv");
    QTest::newRow("ja") << QByteArray("ja") << QByteArray("Japanese") << QByteArray("ja.csv");
    QTest::newRow("tr") << QByteArray("tr") << QByteArray("Turkish") << QByteArray("tr.csv");
    QTest::newRow("ar") << QByteArray("ar") << QByteArray("Arabic") << QByteArray("ar.csv");
}

void TestI18n::codesMapBothWays() {
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, file);
    // Lookup by code returns a pointer into the language list, and lookup by display name must
    // return the same pointer. This shows that the name leads back to the same entry.
    const LanguageInfo* byCode = LanguageByCode(code.toStdString());
    QVERIFY(byCode);
    QCOMPARE(QByteArray(byCode->DisplayName.data(), byCode->DisplayName.size()), name);
    QCOMPARE(QByteArray(byCode->FileName.data(), byCode->FileName.size()), file);
    QCOMPARE(LanguageByDisplayName(name.toStdString()), byCode);

    QTemporaryDir dir;
    // The expected path is the folder, then "/data/", then the file name. It is expected even
    // though this temporary folder holds no data files at all.
    LanguageSwitch languages(dir.path().toStdString());
    QCOMPARE(QByteArray::fromStdString(languages.LanguageFileFor(code.toStdString())),
             dir.path().toUtf8() + "/data/" + file);
}

void TestI18n::unknownCodesAndNamesAreRejected() {
    // Exactly twelve languages. Lookups are exact: upper case, a trailing blank and near-miss
    // codes or names are all rejected.
    QCOMPARE(Languages().size(), std::size_t(12));
    for (const char* code : {"", "xx", "EN", "en ", "se", "us"})
        QVERIFY2(!LanguageByCode(code), code);
    for (const char* name : {"", "English", "us/english", "US/English ", "Deutsch"})
        QVERIFY2(!LanguageByDisplayName(name), name);
}

// The route depends on both the code and the moment. en, sv and fr use Flag at both moments, it
// uses Flag on paint but LoadIfInstalled after saving, de and ar use LoadIfInstalled at both
// moments, and codes outside the list get Nothing.
void TestI18n::applyRouteFollowsCodeAndMoment_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<ApplyRoute>("onPaint");
    QTest::addColumn<ApplyRoute>("afterSave");
    QTest::newRow("en") << QByteArray("en") << ApplyRoute::Flag << ApplyRoute::Flag;
    QTest::newRow("sv") << QByteArray("sv") << ApplyRoute::Flag << ApplyRoute::Flag;
    QTest::newRow("fr") << QByteArray("fr") << ApplyRoute::Flag << ApplyRoute::Flag;
    QTest::newRow("it") << QByteArray("it") << ApplyRoute::Flag << ApplyRoute::LoadIfInstalled;
    QTest::newRow("de") << QByteArray("de") << ApplyRoute::LoadIfInstalled << ApplyRoute::LoadIfInstalled;
    QTest::newRow("ar") << QByteArray("ar") << ApplyRoute::LoadIfInstalled << ApplyRoute::LoadIfInstalled;
    QTest::newRow("unknown") << QByteArray("xx") << ApplyRoute::Nothing << ApplyRoute::Nothing;
    QTest::newRow("empty") << QByteArray() << ApplyRoute::Nothing << ApplyRoute::Nothing;
}

void TestI18n::applyRouteFollowsCodeAndMoment() {
    QFETCH(QByteArray, code);
    QFETCH(ApplyRoute, onPaint);
    QFETCH(ApplyRoute, afterSave);
    QCOMPARE(ApplyRouteFor(code.toStdString(), ApplyMoment::Paint), onPaint);
    QCOMPARE(ApplyRouteFor(code.toStdString(), ApplyMoment::SaveSettings), afterSave);
    // The flag values Am and It map to the codes "en" and "it".
    QCOMPARE(FlagCode(LanguageFlag::Am), std::string_view("en"));
    QCOMPARE(FlagCode(LanguageFlag::It), std::string_view("it"));
}

// LanguageText is empty before any load. It stays empty after LoadCsv until Setlang runs, and it
// is empty for any row outside 1..RowCount, negative numbers included.
void TestI18n::languageTextIsEmptyOutOfRangeAndBeforeSetlang() {
    LanguageTable table;
    QVERIFY(!table.IsLoaded());
    QVERIFY(table.LanguageText(144).empty());
    QVERIFY(table.LoadCsv(kEnglishFile));
    QVERIFY(table.IsLoaded());
    QVERIFY(table.LanguageText(144).empty());  // loading alone changes no text
    table.Setlang();
    QCOMPARE(table.LanguageText(144), std::string("Settings saved."));
    for (int n : {-1, 0, LanguageTable::RowCount + 1, 1000})
        QVERIFY2(table.LanguageText(n).empty(), qPrintable(QString::number(n)));
}

// With only 150 records, rows past the last record read that last record's text instead of an
// empty string. For example row 198 gives "row 150".
void TestI18n::shortFileRepeatsItsLastRecord() {
    QTemporaryDir dir;
    const QString path = dir.filePath("short.csv");
    QVERIFY(WriteFile(path, NumberedLanguageFile(150, "row")));
    LanguageTable table;
    QVERIFY(table.LoadCsv(path.toStdString()));
    table.Setlang();
    QCOMPARE(Text(table, 1), Numbered("row", 1));
    QCOMPARE(Text(table, 150), Numbered("row", 150));
    for (int n : {151, 184, 198, 211, 221})
        QCOMPARE(Text(table, n), Numbered("row", 150));
}

// With 221 records, row 74 stays empty while rows 73 and 75 carry their own records, so the texts
// after row 74 are not shifted by one.
void TestI18n::rowSeventyFourIsNeverRead() {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.csv");
    QVERIFY(WriteFile(path, NumberedLanguageFile(221, "row")));
    LanguageTable table;
    QVERIFY(table.LoadCsv(path.toStdString()));
    table.Setlang();
    QVERIFY(table.LanguageText(74).empty());
    QCOMPARE(Text(table, 73), Numbered("row", 73));
    QCOMPARE(Text(table, 75), Numbered("row", 75));
    QCOMPARE(Text(table, 221), Numbered("row", 221));
}

// The field is named Caption instead of Text. Loading still succeeds, but after Setlang every row
// reads empty.
void TestI18n::fileWithoutTextFieldGivesEmptyTexts() {
    QTemporaryDir dir;
    const QString path = dir.filePath("other.csv");
    QVERIFY(WriteFile(path, NumberedLanguageFile(221, "row", "Caption")));
    LanguageTable table;
    QVERIFY(table.LoadCsv(path.toStdString()));
    table.Setlang();
    for (int n : {1, 109, 184, 221})
        QVERIFY(table.LanguageText(n).empty());
}

// A failed LoadCsv returns false yet leaves the table loaded with the previous file's data, so a
// second Setlang still gives the English texts.
void TestI18n::failedLoadKeepsPreviousLanguage() {
    QTemporaryDir dir;
    LanguageTable table;
    QVERIFY(table.LoadCsv(kEnglishFile));
    table.Setlang();
    QVERIFY(!table.LoadCsv(dir.filePath("missing.csv").toStdString()));
    QVERIFY(table.IsLoaded());
    table.Setlang();
    QCOMPARE(table.LanguageText(184), std::string("Sender is on your friends list"));
}

namespace {

// A program folder with data/conf.csv holding "Lng" and optional language files.
struct ProgramFolder {
    // Temporary folder that plays the program folder. It is removed when the fixture is destroyed.
    QTemporaryDir dir;
    // The settings table kept in memory. SelectFlag receives it together with confFile and saves
    // it when the code changes.
    TMlb2 conf;
    std::string confFile;

    // Writes a one-record conf.csv with Hint set to "on" and Lng set to the given code. Hint lets
    // tests see that storing a new code keeps the other fields. A failed save stops the whole run,
    // since every later check would read a missing file.
    explicit ProgramFolder(const char* lng) {
        QDir(dir.path()).mkdir("data");
        confFile = DataPath("conf.csv").toStdString();
        conf.Separator = ',';
        conf.AddField("Hint");
        conf.AddField("Lng");
        conf.AppendRecord();
        // Records are numbered from 1, as the reads in StoredLng also assume.
        conf.GoToRecord(1);
        conf.SetFieldValue("Hint", "on");
        conf.SetFieldValue("Lng", lng);
        if (!conf.SaveCsv(confFile)) qFatal("cannot write %s", confFile.c_str());
    }
    QString DataPath(const QString& name) const { return dir.filePath("data/" + name); }
    // Writes data/<code>.csv with 221 numbered records, so row n reads "<prefix> n". A failing
    // QVERIFY here returns only from this helper, and the calling test goes on.
    void AddLanguage(const char* code, const QByteArray& prefix) {
        QVERIFY(WriteFile(DataPath(QString(code) + ".csv"), NumberedLanguageFile(221, prefix)));
    }
    // Reads conf.csv again from disk instead of the in-memory conf, so it shows only what was
    // actually saved.
    QByteArray StoredLng() const {
        TMlb2 stored;
        stored.Separator = ',';
        stored.LoadCsv(confFile);
        stored.GoToRecord(1);
        return QByteArray::fromStdString(stored.GetFieldValue("Lng"));
    }
    std::string Folder() const { return dir.path().toStdString(); }
};

}  // namespace

// Reselecting the current code reloads its file without writing conf.csv. A new code is stored,
// its file path recorded and its texts loaded.
void TestI18n::flagStoresOnlyAChangedCode() {
    ProgramFolder program("en");
    program.AddLanguage("en", "english");
    program.AddLanguage("sv", "svenska");
    LanguageSwitch languages(program.Folder());
    languages.StartUp("en");

    // The same code reloads and re-applies but leaves conf.csv alone.
    QVERIFY(QFile::remove(QString::fromStdString(program.confFile)));
    QVERIFY(languages.SelectFlag("en", program.conf, program.confFile));
    // conf.csv was deleted just before, so its absence proves that reselecting "en" wrote nothing.
    QVERIFY(!QFile::exists(QString::fromStdString(program.confFile)));
    QCOMPARE(Text(languages.Table, 144), Numbered("english", 144));

    QVERIFY(languages.SelectFlag("sv", program.conf, program.confFile));
    QCOMPARE(languages.Language, std::string("sv"));
    // Only a save by this call can have brought conf.csv back, now holding "sv" and written from
    // the in-memory table.
    QCOMPARE(program.StoredLng(), QByteArray("sv"));
    QCOMPARE(QByteArray::fromStdString(languages.LanguageFile), program.DataPath("sv.csv").toUtf8());
    QCOMPARE(Text(languages.Table, 144), Numbered("svenska", 144));
    // The switch's own LanguageText gives the same texts as its Table.
    QCOMPARE(languages.LanguageText(5), Numbered("svenska", 5).toStdString());

    // The other settings of the record survive.
    TMlb2 stored;
    stored.Separator = ',';
    QVERIFY(stored.LoadCsv(program.confFile));
    stored.GoToRecord(1);
    QCOMPARE(stored.GetFieldValue("Hint"), std::string("on"));
}

// Selecting a language whose file is missing still succeeds and stores the code.
void TestI18n::flagWithMissingFileKeepsPreviousTexts() {
    ProgramFolder program("en");
    program.AddLanguage("en", "english");
    LanguageSwitch languages(program.Folder());
    languages.StartUp("en");

    // No file ever loaded: every text is empty, the choice is still stored.
    QVERIFY(languages.SelectFlag("fr", program.conf, program.confFile));
    QVERIFY(languages.LanguageText(144).empty());
    QCOMPARE(program.StoredLng(), QByteArray("fr"));

    // Selecting en loads en.csv. The switch to it then finds no it.csv, yet the English texts
    // stay, because a failed load leaves the previous file in the table, while the code still
    // becomes "it".
    QVERIFY(languages.SelectFlag("en", program.conf, program.confFile));
    QVERIFY(languages.SelectFlag("it", program.conf, program.confFile));
    QCOMPARE(languages.Language, std::string("it"));
    QCOMPARE(Text(languages.Table, 144), Numbered("english", 144));
}

// LoadIfInstalled reports NotInstalled and keeps the current texts while de.csv is missing. Once
// the file exists it applies the German texts.
void TestI18n::loadIfInstalledReportsMissingFile() {
    ProgramFolder program("de");
    program.AddLanguage("en", "english");
    LanguageSwitch languages(program.Folder());
    languages.StartUp("en");
    QVERIFY(languages.SelectFlag("en", program.conf, program.confFile));

    // Choosing by display name only sets the code. LoadIfInstalled then looks for that code's
    // file.
    QVERIFY(languages.ChooseDisplayName("German"));
    QCOMPARE(languages.LoadIfInstalled(), ApplyResult::NotInstalled);
    QCOMPARE(Text(languages.Table, 144), Numbered("english", 144));

    program.AddLanguage("de", "deutsch");
    QCOMPARE(languages.LoadIfInstalled(), ApplyResult::Applied);
    QCOMPARE(Text(languages.Table, 144), Numbered("deutsch", 144));
    QCOMPARE(program.StoredLng(), QByteArray("de"));  // never written here; the fixture's value
}

// A display-name choice changes the code but neither loads texts nor writes conf.csv. An unknown
// name returns false and leaves the code as it was.
void TestI18n::comboChoiceChangesCodeOnly() {
    ProgramFolder program("en");
    program.AddLanguage("sv", "svenska");
    LanguageSwitch languages(program.Folder());
    languages.StartUp("en");

    QVERIFY(languages.ChooseDisplayName("Swedish"));
    QCOMPARE(languages.Language, std::string("sv"));
    QVERIFY(languages.LanguageText(144).empty());
    QCOMPARE(program.StoredLng(), QByteArray("en"));

    // A rejected name leaves the code from the previous choice in place.
    QVERIFY(!languages.ChooseDisplayName("Klingon"));
    QCOMPARE(languages.Language, std::string("sv"));
}

// ApplyStored follows ApplyRouteFor for the current code and moment.
void TestI18n::applyStoredDispatchesByCode() {
    ProgramFolder program("en");
    program.AddLanguage("en", "english");
    LanguageSwitch languages(program.Folder());
    languages.StartUp("en");
    // "en" on paint takes the Flag route, which loads en.csv.
    QCOMPARE(languages.ApplyStored(ApplyMoment::Paint), ApplyResult::Applied);
    QCOMPARE(Text(languages.Table, 211), Numbered("english", 211));

    // Italian without it.csv: silent on repaint, reported after saving.
    QVERIFY(languages.ChooseDisplayName("Italian"));
    // After saving, "it" takes the LoadIfInstalled route, which reports the missing it.csv and
    // stores nothing.
    QCOMPARE(languages.ApplyStored(ApplyMoment::SaveSettings), ApplyResult::NotInstalled);
    QCOMPARE(program.StoredLng(), QByteArray("en"));
    // The repaint acts as the flag, but the code already is "it": only saving
    // the settings stores a combo box choice.
    QCOMPARE(languages.ApplyStored(ApplyMoment::Paint), ApplyResult::Applied);
    // The flag route with a missing it.csv still reports Applied and keeps the English texts.
    QCOMPARE(program.StoredLng(), QByteArray("en"));
    QCOMPARE(Text(languages.Table, 211), Numbered("english", 211));

    // For a code outside the list, both moments return Nothing and conf.csv keeps its value.
    languages.Language = "xx";
    QCOMPARE(languages.ApplyStored(ApplyMoment::Paint), ApplyResult::Nothing);
    QCOMPARE(languages.ApplyStored(ApplyMoment::SaveSettings), ApplyResult::Nothing);
    QCOMPARE(program.StoredLng(), QByteArray("en"));
}

// The program folder is given with a trailing slash. The expected LanguageFile is the folder
// joined to "/data" with no doubled slash and no file name, and the table stays unloaded.
void TestI18n::startUpWithUnknownCodeHasNoFileName() {
    ProgramFolder program("xx");
    LanguageSwitch languages(program.Folder() + "/");
    languages.StartUp("xx");
    QCOMPARE(QByteArray::fromStdString(languages.LanguageFile), program.dir.path().toUtf8() + "/data");
    QVERIFY(!languages.Table.IsLoaded());
}

// The program folder has no sv.csv, so StartUp points LanguageFile at the install folder's copy.
void TestI18n::installFolderSuppliesMissingFiles() {
    ProgramFolder program("sv");
    ProgramFolder install("en");
    install.AddLanguage("sv", "shipped");
    LanguageSwitch languages(program.Folder(), install.Folder());
    languages.StartUp("sv");
    QCOMPARE(QByteArray::fromStdString(languages.LanguageFile), install.DataPath("sv.csv").toUtf8());

    // A file in the program folder's own data/ wins over the shipped one.
    program.AddLanguage("sv", "own");
    // Reselecting "sv" looks up the file again and now finds the program folder's own copy, whose
    // texts win.
    QVERIFY(languages.SelectFlag("sv", program.conf, program.confFile));
    QCOMPARE(Text(languages.Table, 144), Numbered("own", 144));
}

// Runs the tests with a core application and no GUI. The .moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestI18n)
#include "test_i18n.moc"
