#include "pop3/pop3sockettransport.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

#include <utility>

namespace {

// The errors of a chain that ends in no trusted root. With a CA file the
// handshake trusts that file alone; a chain refused only for these may still
// end in the system's store.
bool OnlyUntrustedRoot(const QList<QSslError>& errors) {
    for (const QSslError& error : errors) {
        switch (error.error()) {
            case QSslError::UnableToGetLocalIssuerCertificate:
            case QSslError::UnableToGetIssuerCertificate:
            case QSslError::UnableToVerifyFirstCertificate:
            case QSslError::SelfSignedCertificate:
            case QSslError::SelfSignedCertificateInChain:
            case QSslError::CertificateUntrusted:
                break;
            default:
                return false;
        }
    }
    return !errors.isEmpty();
}

}  // namespace

Pop3SocketTransport::Pop3SocketTransport(QObject* parent) : Pop3Transport(parent) {
    socket_ = new QSslSocket(this);
    connect(socket_, &QSslSocket::connected, this, &Pop3SocketTransport::OnConnected);
    connect(socket_, &QSslSocket::encrypted, this, &Pop3SocketTransport::OnEncrypted);
    connect(socket_, &QSslSocket::readyRead, this, &Pop3SocketTransport::OnReadyRead);
    connect(socket_, &QSslSocket::disconnected, this, &Pop3SocketTransport::Disconnected);
    connect(socket_, &QSslSocket::errorOccurred, this, &Pop3SocketTransport::OnError);
    connect(socket_, &QSslSocket::sslErrors, this, &Pop3SocketTransport::OnSslErrors);
}

Pop3SocketTransport::~Pop3SocketTransport() {
    if (!socket_) return;
    socket_->disconnect(this);
    socket_->abort();
}

// Trusted: the extra CA file's certificates and the system's store. Listing
// certificates ends Qt's reading the system store on demand, and reading it
// whole costs more than a short run's scan; so the handshake trusts the file
// alone, and only a chain it does not anchor is checked against the system
// store (OnSslErrors).
void Pop3SocketTransport::Configure(const Pop3TlsSettings& tls) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    extraCas_.clear();
    peerName_ = tls.PeerName;
    if (!tls.CaFile.isEmpty()) {
        extraCas_ = QSslCertificate::fromPath(tls.CaFile, QSsl::Pem);
        configuration.setCaCertificates(extraCas_);
    }
    socket_->setSslConfiguration(configuration);
    socket_->setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket_->setPeerVerifyName(tls.PeerName);
}

void Pop3SocketTransport::ConnectToHost(const QString& host, quint16 port) {
    socket_->connectToHost(host, port);
}

void Pop3SocketTransport::ConnectToHostEncrypted(const QString& host, quint16 port,
                                                 const Pop3TlsSettings& tls) {
    Configure(tls);
    handshaking_ = true;
    socket_->connectToHostEncrypted(host, port, tls.PeerName);
}

void Pop3SocketTransport::StartTls(const Pop3TlsSettings& tls) {
    Configure(tls);
    socket_->readAll();  // nothing sent before the handshake is trusted
    sslErrors_.clear();
    handshaking_ = true;
    socket_->startClientEncryption();
}

void Pop3SocketTransport::Write(const QByteArray& bytes) {
    if (socket_) socket_->write(bytes);
}

void Pop3SocketTransport::Abort() {
    if (!socket_) return;
    socket_->disconnect(this);
    socket_->abort();
}

// The socket outlives this transport until its close alert and FIN went out:
// deleting a connected socket would cut it. A peer that never completes the
// close gets a few seconds.
void Pop3SocketTransport::Close() {
    if (!socket_) return;
    QSslSocket* socket = std::exchange(socket_, nullptr);
    socket->disconnect(this);
    socket->setParent(nullptr);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QTimer::singleShot(CloseGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

bool Pop3SocketTransport::IsEncrypted() const {
    return socket_ && socket_->isEncrypted();
}

void Pop3SocketTransport::OnConnected() {
    established_ = true;
    if (socket_->mode() == QSslSocket::UnencryptedMode) emit Connected();
}

void Pop3SocketTransport::OnEncrypted() {
    handshaking_ = false;
    emit Encrypted();
}

// Errors not ignored here abort the handshake, and errorOccurred follows.
// QSslCertificate::verify checks the chain (the CA file's certificates may
// serve as its intermediates) and the host name against the system's store.
void Pop3SocketTransport::OnSslErrors(const QList<QSslError>& errors) {
    sslErrors_ = errors;
    if (extraCas_.isEmpty() || !OnlyUntrustedRoot(errors)) return;
    if (!QSslCertificate::verify(socket_->peerCertificateChain() + extraCas_, peerName_).isEmpty()) return;
    sslErrors_.clear();
    socket_->ignoreSslErrors(errors);
}

void Pop3SocketTransport::OnReadyRead() {
    const QByteArray bytes = socket_->readAll();
    if (handshaking_) return;  // bytes that arrived before the TLS layer stood are dropped
    if (!bytes.isEmpty()) emit Received(bytes);
}

void Pop3SocketTransport::OnError() {
    const QAbstractSocket::SocketError error = socket_->error();
    const QString text = socket_->errorString();
    if (!sslErrors_.isEmpty()) {
        QStringList reasons;
        for (const QSslError& sslError : std::as_const(sslErrors_))
            if (!reasons.contains(sslError.errorString())) reasons.append(sslError.errorString());
        emit Failed(Pop3TransportError::TlsFailed,
                    QStringLiteral("TLS certificate rejected: ") + reasons.join(QStringLiteral("; ")));
        return;
    }
    if (error == QAbstractSocket::SslHandshakeFailedError || (handshaking_ && established_)) {
        emit Failed(Pop3TransportError::TlsFailed, QStringLiteral("TLS handshake failed: ") + text);
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError && established_) {
        emit Failed(Pop3TransportError::ClosedByPeer, text);
        return;
    }
    emit Failed(error == QAbstractSocket::SocketTimeoutError ? Pop3TransportError::ConnectTimeout
                                                             : Pop3TransportError::Other,
                text);
}

Pop3QtTimer::Pop3QtTimer(QObject* parent) : Pop3Timer(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Pop3Timer::Expired);
}

void Pop3QtTimer::Start(int milliseconds) {
    timer_.start(milliseconds);
}

void Pop3QtTimer::Stop() {
    timer_.stop();
}
