#pragma once
// A transport and a timer for transcript tests: the fake records every byte the
// client wrote and hands the client exactly the bytes the test says the server
// sent. Nothing touches the network and nothing waits for the clock.

#include "pop3/pop3transport.h"

#include <QPointer>

class FakeTransport : public Pop3Transport {
    Q_OBJECT
public:
    enum class State {
        Unused,
        Connecting,
        Plain,
        Handshaking,
        Encrypted,
        Aborted,
        Closed,  // ended in order (Close)
    };

    void ConnectToHost(const QString& host, quint16 port) override {
        host_ = host;
        port_ = port;
        state_ = State::Connecting;
    }
    void ConnectToHostEncrypted(const QString& host, quint16 port, const Pop3TlsSettings& tls) override {
        ConnectToHost(host, port);
        implicitTls_ = true;
        tls_ = tls;
    }
    void StartTls(const Pop3TlsSettings& tls) override {
        tls_ = tls;
        state_ = State::Handshaking;
    }
    void Write(const QByteArray& bytes) override {
        written_ += bytes;
        if (state_ == State::Encrypted) writtenEncrypted_ += bytes;
    }
    void Abort() override { state_ = State::Aborted; }
    void Close() override { state_ = State::Closed; }
    bool IsEncrypted() const override { return state_ == State::Encrypted; }

    // The test's side: the server accepts, completes TLS, talks, hangs up.
    void Accept() {
        state_ = implicitTls_ ? State::Encrypted : State::Plain;
        if (implicitTls_)
            emit Encrypted();
        else
            emit Connected();
    }
    void CompleteTls() {
        state_ = State::Encrypted;
        emit Encrypted();
    }
    void Say(const QByteArray& bytes) { emit Received(bytes); }
    void HangUp() { emit Disconnected(); }
    void Fail(Pop3TransportError error, const QString& text) { emit Failed(error, text); }

    // Everything written since the last call.
    QByteArray TakeWritten() { return std::exchange(written_, QByteArray()); }
    QByteArray WrittenEncrypted() const { return writtenEncrypted_; }
    State TransportState() const { return state_; }
    QString Host() const { return host_; }
    quint16 Port() const { return port_; }
    bool ImplicitTls() const { return implicitTls_; }
    Pop3TlsSettings Tls() const { return tls_; }

private:
    State state_ = State::Unused;
    QString host_;
    quint16 port_ = 0;
    bool implicitTls_ = false;
    Pop3TlsSettings tls_;
    QByteArray written_;
    QByteArray writtenEncrypted_;
};

class FakeTimer : public Pop3Timer {
    Q_OBJECT
public:
    void Start(int milliseconds) override {
        active_ = true;
        lastInterval_ = milliseconds;
        ++starts_;
    }
    void Stop() override { active_ = false; }
    bool IsActive() const override { return active_; }

    // The time ran out: as a real timer would, only when it runs.
    void Fire() {
        if (!active_) return;
        active_ = false;
        emit Expired();
    }
    int LastInterval() const { return lastInterval_; }
    int Starts() const { return starts_; }

private:
    bool active_ = false;
    int lastInterval_ = 0;
    int starts_ = 0;
};
