// Learning from mails: "Add  to Good Mails" / "Add to Bad Mails   " move the
// ticked rows and teach the sender; the word picker adds a word of a subject to
// the good or bad words, or a recipient to the aliases.

#include <QListWidget>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "app/appstate.h"
#include "ui/displaytext.h"
#include "ui/learning.h"
#include "ui/mailgridmodel.h"
#include "ui/mainwindow.h"
#include "ui/uihelpers.h"

using namespace ui;

namespace {

// Appends entry unless a record already holds it. False when the file could not be written.
bool AddUnlessPresent(TMlb2& table, const std::string& file, const char* field, const std::string& entry) {
    for (int r = 1; r <= table.RecordCount(); ++r) {
        table.GoToRecord(r);
        if (table.GetFieldValue(field) == entry) return true;
    }
    table.AppendRecord();
    table.GoToRecord(table.RecordCount());
    table.SetFieldValue(field, entry);
    return table.SaveCsv(file);
}

// Removes every record holding entry, saving after each removal. False when
// the file could not be written.
bool RemoveEvery(TMlb2& table, const std::string& file, const char* field, const std::string& entry) {
    for (int r = table.RecordCount(); r >= 1; --r) {
        table.GoToRecord(r);
        if (table.GetFieldValue(field) == entry) {
            table.DeleteCurrentRecord();
            if (!table.SaveCsv(file)) return false;
        }
    }
    return true;
}

}  // namespace

void TForm1::BuildWordPicker() {
    AdvPanel4 = Panel(this, "AdvPanel4", 270, 58, 440, 176, "panel");
    const PanelTitle title = AddPanelTitle(AdvPanel4, "MoveLabel", "ImageButton5");
    MoveLabel = title.caption;
    ImageButton5 = title.close;
    AddGoodButton = ImageButton(AdvPanel4, "AddGoodButton", "up", 12, 50, 44, 44, 32);
    Label2 = Label(AdvPanel4, "Label2", 6, 96, 56, 18);
    PickListBox = Place(new QListWidget(AdvPanel4), "PickListBox", 68, 34, 304, 112);
    PickListBox->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::EditKeyPressed);
    AddBadButton = ImageButton(AdvPanel4, "AddBadButton", "down", 384, 50, 44, 44, 32);
    Label4 = Label(AdvPanel4, "Label4", 384, 96, 50, 18);
    Label5 = Label(AdvPanel4, "Label5", 68, 150, 304, 20);
    for (QLabel* label : {Label2, Label4})
        label->setAlignment(Qt::AlignCenter);
    connect(ImageButton5, &QToolButton::clicked, this, &TForm1::ImageButton5Click);
    connect(AddGoodButton, &QToolButton::clicked, this, &TForm1::AddGoodButtonClick);
    connect(AddBadButton, &QToolButton::clicked, this, &TForm1::AddBadButtonClick);
    connect(PickListBox, &QListWidget::itemClicked, this,
            [this] { PickListBox->setToolTip(LanguageText(TextId::PickListHint)); });
    AdvPanel4->hide();
}

void TForm1::UpButtonClick() {
    MoveTickedRows(true);
}

void TForm1::DownButtonClick() {
    MoveTickedRows(false);
}

// Bad to good makes each sender a friend and no longer a spammer; good to bad the reverse.
void TForm1::MoveTickedRows(bool fromBad) {
    SetSelectionShown(false, false);
    SetSelectionShown(true, false);
    if (!scan_.MailboxIdle) {
        ShowStatus(LanguageText(TextId::MailboxBusy));
        return;
    }
    MailGrid& source = GridOf(fromBad);
    MailGrid& target = GridOf(!fromBad);
    int& sourceRows = RowsOf(fromBad);
    int& targetRows = RowsOf(!fromBad);
    TMlb2& joined = fromBad ? state_.FriendTable : state_.NewEnemyTable;
    const std::string& joinedFile = fromBad ? state_.FriendFile : state_.NewEnemyFile;
    const char* joinedField = fromBad ? "Friend" : "Enemy";
    TMlb2& left = fromBad ? state_.NewEnemyTable : state_.FriendTable;
    const std::string& leftFile = fromBad ? state_.NewEnemyFile : state_.FriendFile;
    const char* leftField = fromBad ? "Enemy" : "Friend";

    int moved = 0;
    for (int row = 1; row < sourceRows && row < source.RowCount(); ++row) {
        if (!source.IsChecked(row)) continue;
        ++moved;
        AppendMailRow(target, source, row);
        targetRows = target.RowCount();
        if (targetRows == CaptionShiftRows + 1) target.SetCaptionsShifted(true);
        const std::string address = SenderAddress(source.Cell(ColFrom, row));
        joined.LoadCsv(joinedFile);
        if (!AddUnlessPresent(joined, joinedFile, joinedField, address))
            ShowError(QStringLiteral("Cannot write ") + QString::fromStdString(joinedFile));
        left.LoadCsv(leftFile);
        if (!RemoveEvery(left, leftFile, leftField, address))
            ShowError(QStringLiteral("Cannot write ") + QString::fromStdString(leftFile));
    }
    ShowStatus(LanguageText(TextId::MovedToList) + QString::number(moved) + LanguageText(TextId::CountAfter));
    for (int row = std::min(sourceRows, source.RowCount()) - 1; row >= 1; --row)
        if (source.IsChecked(row)) RemoveMailRow(source, row);
    sourceRows = source.RowCount();
    if (sourceRows < CaptionShiftRows + 1) source.SetCaptionsShifted(false);
    source.SetHeaderChecked(false);
}

void TForm1::OpenWordPicker(bool bad, int row, int col) {
    QTableView* view = Parts(bad).View;
    SetSelectionShown(bad, true);
    view->setCurrentIndex(Parts(bad).Proxy->mapFromSource(Parts(bad).Model->index(row - 1, col)));
    AdvPanel4->show();
    AdvPanel4->raise();
    Label5->show();
    state_.GridColumn = col;
    if (col == ColSubject) {
        MoveLabel->setText(LanguageText(bad ? TextId::PickerBadSubject : TextId::PickerGoodSubject));
        AddBadButton->show();
        Label4->show();
    } else if (col == ColTo) {
        MoveLabel->setText(LanguageText(bad ? TextId::PickerBadTo : TextId::PickerGoodTo));
        AddBadButton->hide();
        Label4->hide();
        Label5->hide();
    }
    SetSelectionShown(!bad, false);
    // The raw bytes of the cell: a picked word must match the text the classifier reads.
    PickListBox->clear();
    for (const std::string& line : PickerLines(GridOf(bad).Cell(col, row))) {
        auto* item = new QListWidgetItem(DisplayText(line), PickListBox);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    PickListBox->setCurrentRow(0);
}

QString TForm1::SelectedPickerLine() const {
    const QList<QListWidgetItem*> selected = PickListBox->selectedItems();
    return selected.isEmpty() ? QString() : selected.last()->text();
}

void TForm1::AddToList(TMlb2& table, const std::string& file, const char* field, const std::string& entry) {
    table.AppendRecord();
    table.GoToRecord(table.RecordCount());
    table.SetFieldValue(field, entry);
    if (!table.SaveCsv(file)) ShowError(QStringLiteral("Cannot write ") + QString::fromStdString(file));
}

void TForm1::AddGoodButtonClick() {
    const bool picked = !PickListBox->selectedItems().isEmpty();
    if (state_.GridColumn == ColSubject) {
        if (!picked) {
            MoveLabel->setText(LanguageText(TextId::NoWordPicked));
            return;
        }
        AddToList(state_.GoodTable, state_.GoodFile, "Good", StoredText(SelectedPickerLine()));
        MoveLabel->setText(LanguageText(TextId::GoodWordAddedBefore) +
                           QString::number(state_.GoodTable.RecordCount()) +
                           LanguageText(TextId::GoodWordAddedAfter));
    } else if (state_.GridColumn == ColTo) {
        if (!picked) {
            MoveLabel->setText(LanguageText(TextId::NoAliasPicked));
            return;
        }
        MoveLabel->setText(LanguageText(TextId::AliasAddedBefore) +
                           QString::number(state_.AliasTable.RecordCount()) +
                           LanguageText(TextId::AliasAddedAfter));
        AddToList(state_.AliasTable, state_.AliasFile, "Alias", AliasEntry(StoredText(SelectedPickerLine())));
    }
}

void TForm1::AddBadButtonClick() {
    if (state_.GridColumn != ColSubject) return;
    if (PickListBox->selectedItems().isEmpty()) {
        MoveLabel->setText(LanguageText(TextId::NoWordPicked));
        return;
    }
    AddToList(state_.BadTable, state_.BadFile, "Bad", StoredText(SelectedPickerLine()));
    MoveLabel->setText(LanguageText(TextId::BadWordAddedBefore) +
                       QString::number(state_.BadTable.RecordCount()) +
                       LanguageText(TextId::BadWordAddedAfter));
}

void TForm1::ImageButton5Click() {
    AdvPanel4->hide();
}
