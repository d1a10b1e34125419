#include "mailbox/headerscan.h"

#include "i18n/textids.h"
#include "mailbox/deleterun.h"
#include "mailbox/summary.h"
#include "tables/datafiles.h"
#include "tables/folderlock.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

std::string Number(int n) {
    return std::to_string(n);
}

std::vector<std::string> ToLines(const QList<QByteArray>& lines) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(lines.size()));
    for (const QByteArray& line : lines)
        out.push_back(line.toStdString());
    return out;
}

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
        return ScanMessages();
    }();
    running_ = false;
    reader_.EndScan();
    last_ = outcome;
    if (outcome == Outcome::Failed) return outcome;
    // A scan that did not read every mail leaves the count as it was.
    if (outcome == Outcome::Done) CountScanned();

    state_.MailboxIdle = true;
    const int scanned = outcome == Outcome::Done ? state_.MessageCount : judged_;
    context_.ShowStatus({LanguagePart(TextId::ScannedBefore), LiteralPart(Number(scanned)),
                         LanguagePart(TextId::CountAfter)});
    context_.View().HideProgress();
    context_.View().ShowConnectFace(ConnectFace::Disconnect);
    return outcome;
}

void HeaderScan::Stop() {
    if (!running_) return;
    stopRequested_ = true;
    if (headerBatch_) sessions_.Header().StopBatch();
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
        table->SetFieldValue("Nmbrcleaned", Number(shared.CleanedCount));
    }
    // The count is only a figure for the hints: a failed save is reported and nothing else.
    context_.ReportSave(lock && conf.SaveCsv(shared.ConfFile), shared.ConfFile);
}

// Reads the headers and writes the rows in message order. Below spam level 2
// no verdict needs a whole text, so every mail is judged as its header
// arrives; from level 2 on the headers come a chunk at a time, the texts its
// verdicts will ask for are fetched together, and then its mails are judged
// in order.
HeaderScan::Outcome HeaderScan::ScanMessages() {
    const bool textStage = settings_.SpamLevel >= 2;
    const int chunk = textStage ? TextStageChunk : std::max(1, state_.MessageCount);
    scanMonth_ = state_.Mail.MailMonth;
    if (state_.ScanNumber <= state_.MessageCount) state_.MailboxIdle = false;
    while (state_.ScanNumber <= state_.MessageCount) {
        if (stopRequested_) return Outcome::Stopped;
        const int first = state_.ScanNumber;
        const int last = static_cast<int>(std::min<long long>(state_.MessageCount, 1LL * first + chunk - 1));
        std::vector<ScannedMail> read;
        const bool allRead = ReadHeaders(first, last, !textStage, read);
        const QString readError = sessions_.Header().ErrorText();
        if (textStage && state_.Connected) {
            FetchTextsAhead(read);
            for (const ScannedMail& scanned : read) {
                if (stopRequested_) return Outcome::Stopped;
                if (!JudgeAndWrite(scanned)) return Outcome::Failed;
            }
            reader_.DropFetched();
        }
        if (!allRead) {
            if (stopRequested_ && state_.Connected) return Outcome::Stopped;
            context_.View().ShowError(readError.toStdString());
            return Outcome::Failed;
        }
        if (!state_.Connected) return Outcome::Failed;
    }
    return Outcome::Done;
}

// The summaries of mails first..last in order; with judgeAtOnce each is judged
// and written as soon as its LIST reply is in. False when the batch stopped
// early (a failure, whose text the header session's ErrorText() holds, or Stop).
bool HeaderScan::ReadHeaders(int first, int last, bool judgeAtOnce, std::vector<ScannedMail>& read) {
    Pop3Client& header = sessions_.Header();
    std::vector<std::string> lines;
    bool truncated = false;
    bool judging = true;
    const auto onReply = [&](const Pop3Client::Reply& reply) {
        if (!reply.Ok()) return;
        if (reply.request.command == Pop3Client::Command::Top) {
            lines = ToLines(reply.lines);
            truncated = reply.truncated;
            return;
        }
        context_.View().StepProgress();
        ScannedMail scanned{SummarizeHeader(std::move(lines), reply.request.number,
                                            static_cast<int>(reply.octets), scanMonth_),
                            truncated};
        lines.clear();
        scanMonth_ = scanned.Mail.MailMonth;
        if (!judgeAtOnce) {
            read.push_back(std::move(scanned));
        } else if (judging && !JudgeAndWrite(scanned)) {
            judging = false;
            header.StopBatch();
        }
    };
    headerBatch_ = true;
    const bool ok = header.Wait(header.Run(Pop3Client::HeaderScanRequests(first, last), onReply));
    headerBatch_ = false;
    return ok && judging;
}

// The verdict on one mail and its row. False when the header session closed
// meanwhile: its message numbers are void, so no row is written.
bool HeaderScan::JudgeAndWrite(const ScannedMail& scanned) {
    if (!state_.Connected) return false;
    const MailboxShared& shared = context_.Shared();
    const int n = scanned.Mail.MailNumber;
    state_.MailboxIdle = false;
    context_.ShowStatus({LanguagePart(TextId::ReadingBefore), LiteralPart(Number(n)),
                         LanguagePart(TextId::ReadingOf), LiteralPart(Number(state_.MessageCount))});
    state_.Mail = scanned.Mail;
    shared.GoodGrid.PlaceCaptionsFor(shared.GoodGrid.NextFreeRow());
    shared.BadGrid.PlaceCaptionsFor(shared.BadGrid.NextFreeRow());

    Evidence evidence;
    const GridSide side = Checkmail(state_.Mail, settings_, shared.Lists, &reader_, state_.Reason, &evidence)
                              ? GridSide::Good
                              : GridSide::Bad;
    if (!state_.Connected) return false;
    MailGrid& grid = side == GridSide::Good ? shared.GoodGrid : shared.BadGrid;
    MailSummary shown = state_.Mail;
    // A header line too long to read was left out: the row says so, and the
    // verdict stands on the rest of the header.
    if (scanned.Truncated) shown.MailSubject = std::string(HeaderCutMarker) + shown.MailSubject;
    WriteMailRow(grid, side, shown, state_.Reason, ScanMarker(side, state_.Mail), DescribeEvidence(evidence));
    ++judged_;
    state_.ScanNumber = n + 1;
    return true;
}

// Which of these mails will the classifier read whole? The verdict is asked
// once with a source that only notes the question; then the reader fetches
// their texts in one pipelined run, for JudgeAndWrite's verdicts to take.
void HeaderScan::FetchTextsAhead(const std::vector<ScannedMail>& mails) {
    struct AskedTexts : MessageTextSource {
        bool Asked = false;
        std::optional<std::string> RetrieveWholeText(int) override {
            Asked = true;
            return std::nullopt;
        }
    };
    std::map<int, int> sizes;
    for (const ScannedMail& scanned : mails) {
        AskedTexts texts;
        int reason = 0;
        Checkmail(scanned.Mail, settings_, context_.Shared().Lists, &texts, reason);
        if (texts.Asked) sizes[scanned.Mail.MailNumber] = scanned.Mail.MailSize;
    }
    reader_.FetchAhead(sizes);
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
