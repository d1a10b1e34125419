// The maker's web server in the window: the banner fetched in the background
// from a small HTTP server of the test, the page behind the banner and the
// update page opened through the desktop's handler (answered by the test).

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

#include "app/installsettings.h"
#include "support/tinyhttpserver.h"
#include "ui/webimage.h"
#include "uifixture.h"

namespace {

// A GIF of two frames, 2 by 1 pixels: the first is red, the second blue.
const QByteArray TwoFrameGif = QByteArray::fromHex(
    "474946383961"          // GIF89a
    "02000100800000"        // 2 by 1, a global colour table of two colours
    "ff00000000ff"          // red, blue
    "21f904000a000000"      // frame 1: 1/10 s
    "2c000000000200010000"  // at 0,0, 2 by 1
    "0202040a00"            // LZW: two pixels of colour 0
    "21f904000a000000"      // frame 2
    "2c000000000200010000"  //
    "02024c0a00"            // LZW: two pixels of colour 1
    "3b");

// install.ini of the test's program folder: the installation's own file with
// the web server's addresses in place of its empty ones.
QByteArray InstallIniWithWeb(const QByteArray& webBase, const QByteArray& webBaseSv) {
    QByteArray ini = ReadAll(QString::fromStdString(FindInstallFile(InstallationFolder(), "install.ini")));
    ini.replace("\nWebBase=\n", "\nWebBase=" + webBase + "\n");
    ini.replace("\nWebBaseSv=\n", "\nWebBaseSv=" + webBaseSv + "\n");
    return ini;
}

}  // namespace

class TestWebServices : public QObject {
    Q_OBJECT

private slots:
    // The banner arrives after the window is up and shows the GIF's first frame.
    void bannerFromTheWebServer() {
        TinyHttpServer server;
        QVERIFY(server.Listening());
        server.Script("/topbanner.gif", TinyHttpServer::Answer("200 OK", TwoFrameGif));
        UiFixture f("install.ini", InstallIniWithWeb(server.Base(), {}));
        TForm1& w = f.Show();
        QTRY_VERIFY_WITH_TIMEOUT(Control<WebImage>(w, "WebImage1")->HasPicture(), 30000);
        QVERIFY(Control<WebImage>(w, "WebImage1")->isVisible());
        const QImage shown = Control<WebImage>(w, "WebImage1")->pixmap().toImage();
        QCOMPARE(shown.size(), QSize(2, 1));
        QCOMPARE(QColor(shown.pixel(0, 0)), QColor(Qt::red));
        QCOMPARE(server.RequestLines(), QList<QByteArray>{"GET /topbanner.gif HTTP/1.0"});

        // Clicking it opens the page behind it; a hint shown over it moves it aside.
        QList<QUrl> opened;
        w.OpenUrl = [&opened](const QUrl& url) {
            opened << url;
            return true;
        };
        QTest::mouseClick(Control<WebImage>(w, "WebImage1"), Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl>{QUrl(server.Base() + "/toplink.html")});
        Control<QLabel>(w, "Help")->show();
        QVERIFY(!Control<WebImage>(w, "WebImage1")->isVisible());
        Control<QLabel>(w, "Help")->hide();
        QVERIFY(Control<WebImage>(w, "WebImage1")->isVisible());
    }

    // A server that never answers: the window shows while the fetch is still under way.
    void silentServerDoesNotHoldUpTheWindow() {
        TinyHttpServer server;
        QVERIFY(server.Listening());
        UiFixture f("install.ini", InstallIniWithWeb(server.Base(), server.Base()));
        TForm1& w = f.Show();
        QVERIFY(w.isVisible());
        QVERIFY(Control<WebImage>(w, "WebImage1")->Fetching());
        QTRY_COMPARE_WITH_TIMEOUT(server.RequestLines().size(), 1, 30000);
        QVERIFY(!Control<WebImage>(w, "WebImage1")->HasPicture());
    }

    // No web server set: nothing is fetched, the banner area stays empty and
    // there is no update page to offer.
    void noWebServer() {
        UiFixture f;
        TForm1& w = f.Show();
        QVERIFY(!Control<WebImage>(w, "WebImage1")->Fetching());
        QVERIFY(!Control<WebImage>(w, "WebImage1")->isVisible());
        QTest::mouseClick(Control<QPushButton>(w, "File"), Qt::LeftButton);
        QVERIFY(!Control<QPushButton>(w, "GetUpdate")->isEnabled());
    }

    void getUpdate_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<bool>("swedishServer");
        QTest::newRow("Swedish") << QByteArray("sv") << true;
        QTest::newRow("German") << QByteArray("de") << false;
        QTest::newRow("English") << QByteArray("en") << false;
    }

    // Get Update opens the update page of the current language's server, with
    // the installed version, in the user's browser. (The two servers never
    // answer the banner's request.)
    void getUpdate() {
        QFETCH(QByteArray, language);
        QFETCH(bool, swedishServer);
        TinyHttpServer other;
        TinyHttpServer swedish;
        QVERIFY(other.Listening() && swedish.Listening());
        UiFixture f("install.ini", InstallIniWithWeb(other.Base(), swedish.Base()));
        f.State.Config.Current().Language = language.toStdString();
        TForm1& w = f.Show();
        QList<QUrl> opened;
        w.OpenUrl = [&opened](const QUrl& url) {
            opened << url;
            return false;  // no browser: said in the status bar
        };
        QTest::mouseClick(Control<QPushButton>(w, "File"), Qt::LeftButton);
        QVERIFY(Control<QPushButton>(w, "GetUpdate")->isEnabled());
        QTest::mouseClick(Control<QPushButton>(w, "GetUpdate"), Qt::LeftButton);
        const QString page = (swedishServer ? swedish : other).Base() + "/update.php?version=1.1";
        QCOMPARE(opened, QList<QUrl>{QUrl(page)});
        QVERIFY(!Control<QFrame>(w, "FilePanel")->isVisible());
        QVERIFY2(w.StatusText().contains(page), qPrintable(w.StatusText()));

        // Another language chosen in the settings: the next click goes to its server.
        const char* next = swedishServer ? "German" : "Swedish";
        emit Control<QComboBox>(w, "ComboLng")->textActivated(next);
        QTest::mouseClick(Control<QPushButton>(w, "File"), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(w, "GetUpdate"), Qt::LeftButton);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[1], QUrl((swedishServer ? other : swedish).Base() + "/update.php?version=1.1"));
    }
};

QTEST_MAIN(TestWebServices)
#include "test_webservices.moc"
