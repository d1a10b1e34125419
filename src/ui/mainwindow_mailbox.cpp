// The window's face of the mailbox: "Clean mails" / "Disconnect", the delete
// run, Undelete and Backup, and what the mailbox shows while it works.

#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QUrl>

#include "app/veltrix.h"
#include "classify/savedmail.h"
#include "mailbox/mailbox.h"
#include "mailbox/savedmail.h"
#include "ui/displaytext.h"
#include "ui/mainwindow.h"
#include "ui/msgwindow.h"

MailGrid& TForm1::GoodGrid() {
    return app_.GoodGrid();
}

MailGrid& TForm1::BadGrid() {
    return app_.BadGrid();
}

void TForm1::ConnectClick() {
    app_.Scan();
}

void TForm1::StopScanClick() {
    app_.Box().StopScan();
    StopScanButton->hide();
}

void TForm1::DelSelButtonClick() {
    app_.DeleteTicked();
}

void TForm1::UndeleteClick() {
    app_.Box().UndeleteClick();
}

void TForm1::BackupClick() {
    app_.Box().BackupClick();
}

void TForm1::ShowStatus(const ::StatusText& text) {
    QString joined;
    for (const StatusPart& part : text)
        joined += part.Text != TextId::None ? LanguageText(part.Text) : DisplayText(part.Literal);
    ShowStatus(joined);
}

void TForm1::ShowProgress(int maximum) {
    Progress->setRange(0, std::max(maximum, 1));
    Progress->setValue(0);
    Progress->setFixedWidth(std::clamp(maximum * 15, 15, 350));
    Progress->show();
    StopScanButton->setVisible(app_.Box().ScanRunning());
}

void TForm1::StepProgress() {
    Progress->setValue(std::min(Progress->value() + 1, Progress->maximum()));
}

void TForm1::HideProgress() {
    Progress->hide();
    StopScanButton->hide();
}

void TForm1::ShowConnectFace(ConnectFace face) {
    ConnectButton->setVisible(face == ConnectFace::CleanMails);
    ConnLabel->setVisible(face == ConnectFace::CleanMails);
    DisconnectPanel->setVisible(face == ConnectFace::Disconnect);
    StopScanButton->setVisible(app_.Box().ScanRunning());
}

void TForm1::ShowDeleteButton(bool shown) {
    DelSelButton->setVisible(shown);
}

void TForm1::ShowError(const std::string& text) {
    ShowError(DisplayText(text));
}

void TForm1::OpenAccountEditor() {
    HidePanels();
    UserPanel->show();
    UserPanel->raise();
}

void TForm1::ResetSelections() {
    AdvPanel4->hide();
    PickListBox->clear();
    SetSelectionShown(GridSide::Good, false);
    SetSelectionShown(GridSide::Bad, false);
}

void TForm1::ShowRetrievedMessage(bool inWebView) {
    const std::string text = JoinMessageLines(app_.Box().MessageText());
    msgWindow_->SetMessageText(QByteArray::fromStdString(text));
    if (inWebView) msgWindow_->ShowFile(msgWindow_->MessageFile());
    if (StatusText() == LanguageText(TextId::FetchingForReading)) ShowStatus(QString());
}

void TForm1::OpenFolder(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::optional<bool> TForm1::AskPlainTextLogin(const std::string& host) {
    return QuestionDisplay(QStringLiteral("The server %1 offers no encrypted connection. "
                                          "Send your password to it unencrypted?")
                               .arg(DisplayText(host)));
}
