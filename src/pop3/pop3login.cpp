#include "pop3/pop3login.h"

#include <QHostAddress>

#include "pop3/pop3protocol.h"

bool IsLoopbackHost(const QString& host) {
    QString name = host.trimmed();
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

bool PlainTextLoginAllowed(const QString& host, bool allowedByUser) {
    return allowedByUser || IsLoopbackHost(host);
}

Pop3Login::Pop3Login(Connection& connection, Account account)
    : connection_(connection), account_(std::move(account)) {}

void Pop3Login::OnLine(const QByteArray& line, const QString& replyLine) {
    if (readingCapabilities_) {
        OnCapabilityLine(line);
        return;
    }
    const bool ok = pop3::IsOk(line);
    switch (stage_) {
        case Stage::Greeting:
            if (!ok) {
                Fail(Pop3LoginFailure::GreetingRefused, replyLine);
                return;
            }
            greeting_ = line;
            connection_.LoginGreeted();
            // Over implicit TLS the capabilities are not asked: nothing to upgrade.
            if (connection_.IsEncrypted())
                Authenticate();
            else
                AskCapabilities();
            return;
        case Stage::Capabilities:
            if (ok) {
                readingCapabilities_ = true;
                capabilityBytes_ = line.size() + 2;
            } else {
                AfterCapabilities();  // no CAPA support: no capabilities, so no STLS
            }
            return;
        case Stage::Stls:
            if (!ok) {
                Fail(Pop3LoginFailure::StlsRefused, QStringLiteral("The server refused STLS: ") + replyLine);
                return;
            }
            stage_ = Stage::Handshake;
            connection_.StartTls();
            return;
        case Stage::Authenticating:
            OnAuthenticationLine(line, replyLine);
            return;
        case Stage::Handshake:  // nothing sent before the handshake is trusted
        case Stage::Done:
            return;
    }
}

void Pop3Login::OnEncrypted() {
    if (stage_ == Stage::Handshake) AskCapabilities();
}

void Pop3Login::AskCapabilities() {
    capabilities_.clear();
    stage_ = Stage::Capabilities;
    connection_.SendCommand("CAPA");
}

void Pop3Login::OnCapabilityLine(const QByteArray& line) {
    capabilityBytes_ += line.size() + 2;
    if (capabilityBytes_ > account_.maxCapabilities) {
        Fail(Pop3LoginFailure::CapabilitiesTooLarge,
             QStringLiteral("The server's CAPA reply passed %1 bytes").arg(account_.maxCapabilities));
        return;
    }
    if (pop3::IsEndOfData(line)) {
        readingCapabilities_ = false;
        AfterCapabilities();
        return;
    }
    capabilities_.append(pop3::CapabilityName(line));
}

// TLS first: upgrade when offered; the password goes in clear only where allowed.
void Pop3Login::AfterCapabilities() {
    if (connection_.IsEncrypted()) {
        Authenticate();
    } else if (capabilities_.contains("STLS")) {
        stage_ = Stage::Stls;
        connection_.SendCommand("STLS");
    } else if (PlainTextLoginAllowed(account_.host, account_.plainTextAllowed)) {
        Authenticate();
    } else {
        Fail(Pop3LoginFailure::NoTls,
             QStringLiteral("The server %1 offers no TLS; plain-text login not allowed for this host")
                 .arg(account_.host));
    }
}

// The one place where the way to prove who the user is gets chosen, from the
// greeting and the capabilities. Only USER/PASS so far.
Pop3Login::Mechanism Pop3Login::ChooseMechanism() const {
    return Mechanism::UserPass;
}

void Pop3Login::Authenticate() {
    stage_ = Stage::Authenticating;
    mechanism_ = ChooseMechanism();
    authenticationStep_ = 0;
    switch (mechanism_) {
        case Mechanism::UserPass:
            connection_.SendCommand("USER " + account_.userName.toUtf8());
            return;
    }
}

void Pop3Login::OnAuthenticationLine(const QByteArray& line, const QString& replyLine) {
    if (!pop3::IsOk(line)) {
        Fail(Pop3LoginFailure::Refused, replyLine);
        return;
    }
    ++authenticationStep_;
    switch (mechanism_) {
        case Mechanism::UserPass:
            if (authenticationStep_ == 1) {
                connection_.SendCommand("PASS " + account_.password.toUtf8());
                return;
            }
            break;
    }
    stage_ = Stage::Done;
    connection_.LoggedIn();
}

void Pop3Login::Fail(Pop3LoginFailure failure, const QString& detail) {
    stage_ = Stage::Done;
    readingCapabilities_ = false;
    connection_.LoginFailed(failure, detail);
}
