/*
 * Sorts a failed POP3 session into one advice text, first by its error code and login failure and
 * then by words found in the server's or the socket's text. FailureOf takes that failure from a
 * client, and ShowSessionFailure decides through WantsWords whether the view gets the advice with
 * the raw text as detail or the raw text alone.
 */
#include "mailbox/failureadvice.h"

#include <algorithm>
#include <cctype>

namespace {

bool Mentions(const std::string& text, const char* word) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A plain substring test on the lower-cased text, so the word must be given in lower case.
    return lower.find(word) != std::string::npos;
}

// A connection that never reached the login: the socket's text is all there
// is to tell the causes apart (Qt's socket errors name them in these words).
TextId ConnectionAdvice(const std::string& text) {
    // Checked in this order, so the first match wins: a text naming both "ssl" and "timed out" is
    // a certificate failure.
    if (Mentions(text, "host not found") || Mentions(text, "name or service not known") ||
        Mentions(text, "temporary failure in name resolution"))
        return TextId::FailureServerNotFound;
    if (Mentions(text, "refused")) return TextId::FailureRefused;
    if (Mentions(text, "certificate") || Mentions(text, "tls") || Mentions(text, "ssl") ||
        Mentions(text, "handshake"))
        return TextId::FailureCertificate;
    if (Mentions(text, "timed out")) return TextId::FailureSilent;
    return TextId::FailureOther;
}

}  // namespace

TextId FailureAdvice(const SessionFailure& failure) {
    // A server's in-use reply code outranks every error kind.
    if (failure.InUse) return TextId::FailureLocked;
    switch (failure.Error) {
        case Pop3Client::AuthenticationFailed:
            // A mailbox lock the server reports as a failed login is told as locked, not as a
            // wrong password.
            if (Mentions(failure.Text, "in use") || Mentions(failure.Text, "lock")) return TextId::FailureLocked;
            // No login failure recorded: the account had no user name or password.
            return !failure.Login || failure.Login == Pop3LoginFailure::Refused ||
                           failure.Login == Pop3LoginFailure::TokenRejected
                       ? TextId::FailureWrongPassword
                       : TextId::FailureOther;
        case Pop3Client::ConnectionFailed:
            // A server without TLS is no certificate problem.
            if (failure.Login == Pop3LoginFailure::NoTls || failure.Login == Pop3LoginFailure::StlsRefused)
                return TextId::FailureOther;
            return ConnectionAdvice(failure.Text);
        case Pop3Client::ConnectionTimedOut:
        case Pop3Client::Timeout:
        case Pop3Client::TooSlow:
        case Pop3Client::ConnectionLost:
            return TextId::FailureSilent;
        case Pop3Client::ServerError:
            // Here the server's text is searched for "in-use" with a hyphen, where a failed login
            // is searched for "in use".
            return Mentions(failure.Text, "in-use") || Mentions(failure.Text, "lock") ? TextId::FailureLocked
                                                                                      : TextId::FailureOther;
        default:
            return TextId::FailureOther;
    }
}

SessionFailure FailureOf(const Pop3Client& session) {
    // A snapshot of the client's last request: the error, login failure, reply code, text and
    // configured timeout.
    return {.Error = session.LastError(),
            .Login = session.LastLoginFailure(),
            .InUse = session.LastResponseCode() == Pop3ResponseCode::InUse,
            .Text = session.ErrorText().toStdString(),
            .TimeoutMs = session.Config().TimeoutMs};
}

StatusText FailureWords(const SessionFailure& failure) {
    if (failure.Error == Pop3Client::Timeout && failure.TimeoutMs > 0) {
        // 1500 ms gives (1500 + 999) / 1000 = 2 seconds, and 200 ms gives 1.
        const int seconds = (failure.TimeoutMs + 999) / 1000;  // a timeout under a second reads "1"
        return {LanguagePart(TextId::NoAnswerBefore), LiteralPart(std::to_string(seconds)),
                LanguagePart(TextId::NoAnswerAfter)};
    }
    // Any other failure, and a timeout with no positive timeout set, gives the advice text alone.
    return {LanguagePart(FailureAdvice(failure))};
}

bool WantsWords(const SessionFailure& failure) {
    return failure.Error == Pop3Client::Timeout || failure.Error == Pop3Client::TooSlow ||
           FailureAdvice(failure) == TextId::FailureLocked;
}

void ShowSessionFailure(MailboxView& view, const SessionFailure& failure) {
    if (WantsWords(failure))
        view.ShowFailure(FailureWords(failure), failure.Text);
    else
        view.ShowError(failure.Text);
}
