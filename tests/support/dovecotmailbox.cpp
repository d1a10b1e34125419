/*
 * Prepare runs once per test case: it checks that a Dovecot binary exists and makes the test
 * certificates in a temporary folder. Start then launches a server that presents the valid
 * certificate and fills it with the given mails in order. Each failure leaves its reason in
 * error_.
 */
#include "support/dovecotmailbox.h"

bool DovecotMailbox::Prepare() {
    if (!DovecotServer::isAvailable()) {
        error_ = QStringLiteral("Dovecot is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    if (!folder_.isValid()) {
        error_ = QStringLiteral("no temporary folder for the certificates");
        return false;
    }
    certificates_ = std::make_unique<TestCertificates>(folder_.path());
    error_ = certificates_->error();
    return error_.isEmpty();
}

std::unique_ptr<DovecotServer> DovecotMailbox::Start(const QList<QByteArray>& mails, DovecotOptions options) {
    // Start dereferences certificates_, so it needs an earlier Prepare() that got past its two
    // early checks.
    auto dovecot = std::make_unique<DovecotServer>(certificates_->valid(), options);
    if (!dovecot->start()) {
        error_ = dovecot->error();
        return nullptr;
    }
    for (const QByteArray& mail : mails) {
        if (!dovecot->addMessage(mail)) {
            error_ = QStringLiteral("Dovecot's Maildir took no mail");
            return nullptr;
        }
    }
    return dovecot;
}
