#include "mailbox/deleterun.h"

#include "i18n/textids.h"
#include "mailbox/replylines.h"
#include "mailbox/savedmail.h"

#include <QFile>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

DeleteRun::DeleteRun(MailboxContext& context, MailboxSessions& sessions, const DeletionListeners& listeners)
    : context_(context),
      state_(context.State()),
      sessions_(sessions),
      listeners_(listeners),
      journal_(context.Shared().ProgramFolder + "deletions.journal") {}

// The commands go in three pipelined runs: the backup copies (autopilot with
// copies on), the header session's DELE for every row, then the retrieval
// session's DELE for the rows the header session reached. The outcome is that
// of taking the rows one at a time (copy, DELE on both sessions): when the
// header session refuses a DELE or is lost, the rows after it are left as they
// were, copies included. The deletions are reported only once a QUIT carried
// them out (CloseSessions).
DeleteRun::Outcome DeleteRun::Run() {
    const MailboxShared& shared = context_.Shared();
    MailboxView& view = context_.View();
    view.ShowDeleteButton(!shared.AutoOn);
    view.ResetSelections();
    // Every automatic deletion is logged: with a log that cannot take rows, none happens.
    if (shared.AutoOn && !context_.ReportLogDamage()) return Outcome::LogDamaged;

    MailGrid& grid = shared.BadGrid;
    // One bar for the whole run, one step per row marked.
    view.ShowProgress(grid.UsedRows());
    std::vector<Deletion> run = CollectDeletions();
    const bool keepCopy = shared.AutoOn && shared.SaveDeleted;
    if (keepCopy) SaveBackupCopies(run);

    // The user asked for a copy of every deleted mail: without one the mail stays.
    std::vector<const Deletion*> toDelete;
    for (const Deletion& d : run)
        if (!keepCopy || d.Copied) toDelete.push_back(&d);
    std::vector<int> numbers;
    for (const Deletion* d : toDelete)
        numbers.push_back(d->Number);
    const bool retrievalIn = sessions_.WaitForRetrievalOpen();
    // Before any DELE, as a marked mail has no UIDL: the retrieval session
    // needs them to act on the same mail, the journal to settle an automatic
    // deletion after a crash.
    if (retrievalIn || shared.AutoOn) sessions_.LearnIds(numbers);

    QList<Pop3Client::Request> requests;
    for (const int n : numbers)
        requests.append(Pop3Client::Request::Dele(n));
    std::size_t marked = 0;
    int steppedRows = 0;  // the bar steps once per row of the grid, up to the row marked last
    const auto stepTo = [&](int row) {
        for (; steppedRows < row; ++steppedRows)
            view.StepProgress();
    };
    Pop3Client& header = sessions_.Header();
    const bool allMarked = header.Wait(header.Run(requests, [&](const Pop3Client::Reply& reply) {
        if (!reply.Ok()) return;
        stepTo(toDelete[marked]->Row);
        ++marked;
        context_.ShowStatus({LanguagePart(TextId::Deleting), LiteralPart(std::to_string(reply.Request.Number))});
    }));
    const std::string headerError = header.ErrorText().toStdString();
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
            if (d.Copied) QFile::remove(QString::fromStdString(d.CopyPath));
            continue;
        }
        if (keepCopy && !d.Copied)
            context_.Log().Append(context_.ErrorEvent(), "No backup copy, not deleted: " + d.Stem);
        if (stopped && &d == lastReached) pastFailure = true;
    }

    // The retrieval session's DELE only for the mails the header session
    // marked, and only when its n is this mail; the header session's DELE
    // alone marks it otherwise, and its QUIT deletes it. A mail the header
    // session refused stays unmarked on both: nothing deletes it unlogged.
    requests.clear();
    for (std::size_t i = 0; i < marked && retrievalIn; ++i)
        if (sessions_.KnownSameMail(toDelete[i]->Number))
            requests.append(Pop3Client::Request::Dele(toDelete[i]->Number));
    sessions_.RunEach(sessions_.Retrieval(), requests,
                      [](const Pop3Client::Reply&) {});  // failures are logged with the session's events

    std::vector<MarkedMail> newMarks;
    for (std::size_t i = 0; i < marked && i < toDelete.size(); ++i)
        newMarks.push_back({toDelete[i]->Number, toDelete[i]->Stem, shared.AutoOn, true,
                            sessions_.KnownId(toDelete[i]->Number)});
    if (state_.Connected)
        marked_.insert(marked_.end(), newMarks.begin(), newMarks.end());
    else  // the header session closed meanwhile: its marks are gone (the run's error says so)
        KeepRetrievalMarks(std::move(newMarks), !stopped);
    if (!stopped) stepTo(grid.UsedRows());
    if (stopped) {
        view.ShowError(headerError.empty() ? std::string("the connection to the server was lost")
                                           : headerError);
        view.HideProgress();
        if (shared.AutoOn) context_.ReportSave(context_.Log().Save(), shared.LogFile);
        return Outcome::Stopped;
    }

    // Each run of neighbouring deleted rows goes at once, from the bottom up.
    const auto deleted = [&](int row) { return shared.AutoOn || grid.IsChecked(row); };
    int removed = 0;
    for (int last = grid.UsedRows(); last >= 1;) {
        if (!deleted(last)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 1 && deleted(first - 1))
            --first;
        removed += last - first + 1;
        RemoveMailRows(grid, first, last);
        last = first - 1;
    }
    grid.SetHeaderChecked(false);
    context_.ShowStatus({LanguagePart(TextId::DeletedBefore), LiteralPart(std::to_string(removed)),
                         LanguagePart(TextId::CountAfter)});
    view.HideProgress();
    if (shared.AutoOn) context_.ReportSave(context_.Log().Save(), shared.LogFile);
    grid.SetCaptionsShifted(false);
    state_.DeletedSome = true;
    // Marked only: the server deletes them at QUIT, so the user learns the next
    // step (the autopilot takes it at once).
    if (!shared.AutoOn && removed > 0)
        context_.ShowStatus({LanguagePart(TextId::DeletedBefore), LiteralPart(std::to_string(removed)),
                             LanguagePart(TextId::MarkedUntilDisconnect)});
    return Outcome::Marked;
}

// The ticked BAD MAILS rows (every row with the autopilot on), top to bottom.
std::vector<DeleteRun::Deletion> DeleteRun::CollectDeletions() {
    const MailGrid& grid = context_.Shared().BadGrid;
    const bool everyRow = context_.Shared().AutoOn;
    std::vector<Deletion> run;
    for (int r = 1; r <= grid.UsedRows(); ++r) {
        const MailRow& row = grid.Row(r);
        if (!row.NamesMail() || (!row.Checked && !everyRow)) continue;
        Deletion d;
        d.Row = r;
        d.Number = row.Number;
        d.Subject = SanitizeSubject(row.Subject);
        d.Size = row.Size;
        d.Date = context_.Log().Today();
        d.Stem = BackupStem(d.Date, d.Subject);
        run.push_back(std::move(d));
    }
    return run;
}

// A copy of each mail before it is deleted: through the retrieval session
// when its n is the same mail, else through the header session. Rows that
// take the same session follow each other in one pipelined run, so the copies
// are written in row order.
void DeleteRun::SaveBackupCopies(std::vector<Deletion>& run) {
    std::vector<int> numbers;
    for (const Deletion& d : run)
        numbers.push_back(d.Number);
    const bool retrievalIn = sessions_.WaitForRetrievalOpen();
    if (retrievalIn) sessions_.LearnIds(numbers);
    const auto viaRetrieval = [&](const Deletion& d) {
        return retrievalIn && sessions_.KnownSameMail(d.Number);
    };

    for (std::size_t first = 0; first < run.size();) {
        const bool retrieval = viaRetrieval(run[first]);
        std::size_t end = first;
        QList<Pop3Client::Request> requests;
        std::map<int, Deletion*> byNumber;
        for (; end < run.size() && viaRetrieval(run[end]) == retrieval; ++end) {
            requests.append(Pop3Client::Request::Retr(run[end].Number, run[end].Size));
            byNumber.emplace(run[end].Number, &run[end]);
        }
        if (retrieval) state_.Command = PopCommand::Delete;
        Pop3Client& session = retrieval ? sessions_.Retrieval() : sessions_.Header();
        sessions_.RunEach(session, requests, [&](const Pop3Client::Reply& reply) {
            Deletion* d = byNumber[reply.Request.Number];
            if (!reply.Ok() || !d) return;
            std::string stem;
            d->Copied = WriteBackup(*d, ToLines(reply.Lines), stem);
            if (!d->Copied) return;
            d->Stem = stem;  // the name the copy took, with its counter if any
            d->CopyPath = state_.RetrFile;
        });
        if (retrieval) state_.Command = PopCommand::Ready;
        first = end;
    }
}

// The copy takes a name no other copy has; its stem is what the log row names.
bool DeleteRun::WriteBackup(const Deletion& row, const std::vector<std::string>& lines, std::string& stem) {
    state_.Mail.MailSubject = row.Subject;
    state_.Mail.MailSize = row.Size;
    const std::string& folder = context_.Shared().BackupFolder;
    std::string error;
    if (!WriteBackupCopy(folder, row.Date, row.Subject, lines, stem, &error)) {
        context_.View().ShowError(error);
        return false;
    }
    state_.RetrFile = folder + (!folder.empty() && folder.back() != '/' ? "/" : "") + stem + ".eml";
    return true;
}

bool DeleteRun::CloseSessions() {
    std::vector<MarkedMail> marked = std::exchange(marked_, {});
    if (!JournalBeforeQuit(marked)) marked.clear();
    const QSet<int> popMarked = sessions_.Retrieval().MarkedForDeletion();
    const MailboxSessions::QuitResult quit = sessions_.QuitBoth();
    // The header session's QUIT carries out its marks; the retrieval session
    // repeats them only in case the header session is lost first. Its QUIT
    // failing after the header session's was answered "+OK" (an mbox server
    // that the first QUIT rewrote, say) loses nothing of those.
    return ConfirmDeletions(marked, quit.HeaderOk, quit.RetrievalOk, popMarked,
                            quit.HeaderOk ? quit.RetrievalFailure : quit.HeaderFailure);
}

void DeleteRun::QuitHeaderSession() {
    std::vector<MarkedMail> marked = std::exchange(marked_, {});
    if (!JournalBeforeQuit(marked)) marked.clear();
    Pop3Client& header = sessions_.Header();
    state_.Reconnecting = true;
    const bool quitOk = header.Wait(header.Quit());
    state_.Reconnecting = false;
    ConfirmDeletions(marked, quitOk, false, {}, header.ErrorText().toStdString());
}

void DeleteRun::HeaderClosed() {
    KeepRetrievalMarks(std::exchange(marked_, {}), true);
}

// Of the header session's marks, only those the retrieval session set too
// can still be carried out (by its QUIT); the rest are reported as not deleted.
void DeleteRun::KeepRetrievalMarks(std::vector<MarkedMail> marks, bool reportLost) {
    if (marks.empty()) return;
    const Pop3Client& pop = sessions_.Retrieval();
    const QSet<int> popMarked = pop.IsLoggedIn() ? pop.MarkedForDeletion() : QSet<int>{};
    std::vector<MarkedMail> lost;
    for (MarkedMail& m : marks) {
        m.OnHeader = false;
        if (popMarked.contains(m.Number))
            marked_.push_back(m);
        else
            lost.push_back(m);
    }
    if (reportLost) ConfirmDeletions(lost, false, false, {}, "the connection closed before QUIT");
}

// Reports the deletions a QUIT carried out: those the header session marked
// when its QUIT was answered "+OK", else those the retrieval session marked
// when its QUIT was. The rest were not deleted, and the user is told.
bool DeleteRun::ConfirmDeletions(const std::vector<MarkedMail>& marked, bool headerQuitOk, bool popQuitOk,
                                 const QSet<int>& popMarked, const std::string& reason) {
    if (marked.empty()) return true;
    ActivityLog& log = context_.Log();
    std::vector<const MarkedMail*> carriedOut;
    for (const MarkedMail& m : marked)
        if ((headerQuitOk && m.OnHeader) || (popQuitOk && popMarked.contains(m.Number)))
            carriedOut.push_back(&m);
    const bool anyAutomatic =
        std::any_of(carriedOut.begin(), carriedOut.end(), [](const MarkedMail* m) { return m->Automatic; });
    if (anyAutomatic && listeners_.BeforeDeletionsLogged) listeners_.BeforeDeletionsLogged();
    std::vector<PendingDeletion> logged;
    for (const MarkedMail* m : carriedOut) {
        if (m->Automatic && log.CanRecord()) {
            log.Append(LogAutoDelete, m->Stem);
            logged.push_back(PendingFor(*m));
        }
        if (listeners_.OnMailDeleted) listeners_.OnMailDeleted(m->Number, m->Stem);
    }
    // The journal lets go of a deletion only once its log row is on disk; the
    // deletions whose QUIT went unanswered stay in it for the next login to settle.
    if (!logged.empty() && context_.ReportSave(log.Save(), context_.Shared().LogFile))
        ReportJournal(journal_.Remove(logged, &journalError_));
    const std::size_t deleted = carriedOut.size();
    if (deleted > 0)
        context_.ShowStatus(
            {LanguagePart(TextId::DisconnectedDeleted), LiteralPart(std::to_string(static_cast<int>(deleted)))});
    if (deleted == marked.size()) return true;
    const std::string text = "The server did not carry out the deletions (" +
                             (reason.empty() ? std::string("no reply") : reason) +
                             "): " + std::to_string(static_cast<int>(marked.size() - deleted)) +
                             " mail(s) marked for deletion were not deleted";
    context_.View().ShowError(text);
    if (std::any_of(marked.begin(), marked.end(), [](const MarkedMail& m) { return m.Automatic; }))
        context_.WriteLog(context_.ErrorEvent(), text);
    return false;
}

std::string DeleteRun::JournalAccountKey() const {
    const SelectedAccount& a = context_.Shared().Account;
    return JournalAccount(a.CurUserName, a.CurServer, a.CurPort);
}

PendingDeletion DeleteRun::PendingFor(const MarkedMail& mail) const {
    return {JournalAccountKey(), mail.UniqueId, mail.Stem};
}

bool DeleteRun::ReportJournal(bool written) {
    if (!written) context_.View().ShowError(journalError_);
    return written;
}

// The automatic deletions a QUIT is about to carry out go to the journal
// first, so that a run that dies before their log rows are saved leaves them
// for the next login to settle. When the journal cannot be written the marks
// are taken back (RSET): no automatic deletion happens unlogged. False then.
bool DeleteRun::JournalBeforeQuit(const std::vector<MarkedMail>& marked) {
    std::vector<PendingDeletion> pending;
    for (const MarkedMail& m : marked)
        if (m.Automatic) pending.push_back(PendingFor(m));
    if (ReportJournal(journal_.Add(pending, &journalError_))) return true;
    for (Pop3Client* session : {&sessions_.Header(), &sessions_.Retrieval()})
        if (session->IsLoggedIn()) session->Wait(session->Reset());
    context_.WriteLog(context_.ErrorEvent(), "Deletions taken back: " + journalError_);
    return false;
}

// A mail the server no longer lists was deleted and gets its "Auto delete"
// row; one it still lists was not deleted, and its entry goes. An entry
// without a UIDL (the server gave none) cannot be told either way: an error
// row says so. Nothing is settled when the list of UIDLs is incomplete.
void DeleteRun::SettlePendingDeletions() {
    std::vector<PendingDeletion> entries;
    if (!ReportJournal(journal_.Read(entries, &journalError_))) return;
    const std::string account = JournalAccountKey();
    std::vector<PendingDeletion> mine;
    for (const PendingDeletion& e : entries)
        if (e.Account == account) mine.push_back(e);
    ActivityLog& log = context_.Log();
    if (mine.empty() || !log.CanRecord()) return;

    // One UIDL listing when the server gives it, else UIDL n for each mail.
    Pop3Client& header = sessions_.Header();
    std::set<std::string> listed;
    bool allListed = sessions_.ListHeaderIds();
    if (allListed) {
        for (const std::string& id : sessions_.ListedIds())
            listed.insert(id);
    } else if (header.MessageCount() == 0 || !sessions_.HeaderHasNoId(1)) {  // not refused outright
        QList<Pop3Client::Request> requests;
        for (int n = 1; n <= header.MessageCount(); ++n)
            requests.append(Pop3Client::Request::Uidl(n));
        allListed = sessions_.RunEach(header, requests, [&](const Pop3Client::Reply& reply) {
            if (!reply.Ok()) return;
            sessions_.RememberHeaderId(reply.Request.Number, reply.UniqueId);
            listed.insert(reply.UniqueId.toStdString());
        });
    }
    const bool needIds =
        std::any_of(mine.begin(), mine.end(), [](const PendingDeletion& e) { return !e.UniqueId.empty(); });
    if (needIds && !allListed) return;
    for (const PendingDeletion& e : mine) {
        if (e.UniqueId.empty())
            log.Append(context_.ErrorEvent(), "Deletion not confirmed (no UIDL): " + e.Stem);
        else if (!listed.count(e.UniqueId))
            log.Append(LogAutoDelete, e.Stem);
    }
    if (context_.ReportSave(log.Save(), context_.Shared().LogFile))
        ReportJournal(journal_.Remove(mine, &journalError_));
}

void DeleteRun::Undelete() {
    if (!state_.Connected) {
        context_.ShowStatus({LanguagePart(TextId::UndeleteNotConnected)});
        return;
    }
    Pop3Client& header = sessions_.Header();
    if (header.Wait(header.Reset()))
        marked_.clear();
    else
        context_.View().ShowError(header.ErrorText().toStdString());
    Pop3Client& pop = sessions_.Retrieval();
    if (state_.PopOpen) pop.Wait(pop.Reset());
    context_.ShowStatus({LanguagePart(TextId::Undeleted)});
}
