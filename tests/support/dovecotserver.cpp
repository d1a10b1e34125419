/*
 * Runs a private Dovecot POP3 server as a child process for tests. start() lays out the run, state
 * and Maildir folders under a temporary folder and hands the mail to the user CurrentMailUser
 * picks. It then picks two loopback ports, writes the password file, an optional oauth2 file and
 * dovecot.conf, launches the binary and polls both ports until they accept connections, retrying
 * with fresh ports up to three times. addMessage and messages work on the Maildir files directly,
 * their order kept by a counter in each file name. stop(), which the destructor also runs, ends
 * the process with SIGTERM and then SIGKILL.
 */
#include "support/dovecotserver.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Looks on PATH first and then in the sbin folders, which an ordinary user's PATH may lack; an
// empty string means no binary, which both isAvailable and start test for.
QString DovecotBinary() {
    QString binary = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    if (binary.isEmpty())
        binary = QStandardPaths::findExecutable(
            QStringLiteral("dovecot"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return binary;
}

// Binding port 0 lets the system pick an unused loopback port; returns 0 when binding fails, which
// start counts as a failed attempt.
quint16 FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();  // closed again when probe goes; Dovecot may race for it
}

// Who owns the mail and runs Dovecot's unprivileged processes. Dovecot refuses
// uid 0 for mail access, so a root test run hands the mail to the package's
// "dovecot" user; anyone else runs everything as themselves.
struct MailUser {
    QString internalUser;
    QString loginUser;
    uid_t uid;
    gid_t gid;
};

// Under root, mail goes to the dovecot account and logins run as dovenull, but only when both
// accounts exist. In every other case both names are the effective user's, or empty if the passwd
// database has no entry, with the effective uid and gid.
MailUser CurrentMailUser() {
    if (geteuid() == 0) {
        const passwd* dovecot = getpwnam("dovecot");
        const passwd* dovenull = getpwnam("dovenull");
        if (dovecot && dovenull)
            return {QStringLiteral("dovecot"), QStringLiteral("dovenull"), dovecot->pw_uid, dovecot->pw_gid};
    }
    const passwd* me = getpwuid(geteuid());
    const QString name = me ? QString::fromLocal8Bit(me->pw_name) : QString();
    return {name, name, geteuid(), getegid()};
}

}  // namespace

DovecotServer::DovecotServer(const CertificatePair& certificate, Options options)
    : m_certificate(certificate), m_options(options) {}

// Stopping in the destructor body ends Dovecot before the members are destroyed, while its
// temporary folder still exists.
DovecotServer::~DovecotServer() {
    stop();
}

bool DovecotServer::isAvailable() {
    return !DovecotBinary().isEmpty();
}

QString DovecotServer::path(const QString& name) const {
    return QDir(m_folder.path()).filePath(name);
}

// The user's Maildir, mail/tester under the temporary folder; it is the same path that the
// mail_location line builds from %u.
QString DovecotServer::mailFolder() const {
    return path(QStringLiteral("mail/") + userName());
}

// Chowns to the uid and gid that CurrentMailUser picks, so under root the files pass to the
// dovecot account.
void DovecotServer::giveToMailUser(const QString& path) const {
    const MailUser user = CurrentMailUser();
    if (::chown(QFile::encodeName(path).constData(), user.uid, user.gid) != 0)
        return;  // running as that user already
}

bool DovecotServer::start() {
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString binary = DovecotBinary();
    if (binary.isEmpty()) {
        m_error = QStringLiteral("Dovecot is not installed");
        return false;
    }
    // Dovecot's unprivileged processes must reach the files below this folder.
    ::chmod(QFile::encodeName(m_folder.path()).constData(), 0755);
    QDir root(m_folder.path());
    // The run and state folders back base_dir and state_dir in the configuration; the Maildir's
    // new, cur and tmp folders must exist before Dovecot opens the mailbox.
    for (const char* sub : {"run", "state", "mail"})
        root.mkpath(QString::fromLatin1(sub));
    for (const char* sub : {"new", "cur", "tmp"})
        root.mkpath(mailFolder() + QLatin1Char('/') + QString::fromLatin1(sub));
    // Each level is chowned separately, because mkpath made all of them as the test's own user.
    giveToMailUser(path("mail"));
    giveToMailUser(mailFolder());
    for (const char* sub : {"new", "cur", "tmp"})
        giveToMailUser(mailFolder() + QLatin1Char('/') + QString::fromLatin1(sub));

    // A port picked free can be taken before Dovecot binds it: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_pop3Port = FreePort();
        m_pop3sPort = FreePort();
        // Two probes can return the same port once the first is released, so equal ports count as
        // a failed attempt, as does a configuration that could not be written; all three attempts
        // can be spent this way.
        if (m_pop3Port == 0 || m_pop3sPort == 0 || m_pop3Port == m_pop3sPort || !writeConfiguration())
            continue;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Should the test itself crash, its Dovecot goes with it instead of
        // lingering on the port.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // -F keeps the master in the foreground so QProcess tracks it, and -c points it at this
        // run's configuration instead of the system one.
        m_process.start(binary, {QStringLiteral("-F"), QStringLiteral("-c"), path("dovecot.conf")});
        if (m_process.waitForStarted(5000) && waitUntilListening()) return true;
        // Clears a half-started process before the next attempt rewrites the configuration with
        // new ports.
        stop();
    }
    // After three failures the message carries both the process's merged output and Dovecot's own
    // log file.
    m_error = QStringLiteral("Dovecot did not start: %1\n%2")
                  .arg(QString::fromLocal8Bit(m_process.readAll()), log());
    return false;
}

namespace {

// The mechanisms the password file answers: all but the OAuth ones, which only
// the oauth2 passdb can check.
QString PasswordMechanisms(const QString& mechanisms) {
    // Example: "plain xoauth2 cram-md5" becomes "plain cram-md5", while "xoauth2 oauthbearer"
    // leaves nothing and becomes "none", so the passwd-file passdb still gets a value.
    QStringList names = mechanisms.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    names.removeIf([](const QString& name) {
        return name.compare(QLatin1String("xoauth2"), Qt::CaseInsensitive) == 0 ||
               name.compare(QLatin1String("oauthbearer"), Qt::CaseInsensitive) == 0;
    });
    return names.isEmpty() ? QStringLiteral("none") : names.join(QLatin1Char(' '));
}

}  // namespace

// Without a token-info URL this returns an empty string, so no oauth2 passdb block is appended;
// otherwise the block points at oauth2.conf, which writeConfiguration writes into the same folder.
QString DovecotServer::OAuth2Passdb(const QString& base) const {
    if (m_options.oauth2TokenInfoUrl.isEmpty()) return {};
    return QStringLiteral(
               "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = "
               "%1/oauth2.conf\n}\n")
        .arg(base);
}

bool DovecotServer::writeConfiguration() {
    const MailUser user = CurrentMailUser();
    const QString base = m_folder.path();
    // One passwd-file line: the user, the {PLAIN} password, then empty fields, matching
    // scheme=PLAIN in the passdb args.
    const QByteArray passwd = userName().toUtf8() + ":{PLAIN}" + password().toUtf8() + "::::::\n";
    // Each arg call fills the lowest-numbered placeholders still left, so the calls must run in
    // the order %1, %2, %3 to %6, %7, %8, %9, and last %10 and %11. The OAuth2 block and the
    // listener block are joined only after that, so these calls never touch their text, and the
    // listener block's own %1 and %2 get its ports.
    const QString config =
        QStringLiteral(
            "base_dir = %1/run\n"
            "state_dir = %1/state\n"
            "log_path = %1/dovecot.log\n"
            "instance_name = veltrix-test-%2\n"
            "listen = 127.0.0.1\n"
            "protocols = pop3\n"
            "ssl = yes\n"
            "ssl_cert = <%3\n"
            "ssl_key = <%4\n"
            "disable_plaintext_auth = no\n"
            "auth_mechanisms = %10\n"
            "first_valid_uid = 0\n"
            "default_internal_user = %5\n"
            "default_login_user = %6\n"
            "passdb {\n  driver = passwd-file\n  mechanisms = %11\n"
            "  args = scheme=PLAIN username_format=%u %1/passwd\n}\n"
            "userdb {\n  driver = static\n  args = uid=%7 gid=%8 home=%1/mail/%u\n}\n"
            "mail_location = maildir:%1/mail/%u\n"
            "pop3_lock_session = %9\n")
            .arg(base)
            .arg(m_pop3Port)
            .arg(m_certificate.certificate, m_certificate.key, user.internalUser, user.loginUser)
            .arg(user.uid)
            .arg(user.gid)
            .arg(m_options.lockSession ? QStringLiteral("yes") : QStringLiteral("no"))
            .arg(m_options.authMechanisms, PasswordMechanisms(m_options.authMechanisms)) +
        OAuth2Passdb(base) +
        QStringLiteral(
            "service pop3-login {\n"
            "  inet_listener pop3 {\n    port = %1\n  }\n"
            "  inet_listener pop3s {\n    port = %2\n    ssl = yes\n  }\n"
            "}\n")
            .arg(m_pop3Port)
            .arg(m_pop3sPort);
    // With no URL, the short-circuit skips writing oauth2.conf and counts as success.
    const bool oauth2 = m_options.oauth2TokenInfoUrl.isEmpty() ||
                        WriteFile(path("oauth2.conf"), QStringLiteral("tokeninfo_url = %1\n"
                                                                      "username_attribute = username\n"
                                                                      "active_attribute = active\n"
                                                                      "active_value = true\n")
                                                           .arg(m_options.oauth2TokenInfoUrl)
                                                           .toUtf8());
    // Any failed write makes start spend one of its attempts.
    return oauth2 && WriteFile(path("passwd"), passwd) && WriteFile(path("dovecot.conf"), config.toUtf8());
}

// Polls for up to 100 rounds and returns false at once when the process has exited. In each round
// the second port is waited on only when the first already connected, and both must accept before
// it returns true.
bool DovecotServer::waitUntilListening() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (m_process.state() != QProcess::Running) return false;
        bool listening = true;
        for (quint16 port : {m_pop3Port, m_pop3sPort}) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            listening = listening && probe.waitForConnected(500);
        }
        if (listening) return true;
        m_process.waitForFinished(50);  // a short pause that also notices an early exit
    }
    return false;
}

void DovecotServer::stop() {
    // Returns early when no process runs, so calls from start's retries and then from the
    // destructor stop the process only once.
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();  // SIGTERM: the master stops its children and exits
    // Ten seconds for an orderly exit, then SIGKILL with five more seconds to reap the process.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Empty when the log file does not exist yet, as when Dovecot never got as far as writing it.
QString DovecotServer::log() const {
    QFile file(path("dovecot.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool DovecotServer::addMessage(const QByteArray& bytes) {
    // Dovecot numbers new mail by file name: the counter keeps the order.
    QString name = QStringLiteral("%1.M%2.veltrix")
                       .arg(1700000000 + m_messagesAdded)
                       .arg(m_messagesAdded, 4, 10, QLatin1Char('0'));
    if (m_options.sizesInNames) {
        qsizetype bareLineFeeds = 0;
        // Counts each LF that no CR precedes; each one gains a CR on the wire. Example: "a\nb\r\n"
        // is 5 bytes with one bare LF, so the name gets S=5,W=6.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ++bareLineFeeds;
        name += QStringLiteral(",S=%1,W=%2").arg(bytes.size()).arg(bytes.size() + bareLineFeeds);
    }
    const QString file = mailFolder() + QStringLiteral("/new/") + name;
    if (!WriteFile(file, bytes)) return false;
    giveToMailUser(file);
    // The counter moves only after a successful write, so the number of a failed message goes to
    // the next one.
    ++m_messagesAdded;
    return true;
}

// Collects files from both new and cur, because Maildir moves a mail to cur once a session has
// seen it; files that cannot be opened are skipped.
QList<QByteArray> DovecotServer::messages() const {
    QStringList files;
    for (const char* sub : {"new", "cur"}) {
        const QDir dir(mailFolder() + QLatin1Char('/') + QString::fromLatin1(sub));
        for (const QString& name : dir.entryList(QDir::Files))
            files.append(dir.filePath(name));
    }
    // Sort by file name (without the folder): the name carries the order of adding.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    QList<QByteArray> contents;
    for (const QString& file : files) {
        QFile message(file);
        if (message.open(QIODevice::ReadOnly)) contents.append(message.readAll());
    }
    return contents;
}
