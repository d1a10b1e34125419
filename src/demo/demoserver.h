#pragma once
// The demo's POP3 server (RFC 1939): plain POP3 on 127.0.0.1, a free port, any
// number of sessions at once. It serves the .eml files of one folder, the demo
// copy of the bundled mails. DELE only marks; QUIT (the UPDATE state) removes
// the marked messages' files from that folder. A connection lost without QUIT
// forgets its marks. UIDL names each message by its file name, the same in
// every session.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

class DemoServer : public QTcpServer {
    Q_OBJECT
public:
    DemoServer(QByteArray userName, QByteArray password, QObject* parent = nullptr);
    ~DemoServer() override;

    // Reads every *.eml file of mailFolder (in name order) and listens on
    // 127.0.0.1, port 0. False when the folder cannot be read or nothing listens.
    bool Start(const QString& mailFolder);
    quint16 Port() const { return serverPort(); }
    // The messages still in the mailbox, by file name.
    QStringList FileNames() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Message {
        QString path;
        QByteArray bytes;
        QByteArray uniqueId;
    };
    struct Session {
        QByteArray user;
        bool loggedIn = false;
        QList<int> ids;    // message ids in this session's numbering (fixed at login)
        QSet<int> marked;  // ids marked by DELE
        QByteArray buffer;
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
    QMap<int, Message> messages_;  // by id, in the order of the files
    QHash<QTcpSocket*, Session> sessions_;
};
