#include "pop3/pop3login.h"

#include <QHostAddress>

#include "pop3/apop.h"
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

Pop3Login::~Pop3Login() = default;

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
            // Asked over implicit TLS too: the SASL list is among the capabilities.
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
    capabilityLines_.clear();
    stage_ = Stage::Capabilities;
    connection_.SendCommand("CAPA");
}

void Pop3Login::OnCapabilityLine(const QByteArray& line) {
    capabilityBytes_ += line.size() + 2;
    if (capabilityBytes_ > account_.MaxCapabilities) {
        Fail(Pop3LoginFailure::CapabilitiesTooLarge,
             QStringLiteral("The server's CAPA reply passed %1 bytes").arg(account_.MaxCapabilities));
        return;
    }
    if (pop3::IsEndOfData(line)) {
        readingCapabilities_ = false;
        AfterCapabilities();
        return;
    }
    capabilities_.append(pop3::CapabilityName(line));
    capabilityLines_.append(line);
}

// TLS first: upgrade when offered. Without TLS a remote server gets no login at
// all unless the user allowed plain text for it, whatever the mechanism.
void Pop3Login::AfterCapabilities() {
    if (connection_.IsEncrypted()) {
        Authenticate();
    } else if (capabilities_.contains("STLS")) {
        stage_ = Stage::Stls;
        connection_.SendCommand("STLS");
    } else if (PlainTextLoginAllowed(account_.Host, account_.PlainTextAllowed)) {
        Authenticate();
    } else {
        Fail(Pop3LoginFailure::NoTls,
             QStringLiteral("The server %1 offers no TLS; plain-text login not allowed for this host")
                 .arg(account_.Host));
    }
}

LoginOffer Pop3Login::Offer() const {
    return {SaslMechanismsOf(capabilityLines_), ApopTimestamp(greeting_).has_value(),
            connection_.IsEncrypted() || IsLoopbackHost(account_.Host)};
}

void Pop3Login::Authenticate() {
    stage_ = Stage::Authenticating;
    authenticationStep_ = 0;
    plan_ = ChooseLogin(Offer(), account_.Kind, account_.PinnedMechanism);
    const QByteArray user = account_.UserName.toUtf8();
    switch (plan_.Method) {
        case LoginMethod::None:
            Fail(Pop3LoginFailure::NoMechanism, plan_.Refusal);
            return;
        case LoginMethod::Sasl:
            StartSasl();
            return;
        case LoginMethod::Apop:
            if (const auto command = ApopCommand(user, *ApopTimestamp(greeting_), account_.Secret)) {
                connection_.SendSecretCommand(*command, QStringLiteral("APOP %1 ********").arg(account_.UserName));
                return;
            }
            Fail(Pop3LoginFailure::ExchangeFailed, QStringLiteral("The user name cannot be sent with APOP"));
            return;
        case LoginMethod::UserPass:
            connection_.SendCommand("USER " + user);
            return;
    }
}

// RFC 5034, 4: a server that lists SASL in CAPA takes an initial response.
void Pop3Login::StartSasl() {
    exchange_ = std::make_unique<SaslExchange>(
        plan_.Mechanism, SaslCredentials{account_.UserName.toUtf8(), account_.Secret, account_.Host.toUtf8()});
    OnSaslStep(exchange_->Start(capabilities_.contains("SASL")));
}

// What the exchange answers goes out, its end ends the login. The client's
// lines carry the secret or a proof of it: only the command and a cancel show.
void Pop3Login::OnSaslStep(const SaslExchange::Step& step) {
    switch (step.next) {
        case SaslExchange::Next::Send: {
            const QByteArray command = "AUTH " + plan_.Mechanism;
            const QString shown = step.line == command || step.line == "*" ? QString::fromLatin1(step.line)
                                  : step.line.startsWith(command + ' ')
                                      ? QString::fromLatin1(command) + QStringLiteral(" ********")
                                      : QStringLiteral("********");
            connection_.SendSecretCommand(step.line, shown);
            return;
        }
        case SaslExchange::Next::Succeeded:
            stage_ = Stage::Done;
            connection_.LoggedIn();
            return;
        case SaslExchange::Next::Failed:
            break;
    }
    switch (exchange_->failure()) {
        case SaslFailure::Refused:
            // A bearer token refused without the details is still the token refused.
            Fail(account_.Kind == SecretKind::OAuthToken ? Pop3LoginFailure::TokenRejected
                                                         : Pop3LoginFailure::Refused,
                 exchange_->failureText());
            return;
        case SaslFailure::TokenRejected:
            Fail(Pop3LoginFailure::TokenRejected, exchange_->failureText());
            return;
        default:
            Fail(Pop3LoginFailure::ExchangeFailed, exchange_->failureText());
            return;
    }
}

void Pop3Login::OnAuthenticationLine(const QByteArray& line, const QString& replyLine) {
    if (plan_.Method == LoginMethod::Sasl) {
        OnSaslStep(exchange_->OnServerLine(line));
        return;
    }
    if (!pop3::IsOk(line)) {
        if (ApopRefusalFallsBack(line)) {
            // A timestamp in the greeting says the server speaks APOP, not that it
            // keeps an APOP secret for this user (GNU mailutils greets so with no
            // APOP database at all). The session stays in the authorization state.
            plan_ = {LoginMethod::UserPass, "USER", {}};
            authenticationStep_ = 0;
            connection_.SendCommand("USER " + account_.UserName.toUtf8());
            return;
        }
        Fail(Pop3LoginFailure::Refused, replyLine);
        return;
    }
    ++authenticationStep_;
    if (plan_.Method == LoginMethod::UserPass && authenticationStep_ == 1) {
        connection_.SendSecretCommand("PASS " + account_.Secret, QStringLiteral("PASS ********"));
        return;
    }
    stage_ = Stage::Done;
    connection_.LoggedIn();
}

// APOP chosen by itself and refused for the secret (not for a locked or busy
// mailbox) is tried once more with USER and PASS.
bool Pop3Login::ApopRefusalFallsBack(const QByteArray& line) const {
    if (plan_.Method != LoginMethod::Apop || !account_.PinnedMechanism.isEmpty()) return false;
    switch (pop3::ResponseCodeOf(line)) {
        case Pop3ResponseCode::None:
        case Pop3ResponseCode::Auth:
        case Pop3ResponseCode::Other:
            return true;
        case Pop3ResponseCode::InUse:
        case Pop3ResponseCode::LoginDelay:
        case Pop3ResponseCode::SysTemp:
        case Pop3ResponseCode::SysPerm:
            return false;
    }
    return false;
}

void Pop3Login::Fail(Pop3LoginFailure failure, const QString& detail) {
    stage_ = Stage::Done;
    readingCapabilities_ = false;
    connection_.LoginFailed(failure, detail);
}
