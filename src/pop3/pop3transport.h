#pragma once
// The seam between the POP3 client and the network. The client writes command
// bytes, is handed whatever bytes the server sent, and asks for TLS; it never
// sees a socket. Pop3SocketTransport is the real one (QSslSocket); tests use a
// fake that records what the client wrote and feeds what the server says.

#include <QByteArray>
#include <QObject>
#include <QString>

// What a TLS layer must check: the name the certificate must carry and an
// optional extra CA file (PEM) trusted beside the system's store.
struct Pop3TlsSettings {
    QString PeerName;
    QString CaFile;
};

enum class Pop3TransportError {
    ClosedByPeer,    // an established connection was closed by the server
    ConnectTimeout,  // no TCP connection
    TlsFailed,       // certificate rejected or handshake failed; the text says which
    Other,           // refused, unreachable, reset, ...
};

class Pop3Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Plain TCP: Connected follows. Implicit TLS: Encrypted follows once the
    // certificate was verified.
    virtual void ConnectToHost(const QString& host, quint16 port) = 0;
    virtual void ConnectToHostEncrypted(const QString& host, quint16 port, const Pop3TlsSettings& tls) = 0;
    // Upgrades the standing plain connection (STLS). Bytes the server sent
    // before the handshake are dropped; Encrypted follows on success.
    virtual void StartTls(const Pop3TlsSettings& tls) = 0;
    virtual void Write(const QByteArray& bytes) = 0;
    // Ends the connection at once; no signal follows.
    virtual void Abort() = 0;
    // Ends the connection in order: over TLS the close alert first, then the
    // socket closes once what was written went out. No signal follows.
    virtual void Close() = 0;
    virtual bool IsEncrypted() const = 0;

signals:
    void Connected();
    void Encrypted();
    void Received(const QByteArray& bytes);
    void Disconnected();
    void Failed(Pop3TransportError error, const QString& text);
};

// The timer behind the inactivity timeout and the speed floor; tests
// inject one they fire by hand.
class Pop3Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void Start(int milliseconds) = 0;  // (re)starts; one Expired at most per start
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;

signals:
    void Expired();
};
