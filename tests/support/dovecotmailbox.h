#pragma once
// The set-up every Dovecot test repeats: test certificates made once per test
// case, then a private Dovecot started with the test's mails in it, in order.
//
//   DovecotMailbox mailbox;                         // a member of the test
//   initTestCase():  QVERIFY2(mailbox.Prepare(), qPrintable(mailbox.Error()));
//   a test:          auto dovecot = mailbox.Start({mail1, mail2});
//                    QVERIFY2(dovecot, qPrintable(mailbox.Error()));

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "support/dovecotserver.h"
#include "support/testcertificates.h"

class DovecotMailbox {
public:
    // False with Error() when Dovecot is not installed or the certificates
    // cannot be made.
    bool Prepare();

    // A running Dovecot presenting the valid certificate and holding `mails`;
    // nullptr with Error() when it does not start or refuses a mail.
    std::unique_ptr<DovecotServer> Start(const QList<QByteArray>& mails, DovecotOptions options = {});

    // The certificates, for the CA file a client trusts. Only after Prepare().
    const TestCertificates& Certificates() const { return *certificates_; }
    QString Error() const { return error_; }

private:
    QTemporaryDir folder_;
    std::unique_ptr<TestCertificates> certificates_;
    QString error_;
};
