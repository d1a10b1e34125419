/*
 * Replays a scripted POP3 conversation to one client at a time, over plain TCP, implicit TLS or
 * TLS started mid-session. incomingConnection() takes each new socket, resets the script position
 * and sends the greeting. onReadyRead() then splits incoming bytes into lines, records them and
 * passes each to answer(). answer() plays the next step only when the line matches it, handles an
 * unscripted QUIT itself, and rejects other lines. m_silent, m_next and m_buffer hold one
 * connection's state and are reset for every new client.
 */
#include "support/scriptedpop3server.h"

#include "support/testcertificates.h"

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

// Every line gets its own CR LF, the last one included: {"+OK", "."} gives "+OK\r\n.\r\n".
QByteArray Lines(std::initializer_list<QByteArray> lines) {
    QByteArray joined;
    for (const QByteArray& line : lines)
        joined += line + "\r\n";
    return joined;
}

ScriptedPop3Server::ScriptedPop3Server(QObject* parent) : QTcpServer(parent) {}

// The key is parsed as an EC key in PEM, so the pair must hold one. Returns false if either file
// cannot be opened or either one fails to parse.
bool ScriptedPop3Server::setTls(const CertificatePair& pair, bool implicit) {
    QFile certificate(pair.certificate);
    QFile key(pair.key);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) return false;
    m_certificate = QSslCertificate(certificate.readAll(), QSsl::Pem);
    m_key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
    m_implicitTls = implicit;
    return !m_certificate.isNull() && !m_key.isNull();
}

bool ScriptedPop3Server::start() {
    // Port 0 lets the system pick a free port; port() reads the chosen one after a successful
    // listen.
    return listen(QHostAddress::LocalHost, 0);
}

bool ScriptedPop3Server::receivedCommand(const QByteArray& command) const {
    // Prefix match over every recorded line of every connection, so "USER" also matches any longer
    // line that starts with it.
    for (const Received& received : m_received)
        if (received.line.startsWith(command)) return true;
    return false;
}

bool ScriptedPop3Server::receivedInClear(const QByteArray& command) const {
    // True only for a matching line that arrived before TLS was active on its connection.
    for (const Received& received : m_received)
        if (received.line.startsWith(command) && !received.encrypted) return true;
    return false;
}

QList<Pop3Step> ScriptedPop3Server::greeting(bool offerStls) {
    // The ready-made CAPA listing advertises STLS only when asked. It pairs with a ReplyThenTls
    // step that the test adds itself.
    const QByteArray capabilities =
        offerStls ? Lines({"+OK", "USER", "STLS", "."}) : Lines({"+OK", "USER", "."});
    // The first step expects the empty line, which answer({}) sends as the greeting.
    return {{"", "+OK scripted server ready\r\n"}, {"CAPA", capabilities}};
}

QList<Pop3Step> ScriptedPop3Server::login() {
    return {{"USER", "+OK\r\n"}, {"PASS", "+OK logged in\r\n"}};
}

void ScriptedPop3Server::incomingConnection(qintptr descriptor) {
    // Any earlier client is dropped, so only the newest connection is served.
    if (m_client) {
        m_client->abort();
        m_client->deleteLater();
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    m_client = socket;
    // The script restarts from its first step for each connection.
    m_next = 0;
    m_silent = false;
    m_buffer.clear();
    // TLS settings are applied only when setTls() loaded a certificate. VerifyNone means the
    // server asks no certificate of the client.
    if (!m_certificate.isNull()) {
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    }
    connect(socket, &QSslSocket::readyRead, this, &ScriptedPop3Server::onReadyRead);
    // m_client is a QPointer, so it reads null once this socket has been deleted after a
    // disconnect.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    if (m_implicitTls) {
        // The greeting goes out once the handshake has finished.
        connect(socket, &QSslSocket::encrypted, this, [this] { answer({}); });
        socket->startServerEncryption();
    } else {
        answer({});
    }
}

void ScriptedPop3Server::onReadyRead() {
    auto* socket = qobject_cast<QSslSocket*>(sender());
    // Bytes from a socket that has since been replaced are ignored.
    if (socket != m_client) return;
    m_buffer += socket->readAll();
    qsizetype end;
    // m_client is checked on every round because a played step may have closed the connection. A
    // line without its '\n' stays in m_buffer until the next read completes it.
    while (m_client && (end = m_buffer.indexOf('\n')) >= 0) {
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        // The TLS state is taken when the line is processed, which receivedInClear() relies on.
        m_received.append({line, m_client->isEncrypted()});
        emit clientLine(line);
        answer(line);
    }
}

// The greeting is answer({}) to the empty "expected" line of the first step.
void ScriptedPop3Server::answer(const QByteArray& line) {
    // After a Silent step nothing is ever sent again on this connection, not even an answer to
    // QUIT.
    if (m_silent || !m_client) return;
    // The second test keeps an empty-expect step from matching real commands, because every line
    // starts with the empty prefix. A client line such as "CAPA" sent before the greeting
    // therefore does not use up the greeting step.
    if (m_next < m_script.size() && line.startsWith(m_script.at(m_next).expect) &&
        (m_script.at(m_next).expect.isEmpty() == line.isEmpty())) {
        play(m_script.at(m_next++));
    } else if (line.startsWith("QUIT")) {
        m_client->write("+OK bye\r\n");
        m_client->disconnectFromHost();
    } else if (!line.isEmpty()) {
        m_client->write("-ERR unexpected command\r\n");
    }
}

void ScriptedPop3Server::play(const Pop3Step& step) {
    switch (step.action) {
        case Pop3Step::Silent:
            m_silent = true;
            return;
        case Pop3Step::Reply:
            m_client->write(step.reply);
            return;
        case Pop3Step::ReplyThenTls:
            m_client->write(step.reply);  // one write: injected lines travel with the "+OK"
            m_client->flush();
            // Discarding buffered bytes means lines the client sent in clear right after the
            // command are never answered. It also ends the read loop in onReadyRead().
            m_buffer.clear();
            m_client->startServerEncryption();
            return;
        case Pop3Step::Trickle: {
            QSslSocket* client = m_client;
            qsizetype start = 0;
            // Each piece is scheduled pauseMs later than the one before. With pauseMs 100,
            // "+OK\r\nx\r\n.\r\n" goes out at 100, 200 and 300 ms. A tail without a '\n' is sent
            // as the last piece.
            for (int count = 1; start < step.reply.size(); ++count) {
                const qsizetype end = step.reply.indexOf('\n', start);
                const qsizetype next = end < 0 ? step.reply.size() : end + 1;
                const QByteArray line = step.reply.mid(start, next - start);
                // The socket is the timer's context object, so pieces still pending are dropped if
                // it is destroyed first.
                QTimer::singleShot(step.pauseMs * count, client, [client, line] { client->write(line); });
                start = next;
            }
            return;
        }
        case Pop3Step::Drop:
            // disconnectFromHost() closes only after writing the data still pending, so the
            // partial reply still reaches the client.
            m_client->write(step.reply);
            m_client->disconnectFromHost();
            return;
    }
}
