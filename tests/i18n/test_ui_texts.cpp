// Every text the window shows comes from the language files. The rule, over
// the sources of src/ui with comments and #include lines left out: a string
// literal that holds a letter is a shown text, and so a fault, unless
//   - it is a name: one run of ASCII letters, digits and _ . : ; ( / # @ % + -
//     without a blank (object names, properties, icons, file names, schemes),
//     and the statement around it passes nothing to a control or a message
//     (setText, setToolTip, ShowStatus, addAction, ... below), or it names the
//     control whose language row DesignCaption looks up;
//   - it is a style sheet (a rule in braces or "name: value;") or the markup
//     around a help text (it starts with '<');
//   - it stands in a statement that builds a regular expression, or one that
//     writes to the developer's warning output (qWarning and its kin);
//   - it is on the short allow-list below.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Literal {
    int Line;
    QString Text;       // the literal's characters as written, without quotes
    QString Statement;  // the source from the statement's start to the literal
};

// Calls whose string arguments a user reads.
const QRegularExpression& ShownTextCall() {
    static const QRegularExpression call(QStringLiteral(
        "\\b(setText|setPlainText|setHtml|setToolTip|setWindowTitle|setPlaceholderText|setStatusTip|"
        "setWhatsThis|setHorizontalHeaderLabels|setVerticalHeaderLabels|addItem|addItems|insertItem|"
        "addAction|addMenu|ShowStatus|ShowError|ShowFailure|ShowMessage|showMessage|QuestionDisplay|"
        "ErrorDisplay|ShowMessageBox|AskYesNo|critical|warning|information|question|QMessageBox|"
        "QPushButton|QLabel|QCheckBox|QAction|QMenu)\\s*\\("));
    return call;
}

bool IsName(const QString& text) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.:;(/#@%+-]+$"));
    return name.match(text).hasMatch();
}

bool IsStyleOrMarkup(const QString& text) {
    static const QRegularExpression declaration(QStringLiteral("^\\s*([a-z-]+\\s*:\\s*[^;{}]+;\\s*)+$"));
    static const QRegularExpression rule(QStringLiteral("\\{[^{}]*:[^{}]*\\}"));
    return text.trimmed().startsWith(u'<') || declaration.match(text).hasMatch() ||
           rule.match(text).hasMatch();
}

bool HasLetter(const QString& text) {
    // Escapes (\n, \x{2028}) are not letters of the text.
    static const QRegularExpression escape(
        QStringLiteral("\\\\(x\\{[0-9a-fA-F]+\\}|x[0-9a-fA-F]+|u[0-9a-fA-F]{4}|.)"));
    const QString plain = QString(text).remove(escape);
    return std::any_of(plain.cbegin(), plain.cend(), [](QChar c) { return c.isLetter(); });
}

// Literals that are no texts to translate, each with its reason.
struct Allowed {
    const char* File;  // file name under src/ui, or "*" for every file
    const char* Text;
};
constexpr Allowed kAllowed[] = {
    // The product's name is the same in every language.
    {"*", "Veltrix"},
    // Letters only: the English captions lend a mnemonic letter to captions without one.
    {"mainwindow_keyboard.cpp", "Clean mails"},
    {"mainwindow_keyboard.cpp", "Disconnect"},
    {"mainwindow_keyboard.cpp", "Delete selected"},
    {"mainwindow_keyboard.cpp", "Hints"},
};

// The row map is the table of the language rows: its texts are what a control
// shows before a language is applied, and the language tests check them.
constexpr const char* kRowTableFile = "rowmap.cpp";

bool IsAllowed(const QString& file, const QString& text) {
    return std::any_of(std::begin(kAllowed), std::end(kAllowed), [&](const Allowed& allowed) {
        return (QLatin1String(allowed.File) == QLatin1String("*") || file == QLatin1String(allowed.File)) &&
               text == QString::fromUtf8(allowed.Text);
    });
}

// The string literals of a C++ source, comments and #include lines skipped.
std::vector<Literal> StringLiterals(const QString& source) {
    std::vector<Literal> found;
    int line = 1;
    qsizetype statementStart = 0;
    const qsizetype size = source.size();
    auto at = [&](qsizetype i) { return i < size ? source[i] : QChar(); };
    auto countLines = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < size; ++k)
            line += source[k] == u'\n' ? 1 : 0;
    };
    bool lineStart = true;
    qsizetype lastEnd = -1;
    for (qsizetype i = 0; i < size;) {
        const QChar c = source[i];
        if (lineStart && c == u'#') {  // a preprocessor line
            while (i < size && source[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'\n') {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (!c.isSpace()) lineStart = false;
        if (c == u'/' && at(i + 1) == u'/') {
            while (i < size && source[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && at(i + 1) == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? size : end + 2;
            countLines(i, stop);
            i = stop;
            continue;
        }
        if (c == u';' || c == u'{' || c == u'}') {
            statementStart = i + 1;
            ++i;
            continue;
        }
        if (c == u'\'') {
            // A digit separator (1'000) is no character literal.
            if (i > 0 && source[i - 1].isDigit()) {
                ++i;
                continue;
            }
            qsizetype k = i + 1;
            while (k < size && source[k] != u'\'' && source[k] != u'\n')
                k += source[k] == u'\\' ? 2 : 1;
            i = k + 1;
            continue;
        }
        if (c == u'"') {
            const int startLine = line;
            const bool raw = i > 0 && source[i - 1] == u'R';
            qsizetype end;
            QString text;
            if (raw) {
                const qsizetype open = source.indexOf(u'(', i);
                const QString close = u')' + source.mid(i + 1, open - i - 1) + u'"';
                end = source.indexOf(close, open);
                if (end < 0) end = size;
                text = source.mid(open + 1, end - open - 1);
                countLines(i, end);
                end += close.size();
            } else {
                qsizetype k = i + 1;
                while (k < size && source[k] != u'"' && source[k] != u'\n')
                    k += source[k] == u'\\' ? 2 : 1;
                text = source.mid(i + 1, k - i - 1);
                end = k + 1;
            }
            // "a" "b" is one literal.
            if (!found.empty() && lastEnd >= 0 && source.mid(lastEnd, i - lastEnd).trimmed().isEmpty())
                found.back().Text += text;
            else
                found.push_back({startLine, text, source.mid(statementStart, i - statementStart)});
            i = end;
            lastEnd = end;
            continue;
        }
        ++i;
    }
    return found;
}

// The literals of one source that break the rule, as "file:line: \"text\"".
QStringList ShownLiterals(const QString& file, const QString& source) {
    QStringList faults;
    if (file == QLatin1String(kRowTableFile)) return faults;
    // Patterns and the developer's output are no texts of the window.
    static const QRegularExpression pattern(
        QStringLiteral("\\bQRegularExpression\\b|\\bq(Debug|Info|Warning|Critical)\\s*\\("));
    for (const Literal& literal : StringLiterals(source)) {
        if (!HasLetter(literal.Text) || IsAllowed(file, literal.Text)) continue;
        static const QRegularExpression lookup(
            QStringLiteral("\\bDesignCaption\\s*\\(\\s*(\"[^\"]*\"\\s*,\\s*)?$"));
        const bool shownCall = ShownTextCall().match(literal.Statement).hasMatch() &&
                               !lookup.match(literal.Statement).hasMatch();
        if (IsName(literal.Text) && !shownCall) continue;
        if (IsStyleOrMarkup(literal.Text) || pattern.match(literal.Statement).hasMatch()) continue;
        faults << QStringLiteral("%1:%2: \"%3\"").arg(file).arg(literal.Line).arg(literal.Text);
    }
    return faults;
}

}  // namespace

class TestUiTexts : public QObject {
    Q_OBJECT

private slots:
    void ruleTellsTextsFromNames_data();
    void ruleTellsTextsFromNames();
    void windowShowsOnlyLanguageTexts();
};

void TestUiTexts::ruleTellsTextsFromNames_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("shown");  // the literals the rule reports
    const QStringList none;
    QTest::newRow("caption of one word") << "b->setText(\"Stop\");" << QStringList{"Stop"};
    QTest::newRow("words joined to a value")
        << "ShowStatus(QStringLiteral(\"Cannot write \") + path);" << QStringList{"Cannot write "};
    QTest::newRow("words outside any call")
        << "const QString t = \"unknown error\";" << QStringList{"unknown error"};
    QTest::newRow("button made with its caption")
        << "auto* b = new QPushButton(QStringLiteral(\"Stop\"), bar);" << QStringList{"Stop"};
    QTest::newRow("menu entry") << "menu->addAction(\"&Show/Hide\");" << QStringList{"&Show/Hide"};
    QTest::newRow("second argument of a multi-line call")
        << "ShowError(path +\n   QStringLiteral(\"; the log was not cleared\"));"
        << QStringList{"; the log was not cleared"};
    QTest::newRow("a script without blanks")
        << "File->setText(u8\"\u30d5\u30a1\u30a4\u30eb\");" << QStringList{"\u30d5\u30a1\u30a4\u30eb"};
    QTest::newRow("after a quote character")
        << "q = u'\"'; w->setToolTip(\"remote image blocked\");" << QStringList{"remote image blocked"};
    QTest::newRow("object name and property")
        << "w->setObjectName(\"TForm1\"); w->setProperty(\"role\", \"side\");" << none;
    QTest::newRow("style sheet") << "w->setStyleSheet(\"color: #c9d3f2; font-size: 7pt;\");" << none;
    QTest::newRow("raw style sheet") << "const char* s = R\"(\n#A QLabel { color: #fff; }\n)\";" << none;
    QTest::newRow("markup prefix") << "const char* p = \"<p align=\\\"left\\\">\"\n  \"<b>\";" << none;
    QTest::newRow("adjacent pieces are one text")
        << "Ask(QStringLiteral(\"Send your \"\n \"password?\"));" << QStringList{"Send your password?"};
    QTest::newRow("regular expression")
        << "static const QRegularExpression r(QStringLiteral(\" \\\\(&[A-Z0-9]\\\\)\"));" << none;
    QTest::newRow("names of a language row's control")
        << "setWindowTitle(DesignCaption(\"TFormMsg\", \"Label1\"));" << none;
    QTest::newRow("developer's warning output")
        << "qWarning(\"A handler stopped with an exception: %s\", qPrintable(text));" << none;
    QTest::newRow("no letters") << "label->setText(QStringLiteral(\" (\") + n + \"%\");" << none;
    QTest::newRow("comments and includes")
        << "#include \"ui/words here.h\"\n// \"Quoted words\"\n/* \"more words\" */ int x;" << none;
    QTest::newRow("product name") << "tray->setToolTip(\"Veltrix\");" << none;
}

void TestUiTexts::ruleTellsTextsFromNames() {
    QFETCH(QString, source);
    QFETCH(QStringList, shown);
    QStringList expected;
    for (const QString& text : shown)
        expected << text;
    QStringList reported;
    for (const QString& fault : ShownLiterals(QStringLiteral("fixture.cpp"), source))
        reported << fault.section(u'"', 1, -2);
    QCOMPARE(reported, expected);
}

void TestUiTexts::windowShowsOnlyLanguageTexts() {
    const QDir folder(QStringLiteral(VELTRIX_SOURCE_DIR "/src/ui"));
    QVERIFY(folder.exists());
    QStringList faults;
    int files = 0;
    for (const QString& name :
         folder.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        faults << ShownLiterals(name, QString::fromUtf8(file.readAll()));
        ++files;
    }
    QVERIFY(files > 0);
    for (const QString& fault : faults)
        qWarning("shown text outside the language files: %s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), "texts that bypass the language files (listed above)");
}

QTEST_GUILESS_MAIN(TestUiTexts)
#include "test_ui_texts.moc"
