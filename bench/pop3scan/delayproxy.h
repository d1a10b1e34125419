#pragma once
// A TCP proxy on 127.0.0.1 that adds a round-trip time: every chunk read from
// one side is held for half the round trip, then written to the other side.
// It keeps reading while chunks wait, so pipelined commands stay in flight as
// they would on a long line. One upstream (host 127.0.0.1, a port); any number
// of connections. It can also play a server without PIPELINING (and without
// STLS, whose encryption would hide the capabilities from it): both names are
// taken out of every CAPA reply.

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

class DelayProxy : public QObject {
    Q_OBJECT
public:
    explicit DelayProxy(quint16 upstreamPort, QObject* parent = nullptr);

    // Listens on 127.0.0.1, a free port; 0 when that failed.
    Q_INVOKABLE quint16 Start();
    Q_INVOKABLE void Stop();
    // Takes effect for chunks read from now on.
    void SetRoundTripMs(int milliseconds) { roundTripMs_ = milliseconds; }
    // Takes effect for connections accepted from now on.
    void SetHidePipelining(bool hide) { hidePipelining_ = hide; }
    qint64 NowMs() const { return clock_.elapsed(); }
    int HalfRoundTripMs() const { return roundTripMs_ / 2; }
    // Bytes the server sent to its clients since the last call.
    qint64 TakeBytesToClients() { return bytesToClients_.exchange(0); }
    void CountToClients(qint64 bytes) { bytesToClients_ += bytes; }

private:
    void Accept();

    quint16 upstreamPort_;
    std::atomic<int> roundTripMs_{0};
    std::atomic<bool> hidePipelining_{false};
    std::atomic<qint64> bytesToClients_{0};
    QTcpServer* server_ = nullptr;
    QElapsedTimer clock_;
};

// One direction of one connection: reads `from`, writes to `to` after the delay.
class DelayedPipe : public QObject {
    Q_OBJECT
public:
    // toClient: the server's direction, whose bytes the proxy counts.
    // capaAsked, shared by the two pipes of a connection that hides
    // capabilities: the client's pipe counts the CAPA commands, the server's
    // takes PIPELINING and STLS out of that many CAPA replies.
    DelayedPipe(DelayProxy& proxy, QTcpSocket* from, QTcpSocket* to, bool toClient,
                std::shared_ptr<int> capaAsked = nullptr);

private:
    void Read();
    // The whole lines of bytes (with what was left of the last chunk); the
    // rest waits for the next chunk.
    QList<QByteArray> WholeLines(const QByteArray& bytes);
    QByteArray HideCapabilities(const QByteArray& bytes);
    void CountCapa(const QByteArray& bytes);
    void Deliver();
    void Schedule();
    void FromClosed();

    DelayProxy& proxy_;
    bool toClient_;
    QTcpSocket* from_;
    QTcpSocket* to_;
    struct Chunk {
        qint64 dueMs;
        QByteArray bytes;
    };
    QList<Chunk> waiting_;
    qsizetype head_ = 0;
    bool fromClosed_ = false;
    std::shared_ptr<int> capaAsked_;
    QByteArray partLine_;  // a line not yet ended, while looking at lines
    QTimer* timer_;
};
