#include "support/tinyhttpserver.h"

#include <QTcpSocket>

TinyHttpServer::TinyHttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        }
    });
}

QByteArray TinyHttpServer::Answer(const QByteArray& status, const QByteArray& body, bool withLength,
                                  const QByteArray& headers) {
    QByteArray answer =
        "HTTP/1.1 " + status + "\r\nContent-Type: image/gif\r\nConnection: close\r\n" + headers;
    if (withLength) answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return answer + "\r\n" + body;
}

void TinyHttpServer::Serve(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
    buffer.clear();
    requestLines_ << requestLine;
    const QList<QByteArray> parts = requestLine.split(' ');
    const auto reply = replies_.find(parts.value(1));
    if (reply == replies_.end()) return;  // silence
    socket->write(reply->second);
    socket->disconnectFromHost();
}
