#pragma once
// A session that could not be opened, put in words: which of the usual causes
// it was (the password, the server's name, a refused or silent connection, the
// certificate, a mailbox in use) and so what the user can try. The server's or
// the socket's own text stays with it as the detail.

#include "i18n/textids.h"
#include "mailbox/mailboxview.h"
#include "pop3/pop3client.h"

#include <optional>
#include <string>

struct SessionFailure {
    Pop3Client::Error Error = Pop3Client::NoError;
    std::optional<Pop3LoginFailure> Login;  // how the login failed, when it got that far
    bool InUse = false;                     // the server said another session holds the mailbox
    std::string Text;                       // the error text as the client left it
    int TimeoutMs = 0;                      // the session's inactivity timeout
};

// The language text that explains the failure and says what to try.
TextId FailureAdvice(const SessionFailure& failure);

// How the session's last request failed.
SessionFailure FailureOf(const Pop3Client& session);

// The advice as a status text: a server that left a request unanswered is
// told with the seconds it was given.
StatusText FailureWords(const SessionFailure& failure);

// A failure in the middle of a session whose own text ("426 Timeout", a
// server's "-ERR [IN-USE] ...") says too little: the server stopped answering
// or answered too slowly, or another program holds the mailbox.
bool WantsWords(const SessionFailure& failure);

// A session's failure on the face: in words when WantsWords (the session's
// text follows as the detail), else the session's text alone.
void ShowSessionFailure(MailboxView& view, const SessionFailure& failure);
