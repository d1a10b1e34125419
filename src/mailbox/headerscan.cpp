#include "mailbox/headerscan.h"

#include "i18n/textids.h"
#include "mailbox/deleterun.h"
#include "mailbox/failureadvice.h"
#include "mailbox/replylines.h"
#include "mailbox/summary.h"
#include "tables/datafiles.h"
#include "tables/folderlock.h"
#include "tables/printable.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>

#include <algorithm>
#include <climits>
#include <limits>
#include <map>
#include <utility>

namespace {

// Put before the subject of a row whose header had a line too long to read.
constexpr const char* HeaderCutMarker = "[header line too long] ";

}  // namespace

HeaderScan::HeaderScan(MailboxContext& context, MailboxSessions& sessions, MessageReader& reader,
                       DeleteRun& deletes)
    : context_(context), state_(context.State()), sessions_(sessions), reader_(reader), deletes_(deletes) {}

HeaderScan::Outcome HeaderScan::Run() {
    const MailboxShared& shared = context_.Shared();
    context_.ShowStatus({LanguagePart(TextId::Scanning)});
    shared.GoodGrid.RestartRows();
    shared.BadGrid.RestartRows();
    if (!state_.MailboxIdle) {
        context_.ShowStatus({LanguagePart(TextId::MailboxBusy)});
        return last_ = Outcome::Refused;
    }
    running_ = true;
    stopRequested_ = false;
    judged_ = 0;
    reader_.BeginScan();
    const Outcome outcome = [this, &shared] {
        if (state_.ScanNumber > 1 && !RefreshHeaderSession()) return Outcome::Failed;
        state_.ScanNumber = 1;
        settings_ = shared.Settings();
        settings_.CurEmail = shared.Account.CurEmail;
        context_.View().ShowProgress(state_.MessageCount);
        // The rows reach the window a batch at a time; all of them before the scan reports.
        const GridBatch good(shared.GoodGrid), bad(shared.BadGrid);
        return ScanMessages();
    }();
    CloseCache();
    running_ = false;
    reader_.EndScan();
    last_ = outcome;
    if (outcome == Outcome::Failed) return outcome;
    // A scan that did not read every mail leaves the count as it was.
    if (outcome == Outcome::Done) CountScanned();

    state_.MailboxIdle = true;
    const int scanned = outcome == Outcome::Done ? state_.MessageCount : judged_;
    context_.ShowStatus({LanguagePart(TextId::ScannedBefore), LiteralPart(std::to_string(scanned)),
                         LanguagePart(TextId::CountAfter)});
    context_.View().HideProgress();
    context_.View().ShowConnectFace(ConnectFace::Disconnect);
    return outcome;
}

void HeaderScan::Stop() {
    if (!running_) return;
    stopRequested_ = true;
    if (headerBatch_) sessions_.Header().StopBatch();
    QueuePump();
}

// "Nmbrcleaned" only grows, and stops at the largest number the file's field holds.
// Another run on this folder may have counted or changed a setting meanwhile,
// so the count is added to conf.csv as it is now, under the folder's lock.
void HeaderScan::CountScanned() {
    const MailboxShared& shared = context_.Shared();
    const FolderLock lock = FolderLock::ForFile(shared.ConfFile);
    TMlb2 conf = shared.ConfTable;
    int stored = 0;
    if (lock && conf.LoadCsv(shared.ConfFile) && conf.GoToRecord(1) &&
        ParseDecimal(conf.GetFieldValue("Nmbrcleaned"), stored))
        shared.CleanedCount = std::max(shared.CleanedCount, stored);
    else
        conf = shared.ConfTable;
    const long long total = std::max(0LL, static_cast<long long>(shared.CleanedCount)) + state_.MessageCount;
    shared.CleanedCount = static_cast<int>(std::min<long long>(total, std::numeric_limits<int>::max()));
    for (TMlb2* table : {&conf, &shared.ConfTable}) {
        table->GoToRecord(1);
        table->SetFieldValue("Nmbrcleaned", std::to_string(shared.CleanedCount));
    }
    // The count is only a figure for the hints: a failed save is reported and nothing else.
    context_.ReportSave(lock && conf.SaveCsv(shared.ConfFile), shared.ConfFile);
}

// Reads the headers and writes the rows in message order. Below spam level 2
// no verdict needs a whole text, so every mail is judged as its header
// arrives. From level 2 on, with both sessions at hand, the texts flow beside
// the headers (RunFlow). Otherwise the headers come a chunk at a time, the
// texts its verdicts will ask for are fetched together (a group at a time
// when they are large), and then its mails are judged in order.
HeaderScan::Outcome HeaderScan::ScanMessages() {
    const bool textStage = settings_.SpamLevel >= 2;
    const int chunk = textStage ? TextStageChunk : std::max(1, state_.MessageCount);
    scanMonth_ = state_.Mail.MailMonth;
    topMissing_ = false;
    if (!ReadListings()) {
        ShowSessionFailure(context_.View(), FailureOf(sessions_.Header()));
        return Outcome::Failed;
    }
    OpenCache();
    if (state_.ScanNumber <= state_.MessageCount) state_.MailboxIdle = false;
    // Headers the flow read before it gave way to the chunks one by one.
    std::vector<ScannedMail> carried;
    if (textStage && CanFlow()) {
        switch (RunFlow(carried)) {
            case FlowEnd::Done: return Outcome::Done;
            case FlowEnd::Failed: return Outcome::Failed;
            case FlowEnd::Stopped: return Outcome::Stopped;
            case FlowEnd::OneByOne: break;  // from the first mail without a verdict on
        }
    }
    while (state_.ScanNumber <= state_.MessageCount) {
        if (stopRequested_) return Outcome::Stopped;
        const int first = state_.ScanNumber;
        int last = static_cast<int>(std::min<long long>(state_.MessageCount, 1LL * first + chunk - 1));
        std::vector<ScannedMail> read = std::exchange(carried, {});
        if (!read.empty()) last = std::max(last, read.back().Mail.MailNumber);
        const int unread = read.empty() ? first : read.back().Mail.MailNumber + 1;
        const bool allRead = unread > last || ReadHeaders(unread, last, !textStage, read);
        const SessionFailure readFailure = FailureOf(sessions_.Header());
        if (textStage && state_.Connected) {
            for (std::size_t from = 0; from < read.size();) {
                const std::size_t to = FetchTextsAhead(read, from);
                for (std::size_t i = from; i < to; ++i) {
                    if (stopRequested_) return Outcome::Stopped;
                    if (!JudgeAndWrite(read[i])) return Outcome::Failed;
                }
                reader_.DropFetched();
                from = to;
            }
        }
        if (!allRead) {
            if (stopRequested_ && state_.Connected) return Outcome::Stopped;
            // The rows read so far show behind the error.
            context_.Shared().GoodGrid.TellHeldRows();
            context_.Shared().BadGrid.TellHeldRows();
            ShowSessionFailure(context_.View(), readFailure);
            return Outcome::Failed;
        }
        if (!state_.Connected) return Outcome::Failed;
    }
    return Outcome::Done;
}

// Every mail's id (one UIDL) and size (one LIST), asked before any header,
// both in one round trip when the server pipelines; UIDL first, since a
// server may add a header line (and bytes) to a mail the first time it gives
// the mail an id, and the sizes should count them. A server that refuses
// either gets the per-mail commands. False when the
// session was lost on the way.
bool HeaderScan::ReadListings() {
    Pop3Client& header = sessions_.Header();
    sizes_.clear();
    sizesListed_ = false;
    const bool sizesCame = sessions_.ListHeaderIdsWithSizes();
    idsListed_ = sessions_.ListHeaderIds();
    if (!header.IsLoggedIn()) return false;
    if (sizesCame || header.Wait(header.ListAll())) {
        const QList<Pop3SizeEntry> listed = header.LastReply().Sizes;
        // The listing's numbers rise within 1..count: it is whole when it has count lines.
        if (listed.size() == state_.MessageCount) {
            sizes_.assign(std::size_t(state_.MessageCount) + 1, 0);
            for (const Pop3SizeEntry& entry : listed)
                sizes_[std::size_t(entry.Number)] = entry.Size;
            sizesListed_ = true;
        }
    }
    return header.IsLoggedIn();
}

qint64 HeaderScan::SizeOf(int number) const {
    return sizesListed_ && number > 0 && std::size_t(number) < sizes_.size() ? sizes_[std::size_t(number)] : 0;
}

// One file per account in the data folder, named by a digest of the account
// so that no byte of a server name reaches a file name.
std::string HeaderScan::CachePath() const {
    const SelectedAccount& a = context_.Shared().Account;
    const QByteArray key = QByteArray::fromStdString(a.CurUserName + '\n' + a.CurServer + '\n' +
                                                     std::to_string(a.CurPort));
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    const std::string& conf = context_.Shared().ConfFile;
    return conf.substr(0, conf.rfind('/') + 1) + "headers-" + digest.toStdString() + ".cache";
}

// The cache needs every mail's id and size from the listings: without them a
// kept header cannot be known to be this mail's.
void HeaderScan::OpenCache() {
    cache_.reset();
    if (!context_.Shared().KeepHeaders || !sizesListed_ || !idsListed_) return;
    cache_.emplace(CachePath());
    // A damaged file costs time, not mails: the headers are read again and the file rewritten.
    if (!cache_->Load())
        context_.NoteOnce(Printable(cache_->Error()) + "; the headers are read from the server again");
}

// Headers of mails the server no longer lists go; the rest is saved for the next scan.
void HeaderScan::CloseCache() {
    if (!cache_) return;
    cache_->Prune(sessions_.ListedIds());
    if (!cache_->Save()) context_.NoteOnce(Printable(cache_->Error()));
    cache_.reset();
}

bool HeaderScan::Kept(int number) const {
    if (!cache_) return false;
    const std::string id = sessions_.KnownId(number);
    return !id.empty() && cache_->Contains(id, SizeOf(number));
}

// A kept header whose bytes turn out damaged is forgotten, and said once.
std::optional<HeaderCache::Header> HeaderScan::CachedHeader(int number) {
    if (!Kept(number)) return std::nullopt;
    std::optional<HeaderCache::Header> kept = cache_->Find(sessions_.KnownId(number), SizeOf(number));
    if (!kept) context_.NoteOnce(Printable(cache_->Error()) + "; that header is read from the server again");
    return kept;
}

// The summaries of mails first..last in order; with judgeAtOnce each is judged
// and written as soon as its header (and size) is in. False when the reading
// stopped early (a failure, whose text the header session's ErrorText()
// holds, or Stop).
bool HeaderScan::ReadHeaders(int first, int last, bool judgeAtOnce, std::vector<ScannedMail>& read) {
    Pop3Client& header = sessions_.Header();
    Chunk chunk;
    chunk.Next = first;
    chunk.Last = last;
    chunk.JudgeAtOnce = judgeAtOnce;
    chunk.Read = &read;
    for (;;) {
        failedTop_ = 0;
        headerBatch_ = true;
        const bool ok = header.Wait(
            header.Run(ChunkRequests(chunk), [&](const Pop3Client::Reply& reply) { OnHeaderReply(chunk, reply); }));
        headerBatch_ = false;
        if (ok) {
            HandOnCachedUpTo(chunk, last);
            return chunk.Judging;
        }
        // A server without TOP: its first refusal turns the scan to RETR, and
        // that mail is asked again; a refused RETR then stops the scan.
        if (failedTop_ == 0 || topMissing_ || !header.IsLoggedIn() || !chunk.Judging || stopRequested_)
            return false;
        topMissing_ = true;
    }
}

// TOP n 0 (or RETR n) for each mail the cache lacks, with LIST n when the
// sizes did not come in one listing.
QList<Pop3Client::Request> HeaderScan::ChunkRequests(const Chunk& chunk) const {
    QList<Pop3Client::Request> requests;
    for (int n = chunk.Next; n <= chunk.Last; ++n) {
        if (Kept(n)) continue;
        requests << (topMissing_ ? Pop3Client::Request::RetrHeader(n, SizeOf(n)) : Pop3Client::Request::Top(n));
        if (!sizesListed_) requests << Pop3Client::Request::ListOne(n);
    }
    return requests;
}

void HeaderScan::OnHeaderReply(Chunk& chunk, const Pop3Client::Reply& reply) {
    const Pop3Client::Command command = reply.Request.Command;
    if (!reply.Ok()) {
        if (command == Pop3Client::Command::Top && reply.Error == Pop3Client::ServerError)
            failedTop_ = reply.Request.Number;
        return;
    }
    if (command == Pop3Client::Command::ListOne) {
        HandOn(chunk, reply.Request.Number, chunk.Lines, chunk.Truncated, reply.Octets);
        chunk.Lines.clear();
        return;
    }
    if (command == Pop3Client::Command::RetrHeader)
        context_.NoteOnce("The server " + Printable(context_.Shared().Account.CurServer) +
                          " answers TOP with -ERR: every header is read with RETR, so the scan is slower");
    if (sizesListed_) {
        HandOn(chunk, reply.Request.Number, reply.Lines, reply.Truncated, SizeOf(reply.Request.Number));
        return;
    }
    chunk.Lines = reply.Lines;
    chunk.Truncated = reply.Truncated;
}

// A header read from the server: the kept ones before it go first, and it is
// kept for the next scan. When a kept header before it could not be read,
// the mails from that one on wait for the next round of the scan, which
// asks the server for it (and finds this one kept).
void HeaderScan::HandOn(Chunk& chunk, int number, const QList<QByteArray>& lines, bool truncated, qint64 size) {
    HandOnCachedUpTo(chunk, number - 1);
    if (!chunk.Judging) return;
    std::vector<std::string> header = ToLines(lines);
    if (cache_) {
        const std::string id = sessions_.KnownId(number);
        if (!id.empty()) cache_->Store(id, size, {header, truncated});
    }
    if (chunk.Next != number) return;
    Take(chunk,
         SummarizeHeader(std::move(header), number, static_cast<int>(std::min<qint64>(size, INT_MAX)), scanMonth_),
         truncated);
}

void HeaderScan::HandOnCachedUpTo(Chunk& chunk, int last) {
    while (chunk.Next <= last && chunk.Judging && !stopRequested_) {  // Take moves Next on
        std::optional<HeaderCache::Header> kept = CachedHeader(chunk.Next);
        if (!kept) return;  // its bytes were damaged: the next round asks the server
        const int size = static_cast<int>(std::min<qint64>(SizeOf(chunk.Next), INT_MAX));
        Take(chunk, SummarizeHeader(std::move(kept->Lines), chunk.Next, size, scanMonth_), kept->Truncated);
    }
}

void HeaderScan::Take(Chunk& chunk, MailSummary mail, bool truncated) {
    chunk.Next = mail.MailNumber + 1;
    context_.View().StepProgress();
    scanMonth_ = mail.MailMonth;
    ScannedMail scanned{std::move(mail), truncated};
    if (chunk.Flowing) {
        Arrive(std::move(scanned));
    } else if (!chunk.JudgeAtOnce) {
        chunk.Read->push_back(std::move(scanned));
    } else if (!JudgeAndWrite(scanned)) {
        chunk.Judging = false;
        if (headerBatch_) sessions_.Header().StopBatch();
    }
}

// The verdict on one mail and its row; the mail moves on into state_.Mail (a
// header is kilobytes, copied for every mail of a scan otherwise). False when
// the header session closed meanwhile: its message numbers are void, so no
// row is written.
bool HeaderScan::JudgeAndWrite(ScannedMail& scanned) {
    if (!state_.Connected) return false;
    const MailboxShared& shared = context_.Shared();
    const int n = scanned.Mail.MailNumber;
    state_.MailboxIdle = false;
    context_.View().ShowScanPosition(n, state_.MessageCount);
    state_.Mail = std::move(scanned.Mail);
    shared.GoodGrid.PlaceCaptionsFor(shared.GoodGrid.NextFreeRow());
    shared.BadGrid.PlaceCaptionsFor(shared.BadGrid.NextFreeRow());

    Evidence evidence;
    const GridSide side = Checkmail(state_.Mail, settings_, shared.Lists, &reader_, state_.Reason, &evidence)
                              ? GridSide::Good
                              : GridSide::Bad;
    if (!state_.Connected) return false;
    MailGrid& grid = side == GridSide::Good ? shared.GoodGrid : shared.BadGrid;
    const std::optional<std::string> marker = ScanMarker(side, state_.Mail);
    if (!scanned.Truncated) {
        WriteMailRow(grid, side, state_.Mail, state_.Reason, marker, DescribeEvidence(evidence));
    } else {
        // A header line too long to read was left out: the row says so, and
        // the verdict stands on the rest of the header.
        MailSummary shown = state_.Mail;
        shown.MailSubject = std::string(HeaderCutMarker) + shown.MailSubject;
        WriteMailRow(grid, side, shown, state_.Reason, marker, DescribeEvidence(evidence));
    }
    ++judged_;
    state_.ScanNumber = n + 1;
    return true;
}

// Which of the mails from `from` on will the classifier read whole? The
// verdict is asked once with a source that only notes the question; then the
// reader fetches their texts in one pipelined run, for JudgeAndWrite's
// verdicts to take. The run stops before the texts pass TextBudget bytes (one
// text always goes); returns the end of the mails it covers.
std::size_t HeaderScan::FetchTextsAhead(const std::vector<ScannedMail>& mails, std::size_t from) {
    std::map<int, int> sizes;
    qint64 bytes = 0;
    std::size_t end = from;
    for (; end < mails.size(); ++end) {
        const MailSummary& mail = mails[end].Mail;
        if (!WillReadText(mail)) continue;
        const qint64 size = std::max(0, mail.MailSize);
        if (!sizes.empty() && bytes + size > TextBudget) break;
        sizes[mail.MailNumber] = mail.MailSize;
        bytes += size;
    }
    reader_.FetchAhead(sizes);
    return end;
}

// A scan already ran in this session: close and reopen the header session so
// the new scan sees the mailbox as it is now. A new session numbers the
// messages anew, so the rows of the old one are removed rather than left with
// numbers that may now name other messages.
bool HeaderScan::RefreshHeaderSession() {
    deletes_.QuitHeaderSession();
    context_.EmptyGrids();
    if (!sessions_.ReopenHeader()) return false;
    deletes_.SettlePendingDeletions();
    sessions_.HeaderOpened();
    return true;
}

// ---- the text flow

// The flow needs every mail's id from the header session's listing, so that
// a text's mail is known to be the same on the retrieval session without
// asking the header session; a server without UIDL, or a retrieval session
// already refused, gets the chunks one after the other.
bool HeaderScan::CanFlow() const {
    if (!state_.Connected || !idsListed_ || sessions_.RetrievalRefused()) return false;
    for (int n = state_.ScanNumber; n <= state_.MessageCount; ++n)
        if (sessions_.KnownId(n).empty()) return false;
    return state_.ScanNumber <= state_.MessageCount;
}

// Runs its own event loop until every mail is judged, or the scan stops or
// fails. The sessions end their batches from inside their own reading, so
// each next step is taken from the loop (Pump), never from a session's signal.
HeaderScan::FlowEnd HeaderScan::RunFlow(std::vector<ScannedMail>& carried) {
    QEventLoop loop;
    flow_ = Flow{};
    flow_.Loop = &loop;
    flow_.NextToRead = state_.ScanNumber;
    QObject::connect(&sessions_.Header(), &Pop3Client::RequestDone, &loop, [this](int error) {
        if (flow_.HeadersRunning) OnFlowHeadersDone(error == Pop3Client::NoError);
    });
    QObject::connect(&sessions_.Retrieval(), &Pop3Client::RequestDone, &loop, [this] {
        if (flow_.TextsRunning) OnFlowTextsDone();
    });
    if (QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, [this] {
            flow_.Quitting = true;
            QueuePump();
        });
    Pump();
    if (!flow_.Ended) loop.exec();
    flow_.Loop = nullptr;
    headerBatch_ = false;
    reader_.DropFetched();
    const FlowEnd end = FlowOutcome();
    if (end == FlowEnd::OneByOne) carried.assign(flow_.Waiting.begin(), flow_.Waiting.end());
    flow_.Waiting.clear();
    return end;
}

HeaderScan::FlowEnd HeaderScan::FlowOutcome() {
    if (flow_.Quitting) return FlowEnd::Failed;
    if (stopRequested_) return FlowEnd::Stopped;
    if (flow_.Route == TextRoute::HeaderSession && !flow_.JudgeFailed && state_.Connected) return FlowEnd::OneByOne;
    if (flow_.HeadersFailed) {
        // The rows judged so far show behind the error.
        context_.Shared().GoodGrid.TellHeldRows();
        context_.Shared().BadGrid.TellHeldRows();
        ShowSessionFailure(context_.View(), flow_.HeaderFailure);
        return FlowEnd::Failed;
    }
    if (flow_.JudgeFailed || !state_.Connected) return FlowEnd::Failed;
    return FlowEnd::Done;
}

void HeaderScan::QueuePump() {
    if (!flow_.Loop || flow_.PumpDue) return;
    flow_.PumpDue = true;
    QMetaObject::invokeMethod(flow_.Loop, [this] { Pump(); }, Qt::QueuedConnection);
}

// A pump may wait for the retrieval session's login, and the loop of that
// wait runs the pumps asked for meanwhile: they are taken up after it.
void HeaderScan::Pump() {
    flow_.PumpDue = false;
    if (flow_.InPump) {
        flow_.PumpAgain = true;
        return;
    }
    flow_.InPump = true;
    PumpOnce();
    flow_.InPump = false;
    if (flow_.PumpAgain) {
        flow_.PumpAgain = false;
        QueuePump();
    }
}

// Judges what can be judged, then keeps both sessions busy: the next header
// chunk while few mails wait, the texts asked for so far. Ending, it stops the
// batches under way and leaves the loop once both are over.
void HeaderScan::PumpOnce() {
    if (flow_.Ended) return;
    if (flow_.Route == TextRoute::Unknown && !flow_.Undecided.isEmpty()) ChooseTextRoute();
    // The next texts go on the wire before the verdicts on those in are made,
    // so the server sends while the verdicts are made.
    if (!stopRequested_ && !flow_.JudgeFailed && !flow_.Quitting && flow_.Route == TextRoute::Retrieval &&
        state_.Connected && !flow_.TextsRunning && !flow_.Wanted.isEmpty())
        StartTexts();
    JudgeWaiting();
    // Ending: the header chunk under way stops after what is on the wire (the
    // chunks one by one take over after the whole of it), the texts under way
    // come in as asked, and the loop ends once both sessions are idle.
    const bool oneByOne = flow_.Route == TextRoute::HeaderSession;
    if (stopRequested_ || flow_.JudgeFailed || flow_.Quitting || oneByOne) {
        if (!flow_.Stopping && !oneByOne) {
            flow_.Stopping = true;
            if (flow_.HeadersRunning) sessions_.Header().StopBatch();
        }
        // A closing application does not wait for the replies on the wire.
        if (flow_.Quitting && flow_.TextsRunning) sessions_.Retrieval().StopBatch();
        if (flow_.Quitting || !FlowBusy()) EndFlow();
        return;
    }
    if (!flow_.HeadersRunning && !flow_.HeadersFailed) {
        if (flow_.RetryHeaders) {
            flow_.RetryHeaders = false;
            RunHeaderChunk();
        } else if (flow_.NextToRead <= state_.MessageCount &&
                   flow_.Waiting.size() < std::size_t(TextStageChunk)) {
            StartHeaderChunk();
        }
    }
    if (!flow_.TextsRunning && !flow_.Wanted.isEmpty()) StartTexts();
    if (!FlowBusy() && !flow_.PumpDue) EndFlow();
}

void HeaderScan::EndFlow() {
    flow_.Ended = true;
    flow_.Loop->quit();
}

// The first text wanted: waits for the retrieval session's login if it is
// still under way, then learns its ids (one listing).
void HeaderScan::ChooseTextRoute() {
    if (!sessions_.WaitForRetrievalOpen()) {
        flow_.Route = sessions_.RetrievalRefused() ? TextRoute::HeaderSession : TextRoute::None;
    } else {
        std::vector<int> numbers;
        for (int n = state_.ScanNumber; n <= state_.MessageCount; ++n)
            numbers.push_back(n);
        sessions_.LearnIds(numbers);
        flow_.Route = TextRoute::Retrieval;
    }
    state_.Command = PopCommand::Retr;
    if (flow_.Route == TextRoute::HeaderSession) return;
    for (const Pop3Client::Request& request : std::exchange(flow_.Undecided, {}))
        RouteText(request);
}

// Through the retrieval session when it holds the same mail under the number.
void HeaderScan::RouteText(const Pop3Client::Request& request) {
    const int n = request.Number;
    if (flow_.Route == TextRoute::Unknown)
        flow_.Undecided.append(request);
    else if (flow_.Route != TextRoute::Retrieval || !sessions_.Retrieval().IsLoggedIn())
        reader_.KeepFailed(n);
    else if (sessions_.KnownSameMail(n))
        flow_.Wanted.append(request);
    else
        reader_.KeepNotSameMail(n);
}

void HeaderScan::StartHeaderChunk() {
    Chunk& chunk = flow_.Headers;
    chunk = Chunk{};
    chunk.Next = flow_.NextToRead;
    chunk.Last = static_cast<int>(std::min<long long>(state_.MessageCount, 1LL * chunk.Next + TextStageChunk - 1));
    chunk.Flowing = true;
    RunHeaderChunk();
}

// The chunk's requests from its next mail on (an empty batch, all headers
// kept, ends at once).
void HeaderScan::RunHeaderChunk() {
    Pop3Client& header = sessions_.Header();
    failedTop_ = 0;
    flow_.HeadersRunning = true;
    headerBatch_ = true;
    const bool started = header.Run(ChunkRequests(flow_.Headers),
                                    [this](const Pop3Client::Reply& reply) { OnHeaderReply(flow_.Headers, reply); });
    if (started) return;
    flow_.HeadersRunning = false;
    headerBatch_ = false;
    flow_.HeadersFailed = true;
    flow_.HeaderFailure = FailureOf(header);
    flow_.JudgeUpTo = flow_.Headers.Next - 1;
    QueuePump();
}

// As in ReadHeaders: a server without TOP turns the scan to RETR at its first
// refusal, and the chunk goes on from the refused mail. A chunk's mails are
// judged once it ended, as when the chunks go one by one: a failure in the
// middle leaves the same rows.
void HeaderScan::OnFlowHeadersDone(bool ok) {
    Pop3Client& header = sessions_.Header();
    Chunk& chunk = flow_.Headers;
    flow_.HeadersRunning = false;
    headerBatch_ = false;
    QueuePump();
    if (flow_.Stopping) return;
    if (ok) {
        HandOnCachedUpTo(chunk, chunk.Last);
        flow_.NextToRead = chunk.Last + 1;
        flow_.JudgeUpTo = chunk.Last;
    } else if (failedTop_ != 0 && !topMissing_ && header.IsLoggedIn() && !stopRequested_) {
        topMissing_ = true;
        flow_.RetryHeaders = true;
    } else {
        flow_.HeadersFailed = true;
        flow_.HeaderFailure = FailureOf(header);
        flow_.JudgeUpTo = chunk.Next - 1;
    }
}

// Whether the classifier will read this mail's whole text: its verdict is
// asked once with a source that only notes the question.
bool HeaderScan::WillReadText(const MailSummary& mail) {
    struct AskedTexts : MessageTextSource {
        bool Asked = false;
        std::optional<std::string> RetrieveWholeText(int) override {
            Asked = true;
            return std::nullopt;
        }
    };
    AskedTexts texts;
    int reason = 0;
    Checkmail(mail, settings_, context_.Shared().Lists, &texts, reason);
    return texts.Asked;
}

// A header is in: its text is asked for at once when its verdict needs it.
void HeaderScan::Arrive(ScannedMail scanned) {
    scanned.NeedsText = WillReadText(scanned.Mail);
    if (scanned.NeedsText) RouteText(Pop3Client::Request::Retr(scanned.Mail.MailNumber, scanned.Mail.MailSize));
    flow_.Waiting.push_back(std::move(scanned));
    QueuePump();
}

// In number order, as far as the chunks are read and the texts are in.
void HeaderScan::JudgeWaiting() {
    while (!flow_.Waiting.empty() && !stopRequested_ && !flow_.JudgeFailed && !flow_.Quitting &&
           flow_.Route != TextRoute::HeaderSession) {
        ScannedMail& next = flow_.Waiting.front();
        const int n = next.Mail.MailNumber;
        if (n > flow_.JudgeUpTo) return;
        if (!state_.Connected) {  // the header session is gone, and its numbers with it
            flow_.JudgeFailed = true;
            return;
        }
        if (next.NeedsText && !reader_.HasFetched(n)) return;
        if (!JudgeAndWrite(next)) {
            flow_.JudgeFailed = true;
            return;
        }
        if (const auto received = flow_.Received.find(n); received != flow_.Received.end()) {
            flow_.ReceivedBytes -= received->second;
            flow_.Received.erase(received);
        }
        flow_.Waiting.pop_front();
    }
}

// The texts asked for so far, while those received and not yet judged and
// these stay within TextBudget bytes (one text goes when none waits).
void HeaderScan::StartTexts() {
    qint64 bytes = flow_.ReceivedBytes;
    qsizetype count = 0;
    for (; count < flow_.Wanted.size(); ++count) {
        const qint64 size = std::max<qint64>(0, flow_.Wanted[count].ExpectedSize);
        if (bytes + size > TextBudget && (count > 0 || flow_.ReceivedBytes > 0)) break;
        bytes += size;
    }
    if (count == 0) return;  // the next judged mails make room
    const QList<Pop3Client::Request> batch = flow_.Wanted.first(count);
    flow_.Wanted.remove(0, count);
    flow_.TextsRunning = true;
    state_.Command = PopCommand::Retr;
    if (sessions_.Retrieval().Run(batch, [this](const Pop3Client::Reply& reply) { OnFlowTextReply(reply); }))
        return;
    flow_.TextsRunning = false;
    for (const Pop3Client::Request& request : batch)
        reader_.KeepFailed(request.Number);
    QueuePump();
}

// A failed RETR leaves its mail without a text; the ones after it were not
// carried out and are asked again, as when each goes alone.
void HeaderScan::OnFlowTextReply(const Pop3Client::Reply& reply) {
    if (reply.Error == Pop3Client::Cancelled) {
        flow_.Unanswered.append(reply.Request);
        return;
    }
    reader_.KeepFetched(reply);
    const qint64 size = std::max<qint64>(0, reply.Request.ExpectedSize);
    flow_.Received[reply.Request.Number] = size;
    flow_.ReceivedBytes += size;
    QueuePump();
}

void HeaderScan::OnFlowTextsDone() {
    flow_.TextsRunning = false;
    QueuePump();
    if (flow_.Stopping) return;
    // Lost on the way: the rest get no text.
    if (sessions_.Retrieval().IsLoggedIn())
        flow_.Wanted = flow_.Unanswered + flow_.Wanted;
    else
        for (const Pop3Client::Request& request : flow_.Unanswered)
            reader_.KeepFailed(request.Number);
    flow_.Unanswered.clear();
}
