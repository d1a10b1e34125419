// Learning from mails: "Add  to Good Mails" / "Add to Bad Mails   " move the
// ticked rows and teach the sender; a double click on a subject or a recipient
// opens the word picker on it.

#include "app/veltrix.h"
#include "classify/learning.h"
#include "ui/gridpane.h"
#include "ui/mainwindow.h"
#include "ui/wordpicker.h"

void TForm1::UpButtonClick() {
    MoveTickedRows(GridSide::Bad);
}

void TForm1::DownButtonClick() {
    MoveTickedRows(GridSide::Good);
}

void TForm1::MoveTickedRows(GridSide from) {
    ClearGridSelections();
    const std::optional<MoveResult> result = app_.MoveTicked(from);
    if (!result) {
        ShowLanguageStatus([this] { return LanguageText(TextId::MailboxBusy); });
        return;
    }
    if (!result->Ok()) {
        ShowError(result->Error);
        return;
    }
    ShowLanguageStatus([this, moved = result->Moved] {
        return LanguageText(TextId::MovedToList) + QString::number(moved) + LanguageText(TextId::CountAfter);
    });
}

void TForm1::OpenWordPicker(GridPane& pane, int row, int col) {
    pane.ShowSelection(true);
    pane.SelectCell(row, col);
    OtherPane(pane).ShowSelection(false);
    picker_->Open(pane.Side(), col, pane.Grid().Cell(col, row));
}
