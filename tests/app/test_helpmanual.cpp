// Which help manual the Help button opens, and the manuals the installation
// ships: one per language, offline, with the same sections as the English one.

#include "app/helpmanual.h"
#include "i18n/languages.h"
#include "support/testfiles.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Path of a manual in the source tree's data/ folder, where the shipped manuals are kept.
QString ShippedManual(const std::string& name) {
    return QStringLiteral(VELTRIX_SOURCE_DIR "/data/") + QString::fromStdString(name);
}

// Collects capture group 1 of every match, in the order the matches appear in the text. If nothing
// matches, the list is empty.
QStringList Matches(const QString& text, const QString& pattern) {
    QStringList found;
    for (auto it = QRegularExpression(pattern).globalMatch(text); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

}  // namespace

class TestHelpManual : public QObject {
    Q_OBJECT
private slots:
    // Known codes map to "Veltrix" + code + ".html". An empty, unknown or upper-case code falls
    // back to "Veltrix.html", and so does "../sv", so a value read from conf.csv does not become a
    // path.
    void manualName_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("english") << "en"
                                 << "Veltrix.html";
        QTest::newRow("swedish") << "sv"
                                 << "Veltrixsv.html";
        QTest::newRow("italian") << "it"
                                 << "Veltrixit.html";
        QTest::newRow("german") << "de"
                                << "Veltrixde.html";
        QTest::newRow("danish") << "dk"
                                << "Veltrixdk.html";
        QTest::newRow("japanese") << "ja"
                                  << "Veltrixja.html";
        QTest::newRow("arabic") << "ar"
                                << "Veltrixar.html";
        QTest::newRow("empty") << ""
                               << "Veltrix.html";
        QTest::newRow("unknown code") << "xx"
                                      << "Veltrix.html";
        QTest::newRow("upper case") << "SV"
                                    << "Veltrix.html";
        QTest::newRow("a path in conf.csv") << "../sv"
                                            << "Veltrix.html";
    }

    void manualName() {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(ManualName(language.toStdString())), name);
    }

    // Files are "h:NAME" in the program folder's data/ and "i:NAME" in the
    // installation's; the expected manual is written the same way ("" none).
    void findManual_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("opened");
        // The rows fix this order of preference: the language's own manual in the program folder,
        // then in the installation, then the general manual in the program folder, then in the
        // installation. Another language's manual and a file for an unknown code such as "zz" are
        // not chosen.
        QTest::newRow("own manual") << "sv" << QStringList{"h:Veltrixsv.html", "h:Veltrix.html"}
                                    << "h:Veltrixsv.html";
        QTest::newRow("italian, not also the general")
            << "it" << QStringList{"h:Veltrixit.html", "h:Veltrix.html"} << "h:Veltrixit.html";
        QTest::newRow("own missing: general") << "sv" << QStringList{"h:Veltrix.html"} << "h:Veltrix.html";
        QTest::newRow("another language's is not used")
            << "de" << QStringList{"h:Veltrixsv.html", "h:Veltrix.html"} << "h:Veltrix.html";
        QTest::newRow("own in the installation beats the general in the program folder")
            << "de" << QStringList{"h:Veltrix.html", "i:Veltrixde.html"} << "i:Veltrixde.html";
        QTest::newRow("program folder beats installation")
            << "fr" << QStringList{"h:Veltrixfr.html", "i:Veltrixfr.html"} << "h:Veltrixfr.html";
        QTest::newRow("general from the installation")
            << "ja" << QStringList{"i:Veltrix.html"} << "i:Veltrix.html";
        QTest::newRow("unknown code")
            << "zz" << QStringList{"h:Veltrixzz.html", "i:Veltrix.html"} << "i:Veltrix.html";
        QTest::newRow("none installed") << "sv" << QStringList{} << "";
    }

    void findManual() {
        QFETCH(QString, language);
        QFETCH(QStringList, files);
        QFETCH(QString, opened);
        // Two fresh temporary folders stand for the program folder and the installation. path maps
        // the "h:" or "i:" prefix to one of them, followed by "/data/" and the name.
        QTemporaryDir home, installation;
        auto path = [&](const QString& file) {
            const QString folder = file.startsWith("h:") ? home.path() : installation.path();
            return folder + "/data/" + file.mid(2);
        };
        for (const QString& file : files)
            QVERIFY(WriteFile(path(file), "<html><body>manual</body></html>"));
        // The installation path is passed with a trailing "/" while the program folder's is not.
        // The expected result is built the same way for both.
        const std::string found = FindManual(home.path().toStdString(),
                                             installation.path().toStdString() + "/", language.toStdString());
        // An empty expected name means FindManual must return an empty string.
        QCOMPARE(QString::fromStdString(found), opened.isEmpty() ? QString() : path(opened));
    }

    void shippedManual_data() {
        QTest::addColumn<QString>("language");
        // One row per language in Languages(), so adding a language makes this test require a
        // shipped manual for it.
        for (const LanguageInfo& info : Languages()) {
            const QString code = QString::fromLatin1(info.Code.data(), qsizetype(info.Code.size()));
            QTest::newRow(qPrintable(code)) << code;
        }
    }

    // Offline (no scripts, nothing fetched, links only inside the page), UTF-8,
    // the same sections in the same order as the English manual, and Arabic
    // laid out right to left.
    void shippedManual() {
        QFETCH(QString, language);
        const QString path = ShippedManual(ManualName(language.toStdString()));
        const QByteArray bytes = ReadAll(path);
        // A result equal to "<unreadable>" is treated as a failed read, and the path is printed.
        QVERIFY2(bytes != "<unreadable>", qPrintable(path));
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString html = utf8(bytes);
        // The bytes must decode as UTF-8 without error, and the page must declare utf-8 itself.
        QVERIFY2(!utf8.hasError(), "not UTF-8");
        QVERIFY(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        // The page must carry a Content-Security-Policy beginning with default-src 'none', and it
        // must contain no script tag, src attribute, CSS url() or @import, so it loads nothing
        // beyond itself.
        QVERIFY(html.contains(QStringLiteral("Content-Security-Policy\" content=\"default-src 'none'")));
        QVERIFY(!html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        QVERIFY(!html.contains(QStringLiteral("src="), Qt::CaseInsensitive));
        QVERIFY(!html.contains(QStringLiteral("url("), Qt::CaseInsensitive));
        QVERIFY(!html.contains(QStringLiteral("@import"), Qt::CaseInsensitive));
        // Every href must begin with '#', so it points inside the page.
        for (const QString& href : Matches(html, QStringLiteral("href=\"([^\"]*)\"")))
            QVERIFY2(href.startsWith('#'), qPrintable(href));

        // Every in-page link must name an id that exists. The ids, in order, must equal the
        // English manual's, so the sections match one for one.
        const QStringList ids = Matches(html, QStringLiteral("id=\"([^\"]+)\""));
        for (const QString& href : Matches(html, QStringLiteral("href=\"#([^\"]*)\"")))
            QVERIFY2(ids.contains(href), qPrintable(href));
        const QString english = QString::fromUtf8(ReadAll(ShippedManual(ManualName("en"))));
        QCOMPARE(ids, Matches(english, QStringLiteral("id=\"([^\"]+)\"")));

        // Only the first <html ...> tag is examined. It must carry dir="rtl" exactly when the
        // language is right-to-left, and it must have a lang attribute.
        const QString htmlTag = Matches(html, QStringLiteral("(<html[^>]*>)")).value(0);
        const bool rightToLeft = TextDirectionOf(language.toStdString()) == TextDirection::RightToLeft;
        QCOMPARE(htmlTag.contains(QStringLiteral("dir=\"rtl\"")), rightToLeft);
        QVERIFY2(htmlTag.contains(QStringLiteral("lang=\"")), qPrintable(htmlTag));
        // A translated manual's title must differ from the English one. A page with no title gives
        // an empty string.
        if (language != "en") {
            const auto title = [](const QString& text) {
                return Matches(text, QStringLiteral("<title>([^<]*)</title>")).value(0);
            };
            QVERIFY2(title(html) != title(english), "the title is still the English one");
        }
    }
};

QTEST_MAIN(TestHelpManual)
#include "test_helpmanual.moc"
