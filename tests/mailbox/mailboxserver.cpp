/*
 * Serves POP3 to test clients. Each accepted connection gets a Session with its own number and
 * byte buffer. onReadyRead cuts the buffer into lines, records every line, and passes each line to
 * answer. answer first checks the fault sets, then handles login and QUIT, and hands numbered
 * commands to transaction. Messages keep ids that are never reused. A session fixes its list of
 * ids at login, DELE only marks an id in that session, and quit removes the marked messages from
 * the shared store.
 */
#include "mailboxserver.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

// A message's lines for the wire: dot-stuffed, each ended by CR LF.
QByteArray Stuffed(const QList<QByteArray>& lines) {
    QByteArray out;
    for (const QByteArray& line : lines)
        out += (line.startsWith('.') ? "." + line : line) + "\r\n";
    return out + ".\r\n";
}

QList<QByteArray> LinesOf(const QByteArray& bytes) {
    // Splits at LF and drops the empty piece after a final newline, then strips a trailing CR.
    // "a\r\nb\r\n" becomes {"a", "b"}.
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    return lines;
}

QList<QByteArray> HeaderOf(const QByteArray& bytes) {
    // Keeps lines up to and including the first empty one, so TOP sends the header and the blank
    // separator. A message with no blank line is sent whole.
    QList<QByteArray> header;
    for (const QByteArray& line : LinesOf(bytes)) {
        header.append(line);
        if (line.isEmpty()) break;
    }
    return header;
}

}  // namespace

MailboxServer::MailboxServer(QObject* parent) : QTcpServer(parent) {}

bool MailboxServer::start() {
    // Port 0 lets the system pick a free port; port() reports it after start() succeeds.
    return listen(QHostAddress::LocalHost, 0);
}

void MailboxServer::addMessage(const QByteArray& bytes) {
    // Ids only grow, so removing a message never changes the ids of the others.
    m_messages.append({m_nextId++, bytes});
}

QList<QByteArray> MailboxServer::messages() const {
    QList<QByteArray> out;
    for (const Message& m : m_messages)
        out.append(m.bytes);
    return out;
}

void MailboxServer::removeMessage(const QByteArray& bytes) {
    // Removes every stored message with these bytes. Sessions that still list the id then get null
    // from messageAt.
    m_messages.removeIf([&bytes](const Message& m) { return m.bytes == bytes; });
}

QList<QByteArray> MailboxServer::sessionLines(int session) const {
    QList<QByteArray> out;
    for (const Line& line : m_received) {
        if (line.session == session) out.append(line.text);
    }
    return out;
}

void MailboxServer::incomingConnection(qintptr descriptor) {
    // The socket is parented to the server; if it cannot take the descriptor, it is deleted and no
    // session is made.
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    Session session;
    session.number = m_nextSession++;
    m_sessions.insert(socket, session);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_sessions.remove(socket);  // no QUIT: the marks are forgotten
        socket->deleteLater();
    });
    // The greeting goes out at once, before the client sends anything.
    socket->write("+OK test mailbox ready\r\n");
}

void MailboxServer::onReadyRead(QTcpSocket* socket) {
    // Data arriving after the session was forgotten is ignored.
    if (!m_sessions.contains(socket)) return;
    m_sessions[socket].buffer += socket->readAll();
    // Answers may close the connection, which forgets the session: look it up anew each line.
    while (m_sessions.contains(socket)) {
        Session& session = m_sessions[socket];
        const qsizetype end = session.buffer.indexOf('\n');
        // A partial line stays in the buffer until its newline arrives.
        if (end < 0) return;
        QByteArray line = session.buffer.left(end);
        session.buffer.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        m_received.append({session.number, line});
        emit lineReceived(session.number, line);
        // A silent session still records and signals its lines but gets no answer.
        if (!session.silent) answer(socket, session, line);
    }
}

void MailboxServer::answer(QTcpSocket* socket, Session& session, const QByteArray& line) {
    // Fault sets are matched against the whole line before any parsing, in this order: silence,
    // drop, refusal, over-long line. A line in several sets gets only the first that applies.
    if (silentOn.contains(line)) {
        session.silent = true;
        return;
    }
    if (dropOn.contains(line)) {
        socket->disconnectFromHost();
        return;
    }
    if (refuse.contains(line)) {
        socket->write("-ERR refused\r\n");
        return;
    }
    if (overLongLineOn.contains(line)) {
        // One line of 2 MiB of 'x', then the terminator.
        socket->write("+OK\r\n" + QByteArray(2 * 1024 * 1024, 'x') + "\r\n.\r\n");
        return;
    }
    const QList<QByteArray> words = line.split(' ');
    // The command word is matched without regard to case; arguments are kept as sent.
    const QByteArray command = words.value(0).toUpper();
    if (command == "CAPA") {
        socket->write(noUidl ? "+OK\r\nUSER\r\nTOP\r\n.\r\n" : "+OK\r\nUSER\r\nTOP\r\nUIDL\r\n.\r\n");
    } else if (command == "USER") {
        session.user = words.value(1);
        socket->write("+OK\r\n");
    } else if (command == "PASS") {
        bool inUse = false;
        // True if any session is logged in, this one included.
        for (const Session& other : std::as_const(m_sessions))
            inUse = inUse || other.loggedIn;
        if (refuseLogin) {
            socket->write("-ERR invalid login\r\n");
        } else if (oneSessionAtATime && inUse) {
            socket->write("-ERR [IN-USE] Mailbox is locked by another POP3 session\r\n");
        } else {
            session.loggedIn = true;
            // Fixes this session's numbering from the messages stored at login: message n is
            // ids[n-1], and messages added later stay out of view.
            for (const Message& m : std::as_const(m_messages))
                session.ids.append(m.id);
            socket->write("+OK logged in\r\n");
        }
    } else if (command == "QUIT") {
        quit(socket, session);
    } else if (!session.loggedIn) {
        socket->write("-ERR not logged in\r\n");
    } else {
        transaction(socket, session, command, words.value(1).toInt());
    }
}

const MailboxServer::Message* MailboxServer::messageAt(const Session& session, int n) const {
    // Null for n outside 1..ids.size(), for an id this session marked, and for a message removed
    // from the store since login.
    if (n < 1 || n > session.ids.size() || session.marked.contains(session.ids.at(n - 1))) return nullptr;
    for (const Message& m : m_messages) {
        if (m.id == session.ids.at(n - 1)) return &m;
    }
    return nullptr;
}

void MailboxServer::transaction(QTcpSocket* socket, Session& session, const QByteArray& command, int n) {
    if (command == "STAT") {
        socket->write("+OK " + QByteArray::number(session.ids.size() - session.marked.size()) + " 0\r\n");
        return;
    }
    if (command == "RSET") {
        session.marked.clear();
        socket->write("+OK\r\n");
        return;
    }
    // Without an argument toInt() gives 0, which means the whole listing. Marked and removed
    // messages are skipped, and the rest keep their login numbers.
    if (command == "LIST" && n == 0) {
        QByteArray reply = "+OK\r\n";
        for (int i = 1; i <= session.ids.size(); ++i) {
            if (const Message* m = messageAt(session, i))
                reply += QByteArray::number(i) + " " + QByteArray::number(m->bytes.size()) + "\r\n";
        }
        socket->write(reply + ".\r\n");
        return;
    }
    // Every other command needs a valid message number, so UIDL or LIST given 0 here get "-ERR no
    // such message".
    const Message* m = messageAt(session, n);
    if (!m) {
        socket->write("-ERR no such message\r\n");
        return;
    }
    if (command == "LIST") {
        socket->write("+OK " + QByteArray::number(n) + " " + QByteArray::number(m->bytes.size()) + "\r\n");
    } else if (command == "TOP") {
        socket->write("+OK\r\n" + Stuffed(HeaderOf(m->bytes)));
    } else if (command == "RETR") {
        socket->write("+OK " + QByteArray::number(m->bytes.size()) + " octets\r\n" +
                      Stuffed(LinesOf(m->bytes)));
    } else if (command == "UIDL" && !noUidl) {
        socket->write("+OK " + QByteArray::number(n) + " uid-" + QByteArray::number(m->id) + "\r\n");
    } else if (command == "DELE") {
        // Only marks the message: STAT's count drops and later commands on it fail, but the store
        // is unchanged until QUIT.
        session.marked.insert(m->id);
        socket->write("+OK marked\r\n");
    } else {
        socket->write("-ERR unknown command\r\n");
    }
}

void MailboxServer::quit(QTcpSocket* socket, Session& session) {
    // Deletes each marked id from the shared store, then clears the marks and logs out before the
    // connection closes.
    for (int id : std::as_const(session.marked)) {
        m_messages.removeIf([id](const Message& m) { return m.id == id; });
    }
    session.marked.clear();
    session.loggedIn = false;
    socket->write("+OK bye\r\n");
    socket->disconnectFromHost();
}
