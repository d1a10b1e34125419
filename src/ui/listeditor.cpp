#include "ui/listeditor.h"

#include <QListWidget>
#include <set>

#include "ui/displaytext.h"
#include "ui/uihelpers.h"

namespace {

const std::array<ListEditorDesign, 5> kDesigns{{
    {ListKind::Friends, "FriendPanel", "Label15", "FriendListBox", "SaveFriend", "AddFriend", "DeleteFriend",
     "ImageButton4", "HelpFriend", "Click to edit New Friend", 218, 178, true, true},
    {ListKind::Spammers, "EnemyPanel", "Label13", "EnemyListBox", "SaveEnemy", "AddEnemy", "DeleteEnemy",
     "ImageButton8", "HelpSpammer", "Click to edit new spammer", 221, 179, true, false},
    {ListKind::GoodWords, "GoodPanel", "Label12", "GoodListBox", "SaveGood", "AddGood", "DeleteGood",
     "ImageButton7", "HelpGood", "Click to edit new Good Word", 219, 177, false, false},
    {ListKind::BadWords, "BadPanel", "Label6", "BadListBox", "SaveBad", "AddBad", "DeleteBad", "ImageButton6",
     "HelpBad", "Click to edit new Bad Word", 220, 180, false, false},
    {ListKind::Aliases, "AliasPanel", "Label14", "AliasListBox", "SaveAlias", "AddAlias", "DeleteAlias",
     "ImageButton9", "HelpAlias", "Click to edit new Alias Word", 215, 176, false, false},
}};

}  // namespace

const std::array<ListEditorDesign, 5>& ListEditorDesigns() {
    return kDesigns;
}

ListEditor::ListEditor(const ListEditorDesign& design, EditableList list, QWidget* parent)
    : QFrame(parent), design_(design), list_(list) {
    setObjectName(QString::fromLatin1(design.Panel));
    setProperty("kind", QStringLiteral("panel"));
    resize(PanelWidth, PanelHeight);
    const PanelTitle title = AddPanelTitle(this, design.Title, design.Close);
    Title = title.caption;
    CloseButton = title.close;

    ListBox = Place(new QListWidget(this), design.ListBox, 10, 34, PanelWidth - 20, PanelHeight - 84);
    // Thousands of lines: every line has the same height, so the view never measures them all.
    ListBox->setUniformItemSizes(true);
    ListBox->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed);
    ListBox->setSelectionMode(design.SeveralAtFirst ? QAbstractItemView::ExtendedSelection
                                                    : QAbstractItemView::SingleSelection);

    const int buttonsTop = PanelHeight - 42;
    SaveButton = Button(this, design.Save, 10, buttonsTop, 96, 26);
    AddButton = Button(this, design.Add, 114, buttonsTop, 96, 26);
    DeleteButton = Button(this, design.Delete, 218, buttonsTop, 96, 26);
    // The captions end in blanks (as the language files have them): start them at the left.
    for (QPushButton* button : {SaveButton, AddButton, DeleteButton})
        button->setStyleSheet("text-align: left; padding-left: 10px;");
    HelpButton = ImageButton(this, design.HelpButton, "help", PanelWidth - 30, PanelHeight - 24, 20, 20, 16);

    connect(SaveButton, &QPushButton::clicked, this, &ListEditor::SaveClick);
    connect(AddButton, &QPushButton::clicked, this, &ListEditor::AddClick);
    connect(DeleteButton, &QPushButton::clicked, this, &ListEditor::DeleteClick);
    connect(CloseButton, &QToolButton::clicked, this, &ListEditor::CloseRequested);
    connect(HelpButton, &QToolButton::clicked, this, [this] { emit HelpRequested(design_.HelpText); });
    hide();
}

void ListEditor::Report(const ListResult& result) {
    if (!result) emit Failed(QString::fromStdString(result.Message));
}

void ListEditor::Fill() {
    ListBox->clear();
    const std::vector<std::string> entries = list_.Entries();
    QStringList lines;
    lines.reserve(static_cast<int>(entries.size()));
    for (const std::string& entry : entries)
        lines << DisplayText(entry);
    ListBox->addItems(lines);
    for (int i = 0; i < ListBox->count(); ++i) {
        QListWidgetItem* item = ListBox->item(i);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

void ListEditor::ShowList() {
    // The learning moves write the friends and spammers files behind this panel.
    if (design_.ReloadOnShow) Report(list_.Reload());
    Fill();
}

void ListEditor::AddClick() {
    Report(list_.Append(design_.NewEntry));
    Fill();
    ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox->scrollToBottom();
}

void ListEditor::DeleteClick() {
    // Line k holds record k+1; line 0, the title record, always stays.
    std::set<int> doomed;
    for (const QListWidgetItem* item : ListBox->selectedItems())
        if (const int line = ListBox->row(item); line > 0) doomed.insert(line);
    if (!doomed.empty()) {
        std::vector<std::string> kept;
        const std::vector<std::string> entries = list_.Entries();
        for (int line = 0; line < static_cast<int>(entries.size()); ++line)
            if (!doomed.count(line)) kept.push_back(entries[line]);
        Report(list_.ReplaceAll(kept));
    }
    Fill();
}

void ListEditor::SaveClick() {
    // Lines are matched to records from the first on. A line shown unchanged keeps
    // its record's bytes (a Latin-1 entry stays Latin-1); records without a line
    // (added by the learning moves meanwhile) stay as they are.
    std::vector<std::string> entries = list_.Entries();
    const int lines = std::min(ListBox->count(), static_cast<int>(entries.size()));
    for (int line = 0; line < lines; ++line) {
        const QString text = ListBox->item(line)->text();
        if (text != DisplayText(entries[line])) entries[line] = StoredText(text);
    }
    Report(list_.ReplaceAll(entries));
}
