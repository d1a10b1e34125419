#include "pop3/pop3batch.h"

#include <QPointer>

#include <algorithm>

namespace {

using Command = Pop3Command;
using pop3::CommandText;
using pop3::TextOf;

}  // namespace

Pop3Batch::Pop3Batch(Pop3Client& client, Link link)
    : client_(client), link_(std::move(link)), reader_(client.Config()) {}

void Pop3Batch::NewSession() {
    messageCount_ = 0;
    marked_.clear();
}

void Pop3Batch::Start(const QList<Pop3Request>& requests, Pop3Client::ReplyHandler onReply) {
    lastReply_ = Reply{};
    requests_ = requests;
    onReply_ = std::move(onReply);
    replies_ = QList<Reply>(requests.size());
    pipeline_.Clear();
    for (int i = 0; i < requests.size(); ++i)
        pipeline_.Queue(requests.at(i), i);
    delivered_ = 0;
    failedAt_ = -1;
    stopping_ = false;
    marksToRestore_ = false;
    repairing_ = false;
    running_ = true;
    if (requests.isEmpty()) {
        link_.Ended(Pop3Client::NoError, QString());
        return;
    }
    SendMore();
}

void Pop3Batch::Stop() {
    if (!running_ || repairing_ || failedAt_ >= 0) return;
    stopping_ = true;
    pipeline_.DropUnsent();
}

void Pop3Batch::Clear() {
    reader_.EndData();
    pipeline_.Clear();
    onReply_ = nullptr;
    running_ = false;
    repairing_ = false;
}

void Pop3Batch::OnConnectionReset() {
    reader_.EndSkip();
    reader_.EndData();
}

QByteArray Pop3Batch::HeadCommand() const {
    return pipeline_.AwaitsReply() ? CommandText(pipeline_.Head().Request) : QByteArray();
}

// Sends what the window allows: one request at a time without PIPELINING,
// else up to the window's count and bytes. After a failure nothing more goes.
void Pop3Batch::SendMore() {
    const Pop3Config& config = client_.Config();
    const Pop3Pipeline::Window window =
        client_.IsPipelining() ? Pop3Pipeline::Window{config.WindowCommandBytes, config.WindowReplyBytes}
                               : Pop3Pipeline::Window{1, 1};
    while (const Pop3Pipeline::Entry* sent = pipeline_.SendNext(window)) {
        const QByteArray command = CommandText(sent->Request);
        if (pipeline_.OnWire() == 1) StartHead();
        link_.Send(command);
    }
}

// The reply to the oldest request on the wire is next.
void Pop3Batch::StartHead() {
    reader_.Start(pipeline_.Head().Request, messageCount_);
    link_.ReplyStarted();
}

// Whether the reply under way is one the caller gets (not one read only to
// keep in step after a failure, nor the batch's own repair).
bool Pop3Batch::HeadCounts() const {
    return running_ && !repairing_ && pipeline_.AwaitsReply() && pipeline_.Head().Index >= 0 &&
           failedAt_ < 0 && !stopping_;
}

bool Pop3Batch::CountBytes(qint64 bytes) {
    const std::optional<qint64> passed = reader_.Count(bytes);
    if (!passed) return true;
    Fail(Pop3Client::ReplyTooLarge,
         QStringLiteral("The reply to %1 passed %2 bytes").arg(TextOf(HeadCommand())).arg(*passed));
    return false;
}

void Pop3Batch::OnLine(const QByteArray& line) {
    if (!pipeline_.AwaitsReply()) return;  // nothing asked: not a reply
    const Command command = pipeline_.Head().Request.Command;
    if (!CountBytes(line.size() + 2)) return;
    if (reader_.InData()) {
        OnDataLine(line);
        return;
    }

    const QString text = link_.StatusLine(line);
    const std::optional<Reply> reply = reader_.ReadStatus(line, text);
    if (!reply) {  // data lines follow
        if (command == Command::Retr && HeadCounts()) emit client_.MessageBegin();
        return;
    }
    if (!reply->Ok() && command == Command::Dele && HeadCounts()) emit client_.CommandFailed("DELE", text);
    CompleteHead(*reply);
}

void Pop3Batch::OnDataLine(const QByteArray& line) {
    const Command command = pipeline_.Head().Request.Command;
    if (reader_.ReadData(line)) {
        if (command == Command::Retr && HeadCounts()) emit client_.MessageEnd();
        if (running_) CompleteHead(reader_.Current());
        return;
    }
    if (command == Command::Retr && HeadCounts()) {
        const QByteArray data = reader_.Current().Lines.constLast();
        emit client_.MessageLine(data);
    }
}

void Pop3Batch::CompleteHead(Reply reply) {
    const Pop3Pipeline::Entry head = pipeline_.TakeHead();
    reader_.EndData();

    if (head.Index < 0) {  // the repair of the deletion marks
        if (!reply.Ok()) {
            FailRepair();
            return;
        }
        if (reply.Request.Command == Command::Rset) marked_.clear();
        if (reply.Request.Command == Command::Dele) marked_.insert(reply.Request.Number);
    } else if (failedAt_ >= 0 || stopping_) {
        // Read only to stay in step; it counts as not done, whatever it says.
        // A DELE or RSET the server carried out changed its marks all the same.
        const Command command = reply.Request.Command;
        if (reply.Ok() && (command == Command::Dele || command == Command::Rset)) marksToRestore_ = true;
    } else {
        // Only the outcome stays: the lines go to the caller once, so a long
        // batch of TOP or RETR holds no more than the replies on the wire.
        Reply outcome;
        outcome.Request = reply.Request;
        outcome.Error = reply.Error;
        outcome.ErrorText = reply.ErrorText;
        if (reply.Ok()) {
            Apply(reply);
        } else {
            failedAt_ = head.Index;
            pipeline_.DropUnsent();
            lastReply_ = outcome;
        }
        replies_[head.Index] = std::move(outcome);
        QPointer<Pop3Client> self(&client_);
        Deliver(reply, head.Index);
        if (!self || !running_) return;  // closed by a handler
    }
    if (pipeline_.AwaitsReply()) StartHead();
    SendMore();
    if (pipeline_.IsEmpty()) End();
}

// The session's count and marks, and the last reply, follow every reply that stood.
void Pop3Batch::Apply(const Reply& reply) {
    lastReply_ = reply;
    switch (reply.Request.Command) {
        case Command::Stat:
            messageCount_ = reply.Count;
            break;
        case Command::Dele:
            marked_.insert(reply.Request.Number);
            break;
        case Command::Rset:
            marked_.clear();
            emit client_.ResetDone();
            break;
        default:
            break;
    }
}

void Pop3Batch::Deliver(const Reply& reply, int index) {
    delivered_ = index + 1;
    if (onReply_) {
        QPointer<Pop3Client> self(&client_);
        const Pop3Client::ReplyHandler onReply = onReply_;  // the handler may end the batch, or the client
        onReply(reply);
        if (!self) return;
    }
    emit client_.ReplyReady(reply, index, int(requests_.size()));
}

// Every reply is in: report the requests after a failure as not done, then
// the batch's outcome.
void Pop3Batch::End() {
    if (marksToRestore_ && client_.IsLoggedIn()) {
        StartRepair();
        return;
    }
    QPointer<Pop3Client> self(&client_);
    const bool stopped = failedAt_ < 0 && delivered_ < requests_.size();  // Stop left requests out
    for (int i = delivered_; i < requests_.size(); ++i) {
        Reply cancelled;
        cancelled.Request = requests_.at(i);
        cancelled.Error = Pop3Client::Cancelled;
        cancelled.ErrorText = stopped ? QStringLiteral("Not carried out: the batch was stopped")
                                      : QStringLiteral("Not carried out: an earlier request failed");
        replies_[i] = cancelled;
        Deliver(cancelled, i);
        if (!self) return;
    }
    if (stopped)
        link_.Ended(Pop3Client::Cancelled, QStringLiteral("Stopped"));
    else if (failedAt_ < 0)
        link_.Ended(Pop3Client::NoError, QString());
    else
        link_.Ended(replies_.at(failedAt_).Error, replies_.at(failedAt_).ErrorText);
}

// A pipelining server marked a DELE the one-at-a-time run would never have
// sent. RSET takes every mark back; the marks that stood are set again.
void Pop3Batch::StartRepair() {
    marksToRestore_ = false;
    repairing_ = true;
    QList<int> numbers = marked_.values();
    std::sort(numbers.begin(), numbers.end());
    pipeline_.Queue(Pop3Request::Rset(), -1);
    for (const int n : numbers)
        pipeline_.Queue(Pop3Request::Dele(n), -1);
    SendMore();
}

// The marks cannot be put right: close without QUIT, so the server deletes nothing.
void Pop3Batch::FailRepair() {
    link_.CloseWithoutQuit();
    repairing_ = false;
    const QString text = replies_.at(failedAt_).ErrorText +
                         QStringLiteral(
                             " (the deletion marks could not be restored: the connection was "
                             "closed without QUIT, so nothing is deleted)");
    replies_[failedAt_].ErrorText = text;
    End();
}

void Pop3Batch::Fail(Error error, const QString& text) {
    const bool headCounts = HeadCounts();
    const int headIndex = pipeline_.AwaitsReply() ? pipeline_.Head().Index : -1;
    link_.CloseWithoutQuit();
    pipeline_.Clear();
    marksToRestore_ = false;  // without QUIT the server forgets every mark
    repairing_ = false;
    if (failedAt_ < 0) {
        failedAt_ = headCounts ? headIndex : delivered_;
        if (failedAt_ >= requests_.size()) {  // nothing of the batch was left: only the repair failed
            link_.Ended(error, text);
            return;
        }
        Reply failed;
        failed.Request = requests_.at(failedAt_);
        failed.Error = error;
        failed.ErrorText = text;
        replies_[failedAt_] = failed;
        lastReply_ = failed;
        QPointer<Pop3Client> self(&client_);
        Deliver(failed, failedAt_);
        if (!self) return;
    }
    End();
}
