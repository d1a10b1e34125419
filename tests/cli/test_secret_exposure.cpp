// The real program signs an OAuth account in with a browser, twice: the
// second time a password and a refresh token are stored. The browser is a
// script of the test that records its own command line; while it runs, the
// command line of every process on this computer is read. Neither secret may
// be on any of them, nor on the program's output, nor in clear in any file of
// its folder.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "accounts/accountstore.h"
#include "support/testfiles.h"
#include "support/tinyhttpserver.h"
#include "tables/tmlb2.h"

namespace {

// An extra header line for TinyHttpServer::Answer that marks the body as JSON.
const QByteArray Json = "Content-Type: application/json\r\n";

// Appends a random 64-bit number in base 36, so each run's secrets are new strings. A `contains`
// check can then only match a real leak.
QByteArray Unique(const QByteArray& prefix) {
    return prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// The token endpoint's JSON answer: a fresh access token, a one-hour expiry and the given refresh
// token.
QByteArray TokenReply(const QByteArray& refresh) {
    return TinyHttpServer::Answer("200 OK",
                                  "{\"token_type\":\"Bearer\",\"access_token\":\"" + Unique("access-") +
                                      "\",\"expires_in\":3600,\"refresh_token\":\"" + refresh + "\"}",
                                  true, Json);
}

// The command line of every process that can be read, its arguments joined by blanks.
QStringList AllCommandLines() {
    // Only names under /proc that parse as positive integers are processes, because toInt gives 0
    // for names such as "self". The arguments in cmdline are separated by NUL bytes, which become
    // blanks. A process that has ended, or whose file cannot be opened, is skipped.
    QStringList lines;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0) continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (file.open(QIODevice::ReadOnly))
            lines << QString::fromLocal8Bit(file.readAll().replace('\0', ' '));
    }
    return lines;
}

// Status stays -1 when the program did not exit normally.
struct Finished {
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

}  // namespace

class TestSecretExposure : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    // Holds the fake browser script and the record file it writes.
    QTemporaryDir bin;
    QString program;

    // BROWSER points the program at the test's script, and RECORD tells that script where to
    // write. Input goes to stdin, and the write channel is then closed, so a prompt reading one
    // line also sees the end of input. Secrets never pass as arguments.
    QProcess* Start(const QStringList& args, const QByteArray& input = {}) {
        auto* process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BROWSER"), bin.filePath(QStringLiteral("browser")));
        env.insert(QStringLiteral("RECORD"), bin.filePath(QStringLiteral("record")));
        process->setProcessEnvironment(env);
        process->start(program, QStringList{QStringLiteral("--home"), home.path()} + args);
        if (process->waitForStarted() && !input.isEmpty()) {
            process->write(input);
            process->closeWriteChannel();
        }
        return process;
    }
    // Lets the test's own servers answer while the program runs.
    Finished Wait(QProcess* process) {
        if (process->state() != QProcess::NotRunning) {
            QSignalSpy ended(process, &QProcess::finished);
            ended.wait(60000);
        }
        // A crashed process reports -1 instead of its exit code.
        Finished done{process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                      process->readAllStandardOutput(), process->readAllStandardError()};
        process->deleteLater();
        return done;
    }

private slots:
    // The program is expected next to this test binary.
    void initTestCase() {
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/veltrix");
        QVERIFY(QFile::exists(program));
        // The browser: keeps what it was started with, its own /proc entry included.
        QVERIFY(WriteFile(bin.filePath(QStringLiteral("browser")),
                          "#!/bin/sh\n"
                          "printf '%s\\n' \"$@\" > \"$RECORD.part\"\n"
                          "tr '\\0' ' ' < /proc/$$/cmdline >> \"$RECORD.part\"\n"
                          "mv \"$RECORD.part\" \"$RECORD\"\n"));
        // The script must be executable by its owner to serve as the browser.
        QVERIFY(QFile::setPermissions(bin.filePath(QStringLiteral("browser")),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    // Three fresh secrets: the password, and one refresh token for each sign-in. The provider
    // serves a discovery document that names the auth and token endpoints under the issuer. The
    // password goes in through stdin, and then account 1 is switched to OAuth.
    void secretsStayOffCommandLines() {
        const QByteArray password = Unique("pw-");
        const QByteArray firstRefresh = Unique("1//first-");
        const QByteArray secondRefresh = Unique("1//second-");
        const QList<QByteArray> secrets{password, firstRefresh, secondRefresh};
        TinyHttpServer provider;
        const QByteArray issuer = provider.Base() + "/realm";
        provider.Script(
            "/realm/.well-known/openid-configuration",
            TinyHttpServer::Answer("200 OK",
                                   "{\"issuer\":\"" + issuer + "\",\"authorization_endpoint\":\"" + issuer +
                                       "/auth\",\"token_endpoint\":\"" + issuer + "/token\"}",
                                   true, Json));
        QList<Finished> runs;
        runs << Wait(Start({"accounts", "password", "1"}, password + '\n'));
        runs << Wait(
            Start({"accounts", "set", "1", "--signin", "oauth", "--provider", QString::fromLatin1(issuer),
                   "--client-id", "cid", "--scopes", "mail offline_access"}));
        for (const Finished& run : runs)
            QVERIFY2(run.Status == 0, run.Err.constData());

        // Plays the browser's part after the auth page: it requests the redirect address with a
        // code and the state.
        QNetworkAccessManager browser;
        // Before each round, the token endpoint is scripted with this round's refresh token. The
        // old record is removed so the poll waits for this round's browser.
        for (const QByteArray& refresh : {firstRefresh, secondRefresh}) {
            provider.Script("/realm/token", TokenReply(refresh));
            QFile::remove(bin.filePath(QStringLiteral("record")));
            QProcess* signin = Start({"accounts", "signin", "1", "--browser"});
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(bin.filePath(QStringLiteral("record"))), 30000);
            // The program waits for the browser now, with the secrets stored (the second time).
            const QStringList commandLines = AllCommandLines();
            // A non-empty list shows /proc was readable, because otherwise the checks below would
            // pass with nothing checked.
            QVERIFY(!commandLines.isEmpty());
            for (const QString& line : commandLines)
                for (const QByteArray& secret : secrets)
                    QVERIFY2(!line.contains(QString::fromLatin1(secret)), qPrintable(line));

            // The script writes one line per argument, then its own command line ending in a blank
            // with no newline.
            const QList<QByteArray> record = ReadAll(bin.filePath(QStringLiteral("record"))).split('\n');
            QCOMPARE(record.size(), 2);  // the one argument, then the browser's own command line
            // The second part ending in the first part plus a blank shows the auth address was the
            // browser's only argument.
            QVERIFY2(record[1].endsWith(record[0] + ' '), record[1].constData());
            for (const QByteArray& secret : secrets)
                QVERIFY(!record.join('\n').contains(secret));
            // StrictMode rejects a malformed address, so a bad URL fails here.
            const QUrl address(QString::fromLatin1(record[0]), QUrl::StrictMode);
            QCOMPARE(address.path(), QStringLiteral("/realm/auth"));
            const QUrlQuery query(address);
            // redirect_uri is where the program waits for the code. The state is copied from the
            // auth request, as a browser following the redirect would return it.
            QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            back.setQuery(QStringLiteral("code=the-code&state=") +
                          query.queryItemValue(QStringLiteral("state")));
            QNetworkReply* reply = browser.get(QNetworkRequest(back));
            QTRY_VERIFY(reply->isFinished());
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            reply->deleteLater();

            // Once the code arrives, the sign-in run should finish with status 0 and name the
            // issuer.
            runs << Wait(signin);
            QVERIFY2(runs.last().Status == 0, runs.last().Err.constData());
            QVERIFY(runs.last().Out.contains("is signed in with " + issuer));
        }
        // No secret may appear in any run's stdout or stderr.
        for (const Finished& run : runs)
            for (const QByteArray& secret : secrets) {
                QVERIFY(!run.Out.contains(secret));
                QVERIFY(!run.Err.contains(secret));
            }
        // Walks every file under home, hidden ones and subfolders included, and none may hold a
        // secret in clear.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            for (const QByteArray& secret : secrets)
                QVERIFY2(!ReadAll(path).contains(secret), qPrintable(path));
        }
        // Both stored, enciphered: the program reads them back.
        TMlb2 table;
        table.Separator = ',';
        // Loads users.csv with comma separation, the form the account store reads.
        QVERIFY(table.LoadCsv(home.filePath(QStringLiteral("data/users.csv")).toStdString()));
        SelectedAccount selected;
        AccountStore store(table, home.filePath(QStringLiteral("data/users.csv")).toStdString(),
                           {"hav38knot", "qmzrwvktpxhycnsdfjblgoeuai907318"}, selected);
        // The second sign-in's refresh token is the one read back, so it replaced the first.
        QCOMPARE(store.RefreshToken(1), secondRefresh.toStdString());
    }
};

QTEST_GUILESS_MAIN(TestSecretExposure)
#include "test_secret_exposure.moc"
