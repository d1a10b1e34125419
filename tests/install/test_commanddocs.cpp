// The manual page and the bash completion name what the command line offers:
// every command, global option and list name, so neither falls behind when a
// command is added.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "cli/cli.h"
#include "lists/lists.h"

namespace {

// Checks that the bash completion script and the manual page name everything the command and list
// tables define. Complete runs bash with the completion script sourced, fills COMP_WORDS from the
// line and COMP_CWORD with the last word's index, calls _veltrix and returns the sorted COMPREPLY.
// CommandNames and ListNames read Commands() and AllLists(), so a new command or list fails these
// tests until the script and the page name it.
const QString kCompletion = QStringLiteral(VELTRIX_SOURCE_DIR "/data/completion/veltrix");

// What bash completion offers for a command line; the last word is the one
// being completed (empty after a trailing space).
QStringList Complete(const QString& line) {
    // A trailing space leaves an empty last word: "veltrix " gives {"veltrix", ""}, so the word
    // being completed is the empty one.
    QStringList words = line.split(' ');
    // With bash -c, "bash" becomes $0 and the script's path $1; after the shift, $@ holds only the
    // words, and $# - 1 is the last word's index.
    const QString script = QStringLiteral(
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _veltrix; "
        "printf '%s\\n' \"${COMPREPLY[@]}\"");
    QProcess bash;
    // The demo folder is where file-name completion looks, so "01-friend-" can complete to a mail
    // file there.
    bash.setWorkingDirectory(QStringLiteral(VELTRIX_SOURCE_DIR "/data/demo"));
    bash.start("bash", QStringList{"-c", script, "bash", kCompletion} + words);
    // The marker matches no expected list, including the empty one, so a failed bash run cannot
    // pass the "account numbers" case.
    if (!bash.waitForFinished() || bash.exitCode() != 0) return {"<bash failed>"};
    // An empty COMPREPLY still prints one newline; dropping empty parts turns it into an empty
    // list.
    QStringList offered = QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The expected lists are written sorted, so the script's order does not matter.
    offered.sort();
    return offered;
}

QStringList Sorted(QStringList words) {
    words.sort();
    return words;
}

QStringList CommandNames() {
    QStringList names;
    for (const Command& command : Commands())
        names << command.Name;
    return names;
}

QStringList ListNames() {
    QStringList names;
    for (const ListInfo& list : AllLists())
        names << QString::fromUtf8(list.CliName.data(), qsizetype(list.CliName.size()));
    return names;
}

const QStringList kGlobalOptions{"--home", "--demo", "--help", "--version"};

}  // namespace

class TestCommandDocs : public QObject {
    Q_OBJECT
private slots:
    void completionOffersEveryCommandAndList() {
        QCOMPARE(Complete("veltrix "), Sorted(CommandNames() + kGlobalOptions));
        // A global option and its value before the command must not change what is offered.
        QCOMPARE(Complete("veltrix --home /tmp "), Sorted(CommandNames() + kGlobalOptions));
        QCOMPARE(Complete("veltrix list "), Sorted(ListNames() + QStringList{"--help"}));
    }

    void completionFollowsTheWords_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("a command's start") << "veltrix cl" << QStringList{"classify", "clean"};
        QTest::newRow("scan options")
            << "veltrix scan --" << QStringList{"--account", "--help", "--level", "--why"};
        QTest::newRow("spam levels") << "veltrix --home /tmp clean --level "
                                     << QStringList{"0", "1", "2", "3", "4"};
        QTest::newRow("account numbers are left to the user") << "veltrix scan --account " << QStringList{};
        QTest::newRow("accounts actions")
            << "veltrix accounts " << QStringList{"--help", "add", "delete", "password", "set"};
        QTest::newRow("account fields") << "veltrix accounts set 1 --s" << QStringList{"--server"};
        QTest::newRow("friends can be imported")
            << "veltrix list friends " << QStringList{"add", "import", "remove"};
        QTest::newRow("other lists cannot") << "veltrix list bad " << QStringList{"add", "remove"};
        QTest::newRow("import sources")
            << "veltrix list friends import --" << QStringList{"--dry-run", "--evolution", "--thunderbird"};
        QTest::newRow("files to classify")
            << "veltrix classify 01-friend-" << QStringList{"01-friend-weekend-plans.eml"};
        QTest::newRow("log") << "veltrix log " << QStringList{"--clear", "--help", "open"};
    }
    void completionFollowsTheWords() {
        QFETCH(QString, line);
        QFETCH(QStringList, offered);
        QCOMPARE(Complete(line), offered);
    }

    void manualPageNamesEveryCommandAndList() {
        QFile page(QStringLiteral(VELTRIX_MAN_PAGE));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        for (const QString& command : CommandNames())
            QVERIFY2(text.contains(QRegularExpression("^\\.B " + command + "( |$)",
                                                      QRegularExpression::MultilineOption)),
                     qPrintable(command));
        for (const QString& list : ListNames())
            QVERIFY2(text.contains(
                         QRegularExpression("^\\.BR? " + list + "\\b", QRegularExpression::MultilineOption)),
                     qPrintable(list));
        for (const QString& option : kGlobalOptions) {
            // Man pages write hyphens as \-; the replacement puts "\\-" into the pattern, which
            // matches a backslash and then a hyphen.
            const QString escaped = QString(option).replace("-", "\\\\-");
            QVERIFY2(text.contains(QRegularExpression("^\\.(B|BI|BR) " + escaped + "\\b",
                                                      QRegularExpression::MultilineOption)),
                     qPrintable(option));
        }
        for (const char* section : {"EXIT STATUS", "ENVIRONMENT", "FILES"})
            QVERIFY2(text.contains(QString(".SH ") + section), section);
        QVERIFY(text.contains("VELTRIX_HOME") && text.contains("XDG_DATA_HOME"));
    }
};

QTEST_GUILESS_MAIN(TestCommandDocs)
#include "test_commanddocs.moc"
