#pragma once
// A private Dovecot for integration tests: its own configuration, run and state
// folders, log and Maildir under a temporary folder, listening on 127.0.0.1
// only, with one free port for POP3 (STLS offered) and one for POP3S. One user
// with a plain-text password. Stopped (SIGTERM) when the object goes.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "support/testcertificates.h"

struct DovecotOptions {
    bool lockSession = true;  // Dovecot's pop3_lock_session: one session per mailbox
    // Dovecot's auth_mechanisms ("plain cram-md5 scram-sha-256 apop ..."); with
    // "apop" the greeting carries a timestamp.
    QString authMechanisms = QStringLiteral("plain");
    // When set, an oauth2 passdb for XOAUTH2 and OAUTHBEARER asks this address
    // with the token appended ("http://127.0.0.1:port/tokeninfo?access_token=")
    // and takes the user name from the answer's "username".
    QString oauth2TokenInfoUrl;
    // Mail files named as Dovecot's own delivery names them, with the size
    // and the size with CRLF line ends (",S=...,W=..."): a session then
    // lists a large mailbox without reading every mail to count its lines.
    bool sizesInNames = false;
};

class DovecotServer {
public:
    using Options = DovecotOptions;

    // certificate: the server certificate and key Dovecot presents.
    explicit DovecotServer(const CertificatePair& certificate, Options options = DovecotOptions());
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    static bool isAvailable();  // a Dovecot binary is installed
    bool start();               // false with error() on failure
    void stop();
    QString error() const { return m_error; }
    QString log() const;  // Dovecot's own log, for failure messages

    quint16 pop3Port() const { return m_pop3Port; }
    quint16 pop3sPort() const { return m_pop3sPort; }
    QString userName() const { return QStringLiteral("tester"); }
    QString password() const { return QStringLiteral("s3cret-Pass"); }

    // Drops a message into the Maildir (new/) exactly as given; messages are
    // numbered by the server in the order they were added.
    bool addMessage(const QByteArray& bytes);
    // The messages left in the Maildir, in the order they were added.
    QList<QByteArray> messages() const;

private:
    bool writeConfiguration();
    QString OAuth2Passdb(const QString& base) const;
    bool waitUntilListening();
    QString path(const QString& name) const;
    QString mailFolder() const;
    void giveToMailUser(const QString& path) const;

    CertificatePair m_certificate;
    Options m_options;
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_pop3Port = 0;
    quint16 m_pop3sPort = 0;
    int m_messagesAdded = 0;
    QString m_error;
};
