/*
 * Extends the demo POP3 server with faults. Intercept, which overrides a DemoServer hook, records
 * each line it is given and emits it. It then either answers with the configured fault and returns
 * true, or returns false to leave the answer to DemoServer. LoginRefusal and Capabilities bend the
 * login and the capability list through the same switches.
 */
#include "support/faultpop3server.h"

#include <QTcpSocket>

FaultPop3Server::FaultPop3Server(QObject* parent) : DemoServer({}, {}, parent) {}

// Filters the full record by session number; a session that never connected gives an empty list.
QList<QByteArray> FaultPop3Server::SessionLines(int session) const {
    QList<QByteArray> out;
    for (const Line& line : received_) {
        if (line.session == session) out.append(line.text);
    }
    return out;
}

// Leaves the boolean switches, and the sessions already silenced, as they are.
void FaultPop3Server::ClearLineFaults() {
    silentAt_.clear();
    refuseAt_.clear();
    dropAt_.clear();
    overLongLineAt_.clear();
    overLongHeaderAt_.clear();
    closeAfter_.clear();
    refuseInSession_.clear();
}

// The checks run in a fixed order, so a line named by several faults gets the first one: silence,
// drop, close-after, refusal, over-long header, over-long line, then the UIDL and TOP switches.
// Once a session is silenced it swallows every later line, but each line is still recorded and
// signalled first.
bool FaultPop3Server::Intercept(QTcpSocket* socket, int session, const QByteArray& line) {
    received_.append({session, line});
    emit LineReceived(session, line);
    if (silentSessions_.contains(session)) return true;
    if (silentAt_.contains(line)) {
        silentSessions_.insert(session);
        return true;
    }
    if (dropAt_.contains(line)) {
        silentSessions_.insert(session);  // lines already sent behind it get no answer
        socket->disconnectFromHost();
        return true;
    }
    if (closeAfter_.contains(line)) {
        silentSessions_.insert(session);
        AnswerAsUsual(socket, line);
        socket->disconnectFromHost();
        return true;
    }
    if (refuseAt_.contains(line) || refuseInSession_.contains({session, line})) {
        socket->write("-ERR refused\r\n");
        return true;
    }
    if (overLongHeaderAt_.contains(line)) {
        socket->write("+OK\r\nFrom: x@long.example\r\nX-Long: " + QByteArray(2 * 1024 * 1024, 'x') +
                      "\r\nSubject: long\r\n\r\n.\r\n");
        return true;
    }
    if (overLongLineAt_.contains(line)) {
        socket->write("+OK\r\n" + QByteArray(2 * 1024 * 1024, 'x') + "\r\n.\r\n");
        return true;
    }
    // Upper-casing makes "uidl 1" match as well, while the named-line faults above match exact
    // bytes only.
    if ((noUidl_ && line.toUpper().startsWith("UIDL")) || (noTop_ && line.toUpper().startsWith("TOP"))) {
        socket->write("-ERR unknown command\r\n");
        return true;
    }
    return false;
}

QByteArray FaultPop3Server::LoginRefusal(const QByteArray&, const QByteArray&) const {
    if (refuseLogin_) return "-ERR invalid login";
    // The IN-USE answer comes only while LoggedInSessions() reports at least one; with neither
    // switch set, the result is an empty array.
    if (oneSessionAtATime_ && LoggedInSessions() > 0)
        return "-ERR [IN-USE] Mailbox is locked by another POP3 session";
    return {};
}

QList<QByteArray> FaultPop3Server::Capabilities() const {
    // Starts from DemoServer's list and then removes or appends, so the switches can be set after
    // construction.
    QList<QByteArray> capabilities = DemoServer::Capabilities();
    if (noUidl_) capabilities.removeAll("UIDL");
    if (noTop_) capabilities.removeAll("TOP");
    if (pipelining_) capabilities.append("PIPELINING");
    return capabilities;
}
