#pragma once
// A small POP3 mailbox server for the mailbox tests: plain POP3 on 127.0.0.1
// (port 0), any number of sessions at once, each numbering the messages when it
// logs in; DELE only marks, QUIT carries the marks out (RFC 1939); UIDL gives
// each message an id that stays the same in every session. Faults the tests
// need can be switched on: silence, refusals, dropped connections, an over-long
// line, a mailbox that admits one session at a time, no UIDL.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QTcpServer>

class QTcpSocket;

class MailboxServer : public QTcpServer {
    Q_OBJECT
public:
    struct Line {
        int session;  // 1 for the first connection, 2 for the next ...
        QByteArray text;
    };

    explicit MailboxServer(QObject* parent = nullptr);
    bool start();
    quint16 port() const { return serverPort(); }

    // Messages as stored: lines ending in CR LF.
    void addMessage(const QByteArray& bytes);
    QList<QByteArray> messages() const;
    // Another client deleted this message: sessions that log in later number
    // the rest anew; sessions already in answer "-ERR" for it.
    void removeMessage(const QByteArray& bytes);

    // Every line any client sent, in order.
    QList<Line> received() const { return m_received; }
    // The lines of one session, e.g. {"USER tester", "PASS ...", "STAT", ...}.
    QList<QByteArray> sessionLines(int session) const;
    // Commands (first word plus argument) of one session, PASS and USER included.
    int sessionCount() const { return m_nextSession - 1; }

    // Faults. A command "TOP 2" or "DELE 1" names one exact command line.
    bool refuseLogin = false;         // PASS gets "-ERR invalid login"
    bool oneSessionAtATime = false;   // a second login while one is in: "-ERR [IN-USE] ..."
    bool noUidl = false;              // UIDL is an unknown command
    QSet<QByteArray> silentOn;        // no answer, ever, after this command
    QSet<QByteArray> refuse;          // "-ERR refused" to this command
    QSet<QByteArray> dropOn;          // the connection closes instead of answering
    QSet<QByteArray> overLongLineOn;  // answered "+OK" and a 2 MB line

signals:
    void lineReceived(int session, const QByteArray& line);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Message {
        int id;
        QByteArray bytes;
    };
    struct Session {
        int number = 0;
        QByteArray user;
        bool loggedIn = false;
        bool silent = false;
        QList<int> ids;    // message ids in this session's numbering
        QSet<int> marked;  // ids marked by DELE
        QByteArray buffer;
    };

    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, Session& session, const QByteArray& line);
    void transaction(QTcpSocket* socket, Session& session, const QByteArray& command, int n);
    const Message* messageAt(const Session& session, int n) const;
    void quit(QTcpSocket* socket, Session& session);

    QList<Message> m_messages;
    int m_nextId = 1;
    int m_nextSession = 1;
    QMap<QTcpSocket*, Session> m_sessions;
    QList<Line> m_received;
};
