#include "pop3/pop3pipeline.h"

namespace {

qint64 CostOf(const Pop3Request& request) {
    const qint64 command = pop3::CommandText(request).size() + 2;
    return command + (request.command == Pop3Command::Retr ? request.expectedSize : 0);
}

}  // namespace

void Pop3Pipeline::Queue(const Pop3Request& request, int index) {
    unsent_.push_back({request, index, CostOf(request)});
}

const Pop3Pipeline::Entry* Pop3Pipeline::SendNext(const Window& window) {
    if (unsent_.empty()) return nullptr;
    const Entry& next = unsent_.front();
    if (!onWire_.empty() && (OnWire() >= window.requests || onWireCost_ + next.cost > window.bytes))
        return nullptr;
    onWire_.push_back(next);
    unsent_.pop_front();
    onWireCost_ += onWire_.back().cost;
    return &onWire_.back();
}

Pop3Pipeline::Entry Pop3Pipeline::TakeHead() {
    Entry head = onWire_.front();
    onWire_.pop_front();
    onWireCost_ -= head.cost;
    return head;
}

void Pop3Pipeline::Clear() {
    unsent_.clear();
    onWire_.clear();
    onWireCost_ = 0;
}
