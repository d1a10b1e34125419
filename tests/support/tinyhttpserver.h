#pragma once
// A small HTTP server of the test on 127.0.0.1 (a free port) that answers each
// request with the reply scripted for its path; a path without a reply gets no
// answer at all. It stops when it goes.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <map>

class QTcpSocket;

class TinyHttpServer : public QObject {
public:
    TinyHttpServer();

    bool Listening() const { return server_.isListening(); }
    QByteArray Base() const { return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()); }
    quint16 Port() const { return server_.serverPort(); }
    void Script(const QByteArray& path, const QByteArray& reply) { replies_[path] = reply; }
    const QList<QByteArray>& RequestLines() const { return requestLines_; }
    // Every request whole: head and body.
    const QList<QByteArray>& Requests() const { return requests_; }

    // A whole HTTP/1.1 answer; withLength adds Content-Length. The type is a
    // GIF picture's unless headers name a Content-Type.
    static QByteArray Answer(const QByteArray& status, const QByteArray& body, bool withLength = true,
                             const QByteArray& headers = {});

private:
    void Serve(QTcpSocket* socket);

    QTcpServer server_;
    std::map<QByteArray, QByteArray> replies_;
    std::map<QTcpSocket*, QByteArray> buffers_;
    QList<QByteArray> requestLines_;
    QList<QByteArray> requests_;
};
