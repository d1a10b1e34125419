#pragma once
// The batch under way on a Pop3Client, and what the session's replies
// established: the STAT count, the deletion marks, the last reply. It queues
// the requests in a Pop3Pipeline, hands the lines of the reply at the head to a
// Pop3ReplyReader, and keeps the outcome. It writes, closes and ends through
// its Link and emits the client's signals; the client owns the socket, the
// timers and the login, and says when the connection fails.
//
// The outcome is that of sending the requests one at a time and stopping at
// the first failure, whether they went one at a time or pipelined:
// - For every request, in order, exactly one ReplyReady(reply, index, total)
//   follows, after the batch's handler (optional) saw the same reply; then the
//   batch ends with its outcome (the first failure, or NoError). An empty
//   batch ends at once with NoError.
// - The replies before the failed request stand; the failed one carries its
//   error; every later one is reported Cancelled and its result is never
//   used, even when a pipelining server already answered it.
// - Should the server have carried out a later DELE or RSET before the
//   failure was read, the marks of the session are restored (RSET, then DELE
//   for every number marked before), so the server holds exactly the marks of
//   the one-at-a-time run; if that fails the connection is closed without
//   QUIT, so the server deletes nothing.
// - A lost connection, a timeout, the speed floor or an over-long reply fail
//   the request under way; the rest are Cancelled.
// - Stop ends the batch as if it had been sent one request at a time and
//   stopped after the reply being read: nothing more is sent, the replies
//   still on their way are read and dropped (a DELE or RSET among them that
//   the server carried out is taken back as after a failure), every request
//   not yet reported is reported Cancelled, and the batch ends Cancelled.
// - The STAT count and the marks follow the replies that stood; the last
//   reply also follows the one that failed. A Cancelled one changes none.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

#include "pop3/pop3client.h"
#include "pop3/pop3pipeline.h"
#include "pop3/pop3replyreader.h"

class Pop3Batch {
public:
    using Error = Pop3Client::Error;
    using Reply = Pop3Client::Reply;

    // What the batch asks of the client.
    struct Link {
        std::function<void(const QByteArray&)> Send;           // a command onto the wire
        std::function<QString(const QByteArray&)> StatusLine;  // a status line came: its text as kept
        std::function<void()> CloseWithoutQuit;                // the connection cannot go on
        std::function<void()> ReplyStarted;                    // the reply at the head is next
        std::function<void(Error, const QString&)> Ended;      // the batch's outcome
    };

    Pop3Batch(Pop3Client& client, Link link);

    void NewSession();  // a new login: no count, no marks
    void Start(const QList<Pop3Request>& requests, Pop3Client::ReplyHandler onReply);
    void Stop();
    void OnLine(const QByteArray& line);
    // The connection failed under the batch (lost, timed out, too slow, a line
    // too long, or the client aborted): it is closed, the request under way
    // fails, the rest are not done.
    void Fail(Error error, const QString& text);
    void Clear();              // the request under way ended, whatever it was
    void OnConnectionReset();  // no reply is read on a connection that went

    // Bytes of the reply under way counted against its limit; false when the
    // batch failed for them.
    bool CountBytes(qint64 bytes);
    // An over-long header line of the reply under way is dropped (see
    // Pop3ReplyReader::StartSkip); only in a reply the caller gets.
    bool StartSkip() { return HeadCounts() && reader_.StartSkip(); }
    bool IsSkipping() const { return reader_.IsSkipping(); }
    void EndSkip() { reader_.EndSkip(); }
    QByteArray HeadCommand() const;  // the request whose reply is awaited; empty when none

    int MessageCount() const { return messageCount_; }
    const QSet<int>& Marks() const { return marked_; }
    const Reply& LastReply() const { return lastReply_; }

private:
    void SendMore();
    void StartHead();
    bool HeadCounts() const;
    void OnDataLine(const QByteArray& line);
    void CompleteHead(Reply reply);
    void Apply(const Reply& reply);
    void Deliver(const Reply& reply, int index);
    void End();
    void StartRepair();
    void FailRepair();

    Pop3Client& client_;
    Link link_;
    Pop3Pipeline pipeline_;
    Pop3ReplyReader reader_;  // the reply at the pipeline's head

    QList<Pop3Request> requests_;
    Pop3Client::ReplyHandler onReply_;
    QList<Reply> replies_;         // one per request, filled in order
    bool running_ = false;         // between Start and Clear
    bool repairing_ = false;       // the batch's own RSET and DELEs are on their way
    int delivered_ = 0;            // ReplyReady emitted for requests_[0..delivered_)
    int failedAt_ = -1;            // first failed request
    bool stopping_ = false;        // Stop: the replies on the wire are read and dropped
    bool marksToRestore_ = false;  // a DELE or RSET after failedAt_ was carried out by the server

    int messageCount_ = 0;  // from STAT; bounds the numbers of a listing
    QSet<int> marked_;      // numbers this login marked with DELE and no RSET took back
    Reply lastReply_;
};
