// Opening the friends editor on a list of 10,000 entries (the file is read
// again and every line filled in) and painting its last page, as a user
// who opens the list and scrolls to its end sees it.

#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/veltrix.h"
#include "ui/listeditor.h"
#include "ui/mainwindow.h"
#include "ui/listpanels.h"

class BenchListEditor : public QObject {
    Q_OBJECT

private slots:
    void openAndScrollTenThousandFriends() {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath("data")));
        QByteArray csv = "\"Friend\"\r\n\"Friends list\"\r\n";
        for (int i = 0; i < 10000; ++i)
            csv += "\"friend" + QByteArray::number(i) + "@example.org\"\r\n";
        QFile file(home.filePath("data/friend.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size());
        file.close();

        Veltrix app(home.path().toStdString());
        TForm1 window(app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ListEditor* editor = window.Lists().EditorOf(ListKind::Friends);
        QBENCHMARK {
            window.Lists().Show(ListKind::Friends);
            editor->ListBox->scrollToBottom();
            editor->ListBox->viewport()->repaint();
            window.HidePanels();
        }
        QCOMPARE(editor->ListBox->count(), 10000);  // the entries; the title record is not shown
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    BenchListEditor bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_listeditor.moc"
