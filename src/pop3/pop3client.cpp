#include "pop3/pop3client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>

#include "pop3/pop3batch.h"
#include "pop3/pop3sockettransport.h"

namespace {

constexpr int ImplicitTlsPort = 995;

using pop3::IsOk;
using pop3::TextOf;

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

}  // namespace

Pop3Server ParsePop3Server(const QString& field) {
    QString host = field.trimmed();
    Pop3Tls tls = Pop3Tls::Auto;
    if (host.startsWith(QLatin1String("pop3s://"), Qt::CaseInsensitive)) {
        tls = Pop3Tls::Implicit;
        host.remove(0, 8);
    } else if (host.startsWith(QLatin1String("pop3://"), Qt::CaseInsensitive)) {
        host.remove(0, 7);
    }
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return {host, tls};
}

Pop3Client::Pop3Client(QObject* parent)
    : QObject(parent),
      batch_(std::make_unique<Pop3Batch>(
          *this,
          Pop3Batch::Link{.Send = [this](const QByteArray& command) { Send(command); },
                          .StatusLine = [this](const QByteArray& line) { return NoteStatusLine(line); },
                          .CloseWithoutQuit = [this] { DropConnection(); },
                          .ReplyStarted = [this] { StartSpeedWindow(); },
                          .Ended = [this](Error error, const QString& text) { Finish(error, text); }})) {
    qRegisterMetaType<Pop3Client::Reply>();
    transportFactory_ = [] { return std::make_unique<Pop3SocketTransport>(); };
    SetTimers(std::make_unique<Pop3QtTimer>(), std::make_unique<Pop3QtTimer>());
}

Pop3Client::~Pop3Client() {
    if (transport_) {
        transport_->disconnect(this);
        transport_->Abort();
    }
}

void Pop3Client::SetTransportFactory(TransportFactory factory) {
    transportFactory_ = std::move(factory);
}

void Pop3Client::SetTimers(std::unique_ptr<Pop3Timer> inactivity, std::unique_ptr<Pop3Timer> speedCheck) {
    timer_ = std::move(inactivity);
    speedCheck_ = std::move(speedCheck);
    connect(timer_.get(), &Pop3Timer::Expired, this, &Pop3Client::OnTimeout);
    connect(speedCheck_.get(), &Pop3Timer::Expired, this, &Pop3Client::OnSpeedCheck);
}

void Pop3Client::SetConfig(const Pop3Config& config) {
    const Pop3Config defaults;
    config_ = config;
    if (config_.TimeoutMs <= 0) config_.TimeoutMs = defaults.TimeoutMs;
    if (config_.SpeedFloorBytes < 0) config_.SpeedFloorBytes = defaults.SpeedFloorBytes;
    if (config_.SpeedFloorMs <= 0) config_.SpeedFloorMs = defaults.SpeedFloorMs;
    config_.WindowCommandBytes = std::max<qint64>(1, config_.WindowCommandBytes);
    config_.WindowReplyBytes = std::max<qint64>(1, config_.WindowReplyBytes);
}

bool Pop3Client::IsConnected() const {
    return transport_ && greeted_;
}

bool Pop3Client::IsEncrypted() const {
    return transport_ && transport_->IsEncrypted();
}

int Pop3Client::MessageCount() const {
    return batch_->MessageCount();
}

const Pop3Client::Reply& Pop3Client::LastReply() const {
    return batch_->LastReply();
}

QSet<int> Pop3Client::MarkedForDeletion() const {
    return batch_->Marks();
}

bool Pop3Client::IsPipelining() const {
    return loggedIn_ && serverPipelines_ && config_.Pipelining == Pop3Pipelining::Auto;
}

// ---- starting requests

bool Pop3Client::Refuse(Error error, const QString& text) {
    error_ = error;
    errorText_ = text;
    return false;
}

bool Pop3Client::Open() {
    if (IsBusy()) return Refuse(Busy, QStringLiteral("Busy"));
    if (IsConnected()) return Refuse(AlreadyConnected, QStringLiteral("Already connected"));
    // A line break in a credential would smuggle extra commands onto the wire.
    const Pop3Account& account = account_;
    if (account.UserName.isEmpty() || account.Secret.isEmpty() || HasLineBreak(account.UserName) ||
        HasLineBreak(account.Secret))
        return Refuse(AuthenticationFailed, QStringLiteral("Authentication failed"));

    ResetTransport();
    error_ = NoError;
    errorText_.clear();
    failureCause_.clear();
    loginFailure_.reset();
    loginMechanism_.clear();
    replyLine_.clear();
    batch_->NewSession();
    quitOutcome_ = Pop3QuitOutcome::NotSent;

    transport_ = transportFactory_();
    connect(transport_.get(), &Pop3Transport::Connected, this, &Pop3Client::OnConnected);
    connect(transport_.get(), &Pop3Transport::Encrypted, this, &Pop3Client::OnEncrypted);
    connect(transport_.get(), &Pop3Transport::Received, this, &Pop3Client::OnReceived);
    connect(transport_.get(), &Pop3Transport::Disconnected, this, &Pop3Client::OnDisconnected);
    connect(transport_.get(), &Pop3Transport::Failed, this, &Pop3Client::OnTransportFailed);

    retiredLogin_ = std::move(login_);
    Pop3Login::Connection& connection = *this;
    login_ = std::make_unique<Pop3Login>(
        connection, Pop3Login::Account{account.Host, account.UserName, account.Secret.toUtf8(), account.Kind,
                                       account.PinnedMechanism, account.PlainTextAllowed,
                                       config_.Limits.MaxCapabilities});
    step_ = Step::Connecting;
    timer_->Start(config_.TimeoutMs);
    StartSpeedWindow();  // the whole login is one request
    if (account.Tls == Pop3Tls::Implicit || account.Port == ImplicitTlsPort) {
        transport_->ConnectToHostEncrypted(account.Host, account.Port, {account.Host, account.CaFile});
    } else {
        transport_->ConnectToHost(account.Host, account.Port);
    }
    return true;
}

bool Pop3Client::CheckReady() {
    if (IsBusy()) return Refuse(Busy, QStringLiteral("Busy"));
    if (!loggedIn_) return Refuse(NotLoggedIn, QStringLiteral("Not logged in"));
    return true;
}

bool Pop3Client::Run(const QList<Request>& requests, ReplyHandler onReply) {
    if (!CheckReady()) return false;
    error_ = NoError;
    errorText_.clear();
    step_ = Step::Batch;
    if (!requests.isEmpty()) timer_->Start(config_.TimeoutMs);
    batch_->Start(requests, std::move(onReply));
    return true;
}

bool Pop3Client::RunSingle(const Request& request) {
    return Run({request});
}

bool Pop3Client::Stat() {
    return RunSingle(Request::Stat());
}
bool Pop3Client::ListAll() {
    return RunSingle(Request::ListAll());
}
bool Pop3Client::UidlAll() {
    return RunSingle(Request::UidlAll());
}
bool Pop3Client::Reset() {
    return RunSingle(Request::Rset());
}
bool Pop3Client::DeleteMessage(int number) {
    return RunSingle(Request::Dele(number));
}
bool Pop3Client::Top(int number) {
    return RunSingle(Request::Top(number));
}
bool Pop3Client::ListOne(int number) {
    return RunSingle(Request::ListOne(number));
}
bool Pop3Client::Retrieve(int number) {
    return RunSingle(Request::Retr(number));
}
bool Pop3Client::Uidl(int number) {
    return RunSingle(Request::Uidl(number));
}

bool Pop3Client::Quit() {
    if (!CheckReady()) return false;
    error_ = NoError;
    errorText_.clear();
    step_ = Step::Quit;
    quitOutcome_ = Pop3QuitOutcome::NoReply;
    timer_->Start(config_.TimeoutMs);
    StartSpeedWindow();
    Send("QUIT");
    return true;
}

void Pop3Client::Close() {
    if (!transport_) return;
    if (loggedIn_ && !IsBusy()) {
        Quit();
        return;
    }
    Abort(QStringLiteral("Connection closed"));
}

// Ends whatever runs, without a word to the server.
void Pop3Client::Abort(const QString& text) {
    if (step_ == Step::Batch) {
        batch_->Fail(Aborted, text);
        return;
    }
    const bool wasBusy = IsBusy();
    DropConnection();
    if (wasBusy) Finish(Aborted, text);
}

// ---- waiting calls

bool Pop3Client::Wait(bool started) {
    if (!started) return false;
    if (!IsBusy()) return error_ == NoError;

    QPointer<Pop3Client> self(this);
    QEventLoop loop;
    bool done = false;
    Error result = NoError;
    connect(this, &Pop3Client::RequestDone, &loop, [&](int error) {
        if (done) return;
        done = true;
        result = static_cast<Error>(error);
        loop.quit();
    });
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    loop.exec();
    if (!self) return false;
    if (!done) {  // the application is closing: leave nothing half-done on the wire
        Abort(QStringLiteral("Aborted"));
        return false;
    }
    return result == NoError;
}

void Pop3Client::StopBatch() {
    if (step_ == Step::Batch) batch_->Stop();
}

// ---- transport events

// A status line of the server: kept as the last one, with its response code,
// and shown. A server that echoes the password (in a refusal, say) must not
// carry it into an error text, a status line or a log.
QString Pop3Client::NoteStatusLine(const QByteArray& line) {
    replyLine_ = Masked(TextOf(line));
    responseCode_ = pop3::ResponseCodeOf(line);
    emit Diagnostic(replyLine_);
    return replyLine_;
}

QString Pop3Client::Masked(QString text) const {
    if (!account_.Secret.isEmpty()) text.replace(account_.Secret, QStringLiteral("********"));
    return text;
}

void Pop3Client::Send(const QByteArray& command) {
    if (command.isEmpty() || !transport_) return;
    transport_->Write(command + "\r\n");
    emit Diagnostic(command.startsWith("PASS ") ? QStringLiteral("PASS ********") : TextOf(command));
}

void Pop3Client::SendSecretCommand(const QByteArray& command, const QString& shown) {
    if (!transport_) return;
    transport_->Write(command + "\r\n");
    emit Diagnostic(shown);
}

void Pop3Client::OnConnected() {
    if (step_ == Step::Connecting) step_ = Step::Login;
    timer_->Start(config_.TimeoutMs);
}

void Pop3Client::OnEncrypted() {
    timer_->Start(config_.TimeoutMs);
    ClearBuffer();  // nothing sent before the handshake is trusted
    if (step_ == Step::Connecting)
        step_ = Step::Login;
    else if (step_ == Step::Login)
        login_->OnEncrypted();
}

void Pop3Client::OnReceived(const QByteArray& received) {
    if (!transport_) return;
    if (step_ == Step::Connecting || InHandshake())
        return;  // bytes that arrived before the TLS layer stood are dropped
    bytesInWindow_ += received.size();
    // Lines are taken from the front by moving bufferStart_; the bytes before
    // it go once per chunk, not once per line (a chunk holds hundreds of lines).
    buffer_.remove(0, bufferStart_);
    bufferStart_ = 0;
    buffer_ += received;

    QPointer<Pop3Client> self(this);
    const Pop3Transport* transport = transport_.get();
    bool timerRestarted = false;
    while (self && transport_.get() == transport) {
        const qsizetype newline = buffer_.indexOf('\n', bufferStart_);
        const qsizetype end = newline < 0 ? -1 : newline - bufferStart_;  // the line's length
        const qsizetype pending = buffer_.size() - bufferStart_;
        if (batch_->IsSkipping() || (end < 0 ? pending > MaxLineLength : end > MaxLineLength)) {
            if (SkipHeaderLine(end)) continue;
            if (batch_->IsSkipping() || transport_.get() != transport) return;  // more to drop, or failed
            const QString text =
                QStringLiteral("The server sent a line longer than %1 bytes").arg(MaxLineLength);
            if (step_ == Step::Batch) {
                batch_->Fail(LineTooLong, text);
            } else {
                DropConnection();
                Finish(LineTooLong, text);
            }
            return;
        }
        if (end < 0) return;
        QByteArray line = buffer_.mid(bufferStart_, end);
        bufferStart_ = newline + 1;
        if (line.endsWith('\r')) line.chop(1);
        // Every line restarts the inactivity timeout; the lines of one chunk
        // arrived together, so once per chunk is the same and far cheaper.
        if (!timerRestarted && step_ != Step::Idle) {
            timer_->Start(config_.TimeoutMs);
            timerRestarted = true;
        }
        HandleLine(line);
        if (InHandshake()) {
            ClearBuffer();  // lines injected after "+OK" to STLS are never read
            return;
        }
    }
}

void Pop3Client::ClearBuffer() {
    buffer_.clear();
    bufferStart_ = 0;
}

// A header line over MaxLineLength inside a TOP reply: drop it up to its line
// end, keep reading the reply, and mark it truncated. Its bytes still count
// towards the reply's limit. False when the line is not one to skip.
bool Pop3Client::SkipHeaderLine(qsizetype end) {
    if (!batch_->IsSkipping() && !batch_->StartSkip()) return false;
    const qsizetype dropped = end < 0 ? buffer_.size() - bufferStart_ : end + 1;
    bufferStart_ += dropped;
    timer_->Start(config_.TimeoutMs);
    if (!batch_->CountBytes(dropped)) {
        batch_->EndSkip();
        return false;
    }
    if (end >= 0) batch_->EndSkip();
    return end >= 0;
}

void Pop3Client::OnDisconnected() {
    const Step step = step_;
    if (step == Step::Batch) {
        batch_->Fail(ConnectionLost, QStringLiteral("Connection closed by the server"));
        return;
    }
    const bool loggedIn = loggedIn_;
    DropConnection();
    if (step == Step::Idle) return;
    if (step == Step::Quit) {
        quitOutcome_ = Pop3QuitOutcome::ConnectionClosed;
        Finish(ConnectionLost, QStringLiteral("The server closed the connection without answering QUIT"));
    } else if (!loggedIn) {
        FailConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                       QStringLiteral("The server closed the connection"));
    } else {
        Finish(ConnectionLost, QStringLiteral("Connection closed by the server"));
    }
}

void Pop3Client::OnTransportFailed(Pop3TransportError error, const QString& text) {
    if (!transport_) return;
    if (step_ == Step::Idle || step_ == Step::Quit || error == Pop3TransportError::ClosedByPeer) {
        OnDisconnected();
        return;
    }
    if (step_ == Step::Batch) {
        batch_->Fail(ConnectionLost, QStringLiteral("Connection lost: ") + text);
        return;
    }
    if (loggedIn_) {
        DropConnection();
        Finish(ConnectionLost, QStringLiteral("Connection lost: ") + text);
        return;
    }
    if (error == Pop3TransportError::ConnectTimeout) {
        FailConnection(ConnectionTimedOut, QStringLiteral("Connection Timed out"), text);
        return;
    }
    FailConnection(ConnectionFailed, QStringLiteral("Connection Failed"), text);
}

void Pop3Client::OnTimeout() {
    switch (step_) {
        case Step::Idle:
            return;
        case Step::Connecting:
            FailConnection(ConnectionTimedOut, QStringLiteral("Connection Timed out"),
                           QStringLiteral("No connection within %1 ms").arg(config_.TimeoutMs));
            return;
        case Step::Login:
            if (!InHandshake()) break;
            FailConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                           QStringLiteral("TLS handshake timed out"));
            return;
        case Step::Batch:
            batch_->Fail(Timeout, QStringLiteral("426 Timeout"));
            return;
        default:
            break;
    }
    DropConnection();
    Finish(Timeout, QStringLiteral("426 Timeout"));
}

// The speed floor's window ended: enough bytes came, and a new window begins,
// or too few, and the request fails.
void Pop3Client::OnSpeedCheck() {
    if (step_ == Step::Idle) return;
    if (bytesInWindow_ >= config_.SpeedFloorBytes) {
        StartSpeedWindow();
        return;
    }
    const QString tooFew = QStringLiteral("fewer than %1 bytes in %2 s")
                               .arg(config_.SpeedFloorBytes)
                               .arg(config_.SpeedFloorMs / 1000.0);
    switch (step_) {
        case Step::Batch:
            batch_->Fail(TooSlow, QStringLiteral("The reply to %1 came too slowly: %2")
                                      .arg(TextOf(batch_->HeadCommand()), tooFew));
            return;
        case Step::Quit:
            DropConnection();
            Finish(TooSlow, QStringLiteral("The reply to QUIT came too slowly: ") + tooFew);
            return;
        default:
            FailConnection(ConnectionTimedOut, QStringLiteral("Connection Timed out"),
                           QStringLiteral("The login came too slowly: ") + tooFew);
    }
}

// Each request (the login, a reply of a batch, QUIT) gets its own windows.
void Pop3Client::StartSpeedWindow() {
    bytesInWindow_ = 0;
    speedCheck_->Start(config_.SpeedFloorMs);
}

// ---- replies

void Pop3Client::HandleLine(const QByteArray& line) {
    switch (step_) {
        case Step::Idle:  // no request, or no trusted channel yet: not a reply
        case Step::Connecting:
            return;
        case Step::Login:
            if (login_->ExpectsStatusLine()) NoteStatusLine(line);
            login_->OnLine(line, replyLine_);
            return;
        case Step::Batch:
            batch_->OnLine(line);
            return;
        case Step::Quit:
            HandleQuitLine(line);
            return;
    }
}

bool Pop3Client::InHandshake() const {
    return step_ == Step::Login && login_ && login_->InHandshake();
}

void Pop3Client::LoginGreeted() {
    greeted_ = true;
    emit SessionConnected();
}

void Pop3Client::LoginFailed(Pop3LoginFailure failure, const QString& given) {
    const QString failed = QStringLiteral("Connection Failed");
    const QString detail = Masked(given);
    loginFailure_ = failure;
    loginMechanism_ = login_->ChosenMechanism();
    switch (failure) {
        case Pop3LoginFailure::GreetingRefused:
            DropConnection();
            Finish(ServerError, detail);
            return;
        case Pop3LoginFailure::StlsRefused:
        case Pop3LoginFailure::NoTls:
            FailConnection(ConnectionFailed, failed, detail);
            return;
        case Pop3LoginFailure::CapabilitiesTooLarge:
            FailConnection(ReplyTooLarge, failed, detail);
            return;
        case Pop3LoginFailure::Refused:
        case Pop3LoginFailure::TokenRejected:
            emit AuthenticationFailure(detail);
            break;
        case Pop3LoginFailure::NoMechanism:
        case Pop3LoginFailure::ExchangeFailed:
            break;
    }
    // The login went wrong after the greeting: the server said why, in its words or ours.
    // Unless the exchange itself broke, the server is sound: its TLS session
    // is closed in order (close alert, then the socket) rather than cut.
    failureCause_ = detail;
    DropConnection(failure != Pop3LoginFailure::ExchangeFailed);
    Finish(AuthenticationFailed, failure == Pop3LoginFailure::Refused ? QStringLiteral("Authentication failed")
                                                                      : detail);
}

void Pop3Client::LoggedIn() {
    loggedIn_ = true;
    loginMechanism_ = login_->ChosenMechanism();
    serverPipelines_ = login_->ServerPipelines();
    Finish();
}

void Pop3Client::HandleQuitLine(const QByteArray& line) {
    NoteStatusLine(line);
    const bool ok = IsOk(line);
    quitOutcome_ = ok ? Pop3QuitOutcome::Accepted : Pop3QuitOutcome::Refused;
    DropConnection();
    if (ok)
        Finish();
    else
        Finish(ServerError, replyLine_);
}

void Pop3Client::StartTls() {
    ClearBuffer();
    transport_->StartTls({account_.Host, account_.CaFile});
}

// ---- ending requests and connections

void Pop3Client::Finish(Error error, const QString& text) {
    timer_->Stop();
    speedCheck_->Stop();
    step_ = Step::Idle;
    batch_->Clear();
    error_ = error;
    errorText_ = text;
    emit RequestDone(error, text);
}

void Pop3Client::FailConnection(Error error, const QString& headline, const QString& cause) {
    failureCause_ = cause;
    DropConnection();
    emit ConnectionFailure(cause);
    Finish(error, headline + QStringLiteral(": ") + cause);
}

void Pop3Client::DropConnection(bool orderly) {
    timer_->Stop();
    speedCheck_->Stop();
    const bool wasGreeted = greeted_;
    ResetTransport(orderly);
    if (wasGreeted) emit SessionClosed();
}

void Pop3Client::ResetTransport(bool orderly) {
    batch_->OnConnectionReset();
    greeted_ = false;
    loggedIn_ = false;
    serverPipelines_ = false;
    ClearBuffer();
    if (!transport_) return;
    transport_->disconnect(this);
    if (orderly)
        transport_->Close();
    else
        transport_->Abort();
    transport_.release()->deleteLater();  // may be inside one of its own signals
}
