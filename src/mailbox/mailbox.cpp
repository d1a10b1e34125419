#include "mailbox/mailbox.h"

#include "classify/mailtext.h"
#include "i18n/textids.h"

#include "accounts/accesstokens.h"
#include "accounts/accountstore.h"
#include "mailbox/plainlogins.h"
#include "mailbox/savedmail.h"
#include "mailbox/summary.h"
#include "tables/datafiles.h"
#include "tables/folderlock.h"
#include "tables/printable.h"
#include "tables/safefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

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

// Why a QUIT did not carry out the session's deletions.
std::string QuitFailure(const Pop3Client& session) {
    switch (session.LastQuitOutcome()) {
        case Pop3QuitOutcome::Accepted:
            return {};
        case Pop3QuitOutcome::Refused:
            return session.ErrorText().toStdString();
        case Pop3QuitOutcome::ConnectionClosed:
            return "the connection closed before the reply";
        default:
            return "no reply";
    }
}

std::string NotSameMailText(int number) {
    return "message " + std::to_string(number) + " is not the same mail on both sessions";
}

bool IsPlainTextRefusal(const Pop3Client& session) {
    return session.FailureCause().contains(QLatin1String("plain-text login not allowed"));
}

}  // namespace

Mailbox::Mailbox(const MailboxShared& shared, const Clock& clock, QObject* parent)
    : QObject(parent),
      shared_(shared),
      clock_(clock),
      log_(shared.LogTable, shared.LogFile, clock),
      journal_(shared.ProgramFolder + "deletions.journal") {
    // Backup copies and the Backup button need the folder; a first run has none.
    MakePrivateFolder(shared_.BackupFolder);
    connect(&header_, &Pop3Client::SessionClosed, this, &Mailbox::OnHeaderClosed);
    connect(&header_, &Pop3Client::ConnectionFailure, this, &Mailbox::OnHeaderConnectionFailed);
    connect(&header_, &Pop3Client::AuthenticationFailure, this, &Mailbox::OnHeaderAuthenticationFailed);
    connect(&header_, &Pop3Client::CommandFailed, this, &Mailbox::OnHeaderCommandFailed);
    connect(&header_, &Pop3Client::ResetDone, this, &Mailbox::OnHeaderReset);

    connect(&pop_, &Pop3Client::SessionConnected, this, &Mailbox::OnRetrievalConnected);
    connect(&pop_, &Pop3Client::SessionClosed, this, &Mailbox::OnRetrievalClosed);
    connect(&pop_, &Pop3Client::RequestDone, this, &Mailbox::OnRetrievalRequestDone);
    connect(&pop_, &Pop3Client::MessageBegin, this, &Mailbox::OnRetrievalMessageBegin);
    connect(&pop_, &Pop3Client::MessageLine, this, &Mailbox::OnRetrievalMessageLine);
    connect(&pop_, &Pop3Client::MessageEnd, this, &Mailbox::OnRetrievalMessageEnd);

    // Message numbers belong to one login: the ids learnt for them go with it.
    for (const auto signal : {&Pop3Client::SessionConnected, &Pop3Client::SessionClosed}) {
        connect(&header_, signal, this, [this] { headerIds_.clear(); });
        connect(&pop_, signal, this, [this] { popIds_.clear(); });
    }
}

// ---- sessions

bool Mailbox::Configure(Pop3Client& session, bool renewToken) {
    const SelectedAccount& a = shared_.Account;
    session.SetServerField(QString::fromStdString(a.CurServer), static_cast<quint16>(a.CurPort));
    session.SetUserName(QString::fromStdString(a.CurUserName));
    session.SetPinnedMechanism(QByteArray::fromStdString(a.CurSignin.Mechanism));
    session.SetCaFile(QString::fromStdString(shared_.CaFile));
    session.SetConfig(sessionConfig_);
    const std::string host = ParsePop3Server(QString::fromStdString(a.CurServer)).host.toStdString();
    session.SetPlainTextAllowed(PlainTextLogins(shared_.ConfFile).Answer(host).value_or(false));
    signinError_.clear();
    if (a.CurSignin.Kind == SigninKind::Password) {
        session.SetSecret(SecretKind::Password, QString::fromStdString(a.CurPassword));
        return true;
    }
    QByteArray token;
    if (!accessTokens_)
        signinError_ = QStringLiteral("OAuth sign-in is not available here");
    else if (accessTokens_->AccessToken(a.AccountRow, renewToken, token, signinError_))
        session.SetSecret(SecretKind::OAuthToken, QString::fromLatin1(token));
    return signinError_.isEmpty();
}

std::string Mailbox::LoginErrorText() const {
    if (!signinError_.isEmpty()) return Printable(signinError_.toStdString());
    QString text = header_.ErrorText();
    if (header_.LastLoginFailure() == Pop3LoginFailure::TokenRejected)
        return Printable(text.toStdString() + "; " +
                         SignInAgainText(shared_.Account.AccountRow).toStdString());
    if (header_.LastError() == Pop3Client::AuthenticationFailed && !header_.ReplyLine().isEmpty())
        text += QStringLiteral(": ") + header_.ReplyLine();
    return text.toStdString();
}

// The server offers no TLS and no answer is stored: ask once (when the face
// can) and remember the answer. True when the login may be tried again in clear.
bool Mailbox::AllowPlainTextAfterAsking() {
    const std::string host =
        ParsePop3Server(QString::fromStdString(shared_.Account.CurServer)).host.toStdString();
    PlainTextLogins answers(shared_.ConfFile);
    if (answers.Answer(host).has_value()) return false;
    const std::optional<bool> allowed = view_->AskPlainTextLogin(host);
    if (!allowed) return false;
    // Without the answer stored the question comes again next time: say so, and go on.
    ReportSave(answers.Remember(host, *allowed), shared_.ConfFile);
    return *allowed;
}

bool Mailbox::LoginHeader() {
    if (!Configure(header_)) return false;
    if (header_.Wait(header_.Open())) return true;
    // The token ran out or was revoked on the way: one fresh token, one more try.
    if (header_.LastLoginFailure() == Pop3LoginFailure::TokenRejected)
        return Configure(header_, true) && header_.Wait(header_.Open());
    if (!IsPlainTextRefusal(header_) || !AllowPlainTextAfterAsking()) return false;
    return Configure(header_) && header_.Wait(header_.Open());
}

bool Mailbox::ConnectHeader(bool openRetrievalToo) {
    ShowStatus({LanguagePart(TextId::Connecting), LiteralPart(shared_.Account.CurUserName)});
    // The header session logs in before the retrieval session starts: a server
    // that allows one session per mailbox gives it to the scan, and the
    // retrieval session's refusal is only logged.
    bool ok = LoginHeader();
    if (openRetrievalToo && !state_.PopOpen && !pop_.IsBusy()) StartRetrievalOpen();
    ok = ok && header_.Wait(header_.Stat());
    if (!ok) {
        state_.Connected = false;
        header_.Close();
        view_->ShowError(LoginErrorText());
        return false;
    }
    SettlePendingDeletions();
    OnHeaderConnected();
    return true;
}

void Mailbox::StartRetrievalOpen() {
    state_.Command = PopCommand::Open;
    if (!Configure(pop_)) {
        retrievalRefused_ = true;
        const std::string text = Printable(signinError_.toStdString());
        ShowStatus({LanguagePart(TextId::RetrievalFailed), LiteralPart(text)});
        WriteLog(LogAutopilotError, text);
        return;
    }
    pop_.Open();  // a refusal (busy, already connected) changes nothing here
}

bool Mailbox::WaitForRetrievalOpen() {
    if (pop_.IsBusy() && state_.Command == PopCommand::Open) {
        QEventLoop loop;
        connect(&pop_, &Pop3Client::RequestDone, &loop, &QEventLoop::quit);
        if (QCoreApplication::instance())
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return pop_.IsLoggedIn();
}

bool Mailbox::OpenRetrievalAndWait() {
    if (!pop_.IsBusy()) StartRetrievalOpen();
    return WaitForRetrievalOpen();
}

bool Mailbox::ListRetrievalAndWait() {
    state_.Command = PopCommand::List;
    return pop_.Wait(pop_.ListAll());
}

bool Mailbox::CloseSessions() {
    std::vector<MarkedMail> marked = std::exchange(marked_, {});
    if (!JournalBeforeQuit(marked)) marked.clear();
    const QSet<int> popMarked = pop_.MarkedForDeletion();
    bool headerQuitOk = false;
    std::string reason = "the connection was lost";
    if (header_.IsLoggedIn()) {
        headerQuitOk = header_.Wait(header_.Quit());
        reason = QuitFailure(header_);
    } else {
        header_.Close();
    }
    state_.Connected = false;
    state_.PopOpen = false;
    bool popQuitOk = false;
    if (pop_.IsLoggedIn())
        popQuitOk = pop_.Wait(pop_.Quit());
    else
        pop_.Close();
    return ConfirmDeletions(marked, headerQuitOk, popQuitOk, popMarked, reason);
}

bool Mailbox::TakeRetrievalGreeted() {
    const bool greeted = retrievalGreeted_;
    retrievalGreeted_ = false;
    return greeted;
}

// ---- "Clean mails" / "Disconnect"

Mailbox::ConnectOutcome Mailbox::Connect() {
    if (shared_.Account.CurEmail == PlaceholderEmail) {
        view_->OpenAccountEditor();
        return ConnectOutcome::NoAccount;
    }
    if (shared_.AutoOn) {
        ShowStatus({LanguagePart(TextId::AutopilotIsOn)});
        return ConnectOutcome::AutopilotOn;
    }
    view_->ResetSelections();
    if (!state_.Connected) {
        lastScan_ = ScanOutcome::Refused;  // until the scan the login starts has ended
        return ConnectHeader(true) ? ConnectOutcome::Scanned : ConnectOutcome::LoginFailed;
    }
    if (!state_.MailboxIdle) return ConnectOutcome::Busy;
    CloseSessions();
    view_->ShowConnectFace(ConnectFace::CleanMails);
    return ConnectOutcome::Disconnected;
}

void Mailbox::OnHeaderConnected() {
    if (!state_.Connected) {
        state_.MessageCount = header_.MessageCount();
        ShowStatus({LanguagePart(TextId::MessagesBefore), LiteralPart(Number(state_.MessageCount)),
                    LanguagePart(TextId::MessagesAfter)});
    }
    state_.Connected = true;
    if (!shared_.AutoOn && !inScan_) GetMail();
}

void Mailbox::OnHeaderClosed() {
    // A connection that ends without an answered QUIT deletes nothing it
    // marked; what the retrieval session marked too waits for its QUIT.
    KeepRetrievalMarks(std::exchange(marked_, {}), true);
    state_.Connected = false;
    state_.DeletedSome = false;
    if (state_.Reconnecting) {
        ShowStatus({LanguagePart(TextId::Reconnecting)});
        return;
    }
    EmptyGrids();
    state_.MailboxIdle = true;
    state_.ScanNumber = 1;
    ShowStatus({LanguagePart(TextId::Disconnected)});
    view_->ShowConnectFace(ConnectFace::CleanMails);
}

// The header session's connection ended without QUIT: of its marks, only those
// the retrieval session set too can still be carried out (by its QUIT); the
// rest are reported as not deleted.
void Mailbox::KeepRetrievalMarks(std::vector<MarkedMail> marks, bool reportLost) {
    if (marks.empty()) return;
    const QSet<int> popMarked = pop_.IsLoggedIn() ? pop_.MarkedForDeletion() : QSet<int>{};
    std::vector<MarkedMail> lost;
    for (MarkedMail& m : marks) {
        m.onHeader = false;
        if (popMarked.contains(m.number))
            marked_.push_back(m);
        else
            lost.push_back(m);
    }
    if (reportLost) ConfirmDeletions(lost, false, false, {}, "the connection closed before QUIT");
}

void Mailbox::OnHeaderConnectionFailed() {
    ShowStatus({LanguagePart(TextId::ConnectionFailed)});
    state_.Connected = false;
}

void Mailbox::OnHeaderAuthenticationFailed() {
    state_.Connected = false;
}

void Mailbox::OnHeaderCommandFailed() {
    ShowStatus({LanguagePart(TextId::SessionFailed)});
}

void Mailbox::OnHeaderReset() {
    ShowStatus({LanguagePart(TextId::SessionReset)});
}

void Mailbox::EmptyGrids() {
    for (MailGrid* grid : {&shared_.GoodGrid, &shared_.BadGrid}) {
        while (grid->RowCount() > 2)
            grid->DeleteRow(grid->RowCount() - 1);
        grid->EmptyRow(1);
        grid->SetCaptionsShifted(false);
    }
}

// ---- the header scan

Mailbox::ScanOutcome Mailbox::GetMail() {
    ShowStatus({LanguagePart(TextId::Scanning)});
    shared_.GoodGrid.RestartRows();
    shared_.BadGrid.RestartRows();
    if (!state_.MailboxIdle) {
        ShowStatus({LanguagePart(TextId::MailboxBusy)});
        return lastScan_ = ScanOutcome::Refused;
    }
    inScan_ = true;
    stopRequested_ = false;
    judged_ = 0;
    const ScanOutcome outcome = [this] {
        if (state_.ScanNumber > 1 && !RefreshHeaderSession()) return ScanOutcome::Failed;
        state_.ScanNumber = 1;
        settings_ = shared_.Settings();
        settings_.CurEmail = shared_.Account.CurEmail;
        view_->ShowProgress(state_.MessageCount);
        return ScanMessages();
    }();
    inScan_ = false;
    fetched_.clear();
    FlushMessageFile();
    lastScan_ = outcome;
    if (outcome == ScanOutcome::Failed) return outcome;
    // A scan that did not read every mail leaves the count as it was.
    if (outcome == ScanOutcome::Done) CountScanned();

    state_.MailboxIdle = true;
    const int scanned = outcome == ScanOutcome::Done ? state_.MessageCount : judged_;
    ShowStatus({LanguagePart(TextId::ScannedBefore), LiteralPart(Number(scanned)),
                LanguagePart(TextId::CountAfter)});
    view_->HideProgress();
    view_->ShowConnectFace(ConnectFace::Disconnect);
    return outcome;
}

void Mailbox::StopScan() {
    if (!inScan_) return;
    stopRequested_ = true;
    if (headerScanBatch_) header_.StopBatch();
}

// "Nmbrcleaned" only grows, and stops at the largest number the file's field holds.
// Another run on this folder may have counted or changed a setting meanwhile,
// so the count is added to conf.csv as it is now, under the folder's lock.
void Mailbox::CountScanned() {
    const FolderLock lock = FolderLock::ForFile(shared_.ConfFile);
    TMlb2 conf = shared_.ConfTable;
    int stored = 0;
    if (lock && conf.LoadCsv(shared_.ConfFile) && conf.GoToRecord(1) &&
        ParseDecimal(conf.GetFieldValue("Nmbrcleaned"), stored))
        shared_.CleanedCount = std::max(shared_.CleanedCount, stored);
    else
        conf = shared_.ConfTable;
    const long long total = std::max(0LL, static_cast<long long>(shared_.CleanedCount)) + state_.MessageCount;
    shared_.CleanedCount = static_cast<int>(std::min<long long>(total, std::numeric_limits<int>::max()));
    for (TMlb2* table : {&conf, &shared_.ConfTable}) {
        table->GoToRecord(1);
        table->SetFieldValue("Nmbrcleaned", Number(shared_.CleanedCount));
    }
    // The count is only a figure for the hints: a failed save is reported and nothing else.
    ReportSave(lock && conf.SaveCsv(shared_.ConfFile), shared_.ConfFile);
}

// Reads the headers (TOP n 0, LIST n, pipelined when the server allows it)
// and writes the rows in message order. Below spam level 2 no verdict needs a
// whole text, so every mail is judged as its header arrives; from level 2 on
// the headers come a chunk at a time, the texts its verdicts will ask for are
// fetched together, and then its mails are judged in order.
Mailbox::ScanOutcome Mailbox::ScanMessages() {
    const bool textStage = settings_.SpamLevel >= 2;
    const int chunk = textStage ? TextStageChunk : std::max(1, state_.MessageCount);
    scanMonth_ = state_.Mail.MailMonth;
    if (state_.ScanNumber <= state_.MessageCount) state_.MailboxIdle = false;
    while (state_.ScanNumber <= state_.MessageCount) {
        if (stopRequested_) return ScanOutcome::Stopped;
        const int first = state_.ScanNumber;
        const int last = static_cast<int>(std::min<long long>(state_.MessageCount, 1LL * first + chunk - 1));
        std::vector<ScannedMail> read;
        const bool allRead = ReadHeaders(first, last, !textStage, read);
        const QString readError = header_.ErrorText();
        if (textStage && state_.Connected) {
            FetchTextsAhead(read);
            for (const ScannedMail& scanned : read) {
                if (stopRequested_) return ScanOutcome::Stopped;
                if (!JudgeAndWrite(scanned)) return ScanOutcome::Failed;
            }
            fetched_.clear();
        }
        if (!allRead) {
            if (stopRequested_ && state_.Connected) return ScanOutcome::Stopped;
            view_->ShowError(readError.toStdString());
            return ScanOutcome::Failed;
        }
        if (!state_.Connected) return ScanOutcome::Failed;
    }
    return ScanOutcome::Done;
}

// The summaries of mails first..last in order; with judgeAtOnce each is judged
// and written as soon as its LIST reply is in. False when the batch stopped
// early (a failure, whose text ErrorText() holds, or StopScan).
bool Mailbox::ReadHeaders(int first, int last, bool judgeAtOnce, std::vector<ScannedMail>& read) {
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
        view_->StepProgress();
        ScannedMail scanned{SummarizeHeader(std::move(lines), reply.request.number,
                                                     static_cast<int>(reply.octets), scanMonth_),
                            truncated};
        lines.clear();
        scanMonth_ = scanned.mail.MailMonth;
        if (!judgeAtOnce) {
            read.push_back(std::move(scanned));
        } else if (judging && !JudgeAndWrite(scanned)) {
            judging = false;
            header_.StopBatch();
        }
    };
    headerScanBatch_ = true;
    const bool ok = header_.Wait(header_.Run(Pop3Client::HeaderScanRequests(first, last), onReply));
    headerScanBatch_ = false;
    return ok && judging;
}

// The verdict on one mail and its row. False when the header session closed
// meanwhile: its message numbers are void, so no row is written.
bool Mailbox::JudgeAndWrite(const ScannedMail& scanned) {
    if (!state_.Connected) return false;
    const int n = scanned.mail.MailNumber;
    state_.MailboxIdle = false;
    ShowStatus({LanguagePart(TextId::ReadingBefore), LiteralPart(Number(n)), LanguagePart(TextId::ReadingOf),
                LiteralPart(Number(state_.MessageCount))});
    state_.Mail = scanned.mail;
    shared_.GoodGrid.PlaceCaptionsFor(shared_.GoodGrid.NextFreeRow());
    shared_.BadGrid.PlaceCaptionsFor(shared_.BadGrid.NextFreeRow());

    Evidence evidence;
    const GridSide side = Checkmail(state_.Mail, settings_, shared_.Lists, this, state_.Reason, &evidence)
                              ? GridSide::Good
                              : GridSide::Bad;
    if (!state_.Connected) return false;
    MailGrid& grid = side == GridSide::Good ? shared_.GoodGrid : shared_.BadGrid;
    MailSummary shown = state_.Mail;
    // A header line too long to read was left out: the row says so, and the
    // verdict stands on the rest of the header.
    if (scanned.truncated) shown.MailSubject = std::string(HeaderCutMarker) + shown.MailSubject;
    WriteMailRow(grid, side, shown, state_.Reason, ScanMarker(side, state_.Mail), DescribeEvidence(evidence));
    ++judged_;
    state_.ScanNumber = n + 1;
    return true;
}

// Which of these mails will the classifier read whole? The verdict is asked
// once with a source that only notes the question; then their texts are
// fetched in one pipelined run, for JudgeAndWrite's verdicts to take from
// fetched_. Through the retrieval session when it is logged in (each mail only
// when UIDL shows it is the same mail on both sessions), else through the
// header session itself: a server that locks the maildrop for one session
// refuses the second login.
void Mailbox::FetchTextsAhead(const std::vector<ScannedMail>& mails) {
    struct AskedTexts : MessageTextSource {
        std::vector<int> numbers;
        std::optional<std::string> RetrieveWholeText(int mailNumber) override {
            numbers.push_back(mailNumber);
            return std::nullopt;
        }
    } asked;
    std::map<int, int> sizes;
    for (const ScannedMail& scanned : mails) {
        int reason = 0;
        const std::size_t before = asked.numbers.size();
        Checkmail(scanned.mail, settings_, shared_.Lists, &asked, reason);
        if (asked.numbers.size() > before) sizes[scanned.mail.MailNumber] = scanned.mail.MailSize;
    }
    if (asked.numbers.empty()) return;

    fetchingAhead_ = true;
    const auto keep = [this](const Pop3Client::Reply& reply) {
        FetchedText& text = fetched_[reply.request.number];
        if (!reply.Ok()) return;
        text.kind = FetchedText::Kind::Text;
        text.lines = ToLines(reply.lines);
    };
    std::vector<int> forHeader;
    const bool retrievalIn = WaitForRetrievalOpen();
    if (retrievalIn) {
        LearnIds(asked.numbers);
        QList<Pop3Client::Request> requests;
        for (const int n : asked.numbers) {
            if (KnownSameMail(n))
                requests.append(Pop3Client::Request::Retr(n, sizes[n]));
            else
                fetched_[n].kind = FetchedText::Kind::NotSameMail;
        }
        state_.Command = PopCommand::Retr;
        RunEach(pop_, requests, keep);  // lost on the way: the rest get no text, as one at a time
    } else if (retrievalRefused_) {
        forHeader = asked.numbers;
    }
    QList<Pop3Client::Request> requests;
    for (const int n : forHeader)
        requests.append(Pop3Client::Request::Retr(n, sizes[n]));
    RunEach(header_, requests, keep);
    fetchingAhead_ = false;
}

// msg.eml holds the last text a verdict read; the scan writes it once, at its end.
void Mailbox::FlushMessageFile() {
    if (!messageFileDue_) return;
    messageFileDue_ = false;
    ShowReadMessage();
}

// Runs the requests as one batch (pipelined when the server allows it). After
// a request fails, the ones after it run again as a new batch while the
// session stays logged in, so every request gets its own answer, as when they
// go one at a time. onReply sees every answered request, in order. True when
// all succeeded.
bool Mailbox::RunEach(Pop3Client& session, const QList<Pop3Client::Request>& requests,
                      const std::function<void(const Pop3Client::Reply&)>& onReply) {
    qsizetype next = 0;
    bool allOk = true;
    bool probing = false;  // after a failure the next request goes alone, so a
                           // server that refuses them all is not asked the rest again and again
    while (next < requests.size()) {
        if (!session.IsLoggedIn()) return false;
        qsizetype failedAt = -1;
        qsizetype seen = 0;
        const QList<Pop3Client::Request> part = probing ? requests.mid(next, 1) : requests.mid(next);
        const bool ok = session.Wait(session.Run(part, [&](const Pop3Client::Reply& reply) {
            const qsizetype index = next + seen++;
            if (reply.error == Pop3Client::Cancelled) return;
            if (!reply.Ok() && failedAt < 0) failedAt = index;
            onReply(reply);
        }));
        if (ok) {
            next += part.size();
            probing = false;
            continue;
        }
        allOk = false;
        if (failedAt < 0) return false;  // refused at once, or stopped
        next = failedAt + 1;
        probing = true;
    }
    return allOk;
}

// Learns the UIDL of each number on the header session, then on the retrieval
// session for those the header session knows.
void Mailbox::LearnIds(const std::vector<int>& numbers) {
    QList<Pop3Client::Request> requests;
    for (const int n : numbers)
        if (!headerIds_.count(n)) requests.append(Pop3Client::Request::Uidl(n));
    RunEach(header_, requests, [this](const Pop3Client::Reply& reply) {
        if (reply.Ok()) headerIds_[reply.request.number] = reply.uniqueId;
    });
    requests.clear();
    for (const int n : numbers)
        if (headerIds_.count(n) && !popIds_.count(n)) requests.append(Pop3Client::Request::Uidl(n));
    RunEach(pop_, requests, [this](const Pop3Client::Reply& reply) {
        if (reply.Ok()) popIds_[reply.request.number] = reply.uniqueId;
    });
}

bool Mailbox::KnownSameMail(int number) const {
    if (!pop_.IsLoggedIn()) return false;
    const auto header = headerIds_.find(number);
    const auto pop = popIds_.find(number);
    return header != headerIds_.end() && pop != popIds_.end() && header->second == pop->second;
}

// A scan already ran in this session: close and reopen the header session so
// the new scan sees the mailbox as it is now. A new session numbers the
// messages anew, so the rows of the old one are removed rather than left with
// numbers that may now name other messages.
bool Mailbox::RefreshHeaderSession() {
    std::vector<MarkedMail> marked = std::exchange(marked_, {});
    if (!JournalBeforeQuit(marked)) marked.clear();
    state_.Reconnecting = true;
    const bool quitOk = header_.Wait(header_.Quit());
    state_.Reconnecting = false;
    ConfirmDeletions(marked, quitOk, false, {}, header_.ErrorText().toStdString());
    EmptyGrids();
    if (!LoginHeader() || !header_.Wait(header_.Stat())) {
        state_.Connected = false;
        header_.Close();
        view_->ShowError(LoginErrorText());
        return false;
    }
    SettlePendingDeletions();
    OnHeaderConnected();
    return true;
}

// ---- retrieval

// Each session numbers the messages at its own login. The retrieval session
// may have logged in at another moment than the header session (reopened after
// a drop, or another client deleted mail in between), so its message n can be
// another mail than the grid's n. It acts on n only when UIDL gives the same id
// on both sessions; no UIDL, or an error, counts as different.
bool Mailbox::RetrievalHasSameMail(int number) {
    if (!pop_.IsLoggedIn()) return false;
    const std::optional<QByteArray> headerId = UniqueIdOf(header_, headerIds_, number);
    return headerId && UniqueIdOf(pop_, popIds_, number) == headerId;
}

std::optional<QByteArray> Mailbox::UniqueIdOf(Pop3Client& session, std::map<int, QByteArray>& ids,
                                              int number) {
    if (const auto known = ids.find(number); known != ids.end()) return known->second;
    if (!session.Wait(session.Uidl(number))) return std::nullopt;
    return ids[number] = session.UniqueId();
}

std::optional<std::string> Mailbox::RetrieveWholeText(int mailNumber) {
    // Fetched ahead by the scan: the same answer, given now.
    if (const auto ahead = fetched_.find(mailNumber); ahead != fetched_.end()) {
        FetchedText text = std::move(ahead->second);
        fetched_.erase(ahead);
        switch (text.kind) {
            case FetchedText::Kind::NotSameMail:
                ShowStatus({LanguagePart(TextId::RetrievalFailed), LiteralPart(NotSameMailText(mailNumber))});
                return std::nullopt;
            case FetchedText::Kind::Failed:
                return std::nullopt;
            case FetchedText::Kind::Text:
                state_.Command = PopCommand::Retr;
                messageText_ = std::move(text.lines);
                messageFileDue_ = true;
                return JoinMessageLines(messageText_);
        }
    }
    if (!WaitForRetrievalOpen())
        return retrievalRefused_ ? RetrieveThroughHeaderSession(mailNumber) : std::nullopt;
    if (!RetrievalHasSameMail(mailNumber)) {
        ShowStatus({LanguagePart(TextId::RetrievalFailed), LiteralPart(NotSameMailText(mailNumber))});
        return std::nullopt;
    }
    state_.Command = PopCommand::Retr;
    if (!pop_.Wait(pop_.Retrieve(mailNumber))) return std::nullopt;
    return JoinMessageLines(messageText_);
}

// The retrieval session could not log in (a maildrop locked for one
// session): the header session fetches the text itself.
std::optional<std::string> Mailbox::RetrieveThroughHeaderSession(int mailNumber) {
    if (!header_.IsLoggedIn() || !header_.Wait(header_.Retrieve(mailNumber))) return std::nullopt;
    state_.Command = PopCommand::Retr;
    messageText_ = ToLines(header_.MessageLines());
    if (inScan_)
        messageFileDue_ = true;
    else
        ShowReadMessage();
    return JoinMessageLines(messageText_);
}

bool Mailbox::ReadMessage(int mailNumber) {
    const bool retrievalIn = pop_.IsLoggedIn() || OpenRetrievalAndWait();
    if (retrievalIn && RetrievalHasSameMail(mailNumber)) {
        state_.Command = PopCommand::Retr;
        return pop_.Wait(pop_.Retrieve(mailNumber));
    }
    if (!header_.Wait(header_.Retrieve(mailNumber))) {
        view_->ShowError(header_.ErrorText().toStdString());
        return false;
    }
    messageText_ = ToLines(header_.MessageLines());
    ShowReadMessage();
    return true;
}

std::vector<std::string>& Mailbox::TargetBuffer() {
    return state_.Command == PopCommand::Delete ? backupBuffer_ : messageText_;
}

void Mailbox::OnRetrievalConnected() {
    state_.PopOpen = true;
    retrievalGreeted_ = true;
}

void Mailbox::OnRetrievalClosed() {
    state_.PopOpen = false;
}

void Mailbox::OnRetrievalRequestDone(int error, const QString& errorText) {
    if (error == Pop3Client::Aborted)  // closed by us (Disconnect, the end of a cycle): no failure
        return;
    if (error != Pop3Client::NoError) {
        if (state_.Command == PopCommand::Open) retrievalRefused_ = true;
        // A refused login names the server's reason (a locked mailbox, for one).
        QString reason = errorText;
        if (error == Pop3Client::AuthenticationFailed && !pop_.ReplyLine().isEmpty())
            reason += QStringLiteral(": ") + pop_.ReplyLine();
        const std::string text = reason.toStdString();
        ShowStatus({LanguagePart(TextId::RetrievalFailed), LiteralPart(text)});
        WriteLog(LogAutopilotError, text);
        return;
    }
    if (state_.Command == PopCommand::Open) {
        retrievalRefused_ = false;
        state_.Command = PopCommand::None;
        state_.PopOpen = true;
    }
}

// While texts are fetched ahead the lines stay with the batch's replies.
void Mailbox::OnRetrievalMessageBegin() {
    if (!fetchingAhead_) TargetBuffer().clear();
}

void Mailbox::OnRetrievalMessageLine(const QByteArray& line) {
    if (!fetchingAhead_) TargetBuffer().push_back(line.toStdString());
}

void Mailbox::OnRetrievalMessageEnd() {
    if (fetchingAhead_) return;
    if (state_.Command == PopCommand::Delete) {
        state_.Command = PopCommand::Ready;
        backupWritten_ = WriteBackup(backupBuffer_);
        return;
    }
    ShowReadMessage();
}

// The copy takes a name no other copy has; its stem is what the log row names.
bool Mailbox::WriteBackup(const std::vector<std::string>& lines) {
    std::string error;
    if (!WriteBackupCopy(shared_.BackupFolder, BackupDate(), state_.Mail.MailSubject, lines,
                                  backupStem_, &error)) {
        view_->ShowError(error);
        return false;
    }
    std::string folder = shared_.BackupFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    state_.RetrFile = folder + backupStem_ + ".eml";
    return true;
}

void Mailbox::ShowReadMessage() {
    std::string error;
    if (!WriteSavedMail(shared_.ProgramFolder + "msg.eml", messageText_, &error))
        view_->ShowError(error);
    view_->ShowRetrievedMessage(state_.ViewPending);
}

std::string Mailbox::BackupDate() const {
    return runDate_ ? *runDate_ : log_.Today();
}

// ---- deleting

// The delete run. Its commands go in three pipelined runs: the backup copies
// (autopilot with copies on), the header session's DELE for every row, then the
// retrieval session's DELE for the rows the header session reached. The
// outcome is that of taking the rows one at a time (copy, DELE on both
// sessions): when the header session refuses a DELE or is lost, the rows after
// it are left as they were, copies included. The deletions are reported only
// once a QUIT carried them out (CloseSessions).
bool Mailbox::DeleteTicked() {
    view_->ShowDeleteButton(!shared_.AutoOn);
    view_->ResetSelections();
    // Every automatic deletion is logged: with a log that cannot take rows, none happens.
    if (shared_.AutoOn && !ReportLogDamage()) return false;

    MailGrid& grid = shared_.BadGrid;
    // One bar for the whole run, one step per row marked.
    view_->ShowProgress(grid.UsedRows());
    std::vector<Deletion> run = CollectDeletions();
    const bool keepCopy = shared_.AutoOn && shared_.SaveDeleted;
    if (keepCopy) SaveBackupCopies(run);

    // The user asked for a copy of every deleted mail: without one the mail stays.
    std::vector<const Deletion*> toDelete;
    for (const Deletion& d : run)
        if (!keepCopy || d.copied) toDelete.push_back(&d);
    std::vector<int> numbers;
    for (const Deletion* d : toDelete)
        numbers.push_back(d->number);
    const bool retrievalIn = WaitForRetrievalOpen();
    // Before any DELE, as a marked mail has no UIDL: the retrieval session
    // needs them to act on the same mail, the journal to settle an automatic
    // deletion after a crash.
    if (retrievalIn || shared_.AutoOn) LearnIds(numbers);

    QList<Pop3Client::Request> requests;
    for (const int n : numbers)
        requests.append(Pop3Client::Request::Dele(n));
    std::size_t marked = 0;
    int steppedRows = 0;  // the bar steps once per row of the grid, up to the row marked last
    const auto stepTo = [&](int row) {
        for (; steppedRows < row; ++steppedRows)
            view_->StepProgress();
    };
    const bool allMarked = header_.Wait(header_.Run(requests, [&](const Pop3Client::Reply& reply) {
        if (!reply.Ok()) return;
        stepTo(toDelete[marked]->row);
        ++marked;
        ShowStatus({LanguagePart(TextId::Deleting), LiteralPart(Number(reply.request.number))});
    }));
    const std::string headerError = header_.ErrorText().toStdString();
    // The rows a one-at-a-time run reached: those marked and the one that failed.
    const std::size_t reached = allMarked ? toDelete.size() : std::min(toDelete.size(), marked + 1);
    const Deletion* lastReached = reached > 0 ? toDelete[reached - 1] : nullptr;
    // A header session lost on the way (while the copies were fetched, say)
    // emptied the grids: the run stops, whatever was left to mark.
    const bool lost = !state_.Connected;
    const bool stopped = lost || (!allMarked && !toDelete.empty());

    // Rows past the failure were never reached: their copies go, no log row names them.
    bool pastFailure = false;
    for (Deletion& d : run) {
        if (pastFailure) {
            if (d.copied) QFile::remove(QString::fromStdString(d.copyPath));
            continue;
        }
        if (keepCopy && !d.copied) log_.Append(LogAutopilotError, "No backup copy, not deleted: " + d.stem);
        if (stopped && &d == lastReached) pastFailure = true;
    }

    // The retrieval session's DELE only for the mails the header session
    // marked, and only when its n is this mail; the header session's DELE
    // alone marks it otherwise, and its QUIT deletes it. A mail the header
    // session refused stays unmarked on both: nothing deletes it unlogged.
    requests.clear();
    for (std::size_t i = 0; i < marked && retrievalIn; ++i)
        if (KnownSameMail(toDelete[i]->number))
            requests.append(Pop3Client::Request::Dele(toDelete[i]->number));
    RunEach(pop_, requests,
            [](const Pop3Client::Reply&) {});  // failures are logged by OnRetrievalRequestDone

    std::vector<MarkedMail> newMarks;
    for (std::size_t i = 0; i < marked && i < toDelete.size(); ++i)
        newMarks.push_back(
            {toDelete[i]->number, toDelete[i]->stem, shared_.AutoOn, true, KnownId(toDelete[i]->number)});
    if (state_.Connected)
        marked_.insert(marked_.end(), newMarks.begin(), newMarks.end());
    else  // the header session closed meanwhile: its marks are gone (the run's error says so)
        KeepRetrievalMarks(std::move(newMarks), !stopped);
    runDate_.reset();
    if (!stopped) stepTo(grid.UsedRows());
    if (stopped) {
        view_->ShowError(headerError.empty() ? std::string("the connection to the server was lost")
                                             : headerError);
        view_->HideProgress();
        if (shared_.AutoOn) ReportSave(log_.Save(), shared_.LogFile);
        return false;
    }

    int removed = 0;
    for (int s = grid.UsedRows(); s >= 1; --s) {
        if (!grid.IsChecked(s) && !shared_.AutoOn) continue;
        ++removed;
        RemoveMailRow(grid, s);
    }
    grid.SetHeaderChecked(false);
    ShowStatus({LanguagePart(TextId::DeletedBefore), LiteralPart(Number(removed)),
                LanguagePart(TextId::CountAfter)});
    view_->HideProgress();
    if (shared_.AutoOn) ReportSave(log_.Save(), shared_.LogFile);
    grid.SetCaptionsShifted(false);
    state_.DeletedSome = true;
    ShowStatus({LiteralPart(">>>>>"), LanguagePart(TextId::DisLabel), LiteralPart("!!")});
    return true;
}

// The ticked BAD MAILS rows (every row with the autopilot on), top to bottom.
std::vector<Mailbox::Deletion> Mailbox::CollectDeletions() {
    const MailGrid& grid = shared_.BadGrid;
    std::vector<Deletion> run;
    for (int r = 1; r <= grid.UsedRows(); ++r) {
        const MailRow& row = grid.Row(r);
        if (!row.NamesMail() || (!row.Checked && !shared_.AutoOn)) continue;
        Deletion d;
        d.row = r;
        d.number = row.Number;
        d.subject = SanitizeSubject(row.Subject);
        d.size = row.Size;
        d.date = log_.Today();
        d.stem = BackupStem(d.date, d.subject);
        run.push_back(std::move(d));
    }
    return run;
}

// A copy of each mail before it is deleted: through the retrieval session
// when its n is the same mail, else through the header session. Rows that
// take the same session follow each other in one pipelined run, so the copies
// are written in row order.
void Mailbox::SaveBackupCopies(std::vector<Deletion>& run) {
    std::vector<int> numbers;
    for (const Deletion& d : run)
        numbers.push_back(d.number);
    const bool retrievalIn = WaitForRetrievalOpen();
    if (retrievalIn) LearnIds(numbers);
    const auto viaRetrieval = [&](const Deletion& d) { return retrievalIn && KnownSameMail(d.number); };

    fetchingAhead_ = true;
    for (std::size_t first = 0; first < run.size();) {
        const bool retrieval = viaRetrieval(run[first]);
        std::size_t end = first;
        QList<Pop3Client::Request> requests;
        std::map<int, Deletion*> byNumber;
        for (; end < run.size() && viaRetrieval(run[end]) == retrieval; ++end) {
            requests.append(Pop3Client::Request::Retr(run[end].number, run[end].size));
            byNumber.emplace(run[end].number, &run[end]);
        }
        if (retrieval) state_.Command = PopCommand::Delete;
        RunEach(retrieval ? pop_ : header_, requests, [&](const Pop3Client::Reply& reply) {
            Deletion* d = byNumber[reply.request.number];
            if (!reply.Ok() || !d) return;
            runDate_ = d->date;
            state_.Mail.MailSubject = d->subject;
            state_.Mail.MailSize = d->size;
            d->copied = WriteBackup(ToLines(reply.lines));
            if (!d->copied) return;
            d->stem = backupStem_;  // the name the copy took, with its counter if any
            d->copyPath = state_.RetrFile;
        });
        if (retrieval) state_.Command = PopCommand::Ready;
        first = end;
    }
    fetchingAhead_ = false;
}

// Reports the deletions a QUIT carried out: those the header session marked
// when its QUIT was answered "+OK", else those the retrieval session marked
// when its QUIT was. The rest were not deleted, and the user is told.
bool Mailbox::ConfirmDeletions(const std::vector<MarkedMail>& marked, bool headerQuitOk, bool popQuitOk,
                               const QSet<int>& popMarked, const std::string& reason) {
    if (marked.empty()) return true;
    std::vector<const MarkedMail*> carriedOut;
    for (const MarkedMail& m : marked)
        if ((headerQuitOk && m.onHeader) || (popQuitOk && popMarked.contains(m.number)))
            carriedOut.push_back(&m);
    const bool anyAutomatic =
        std::any_of(carriedOut.begin(), carriedOut.end(), [](const MarkedMail* m) { return m->automatic; });
    if (anyAutomatic && BeforeDeletionsLogged) BeforeDeletionsLogged();
    std::vector<PendingDeletion> logged;
    for (const MarkedMail* m : carriedOut) {
        if (m->automatic && log_.CanRecord()) {
            log_.Append(LogAutoDelete, m->stem);
            logged.push_back(PendingFor(*m));
        }
        if (OnMailDeleted) OnMailDeleted(m->number, m->stem);
    }
    // The journal lets go of a deletion only once its log row is on disk; the
    // deletions whose QUIT went unanswered stay in it for the next login to settle.
    if (!logged.empty() && ReportSave(log_.Save(), shared_.LogFile))
        ReportJournal(journal_.Remove(logged, &journalError_));
    const std::size_t deleted = carriedOut.size();
    if (deleted == marked.size()) return true;
    const std::string text = "The server did not carry out the deletions (" +
                             (reason.empty() ? std::string("no reply") : reason) +
                             "): " + Number(static_cast<int>(marked.size() - deleted)) +
                             " mail(s) marked for deletion were not deleted";
    view_->ShowError(text);
    if (std::any_of(marked.begin(), marked.end(), [](const MarkedMail& m) { return m.automatic; }))
        WriteLog(LogAutopilotError, text);
    return false;
}

std::string Mailbox::JournalAccountKey() const {
    const SelectedAccount& a = shared_.Account;
    return JournalAccount(a.CurUserName, a.CurServer, a.CurPort);
}

PendingDeletion Mailbox::PendingFor(const MarkedMail& mail) const {
    return {JournalAccountKey(), mail.uniqueId, mail.stem};
}

std::string Mailbox::KnownId(int number) const {
    const auto id = headerIds_.find(number);
    return id == headerIds_.end() ? std::string() : id->second.toStdString();
}

bool Mailbox::ReportJournal(bool written) {
    if (!written) view_->ShowError(journalError_);
    return written;
}

// The automatic deletions a QUIT is about to carry out go to the journal
// first, so that a run that dies before their log rows are saved leaves them
// for the next login to settle. When the journal cannot be written the marks
// are taken back (RSET): no automatic deletion happens unlogged. False then.
bool Mailbox::JournalBeforeQuit(const std::vector<MarkedMail>& marked) {
    std::vector<PendingDeletion> pending;
    for (const MarkedMail& m : marked)
        if (m.automatic) pending.push_back(PendingFor(m));
    if (ReportJournal(journal_.Add(pending, &journalError_))) return true;
    for (Pop3Client* session : {&header_, &pop_})
        if (session->IsLoggedIn()) session->Wait(session->Reset());
    WriteLog(LogAutopilotError, "Deletions taken back: " + journalError_);
    return false;
}

// What a run that died after its QUIT left in the journal for this account:
// a mail the server no longer lists was deleted and gets its "Auto delete"
// row; one it still lists was not deleted, and its entry goes. An entry
// without a UIDL (the server gave none) cannot be told either way: an error
// row says so. Nothing is settled when the list of UIDLs is incomplete.
void Mailbox::SettlePendingDeletions() {
    std::vector<PendingDeletion> entries;
    if (!ReportJournal(journal_.Read(entries, &journalError_))) return;
    const std::string account = JournalAccountKey();
    std::vector<PendingDeletion> mine;
    for (const PendingDeletion& e : entries)
        if (e.Account == account) mine.push_back(e);
    if (mine.empty() || !log_.CanRecord()) return;

    QList<Pop3Client::Request> requests;
    for (int n = 1; n <= header_.MessageCount(); ++n)
        requests.append(Pop3Client::Request::Uidl(n));
    std::set<std::string> listed;
    const bool allListed = RunEach(header_, requests, [&](const Pop3Client::Reply& reply) {
        if (!reply.Ok()) return;
        headerIds_[reply.request.number] = reply.uniqueId;
        listed.insert(reply.uniqueId.toStdString());
    });
    const bool needIds =
        std::any_of(mine.begin(), mine.end(), [](const PendingDeletion& e) { return !e.UniqueId.empty(); });
    if (needIds && !allListed) return;
    for (const PendingDeletion& e : mine) {
        if (e.UniqueId.empty())
            log_.Append(LogAutopilotError, "Deletion not confirmed (no UIDL): " + e.Stem);
        else if (!listed.count(e.UniqueId))
            log_.Append(LogAutoDelete, e.Stem);
    }
    if (ReportSave(log_.Save(), shared_.LogFile)) ReportJournal(journal_.Remove(mine, &journalError_));
}

void Mailbox::Undelete() {
    if (!state_.Connected) {
        ShowStatus({LanguagePart(TextId::UndeleteNotConnected)});
        return;
    }
    if (header_.Wait(header_.Reset()))
        marked_.clear();
    else
        view_->ShowError(header_.ErrorText().toStdString());
    if (state_.PopOpen) pop_.Wait(pop_.Reset());
    ShowStatus({LanguagePart(TextId::Undeleted)});
}

bool Mailbox::WriteLog(const std::string& event, const std::string& subject) {
    if (!ReportLogDamage()) return false;
    log_.Append(event, subject);
    return ReportSave(log_.Save(), shared_.LogFile);
}

bool Mailbox::ReportLogDamage() {
    if (log_.CanRecord()) return true;
    view_->ShowError(shared_.LogFile +
                     " is damaged: it lacks the fields \"Event\", \"Time\" and \"Subject\"" +
                     " in its first line, so nothing can be recorded in it");
    return false;
}

bool Mailbox::ReportSave(bool saved, const std::string& file) {
    if (!saved) view_->ShowError("Cannot write " + file);
    return saved;
}

void Mailbox::OpenBackupFolder() {
    view_->OpenFolder(shared_.BackupFolder);
}
