#include "pop3/pop3client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>

#include "pop3/pop3sockettransport.h"

namespace {

constexpr int ImplicitTlsPort = 995;

// Server texts are bytes; show UTF-8 when it is valid, Latin-1 otherwise.
// Control characters become "?" so that a reply cannot steer a terminal or a log.
QString TextOf(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter)) text = QString::fromLatin1(bytes);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t')) c = QLatin1Char('?');
    return text;
}

QByteArray WordAt(const QByteArray& line, int index) {
    const QList<QByteArray> words = line.simplified().split(' ');
    return index < words.size() ? words.at(index) : QByteArray();
}

// A reply is positive when its first word contains "+OK".
bool IsOk(const QByteArray& line) {
    return line.split(' ').constFirst().contains("+OK");
}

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

Pop3Client::Pop3Client(QObject* parent) : QObject(parent) {
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("VELTRIX_POP3_TIMEOUT_MS", &ok);
    if (ok && fromEnvironment > 0) timeoutMs_ = fromEnvironment;
    transportFactory_ = [] { return std::make_unique<Pop3SocketTransport>(); };
    SetTimer(std::make_unique<Pop3QtTimer>());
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

void Pop3Client::SetTimer(std::unique_ptr<Pop3Timer> timer) {
    timer_ = std::move(timer);
    connect(timer_.get(), &Pop3Timer::Expired, this, &Pop3Client::OnTimeout);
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

void Pop3Client::SetTimeout(int milliseconds) {
    if (milliseconds > 0) timeoutMs_ = milliseconds;
}

bool Pop3Client::IsConnected() const {
    return transport_ && greeted_;
}

bool Pop3Client::IsEncrypted() const {
    return transport_ && transport_->IsEncrypted();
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

    transport_ = transportFactory_();
    connect(transport_.get(), &Pop3Transport::Connected, this, &Pop3Client::OnConnected);
    connect(transport_.get(), &Pop3Transport::Encrypted, this, &Pop3Client::OnEncrypted);
    connect(transport_.get(), &Pop3Transport::Received, this, &Pop3Client::OnReceived);
    connect(transport_.get(), &Pop3Transport::Disconnected, this, &Pop3Client::OnDisconnected);
    connect(transport_.get(), &Pop3Transport::Failed, this, &Pop3Client::OnTransportFailed);

    step_ = Step::Connecting;
    timer_->Start(timeoutMs_);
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

bool Pop3Client::StartCommand(Step step, const QByteArray& command) {
    if (!CheckReady()) return false;
    error_ = NoError;
    errorText_.clear();
    step_ = step;
    timer_->Start(timeoutMs_);
    Send(command);
    return true;
}

bool Pop3Client::Stat() {
    return StartCommand(Step::Stat, "STAT");
}
bool Pop3Client::ListAll() {
    return StartCommand(Step::ListAll, "LIST");
}
bool Pop3Client::Reset() {
    return StartCommand(Step::Rset, "RSET");
}

// Results are cleared only when the request really starts: a refused request
// leaves the previous results in place.
bool Pop3Client::Top(int number) {
    if (!CheckReady()) return false;
    headerLines_.clear();
    return StartCommand(Step::Top, "TOP " + QByteArray::number(number) + " 0");
}

bool Pop3Client::ListOne(int number) {
    if (!CheckReady()) return false;
    messageSize_ = 0;
    return StartCommand(Step::ListOne, "LIST " + QByteArray::number(number));
}

bool Pop3Client::Retrieve(int number) {
    if (!CheckReady()) return false;
    messageLines_.clear();
    return StartCommand(Step::Retr, "RETR " + QByteArray::number(number));
}

bool Pop3Client::DeleteMessage(int number) {
    return StartCommand(Step::Dele, "DELE " + QByteArray::number(number));
}

bool Pop3Client::Uidl(int number) {
    if (!CheckReady()) return false;
    uniqueId_.clear();
    uidlNumber_ = QByteArray::number(number);
    return StartCommand(Step::Uidl, "UIDL " + uidlNumber_);
}

void Pop3Client::Close() {
    if (!transport_) return;
    if (loggedIn_ && !IsBusy()) {
        StartCommand(Step::Quit, "QUIT");
        return;
    }
    // Closing in the middle of a request (or of the login) ends that request.
    const bool wasBusy = IsBusy();
    DropConnection();
    if (wasBusy) Finish(Aborted, QStringLiteral("Connection closed"));
}

// ---- waiting calls

bool Pop3Client::WaitFor(bool started) {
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
    waiting_ = true;
    loop.exec();
    if (!self) return false;
    waiting_ = false;
    if (!done) {  // the application is closing: leave nothing half-done on the wire
        DropConnection();
        Finish(Aborted, QStringLiteral("Aborted"));
        return false;
    }
    return result == NoError;
}

#define POP3_WAITING_CALL(call)                                \
    if (waiting_) return Refuse(Busy, QStringLiteral("Busy")); \
    return WaitFor(call)

bool Pop3Client::OpenAndWait() {
    POP3_WAITING_CALL(Open());
}
bool Pop3Client::StatAndWait() {
    POP3_WAITING_CALL(Stat());
}
bool Pop3Client::TopAndWait(int number) {
    POP3_WAITING_CALL(Top(number));
}
bool Pop3Client::ListOneAndWait(int number) {
    POP3_WAITING_CALL(ListOne(number));
}
bool Pop3Client::ListAndWait() {
    POP3_WAITING_CALL(ListAll());
}
bool Pop3Client::RetrieveAndWait(int number) {
    POP3_WAITING_CALL(Retrieve(number));
}
bool Pop3Client::DeleteAndWait(int number) {
    POP3_WAITING_CALL(DeleteMessage(number));
}
bool Pop3Client::UidlAndWait(int number) {
    POP3_WAITING_CALL(Uidl(number));
}
bool Pop3Client::ResetAndWait() {
    POP3_WAITING_CALL(Reset());
}
bool Pop3Client::QuitAndWait() {
    POP3_WAITING_CALL(StartCommand(Step::Quit, "QUIT"));
}

#undef POP3_WAITING_CALL

bool Pop3Client::ConnectAndStat() {
    return OpenAndWait() && StatAndWait();
}

// ---- socket events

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
    timer_->Start(timeoutMs_);
}

void Pop3Client::OnEncrypted() {
    timer_->Start(timeoutMs_);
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
        if (end < 0 ? buffer_.size() > MaxLineLength : end > MaxLineLength) {
            DropConnection();
            Finish(LineTooLong,
                   QStringLiteral("The server sent a line longer than %1 bytes").arg(MaxLineLength));
            return;
        }
        if (end < 0) return;
        QByteArray line = buffer_.left(end);
        buffer_.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        if (step_ != Step::Idle) timer_->Start(timeoutMs_);
        HandleLine(line);
        if (step_ == Step::Handshake) {
            buffer_.clear();  // lines injected after "+OK" to STLS are never read
            return;
        }
    }
}

void Pop3Client::OnDisconnected() {
    const Step step = step_;
    const bool loggedIn = loggedIn_;
    DropConnection();
    if (step == Step::Idle) return;
    if (step == Step::Quit)
        Finish();
    else if (!loggedIn)
        FailConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                       QStringLiteral("The server closed the connection"));
    else
        Finish(ConnectionLost, QStringLiteral("Connection closed by the server"));
}

void Pop3Client::OnTransportFailed(Pop3TransportError error, const QString& text) {
    if (!transport_) return;
    if (step_ == Step::Idle || step_ == Step::Quit || error == Pop3TransportError::ClosedByPeer) {
        OnDisconnected();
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
                           QStringLiteral("No connection within %1 ms").arg(timeoutMs_));
            return;
        case Step::Handshake:
            FailConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                           QStringLiteral("TLS handshake timed out"));
            return;
        default:
            DropConnection();
            Finish(Timeout, QStringLiteral("426 Timeout"));
    }
}

// ---- replies

void Pop3Client::HandleLine(const QByteArray& line) {
    // No request, or no trusted channel yet (TLS handshake under way): not a reply.
    if (step_ == Step::Idle || step_ == Step::Connecting || step_ == Step::Handshake) return;
    if (inData_)
        HandleDataLine(line);
    else
        HandleStatusLine(line);
}

void Pop3Client::HandleStatusLine(const QByteArray& line) {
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
            if (ok)
                inData_ = true;
            else
                AfterCapabilities();  // no CAPA support: no capabilities, so no STLS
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
        case Step::Quit:
            DropConnection();
            Finish();
            return;
        default:
            break;
    }

    // Transaction commands.
    if (!ok) {
        if (step_ == Step::Dele) emit CommandFailed("DELE", replyLine_);
        Finish(ServerError, replyLine_);
        return;
    }
    switch (step_) {
        case Step::Stat:
            messageCount_ = WordAt(line, 1).toInt();  // 0 when not a number
            Finish();
            return;
        case Step::ListOne: {
            bool isNumber = false;
            messageSize_ = WordAt(line, 2).trimmed().toInt(&isNumber);
            if (isNumber)
                Finish();
            else
                Finish(ServerError, replyLine_);
            return;
        }
        case Step::Uidl:
            // "+OK n uid": an id for another message number, or none, is no answer to trust.
            if (WordAt(line, 1) == uidlNumber_ && !WordAt(line, 2).isEmpty()) {
                uniqueId_ = WordAt(line, 2);
                Finish();
            } else {
                Finish(ServerError, replyLine_);
            }
            return;
        case Step::Top:
        case Step::ListAll:
            inData_ = true;
            return;
        case Step::Retr:
            inData_ = true;
            emit MessageBegin();
            return;
        case Step::Rset:
            emit ResetDone();
            Finish();
            return;
        default:
            Finish();
            return;
    }
}

void Pop3Client::HandleDataLine(const QByteArray& line) {
    if (line == ".") {
        inData_ = false;
        EndOfData();
        return;
    }
    // Byte-stuffing: a line that begins with "." was sent with one more.
    const QByteArray data = line.startsWith('.') ? line.mid(1) : line;
    switch (step_) {
        case Step::Capa:
        case Step::CapaAfterTls:
            capabilities_.append(WordAt(data, 0).toUpper());
            break;
        case Step::Top:
            headerLines_.append(data);
            break;
        case Step::Retr:
            messageLines_.append(data);
            emit MessageLine(data);
            break;
        default:
            break;
    }
}

void Pop3Client::EndOfData() {
    switch (step_) {
        case Step::Capa:
        case Step::CapaAfterTls:
            AfterCapabilities();
            return;
        case Step::Top:
            headerLines_.append(".");  // the header scan keeps the terminator as last entry
            Finish();
            return;
        case Step::Retr:
            emit MessageEnd();
            Finish();
            return;
        default:
            Finish();
            return;
    }
}

void Pop3Client::AfterCapabilities() {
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
    step_ = Step::Idle;
    inData_ = false;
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
    const bool wasGreeted = greeted_;
    ResetTransport();
    if (wasGreeted) emit SessionClosed();
}

void Pop3Client::ResetTransport() {
    greeted_ = false;
    loggedIn_ = false;
    inData_ = false;
    buffer_.clear();
    capabilities_.clear();
    if (!transport_) return;
    transport_->disconnect(this);
    transport_->Abort();
    transport_.release()->deleteLater();  // may be inside one of its own signals
}
