/*
 * Builds the word picker panel and turns its button presses into additions through the app object.
 * Open fills the list with the editable lines of one grid cell and remembers the column. The Good
 * and Bad buttons send the selected line, turned back into stored text, to AddPicked together with
 * that column. The outcome becomes the panel's caption or the Failed signal. The panel starts
 * hidden; Open shows it, and the close button and Reset hide it.
 */
#include "ui/wordpicker.h"

#include <QListWidget>

#include "app/veltrix.h"
#include "ui/displaytext.h"
#include "ui/uihelpers.h"

// Every control gets a fixed place inside the panel's 440 by 184 area, and the panel stays hidden
// until Open.
WordPicker::WordPicker(QWidget* window, Veltrix& app) : QFrame(window), app_(app) {
    Place(this, "AdvPanel4", 270, 58, 440, 184);
    setProperty("kind", QStringLiteral("panel"));
    const PanelTitle title = AddPanelTitle(this, "MoveLabel", "ImageButton5");
    MoveLabel = title.caption;
    ImageButton5 = title.close;
    // Its instructions are long: two lines, clear of the close button.
    MoveLabel->setWordWrap(true);
    MoveLabel->setFixedHeight(32);
    MoveLabel->setStyleSheet("font-size: 8pt;");
    AddGoodButton = ImageButton(this, "AddGoodButton", "up", 12, 56, 44, 44, 32);
    Label2 = Label(this, "Label2", 6, 102, 56, 18);
    PickListBox = Place(new QListWidget(this), "PickListBox", 68, 40, 304, 110);
    // A line is edited by a double click, by a click on a line that is already selected, or by the
    // edit key, so a first single click only selects it.
    PickListBox->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::EditKeyPressed);
    AddBadButton = ImageButton(this, "AddBadButton", "down", 384, 56, 44, 44, 32);
    Label4 = Label(this, "Label4", 384, 102, 50, 18);
    Label5 = Label(this, "Label5", 68, 156, 304, 20);
    for (QLabel* label : {Label2, Label4})
        label->setAlignment(Qt::AlignCenter);
    connect(ImageButton5, &QToolButton::clicked, this, &WordPicker::ImageButton5Click);
    connect(AddGoodButton, &QToolButton::clicked, this, &WordPicker::AddGoodButtonClick);
    connect(AddBadButton, &QToolButton::clicked, this, &WordPicker::AddBadButtonClick);
    // The first click on a line puts the edit hint into the list's tooltip.
    connect(PickListBox, &QListWidget::itemClicked, this,
            [this] { PickListBox->setToolTip(Text(TextId::PickListHint)); });
    hide();
}

QAbstractButton* WordPicker::MainButton() const {
    return AddGoodButton;
}

void WordPicker::Open(GridSide side, int col, const std::string& cellText) {
    const bool bad = side == GridSide::Bad;
    show();
    raise();
    // Label5 is shown again on each Open because opening on the recipients column hides it.
    Label5->show();
    // AddPickedLine passes this column on to AddPicked.
    column_ = col;
    if (col == ColSubject) {
        MoveLabel->setText(Text(bad ? TextId::PickerBadSubject : TextId::PickerGoodSubject));
        AddBadButton->show();
        Label4->show();
    } else if (col == ColTo) {
        MoveLabel->setText(Text(bad ? TextId::PickerBadTo : TextId::PickerGoodTo));
        AddBadButton->hide();
        Label4->hide();
        Label5->hide();
    }
    // The raw bytes of the cell: a picked word must match the text the classifier reads.
    PickListBox->clear();
    for (const std::string& line : PickerLines(cellText)) {
        auto* item = new QListWidgetItem(DisplayText(line), PickListBox);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    // Makes the first line the current row; an empty list has no row 0.
    PickListBox->setCurrentRow(0);
}

void WordPicker::Reset() {
    hide();
    PickListBox->clear();
}

QString WordPicker::SelectedLine() const {
    const QList<QListWidgetItem*> selected = PickListBox->selectedItems();
    // With several items selected, the last one in selectedItems() is taken; with no selection the
    // result is an empty string.
    return selected.isEmpty() ? QString() : selected.last()->text();
}

void WordPicker::AddPickedLine(PickButton button) {
    std::optional<std::string> line;
    // The line stays nullopt when nothing is selected, and AddPicked can answer that with
    // NoLineSelected. A selected line is turned back from display text into its stored form before
    // it is passed on.
    if (!PickListBox->selectedItems().isEmpty()) line = StoredText(SelectedLine());
    const PickResult result = app_.AddPicked(column_, button, line);
    switch (result.Outcome) {
        case PickOutcome::Nothing:
            break;
        case PickOutcome::NoLineSelected:
            // Rows 162 and 164 of the language table are taken by number: the first for the
            // aliases, the second for any other list.
            MoveLabel->setText(Text(result.List == ListKind::Aliases ? 162 : 164));
            break;
        case PickOutcome::Added:
            // The good and bad words count the list after the addition, the aliases before it.
            if (result.List == ListKind::GoodWords)
                MoveLabel->setText(Text(TextId::GoodWordAddedBefore) + QString::number(result.CountAfter) +
                                   Text(TextId::GoodWordAddedAfter));
            else if (result.List == ListKind::BadWords)
                MoveLabel->setText(Text(TextId::BadWordAddedBefore) + QString::number(result.CountAfter) +
                                   Text(TextId::BadWordAddedAfter));
            else
                MoveLabel->setText(Text(TextId::AliasAddedBefore) + QString::number(result.CountBefore) +
                                   Text(TextId::AliasAddedAfter));
            break;
        case PickOutcome::Failed:
            // The caption stays as it was; whoever listens to Failed reports the error.
            emit Failed(result.Error);
            break;
    }
}

void WordPicker::AddGoodButtonClick() {
    AddPickedLine(PickButton::Good);
}

void WordPicker::AddBadButtonClick() {
    AddPickedLine(PickButton::Bad);
}

void WordPicker::ImageButton5Click() {
    hide();
}

QString WordPicker::Text(TextId id) const {
    return DisplayText(app_.Languages().LanguageText(id));
}

// Same as above, for a language-table row given by number.
QString WordPicker::Text(int row) const {
    return DisplayText(app_.Languages().LanguageText(row));
}
