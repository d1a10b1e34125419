#include "pop3/pop3client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>

#include "pop3/pop3replyreader.h"
#include "pop3/pop3sockettransport.h"

namespace {

constexpr int ImplicitTlsPort = 995;

using pop3::CommandText;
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

QList<Pop3Client::Request> Pop3Client::HeaderScanRequests(int first, int last) {
    QList<Request> requests;
    for (int n = first; n <= last; ++n)
        requests << Request::Top(n) << Request::ListOne(n);
    return requests;
}

QList<Pop3Client::Request> Pop3Client::DeleteRequests(const QList<int>& numbers) {
    QList<Request> requests;
    for (const int n : numbers)
        requests << Request::Dele(n);
    return requests;
}

QList<Pop3Client::Request> Pop3Client::RetrieveRequests(const QList<int>& numbers) {
    QList<Request> requests;
    for (const int n : numbers)
        requests << Request::Retr(n);
    return requests;
}

Pop3Client::Pop3Client(QObject* parent)
    : QObject(parent), reader_(std::make_unique<Pop3ReplyReader>(config_)) {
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

void Pop3Client::SetServer(const QString& host, quint16 port, Pop3Tls tls) {
    host_ = host;
    port_ = port;
    tls_ = tls;
}

void Pop3Client::SetServerField(const QString& field, quint16 port) {
    const Pop3Server server = ParsePop3Server(field);
    SetServer(server.host, port, server.tls);
}

void Pop3Client::SetUserName(const QString& userName) {
    userName_ = userName;
}
void Pop3Client::SetPassword(const QString& password) {
    SetSecret(SecretKind::Password, password);
}
void Pop3Client::SetSecret(SecretKind kind, const QString& secret) {
    secretKind_ = kind;
    secret_ = secret;
}
void Pop3Client::SetPinnedMechanism(const QByteArray& mechanism) {
    pinnedMechanism_ = mechanism;
}
void Pop3Client::SetCaFile(const QString& path) {
    caFile_ = path;
}
void Pop3Client::SetPlainTextAllowed(bool allowed) {
    plainTextAllowed_ = allowed;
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
    if (userName_.isEmpty() || secret_.isEmpty() || HasLineBreak(userName_) || HasLineBreak(secret_))
        return Refuse(AuthenticationFailed, QStringLiteral("Authentication failed"));

    ResetTransport();
    error_ = NoError;
    errorText_.clear();
    failureCause_.clear();
    loginFailure_.reset();
    loginMechanism_.clear();
    replyLine_.clear();
    messageCount_ = 0;
    marked_.clear();
    quitOutcome_ = Pop3QuitOutcome::NotSent;

    transport_ = transportFactory_();
    connect(transport_.get(), &Pop3Transport::Connected, this, &Pop3Client::OnConnected);
    connect(transport_.get(), &Pop3Transport::Encrypted, this, &Pop3Client::OnEncrypted);
    connect(transport_.get(), &Pop3Transport::Received, this, &Pop3Client::OnReceived);
    connect(transport_.get(), &Pop3Transport::Disconnected, this, &Pop3Client::OnDisconnected);
    connect(transport_.get(), &Pop3Transport::Failed, this, &Pop3Client::OnTransportFailed);

    retiredLogin_ = std::move(login_);
    Pop3Login::Connection& connection = *this;
    login_ = std::make_unique<Pop3Login>(connection,
                                         Pop3Login::Account{host_, userName_, secret_.toUtf8(), secretKind_,
                                                            pinnedMechanism_, plainTextAllowed_,
                                                            config_.Limits.MaxCapabilities});
    step_ = Step::Connecting;
    timer_->Start(config_.TimeoutMs);
    StartSpeedWindow();  // the whole login is one request
    if (tls_ == Pop3Tls::Implicit || port_ == ImplicitTlsPort) {
        transport_->ConnectToHostEncrypted(host_, port_, {host_, caFile_});
    } else {
        transport_->ConnectToHost(host_, port_);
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
    batch_ = requests;
    onReply_ = std::move(onReply);
    replies_ = QList<Reply>(requests.size());
    pipeline_.Clear();
    for (int i = 0; i < requests.size(); ++i)
        pipeline_.Queue(requests.at(i), i);
    delivered_ = 0;
    failedAt_ = -1;
    stopping_ = false;
    marksToRestore_ = false;
    step_ = Step::Batch;
    if (requests.isEmpty()) {
        Finish();
        return true;
    }
    timer_->Start(config_.TimeoutMs);
    SendMore();
    return true;
}

bool Pop3Client::RunSingle(const Request& request) {
    return Run({request});
}

bool Pop3Client::Stat() {
    return RunSingle(Request::Stat());
}
bool Pop3Client::ListAll() {
    if (!CheckReady()) return false;
    messageSizes_.clear();
    return RunSingle(Request::ListAll());
}

bool Pop3Client::UidlAll() {
    if (!CheckReady()) return false;
    uniqueIds_.clear();
    return RunSingle(Request::UidlAll());
}
bool Pop3Client::Reset() {
    return RunSingle(Request::Rset());
}
bool Pop3Client::DeleteMessage(int number) {
    return RunSingle(Request::Dele(number));
}

// Results are cleared only when the request really starts: a refused request
// leaves the previous results in place.
bool Pop3Client::Top(int number) {
    if (!CheckReady()) return false;
    headerLines_.clear();
    return RunSingle(Request::Top(number));
}

bool Pop3Client::ListOne(int number) {
    if (!CheckReady()) return false;
    messageSize_ = 0;
    return RunSingle(Request::ListOne(number));
}

bool Pop3Client::Retrieve(int number) {
    if (!CheckReady()) return false;
    messageLines_.clear();
    return RunSingle(Request::Retr(number));
}

bool Pop3Client::Uidl(int number) {
    if (!CheckReady()) return false;
    uniqueId_.clear();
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
    if (step_ == Step::Batch || step_ == Step::Repair) {
        FailBatch(Aborted, text);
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
    if (step_ != Step::Batch || failedAt_ >= 0) return;
    stopping_ = true;
    pipeline_.DropUnsent();
}

// ---- transport events

// A server that echoes the password (in a refusal, say) must not carry it into
// an error text, a status line or a log.
QString Pop3Client::ServerText(const QByteArray& line) const {
    return Masked(TextOf(line));
}

QString Pop3Client::Masked(QString text) const {
    if (!secret_.isEmpty()) text.replace(secret_, QStringLiteral("********"));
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
        if (reader_->IsSkipping() || (end < 0 ? pending > MaxLineLength : end > MaxLineLength)) {
            if (SkipHeaderLine(end)) continue;
            if (reader_->IsSkipping() || transport_.get() != transport) return;  // more to drop, or failed
            const QString text =
                QStringLiteral("The server sent a line longer than %1 bytes").arg(MaxLineLength);
            if (step_ == Step::Batch || step_ == Step::Repair) {
                FailBatch(LineTooLong, text);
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
    if (!reader_->IsSkipping() && (!HeadCounts() || !reader_->StartSkip())) return false;
    const qsizetype dropped = end < 0 ? buffer_.size() - bufferStart_ : end + 1;
    bufferStart_ += dropped;
    timer_->Start(config_.TimeoutMs);
    if (!CountReplyBytes(dropped)) {
        reader_->EndSkip();
        return false;
    }
    if (end >= 0) reader_->EndSkip();
    return end >= 0;
}

void Pop3Client::OnDisconnected() {
    const Step step = step_;
    if (step == Step::Batch || step == Step::Repair) {
        FailBatch(ConnectionLost, QStringLiteral("Connection closed by the server"));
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
    if (step_ == Step::Batch || step_ == Step::Repair) {
        FailBatch(ConnectionLost, QStringLiteral("Connection lost: ") + text);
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
        case Step::Repair:
            FailBatch(Timeout, QStringLiteral("426 Timeout"));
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
        case Step::Repair: {
            const QString command =
                !pipeline_.AwaitsReply() ? QString() : TextOf(CommandText(pipeline_.Head().Request));
            FailBatch(TooSlow, QStringLiteral("The reply to %1 came too slowly: %2").arg(command, tooFew));
            return;
        }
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
            if (login_->ExpectsStatusLine()) {
                replyLine_ = ServerText(line);
                responseCode_ = pop3::ResponseCodeOf(line);
                emit Diagnostic(replyLine_);
            }
            login_->OnLine(line, replyLine_);
            return;
        case Step::Batch:
        case Step::Repair:
            HandleReplyLine(line);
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
    replyLine_ = ServerText(line);
    responseCode_ = pop3::ResponseCodeOf(line);
    emit Diagnostic(replyLine_);
    const bool ok = IsOk(line);
    quitOutcome_ = ok ? Pop3QuitOutcome::Accepted : Pop3QuitOutcome::Refused;
    DropConnection();
    if (ok)
        Finish();
    else
        Finish(ServerError, replyLine_);
}

// Counts bytes of the reply under way against its limit; false when the reply
// failed for them.
bool Pop3Client::CountReplyBytes(qint64 bytes) {
    const std::optional<qint64> passed = reader_->Count(bytes);
    if (!passed) return true;
    FailBatch(ReplyTooLarge, QStringLiteral("The reply to %1 passed %2 bytes")
                                 .arg(TextOf(CommandText(pipeline_.Head().Request)))
                                 .arg(*passed));
    return false;
}

// Sends what the window allows: one request at a time without PIPELINING,
// else up to the window's count and bytes. After a failure nothing more goes.
void Pop3Client::SendMore() {
    const Pop3Pipeline::Window window =
        IsPipelining() ? Pop3Pipeline::Window{config_.WindowCommandBytes, config_.WindowReplyBytes}
                       : Pop3Pipeline::Window{1, 1};
    while (const Pop3Pipeline::Entry* sent = pipeline_.SendNext(window)) {
        const QByteArray command = CommandText(sent->Request);
        if (pipeline_.OnWire() == 1) StartHead();
        Send(command);
    }
}

// The reply to the oldest request on the wire is next.
void Pop3Client::StartHead() {
    reader_->Start(pipeline_.Head().Request, messageCount_);
    StartSpeedWindow();
}

// Whether the reply under way is one the caller gets (not one read only to
// keep in step after a failure, nor the client's own repair).
bool Pop3Client::HeadCounts() const {
    return step_ == Step::Batch && pipeline_.AwaitsReply() && pipeline_.Head().Index >= 0 && failedAt_ < 0 &&
           !stopping_;
}

void Pop3Client::HandleReplyLine(const QByteArray& line) {
    if (!pipeline_.AwaitsReply()) return;  // nothing asked: not a reply
    const Command command = pipeline_.Head().Request.Command;
    if (!CountReplyBytes(line.size() + 2)) return;
    if (reader_->InData()) {
        HandleDataLine(line);
        return;
    }

    replyLine_ = ServerText(line);
    responseCode_ = pop3::ResponseCodeOf(line);
    emit Diagnostic(replyLine_);
    const std::optional<Reply> reply = reader_->ReadStatus(line, replyLine_);
    if (!reply) {  // data lines follow
        if (command == Command::Retr && HeadCounts()) emit MessageBegin();
        return;
    }
    if (!reply->Ok() && command == Command::Dele && HeadCounts()) emit CommandFailed("DELE", replyLine_);
    CompleteHead(*reply);
}

void Pop3Client::HandleDataLine(const QByteArray& line) {
    const Command command = pipeline_.Head().Request.Command;
    if (reader_->ReadData(line)) {
        if (command == Command::Retr && HeadCounts()) emit MessageEnd();
        if (step_ == Step::Batch || step_ == Step::Repair) CompleteHead(reader_->Current());
        return;
    }
    if (command == Command::Retr && HeadCounts()) {
        const QByteArray data = reader_->Current().Lines.constLast();
        emit MessageLine(data);
    }
}

void Pop3Client::CompleteHead(Reply reply) {
    const Pop3Pipeline::Entry head = pipeline_.TakeHead();
    reader_->EndData();

    if (head.Index < 0) {  // the client's own repair of the deletion marks
        if (!reply.Ok()) {
            FailRepair();
            return;
        }
        if (reply.Request.Command == Command::Rset) marked_.clear();
        if (reply.Request.Command == Command::Dele) marked_.insert(reply.Request.Number);
    } else if (failedAt_ >= 0 || stopping_) {
        // Read only to stay in step; it counts as not done, whatever it says.
        // A DELE or RSET the server carried out changed its marks all the same.
        const Command command = reply.Request.Command;
        if (reply.Ok() && (command == Command::Dele || command == Command::Rset)) marksToRestore_ = true;
    } else {
        if (reply.Ok()) {
            Apply(reply);
        } else {
            failedAt_ = head.Index;
            pipeline_.DropUnsent();
        }
        // Only the outcome stays: the lines go to the caller once, so a long
        // batch of TOP or RETR holds no more than the replies on the wire.
        Reply outcome;
        outcome.Request = reply.Request;
        outcome.Error = reply.Error;
        outcome.ErrorText = reply.ErrorText;
        replies_[head.Index] = std::move(outcome);
        QPointer<Pop3Client> self(this);
        Deliver(reply, head.Index);
        if (!self || (step_ != Step::Batch && step_ != Step::Repair)) return;  // closed by a handler
    }
    if (pipeline_.AwaitsReply()) StartHead();
    SendMore();
    if (pipeline_.IsEmpty()) EndBatch();
}

// The single-request results follow every reply that stood.
void Pop3Client::Apply(const Reply& reply) {
    switch (reply.Request.Command) {
        case Command::Stat:
            messageCount_ = reply.Count;
            break;
        case Command::Top:
        case Command::RetrHeader:
            headerLines_ = reply.Lines;
            break;
        case Command::ListOne:
            messageSize_ = int(reply.Octets);
            break;
        case Command::Retr:
            messageLines_ = reply.Lines;
            break;
        case Command::Uidl:
            uniqueId_ = reply.UniqueId;
            break;
        case Command::ListAll:
            messageSizes_ = reply.Sizes;
            break;
        case Command::UidlAll:
            uniqueIds_ = reply.UniqueIds;
            break;
        case Command::Dele:
            marked_.insert(reply.Request.Number);
            break;
        case Command::Rset:
            marked_.clear();
            emit ResetDone();
            break;
        default:
            break;
    }
}

void Pop3Client::Deliver(const Reply& reply, int index) {
    delivered_ = index + 1;
    if (onReply_) {
        QPointer<Pop3Client> self(this);
        const ReplyHandler onReply = onReply_;  // the handler may end the batch, or the client
        onReply(reply);
        if (!self) return;
    }
    emit ReplyReady(reply, index, int(batch_.size()));
}

// Every reply is in: report the requests after a failure as not done, then
// the batch's outcome.
void Pop3Client::EndBatch() {
    if (marksToRestore_ && loggedIn_) {
        StartRepair();
        return;
    }
    QPointer<Pop3Client> self(this);
    const bool stopped = failedAt_ < 0 && delivered_ < batch_.size();  // StopBatch left requests out
    for (int i = delivered_; i < batch_.size(); ++i) {
        Reply cancelled;
        cancelled.Request = batch_.at(i);
        cancelled.Error = Cancelled;
        cancelled.ErrorText = stopped ? QStringLiteral("Not carried out: the batch was stopped")
                                      : QStringLiteral("Not carried out: an earlier request failed");
        replies_[i] = cancelled;
        Deliver(cancelled, i);
        if (!self) return;
    }
    if (stopped)
        Finish(Cancelled, QStringLiteral("Stopped"));
    else if (failedAt_ < 0)
        Finish();
    else
        Finish(replies_.at(failedAt_).Error, replies_.at(failedAt_).ErrorText);
}

// A pipelining server marked a DELE the one-at-a-time run would never have
// sent. RSET takes every mark back; the marks that stood are set again.
void Pop3Client::StartRepair() {
    marksToRestore_ = false;
    step_ = Step::Repair;
    QList<int> numbers = marked_.values();
    std::sort(numbers.begin(), numbers.end());
    pipeline_.Queue(Request::Rset(), -1);
    for (const int n : numbers)
        pipeline_.Queue(Request::Dele(n), -1);
    SendMore();
}

// The marks cannot be put right: close without QUIT, so the server deletes nothing.
void Pop3Client::FailRepair() {
    DropConnection();
    step_ = Step::Batch;
    const QString text = replies_.at(failedAt_).ErrorText +
                         QStringLiteral(
                             " (the deletion marks could not be restored: the connection was "
                             "closed without QUIT, so nothing is deleted)");
    replies_[failedAt_].ErrorText = text;
    EndBatch();
}

// The connection cannot go on (lost, timed out, a reply too large): the request
// under way fails, the rest are not done, and the connection is closed.
void Pop3Client::FailBatch(Error error, const QString& text) {
    const bool headCounts = HeadCounts();
    const int headIndex = pipeline_.AwaitsReply() ? pipeline_.Head().Index : -1;
    DropConnection();
    pipeline_.Clear();
    marksToRestore_ = false;  // without QUIT the server forgets every mark
    step_ = Step::Batch;
    if (failedAt_ < 0) {
        failedAt_ = headCounts ? headIndex : delivered_;
        if (failedAt_ >= batch_.size()) {  // nothing of the batch was left: only the repair failed
            Finish(error, text);
            return;
        }
        Reply failed;
        failed.Request = batch_.at(failedAt_);
        failed.Error = error;
        failed.ErrorText = text;
        replies_[failedAt_] = failed;
        QPointer<Pop3Client> self(this);
        Deliver(failed, failedAt_);
        if (!self) return;
    }
    EndBatch();
}

void Pop3Client::StartTls() {
    ClearBuffer();
    transport_->StartTls({host_, caFile_});
}

// ---- ending requests and connections

void Pop3Client::Finish(Error error, const QString& text) {
    timer_->Stop();
    speedCheck_->Stop();
    step_ = Step::Idle;
    reader_->EndData();
    pipeline_.Clear();
    onReply_ = nullptr;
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
    reader_->EndSkip();
    greeted_ = false;
    loggedIn_ = false;
    serverPipelines_ = false;
    reader_->EndData();
    ClearBuffer();
    if (!transport_) return;
    transport_->disconnect(this);
    if (orderly)
        transport_->Close();
    else
        transport_->Abort();
    transport_.release()->deleteLater();  // may be inside one of its own signals
}
