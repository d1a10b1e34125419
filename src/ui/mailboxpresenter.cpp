/*
 * Implements the core's MailboxView and ResortReport for the main window, turning reports into
 * status texts, progress bar changes, button visibility and error boxes. Texts built from language
 * ids go through ShowLanguageStatus as composers, so they can be built again later. The scan
 * position and the progress steps arrive once per mail, so each one is passed through a RateLimit.
 * The first and last values are requested at once, and Reset cancels what is waiting when a newer
 * text or the end of the progress replaces it.
 */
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
#include "ui/accountarea.h"
#include "ui/gridarea.h"
#include "ui/mainwindow.h"
#include "ui/msgwindow.h"

MailboxPresenter::MailboxPresenter(TForm1& window, Veltrix& app, const Controls& controls)
    : window_(window),
      app_(app),
      controls_(controls),
      positionShown_([this] { window_.ShowStatus(position_); }),
      stepsShown_([this] { controls_.Progress->setValue(std::min(steps_, controls_.Progress->maximum())); }) {
}

// ---------------------------------------------------------------- mailbox

QString MailboxPresenter::Joined(const ::StatusText& text) const {
    // Each part is either a language text, when it has a TextId, or its literal made printable;
    // the parts are joined with nothing between them.
    QString joined;
    for (const StatusPart& part : text)
        joined += part.Text != TextId::None ? window_.LanguageText(part.Text) : DisplayText(part.Literal);
    return joined;
}

void MailboxPresenter::ShowStatus(const ::StatusText& text) {
    positionShown_.Reset();  // a position still waiting is older than this text
    window_.ShowLanguageStatus([this, text] { return Joined(text); });
}

void MailboxPresenter::ShowScanPosition(int number, int count) {
    position_ = window_.LanguageText(TextId::ReadingBefore) + QString::number(number) +
                window_.LanguageText(TextId::ReadingOf) + QString::number(count);
    // The last position (number equal to or above count) is requested at once, so the final count
    // is not held back by the rate.
    positionShown_.Request(number >= count);
}

void MailboxPresenter::ShowProgress(int maximum) {
    QProgressBar* progress = controls_.Progress;
    stepsShown_.Reset();
    steps_ = 0;
    // A maximum of 0 would give a range of 0..0, which Qt draws as a busy indicator; at least 1
    // keeps it an ordinary bar.
    progress->setRange(0, std::max(maximum, 1));
    progress->setValue(0);
    // The bar grows 15 pixels per step, from 15 to 350 pixels. For example, 10 steps give 150
    // pixels, 30 steps give 350, and 0 steps give 15.
    progress->setFixedWidth(std::clamp(maximum * 15, 15, 350));
    progress->show();
    // "Stop" is offered only while the core reports a running scan.
    controls_.StopScanButton->setVisible(app_.Box().ScanRunning());
}

// The first step and the last show at once, the ones between at a rate.
void MailboxPresenter::StepProgress() {
    ++steps_;
    stepsShown_.Request(steps_ == 1 || steps_ >= controls_.Progress->maximum());
}

void MailboxPresenter::HideProgress() {
    // Both limits are reset when the bar goes, together with the bar and the Stop button.
    stepsShown_.Reset();
    positionShown_.Reset();
    controls_.Progress->hide();
    controls_.StopScanButton->hide();
}

void MailboxPresenter::ShowConnectFace(ConnectFace face) {
    // The "Clean mails" button and its caption show together for CleanMails; the disconnect panel
    // shows only for Disconnect.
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
void MailboxPresenter::ShowFailure(const ::StatusText& advice, const std::string& detail) {
    window_.ShowLanguageStatus([this, advice] { return Joined(advice); });
    window_.ShowError(Joined(advice) + QStringLiteral("\n\n") + DisplayText(detail));
}

// The autopilot's errors wait for nobody: the status line only (the log has the row).
void MailboxPresenter::ShowUnattendedError(const ::StatusText& advice, const std::string& detail) {
    const QString words = DisplayText(detail);
    // With no advice, only the server's words are shown, as plain status text. Otherwise it reads
    // as the advice followed by the words in brackets.
    if (advice.empty()) return window_.ShowStatus(words);
    window_.ShowLanguageStatus(
        [this, advice, words] { return Joined(advice) + QStringLiteral(" (") + words + QStringLiteral(")"); });
}

void MailboxPresenter::OpenAccountEditor() {
    window_.Accounts().OpenEditor();
}

void MailboxPresenter::ResetSelections() {
    window_.Grids().ResetSelections();
}

void MailboxPresenter::ShowRetrievedMessage(bool inWebView) {
    TFormMsg* message = window_.MessageWindow();
    // The message window gets the core's message lines joined into one byte string; it is opened
    // in the web view only when asked.
    message->SetMessageText(QByteArray::fromStdString(JoinMessageLines(app_.Box().MessageText())));
    if (inWebView) message->ShowFile(message->MessageFile());
    // Clears the status only if it still says the mail is being fetched, so a newer status text
    // stays.
    if (window_.StatusText() == window_.LanguageText(TextId::FetchingForReading))
        window_.ShowStatus(QString());
}

void MailboxPresenter::OpenFolder(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::optional<bool> MailboxPresenter::AskPlainTextLogin(const std::string& host) {
    // The host is made printable and put into the question's %1 place; the answer is whatever
    // QuestionDisplay returns, which may be empty.
    return window_.QuestionDisplay(
        window_.LanguageText(TextId::PlainTextLoginQuestion).arg(DisplayText(host)));
}

// ---------------------------------------------------------------- re-sort

void MailboxPresenter::ShowLevelHelp(int languageText) {
    controls_.Levelhelp->setText(window_.LanguageText(languageText));
}

// Every row is collected for a re-sort; what the user wants to know is how
// many mails changed grid.
void MailboxPresenter::ShowRowsCollected(int /*count*/) {}

void MailboxPresenter::ShowResorted(int changedGrid) {
    // Composed as the MovedToList text, then the number of mails that changed grid, then the
    // CountAfter text.
    window_.ShowLanguageStatus([this, changedGrid] {
        return window_.LanguageText(TextId::MovedToList) + QString::number(changedGrid) +
               window_.LanguageText(TextId::CountAfter);
    });
}
