#pragma once
// Reading whole messages: for the message window (msg.eml) and for the
// classifier's text check. A mail is read through the retrieval session when
// that session holds the same mail under its number, otherwise through the
// header session (a maildrop locked for one session, or another numbering).

#include "mailbox/mailboxcontext.h"
#include "mailbox/mailboxsessions.h"

#include <QObject>

#include <map>
#include <optional>
#include <string>
#include <vector>

class MessageReader : public QObject, public MessageTextSource {
public:
    MessageReader(MailboxContext& context, MailboxSessions& sessions);

    // The classifier's whole-text source: message n. nullopt when the
    // retrieval failed or timed out (never the text of an earlier retrieval),
    // or when the retrieval session's message n is not the mail the header
    // session calls n.
    std::optional<std::string> RetrieveWholeText(int mailNumber) override;

    enum class ReadOutcome {
        Shown,   // msg.eml written and the message shown
        Failed,  // neither session could fetch it; the error has been shown
    };
    // Reading message n of the grid (the message window). The retrieval
    // session is opened when needed; the mailbox is busy until the read ends.
    ReadOutcome ReadMessage(int mailNumber);

    // The message window's text: the lines of the last message read.
    const std::vector<std::string>& MessageText() const;

    // --- for the header scan
    // While a scan runs msg.eml is written once, at its end.
    void BeginScan() { inScan_ = true; }
    void EndScan();
    // Fetches the texts of these mails (number and size) in one pipelined run;
    // RetrieveWholeText then answers with them.
    void FetchAhead(const std::map<int, int>& sizes);
    void DropFetched() { fetched_.clear(); }
    // The same one mail at a time, for a scan that asks the retrieval session
    // itself: the reply to its RETR n, or what it found without one.
    void KeepFetched(const Pop3Client::Reply& reply);
    void KeepNotSameMail(int mailNumber);
    void KeepFailed(int mailNumber);
    bool HasFetched(int mailNumber) const { return fetched_.count(mailNumber) > 0; }

private:
    // What a retrieval ahead of the verdict found for one mail.
    struct FetchedText {
        enum class Kind {
            Text,
            Failed,
            NotSameMail
        };
        Kind Found = Kind::Failed;
        QList<QByteArray> Lines;  // as the reply brought them
    };

    std::optional<std::string> TakeFetched(FetchedText text, int mailNumber);
    std::optional<std::string> RetrieveThroughHeaderSession(int mailNumber);
    bool RetrieveThroughRetrievalSession(int mailNumber);
    void ShowReadMessage();
    void SetMessageText(std::vector<std::string> lines);

    MailboxContext& context_;
    MailboxState& state_;
    MailboxSessions& sessions_;
    // The message window's text area. A scan's verdicts read many texts and
    // keep only the last: it stays as received until someone reads it.
    mutable std::vector<std::string> messageText_;
    mutable QList<QByteArray> lastScanText_;
    mutable bool scanTextPending_ = false;  // lastScanText_ is newer than messageText_
    std::map<int, FetchedText> fetched_;    // whole texts fetched ahead for the scan's verdicts
    bool reading_ = false;                  // the retrieval session's lines go to the text area
    bool inScan_ = false;
    bool messageFileDue_ = false;  // msg.eml is written once the scan ends
};
