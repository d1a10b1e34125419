// Learning from mails: "Add  to Good Mails" / "Add to Bad Mails   " move the
// ticked rows and teach the sender; the word picker adds a word of a subject to
// the good or bad words, or a recipient to the aliases.

#include <QListWidget>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "app/veltrix.h"
#include "classify/learning.h"
#include "lists/lists.h"
#include "ui/displaytext.h"
#include "ui/mailgridmodel.h"
#include "ui/mainwindow.h"
#include "ui/uihelpers.h"

void TForm1::BuildWordPicker() {
    AdvPanel4 = Panel(this, "AdvPanel4", 270, 58, 440, 184, "panel");
    const PanelTitle title = AddPanelTitle(AdvPanel4, "MoveLabel", "ImageButton5");
    MoveLabel = title.caption;
    ImageButton5 = title.close;
    // Its instructions are long: two lines, clear of the close button.
    MoveLabel->setWordWrap(true);
    MoveLabel->setFixedHeight(32);
    MoveLabel->setStyleSheet("font-size: 8pt;");
    AddGoodButton = ImageButton(AdvPanel4, "AddGoodButton", "up", 12, 56, 44, 44, 32);
    Label2 = Label(AdvPanel4, "Label2", 6, 102, 56, 18);
    PickListBox = Place(new QListWidget(AdvPanel4), "PickListBox", 68, 40, 304, 110);
    PickListBox->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::EditKeyPressed);
    AddBadButton = ImageButton(AdvPanel4, "AddBadButton", "down", 384, 56, 44, 44, 32);
    Label4 = Label(AdvPanel4, "Label4", 384, 102, 50, 18);
    Label5 = Label(AdvPanel4, "Label5", 68, 156, 304, 20);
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
    MoveTickedRows(GridSide::Bad);
}

void TForm1::DownButtonClick() {
    MoveTickedRows(GridSide::Good);
}

void TForm1::MoveTickedRows(GridSide from) {
    SetSelectionShown(GridSide::Good, false);
    SetSelectionShown(GridSide::Bad, false);
    const std::optional<MoveResult> result = app_.MoveTicked(from);
    if (!result) {
        ShowStatus(LanguageText(TextId::MailboxBusy));
        return;
    }
    if (!result->Ok()) {
        ShowError(result->Error);
        return;
    }
    ShowStatus(LanguageText(TextId::MovedToList) + QString::number(result->Moved) +
               LanguageText(TextId::CountAfter));
}

void TForm1::OpenWordPicker(GridSide side, int row, int col) {
    const bool bad = side == GridSide::Bad;
    QTableView* view = Parts(side).View;
    SetSelectionShown(side, true);
    view->setCurrentIndex(Parts(side).Proxy->mapFromSource(Parts(side).Model->index(row - 1, col)));
    AdvPanel4->show();
    AdvPanel4->raise();
    Label5->show();
    pickerColumn_ = col;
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
    SetSelectionShown(Opposite(side), false);
    // The raw bytes of the cell: a picked word must match the text the classifier reads.
    PickListBox->clear();
    for (const std::string& line : PickerLines(GridOf(side).Cell(col, row))) {
        auto* item = new QListWidgetItem(DisplayText(line), PickListBox);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    PickListBox->setCurrentRow(0);
}

QString TForm1::SelectedPickerLine() const {
    const QList<QListWidgetItem*> selected = PickListBox->selectedItems();
    return selected.isEmpty() ? QString() : selected.last()->text();
}

void TForm1::AddPickedLine(PickButton button) {
    std::optional<std::string> line;
    if (!PickListBox->selectedItems().isEmpty()) line = StoredText(SelectedPickerLine());
    const PickResult result = app_.AddPicked(pickerColumn_, button, line);
    switch (result.Outcome) {
        case PickOutcome::Nothing:
            break;
        case PickOutcome::NoLineSelected:
            MoveLabel->setText(LanguageText(result.List == ListKind::Aliases ? 162 : 164));
            break;
        case PickOutcome::Added:
            // The good and bad words count the list after the addition, the aliases before it.
            if (result.List == ListKind::GoodWords)
                MoveLabel->setText(LanguageText(TextId::GoodWordAddedBefore) +
                                   QString::number(result.CountAfter) +
                                   LanguageText(TextId::GoodWordAddedAfter));
            else if (result.List == ListKind::BadWords)
                MoveLabel->setText(LanguageText(TextId::BadWordAddedBefore) +
                                   QString::number(result.CountAfter) +
                                   LanguageText(TextId::BadWordAddedAfter));
            else
                MoveLabel->setText(LanguageText(TextId::AliasAddedBefore) +
                                   QString::number(result.CountBefore) +
                                   LanguageText(TextId::AliasAddedAfter));
            break;
        case PickOutcome::Failed:
            ShowError(result.Error);
            break;
    }
}

void TForm1::AddGoodButtonClick() {
    AddPickedLine(PickButton::Good);
}

void TForm1::AddBadButtonClick() {
    AddPickedLine(PickButton::Bad);
}

void TForm1::ImageButton5Click() {
    AdvPanel4->hide();
}
