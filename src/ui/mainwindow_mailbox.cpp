// The window's buttons of the mailbox: "Clean mails" / "Disconnect", the
// delete run, Undelete and Backup (what the mailbox reports goes to the
// presenter).

#include <QPushButton>

#include "app/veltrix.h"
#include "mailbox/mailbox.h"
#include "ui/displaytext.h"
#include "ui/mainwindow.h"
#include "ui/wordpicker.h"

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

std::vector<int> TForm1::TickedBadMails() const {
    std::vector<int> numbers;
    const MailGrid& grid = app_.BadGrid();
    for (int row = 1; row <= grid.UsedRows(); ++row)
        if (grid.Row(row).NamesMail() && grid.IsChecked(row)) numbers.push_back(grid.Row(row).Number);
    return numbers;
}

void TForm1::DelSelButtonClick() {
    const std::vector<int> ticked = TickedBadMails();
    if (!ticked.empty() && !state_.AutoOn) {
        if (!ConfirmDisplay(LanguageText(TextId::ConfirmDeleteTicked).arg(ticked.size()))) return;
        // The question does not stop the autopilot or a scan: the grid may hold other mails now.
        if (state_.AutoOn || TickedBadMails() != ticked) {
            ShowStatus(LanguageText(TextId::TickedChangedMeanwhile));
            return;
        }
    }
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

void TForm1::ResetSelections() {
    picker_->Reset();
    ClearGridSelections();
}
