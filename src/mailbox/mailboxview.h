#pragma once
// How the mailbox layer talks to its face (the window or the command line). The
// core never touches a widget; every call has a do-nothing default so a face
// implements only what it shows.

#include "i18n/textids.h"

#include <optional>
#include <string>
#include <vector>

// One piece of a status-bar text: language text `Text` unless it is None, else `Literal`.
struct StatusPart {
    TextId Text = TextId::None;
    std::string Literal;
};
// The pieces are joined without separators.
using StatusText = std::vector<StatusPart>;

inline StatusPart LanguagePart(TextId text) {
    return {text, {}};
}
inline StatusPart LiteralPart(std::string text) {
    return {TextId::None, std::move(text)};
}

// The face of the "Clean mails" / "Disconnect" button.
enum class ConnectFace {
    CleanMails,  // ConnectPanel shown
    Disconnect,  // DisconnectPanel shown
    Hidden,      // neither (after an autopilot cycle)
};

class MailboxView {
public:
    virtual ~MailboxView() = default;

    virtual void ShowStatus(const StatusText& /*text*/) {}
    // The scan reads mail `number` of `count`: a status text that comes once a
    // mail, which a face may show less often than it comes.
    virtual void ShowScanPosition(int number, int count) {
        ShowStatus({LanguagePart(TextId::ReadingBefore), LiteralPart(std::to_string(number)),
                    LanguagePart(TextId::ReadingOf), LiteralPart(std::to_string(count))});
    }
    // Progress bar with `maximum` steps (the window makes it 15 px a step, at most 350).
    virtual void ShowProgress(int /*maximum*/) {}
    virtual void StepProgress() {}
    virtual void HideProgress() {}
    virtual void ShowConnectFace(ConnectFace /*face*/) {}
    virtual void ShowDeleteButton(bool /*shown*/) {}
    // The general error display.
    virtual void ShowError(const std::string& /*text*/) {}
    // A session failed (it could not be opened, or its server stopped
    // answering): `advice` says in words what went wrong and what to try,
    // `detail` is the program's or the server's own text (not yet made
    // printable). A face that shows no advice shows the detail alone.
    virtual void ShowFailure(const StatusText& /*advice*/, const std::string& detail) { ShowError(detail); }
    // An error of an unattended cycle (empty advice for an error without one):
    // nobody may have to answer it, the cycle goes on or ends by itself. A face
    // whose errors never wait (the command line) shows it as any error.
    virtual void ShowUnattendedError(const StatusText& /*advice*/, const std::string& detail) { ShowError(detail); }
    // The account still holds the placeholder address: open the account editor.
    virtual void OpenAccountEditor() {}
    // Word picker emptied and hidden, selection display of both grids off.
    virtual void ResetSelections() {}
    // A retrieval for reading or checking ended: show it in the message window,
    // in the web view (msg.eml) when `inWebView`, else as text.
    virtual void ShowRetrievedMessage(bool /*inWebView*/) {}
    virtual void OpenFolder(const std::string& /*path*/) {}
    // The server offers no TLS: may the password go to `host` in plain text?
    // nullopt when this face cannot ask (the command line, the autopilot).
    virtual std::optional<bool> AskPlainTextLogin(const std::string& /*host*/) { return std::nullopt; }
};
