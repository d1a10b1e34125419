#include "pop3/pop3connection.h"

#include <QPointer>

#include "pop3/pop3batch.h"
#include "pop3/pop3protocol.h"
#include "pop3/pop3sockettransport.h"

namespace {

constexpr int ImplicitTlsPort = 995;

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

Pop3Connection::Pop3Connection(const Pop3Account& account, const Pop3Config& config, Pop3Batch& batch,
                               Link link)
    : account_(account), config_(config), batch_(batch), link_(std::move(link)) {
    transportFactory_ = [] { return std::make_unique<Pop3SocketTransport>(); };
    SetTimers(std::make_unique<Pop3QtTimer>(), std::make_unique<Pop3QtTimer>());
}

Pop3Connection::~Pop3Connection() {
    if (transport_) {
        transport_->disconnect(this);
        transport_->Abort();
    }
}

void Pop3Connection::SetTransportFactory(TransportFactory factory) {
    transportFactory_ = std::move(factory);
}

void Pop3Connection::SetTimers(std::unique_ptr<Pop3Timer> inactivity, std::unique_ptr<Pop3Timer> speedCheck) {
    timer_ = std::move(inactivity);
    speedCheck_ = std::move(speedCheck);
    connect(timer_.get(), &Pop3Timer::Expired, this, [this] {
        if (!link_.Busy()) return;
        link_.Failed(inHandshake_ ? Failure::HandshakeTimedOut : Failure::TimedOut, QString());
    });
    connect(speedCheck_.get(), &Pop3Timer::Expired, this, &Pop3Connection::OnSpeedCheck);
}

// ---- opening and ending

void Pop3Connection::Open() {
    transport_ = transportFactory_();
    connect(transport_.get(), &Pop3Transport::Connected, this, &Pop3Connection::OnConnected);
    connect(transport_.get(), &Pop3Transport::Encrypted, this, &Pop3Connection::OnEncrypted);
    connect(transport_.get(), &Pop3Transport::Received, this, &Pop3Connection::OnReceived);
    connect(transport_.get(), &Pop3Transport::Disconnected, this,
            [this] { link_.Failed(Failure::Closed, QString()); });
    connect(transport_.get(), &Pop3Transport::Failed, this, &Pop3Connection::OnTransportFailed);

    RestartTimeout();
    StartSpeedWindow();  // the whole login is one request
    const Pop3TlsSettings tls{account_.Host, account_.CaFile};
    if (account_.Tls == Pop3Tls::Implicit || account_.Port == ImplicitTlsPort) {
        transport_->ConnectToHostEncrypted(account_.Host, account_.Port, tls);
    } else {
        transport_->ConnectToHost(account_.Host, account_.Port);
    }
}

void Pop3Connection::Drop(bool orderly) {
    StopTimers();
    up_ = false;
    inHandshake_ = false;
    ClearBuffer();
    if (!transport_) return;
    transport_->disconnect(this);
    if (orderly)
        transport_->Close();
    else
        transport_->Abort();
    transport_.release()->deleteLater();  // may be inside one of its own signals
}

// ---- timers

void Pop3Connection::RestartTimeout() {
    timer_->Start(config_.TimeoutMs);
}

void Pop3Connection::StartSpeedWindow() {
    bytesInWindow_ = 0;
    speedCheck_->Start(config_.SpeedFloorMs);
}

void Pop3Connection::StopTimers() {
    timer_->Stop();
    speedCheck_->Stop();
}

// The speed floor's window ended: enough bytes came, and a new window begins,
// or too few, and the request fails.
void Pop3Connection::OnSpeedCheck() {
    if (!link_.Busy()) return;
    if (bytesInWindow_ >= config_.SpeedFloorBytes) {
        StartSpeedWindow();
        return;
    }
    link_.Failed(Failure::TooSlow, QStringLiteral("fewer than %1 bytes in %2 s")
                                       .arg(config_.SpeedFloorBytes)
                                       .arg(config_.SpeedFloorMs / 1000.0));
}

// ---- sending

QString Pop3Connection::Masked(QString text) const {
    if (!account_.Secret.isEmpty()) text.replace(account_.Secret, QStringLiteral("********"));
    return text;
}

void Pop3Connection::SendCommand(const QByteArray& command) {
    if (command.isEmpty() || !transport_) return;
    transport_->Write(command + "\r\n");
    emit Diagnostic(command.startsWith("PASS ") ? QStringLiteral("PASS ********") : pop3::TextOf(command));
}

void Pop3Connection::SendSecretCommand(const QByteArray& command, const QString& shown) {
    if (!transport_) return;
    transport_->Write(command + "\r\n");
    emit Diagnostic(shown);
}

void Pop3Connection::StartTls() {
    ClearBuffer();
    inHandshake_ = true;
    transport_->StartTls({account_.Host, account_.CaFile});
}

bool Pop3Connection::IsEncrypted() const {
    return transport_ && transport_->IsEncrypted();
}

// ---- transport events

void Pop3Connection::OnConnected() {
    up_ = true;
    RestartTimeout();
    link_.Up(false);
}

void Pop3Connection::OnEncrypted() {
    RestartTimeout();
    ClearBuffer();  // nothing sent before the handshake is trusted
    up_ = true;
    inHandshake_ = false;
    link_.Up(true);
}

void Pop3Connection::OnReceived(const QByteArray& received) {
    if (!transport_) return;
    if (!up_ || inHandshake_) return;  // bytes that arrived before the TLS layer stood are dropped
    bytesInWindow_ += received.size();
    // Lines are taken from the front by moving bufferStart_; the bytes before
    // it go once per chunk, not once per line (a chunk holds hundreds of lines).
    buffer_.remove(0, bufferStart_);
    bufferStart_ = 0;
    buffer_ += received;

    QPointer<Pop3Connection> self(this);
    const Pop3Transport* transport = transport_.get();
    bool timerRestarted = false;
    while (self && transport_.get() == transport) {
        const qsizetype newline = buffer_.indexOf('\n', bufferStart_);
        const qsizetype end = newline < 0 ? -1 : newline - bufferStart_;  // the line's length
        const qsizetype pending = buffer_.size() - bufferStart_;
        if (batch_.IsSkipping() || (end < 0 ? pending > MaxLineLength : end > MaxLineLength)) {
            if (SkipHeaderLine(end)) continue;
            if (batch_.IsSkipping() || transport_.get() != transport) return;  // more to drop, or failed
            link_.Failed(Failure::LineTooLong,
                         QStringLiteral("The server sent a line longer than %1 bytes").arg(MaxLineLength));
            return;
        }
        if (end < 0) return;
        QByteArray line = buffer_.mid(bufferStart_, end);
        bufferStart_ = newline + 1;
        if (line.endsWith('\r')) line.chop(1);
        // Every line restarts the inactivity timeout; the lines of one chunk
        // arrived together, so once per chunk is the same and far cheaper.
        if (!timerRestarted && link_.Busy()) {
            RestartTimeout();
            timerRestarted = true;
        }
        link_.Line(line);
        if (self && inHandshake_) {
            ClearBuffer();  // lines injected after "+OK" to STLS are never read
            return;
        }
    }
}

void Pop3Connection::ClearBuffer() {
    buffer_.clear();
    bufferStart_ = 0;
}

// A header line over MaxLineLength inside a TOP reply: drop it up to its line
// end, keep reading the reply, and let the batch mark it truncated. Its bytes
// still count towards the reply's limit. False when the line is not one to skip.
bool Pop3Connection::SkipHeaderLine(qsizetype end) {
    if (!batch_.IsSkipping() && !batch_.StartSkip()) return false;
    const qsizetype dropped = end < 0 ? buffer_.size() - bufferStart_ : end + 1;
    bufferStart_ += dropped;
    RestartTimeout();
    if (!batch_.CountBytes(dropped)) {
        batch_.EndSkip();
        return false;
    }
    if (end >= 0) batch_.EndSkip();
    return end >= 0;
}

void Pop3Connection::OnTransportFailed(Pop3TransportError error, const QString& text) {
    if (!transport_) return;
    switch (error) {
        case Pop3TransportError::ClosedByPeer:
            link_.Failed(Failure::Closed, QString());
            return;
        case Pop3TransportError::ConnectTimeout:
            link_.Failed(Failure::ConnectTimeout, text);
            return;
        case Pop3TransportError::TlsFailed:
        case Pop3TransportError::Other:
            link_.Failed(Failure::Lost, text);
            return;
    }
}
