// conf.csv read, checked and written by the one settings module that start-up
// and "Save Settings" share; autopilot.csv written through the same store.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/settings.h"
#include "tables/datafiles.h"

namespace {

// Builds a one-record conf table in which every field that ConfFileDefaults lists holds its
// default, in the listed order. Records are numbered from 1.
TMlb2 DefaultConf() {
    TMlb2 conf;
    conf.Separator = ',';
    for (const DataField& field : ConfFileDefaults().Fields)
        conf.AddField(field.Name);
    conf.AppendRecord();
    conf.GoToRecord(1);
    for (const DataField& field : ConfFileDefaults().Fields)
        conf.SetFieldValue(field.Name, field.DefaultValue);
    return conf;
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Language starts as "?" so that finding "en" afterwards shows ReadSettings actually assigned
    // it.
    void readsTheDefaults() {
        Settings read;
        read.Language = "?";
        QVERIFY(ReadSettings(DefaultConf(), "conf.csv", read).Ok());
        QVERIFY(!read.AutoAtStart);
        QCOMPARE(read.AutoInterval, 240000);
        QVERIFY(read.SizeCheck);
        QCOMPARE(read.SizeLevel, 20000);
        QVERIFY(read.SaveDeleted);
        QCOMPARE(read.CleanedCount, 0);
        QCOMPARE(read.LinkLimit, 3);
        QCOMPARE(read.ColorLimit, 3);
        QVERIFY(read.HintsOn);
        QCOMPARE(read.Language, std::string("en"));
        QVERIFY(!read.AliasCheck);
    }

    // Switches: "Auto" and "Size" are on unless "off", the others only when "on".
    void switchesReadAsBefore() {
        // "yes" is neither "on" nor "off", so it separates the two rules: Auto and Size come out
        // on, while Savedeleted, Hint and Alias come out off.
        TMlb2 conf = DefaultConf();
        for (const char* field : {"Auto", "Size", "Savedeleted", "Hint", "Alias"})
            conf.SetFieldValue(field, "yes");
        Settings read;
        QVERIFY(ReadSettings(conf, "conf.csv", read).Ok());
        QVERIFY(read.AutoAtStart && read.SizeCheck);
        QVERIFY(!read.SaveDeleted && !read.HintsOn && !read.AliasCheck);
    }

    // Each row spoils one number: text with a unit, an empty value, a value above 2147483647 (the
    // largest 32-bit int), or a field missing from the table, whose value is then empty.
    void badNumberIsReported_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("dropField");
        QTest::newRow("text") << "Sizelevel"
                              << "20k" << false;
        QTest::newRow("empty") << "Nmbrcleaned"
                               << "" << false;
        QTest::newRow("too big") << "Color"
                                 << "99999999999" << false;
        QTest::newRow("missing field") << "Http"
                                       << "" << true;
    }

    // The error names the file, the field and the value, and nothing is taken.
    void badNumberIsReported() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, dropField);
        TMlb2 conf;
        conf.Separator = ',';
        TMlb2 full = DefaultConf();
        // Rebuilds the default table, without the named field when dropField is set, then puts the
        // row's value into that field.
        for (int i = 1; i <= full.FieldCount(); ++i)
            if (!dropField || full.FieldName(i) != field.toStdString()) conf.AddField(full.FieldName(i));
        conf.AppendRecord();
        conf.GoToRecord(1);
        for (int i = 1; i <= full.FieldCount(); ++i)
            conf.SetFieldValue(full.FieldName(i), full.Value(i, 1));
        conf.SetFieldValue(field.toStdString(), value.toStdString());

        Settings read;
        // 77 is not the default of 3, so an unchanged 77 after the failed read shows that
        // LinkLimit was not assigned.
        read.LinkLimit = 77;
        const SettingsResult result = ReadSettings(conf, "conf.csv", read);
        QVERIFY(!result.Ok());
        const QString error = QString::fromStdString(result.Error);
        // Field and value must appear in double quotes. For the empty and the missing cases the
        // value shows as a bare pair of quotes.
        QVERIFY2(error.contains("conf.csv") && error.contains("\"" + field + "\"") &&
                     error.contains("\"" + value + "\""),
                 result.Error.c_str());
        QCOMPARE(read.LinkLimit, 77);
    }

    void writeThenReadGivesTheSame() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("conf.csv").toStdString();
        TMlb2 conf = DefaultConf();
        // Every value differs from its default: interval 300000 against 240000, size 50000 against
        // 20000, cleaned 1234 against 0, links 10 and colors 20 against 3, "sv" against "en", and
        // each switch flipped. A field written or read wrongly therefore cannot pass by matching
        // its default.
        Settings written{true, 300000, false, 50000, false, 1234, 10, 20, false, "sv", true, {}};
        QVERIFY(WriteSettings(conf, path, written).Ok());
        TMlb2 reread;
        reread.Separator = ',';
        QVERIFY(reread.LoadCsv(path));
        Settings read;
        QVERIFY(ReadSettings(reread, "conf.csv", read).Ok());
        QCOMPARE(read.AutoAtStart, true);
        QCOMPARE(read.AutoInterval, 300000);
        QCOMPARE(read.SizeCheck, false);
        QCOMPARE(read.SizeLevel, 50000);
        QCOMPARE(read.SaveDeleted, false);
        QCOMPARE(read.CleanedCount, 1234);
        QCOMPARE(read.LinkLimit, 10);
        QCOMPARE(read.ColorLimit, 20);
        QCOMPARE(read.HintsOn, false);
        QCOMPARE(read.Language, std::string("sv"));
        QCOMPARE(read.AliasCheck, true);
        // A switch that is on is written to the file as "on".
        QCOMPARE(reread.GetFieldValue("Auto"), std::string("on"));
    }

    void failedWriteNamesTheFile() {
        QTemporaryDir dir;
        // The folder "missing" is never created, so both writes must fail, and each error must
        // contain the full path.
        const std::string path = dir.filePath("missing/conf.csv").toStdString();
        TMlb2 conf = DefaultConf();
        const SettingsResult written = WriteSettings(conf, path, Settings{});
        QVERIFY(!written.Ok());
        QVERIFY2(written.Error.find(path) != std::string::npos, written.Error.c_str());
        const SettingsResult hint = WriteHint(conf, path, false);
        QVERIFY(!hint.Ok());
        QVERIFY2(hint.Error.find(path) != std::string::npos, hint.Error.c_str());
    }

    void hintSwitchSavesTheTableWithHint() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("conf.csv").toStdString();
        TMlb2 conf = DefaultConf();
        QVERIFY(conf.SaveCsv(path));
        conf.SetFieldValue("Http", "5");  // not saved yet, as the scan's count can be
        TMlb2 expected = DefaultConf();
        expected.SetFieldValue("Http", "5");
        expected.SetFieldValue("Hint", "off");
        // The file on disk still holds Http's default, but WriteHint must write the whole table:
        // the reread must equal expected byte for byte, with Http 5 and Hint off.
        QVERIFY(WriteHint(conf, path, false).Ok());
        TMlb2 reread;
        reread.Separator = ',';
        QVERIFY(reread.LoadCsv(path));
        QCOMPARE(reread.ToCsv(), expected.ToCsv());
    }

    // The header cache's switch lives in autopilot.csv, which files of older
    // versions have without it: a missing field is on.
    void headerCacheSwitch_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("keepHeaders");
        // The four older fields; in each row their values are off, 200, 50 and 20, with
        // Headercache added in some rows.
        const QByteArray fields = "Dryrun,Brakemails,Brakepercent,Brakemailbox";
        // An absent field, "on" or an empty value keeps headers. "off" turns them off wherever the
        // column stands, and "no" makes Open fail with an error quoting "Headercache".
        QTest::newRow("an older file") << fields + "\r\noff,200,50,20\r\n" << true << true;
        QTest::newRow("on") << fields + ",Headercache\r\noff,200,50,20,on\r\n" << true << true;
        QTest::newRow("empty") << fields + ",Headercache\r\noff,200,50,20,\r\n" << true << true;
        QTest::newRow("off") << fields + ",Headercache\r\noff,200,50,20,off\r\n" << true << false;
        QTest::newRow("first among the fields") << "Headercache," + fields + "\r\noff,off,200,50,20\r\n" << true
                                                << false;
        QTest::newRow("neither") << fields + ",Headercache\r\noff,200,50,20,no\r\n" << false << true;
    }

    void headerCacheSwitch() {
        QFETCH(QByteArray, file);
        QFETCH(bool, opened);
        QFETCH(bool, keepHeaders);
        QTemporaryDir dir;
        QFile autopilot(dir.filePath("autopilot.csv"));
        // The file is written as raw bytes, unquoted, so Open must accept CSV without quotes as
        // well.
        QVERIFY(autopilot.open(QIODevice::WriteOnly) && autopilot.write(file) == file.size());
        autopilot.close();
        SettingsStore store;
        // Open takes the folder with a trailing "/" and reads autopilot.csv inside it.
        const SettingsResult result = store.Open(dir.path().toStdString() + "/");
        QCOMPARE(result.Ok(), opened);
        if (!opened) {
            QVERIFY2(result.Error.find("\"Headercache\"") != std::string::npos, result.Error.c_str());
            return;
        }
        QCOMPARE(store.Current().KeepHeaders, keepHeaders);
        // Brakemails is 200 in every accepted row, so this shows the older fields are still read
        // correctly beside the new column, wherever it stands.
        QCOMPARE(store.Current().Safety.BrakeMails, 200);
    }

    // The window's safety panel writes autopilot.csv through the store: in
    // force at once, read back by the next start, and never written over a
    // file someone spoilt by hand meanwhile.
    void safetySavedThroughTheStore() {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/";
        SettingsStore store;
        QVERIFY(store.Open(folder).Ok());
        const CycleSafety wanted{.DryRun = true, .BrakeMails = 5, .BrakePercent = 30, .BrakeMailbox = 10};
        QVERIFY(store.SaveSafety(wanted).Ok());
        auto same = [](const CycleSafety& a, const CycleSafety& b) {
            return a.DryRun == b.DryRun && a.BrakeMails == b.BrakeMails && a.BrakePercent == b.BrakePercent &&
                   a.BrakeMailbox == b.BrakeMailbox;
        };
        QVERIFY(same(store.Current().Safety, wanted));
        // After the store's own SaveSafety, RereadChanged must succeed and leave the values as
        // they were saved.
        QVERIFY(store.RereadChanged().Ok());  // its own write is no change from outside
        QVERIFY(same(store.Current().Safety, wanted));
        // A second store over the same folder stands for the next start and must read the saved
        // values from disk.
        SettingsStore next;
        QVERIFY(next.Open(folder).Ok());
        QVERIFY(same(next.Current().Safety, wanted));

        // A run that only rehearses stays so, whatever the panel saves.
        next.RehearseThisRun();
        QVERIFY(next.SaveSafety(CycleSafety{}).Ok());
        QVERIFY(next.Current().Safety.DryRun);

        // The file is then spoilt with "many" where Brakemails needs a number. The first store
        // must refuse to save, name autopilot.csv in its error, and leave the damaged bytes
        // untouched.
        const QString file = dir.filePath("autopilot.csv");
        QFile spoilt(file);
        QVERIFY(spoilt.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray damaged =
            "\"Dryrun\",\"Brakemails\",\"Brakepercent\",\"Brakemailbox\"\r\n\"off\",\"many\",\"50\",\"20\"\r\n";
        spoilt.write(damaged);
        spoilt.close();
        const SettingsResult refused = store.SaveSafety(wanted);
        QVERIFY(!refused.Ok());
        QVERIFY2(refused.Error.find("autopilot.csv") != std::string::npos, refused.Error.c_str());
        QVERIFY(spoilt.open(QIODevice::ReadOnly));
        QCOMPARE(spoilt.readAll(), damaged);
        // After the refused save, store.Current() still holds the values saved earlier.
        QVERIFY(same(store.Current().Safety, wanted));
    }
};

QTEST_APPLESS_MAIN(TestSettings)
#include "test_settings.moc"
