/*
 * Serves canned HTTP replies on the loopback interface for tests. Each accepted socket collects
 * bytes in its own buffer until a full request has arrived. The request is then recorded, and the
 * reply scripted for its path is sent before the connection closes. Requests for unscripted paths
 * are recorded but get no answer.
 */
#include "support/tinyhttpserver.h"

#include <QTcpSocket>

TinyHttpServer::TinyHttpServer() {
    // A free port is chosen; a failed listen is reported by Listening().
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // Parented to the server object, so sockets are deleted along with it.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        }
    });
}

QByteArray TinyHttpServer::Answer(const QByteArray& status, const QByteArray& body, bool withLength,
                                  const QByteArray& headers) {
    // The picture's type unless the caller names its own.
    const QByteArray type = headers.contains("Content-Type:") ? QByteArray() : "Content-Type: image/gif\r\n";
    QByteArray answer = "HTTP/1.1 " + status + "\r\n" + type + "Connection: close\r\n" + headers;
    // Without Content-Length the body ends only when the connection closes.
    if (withLength) answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return answer + "\r\n" + body;
}

void TinyHttpServer::Serve(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    // A request with a body (a POST) is whole once Content-Length bytes follow the head.
    qsizetype length = 0;
    for (const QByteArray& line : buffer.left(headEnd).split('\n'))
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    // A head ending at index 100 with Content-Length 5 needs at least 100 + 4 + 5 = 109 buffered
    // bytes.
    if (buffer.size() < headEnd + 4 + length) return;
    const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
    requests_ << buffer.left(headEnd + 4 + length);
    buffer.clear();
    requestLines_ << requestLine;
    const QList<QByteArray> parts = requestLine.split(' ');
    // The path is the second space-separated word of the request line; an empty key is used if
    // there is none.
    const auto reply = replies_.find(parts.value(1));
    // The connection stays open, so the client sees no reply at all.
    if (reply == replies_.end()) return;  // silence
    socket->write(reply->second);
    socket->disconnectFromHost();
}
