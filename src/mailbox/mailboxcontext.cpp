/*
 * Writes the shared context's activity-log rows (refusing, with a shown error, when the log is
 * damaged or cannot be saved), keeps each note to one row per run and empties both mail grids.
 */
#include "mailbox/mailboxcontext.h"

MailboxContext::MailboxContext(const MailboxShared& shared, const Clock& clock)
    : shared_(shared), log_(shared.LogTable, shared.LogFile, clock) {}

bool MailboxContext::WriteLog(const std::string& event, const std::string& subject) {
    // A log lacking its header fields takes no row at all: the damage is shown and nothing is
    // appended.
    if (!ReportLogDamage()) return false;
    log_.Append(event, subject);
    return ReportSave(log_.Save(), shared_.LogFile);
}

void MailboxContext::NoteOnce(const std::string& text) {
    if (noted_.count(text)) return;
    // A note whose row failed to save is not remembered, so it is tried again the next time that
    // text comes up.
    if (WriteLog(LogMailboxNote, text)) noted_.insert(text);
}

bool MailboxContext::ReportLogDamage() {
    if (log_.CanRecord()) return true;
    view_->ShowError(shared_.LogFile +
                     " is damaged: it lacks the fields \"Event\", \"Time\" and \"Subject\"" +
                     " in its first line, so nothing can be recorded in it");
    return false;
}

bool MailboxContext::ReportSave(bool saved, const std::string& file) {
    if (!saved) view_->ShowError("Cannot write " + file);
    return saved;
}

void MailboxContext::EmptyGrids() {
    for (MailGrid* grid : {&shared_.GoodGrid, &shared_.BadGrid}) {
        // Only the first row stays; a grid that has just that row is left as it is.
        if (grid->RowCount() > 1) grid->DeleteRows(1, grid->RowCount() - 1);
        grid->SetCaptionsShifted(false);
    }
}
