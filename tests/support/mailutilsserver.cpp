/*
 * Runs GNU mailutils pop3d as a child process for tests, with everything under one temporary
 * folder. The constructor makes the Maildir and the domains and locks folders. Start writes a
 * virtual-domain password file and pop3d.conf for a free loopback port, launches pop3d and polls
 * the port, retrying up to three times. AddMessage, RemoveMessage and Messages work on the Maildir
 * files directly, their order kept by a counter in the file name. Stop, which the destructor also
 * runs, ends the process.
 */
#include "support/mailutilsserver.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

#include <crypt.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Searches only the two sbin folders, not PATH; an empty result means pop3d is not installed.
QString Pop3dBinary() {
    return QStandardPaths::findExecutable(QStringLiteral("pop3d"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
}

quint16 FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();  // free again when probe goes; pop3d may race for it
}

// The password as the virtual-domain file keeps it: a SHA-512 crypt(3) hash.
QByteArray PasswordHash(const QString& password) {
    // crypt_r writes into data instead of shared static storage, and the fixed salt gives the same
    // hash on every run. A result that does not start with '$' is taken as failure and yields an
    // empty array.
    crypt_data data{};
    const char* hash = crypt_r(password.toUtf8().constData(), "$6$veltrixtest$", &data);
    return hash && hash[0] == '$' ? QByteArray(hash) : QByteArray();
}

// A message's file name without the flags pop3d appends when it moves the file
// to cur/ ("...,a=O,u=1:2,S"): the counter keeps the order of adding.
QString BaseName(int index) {
    return QStringLiteral("%1.M%2.veltrix").arg(1700000000 + index).arg(index, 4, 10, QLatin1Char('0'));
}

}  // namespace

MailutilsServer::MailutilsServer() {
    // home/INBOX with new, cur and tmp is the Maildir pop3d opens; domains holds the password
    // file, named by the domain, and locks backs the lock-directory in the configuration.
    QDir root(folder_.path());
    for (const char* sub : {"new", "cur", "tmp"})
        root.mkpath(MailFolder() + QLatin1Char('/') + QString::fromLatin1(sub));
    root.mkpath(Path(QStringLiteral("domains")));
    root.mkpath(Path(QStringLiteral("locks")));
}

MailutilsServer::~MailutilsServer() {
    Stop();
}

bool MailutilsServer::IsAvailable() {
    return !Pop3dBinary().isEmpty();
}

QString MailutilsServer::Path(const QString& name) const {
    return QDir(folder_.path()).filePath(name);
}

// The user's home; pop3d opens "<home>/INBOX", a Maildir here.
QString MailutilsServer::MailFolder() const {
    return Path(QStringLiteral("home/INBOX"));
}

bool MailutilsServer::Start() {
    if (!folder_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    const QString binary = Pop3dBinary();
    if (binary.isEmpty()) {
        error_ = QStringLiteral("GNU mailutils pop3d is not installed");
        return false;
    }
    // A port picked free can be taken before pop3d binds it: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        pop3Port_ = FreePort();
        // A port of 0 or a failed write, including a failed hash, spends one of the three
        // attempts.
        if (pop3Port_ == 0 || !WriteConfiguration()) continue;
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Should the test itself crash, its pop3d goes with it.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // --config-file implies --no-config: the system's mailutils.conf is never read.
        process_.start(binary, {QStringLiteral("--config-file=") + Path(QStringLiteral("pop3d.conf"))});
        if (process_.waitForStarted(5000) && WaitUntilListening()) return true;
        Stop();
    }
    // Log() also takes in whatever pop3d printed, since its output is merged.
    error_ = QStringLiteral("pop3d did not start:\n%1").arg(Log());
    return false;
}

bool MailutilsServer::WriteConfiguration() {
    const QByteArray hash = PasswordHash(Password());
    if (hash.isEmpty()) {
        error_ = QStringLiteral("crypt(3) made no SHA-512 hash");
        return false;
    }
    // passwd(5) format; the mail belongs to whoever runs the test.
    const QByteArray user = UserName().section(QLatin1Char('@'), 0, 0).toUtf8();
    const QByteArray passwd = user + ':' + hash + ':' + QByteArray::number(geteuid()) + ':' +
                              QByteArray::number(getegid()) + ":Veltrix test:" +
                              Path(QStringLiteral("home")).toUtf8() + ":/bin/false\n";
    const QString domain = UserName().section(QLatin1Char('@'), 1);
    // Each arg call fills the lowest placeholder left: the folder path goes into every %1, then
    // the port into %2.
    const QString config =
        QStringLiteral(
            "logging { syslog no; };\n"
            "mode daemon;\n"
            "foreground yes;\n"
            "pidfile %1/pop3d.pid;\n"
            "tcp-wrappers { enable no; };\n"
            "virtdomain { passwd-dir %1/domains; };\n"
            "auth { authentication generic; authorization virtdomain; };\n"
            "mandatory-locking { enable yes; lock-directory %1/locks; };\n"
            "server 127.0.0.1:%2 { };\n")
            .arg(folder_.path())
            .arg(pop3Port_);
    return WriteFile(Path(QStringLiteral("domains/")) + domain, passwd) &&
           WriteFile(Path(QStringLiteral("pop3d.conf")), config.toUtf8());
}

// Up to 100 rounds of a 500 ms connect attempt to the one port, returning false as soon as pop3d
// has exited.
bool MailutilsServer::WaitUntilListening() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (process_.state() != QProcess::Running) return false;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, pop3Port_);
        if (probe.waitForConnected(500)) return true;
        process_.waitForFinished(50);  // a short pause that also notices an early exit
    }
    return false;
}

// Does nothing when no process runs; otherwise it sends SIGTERM with ten seconds to exit, then
// SIGKILL with five more.
void MailutilsServer::Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString MailutilsServer::Log() const {
    // Output read from the process is appended to log_, so earlier output stays in the result of
    // later calls.
    log_ += process_.readAll();
    return QString::fromLocal8Bit(log_);
}

bool MailutilsServer::AddMessage(const QByteArray& bytes) {
    QByteArray stored = bytes;
    // Line ends are stored as LF; for example, "a\r\nb\r\n" is written as "a\nb\n". The file is
    // named by the count of messages added so far.
    stored.replace("\r\n", "\n");
    if (!WriteFile(MailFolder() + QStringLiteral("/new/") + BaseName(messagesAdded_), stored)) return false;
    ++messagesAdded_;
    return true;
}

// Both new and cur hold mail; sorting by the bare file name puts the files back in the order they
// were added, whichever folder each one sits in.
QStringList MailutilsServer::MessageFiles() const {
    QStringList files;
    for (const char* sub : {"new", "cur"}) {
        const QDir dir(MailFolder() + QLatin1Char('/') + QString::fromLatin1(sub));
        for (const QString& name : dir.entryList(QDir::Files))
            files.append(dir.filePath(name));
    }
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    return files;
}

bool MailutilsServer::RemoveMessage(int index) {
    const QString base = BaseName(index);
    for (const QString& file : MessageFiles())
        if (QFileInfo(file).fileName().startsWith(base)) return QFile::remove(file);
    return false;
}

QList<QByteArray> MailutilsServer::Messages() const {
    QList<QByteArray> contents;
    // Files that cannot be opened are skipped, so the result can be shorter than MessageFiles().
    for (const QString& file : MessageFiles()) {
        QFile message(file);
        if (message.open(QIODevice::ReadOnly)) contents.append(message.readAll());
    }
    return contents;
}
