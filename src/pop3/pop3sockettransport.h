#pragma once
// The real transport and timer of the POP3 client: QSslSocket and QTimer.

#include "pop3/pop3transport.h"

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>

class QSslSocket;

class Pop3SocketTransport : public Pop3Transport {
    Q_OBJECT
public:
    explicit Pop3SocketTransport(QObject* parent = nullptr);
    ~Pop3SocketTransport() override;

    void ConnectToHost(const QString& host, quint16 port) override;
    void ConnectToHostEncrypted(const QString& host, quint16 port, const Pop3TlsSettings& tls) override;
    void StartTls(const Pop3TlsSettings& tls) override;
    void Write(const QByteArray& bytes) override;
    void Abort() override;
    void Close() override;
    bool IsEncrypted() const override;

private:
    static constexpr int CloseGraceMs = 5000;
    void Configure(const Pop3TlsSettings& tls);
    void OnConnected();
    void OnEncrypted();
    void OnReadyRead();
    void OnError();
    void OnSslErrors(const QList<QSslError>& errors);

    QSslSocket* socket_ = nullptr;  // null once Close() handed it off
    QList<QSslError> sslErrors_;
    QList<QSslCertificate> extraCas_;  // the account's CA file, trusted beside the system store
    QString peerName_;
    bool handshaking_ = false;  // between the start of TLS and Encrypted
    bool established_ = false;  // the TCP connection stood
};

class Pop3QtTimer : public Pop3Timer {
    Q_OBJECT
public:
    explicit Pop3QtTimer(QObject* parent = nullptr);
    void Start(int milliseconds) override;
    void Stop() override;
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};
