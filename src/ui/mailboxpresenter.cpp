#include "ui/mailboxpresenter.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

#include "app/veltrix.h"
#include "classify/mailtext.h"
#include "ui/displaytext.h"
#include "ui/mainwindow.h"
#include "ui/msgwindow.h"

MailboxPresenter::MailboxPresenter(TForm1& window, Veltrix& app, const Controls& controls)
    : window_(window), app_(app), controls_(controls) {}

// ---------------------------------------------------------------- mailbox

void MailboxPresenter::ShowStatus(const ::StatusText& text) {
    QString joined;
    for (const StatusPart& part : text)
        joined += part.Text != TextId::None ? window_.LanguageText(part.Text) : DisplayText(part.Literal);
    window_.ShowStatus(joined);
}

void MailboxPresenter::ShowProgress(int maximum) {
    QProgressBar* progress = controls_.Progress;
    progress->setRange(0, std::max(maximum, 1));
    progress->setValue(0);
    progress->setFixedWidth(std::clamp(maximum * 15, 15, 350));
    progress->show();
    controls_.StopScanButton->setVisible(app_.Box().ScanRunning());
}

void MailboxPresenter::StepProgress() {
    QProgressBar* progress = controls_.Progress;
    progress->setValue(std::min(progress->value() + 1, progress->maximum()));
}

void MailboxPresenter::HideProgress() {
    controls_.Progress->hide();
    controls_.StopScanButton->hide();
}

void MailboxPresenter::ShowConnectFace(ConnectFace face) {
    controls_.ConnectButton->setVisible(face == ConnectFace::CleanMails);
    controls_.ConnLabel->setVisible(face == ConnectFace::CleanMails);
    controls_.DisconnectPanel->setVisible(face == ConnectFace::Disconnect);
    controls_.StopScanButton->setVisible(app_.Box().ScanRunning());
}

void MailboxPresenter::ShowDeleteButton(bool shown) {
    controls_.DelSelButton->setVisible(shown);
}

void MailboxPresenter::ShowError(const std::string& text) {
    window_.ShowError(DisplayText(text));
}

// The advice first, the server's own words below it (printable) for whoever
// asks the provider; the status line keeps the advice.
void MailboxPresenter::ShowFailure(TextId advice, const std::string& detail) {
    const QString words = window_.LanguageText(advice);
    window_.ShowStatus(words);
    window_.ShowError(words + QStringLiteral("\n\n") + DisplayText(detail));
}

// The autopilot's errors wait for nobody: the status line only (the log has the row).
void MailboxPresenter::ShowUnattendedError(TextId advice, const std::string& detail) {
    const QString words = DisplayText(detail);
    window_.ShowStatus(advice == TextId::None ? words
                                              : window_.LanguageText(advice) + QStringLiteral(" (") + words +
                                                    QStringLiteral(")"));
}

void MailboxPresenter::OpenAccountEditor() {
    window_.OpenAccountEditor();
}

void MailboxPresenter::ResetSelections() {
    window_.ResetSelections();
}

void MailboxPresenter::ShowRetrievedMessage(bool inWebView) {
    TFormMsg* message = window_.MessageWindow();
    message->SetMessageText(QByteArray::fromStdString(JoinMessageLines(app_.Box().MessageText())));
    if (inWebView) message->ShowFile(message->MessageFile());
    if (window_.StatusText() == window_.LanguageText(TextId::FetchingForReading))
        window_.ShowStatus(QString());
}

void MailboxPresenter::OpenFolder(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::optional<bool> MailboxPresenter::AskPlainTextLogin(const std::string& host) {
    return window_.QuestionDisplay(QStringLiteral("The server %1 offers no encrypted connection. "
                                                  "Send your password to it unencrypted?")
                                       .arg(DisplayText(host)));
}

// ---------------------------------------------------------------- re-sort

void MailboxPresenter::ShowLevelHelp(int languageText) {
    controls_.Levelhelp->setText(window_.LanguageText(languageText));
}

// Every row is collected for a re-sort; what the user wants to know is how
// many mails changed grid.
void MailboxPresenter::ShowRowsCollected(int /*count*/) {}

void MailboxPresenter::ShowResorted(int changedGrid) {
    window_.ShowStatus(window_.LanguageText(TextId::MovedToList) + QString::number(changedGrid) +
                       window_.LanguageText(TextId::CountAfter));
}
