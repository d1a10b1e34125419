#pragma once
// Certificates made for one test run with the openssl command line tool: a test
// CA, server certificates for localhost/127.0.0.1 (valid, expired, signed by an
// unknown CA) and one for another host name. All share one EC server key.

#include <QString>

struct CertificatePair {
    QString certificate;  // PEM file
    QString key;          // PEM file
};

class TestCertificates {
public:
    // Generates everything into folder (which must exist); check error() afterwards.
    explicit TestCertificates(const QString& folder);

    QString error() const { return m_error; }
    QString caCertificate() const;         // the CA that signed valid, expired and wrongHost
    QString unknownCaCertificate() const;  // a CA that signed only unknownCa
    CertificatePair valid() const;
    CertificatePair expired() const;
    CertificatePair unknownCa() const;
    CertificatePair wrongHost() const;

private:
    bool run(const QStringList& arguments);
    bool makeCa(const QString& name);
    bool sign(const QString& name, const QString& ca, const QString& request, const QString& subjectAltName,
              const QStringList& validity);
    QString path(const QString& name) const;

    QString m_folder;
    QString m_error;
};
