#pragma once
// What the mailbox, the autopilot and the re-sort report, shown in the main
// window: status texts, the progress bar, the "Clean mails" / "Disconnect"
// face, errors (in words, with what to try) and the message read.

#include <QString>

#include "classify/resort.h"
#include "mailbox/mailboxview.h"
#include "ui/ratelimit.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class TForm1;
class Veltrix;

class MailboxPresenter : public MailboxView, public ResortReport {
public:
    // The window's controls the reports change.
    struct Controls {
        QProgressBar* Progress;
        QPushButton* StopScanButton;
        QToolButton* ConnectButton;
        QLabel* ConnLabel;
        QFrame* DisconnectPanel;
        QPushButton* DelSelButton;
        QLabel* Levelhelp;
    };

    MailboxPresenter(TForm1& window, Veltrix& app, const Controls& controls);

    // MailboxView
    void ShowStatus(const ::StatusText& text) override;
    void ShowScanPosition(int number, int count) override;
    void ShowProgress(int maximum) override;
    void StepProgress() override;
    void HideProgress() override;
    void ShowConnectFace(ConnectFace face) override;
    void ShowDeleteButton(bool shown) override;
    void ShowError(const std::string& text) override;
    void ShowFailure(const ::StatusText& advice, const std::string& detail) override;
    void ShowUnattendedError(const ::StatusText& advice, const std::string& detail) override;
    void OpenAccountEditor() override;
    void ResetSelections() override;
    void ShowRetrievedMessage(bool inWebView) override;
    void OpenFolder(const std::string& path) override;
    std::optional<bool> AskPlainTextLogin(const std::string& host) override;

    // ResortReport
    void ShowLevelHelp(int languageText) override;
    void ShowRowsCollected(int count) override;
    void ShowResorted(int changedGrid) override;

private:
    QString Joined(const ::StatusText& text) const;  // the language texts and the literals, printable
    TForm1& window_;
    Veltrix& app_;
    Controls controls_;
    // The scan's position and the bar's steps come once a mail; they are shown at a rate.
    QString position_;
    RateLimit positionShown_;
    int steps_ = 0;
    RateLimit stepsShown_;
};
