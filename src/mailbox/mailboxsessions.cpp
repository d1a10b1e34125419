#include "mailbox/mailboxsessions.h"

#include "mailbox/failureadvice.h"

#include "accounts/accesstokens.h"
#include "i18n/textids.h"
#include "mailbox/plainlogins.h"
#include "tables/printable.h"

namespace {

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

// RFC 2449's response code: the maildrop is locked by another session.
bool InUse(const Pop3Client& session) {
    return session.LastResponseCode() == Pop3ResponseCode::InUse;
}

bool IsPlainTextRefusal(const Pop3Client& session) {
    return session.FailureCause().contains(QLatin1String("plain-text login not allowed"));
}

}  // namespace

MailboxSessions::MailboxSessions(MailboxContext& context) : context_(context), state_(context.State()) {
    connect(&header_, &Pop3Client::ConnectionFailure, this, &MailboxSessions::OnHeaderConnectionFailed);
    connect(&header_, &Pop3Client::AuthenticationFailure, this, [this] { state_.Connected = false; });
    connect(&header_, &Pop3Client::CommandFailed, this, &MailboxSessions::OnHeaderCommandFailed);
    connect(&header_, &Pop3Client::ResetDone, this, &MailboxSessions::OnHeaderReset);

    connect(&pop_, &Pop3Client::SessionConnected, this, &MailboxSessions::OnRetrievalConnected);
    connect(&pop_, &Pop3Client::SessionClosed, this, [this] { state_.PopOpen = false; });
    connect(&pop_, &Pop3Client::RequestDone, this, &MailboxSessions::OnRetrievalRequestDone);

    // Message numbers belong to one login: the ids learnt for them go with it.
    for (const auto signal : {&Pop3Client::SessionConnected, &Pop3Client::SessionClosed}) {
        connect(&header_, signal, this, [this] {
            headerIds_.clear();
            headerNoId_.clear();
            headerIdsListed_ = false;
        });
        connect(&pop_, signal, this, [this] {
            popIds_.clear();
            popIdsListed_ = false;
        });
    }
}

// ---- logging in

bool MailboxSessions::Configure(Pop3Client& session, bool renewToken) {
    const SelectedAccount& a = context_.Shared().Account;
    const Pop3Server server = ParsePop3Server(QString::fromStdString(a.CurServer));
    Pop3Account& account = session.Account();
    account.Host = server.host;
    account.Port = static_cast<quint16>(a.CurPort);
    account.Tls = server.tls;
    account.UserName = QString::fromStdString(a.CurUserName);
    account.PinnedMechanism = QByteArray::fromStdString(a.CurSignin.Mechanism);
    account.CaFile = QString::fromStdString(context_.Shared().CaFile);
    session.SetConfig(config_);
    account.PlainTextAllowed =
        PlainTextLogins(context_.Shared().ConfFile).Answer(server.host.toStdString()).value_or(false);
    signinError_.clear();
    if (a.CurSignin.Kind == SigninKind::Password) {
        account.Kind = SecretKind::Password;
        account.Secret = QString::fromStdString(a.CurPassword);
        return true;
    }
    QByteArray token;
    if (!accessTokens_) {
        signinError_ = QStringLiteral("OAuth sign-in is not available here");
    } else if (accessTokens_->AccessToken(a.AccountRow, renewToken, token, signinError_)) {
        account.Kind = SecretKind::OAuthToken;
        account.Secret = QString::fromLatin1(token);
    }
    return signinError_.isEmpty();
}

QString MailboxSessions::LoginErrorText() const {
    if (!signinError_.isEmpty()) return signinError_;
    QString text = header_.ErrorText();
    if (header_.LastLoginFailure() == Pop3LoginFailure::TokenRejected)
        return text + QStringLiteral("; ") + SignInAgainText(context_.Shared().Account.AccountRow);
    // Another program holds the mailbox: that is no fault of the password.
    if (header_.LastError() == Pop3Client::AuthenticationFailed && InUse(header_))
        text = QStringLiteral("The mailbox is in use by another session; try again later");
    if (header_.LastError() == Pop3Client::AuthenticationFailed && !header_.ReplyLine().isEmpty())
        text += QStringLiteral(": ") + header_.ReplyLine();
    return text;
}

// The server offers no TLS and no answer is stored: ask once (when the face
// can) and remember the answer. True when the login may be tried again in clear.
bool MailboxSessions::AllowPlainTextAfterAsking() {
    const std::string host =
        ParsePop3Server(QString::fromStdString(context_.Shared().Account.CurServer)).host.toStdString();
    PlainTextLogins answers(context_.Shared().ConfFile);
    if (answers.Answer(host).has_value()) return false;
    const std::optional<bool> allowed = context_.View().AskPlainTextLogin(host);
    if (!allowed) return false;
    // Without the answer stored the question comes again next time: say so, and go on.
    context_.ReportSave(answers.Remember(host, *allowed), context_.Shared().ConfFile);
    return *allowed;
}

bool MailboxSessions::LoginHeader() {
    if (!Configure(header_)) return false;
    if (header_.Wait(header_.Open())) return true;
    // The token ran out or was revoked on the way: one fresh token, one more try.
    if (header_.LastLoginFailure() == Pop3LoginFailure::TokenRejected)
        return Configure(header_, true) && header_.Wait(header_.Open());
    if (!IsPlainTextRefusal(header_) || !AllowPlainTextAfterAsking()) return false;
    return Configure(header_) && header_.Wait(header_.Open());
}

void MailboxSessions::FailHeader(const QString& text) {
    const SessionFailure failure = FailureOf(header_);
    state_.Connected = false;
    header_.Close();
    // A sign-in of the account's own (OAuth) failed before any server was asked.
    const StatusText advice =
        signinError_.isEmpty() ? FailureWords(failure) : StatusText{LanguagePart(TextId::FailureWrongPassword)};
    context_.View().ShowFailure(advice, text.toStdString());
}

bool MailboxSessions::OpenHeader(bool openRetrievalToo) {
    context_.ShowStatus(
        {LanguagePart(TextId::Connecting), LiteralPart(context_.Shared().Account.CurUserName)});
    // The header session logs in before the retrieval session starts: a server
    // that allows one session per mailbox gives it to the scan, and the
    // retrieval session's refusal is only logged.
    bool ok = LoginHeader();
    if (openRetrievalToo && !state_.PopOpen && !pop_.IsBusy()) StartRetrievalOpen();
    ok = ok && header_.Wait(header_.Stat());
    if (ok) return true;
    FailHeader(LoginErrorText());
    return false;
}

bool MailboxSessions::ReopenHeader() {
    if (LoginHeader() && header_.Wait(header_.Stat())) return true;
    FailHeader(LoginErrorText());
    return false;
}

void MailboxSessions::HeaderOpened() {
    if (!state_.Connected) {
        state_.MessageCount = header_.MessageCount();
        context_.ShowStatus({LanguagePart(TextId::MessagesBefore),
                             LiteralPart(std::to_string(state_.MessageCount)),
                             LanguagePart(TextId::MessagesAfter)});
    }
    state_.Connected = true;
}

std::string MailboxSessions::AccountKey() const {
    const SelectedAccount& a = context_.Shared().Account;
    return a.CurUserName + '\n' + a.CurServer + '\n' + std::to_string(a.CurPort);
}

bool MailboxSessions::RetrievalWanted() const {
    const MailboxShared& shared = context_.Shared();
    return shared.Settings().SpamLevel >= 2 || (shared.AutoOn && shared.SaveDeleted);
}

bool MailboxSessions::OneSession() const {
    return !oneSessionAccount_.empty() && oneSessionAccount_ == AccountKey();
}

void MailboxSessions::StartRetrievalOpen() {
    if (OneSession()) {  // it would be refused again, or wait for the lock in vain
        retrievalRefused_ = true;
        return;
    }
    state_.Command = PopCommand::Open;
    if (!Configure(pop_)) {
        retrievalRefused_ = true;
        const std::string text = Printable(signinError_.toStdString());
        context_.ShowStatus({LanguagePart(TextId::RetrievalFailed), LiteralPart(text)});
        context_.WriteLog(context_.ErrorEvent(), text);
        return;
    }
    pop_.Open();  // a refusal (busy, already connected) changes nothing here
}

bool MailboxSessions::WaitForRetrievalOpen() {
    if (pop_.IsBusy() && state_.Command == PopCommand::Open) pop_.Wait();
    return pop_.IsLoggedIn();
}

bool MailboxSessions::OpenRetrievalAndWait() {
    if (!pop_.IsBusy()) StartRetrievalOpen();
    return WaitForRetrievalOpen();
}

bool MailboxSessions::ListRetrieval() {
    state_.Command = PopCommand::List;
    return pop_.Wait(pop_.ListAll());
}

bool MailboxSessions::TakeRetrievalGreeted() {
    const bool greeted = retrievalGreeted_;
    retrievalGreeted_ = false;
    return greeted;
}

MailboxSessions::QuitResult MailboxSessions::QuitBoth() {
    QuitResult result;
    result.HeaderFailure = "the connection was lost";
    if (header_.IsLoggedIn()) {
        result.HeaderOk = header_.Wait(header_.Quit());
        result.HeaderFailure = QuitFailure(header_);
    } else {
        header_.Close();
    }
    state_.Connected = false;
    state_.PopOpen = false;
    result.RetrievalFailure = "the connection was lost";
    if (pop_.IsLoggedIn()) {
        quittingRetrieval_ = true;
        result.RetrievalOk = pop_.Wait(pop_.Quit());
        quittingRetrieval_ = false;
        result.RetrievalFailure = QuitFailure(pop_);
    } else {
        pop_.Close();
    }
    return result;
}

// ---- requests

bool MailboxSessions::RunEach(Pop3Client& session, const QList<Pop3Client::Request>& requests,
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
            if (reply.Error == Pop3Client::Cancelled) return;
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

bool MailboxSessions::ListHeaderIds() {
    if (headerIdsListed_) return true;
    if (!header_.Wait(header_.UidlAll())) {
        // "-ERR": the server has no ids to give. A malformed listing or a lost
        // connection says nothing about that: ids are then asked one by one.
        const bool refused = header_.LastError() == Pop3Client::ServerError &&
                             header_.ReplyLine().startsWith(QLatin1String("-ERR"));
        if (refused)
            for (int n = 1; n <= header_.MessageCount(); ++n)
                NoteHeaderIdRefused(n, Pop3Client::ServerError);
        return false;
    }
    TakeHeaderIds(header_.LastReply().UniqueIds);
    return true;
}

void MailboxSessions::TakeHeaderIds(const QList<Pop3UniqueIdEntry>& listing) {
    for (const Pop3UniqueIdEntry& entry : listing)
        headerIds_[entry.Number] = entry.Id;
    headerIdsListed_ = true;
}

bool MailboxSessions::ListHeaderIdsWithSizes() {
    if (headerIdsListed_ || !header_.IsPipelining()) return false;
    // The ids are taken as they come: the client's last reply is LIST's.
    bool sizes = false;
    header_.Wait(header_.Run({Pop3Client::Request::UidlAll(), Pop3Client::Request::ListAll()},
                             [&](const Pop3Client::Reply& reply) {
                                 if (!reply.Ok()) return;
                                 if (reply.Request.Command == Pop3Client::Command::UidlAll)
                                     TakeHeaderIds(reply.UniqueIds);
                                 else
                                     sizes = true;
                             }));
    return sizes;
}

std::unordered_set<std::string> MailboxSessions::ListedIds() const {
    std::unordered_set<std::string> ids;
    if (!headerIdsListed_) return ids;
    for (const auto& [number, id] : headerIds_)
        ids.insert(id.toStdString());
    return ids;
}

void MailboxSessions::LearnIds(const std::vector<int>& numbers) {
    QList<Pop3Client::Request> requests;
    for (const int n : numbers)
        if (!headerIds_.count(n) && !headerNoId_.count(n)) requests.append(Pop3Client::Request::Uidl(n));
    RunEach(header_, requests, [this](const Pop3Client::Reply& reply) {
        if (reply.Ok())
            headerIds_[reply.Request.Number] = reply.UniqueId;
        else
            NoteHeaderIdRefused(reply.Request.Number, reply.Error);
    });
    requests.clear();
    for (const int n : numbers)
        if (headerIds_.count(n) && !popIds_.count(n)) requests.append(Pop3Client::Request::Uidl(n));
    // More than one to learn: the retrieval session's whole listing, once per
    // login, in one round trip; UIDL n only for what it did not give.
    if (requests.size() > 1 && !popIdsListed_ && pop_.IsLoggedIn()) {
        popIdsListed_ = true;
        if (pop_.Wait(pop_.UidlAll())) {
            for (const Pop3UniqueIdEntry& entry : pop_.LastReply().UniqueIds)
                popIds_[entry.Number] = entry.Id;
            requests.removeIf([this](const Pop3Client::Request& r) { return popIds_.count(r.Number) > 0; });
        }
    }
    RunEach(pop_, requests, [this](const Pop3Client::Reply& reply) {
        if (reply.Ok()) popIds_[reply.Request.Number] = reply.UniqueId;
    });
}

bool MailboxSessions::KnownSameMail(int number) const {
    if (!pop_.IsLoggedIn()) return false;
    const auto header = headerIds_.find(number);
    const auto pop = popIds_.find(number);
    return header != headerIds_.end() && pop != popIds_.end() && header->second == pop->second;
}

bool MailboxSessions::RetrievalHasSameMail(int number) {
    if (!pop_.IsLoggedIn()) return false;
    const std::optional<QByteArray> headerId = UniqueIdOf(header_, headerIds_, number);
    return headerId && UniqueIdOf(pop_, popIds_, number) == headerId;
}

std::optional<QByteArray> MailboxSessions::UniqueIdOf(Pop3Client& session, std::map<int, QByteArray>& ids,
                                                      int number) {
    if (const auto known = ids.find(number); known != ids.end()) return known->second;
    if (!session.Wait(session.Uidl(number))) {
        if (&session == &header_) NoteHeaderIdRefused(number, session.LastError());
        return std::nullopt;
    }
    return ids[number] = session.LastReply().UniqueId;
}

// Only a "-ERR" says the server has no id to give; a lost connection says nothing.
void MailboxSessions::NoteHeaderIdRefused(int number, Pop3Client::Error error) {
    if (error != Pop3Client::ServerError) return;
    headerNoId_.insert(number);
    context_.NoteOnce("The server " + context_.Shared().Account.CurServer +
                      " answers UIDL with -ERR: whole mails are read through the header session");
}

std::string MailboxSessions::KnownId(int number) const {
    const auto id = headerIds_.find(number);
    return id == headerIds_.end() ? std::string() : id->second.toStdString();
}

// ---- events

void MailboxSessions::OnHeaderConnectionFailed() {
    context_.ShowStatus({LanguagePart(TextId::ConnectionFailed)});
    state_.Connected = false;
}

void MailboxSessions::OnHeaderCommandFailed() {
    context_.ShowStatus({LanguagePart(TextId::SessionFailed)});
}

void MailboxSessions::OnHeaderReset() {
    context_.ShowStatus({LanguagePart(TextId::SessionReset)});
}

void MailboxSessions::OnRetrievalConnected() {
    state_.PopOpen = true;
    retrievalGreeted_ = true;
}

// The retrieval session's login was refused while the header session, with
// the same password, is in: the server refuses a second session.
bool MailboxSessions::SecondLoginRefused(int error) const {
    if (error != Pop3Client::AuthenticationFailed) return false;
    if (InUse(pop_)) return true;
    return header_.IsLoggedIn() && pop_.LastResponseCode() != Pop3ResponseCode::Auth;
}

// Every failure of the retrieval session is logged: the autopilot reads it there.
void MailboxSessions::OnRetrievalRequestDone(int error, const QString& errorText) {
    if (error == Pop3Client::Aborted)  // closed by us (Disconnect, the end of a cycle): no failure
        return;
    if (quittingRetrieval_) return;  // the delete run judges the QUIT by the mails it carried
    if (error != Pop3Client::NoError) {
        if (state_.Command == PopCommand::Open) retrievalRefused_ = true;
        if (state_.Command == PopCommand::Open && SecondLoginRefused(error)) {
            oneSessionAccount_ = AccountKey();
            context_.NoteOnce("The server " + context_.Shared().Account.CurServer +
                              " allows one session per mailbox (" + pop_.ReplyLine().toStdString() +
                              "): the header session does all the work");
            return;
        }
        // A refused login names the server's reason (a locked mailbox, for one).
        QString reason = errorText;
        if (error == Pop3Client::AuthenticationFailed && !pop_.ReplyLine().isEmpty())
            reason += QStringLiteral(": ") + pop_.ReplyLine();
        const std::string text = reason.toStdString();
        SessionFailure failure = FailureOf(pop_);
        failure.Error = static_cast<Pop3Client::Error>(error);
        if (WantsWords(failure)) {
            // In words, the session's own text after them.
            StatusText words = FailureWords(failure);
            words.push_back(LiteralPart(" (" + text + ")"));
            context_.ShowStatus(words);
        } else {
            context_.ShowStatus({LanguagePart(TextId::RetrievalFailed), LiteralPart(text)});
        }
        context_.WriteLog(context_.ErrorEvent(), text);
        return;
    }
    if (state_.Command == PopCommand::Open) {
        retrievalRefused_ = false;
        state_.Command = PopCommand::None;
        state_.PopOpen = true;
    }
}
