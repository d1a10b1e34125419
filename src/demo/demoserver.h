#pragma once
// A loopback POP3 server (RFC 1939): plain POP3 on 127.0.0.1, a free port, any
// number of sessions at once. It serves the .eml files of one folder (the demo
// copy of the bundled mails) or messages held in memory. Each session numbers
// the messages when it logs in. DELE only marks; QUIT (the UPDATE state)
// removes the marked messages, and their files. A connection lost without QUIT
// forgets its marks. UIDL names each message the same in every session: a
// file by its name, a message in memory by the order it was added in.
//
// A subclass can bend the protocol (the tests' fault switches): it sees every
// command line first, decides on logins and names the capabilities.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

class DemoServer : public QTcpServer {
    Q_OBJECT
public:
    DemoServer(QByteArray userName, QByteArray password, QObject* parent = nullptr);
    ~DemoServer() override;

    // Reads every *.eml file of mailFolder (in name order), then listens. False
    // when the folder cannot be read or nothing listens.
    bool Start(const QString& mailFolder);
    // Listens on 127.0.0.1, port 0, serving the messages added in memory.
    bool Start();
    quint16 Port() const { return serverPort(); }

    // A message held in memory, served as stored (lines ending in CR LF).
    void AddMessage(const QByteArray& bytes);
    // Another client deleted this message: sessions that log in later number the
    // rest anew; sessions already in answer "-ERR" for it.
    void RemoveMessage(const QByteArray& bytes);
    // The messages still in the mailbox, in order.
    QList<QByteArray> Messages() const;
    // The files of the messages still in the mailbox, by name.
    QStringList FileNames() const;
    // Connections accepted so far.
    int ConnectionCount() const { return nextSession_ - 1; }

protected:
    // Sees every command line of session `session` (1 for the first connection,
    // 2 for the next ...) before it is answered. True when the line is dealt with
    // here: answered, dropped or left unanswered.
    virtual bool Intercept(QTcpSocket* socket, int session, const QByteArray& line);
    // The "-ERR ..." line refusing a login, or an empty one to let it in.
    virtual QByteArray LoginRefusal(const QByteArray& user, const QByteArray& password) const;
    // The capability lines CAPA lists.
    virtual QList<QByteArray> Capabilities() const;
    // Sessions now in the TRANSACTION state.
    int LoggedInSessions() const;
    // Answers the line as the server would have (for an Intercept that acts after the answer).
    void AnswerAsUsual(QTcpSocket* socket, const QByteArray& line);

    void incomingConnection(qintptr descriptor) override;

private:
    struct Message {
        QString Path;  // empty for a message held in memory
        QByteArray Bytes;
        QByteArray UniqueId;
    };
    struct Session {
        int Number = 0;
        QByteArray User;
        bool LoggedIn = false;
        QList<int> Ids;    // message ids in this session's numbering (fixed at login)
        QSet<int> Marked;  // ids marked by DELE
        QByteArray Buffer;
    };

    void OnReadyRead(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, Session& session, const QByteArray& line);
    void Authorization(QTcpSocket* socket, Session& session, const QByteArray& command,
                       const QByteArray& argument);
    void Transaction(QTcpSocket* socket, Session& session, const QByteArray& command,
                     const QList<QByteArray>& words);
    void List(QTcpSocket* socket, const Session& session);
    void UniqueIdList(QTcpSocket* socket, const Session& session);
    void Stat(QTcpSocket* socket, const Session& session);
    const Message* MessageAt(const Session& session, const QByteArray& number, int* id = nullptr) const;
    void Update(QTcpSocket* socket, Session& session);

    QByteArray userName_;
    QByteArray password_;
    QMap<int, Message> messages_;  // by id, in the order they were added
    int nextId_ = 1;
    int nextSession_ = 1;
    QHash<QTcpSocket*, Session> sessions_;
};
