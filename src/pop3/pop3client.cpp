#include "pop3/pop3client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <optional>

#include "pop3/pop3sockettransport.h"

namespace {

constexpr int ImplicitTlsPort = 995;
constexpr int MaxUniqueIdLength = 70;  // RFC 1939

// Server texts are bytes; read UTF-8 when it is valid, Latin-1 otherwise. They
// are not filtered here: the faces make every text printable where they show
// or store it, one rule in one place.
QString TextOf(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter)) text = QString::fromLatin1(bytes);
    return text;
}

QByteArray WordAt(const QByteArray& line, int index) {
    const QList<QByteArray> words = line.simplified().split(' ');
    return index < words.size() ? words.at(index) : QByteArray();
}

// Positive only when "+OK" is the whole first word: "+OKAY" and "-ERR+OK" are not.
bool IsOk(const QByteArray& line) {
    return line == "+OK" || line.startsWith("+OK ") || line.startsWith("+OK\t");
}

// A number of the protocol: plain decimal digits, no sign, at most max.
std::optional<qint64> NumberOf(const QByteArray& word, qint64 max) {
    if (word.isEmpty() || word.size() > 18) return std::nullopt;
    qint64 value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

bool IsPrintableId(const QByteArray& id) {
    return !id.isEmpty() && id.size() <= MaxUniqueIdLength &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

QByteArray CommandText(const Pop3Client::Request& request) {
    const QByteArray number = QByteArray::number(request.number);
    switch (request.command) {
        case Pop3Client::Command::Stat:
            return "STAT";
        case Pop3Client::Command::Top:
            return "TOP " + number + " 0";
        case Pop3Client::Command::ListOne:
            return "LIST " + number;
        case Pop3Client::Command::ListAll:
            return "LIST";
        case Pop3Client::Command::Retr:
            return "RETR " + number;
        case Pop3Client::Command::Dele:
            return "DELE " + number;
        case Pop3Client::Command::Uidl:
            return "UIDL " + number;
        case Pop3Client::Command::Rset:
            return "RSET";
        case Pop3Client::Command::Noop:
            return "NOOP";
    }
    return "NOOP";
}

bool IsMultiLine(Pop3Client::Command command) {
    return command == Pop3Client::Command::Top || command == Pop3Client::Command::ListAll ||
           command == Pop3Client::Command::Retr;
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

Pop3Client::Pop3Client(QObject* parent) : QObject(parent) {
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

void Pop3Client::SetTimers(std::unique_ptr<Pop3Timer> inactivity, std::unique_ptr<Pop3Timer> deadline) {
    timer_ = std::move(inactivity);
    deadline_ = std::move(deadline);
    connect(timer_.get(), &Pop3Timer::Expired, this, &Pop3Client::OnTimeout);
    connect(deadline_.get(), &Pop3Timer::Expired, this, &Pop3Client::OnDeadline);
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
    password_ = password;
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
    if (config_.timeoutMs <= 0) config_.timeoutMs = defaults.timeoutMs;
    if (config_.requestDeadlineMs <= 0) config_.requestDeadlineMs = defaults.requestDeadlineMs;
    config_.windowRequests = std::max(1, config_.windowRequests);
    config_.windowBytes = std::max<qint64>(1, config_.windowBytes);
}

bool Pop3Client::IsConnected() const {
    return transport_ && greeted_;
}

bool Pop3Client::IsEncrypted() const {
    return transport_ && transport_->IsEncrypted();
}

bool Pop3Client::IsPipelining() const {
    return loggedIn_ && serverPipelines_ && config_.pipelining == Pop3Pipelining::Auto;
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
    if (userName_.isEmpty() || password_.isEmpty() || HasLineBreak(userName_) || HasLineBreak(password_))
        return Refuse(AuthenticationFailed, QStringLiteral("Authentication failed"));

    ResetTransport();
    error_ = NoError;
    errorText_.clear();
    failureCause_.clear();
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

    step_ = Step::Connecting;
    timer_->Start(config_.timeoutMs);
    StartDeadline();  // the whole login is one request
    if (tls_ == Pop3Tls::Implicit || port_ == ImplicitTlsPort)
        transport_->ConnectToHostEncrypted(host_, port_, {host_, caFile_});
    else
        transport_->ConnectToHost(host_, port_);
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
    toSend_.clear();
    for (int i = 0; i < requests.size(); ++i)
        toSend_.push_back({requests.at(i), i, CostOf(requests.at(i))});
    inFlight_.clear();
    inFlightBytes_ = 0;
    delivered_ = 0;
    failedAt_ = -1;
    marksToRestore_ = false;
    stopped_ = false;
    step_ = Step::Batch;
    if (requests.isEmpty()) {
        Finish();
        return true;
    }
    timer_->Start(config_.timeoutMs);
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
    return RunSingle({Command::ListAll, 0, 0});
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
    timer_->Start(config_.timeoutMs);
    StartDeadline();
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
    stopped_ = true;
    toSend_.clear();
}

// ---- transport events

// A server that echoes the password (in a refusal, say) must not carry it into
// an error text, a status line or a log.
QString Pop3Client::ServerText(const QByteArray& line) const {
    QString text = TextOf(line);
    if (!password_.isEmpty()) text.replace(password_, QStringLiteral("********"));
    return text;
}

void Pop3Client::Send(const QByteArray& command) {
    if (command.isEmpty() || !transport_) return;
    transport_->Write(command + "\r\n");
    emit Diagnostic(command.startsWith("PASS ") ? QStringLiteral("PASS ********") : TextOf(command));
}

void Pop3Client::OnConnected() {
    if (step_ == Step::Connecting) step_ = Step::Greeting;
    timer_->Start(config_.timeoutMs);
}

void Pop3Client::OnEncrypted() {
    timer_->Start(config_.timeoutMs);
    buffer_.clear();  // nothing sent before the handshake is trusted
    if (step_ == Step::Connecting) {
        step_ = Step::Greeting;
    } else if (step_ == Step::Handshake) {
        capabilities_.clear();
        step_ = Step::CapaAfterTls;
        Send("CAPA");
    }
}

void Pop3Client::OnReceived(const QByteArray& received) {
    if (!transport_) return;
    if (step_ == Step::Handshake || step_ == Step::Connecting)
        return;  // bytes that arrived before the TLS layer stood are dropped
    buffer_ += received;

    QPointer<Pop3Client> self(this);
    const Pop3Transport* transport = transport_.get();
    while (self && transport_.get() == transport) {
        const qsizetype end = buffer_.indexOf('\n');
        if (skippingLine_ || (end < 0 ? buffer_.size() > MaxLineLength : end > MaxLineLength)) {
            if (SkipHeaderLine(end)) continue;
            if (skippingLine_ || transport_.get() != transport) return;  // more to drop, or failed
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
        QByteArray line = buffer_.left(end);
        buffer_.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        if (step_ != Step::Idle) timer_->Start(config_.timeoutMs);
        HandleLine(line);
        if (step_ == Step::Handshake) {
            buffer_.clear();  // lines injected after "+OK" to STLS are never read
            return;
        }
    }
}

// A header line over MaxLineLength inside a TOP reply: drop it up to its line
// end, keep reading the reply, and mark it truncated. Its bytes still count
// towards the reply's limit. False when the line is not one to skip.
bool Pop3Client::SkipHeaderLine(qsizetype end) {
    if (!skippingLine_) {
        if (!HeadCounts() || !inData_ || inFlight_.front().request.command != Command::Top) return false;
        skippingLine_ = true;
        current_.truncated = true;
    }
    const qsizetype dropped = end < 0 ? buffer_.size() : end + 1;
    buffer_.remove(0, dropped);
    replyBytes_ += dropped;
    timer_->Start(config_.timeoutMs);
    if (replyBytes_ > LimitOf(inFlight_.front().request)) {
        skippingLine_ = false;
        FailBatch(ReplyTooLarge, QStringLiteral("The reply to %1 passed %2 bytes")
                                     .arg(TextOf(CommandText(inFlight_.front().request)))
                                     .arg(LimitOf(inFlight_.front().request)));
        return false;
    }
    if (end >= 0) skippingLine_ = false;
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
                           QStringLiteral("No connection within %1 ms").arg(config_.timeoutMs));
            return;
        case Step::Handshake:
            FailConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                           QStringLiteral("TLS handshake timed out"));
            return;
        case Step::Batch:
        case Step::Repair:
            FailBatch(Timeout, QStringLiteral("426 Timeout"));
            return;
        default:
            DropConnection();
            Finish(Timeout, QStringLiteral("426 Timeout"));
    }
}

void Pop3Client::OnDeadline() {
    const QString seconds = QString::number(config_.requestDeadlineMs / 1000.0);
    switch (step_) {
        case Step::Idle:
            return;
        case Step::Batch:
        case Step::Repair: {
            const QString command =
                inFlight_.empty() ? QString() : TextOf(CommandText(inFlight_.front().request));
            FailBatch(DeadlineExceeded,
                      QStringLiteral("No complete reply to %1 within %2 s").arg(command, seconds));
            return;
        }
        case Step::Quit:
            DropConnection();
            Finish(DeadlineExceeded, QStringLiteral("No reply to QUIT within %1 s").arg(seconds));
            return;
        default:
            FailConnection(ConnectionTimedOut, QStringLiteral("Connection Timed out"),
                           QStringLiteral("The login did not complete within %1 s").arg(seconds));
    }
}

void Pop3Client::StartDeadline() {
    deadline_->Start(config_.requestDeadlineMs);
}

// ---- replies

void Pop3Client::HandleLine(const QByteArray& line) {
    switch (step_) {
        case Step::Idle:  // no request, or no trusted channel yet: not a reply
        case Step::Connecting:
        case Step::Handshake:
            return;
        case Step::Batch:
        case Step::Repair:
            HandleReplyLine(line);
            return;
        case Step::Quit:
            HandleQuitLine(line);
            return;
        case Step::Capa:
        case Step::CapaAfterTls:
            if (inData_) {
                HandleCapabilityLine(line);
                return;
            }
            break;
        default:
            break;
    }
    HandleLoginLine(line);
}

void Pop3Client::HandleLoginLine(const QByteArray& line) {
    replyLine_ = ServerText(line);
    emit Diagnostic(replyLine_);
    const bool ok = IsOk(line);
    switch (step_) {
        case Step::Greeting:
            if (!ok) {
                DropConnection();
                Finish(ServerError, replyLine_);
                return;
            }
            greeted_ = true;
            emit SessionConnected();
            if (IsEncrypted()) {
                SendUser();
            } else {
                capabilities_.clear();
                step_ = Step::Capa;
                Send("CAPA");
            }
            return;
        case Step::Capa:
        case Step::CapaAfterTls:
            if (ok) {
                inData_ = true;
                replyBytes_ = line.size() + 2;
            } else {
                AfterCapabilities();  // no CAPA support: no capabilities, so no STLS
            }
            return;
        case Step::Stls:
            if (ok)
                StartTls();
            else
                FailConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                               QStringLiteral("The server refused STLS: ") + replyLine_);
            return;
        case Step::User:
        case Step::Pass:
            if (!ok) {
                emit AuthenticationFailure(replyLine_);
                DropConnection();
                Finish(AuthenticationFailed, QStringLiteral("Authentication failed"));
            } else if (step_ == Step::User) {
                step_ = Step::Pass;
                Send("PASS " + password_.toUtf8());
            } else {
                loggedIn_ = true;
                Finish();
            }
            return;
        default:
            return;
    }
}

void Pop3Client::HandleCapabilityLine(const QByteArray& line) {
    replyBytes_ += line.size() + 2;
    if (replyBytes_ > config_.limits.maxCapabilities) {
        FailConnection(
            ReplyTooLarge, QStringLiteral("Connection Failed"),
            QStringLiteral("The server's CAPA reply passed %1 bytes").arg(config_.limits.maxCapabilities));
        return;
    }
    if (line == ".") {
        inData_ = false;
        AfterCapabilities();
        return;
    }
    const QByteArray data = line.startsWith('.') ? line.mid(1) : line;
    capabilities_.append(WordAt(data, 0).toUpper());
}

void Pop3Client::HandleQuitLine(const QByteArray& line) {
    replyLine_ = ServerText(line);
    emit Diagnostic(replyLine_);
    const bool ok = IsOk(line);
    quitOutcome_ = ok ? Pop3QuitOutcome::Accepted : Pop3QuitOutcome::Refused;
    DropConnection();
    if (ok)
        Finish();
    else
        Finish(ServerError, replyLine_);
}

qint64 Pop3Client::CostOf(const Request& request) const {
    return CommandText(request).size() + 2 + (request.command == Command::Retr ? request.expectedSize : 0);
}

qint64 Pop3Client::LimitOf(const Request& request) const {
    if (request.command != Command::Retr) return config_.limits.maxReply;
    if (request.expectedSize <= 0) return config_.limits.maxMessage;
    return std::min(config_.limits.maxMessage,
                    request.expectedSize + request.expectedSize / 16 + config_.limits.messageSlack);
}

// Sends what the window allows: one request at a time without PIPELINING,
// else up to the window's count and bytes. After a failure nothing more goes.
void Pop3Client::SendMore() {
    while (!toSend_.empty()) {
        const InFlight& next = toSend_.front();
        if (!inFlight_.empty() && (!IsPipelining() || int(inFlight_.size()) >= config_.windowRequests ||
                                   inFlightBytes_ + next.cost > config_.windowBytes))
            return;
        inFlight_.push_back(next);
        toSend_.pop_front();
        inFlightBytes_ += inFlight_.back().cost;
        if (inFlight_.size() == 1) StartHead();
        Send(CommandText(inFlight_.back().request));
    }
}

// The reply to the oldest request on the wire is next.
void Pop3Client::StartHead() {
    current_ = Reply{};
    current_.request = inFlight_.front().request;
    inData_ = false;
    replyBytes_ = 0;
    StartDeadline();
}

// Whether the reply under way is one the caller gets (not one read only to
// keep in step after a failure, nor the client's own repair).
bool Pop3Client::HeadCounts() const {
    return step_ == Step::Batch && !inFlight_.empty() && inFlight_.front().index >= 0 && failedAt_ < 0;
}

void Pop3Client::HandleReplyLine(const QByteArray& line) {
    if (inFlight_.empty()) return;  // nothing asked: not a reply
    const Request& request = inFlight_.front().request;
    replyBytes_ += line.size() + 2;
    if (replyBytes_ > LimitOf(request)) {
        FailBatch(ReplyTooLarge, QStringLiteral("The reply to %1 passed %2 bytes")
                                     .arg(TextOf(CommandText(request)))
                                     .arg(LimitOf(request)));
        return;
    }
    if (inData_) {
        HandleDataLine(line);
        return;
    }

    replyLine_ = ServerText(line);
    emit Diagnostic(replyLine_);
    Reply reply = current_;
    if (!IsOk(line)) {
        reply.error = ServerError;
        reply.errorText = replyLine_;
        if (request.command == Command::Dele && HeadCounts()) emit CommandFailed("DELE", replyLine_);
        CompleteHead(reply);
        return;
    }
    const auto bad = [&] {
        reply.error = ServerError;
        reply.errorText = replyLine_;
    };
    switch (request.command) {
        case Command::Stat: {
            const auto count = NumberOf(WordAt(line, 1), std::numeric_limits<int>::max());
            const auto octets = NumberOf(WordAt(line, 2), std::numeric_limits<qint64>::max() / 2);
            if (count && octets) {
                reply.count = int(*count);
                reply.octets = *octets;
            } else {
                bad();
            }
            break;
        }
        case Command::ListOne: {
            const auto number = NumberOf(WordAt(line, 1), std::numeric_limits<int>::max());
            const auto octets = NumberOf(WordAt(line, 2), std::numeric_limits<int>::max());
            if (number && *number == request.number && octets)
                reply.octets = *octets;
            else
                bad();
            break;
        }
        case Command::Uidl:
            // "+OK n uid": an id for another message number, or none, is no answer to trust.
            if (WordAt(line, 1) == QByteArray::number(request.number) && IsPrintableId(WordAt(line, 2)))
                reply.uniqueId = WordAt(line, 2);
            else
                bad();
            break;
        default:
            break;
    }
    if (reply.error == NoError && IsMultiLine(request.command)) {
        inData_ = true;
        if (request.command == Command::Retr && HeadCounts()) emit MessageBegin();
        return;
    }
    CompleteHead(reply);
}

void Pop3Client::HandleDataLine(const QByteArray& line) {
    const Command command = inFlight_.front().request.command;
    if (line == ".") {
        inData_ = false;
        if (command == Command::Top) current_.lines.append(".");  // the header scan keeps the terminator
        if (command == Command::Retr && HeadCounts()) emit MessageEnd();
        if (step_ == Step::Batch || step_ == Step::Repair) CompleteHead(current_);
        return;
    }
    // Byte-stuffing: a line that begins with "." was sent with one more.
    const QByteArray data = line.startsWith('.') ? line.mid(1) : line;
    if (command == Command::Top) current_.lines.append(data);
    if (command == Command::Retr) {
        current_.lines.append(data);
        if (HeadCounts()) emit MessageLine(data);
    }
}

void Pop3Client::CompleteHead(Reply reply) {
    const InFlight head = inFlight_.front();
    inFlight_.pop_front();
    inFlightBytes_ -= head.cost;
    inData_ = false;

    if (head.index < 0) {  // the client's own repair of the deletion marks
        if (!reply.Ok()) {
            FailRepair();
            return;
        }
        if (reply.request.command == Command::Rset) marked_.clear();
        if (reply.request.command == Command::Dele) marked_.insert(reply.request.number);
    } else if (failedAt_ >= 0) {
        // Read only to stay in step; it counts as not done, whatever it says.
        // A DELE or RSET the server carried out changed its marks all the same.
        const Command command = reply.request.command;
        if (reply.Ok() && (command == Command::Dele || command == Command::Rset)) marksToRestore_ = true;
    } else {
        if (reply.Ok()) {
            Apply(reply);
        } else {
            failedAt_ = head.index;
            toSend_.clear();
        }
        // Only the outcome stays: the lines go to the caller once, so a long
        // batch of TOP or RETR holds no more than the replies on the wire.
        Reply outcome;
        outcome.request = reply.request;
        outcome.error = reply.error;
        outcome.errorText = reply.errorText;
        replies_[head.index] = std::move(outcome);
        QPointer<Pop3Client> self(this);
        Deliver(reply, head.index);
        if (!self || (step_ != Step::Batch && step_ != Step::Repair)) return;  // closed by a handler
    }
    if (!inFlight_.empty()) StartHead();
    SendMore();
    if (inFlight_.empty() && toSend_.empty()) EndBatch();
}

// The single-request results follow every reply that stood.
void Pop3Client::Apply(const Reply& reply) {
    switch (reply.request.command) {
        case Command::Stat:
            messageCount_ = reply.count;
            break;
        case Command::Top:
            headerLines_ = reply.lines;
            break;
        case Command::ListOne:
            messageSize_ = int(reply.octets);
            break;
        case Command::Retr:
            messageLines_ = reply.lines;
            break;
        case Command::Uidl:
            uniqueId_ = reply.uniqueId;
            break;
        case Command::Dele:
            marked_.insert(reply.request.number);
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
    for (int i = delivered_; i < batch_.size(); ++i) {
        Reply cancelled;
        cancelled.request = batch_.at(i);
        cancelled.error = Cancelled;
        cancelled.errorText = QStringLiteral("Not carried out: an earlier request failed");
        replies_[i] = cancelled;
        Deliver(cancelled, i);
        if (!self) return;
    }
    if (failedAt_ < 0 && delivered_ < batch_.size())  // never reached: StopBatch
        Finish(Cancelled, QStringLiteral("Stopped"));
    else if (failedAt_ < 0)
        Finish();
    else
        Finish(replies_.at(failedAt_).error, replies_.at(failedAt_).errorText);
}

// A pipelining server marked a DELE the one-at-a-time run would never have
// sent. RSET takes every mark back; the marks that stood are set again.
void Pop3Client::StartRepair() {
    marksToRestore_ = false;
    step_ = Step::Repair;
    QList<int> numbers = marked_.values();
    std::sort(numbers.begin(), numbers.end());
    toSend_.push_back({Request::Rset(), -1, CostOf(Request::Rset())});
    for (const int n : numbers)
        toSend_.push_back({Request::Dele(n), -1, CostOf(Request::Dele(n))});
    SendMore();
}

// The marks cannot be put right: close without QUIT, so the server deletes nothing.
void Pop3Client::FailRepair() {
    DropConnection();
    step_ = Step::Batch;
    const QString text = replies_.at(failedAt_).errorText +
                         QStringLiteral(
                             " (the deletion marks could not be restored: the connection was "
                             "closed without QUIT, so nothing is deleted)");
    replies_[failedAt_].errorText = text;
    EndBatch();
}

// The connection cannot go on (lost, timed out, a reply too large): the request
// under way fails, the rest are not done, and the connection is closed.
void Pop3Client::FailBatch(Error error, const QString& text) {
    const bool headCounts = HeadCounts();
    const int headIndex = inFlight_.empty() ? -1 : inFlight_.front().index;
    DropConnection();
    inFlight_.clear();
    toSend_.clear();
    marksToRestore_ = false;  // without QUIT the server forgets every mark
    step_ = Step::Batch;
    if (failedAt_ < 0) {
        failedAt_ = headCounts ? headIndex : delivered_;
        if (failedAt_ >= batch_.size()) {  // nothing of the batch was left: only the repair failed
            Finish(error, text);
            return;
        }
        Reply failed;
        failed.request = batch_.at(failedAt_);
        failed.error = error;
        failed.errorText = text;
        replies_[failedAt_] = failed;
        QPointer<Pop3Client> self(this);
        Deliver(failed, failedAt_);
        if (!self) return;
    }
    EndBatch();
}

void Pop3Client::AfterCapabilities() {
    serverPipelines_ = capabilities_.contains("PIPELINING");
    if (IsEncrypted()) {
        SendUser();
    } else if (capabilities_.contains("STLS")) {
        step_ = Step::Stls;
        Send("STLS");
    } else if (PlainTextLoginAllowed(host_, plainTextAllowed_)) {
        SendUser();
    } else {
        FailConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                       QStringLiteral("The server %1 offers no TLS; plain-text login not allowed "
                                      "for this host")
                           .arg(host_));
    }
}

void Pop3Client::StartTls() {
    step_ = Step::Handshake;
    buffer_.clear();
    transport_->StartTls({host_, caFile_});
}

void Pop3Client::SendUser() {
    step_ = Step::User;
    Send("USER " + userName_.toUtf8());
}

// ---- ending requests and connections

void Pop3Client::Finish(Error error, const QString& text) {
    timer_->Stop();
    deadline_->Stop();
    step_ = Step::Idle;
    inData_ = false;
    inFlight_.clear();
    toSend_.clear();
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

void Pop3Client::DropConnection() {
    timer_->Stop();
    deadline_->Stop();
    const bool wasGreeted = greeted_;
    ResetTransport();
    if (wasGreeted) emit SessionClosed();
}

void Pop3Client::ResetTransport() {
    skippingLine_ = false;
    greeted_ = false;
    loggedIn_ = false;
    serverPipelines_ = false;
    inData_ = false;
    buffer_.clear();
    capabilities_.clear();
    if (!transport_) return;
    transport_->disconnect(this);
    transport_->Abort();
    transport_.release()->deleteLater();  // may be inside one of its own signals
}
