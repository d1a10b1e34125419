// The window's buttons of the mailbox: "Clean mails" / "Disconnect", the
// delete run, Undelete and Backup (what the mailbox reports goes to the
// presenter).

#include <QPushButton>

#include "app/veltrix.h"
#include "mailbox/mailbox.h"
#include "ui/displaytext.h"
#include "ui/mainwindow.h"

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
    app_.Box().Undelete();
}

void TForm1::BackupClick() {
    app_.Box().OpenBackupFolder();
}

void TForm1::ShowError(const std::string& text) {
    ShowError(DisplayText(text));
}

void TForm1::ClearGridSelections() {
    SetSelectionShown(GridSide::Good, false);
    SetSelectionShown(GridSide::Bad, false);
}
