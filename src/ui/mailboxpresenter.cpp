#include "ui/mailboxpresenter.h"

#include <QDesktopServices>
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
#include "ui/trayicon.h"

MailboxPresenter::MailboxPresenter(TForm1& window, Veltrix& app) : window_(window), app_(app) {}

bool MailboxPresenter::TakeBrakeShown() {
    return std::exchange(brakeShown_, false);
}

// ---------------------------------------------------------------- mailbox

void MailboxPresenter::ShowStatus(const ::StatusText& text) {
    QString joined;
    for (const StatusPart& part : text)
        joined += part.Text != TextId::None ? window_.LanguageText(part.Text) : DisplayText(part.Literal);
    window_.ShowStatus(joined);
}

void MailboxPresenter::ShowProgress(int maximum) {
    QProgressBar* progress = window_.Progress;
    progress->setRange(0, std::max(maximum, 1));
    progress->setValue(0);
    progress->setFixedWidth(std::clamp(maximum * 15, 15, 350));
    progress->show();
    window_.StopScanButton->setVisible(app_.Box().ScanRunning());
}

void MailboxPresenter::StepProgress() {
    QProgressBar* progress = window_.Progress;
    progress->setValue(std::min(progress->value() + 1, progress->maximum()));
}

void MailboxPresenter::HideProgress() {
    window_.Progress->hide();
    window_.StopScanButton->hide();
}

void MailboxPresenter::ShowConnectFace(ConnectFace face) {
    window_.ConnectButton->setVisible(face == ConnectFace::CleanMails);
    window_.ConnLabel->setVisible(face == ConnectFace::CleanMails);
    window_.DisconnectPanel->setVisible(face == ConnectFace::Disconnect);
    window_.StopScanButton->setVisible(app_.Box().ScanRunning());
}

void MailboxPresenter::ShowDeleteButton(bool shown) {
    window_.DelSelButton->setVisible(shown);
}

void MailboxPresenter::ShowError(const std::string& text) {
    window_.ShowError(DisplayText(text));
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

// ---------------------------------------------------------------- autopilot

void MailboxPresenter::ShowAutopilotOn(bool on) {
    window_.AutoOn->setVisible(on);
    window_.AutoOff->setVisible(!on);
    if (on) {
        window_.AutoOn->raise();
        window_.Tray()->Add();
    } else {
        window_.Tray()->Remove();
    }
    window_.AutoLabel->setText(window_.LanguageText(on ? 152 : 153));
    window_.AutoLabel->setStyleSheet(on ? "background: #fb2828; color: #ffffff;" : "background: #98a6d5;");
}

void MailboxPresenter::HideMainWindow() {
    window_.HideMainWindow();
}

// A rehearsal: nothing was deleted; the count is what a live cycle would delete.
void MailboxPresenter::ShowWouldDelete(int count) {
    const QString text =
        QStringLiteral("Dry run: a live cycle would delete %1 mails (see the log)").arg(count);
    window_.ShowStatus(text);
    window_.Tray()->ShowMessage(QStringLiteral("Veltrix"), text);
}

void MailboxPresenter::ShowBraked(const std::string& why) {
    const QString text = DisplayText(why);
    window_.ShowStatus(text);
    brakeShown_ = true;
    window_.Tray()->ShowMessage(
        QStringLiteral("Veltrix autopilot stopped"),
        text + QStringLiteral("\nClick here to delete them at the next cycle, once, or raise the "
                              "limit in data/autopilot.csv."));
}

// ---------------------------------------------------------------- re-sort

void MailboxPresenter::ShowLevelHelp(int languageText) {
    window_.Levelhelp->setText(window_.LanguageText(languageText));
}

void MailboxPresenter::ShowRowsCollected(int count) {
    window_.ShowStatus(window_.LanguageText(TextId::MovedToList) + QString::number(count) +
                       window_.LanguageText(TextId::CountAfter));
}
