#pragma once
// A POP3 server for faults Dovecot cannot produce. It replays a transcript:
// each step names the client line it expects (prefix match; empty for the
// greeting) and the bytes it answers, like a C:/S: transcript. Listens on
// 127.0.0.1, port 0; one client at a time; every new connection starts the
// script from the top. Every line the client sent is recorded.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <initializer_list>

class QSslSocket;
struct CertificatePair;

struct Pop3Step {
    enum Action {
        Reply,         // send `reply`
        ReplyThenTls,  // send `reply` (and whatever it carries after "+OK"), then start TLS
        Silent,        // send nothing, ever again
        Drop,          // send `reply` (maybe a partial answer), then close the connection
        Trickle,       // send `reply` one line at a time, `pauseMs` before each line
    };
    QByteArray expect;
    QByteArray reply;
    Action action = Reply;
    int pauseMs = 0;
};

// Joins lines with CR LF, each line terminated: Lines({"+OK", "x", "."}).
QByteArray Lines(std::initializer_list<QByteArray> lines);

class ScriptedPop3Server : public QTcpServer {
    Q_OBJECT
public:
    struct Received {
        QByteArray line;
        bool encrypted;  // arrived over TLS
    };

    explicit ScriptedPop3Server(QObject* parent = nullptr);

    // Serve TLS with this certificate: from the first byte when implicit,
    // otherwise from a ReplyThenTls step on. Call before start().
    bool setTls(const CertificatePair& pair, bool implicit);
    bool start();  // listens on 127.0.0.1, port 0
    quint16 port() const { return serverPort(); }

    void setScript(const QList<Pop3Step>& steps) { m_script = steps; }
    QList<Received> received() const { return m_received; }
    // True when some client line began with this command (e.g. "USER", "PASS").
    bool receivedCommand(const QByteArray& command) const;
    bool receivedInClear(const QByteArray& command) const;

    // Ready-made script parts: greeting + CAPA (+ STLS), then USER and PASS accepted.
    static QList<Pop3Step> greeting(bool offerStls);
    static QList<Pop3Step> login();

signals:
    void clientLine(const QByteArray& line);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadyRead();
    void answer(const QByteArray& line);
    void play(const Pop3Step& step);

    QList<Pop3Step> m_script;
    qsizetype m_next = 0;
    bool m_silent = false;
    QPointer<QSslSocket> m_client;
    QByteArray m_buffer;
    QList<Received> m_received;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_implicitTls = false;
};
