#include "mailbox/mailbox.h"

#include "classify/savedmail.h"
#include "i18n/textids.h"

#include "mailbox/plainlogins.h"
#include "mailbox/savedmail.h"
#include "mailbox/summary.h"
#include "tables/datafiles.h"
#include "tables/printable.h"
#include "tables/safefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include <charconv>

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

// A grid cell holding a decimal integer (the scan wrote it).
bool ParseCell(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

bool IsPlainTextRefusal(const Pop3Client& session) {
    return session.FailureCause().contains(QLatin1String("plain-text login not allowed"));
}

}  // namespace

Mailbox::Mailbox(const MailboxShared& shared, const Clock& clock, QObject* parent)
    : QObject(parent),
      shared_(shared),
      maskingView_(shared.Account.CurPassword),
      clock_(clock),
      log_(shared.LogTable, shared.LogFile, clock) {
    // Backup copies and the Backup button need the folder; a first run has none.
    MakePrivateFolder(shared_.BackupFolder);
    connect(&header_, &Pop3Client::SessionClosed, this, &Mailbox::NMPOP31Disconnect);
    connect(&header_, &Pop3Client::ConnectionFailure, this, &Mailbox::NMPOP31ConnectionFailed);
    connect(&header_, &Pop3Client::AuthenticationFailure, this, &Mailbox::NMPOP31AuthenticationFailed);
    connect(&header_, &Pop3Client::CommandFailed, this, &Mailbox::NMPOP31Failure);
    connect(&header_, &Pop3Client::ResetDone, this, &Mailbox::NMPOP31Reset);

    connect(&pop_, &Pop3Client::SessionConnected, this, &Mailbox::popSessionConnected);
    connect(&pop_, &Pop3Client::SessionClosed, this, &Mailbox::popSessionClosed);
    connect(&pop_, &Pop3Client::RequestDone, this, &Mailbox::popRequestDone);
    connect(&pop_, &Pop3Client::MessageBegin, this, &Mailbox::popMessageBegin);
    connect(&pop_, &Pop3Client::MessageLine, this, &Mailbox::popMessageLine);
    connect(&pop_, &Pop3Client::MessageEnd, this, &Mailbox::popMessageEnd);

    // Message numbers belong to one login: the ids learnt for them go with it.
    for (const auto signal : {&Pop3Client::SessionConnected, &Pop3Client::SessionClosed}) {
        connect(&header_, signal, this, [this] { headerIds_.clear(); });
        connect(&pop_, signal, this, [this] { popIds_.clear(); });
    }
}

// ---- sessions

void Mailbox::Configure(Pop3Client& session) {
    const SelectedAccount& a = shared_.Account;
    session.SetServerField(QString::fromStdString(a.CurServer), static_cast<quint16>(a.CurPort));
    session.SetUserName(QString::fromStdString(a.CurUserName));
    session.SetPassword(QString::fromStdString(a.CurPassword));
    session.SetCaFile(QString::fromStdString(shared_.CaFile));
    if (sessionTimeoutMs_ > 0) session.SetTimeout(sessionTimeoutMs_);
    const std::string host = ParsePop3Server(QString::fromStdString(a.CurServer)).host.toStdString();
    session.SetPlainTextAllowed(PlainTextLogins(shared_.ConfFile).Answer(host).value_or(false));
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
    if (header_.OpenAndWait()) return true;
    if (!IsPlainTextRefusal(header_) || !AllowPlainTextAfterAsking()) return false;
    Configure(header_);
    return header_.OpenAndWait();
}

bool Mailbox::ConnectHeader(bool openRetrievalToo) {
    Configure(header_);
    ShowStatus({LanguagePart(TextId::Connecting), LiteralPart(shared_.Account.CurUserName)});
    // The header session logs in before the retrieval session starts: a server
    // that allows one session per mailbox gives it to the scan, and the
    // retrieval session's refusal is only logged.
    bool ok = LoginHeader();
    if (openRetrievalToo && !state_.PopOpen && !pop_.IsBusy()) StartRetrievalOpen();
    ok = ok && header_.StatAndWait();
    if (!ok) {
        QString text = header_.ErrorText();
        if (header_.LastError() == Pop3Client::AuthenticationFailed && !header_.ReplyLine().isEmpty())
            text += QStringLiteral(": ") + header_.ReplyLine();
        state_.Connected = false;
        header_.Close();
        view_->ShowError(text.toStdString());
        return false;
    }
    NMPOP31Connected();
    return true;
}

void Mailbox::StartRetrievalOpen() {
    Configure(pop_);
    state_.Command = PopCommand::Open;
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
    return pop_.ListAndWait();
}

void Mailbox::CloseSessions() {
    if (header_.IsLoggedIn())
        header_.QuitAndWait();
    else
        header_.Close();
    state_.Connected = false;
    state_.PopOpen = false;
    if (pop_.IsLoggedIn())
        pop_.QuitAndWait();
    else
        pop_.Close();
}

bool Mailbox::TakeRetrievalGreeted() {
    const bool greeted = retrievalGreeted_;
    retrievalGreeted_ = false;
    return greeted;
}

// ---- "Clean mails" / "Disconnect"

void Mailbox::Connect() {
    if (shared_.Account.CurEmail == PlaceholderEmail) {
        view_->OpenAccountEditor();
        return;
    }
    if (shared_.AutoOn) {
        ShowStatus({LanguagePart(TextId::AutopilotIsOn)});
        return;
    }
    view_->ResetSelections();
    if (!state_.Connected) {
        ConnectHeader(true);
        return;
    }
    if (!state_.MailboxIdle) return;
    CloseSessions();
    view_->ShowConnectFace(ConnectFace::CleanMails);
}

void Mailbox::NMPOP31Connected() {
    if (!state_.Connected) {
        state_.MessageCount = header_.MessageCount();
        ShowStatus({LanguagePart(TextId::MessagesBefore), LiteralPart(Number(state_.MessageCount)),
                    LanguagePart(TextId::MessagesAfter)});
    }
    state_.Connected = true;
    if (!shared_.AutoOn && !inScan_) GetMail();
}

void Mailbox::NMPOP31Disconnect() {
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

void Mailbox::NMPOP31ConnectionFailed() {
    ShowStatus({LanguagePart(TextId::ConnectionFailed)});
    state_.Connected = false;
}

void Mailbox::NMPOP31AuthenticationFailed() {
    state_.Connected = false;
}

void Mailbox::NMPOP31Failure() {
    ShowStatus({LanguagePart(TextId::SessionFailed)});
}

void Mailbox::NMPOP31Reset() {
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
    state_.GoodRows = 1;
    state_.BadRows = 1;
    if (!state_.MailboxIdle) {
        ShowStatus({LanguagePart(TextId::MailboxBusy)});
        return ScanOutcome::Refused;
    }
    inScan_ = true;
    const bool done = [this] {
        if (state_.ScanNumber > 1 && !RefreshHeaderSession()) return false;
        state_.ScanNumber = 1;
        settings_ = shared_.Settings();
        settings_.CurEmail = shared_.Account.CurEmail;

        view_->ShowProgress(state_.MessageCount);
        shared_.CleanedCount += state_.MessageCount;
        shared_.ConfTable.GoToRecord(1);
        shared_.ConfTable.SetFieldValue("Nmbrcleaned", Number(shared_.CleanedCount));
        // The count is only a figure for the hints: the scan goes on without it.
        ReportSave(shared_.ConfTable.SaveCsv(shared_.ConfFile), shared_.ConfFile);

        for (; state_.ScanNumber <= state_.MessageCount; ++state_.ScanNumber) {
            if (!ScanMessage()) return false;
        }
        return true;
    }();
    inScan_ = false;
    if (!done) return ScanOutcome::Failed;

    state_.MailboxIdle = true;
    ShowStatus({LanguagePart(TextId::ScannedBefore), LiteralPart(Number(state_.MessageCount)),
                LanguagePart(TextId::CountAfter)});
    view_->HideProgress();
    view_->ShowConnectFace(ConnectFace::Disconnect);
    return ScanOutcome::Done;
}

// A scan already ran in this session: close and reopen the header session so
// the new scan sees the mailbox as it is now. A new session numbers the
// messages anew, so the rows of the old one are removed rather than left with
// numbers that may now name other messages.
bool Mailbox::RefreshHeaderSession() {
    state_.Reconnecting = true;
    header_.QuitAndWait();
    state_.Reconnecting = false;
    EmptyGrids();
    Configure(header_);
    if (!LoginHeader() || !header_.StatAndWait()) {
        state_.Connected = false;
        header_.Close();
        view_->ShowError(header_.ErrorText().toStdString());
        return false;
    }
    NMPOP31Connected();
    return true;
}

// One message of the scan: its summary, the classifier's verdict and its row.
// On a failure the scan stops with MailboxIdle left at 0 until the session closes.
bool Mailbox::ScanMessage() {
    const int n = state_.ScanNumber;
    view_->StepProgress();
    state_.MailboxIdle = false;
    ShowStatus({LanguagePart(TextId::ReadingBefore), LiteralPart(Number(n)), LanguagePart(TextId::ReadingOf),
                LiteralPart(Number(state_.MessageCount))});

    if (!header_.TopAndWait(n)) {
        view_->ShowError(header_.ErrorText().toStdString());
        return false;
    }
    const std::vector<std::string> lines = ToLines(header_.HeaderLines());
    if (!header_.ListOneAndWait(n)) {
        view_->ShowError(header_.ErrorText().toStdString());
        return false;
    }
    state_.Mail = mailbox::SummarizeHeader(lines, n, header_.MessageSize(), state_.Mail.MailMonth);

    shared_.GoodGrid.PlaceCaptionsFor(state_.GoodRows);
    shared_.BadGrid.PlaceCaptionsFor(state_.BadRows);

    Evidence evidence;
    const GridSide side = Checkmail(state_.Mail, settings_, shared_.Lists, this, state_.Reason, &evidence)
                              ? GridSide::Good
                              : GridSide::Bad;
    if (!state_.Connected)  // the session closed while the classifier waited: its numbers are void
        return false;
    MailGrid& grid = side == GridSide::Good ? shared_.GoodGrid : shared_.BadGrid;
    int& rows = side == GridSide::Good ? state_.GoodRows : state_.BadRows;
    WriteMailRow(grid, rows, state_.Mail, state_.Reason, ScanMarker(side, state_.Mail),
                 DescribeEvidence(evidence));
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
    if (!session.UidlAndWait(number)) return std::nullopt;
    return ids[number] = session.UniqueId();
}

std::optional<std::string> Mailbox::RetrieveWholeText(int mailNumber) {
    if (!WaitForRetrievalOpen()) return std::nullopt;
    if (!RetrievalHasSameMail(mailNumber)) {
        ShowStatus({LanguagePart(TextId::RetrievalFailed),
                    LiteralPart("message " + Number(mailNumber) + " is not the same mail on both sessions")});
        return std::nullopt;
    }
    state_.Command = PopCommand::Retr;
    if (!pop_.RetrieveAndWait(mailNumber)) return std::nullopt;
    return JoinMessageLines(messageText_);
}

bool Mailbox::ReadMessage(int mailNumber) {
    const bool retrievalIn = pop_.IsLoggedIn() || OpenRetrievalAndWait();
    if (retrievalIn && RetrievalHasSameMail(mailNumber)) {
        state_.Command = PopCommand::Retr;
        return pop_.RetrieveAndWait(mailNumber);
    }
    if (!header_.RetrieveAndWait(mailNumber)) {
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

void Mailbox::popSessionConnected() {
    state_.PopOpen = true;
    retrievalGreeted_ = true;
}

void Mailbox::popSessionClosed() {
    state_.PopOpen = false;
}

void Mailbox::popRequestDone(int error, const QString& errorText) {
    if (error == Pop3Client::Aborted)  // closed by us (Disconnect, the end of a cycle): no failure
        return;
    if (error != Pop3Client::NoError) {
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
        state_.Command = PopCommand::None;
        state_.PopOpen = true;
    }
}

void Mailbox::popMessageBegin() {
    TargetBuffer().clear();
}

void Mailbox::popMessageLine(const QByteArray& line) {
    TargetBuffer().push_back(line.toStdString());
}

void Mailbox::popMessageEnd() {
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
    if (!mailbox::WriteBackupCopy(shared_.BackupFolder, BackupDate(), state_.Mail.MailSubject, lines,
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
    if (!mailbox::WriteSavedMail(shared_.ProgramFolder + "msg.eml", messageText_, &error))
        view_->ShowError(error);
    view_->ShowRetrievedMessage(state_.ViewPending);
}

std::string Mailbox::BackupDate() const {
    return runDate_ ? *runDate_ : log_.Today();
}

// ---- deleting

bool Mailbox::DeleteButton1Click() {
    view_->ShowDeleteButton(!shared_.AutoOn);
    view_->ResetSelections();
    // Every automatic deletion is logged: with a log that cannot take rows, none happens.
    if (shared_.AutoOn && !ReportLogDamage()) return false;

    MailGrid& grid = shared_.BadGrid;
    int deleted = 0;
    // One bar for the whole run, one step per row.
    view_->ShowProgress(state_.BadRows - 1);
    for (int r = 1; r < state_.BadRows; ++r) {
        view_->StepProgress();
        if (!DeleteRow(r, deleted)) {
            runDate_.reset();
            view_->HideProgress();
            return false;
        }
    }
    runDate_.reset();

    int removed = 0;
    for (int s = state_.BadRows - 1; s >= 1; --s) {
        if (!grid.IsChecked(s) && !shared_.AutoOn) continue;
        ++removed;
        RemoveMailRow(grid, s);
    }
    state_.BadRows = grid.RowCount();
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

// DELE for one BAD MAILS row on both sessions (a backup copy first when the
// autopilot keeps them). False when the header session refused or was lost.
bool Mailbox::DeleteRow(int row, int& deleted) {
    const MailGrid& grid = shared_.BadGrid;
    if (!grid.IsChecked(row) && !shared_.AutoOn) return true;
    int n = 0;
    if (!ParseCell(grid.Cell(ColNumber, row), n)) return true;  // an emptied row names no message
    state_.Mail.MailSubject = mailbox::SanitizeSubject(grid.Cell(ColSubject, row));
    ParseCell(grid.Cell(ColSize, row), state_.Mail.MailSize);
    runDate_ = log_.Today();
    std::string stem = mailbox::BackupStem(*runDate_, state_.Mail.MailSubject);

    const bool keepCopy = shared_.AutoOn && shared_.SaveDeleted;
    if (keepCopy && !SaveBackupCopy(n)) {
        // The user asked for a copy of every deleted mail: without one the mail stays.
        log_.Append(LogAutopilotError, "No backup copy, not deleted: " + stem);
        return true;
    }
    // The retrieval session's DELE only when its n is this mail; the header
    // session's DELE alone marks it otherwise, and its QUIT deletes it.
    if (WaitForRetrievalOpen() && RetrievalHasSameMail(n))
        pop_.DeleteAndWait(n);  // a failure is logged by the request-done handler
    if (!header_.DeleteAndWait(n)) {
        view_->ShowError(header_.ErrorText().toStdString());
        return false;
    }
    ShowStatus({LanguagePart(TextId::Deleting), LiteralPart(Number(n))});
    if (keepCopy) stem = backupStem_;  // the name the copy took, with its counter if any
    ++deleted;
    if (shared_.AutoOn) log_.Append(LogAutoDelete, stem);
    if (OnMailDeleted) OnMailDeleted(n, stem);
    return true;
}

bool Mailbox::SaveBackupCopy(int number) {
    backupWritten_ = false;
    if (WaitForRetrievalOpen() && RetrievalHasSameMail(number)) {
        state_.Command = PopCommand::Delete;
        const bool retrieved = pop_.RetrieveAndWait(number);
        if (state_.Command == PopCommand::Delete)  // no message end: nothing was written
            state_.Command = PopCommand::None;
        return retrieved && backupWritten_;
    }
    // No retrieval session (a server that admits one session per mailbox
    // refused it), or its n is another mail: the header session fetches the copy itself.
    if (!header_.RetrieveAndWait(number)) return false;
    return WriteBackup(ToLines(header_.MessageLines()));
}

void Mailbox::UndeleteClick() {
    if (!state_.Connected) {
        ShowStatus({LanguagePart(TextId::UndeleteNotConnected)});
        return;
    }
    if (!header_.ResetAndWait()) view_->ShowError(header_.ErrorText().toStdString());
    if (state_.PopOpen) pop_.ResetAndWait();
    ShowStatus({LanguagePart(TextId::Undeleted)});
}

bool Mailbox::WriteLog(const std::string& event, const std::string& subject) {
    if (!ReportLogDamage()) return false;
    log_.Append(event, MaskSecret(subject, shared_.Account.CurPassword));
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

void Mailbox::BackupClick() {
    view_->OpenFolder(shared_.BackupFolder);
}

void MaskingMailboxView::ShowStatus(const StatusText& text) {
    StatusText masked = text;
    for (StatusPart& part : masked)
        part.Literal = MaskSecret(part.Literal, password_);
    face_->ShowStatus(masked);
}

void MaskingMailboxView::ShowError(const std::string& text) {
    face_->ShowError(MaskSecret(text, password_));
}
