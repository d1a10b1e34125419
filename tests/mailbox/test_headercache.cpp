// The header cache: headers come back byte for byte after a reload, only for
// the same id and size, the server's current ids prune it, it keeps to its
// bound, and a damaged file is reported and never half read; a header damaged
// inside a sound index is forgotten alone.

#include "mailbox/headercache.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

HeaderCache::Header HeaderOf(std::vector<std::string> lines, bool truncated = false) {
    return {std::move(lines), truncated};
}

}  // namespace

class TestHeaderCache : public QObject {
    Q_OBJECT
private slots:
    // Blank lines, CR inside a line, a lone ".", bytes of any charset, an
    // empty header and the cut mark survive a save and a load.
    void headersSurviveAReload() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("headers.cache").toStdString();
        const HeaderCache::Header plain = HeaderOf({"From: a@example.org", "Subject: hi", "", "."});
        const HeaderCache::Header odd =
            HeaderOf({"Subject: caf\xc3\xa9 \xff\x01", "X: a\rb", "", "", "."}, true);
        const HeaderCache::Header empty = HeaderOf({});
        {
            HeaderCache cache(path);
            QVERIFY(cache.Load());
            QVERIFY(cache.Store("uid-1", 1200, plain));
            QVERIFY(cache.Store("~odd!id", 7, odd));
            QVERIFY(cache.Store("e", 0, empty));
            QVERIFY2(cache.Save(), cache.Error().c_str());
        }
        struct stat info {};
        QCOMPARE(::stat(path.c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);

        HeaderCache cache(path);
        QVERIFY2(cache.Load(), cache.Error().c_str());
        QCOMPARE(cache.Count(), std::size_t(3));
        const auto check = [&](const std::string& id, long long size, const HeaderCache::Header& expected) {
            const auto found = cache.Find(id, size);
            return found && found->Lines == expected.Lines && found->Truncated == expected.Truncated;
        };
        QVERIFY(check("uid-1", 1200, plain));
        QVERIFY(check("~odd!id", 7, odd));
        QVERIFY(check("e", 0, empty));
    }

    // An id alone is not enough: a server may give a reused id to another
    // mail, whose size then differs. The new header replaces the old one.
    // A file of many pieces (it is written and read a piece and a record at
    // a time): every header comes back, none twice.
    void manyHeadersSurviveAReload() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("headers.cache").toStdString();
        const auto headerOf = [](int i) {
            return HeaderOf({"Received: " + std::string(std::size_t(200 + i % 700), char('a' + i % 26)),
                             "Subject: " + std::to_string(i), "."});
        };
        const int count = 500;  // some 300 KB
        {
            HeaderCache cache(path);
            for (int i = 0; i < count; ++i)
                QVERIFY(cache.Store("id" + std::to_string(i), i, headerOf(i)));
            QVERIFY2(cache.Save(), cache.Error().c_str());
        }
        HeaderCache cache(path);
        QVERIFY2(cache.Load(), cache.Error().c_str());
        QCOMPARE(cache.Count(), std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const auto found = cache.Find("id" + std::to_string(i), i);
            QVERIFY(found && found->Lines == headerOf(i).Lines);
        }
    }

    void aHitNeedsIdAndSize() {
        QTemporaryDir dir;
        HeaderCache cache(dir.filePath("headers.cache").toStdString());
        QVERIFY(cache.Store("id", 100, HeaderOf({"Subject: old", "."})));
        QVERIFY(!cache.Find("id", 101));
        QVERIFY(!cache.Find("other", 100));
        QVERIFY(cache.Store("id", 101, HeaderOf({"Subject: new", "."})));
        QVERIFY(!cache.Find("id", 100));
        QCOMPARE(cache.Find("id", 101)->Lines.front(), std::string("Subject: new"));
        QCOMPARE(cache.Count(), std::size_t(1));
        // Ids the protocol does not allow are never kept: a blank would break the file.
        QVERIFY(!cache.Store("has blank", 1, HeaderOf({"."})));
        QVERIFY(!cache.Store("", 1, HeaderOf({"."})));
        QVERIFY(!cache.Store(std::string(71, 'x'), 1, HeaderOf({"."})));
    }

    // Mails deleted elsewhere leave the cache with the next UIDL listing, and
    // the file follows.
    void pruneKeepsOnlyTheServersIds() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("headers.cache").toStdString();
        HeaderCache cache(path);
        for (const char* id : {"a", "b", "c"})
            QVERIFY(cache.Store(id, 10, HeaderOf({std::string("Subject: ") + id, "."})));
        const std::size_t full = cache.Bytes();
        cache.Prune({"b", "new-mail"});
        QCOMPARE(cache.Count(), std::size_t(1));
        QVERIFY(cache.Bytes() < full);
        QVERIFY(cache.Find("b", 10));
        QVERIFY(cache.Save());

        HeaderCache reloaded(path);
        QVERIFY(reloaded.Load());
        QCOMPARE(reloaded.Count(), std::size_t(1));
        QVERIFY(reloaded.Find("b", 10));
    }

    // Past its bound the cache takes no more (those mails are read again next
    // time) but still replaces what it holds; a file over the bound is damaged.
    void keepsToItsBound() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("headers.cache").toStdString();
        HeaderCache cache(path, 1000);
        const HeaderCache::Header header = HeaderOf({std::string(300, 'h'), "."});
        int kept = 0;
        for (int i = 0; i < 10; ++i)
            kept += cache.Store("id" + std::to_string(i), 10, header) ? 1 : 0;
        QCOMPARE(kept, 2);
        QVERIFY(cache.Bytes() <= 1000);
        QVERIFY(cache.Store("id0", 11, header));
        QVERIFY(cache.Save());

        HeaderCache smaller(path, 400);
        QVERIFY(!smaller.Load());
        QVERIFY2(QByteArray::fromStdString(smaller.Error()).contains("damaged"), smaller.Error().c_str());
        QCOMPARE(smaller.Count(), std::size_t(0));
    }

    void damagedFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        const QByteArray title = "Veltrix header cache 2\n";
        const QByteArray record = "id1 20 0 13\n";
        const QByteArray header = "Subject: x\n.\n";
        QTest::newRow("empty") << QByteArray() << "first line";
        QTest::newRow("another file") << QByteArray("Friend\nsomeone@example.org\n") << "first line";
        QTest::newRow("no count") << title << "count";
        QTest::newRow("count not a number") << title + "one\n" + record + header << "count";
        QTest::newRow("cut inside the index") << title + "2\n" + record << "cut off after 1 records";
        QTest::newRow("cut inside a record line") << title + "1\n" + record.left(6) << "cut off after 0";
        QTest::newRow("cut inside the headers") << title + "1\n" + record + header.left(8) << "cut off inside";
        QTest::newRow("bytes after the last header") << title + "1\n" + record + header + "extra\n" << "more after";
        QTest::newRow("length short of the data") << title + "1\nid1 20 0 10\n" + header << "more after";
        QTest::newRow("length beyond the file") << title + "1\nid1 20 0 999\n" + header << "cut off inside";
        QTest::newRow("blank in the id") << title + "1\nid 1 20 0 2\n.\n" << "record 1";
        QTest::newRow("id twice") << title + "2\n" + record + record + header + header << "record 2";
        QTest::newRow("size not a number") << title + "1\nid1 -20 0 2\n.\n" << "record 1";
        QTest::newRow("cut mark not 0 or 1") << title + "1\nid1 20 yes 2\n.\n" << "record 1";
        QTest::newRow("record line of 2,000 bytes") << title + "1\n" + QByteArray(2000, 'x') + "\n.\n" << "record 1";
    }

    void damagedFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = dir.filePath("headers.cache");
        QVERIFY(WriteBytes(path, bytes));
        HeaderCache cache(path.toStdString());
        QVERIFY(!cache.Load());
        const QString error = QString::fromStdString(cache.Error());
        QVERIFY2(error.contains(QLatin1String("is damaged")) && error.contains(why), qPrintable(error));
        QCOMPARE(cache.Count(), std::size_t(0));
        QVERIFY(!cache.Find("id1", 20));

        // The next save replaces the damaged file with a sound one.
        QVERIFY(cache.Store("id1", 20, HeaderOf({"."})));
        QVERIFY(cache.Save());
        HeaderCache again(path.toStdString());
        QVERIFY2(again.Load(), again.Error().c_str());
    }

    // A file of the earlier format is said to be one and read around, like a damaged one.
    void earlierFormatIsReadAround() {
        QTemporaryDir dir;
        const QString path = dir.filePath("headers.cache");
        QVERIFY(WriteBytes(path, "Veltrix header cache 1\nid1 20 0 13\nSubject: x\n.\nend 1\n"));
        HeaderCache cache(path.toStdString());
        QVERIFY(!cache.Load());
        QVERIFY2(QByteArray::fromStdString(cache.Error()).contains("earlier version"), cache.Error().c_str());
        QCOMPARE(cache.Count(), std::size_t(0));
    }

    // The index adds up, but a header's bytes do not end its last line: that
    // header alone is forgotten when asked for (the scan then reads it from
    // the server), the others stand, and the next save leaves it out.
    void aHeaderDamagedInsideTheFileIsForgotten() {
        QTemporaryDir dir;
        const QString path = dir.filePath("headers.cache");
        QVERIFY(WriteBytes(path, "Veltrix header cache 2\n2\nbad 5 0 5\ngood 8 1 8\nSubject: x\n.\n"));
        HeaderCache cache(path.toStdString());
        QVERIFY2(cache.Load(), cache.Error().c_str());
        QVERIFY(cache.Contains("bad", 5));
        QVERIFY(!cache.Find("bad", 5));
        QVERIFY2(QByteArray::fromStdString(cache.Error()).contains("is damaged"), cache.Error().c_str());
        QVERIFY(!cache.Contains("bad", 5));
        const auto good = cache.Find("good", 8);
        QVERIFY(good && good->Truncated);
        QCOMPARE(good->Lines, (std::vector<std::string>{"ct: x", "."}));
        QVERIFY(cache.Save());

        HeaderCache again(path.toStdString());
        QVERIFY2(again.Load(), again.Error().c_str());
        QCOMPARE(again.Count(), std::size_t(1));
        QVERIFY(again.Find("good", 8));
    }

    // Headers kept in the file and headers new in this cycle go into one new
    // file, in the order they came; an unchanged cache writes nothing.
    void oldAndNewHeadersSaveTogether() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("headers.cache").toStdString();
        {
            HeaderCache cache(path);
            QVERIFY(cache.Store("one", 1, HeaderOf({"Subject: 1", "."})));
            QVERIFY(cache.Store("two", 2, HeaderOf({"Subject: 2", "."})));
            QVERIFY(cache.Save());
        }
        {
            HeaderCache cache(path);
            QVERIFY(cache.Load());
            QVERIFY(cache.Store("three", 3, HeaderOf({"Subject: 3", "."})));
            cache.Prune({"two", "three"});
            QVERIFY(cache.Save());
        }
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("Veltrix header cache 2\n2\ntwo 2 0 13\nthree 3 0 13\n"
                                            "Subject: 2\n.\nSubject: 3\n.\n"));
        file.close();

        HeaderCache unchanged(path);
        QVERIFY(unchanged.Load());
        QVERIFY(QFile::remove(QString::fromStdString(path)));
        QVERIFY(unchanged.Find("three", 3));  // read from the file it opened
        QVERIFY(unchanged.Save());
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
    }

    void missingFileIsEmptyAndAFailedSaveSaysSo() {
        QTemporaryDir dir;
        HeaderCache cache(dir.filePath("no-such-folder/headers.cache").toStdString());
        QVERIFY(cache.Load());
        QCOMPARE(cache.Count(), std::size_t(0));
        QVERIFY(cache.Store("id", 1, HeaderOf({"."})));
        QVERIFY(!cache.Save());
        QVERIFY2(QByteArray::fromStdString(cache.Error()).contains("Cannot save"), cache.Error().c_str());
    }
};

QTEST_GUILESS_MAIN(TestHeaderCache)
#include "test_headercache.moc"
