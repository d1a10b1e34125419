#pragma once
// The loopback POP3 server of the demo, with the fault switches the tests need:
// silence, refusals, dropped connections, an over-long line, a mailbox that
// admits one session at a time, no UIDL, no TOP. It lets in any user name and password
// unless told to refuse, and records every line a client sent.
//
// A fault named by a command line ("TOP 2 0", "DELE 1") strikes when a client
// sends exactly that line.

#include <QByteArray>
#include <QList>
#include <QSet>

#include "demo/demoserver.h"

class FaultPop3Server : public DemoServer {
    Q_OBJECT
public:
    struct Line {
        int session;  // 1 for the first connection, 2 for the next ...
        QByteArray text;
    };

    explicit FaultPop3Server(QObject* parent = nullptr);

    // Every line any client sent, in order.
    QList<Line> Received() const { return received_; }
    // The lines of one session, e.g. {"CAPA", "USER tester", "PASS ...", "STAT", ...}.
    QList<QByteArray> SessionLines(int session) const;
    int SessionCount() const { return ConnectionCount(); }

    void SetRefuseLogin(bool refuse) { refuseLogin_ = refuse; }  // PASS gets "-ERR invalid login"
    // A second login while one is in gets "-ERR [IN-USE] ...".
    void SetOneSessionAtATime(bool one) { oneSessionAtATime_ = one; }
    void SetNoUidl(bool noUidl) { noUidl_ = noUidl; }                   // UIDL is an unknown command
    void SetNoTop(bool noTop) { noTop_ = noTop; }                       // TOP is an unknown command
    void SetPipelining(bool pipelining) { pipelining_ = pipelining; }   // CAPA lists PIPELINING
    void SilenceAt(const QByteArray& line) { silentAt_.insert(line); }  // no answer, ever, from then on
    void RefuseAt(const QByteArray& line) { refuseAt_.insert(line); }   // "-ERR refused"
    // "-ERR refused" to that line in one session only (1 is the first connection).
    void RefuseInSession(int session, const QByteArray& line) { refuseInSession_.insert({session, line}); }
    void DropAt(const QByteArray& line) { dropAt_.insert(line); }  // the connection closes instead
    void OverLongLineAt(const QByteArray& line) { overLongLineAt_.insert(line); }  // "+OK" and a 2 MB line
    // A TOP reply whose header holds a 2 MB line between its other lines.
    void OverLongHeaderLineAt(const QByteArray& line) { overLongHeaderAt_.insert(line); }
    // Answered as usual, then the connection closes (no UPDATE: nothing is deleted).
    void CloseAfter(const QByteArray& line) { closeAfter_.insert(line); }
    // Takes back every fault named by a command line.
    void ClearLineFaults();

signals:
    void LineReceived(int session, const QByteArray& line);

protected:
    bool Intercept(QTcpSocket* socket, int session, const QByteArray& line) override;
    QByteArray LoginRefusal(const QByteArray& user, const QByteArray& password) const override;
    QList<QByteArray> Capabilities() const override;

private:
    bool refuseLogin_ = false;
    bool oneSessionAtATime_ = false;
    bool noUidl_ = false;
    bool noTop_ = false;
    bool pipelining_ = false;
    QSet<QByteArray> overLongHeaderAt_;
    QSet<QByteArray> closeAfter_;
    QSet<QByteArray> silentAt_;
    QSet<QByteArray> refuseAt_;
    QSet<QPair<int, QByteArray>> refuseInSession_;
    QSet<QByteArray> dropAt_;
    QSet<QByteArray> overLongLineAt_;
    QSet<int> silentSessions_;
    QList<Line> received_;
};
