/*
 * Holds a batch's requests in two queues: Queue adds to the unsent one with the byte cost of the
 * command and of its expected reply, SendNext moves the front onto the wire while the window has
 * room, and TakeHead takes the oldest off the wire once its reply is read; the two running totals
 * change with each move, so they match the sums over the wire.
 */
#include "pop3/pop3pipeline.h"

namespace {

qint64 ExpectedReplyBytes(const Pop3Request& request) {
    switch (request.Command) {
        case Pop3Command::Retr:
        case Pop3Command::RetrHeader:  // the whole mail comes, though only its header is kept
            return request.ExpectedSize;
        case Pop3Command::Top:
            // A TOP whose size is not known counts as HeaderEstimate, 4096 bytes, against the
            // reply window.
            return request.ExpectedSize > 0 ? request.ExpectedSize : Pop3Pipeline::HeaderEstimate;
        default:
            return 0;  // a status line, or a listing that goes alone anyway
    }
}

}  // namespace

void Pop3Pipeline::Queue(const Pop3Request& request, int index) {
    unsent_.push_back({request, index, pop3::CommandText(request).size() + 2, ExpectedReplyBytes(request)});
}

const Pop3Pipeline::Entry* Pop3Pipeline::SendNext(const Window& window) {
    if (unsent_.empty()) return nullptr;
    const Entry& next = unsent_.front();
    const bool fits = onWireCommandBytes_ + next.CommandBytes <= window.CommandBytes &&
                      onWireReplyBytes_ + next.ReplyBytes <= window.ReplyBytes;
    // With nothing on the wire the front goes whatever its size, so a reply larger than the window
    // is sent alone rather than never.
    if (!onWire_.empty() && !fits) return nullptr;
    onWire_.push_back(next);
    unsent_.pop_front();
    onWireCommandBytes_ += onWire_.back().CommandBytes;
    onWireReplyBytes_ += onWire_.back().ReplyBytes;
    return &onWire_.back();
}

Pop3Pipeline::Entry Pop3Pipeline::TakeHead() {
    Entry head = onWire_.front();
    onWire_.pop_front();
    onWireCommandBytes_ -= head.CommandBytes;
    onWireReplyBytes_ -= head.ReplyBytes;
    return head;
}

void Pop3Pipeline::Clear() {
    unsent_.clear();
    onWire_.clear();
    onWireCommandBytes_ = 0;
    onWireReplyBytes_ = 0;
}
