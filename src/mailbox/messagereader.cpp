#include "mailbox/messagereader.h"

#include <QScopeGuard>

#include "classify/mailtext.h"
#include "i18n/textids.h"
#include "mailbox/failureadvice.h"
#include "mailbox/replylines.h"
#include "mailbox/savedmail.h"

namespace {

StatusText NotSameMail(int number) {
    return {LanguagePart(TextId::RetrievalFailed),
            LiteralPart("message " + std::to_string(number) + " is not the same mail on both sessions")};
}

}  // namespace

MessageReader::MessageReader(MailboxContext& context, MailboxSessions& sessions)
    : context_(context), state_(context.State()), sessions_(sessions) {
    // Only the lines of this reader's own RETR go to the text area: the
    // batches of the scan and the delete run take theirs from the replies.
    Pop3Client& pop = sessions_.Retrieval();
    connect(&pop, &Pop3Client::MessageBegin, this, [this] {
        if (reading_) SetMessageText({});
    });
    connect(&pop, &Pop3Client::MessageLine, this, [this](const QByteArray& line) {
        if (reading_) messageText_.push_back(line.toStdString());
    });
    connect(&pop, &Pop3Client::MessageEnd, this, [this] {
        if (reading_) ShowReadMessage();
    });
}

std::optional<std::string> MessageReader::RetrieveWholeText(int mailNumber) {
    if (const auto ahead = fetched_.find(mailNumber); ahead != fetched_.end()) {
        FetchedText text = std::move(ahead->second);
        fetched_.erase(ahead);
        return TakeFetched(std::move(text), mailNumber);
    }
    if (!sessions_.WaitForRetrievalOpen())
        return sessions_.RetrievalRefused() ? RetrieveThroughHeaderSession(mailNumber) : std::nullopt;
    if (!sessions_.RetrievalHasSameMail(mailNumber)) {
        if (sessions_.HeaderHasNoId(mailNumber)) return RetrieveThroughHeaderSession(mailNumber);
        context_.ShowStatus(NotSameMail(mailNumber));
        return std::nullopt;
    }
    if (!RetrieveThroughRetrievalSession(mailNumber)) return std::nullopt;
    return JoinMessageLines(messageText_);
}

// Fetched ahead by the scan: the same answer a retrieval now would give.
std::optional<std::string> MessageReader::TakeFetched(FetchedText text, int mailNumber) {
    switch (text.Found) {
        case FetchedText::Kind::NotSameMail:
            context_.ShowStatus(NotSameMail(mailNumber));
            return std::nullopt;
        case FetchedText::Kind::Failed:
            return std::nullopt;
        case FetchedText::Kind::Text:
            break;
    }
    state_.Command = PopCommand::Retr;
    lastScanText_ = std::move(text.Lines);
    scanTextPending_ = true;
    messageFileDue_ = true;
    return JoinMessageLines(lastScanText_);
}

// RETR n on the retrieval session; its end writes msg.eml and shows it.
bool MessageReader::RetrieveThroughRetrievalSession(int mailNumber) {
    Pop3Client& pop = sessions_.Retrieval();
    state_.Command = PopCommand::Retr;
    reading_ = true;
    const bool ok = pop.Wait(pop.Retrieve(mailNumber));
    reading_ = false;
    return ok;
}

// The retrieval session could not log in (a maildrop locked for one
// session): the header session fetches the text itself.
std::optional<std::string> MessageReader::RetrieveThroughHeaderSession(int mailNumber) {
    Pop3Client& header = sessions_.Header();
    if (!header.IsLoggedIn() || !header.Wait(header.Retrieve(mailNumber))) return std::nullopt;
    state_.Command = PopCommand::Retr;
    SetMessageText(ToLines(header.LastReply().Lines));
    if (inScan_)
        messageFileDue_ = true;
    else
        ShowReadMessage();
    return JoinMessageLines(messageText_);
}

MessageReader::ReadOutcome MessageReader::ReadMessage(int mailNumber) {
    // The mailbox is busy while it reads: a scan, a re-sort or a delete run
    // asked for meanwhile is refused.
    state_.Mail.MailNumber = mailNumber;
    state_.ViewPending = true;
    state_.MailboxIdle = false;
    const auto idleAgain = qScopeGuard([this] { state_.MailboxIdle = true; });
    const bool retrievalIn = sessions_.Retrieval().IsLoggedIn() || sessions_.OpenRetrievalAndWait();
    if (retrievalIn && sessions_.RetrievalHasSameMail(mailNumber))
        return RetrieveThroughRetrievalSession(mailNumber) ? ReadOutcome::Shown : ReadOutcome::Failed;
    Pop3Client& header = sessions_.Header();
    if (!header.Wait(header.Retrieve(mailNumber))) {
        ShowSessionFailure(context_.View(), FailureOf(header));
        return ReadOutcome::Failed;
    }
    SetMessageText(ToLines(header.LastReply().Lines));
    ShowReadMessage();
    return ReadOutcome::Shown;
}

// msg.eml holds the last text a verdict read; the scan writes it once, at its end.
void MessageReader::EndScan() {
    inScan_ = false;
    fetched_.clear();
    if (!messageFileDue_) return;
    messageFileDue_ = false;
    ShowReadMessage();
}

// Through the retrieval session when it is logged in and UIDL shows it holds
// the same mail under n; through the header session itself when the server
// gives no UIDL for n, or when the retrieval session's login was refused (a
// server that locks the maildrop for one session refuses the second login).
void MessageReader::FetchAhead(const std::map<int, int>& sizes) {
    if (sizes.empty()) return;
    const auto keep = [this](const Pop3Client::Reply& reply) { KeepFetched(reply); };
    QList<Pop3Client::Request> viaRetrieval;
    QList<Pop3Client::Request> viaHeader;
    if (sessions_.WaitForRetrievalOpen()) {
        std::vector<int> numbers;
        for (const auto& [number, size] : sizes)
            numbers.push_back(number);
        sessions_.LearnIds(numbers);
        for (const auto& [n, size] : sizes) {
            if (sessions_.KnownSameMail(n))
                viaRetrieval.append(Pop3Client::Request::Retr(n, size));
            else if (sessions_.HeaderHasNoId(n))
                viaHeader.append(Pop3Client::Request::Retr(n, size));
            else
                fetched_[n].Found = FetchedText::Kind::NotSameMail;
        }
        state_.Command = PopCommand::Retr;
    } else if (sessions_.RetrievalRefused()) {
        for (const auto& [n, size] : sizes)
            viaHeader.append(Pop3Client::Request::Retr(n, size));
    }
    // Lost on the way: the rest get no text, as one at a time.
    sessions_.RunEach(sessions_.Retrieval(), viaRetrieval, keep);
    sessions_.RunEach(sessions_.Header(), viaHeader, keep);
}

void MessageReader::KeepFetched(const Pop3Client::Reply& reply) {
    FetchedText& text = fetched_[reply.Request.Number];
    if (!reply.Ok()) return;
    text.Found = FetchedText::Kind::Text;
    text.Lines = reply.Lines;
}

void MessageReader::KeepNotSameMail(int mailNumber) {
    fetched_[mailNumber].Found = FetchedText::Kind::NotSameMail;
}

void MessageReader::KeepFailed(int mailNumber) {
    fetched_[mailNumber].Found = FetchedText::Kind::Failed;
}

const std::vector<std::string>& MessageReader::MessageText() const {
    if (scanTextPending_) {
        messageText_ = ToLines(lastScanText_);
        lastScanText_.clear();
        scanTextPending_ = false;
    }
    return messageText_;
}

void MessageReader::SetMessageText(std::vector<std::string> lines) {
    messageText_ = std::move(lines);
    lastScanText_.clear();
    scanTextPending_ = false;
}

void MessageReader::ShowReadMessage() {
    std::string error;
    if (!WriteSavedMail(context_.Shared().ProgramFolder + "msg.eml", MessageText(), &error))
        context_.View().ShowError(error);
    context_.View().ShowRetrievedMessage(state_.ViewPending);
}
