#pragma once
// A private GNU mailutils pop3d for integration tests: a second real POP3
// server beside Dovecot, with quirks of its own. Its configuration, log and
// Maildir live under a temporary folder; it listens on 127.0.0.1 on a free port
// (never the system's port 110), plain POP3 without TLS (a loopback login may
// send the password in the clear). One user in a virtual-domain password file,
// so no system account is needed. Stopped (SIGTERM) when the object goes.
//
// What this server does differently from Dovecot, and why tests use it:
// - a second session on a mailbox in use is refused with "-ERR [IN-USE] ...";
// - it offers PIPELINING, RESP-CODES and AUTH-RESP-CODE in CAPA;
// - answering UIDL it writes an "X-UIDL:" header into the stored mail, so the
//   size LIST n reports and the header TOP n 0 returns change from then on.
//
// Mail is stored with LF line ends (the server adds the CR on the wire), so
// AddMessage() turns CRLF into LF; Messages() returns what is stored.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class MailutilsServer {
public:
    MailutilsServer();
    ~MailutilsServer();
    MailutilsServer(const MailutilsServer&) = delete;
    MailutilsServer& operator=(const MailutilsServer&) = delete;

    static bool IsAvailable();  // mailutils' pop3d is installed
    bool Start();               // false with Error() on failure
    void Stop();
    QString Error() const { return error_; }
    QString Log() const;  // what pop3d wrote, for failure messages

    quint16 Pop3Port() const { return pop3Port_; }
    // Virtual-domain users log in as user@domain.
    QString UserName() const { return QStringLiteral("tester@veltrix.test"); }
    QString Password() const { return QStringLiteral("s3cret-Pass"); }

    // Drops a message into the Maildir (new/); the server numbers messages in
    // the order they were added. Works before and after Start().
    bool AddMessage(const QByteArray& bytes);
    // Removes the file of the message added as `index` (0-based), as another
    // mail program deleting it would.
    bool RemoveMessage(int index);
    // The messages left in the Maildir, in the order they were added.
    QList<QByteArray> Messages() const;

private:
    bool WriteConfiguration();
    bool WaitUntilListening();
    QString Path(const QString& name) const;
    QString MailFolder() const;
    QStringList MessageFiles() const;

    QTemporaryDir folder_;
    mutable QProcess process_;  // mutable: Log() collects its output
    mutable QByteArray log_;
    quint16 pop3Port_ = 0;
    int messagesAdded_ = 0;
    QString error_;
};
