#include "ui/listeditor.h"

#include <QApplication>
#include <QClipboard>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <map>

#include "ui/displaytext.h"
#include "ui/uihelpers.h"

namespace {

// The bytes of the file's entry a line was filled from; a line not saved yet has none.
constexpr int StoredRole = Qt::UserRole + 1;
// A line Add made: the text it was given, which alone is no entry.
constexpr int NewLineRole = Qt::UserRole + 2;

std::optional<std::string> StoredOf(const QListWidgetItem* item) {
    const QVariant stored = item->data(StoredRole);
    if (!stored.isValid()) return std::nullopt;
    return stored.toByteArray().toStdString();
}

// The lines of a text, blanks at either end trimmed, empty ones dropped.
QStringList LinesOf(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    QStringList lines;
    for (const QString& line : text.split(lineBreak))
        if (const QString trimmed = line.trimmed(); !trimmed.isEmpty()) lines << trimmed;
    return lines;
}

// The list box, telling whether a line is being edited.
class LineList : public QListWidget {
public:
    using QListWidget::QListWidget;
    bool Editing() const { return state() == QAbstractItemView::EditingState; }
};

const std::array<ListEditorDesign, 5> kDesigns{{
    {ListKind::Friends, "FriendPanel", "Label15", "FriendListBox", "SaveFriend", "AddFriend", "DeleteFriend",
     "ImageButton4", "HelpFriend", TextId::NewFriendEntry, 218, 178, true, true},
    {ListKind::Spammers, "EnemyPanel", "Label13", "EnemyListBox", "SaveEnemy", "AddEnemy", "DeleteEnemy",
     "ImageButton8", "HelpSpammer", TextId::NewSpammerEntry, 221, 179, true, false},
    {ListKind::GoodWords, "GoodPanel", "Label12", "GoodListBox", "SaveGood", "AddGood", "DeleteGood",
     "ImageButton7", "HelpGood", TextId::NewGoodWordEntry, 219, 177, false, false},
    {ListKind::BadWords, "BadPanel", "Label6", "BadListBox", "SaveBad", "AddBad", "DeleteBad", "ImageButton6",
     "HelpBad", TextId::NewBadWordEntry, 220, 180, false, false},
    {ListKind::Aliases, "AliasPanel", "Label14", "AliasListBox", "SaveAlias", "AddAlias", "DeleteAlias",
     "ImageButton9", "HelpAlias", TextId::NewAliasEntry, 215, 176, false, false},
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

    ListBox = Place(new LineList(this), design.ListBox, 10, 34, PanelWidth - 20, PanelHeight - 84);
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
    connect(ListBox, &QListWidget::itemChanged, this, &ListEditor::SplitEditedLine);
    ListBox->installEventFilter(this);
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        WatchFile();
        // Our own saves change the file too; only a change made elsewhere refills the lines.
        if (isVisible() && list_.Reload() && list_.UserEntries() != filledFrom_) Follow();
    });
    hide();
}

void ListEditor::Report(const ListResult& result) {
    if (!result) emit Failed(QString::fromStdString(result.Message));
}

void ListEditor::WatchFile() {
    // A save replaces the file, which ends the watch: watch the new one.
    const QString path = QString::fromStdString(list_.Path());
    if (!watcher_->files().contains(path)) watcher_->addPath(path);
}

QListWidgetItem* ListEditor::AddLine(const QString& text, const std::optional<std::string>& stored) {
    auto* item = new QListWidgetItem(text);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (stored) item->setData(StoredRole, QByteArray::fromStdString(*stored));
    ListBox->addItem(item);
    return item;
}

void ListEditor::Fill(const std::vector<std::string>& entries) {
    const QSignalBlocker quiet(ListBox);
    ListBox->clear();
    filledFrom_ = entries;
    for (const std::string& entry : entries)
        AddLine(DisplayText(entry), entry);
}

void ListEditor::ShowList() {
    // The file is read each time: the learning moves and other runs write it too.
    Report(list_.Reload());
    Fill(list_.UserEntries());
    WatchFile();
}

void ListEditor::Follow() {
    // The user's lines not saved yet: edited entries by their stored bytes, new lines as typed.
    std::multimap<std::string, QString> edited;
    std::vector<std::pair<QString, QVariant>> unsaved;  // text, and Add's text of a new line
    for (int line = 0; line < ListBox->count(); ++line) {
        const QListWidgetItem* item = ListBox->item(line);
        if (const std::optional<std::string> stored = StoredOf(item)) {
            if (item->text() != DisplayText(*stored)) edited.emplace(*stored, item->text());
        } else {
            unsaved.emplace_back(item->text(), item->data(NewLineRole));
        }
    }
    Report(list_.Reload());
    Fill(list_.UserEntries());
    const QSignalBlocker quiet(ListBox);
    for (int line = 0; line < ListBox->count(); ++line) {
        QListWidgetItem* item = ListBox->item(line);
        if (auto edit = edited.find(*StoredOf(item)); edit != edited.end()) {
            item->setText(edit->second);
            edited.erase(edit);
        }
    }
    // An entry edited here and removed elsewhere: the user's text stays, as a new line.
    for (const auto& [stored, text] : edited)
        AddLine(text, std::nullopt);
    for (const auto& [text, added] : unsaved)
        AddLine(text, std::nullopt)->setData(NewLineRole, added);
}

void ListEditor::AddLines(const QString& text) {
    const QStringList lines = LinesOf(text);
    if (lines.isEmpty()) return;
    {
        const QSignalBlocker quiet(ListBox);
        for (const QString& line : lines)
            AddLine(line, std::nullopt);
    }
    ListBox->setCurrentRow(ListBox->count() - 1);
    ListBox->scrollToBottom();
}

void ListEditor::SplitEditedLine(QListWidgetItem* item) {
    // Several lines pasted into one line become one line each.
    if (splitting_) return;
    const QString text = item->text();
    if (!text.contains(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]")))) return;
    splitting_ = true;
    QStringList lines = LinesOf(text);
    item->setText(lines.isEmpty() ? QString() : lines.takeFirst());
    int at = ListBox->row(item);
    for (const QString& line : lines) {
        auto* added = new QListWidgetItem(line);
        added->setFlags(added->flags() | Qt::ItemIsEditable);
        ListBox->insertItem(++at, added);
    }
    splitting_ = false;
}

void ListEditor::keyPressEvent(QKeyEvent* event) {
    // Enter in a line being edited ends that edit only; the window's Enter
    // would press Save before the line's text is taken.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && static_cast<LineList*>(ListBox)->Editing()) return event->accept();
    QFrame::keyPressEvent(event);
}

bool ListEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBox && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        AddLines(QGuiApplication::clipboard()->text());
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void ListEditor::AddClick() {
    // A line to type in; the file is written at Save.
    const QString text = Text ? Text(design_.NewEntry) : QString();
    QListWidgetItem* item = AddLine(text, std::nullopt);
    item->setData(NewLineRole, text);
    ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox->setCurrentItem(item);
    ListBox->scrollToBottom();
    ListBox->editItem(item);
}

void ListEditor::DeleteClick() {
    // Entries of the file go from the file at once, by their text; lines not
    // saved yet only leave the panel.
    const QList<QListWidgetItem*> doomed = ListBox->selectedItems();
    std::vector<std::string> removals;
    for (const QListWidgetItem* item : doomed)
        if (const std::optional<std::string> stored = StoredOf(item)) removals.push_back(*stored);
    if (!removals.empty()) {
        const ListResult removed = list_.ApplyEdits({}, {}, removals);
        Report(removed);
        if (!removed) return;
    }
    const QSignalBlocker quiet(ListBox);
    for (QListWidgetItem* item : doomed)
        delete item;
}

void ListEditor::SaveClick() {
    // By content: each edited line replaces the entry it was filled from,
    // wherever that entry stands in the file now; new lines are added unless
    // the list holds them. A new line left as it came is no entry.
    std::vector<EditableList::Edit> edits;
    std::vector<std::string> additions;
    for (int line = 0; line < ListBox->count(); ++line) {
        const QListWidgetItem* item = ListBox->item(line);
        const QString text = item->text();
        if (const std::optional<std::string> stored = StoredOf(item)) {
            if (text != DisplayText(*stored)) edits.push_back({*stored, StoredText(text)});
        } else if (!text.trimmed().isEmpty() && text != item->data(NewLineRole).toString()) {
            additions.push_back(StoredText(text));
        }
    }
    const ListResult saved = list_.ApplyEdits(edits, additions, {});
    Report(saved);
    if (saved) Fill(list_.UserEntries());
}
