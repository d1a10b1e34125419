#pragma once
// The requests of one batch on their way, in order: those not yet sent, and
// those on the wire whose replies are awaited; the oldest of these (the head)
// is answered next. The window bounds what is on the wire at once. It reads no
// reply and knows no connection: Pop3Batch drives it.

#include <QtGlobal>

#include <deque>

#include "pop3/pop3protocol.h"

class Pop3Pipeline {
public:
    struct Entry {
        Pop3Request Request;
        int Index = -1;           // in the batch; -1 for the batch's own (repair) requests
        qint64 CommandBytes = 0;  // the command with its line end
        qint64 ReplyBytes = 0;    // the reply expected: RETR's size from LIST, an estimate for TOP
    };

    // At most this many bytes of commands and of expected replies on the wire
    // at once; one request always goes. {1, 1} is lock-step.
    struct Window {
        qint64 CommandBytes = 1;
        qint64 ReplyBytes = 1;
    };

    // What a TOP n 0 reply is taken to bring: a typical header with its
    // Received chain and signatures.
    static constexpr qint64 HeaderEstimate = 4096;

    void Queue(const Pop3Request& request, int index);
    // Moves the next request onto the wire when the window has room for it;
    // nullptr when none may go now.
    const Entry* SendNext(const Window& window);

    bool AwaitsReply() const { return !onWire_.empty(); }
    qsizetype OnWire() const { return qsizetype(onWire_.size()); }
    const Entry& Head() const { return onWire_.front(); }
    Entry TakeHead();  // its reply was read

    bool IsEmpty() const { return unsent_.empty() && onWire_.empty(); }
    void DropUnsent() { unsent_.clear(); }
    void Clear();

private:
    std::deque<Entry> unsent_;
    std::deque<Entry> onWire_;
    qint64 onWireCommandBytes_ = 0;
    qint64 onWireReplyBytes_ = 0;
};
