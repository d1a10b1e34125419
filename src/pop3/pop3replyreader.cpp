#include "pop3/pop3replyreader.h"

#include <algorithm>
#include <limits>

using Command = Pop3Command;

void Pop3ReplyReader::Start(const Pop3Request& request, int messageCount) {
    current_ = Reply{};
    current_.Request = request;
    messageCount_ = messageCount;
    inData_ = false;
    listing_.reset();
    overLimit_ = false;
    headerEnded_ = false;
    replyBytes_ = 0;
}

std::optional<Pop3ReplyReader::Reply> Pop3ReplyReader::ReadStatus(const QByteArray& line, const QString& text) {
    const Pop3Request& request = current_.Request;
    Reply reply = current_;
    reply.ResponseCode = pop3::ResponseCodeOf(line);
    const auto bad = [&] {
        reply.Error = Pop3Client::ServerError;
        reply.ErrorText = text;
    };
    if (!pop3::IsOk(line)) {
        bad();
        return reply;
    }
    switch (request.Command) {
        case Command::Stat:
            if (const auto stat = pop3::ParseStat(line)) {
                reply.Count = stat->Count;
                reply.Octets = stat->Octets;
            } else {
                bad();
            }
            break;
        case Command::ListOne:
            if (const auto octets = pop3::ParseListOne(line, request.Number))
                reply.Octets = *octets;
            else
                bad();
            break;
        case Command::Uidl:
            if (const auto id = pop3::ParseUniqueId(line, request.Number))
                reply.UniqueId = *id;
            else
                bad();
            break;
        default:
            break;
    }
    if (!reply.Ok() || !pop3::IsMultiLine(request.Command)) return reply;
    inData_ = true;
    if (request.Command == Command::ListAll || request.Command == Command::UidlAll)
        listing_.emplace(messageCount_ > 0 ? messageCount_ : std::numeric_limits<int>::max());
    return std::nullopt;
}

bool Pop3ReplyReader::ReadData(const QByteArray& line) {
    const Command command = current_.Request.Command;
    if (pop3::IsEndOfData(line)) {
        inData_ = false;
        // The header scan keeps the terminator.
        if (command == Command::Top || command == Command::RetrHeader) current_.Lines.append(".");
        if (listing_) EndListing();
        return true;
    }
    const QByteArray data = pop3::Unstuffed(line);
    if (command == Command::Top && !overLimit_) current_.Lines.append(data);
    if (command == Command::RetrHeader && !overLimit_ && !headerEnded_) {
        // What TOP n 0 sends: the header and the blank line after it.
        current_.Lines.append(data);
        headerEnded_ = data.isEmpty();
    }
    if (command == Command::Retr) current_.Lines.append(data);
    if (command == Command::ListAll && listing_) listing_->AddSizeLine(data);
    if (command == Command::UidlAll && listing_) listing_->AddUniqueIdLine(data);
    return false;
}

// A listing is used whole or not at all: one bad line fails the request.
void Pop3ReplyReader::EndListing() {
    if (listing_->Failed()) {
        current_.Error = Pop3Client::ServerError;
        current_.ErrorText = QStringLiteral("The server sent a malformed listing (%1)")
                                 .arg(pop3::TextOf(listing_->Error()));
    } else {
        current_.Sizes = listing_->Sizes();
        current_.UniqueIds = listing_->UniqueIds();
    }
    listing_.reset();
}

std::optional<qint64> Pop3ReplyReader::Count(qint64 bytes) {
    replyBytes_ += bytes;
    const Command command = current_.Request.Command;
    const qint64 kept = Limit();
    if (replyBytes_ <= kept && command != Command::RetrHeader) return std::nullopt;
    const bool header = (command == Command::Top || command == Command::RetrHeader) && inData_;
    // RETR for a header brings the whole mail: past the mail's own bound the
    // connection goes rather than the scan waiting for a body of any size.
    const qint64 ceiling = !header                         ? kept
                           : command == Command::RetrHeader ? MessageLimit()
                                                            : std::max(kept, config_.Limits.MaxMessage);
    if (replyBytes_ > ceiling) return ceiling;
    // Past the header's bound: the rest is dropped; only a header not yet at
    // its end loses lines.
    if (replyBytes_ > kept) {
        overLimit_ = true;
        if (!headerEnded_) current_.Truncated = true;
    }
    return std::nullopt;
}

bool Pop3ReplyReader::StartSkip() {
    const Command command = current_.Request.Command;
    if (!inData_ || (command != Command::Top && command != Command::RetrHeader)) return false;
    skippingLine_ = true;
    if (!headerEnded_) current_.Truncated = true;
    return true;
}

qint64 Pop3ReplyReader::Limit() const {
    const Pop3Request& request = current_.Request;
    if (request.Command == Command::ListAll || request.Command == Command::UidlAll) {
        // A listing grows with the mailbox: room for the longest line per message.
        constexpr qint64 longestLine = 10 + 1 + pop3::MaxUniqueIdLength + 2;
        return std::min(config_.Limits.MaxMessage,
                        config_.Limits.MaxReply + qint64(std::max(messageCount_, 0)) * longestLine);
    }
    if (request.Command != Command::Retr) return config_.Limits.MaxReply;
    return MessageLimit();
}

// What a whole mail may bring: the size LIST gave and some slack (stuffing,
// line ends a server counts differently), never over MaxMessage.
qint64 Pop3ReplyReader::MessageLimit() const {
    const Pop3Request& request = current_.Request;
    if (request.ExpectedSize <= 0) return config_.Limits.MaxMessage;
    return std::min(config_.Limits.MaxMessage,
                    request.ExpectedSize + request.ExpectedSize / 16 + config_.Limits.MessageSlack);
}
