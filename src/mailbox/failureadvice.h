#pragma once
// A session that could not be opened, put in words: which of the usual causes
// it was (the password, the server's name, a refused or silent connection, the
// certificate, a mailbox in use) and so what the user can try. The server's or
// the socket's own text stays with it as the detail.

#include "i18n/textids.h"
#include "pop3/pop3client.h"

#include <optional>
#include <string>

struct SessionFailure {
    Pop3Client::Error Error = Pop3Client::NoError;
    std::optional<Pop3LoginFailure> Login;  // how the login failed, when it got that far
    bool InUse = false;                     // the server said another session holds the mailbox
    std::string Text;                       // the error text as the client left it
};

// The language text that explains the failure and says what to try.
TextId FailureAdvice(const SessionFailure& failure);
