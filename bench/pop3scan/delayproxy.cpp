#include "delayproxy.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

DelayProxy::DelayProxy(quint16 upstreamPort, QObject* parent) : QObject(parent), upstreamPort_(upstreamPort) {
    clock_.start();
}

quint16 DelayProxy::Start() {
    server_ = new QTcpServer(this);
    connect(server_, &QTcpServer::newConnection, this, &DelayProxy::Accept);
    if (!server_->listen(QHostAddress::LocalHost, 0)) return 0;
    return server_->serverPort();
}

void DelayProxy::Stop() {
    // The connections and their pipes are the other children.
    delete server_;
    server_ = nullptr;
    const QObjectList connections = children();
    qDeleteAll(connections);
}

void DelayProxy::Accept() {
    while (QTcpSocket* client = server_->nextPendingConnection()) {
        client->setParent(this);
        auto* upstream = new QTcpSocket(this);
        // Small commands must not wait for Nagle's algorithm on top of the added delay.
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Closed connections stay until Stop(): a pipe may still hold what the
        // closed side sent last.
        const std::shared_ptr<int> capaAsked = hidePipelining_ ? std::make_shared<int>(0) : nullptr;
        new DelayedPipe(*this, client, upstream, false, capaAsked);
        new DelayedPipe(*this, upstream, client, true, capaAsked);
        upstream->connectToHost(QHostAddress::LocalHost, upstreamPort_);
    }
}

DelayedPipe::DelayedPipe(DelayProxy& proxy, QTcpSocket* from, QTcpSocket* to, bool toClient,
                         std::shared_ptr<int> capaAsked)
    : QObject(&proxy),
      proxy_(proxy),
      toClient_(toClient),
      from_(from),
      to_(to),
      capaAsked_(std::move(capaAsked)),
      timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &DelayedPipe::Deliver);
    connect(from_, &QTcpSocket::readyRead, this, &DelayedPipe::Read);
    connect(from_, &QTcpSocket::disconnected, this, &DelayedPipe::FromClosed);
    // Bytes for an upstream that is still connecting are written once it stands.
    connect(to_, &QTcpSocket::connected, this, &DelayedPipe::Deliver);
}

void DelayedPipe::Read() {
    QByteArray bytes = from_->readAll();
    if (bytes.isEmpty()) return;
    if (toClient_) proxy_.CountToClients(bytes.size());
    if (capaAsked_ && !toClient_) CountCapa(bytes);
    // Between CAPA replies the server's bytes pass as they come.
    if (capaAsked_ && toClient_ && (*capaAsked_ > 0 || !partLine_.isEmpty())) bytes = HideCapabilities(bytes);
    if (bytes.isEmpty()) return;
    waiting_.append({proxy_.NowMs() + proxy_.HalfRoundTripMs(), bytes});
    Deliver();
}

void DelayedPipe::Deliver() {
    if (to_->state() != QAbstractSocket::ConnectedState) return;
    const qint64 now = proxy_.NowMs();
    while (head_ < waiting_.size() && waiting_[head_].dueMs <= now)
        to_->write(waiting_[head_++].bytes);
    if (head_ == waiting_.size()) {
        waiting_.clear();
        head_ = 0;
        if (fromClosed_) to_->disconnectFromHost();
        return;
    }
    Schedule();
}

void DelayedPipe::Schedule() {
    const qint64 wait = waiting_[head_].dueMs - proxy_.NowMs();
    if (!timer_->isActive() || timer_->remainingTime() > wait) timer_->start(int(std::max<qint64>(wait, 0)));
}

void DelayedPipe::FromClosed() {
    // What the closed side sent still goes through, then the other side closes too.
    fromClosed_ = true;
    if (const QByteArray rest = from_->readAll(); !rest.isEmpty()) {
        if (toClient_) proxy_.CountToClients(rest.size());
        waiting_.append({proxy_.NowMs() + proxy_.HalfRoundTripMs(), rest});
    }
    Deliver();
}

QList<QByteArray> DelayedPipe::WholeLines(const QByteArray& bytes) {
    partLine_ += bytes;
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype end; (end = partLine_.indexOf("\r\n", start)) >= 0; start = end + 2)
        lines << partLine_.mid(start, end - start);
    partLine_.remove(0, start);
    return lines;
}

// The clients here send CAPA alone and wait for its reply (nothing is
// pipelined before the capabilities are known), so the lines up to the
// next "." are that reply.
void DelayedPipe::CountCapa(const QByteArray& bytes) {
    for (const QByteArray& line : WholeLines(bytes))
        if (line.toUpper() == "CAPA") ++*capaAsked_;
}

QByteArray DelayedPipe::HideCapabilities(const QByteArray& bytes) {
    QByteArray passed;
    for (const QByteArray& line : WholeLines(bytes)) {
        const QByteArray name = line.toUpper();
        if (*capaAsked_ > 0 && (name == "PIPELINING" || name == "STLS")) continue;
        passed += line + "\r\n";
        if (line == "." && *capaAsked_ > 0) --*capaAsked_;
    }
    // After the last reply the rest of the chunk passes as it is.
    if (*capaAsked_ == 0) {
        passed += partLine_;
        partLine_.clear();
    }
    return passed;
}
