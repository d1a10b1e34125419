#pragma once
// The two POP3 sessions of one mailbox. The header session logs in, counts the
// messages and carries the scan's TOP and LIST, DELE, RSET and QUIT; the
// retrieval session, opened beside it, fetches whole messages and repeats
// each DELE. Every login is configured here, from the selected account.
//
// Each session numbers the messages at its own login, so the two may call
// different mails n (one logged in later, after another client deleted some).
// The UIDL of a number, learnt per login, is how the mailbox tells whether n
// is the same mail on both.

#include "mailbox/mailboxcontext.h"
#include "pop3/pop3client.h"

#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class AccessTokenSource;

class MailboxSessions : public QObject {
public:
    explicit MailboxSessions(MailboxContext& context);

    // Timeouts, limits and pipelining of both sessions, from the next login on.
    void SetConfig(const Pop3Config& config) { config_ = config; }
    // Where an OAuth account's access token comes from; without it such an account cannot log in.
    void SetAccessTokens(AccessTokenSource& tokens) { accessTokens_ = &tokens; }

    Pop3Client& Header() { return header_; }
    Pop3Client& Retrieval() { return pop_; }
    const Pop3Client& Retrieval() const { return pop_; }

    // --- the header session

    // Logs the header session in and takes STAT; with openRetrievalToo the
    // retrieval session's open starts right after the login. False after a
    // failure, which has been shown; the session is closed then.
    bool OpenHeader(bool openRetrievalToo);
    // Logs the header session in again (a scan's refresh), STAT included.
    bool ReopenHeader();
    // The header session is open: takes the message count (the first time)
    // and says so.
    void HeaderOpened();

    // --- the retrieval session

    // It has work: the scan reads whole texts (spam level 2 and up), or the
    // autopilot keeps a backup copy of each deletion. Otherwise it is opened
    // only to read a mail for the window.
    bool RetrievalWanted() const;

    // Starts its login (it completes later); a refusal (busy, already
    // connected) changes nothing.
    void StartRetrievalOpen();
    // Waits for the login under way, if any. True when it is logged in.
    bool WaitForRetrievalOpen();
    // Opens it (unless a login is under way) and waits. True when logged in.
    bool OpenRetrievalAndWait();
    // LIST, to keep it in use.
    bool ListRetrieval();
    // True when it received a greeting since the last call.
    bool TakeRetrievalGreeted();
    // Its last login failed (a maildrop locked for one session, say), or it is
    // not opened beside a server that allows one session: the header session
    // then fetches texts itself.
    bool RetrievalRefused() const { return retrievalRefused_; }
    // The server refused the retrieval session's login while the header
    // session was in ("-ERR [IN-USE]" of RFC 2449, or any refusal of a second
    // login with the password that just worked): it allows one session per
    // mailbox, and this run works on the header session alone from then on.
    bool OneSession() const;

    // How QUIT went on both sessions (header first); both are closed after.
    struct QuitResult {
        bool HeaderOk = false;         // the header session's QUIT was answered "+OK"
        bool RetrievalOk = false;      // the retrieval session's was
        std::string HeaderFailure;     // why the header session's deletions did not happen
        std::string RetrievalFailure;  // and the retrieval session's
    };
    // A failing QUIT of the retrieval session is not logged here: whether it
    // lost a deletion depends on what the header session's QUIT carried out.
    QuitResult QuitBoth();

    // --- requests

    // Runs the requests as one batch (pipelined when the server allows it).
    // After a request fails, the ones after it run again as a new batch while
    // the session stays logged in, so every request gets its own answer, as
    // when they go one at a time. onReply sees every answered request, in
    // order. True when all succeeded.
    bool RunEach(Pop3Client& session, const QList<Pop3Client::Request>& requests,
                 const std::function<void(const Pop3Client::Reply&)>& onReply);

    // One UIDL listing on the header session: the id of every mail at once,
    // asked once per login. True when the server gave it; a "-ERR" (a server
    // without UIDL) marks every mail as one without an id.
    bool ListHeaderIds();
    // UIDL and LIST in one round trip, when the server pipelines and this
    // login's ids are not listed yet. True when LIST's sizes came (in
    // Header().LastReply().Sizes); ids that came are taken as ListHeaderIds
    // takes them, and what did not come is left to the one-at-a-time calls.
    bool ListHeaderIdsWithSizes();
    // The ids of the header session's listing (empty without one).
    std::unordered_set<std::string> ListedIds() const;

    // Learns the UIDL of each number on the header session, then on the
    // retrieval session for those the header session knows.
    void LearnIds(const std::vector<int>& numbers);
    // n is the same mail on both sessions, by the UIDLs learnt so far.
    bool KnownSameMail(int number) const;
    // The same, asking UIDL where it is not known yet; no UIDL, or an error,
    // counts as different.
    bool RetrievalHasSameMail(int number);
    // The header session's UIDL of n, empty when not known.
    std::string KnownId(int number) const;
    // The header session answered UIDL n with "-ERR" (a server without UIDL):
    // nothing can show that the retrieval session's n is this mail, so the
    // header session reads it itself.
    bool HeaderHasNoId(int number) const { return headerNoId_.count(number) > 0; }
    void RememberHeaderId(int number, const QByteArray& id) { headerIds_[number] = id; }

private:
    // Gives the session the account's server and secret (for an OAuth account a
    // token good for now; renewToken: the server refused the last one). False,
    // with signinError_, when there is no token to log in with.
    bool Configure(Pop3Client& session, bool renewToken = false);
    bool LoginHeader();
    // Why the header session's login failed, in words.
    QString LoginErrorText() const;
    bool AllowPlainTextAfterAsking();
    void FailHeader(const QString& text);
    std::string AccountKey() const;
    bool SecondLoginRefused(int error) const;
    std::optional<QByteArray> UniqueIdOf(Pop3Client& session, std::map<int, QByteArray>& ids, int number);
    void NoteHeaderIdRefused(int number, Pop3Client::Error error);
    void TakeHeaderIds(const QList<Pop3UniqueIdEntry>& listing);

    void OnHeaderConnectionFailed();
    void OnHeaderCommandFailed();
    void OnHeaderReset();
    void OnRetrievalConnected();
    void OnRetrievalRequestDone(int error, const QString& errorText);

    MailboxContext& context_;
    MailboxState& state_;
    Pop3Config config_;
    AccessTokenSource* accessTokens_ = nullptr;
    QString signinError_;  // why the last Configure found no access token
    Pop3Client header_;
    Pop3Client pop_;
    // UIDL answers by message number, each for its own session's login only.
    std::map<int, QByteArray> headerIds_;
    std::map<int, QByteArray> popIds_;
    std::set<int> headerNoId_;  // refused by the header session's UIDL n
    bool headerIdsListed_ = false;  // this login's UIDL listing came
    bool popIdsListed_ = false;     // the retrieval session's listing was asked for this login
    bool retrievalGreeted_ = false;
    bool retrievalRefused_ = false;
    bool quittingRetrieval_ = false;  // QuitBoth waits for the retrieval session's QUIT
    std::string oneSessionAccount_;   // the account whose server allows one session
};
