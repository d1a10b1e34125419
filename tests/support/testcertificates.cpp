/*
 * Creates a set of test certificates by running the openssl command line tool in the given folder.
 * The constructor writes the openssl ca configuration and support files, makes two self-signed CAs
 * and one EC server key, then signs four server certificates. Everything is chained with &&, so
 * the first failure stops the rest. The accessors only build paths into the folder; they check
 * nothing.
 */
#include "support/testcertificates.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Extension files passed to openssl ca with -extfile; the local one names both the host name and
// the loopback address.
const char* const LocalNames = "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
const char* const OtherHostNames = "subjectAltName=DNS:wrong.example\n";

// `openssl ca` is used for every server certificate because it can set a
// validity period in the past.
const char* const CaConfig =
    "[ca]\n"
    "default_ca = test\n"
    "[test]\n"
    "database = index.txt\n"
    "new_certs_dir = issued\n"
    "rand_serial = yes\n"
    "default_md = sha256\n"
    "policy = any\n"
    "unique_subject = no\n"
    "[any]\n"
    "commonName = supplied\n";

}  // namespace

TestCertificates::TestCertificates(const QString& folder) : m_folder(folder) {
    // openssl ca needs the new_certs_dir folder and an index.txt file (empty here) before it signs
    // anything.
    QDir(folder).mkpath(QStringLiteral("issued"));
    const bool ok = WriteFile(path("ca.cnf"), CaConfig) && WriteFile(path("index.txt"), {}) &&
                    WriteFile(path("local.ext"), LocalNames) &&
                    WriteFile(path("other.ext"), OtherHostNames) && makeCa("ca") && makeCa("unknown-ca") &&
                    run({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=localhost"})
                    // Qt also accepts a matching common name: the wrong host needs its own.
                    && run({"req", "-new", "-key", path("server.key"), "-out", path("wronghost.csr"), "-subj",
                            "/CN=wrong.example"}) &&
                    sign("valid", "ca", "server.csr", "local.ext", {"-days", "2"}) &&
                    sign("expired", "ca", "server.csr", "local.ext",
                         {"-startdate", "20200101000000Z", "-enddate", "20200201000000Z"}) &&
                    sign("unknown", "unknown-ca", "server.csr", "local.ext", {"-days", "2"}) &&
                    sign("wronghost", "ca", "wronghost.csr", "other.ext", {"-days", "2"});
    // run() records its own message on failure; this generic one covers a failed file write.
    if (!ok && m_error.isEmpty()) m_error = QStringLiteral("could not write the certificate files");
}

QString TestCertificates::path(const QString& name) const {
    return QDir(m_folder).filePath(name);
}

bool TestCertificates::run(const QStringList& arguments) {
    QProcess openssl;
    openssl.setWorkingDirectory(m_folder);
    // Merged channels put openssl's stderr into the text that the error message quotes.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // Finishing within 30 s, ending normally and exiting with code 0 are all required. A timeout
    // also counts as failure.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.join(QLatin1Char(' ')),
                           QString::fromLocal8Bit(openssl.readAll()) + openssl.errorString());
        return false;
    }
    return true;
}

bool TestCertificates::makeCa(const QString& name) {
    // Self-signed P-256 CA, valid for two days, with its key stored unencrypted (-nodes).
    return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", path(name + ".key"), "-out", path(name + ".crt"), "-days", "2", "-subj",
                "/CN=Veltrix test " + name});
}

bool TestCertificates::sign(const QString& name, const QString& ca, const QString& request,
                            const QString& subjectAltName, const QStringList& validity) {
    // validity is appended as given: either -days or an explicit start and end date, which lets
    // the expired certificate's whole validity period lie in the past.
    return run(QStringList{"ca", "-batch", "-notext", "-config", path("ca.cnf"), "-cert", path(ca + ".crt"),
                           "-keyfile", path(ca + ".key"), "-in", path(request), "-out", path(name + ".crt"),
                           "-extfile", path(subjectAltName)} +
               validity);
}

QString TestCertificates::caCertificate() const {
    return path("ca.crt");
}
QString TestCertificates::unknownCaCertificate() const {
    return path("unknown-ca.crt");
}
CertificatePair TestCertificates::valid() const {
    return {path("valid.crt"), path("server.key")};
}
CertificatePair TestCertificates::expired() const {
    return {path("expired.crt"), path("server.key")};
}
CertificatePair TestCertificates::unknownCa() const {
    return {path("unknown.crt"), path("server.key")};
}
CertificatePair TestCertificates::wrongHost() const {
    return {path("wronghost.crt"), path("server.key")};
}
