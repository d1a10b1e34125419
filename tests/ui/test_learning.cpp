// The sender address a move teaches, and the lines the word picker offers.

#include <QTest>

#include "ui/learning.h"

// SenderAddress takes the part between angle brackets when there is one, otherwise the whole
// sender with surrounding blanks and control characters dropped; a comma inside a quoted name does
// not end the name.
class TestLearning : public QObject {
    Q_OBJECT
private slots:
    void senderAddress_data() {
        QTest::addColumn<QByteArray>("sender");
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("name and address")
            << QByteArray("Anna Berg <anna@example.org>") << QByteArray("anna@example.org");
        QTest::newRow("quoted name") << QByteArray("\"Berg, Anna\" <anna@example.org>")
                                     << QByteArray("anna@example.org");
        QTest::newRow("bare address") << QByteArray(" anna@example.org") << QByteArray("anna@example.org");
        QTest::newRow("bracket first") << QByteArray("<anna@example.org>") << QByteArray("anna@example.org");
        QTest::newRow("control characters")
            << QByteArray("\tanna@example.org\r") << QByteArray("anna@example.org");
        // Seventy bytes follow the bracket but only the first 60 come back, so the closing bracket
        // is never reached.
        QTest::newRow("at most 60 after the bracket")
            << QByteArray("X <" + QByteArray(70, 'a') + ">") << QByteArray(60, 'a');
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }

    void senderAddress() {
        QFETCH(QByteArray, sender);
        QFETCH(QByteArray, address);
        QCOMPARE(QByteArray::fromStdString(SenderAddress(sender.toStdString())), address);
    }

    void pickerLines_data() {
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<QStringList>("lines");
        // PickerLines puts the whole cell first, then one line per word.
        QTest::newRow("three words") << QByteArray("Cheap pills now")
                                     << QStringList{"Cheap pills now", "Cheap", "pills", "now"};
        // A cell that is a single word after trimming gives only that word, not the cell plus a
        // repeat of it.
        QTest::newRow("one word") << QByteArray(" me@example.com ") << QStringList{"me@example.com"};
        // A run of two blanks yields no empty word between them.
        QTest::newRow("double blank") << QByteArray("a  b") << QStringList{"a  b", "a", "b"};
        QTest::newRow("date") << QByteArray("2026-12-16") << QStringList{"2026-12-16"};
    }

    void pickerLines() {
        QFETCH(QByteArray, cell);
        QFETCH(QStringList, lines);
        QStringList actual;
        // The result is turned into a QStringList so a failing QCOMPARE prints both lists.
        for (const std::string& line : PickerLines(cell.toStdString()))
            actual << QString::fromStdString(line);
        QCOMPARE(actual, lines);
    }

    void aliasEntryDropsQuotesAndBrackets() {
        // AliasEntry keeps the name and the address with one blank between them.
        QCOMPARE(AliasEntry("\"Me\" <me@example.com>"), std::string("Me me@example.com"));
    }
};

// No QApplication is created, as these functions use no widgets.
QTEST_APPLESS_MAIN(TestLearning)
#include "test_learning.moc"
