#pragma once
// The header scan: reads the header of every waiting mail through the header
// session, has each judged by the classifier and writes its row into GOOD
// MAILS or BAD MAILS. The rows are those of reading one mail after the other.
//
// What goes on the wire: one UIDL and one LIST for the whole mailbox, then
// TOP n 0 for each mail whose header the header cache does not hold (by id
// and size), pipelined when the server allows it. A server that refuses the
// listings gets LIST n per mail; one that refuses TOP gets RETR n, of which
// only the header is kept. Verdicts are never cached. From spam level 2 on,
// the texts the verdicts read come through the retrieval session while the
// header session reads on.

#include "mailbox/failureadvice.h"
#include "mailbox/headercache.h"
#include "mailbox/mailboxcontext.h"
#include "mailbox/mailboxsessions.h"
#include "mailbox/messagereader.h"

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

class DeleteRun;
class QEventLoop;

class HeaderScan {
public:
    HeaderScan(MailboxContext& context, MailboxSessions& sessions, MessageReader& reader, DeleteRun& deletes);

    enum class Outcome {
        Done,     // every message read and sorted
        Refused,  // another mailbox operation runs (MailboxIdle is 0): nothing changed
        Failed,   // stopped on an error, which has been shown; MailboxIdle stays 0
        Stopped,  // the user stopped it: the rows judged so far stay, nothing else happens
    };
    // A second scan on the same login first reopens the header session, so it
    // sees the mailbox as it is now.
    Outcome Run();
    // Asks the running scan to stop after what is on the wire; it then ends
    // with Stopped. Nothing when no scan runs.
    void Stop();
    bool Running() const { return running_; }
    Outcome Last() const { return last_; }
    // A login is starting a scan: until it ends, Last() says Refused.
    void ForgetLast() { last_ = Outcome::Refused; }

private:
    // A mail the scan has read the header of, waiting for its verdict.
    struct ScannedMail {
        MailSummary Mail;
        bool Truncated = false;  // a header line over the line limit was left out
        bool NeedsText = false;  // its verdict reads the whole text
    };

    // Where one chunk's reading stands: mails are handed on in number order.
    struct Chunk {
        int Next = 0;  // the next mail to hand on
        int Last = 0;
        bool JudgeAtOnce = false;
        std::vector<ScannedMail>* Read = nullptr;
        bool Judging = true;  // false once a verdict could not be written
        QList<QByteArray> Lines;  // a TOP reply waiting for its LIST n
        bool Truncated = false;
        bool Flowing = false;  // the mails go on to the text flow
    };

    // The text stage with both sessions at work: the header session reads a
    // chunk of headers while the retrieval session fetches the texts that the
    // headers read so far need. A chunk's mails are judged, in number order,
    // once the chunk is read and as far as their texts are in; meanwhile the
    // next chunk is read. What waits stays bounded: no header chunk starts
    // while a chunk's worth of mails wait, and no texts are asked for while
    // TextBudget bytes of them wait for their verdicts.
    enum class TextRoute {
        Unknown,        // no text asked for yet: the retrieval session's login may still run
        Retrieval,      // the retrieval session is in and knows the ids
        None,           // it could not log in: the verdicts go without texts
        HeaderSession,  // it was refused (one session per mailbox): the chunks go one by one
    };
    struct Flow {
        QEventLoop* Loop = nullptr;
        std::deque<ScannedMail> Waiting;         // read, not yet judged, by rising number
        QList<Pop3Client::Request> Undecided;    // texts wanted before the route was known
        QList<Pop3Client::Request> Wanted;       // texts not yet asked for
        QList<Pop3Client::Request> Unanswered;   // not carried out after a failed text: asked again
        std::map<int, qint64> Received;          // texts in, not yet judged: their sizes
        qint64 ReceivedBytes = 0;
        TextRoute Route = TextRoute::Unknown;
        Chunk Headers;        // the header chunk under way
        int NextToRead = 0;   // the first mail of the next header chunk
        int JudgeUpTo = 0;    // the last mail of the chunks read
        bool HeadersRunning = false;
        bool HeadersFailed = false;
        SessionFailure HeaderFailure;  // why the header session stopped
        bool TextsRunning = false;
        bool JudgeFailed = false;   // a verdict could not be written: the flow ends
        bool Quitting = false;      // the application is closing
        bool RetryHeaders = false;  // the chunk goes on with RETR for a server without TOP
        bool Stopping = false;      // the batches under way were stopped
        bool PumpDue = false;
        bool InPump = false;
        bool PumpAgain = false;  // asked for while a pump waited for the retrieval session
        bool Ended = false;
    };
    enum class FlowEnd {
        Done,
        Failed,
        Stopped,
        OneByOne,  // the texts need the header session: go on with the chunks one by one
    };

    Outcome ScanMessages();
    bool CanFlow() const;
    FlowEnd RunFlow(std::vector<ScannedMail>& carried);
    FlowEnd FlowOutcome();
    void QueuePump();
    void Pump();
    void PumpOnce();
    void EndFlow();
    void ChooseTextRoute();
    void RouteText(const Pop3Client::Request& request);
    void StartHeaderChunk();
    void RunHeaderChunk();
    void OnFlowHeadersDone(bool ok);
    void StartTexts();
    void OnFlowTextReply(const Pop3Client::Reply& reply);
    void OnFlowTextsDone();
    bool WillReadText(const MailSummary& mail);
    void Arrive(ScannedMail scanned);
    void JudgeWaiting();
    bool FlowBusy() const { return flow_.HeadersRunning || flow_.TextsRunning; }
    bool ReadListings();
    void OpenCache();
    void CloseCache();
    std::string CachePath() const;
    bool Kept(int number) const;
    std::optional<HeaderCache::Header> CachedHeader(int number);
    qint64 SizeOf(int number) const;
    bool ReadHeaders(int first, int last, bool judgeAtOnce, std::vector<ScannedMail>& read);
    QList<Pop3Client::Request> ChunkRequests(const Chunk& chunk) const;
    void OnHeaderReply(Chunk& chunk, const Pop3Client::Reply& reply);
    void HandOn(Chunk& chunk, int number, const QList<QByteArray>& lines, bool truncated, qint64 size);
    void HandOnCachedUpTo(Chunk& chunk, int last);
    void Take(Chunk& chunk, MailSummary mail, bool truncated);
    bool JudgeAndWrite(ScannedMail& scanned);
    std::size_t FetchTextsAhead(const std::vector<ScannedMail>& mails, std::size_t from);
    void CountScanned();
    bool RefreshHeaderSession();

    MailboxContext& context_;
    MailboxState& state_;
    MailboxSessions& sessions_;
    MessageReader& reader_;
    DeleteRun& deletes_;

    ClassifierSettings settings_;      // the current scan's
    Outcome last_ = Outcome::Refused;  // how the latest scan ended
    bool running_ = false;             // (its refresh reopens the session)
    bool stopRequested_ = false;
    bool headerBatch_ = false;                 // the header session runs the scan's TOP/LIST batch
    std::vector<qint64> sizes_;                // by message number, from the one LIST (index 0 unused)
    bool sizesListed_ = false;                 // LIST gave every mail's size
    bool idsListed_ = false;                   // UIDL gave every mail's id
    bool topMissing_ = false;                  // the server refused TOP: headers come from RETR
    int failedTop_ = 0;                        // the mail whose TOP the server refused
    std::optional<HeaderCache> cache_;         // the scan's headers of earlier scans
    std::string scanMonth_;                    // MailMonth carried from one summary to the next
    int judged_ = 0;                           // mails the current scan has written rows for
    Flow flow_;                                // the text stage's, while it runs
    // Mails read ahead of their verdicts at spam level 2 and up: every chunk
    // costs a round trip for its headers, so a chunk is large; its headers
    // are a few MB, and at most two chunks' worth wait at once.
    static constexpr int TextStageChunk = 1024;
    // The texts fetched ahead at once stay below this many bytes (a larger
    // text goes alone).
    static constexpr qint64 TextBudget = 16 * 1024 * 1024;
};
