#include "mailbox/mailbox.h"

#include "i18n/textids.h"
#include "tables/datafiles.h"
#include "tables/safefile.h"

Mailbox::Mailbox(const MailboxShared& shared, const Clock& clock, QObject* parent)
    : QObject(parent),
      context_(shared, clock),
      sessions_(context_),
      reader_(context_, sessions_),
      deletes_(context_, sessions_, *this),
      scan_(context_, sessions_, reader_, deletes_) {
    // Backup copies and the Backup button need the folder; a first run has none.
    MakePrivateFolder(shared.BackupFolder);
    connect(&sessions_.Header(), &Pop3Client::SessionClosed, this, &Mailbox::OnHeaderClosed);
}

bool Mailbox::ConnectHeader(bool openRetrievalToo) {
    if (!sessions_.OpenHeader(openRetrievalToo)) return false;
    deletes_.SettlePendingDeletions();
    OnHeaderConnected();
    return true;
}

// ---- "Clean mails" / "Disconnect"

Mailbox::ConnectOutcome Mailbox::Connect() {
    const MailboxShared& shared = context_.Shared();
    if (shared.Account.CurEmail == PlaceholderEmail) {
        context_.View().OpenAccountEditor();
        return ConnectOutcome::NoAccount;
    }
    if (shared.AutoOn) {
        context_.ShowStatus({LanguagePart(TextId::AutopilotIsOn)});
        return ConnectOutcome::AutopilotOn;
    }
    context_.View().ResetSelections();
    MailboxState& state = context_.State();
    if (!state.Connected) {
        scan_.ForgetLast();  // until the scan the login starts has ended
        return ConnectHeader(sessions_.RetrievalWanted()) ? ConnectOutcome::Scanned
                                                          : ConnectOutcome::LoginFailed;
    }
    if (!state.MailboxIdle) return ConnectOutcome::Busy;
    CloseSessions();
    context_.View().ShowConnectFace(ConnectFace::CleanMails);
    return ConnectOutcome::Disconnected;
}

void Mailbox::OnHeaderConnected() {
    sessions_.HeaderOpened();
    if (!context_.Shared().AutoOn && !scan_.Running()) scan_.Run();
}

void Mailbox::OnHeaderClosed() {
    // A connection that ends without an answered QUIT deletes nothing it
    // marked; what the retrieval session marked too waits for its QUIT.
    deletes_.HeaderClosed();
    MailboxState& state = context_.State();
    const bool deletedSome = state.DeletedSome;
    state.Connected = false;
    state.DeletedSome = false;
    if (state.Reconnecting) {
        context_.ShowStatus({LanguagePart(TextId::Reconnecting)});
        return;
    }
    context_.EmptyGrids();
    state.MailboxIdle = true;
    state.ScanNumber = 1;
    // "The server now removes the mails marked" only when some were marked.
    context_.ShowStatus({LanguagePart(deletedSome ? TextId::Disconnected : TextId::DisconnectedNothingDeleted)});
    context_.View().ShowConnectFace(ConnectFace::CleanMails);
}

void Mailbox::OpenBackupFolder() {
    context_.View().OpenFolder(context_.Shared().BackupFolder);
}
