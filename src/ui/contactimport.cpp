#include "ui/contactimport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

#include "contacts/addressbook.h"
#include "contacts/friendimport.h"
#include "ui/rowmap.h"
#include "i18n/textids.h"
#include "ui/displaytext.h"
#include "ui/uihelpers.h"

namespace {

// At most this many problems are named in one message; the rest are counted.
constexpr std::size_t ProblemsShown = 10;

QString ProblemsText(const std::vector<std::string>& problems, const std::function<QString(TextId)>& words) {
    QString text = words(TextId::AddressBooksUnreadable);
    for (std::size_t i = 0; i < problems.size() && i < ProblemsShown; ++i)
        text += u'\n' + QString::fromStdString(problems[i]);
    if (problems.size() > ProblemsShown)
        text += u'\n' + words(TextId::MoreProblems).arg(problems.size() - ProblemsShown);
    return text;
}

// The design texts of the dialog's controls, before any language is applied.
void ApplyDesignTexts(QWidget* dialog) {
    for (const RowBinding& binding : RowMap()) {
        if (binding.Window != "TForm3") continue;
        const QString text = QString::fromUtf8(binding.DesignText.data(), binding.DesignText.size());
        if (binding.Control == binding.Window)
            dialog->setWindowTitle(text);
        else if (auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(binding.Control)))
            button->setText(text);
    }
}

// The addresses not in `present` yet, each once, in order; `known` counts the rest.
std::vector<std::string> NewAddresses(const std::vector<std::string>& addresses, std::vector<std::string> present,
                                      int& known) {
    std::set<std::string> seen(present.begin(), present.end());
    std::vector<std::string> fresh;
    known = 0;
    for (const std::string& address : addresses) {
        if (address.empty()) continue;
        if (seen.insert(address).second)
            fresh.push_back(address);
        else
            ++known;
    }
    return fresh;
}

}  // namespace

std::string AddressIn(std::string_view line) {
    if (const auto open = line.find('<'); open != std::string_view::npos)
        if (const auto close = line.find('>', open); close != std::string_view::npos) {
            std::string_view inside = line.substr(open + 1, close - open - 1);
            while (!inside.empty() && inside.front() == ' ') inside.remove_prefix(1);
            while (!inside.empty() && inside.back() == ' ') inside.remove_suffix(1);
            if (inside.find('@') != std::string_view::npos) return std::string(inside);
        }
    // Words end at blanks and at the separators of a CSV export.
    constexpr std::string_view separators = " \t,;";
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = std::min(line.find_first_of(separators, start), line.size());
        std::string_view word = line.substr(start, end - start);
        while (!word.empty() && (word.front() == '"' || word.front() == '\'')) word.remove_prefix(1);
        while (!word.empty() && (word.back() == '"' || word.back() == '\'')) word.remove_suffix(1);
        if (word.find('@') != std::string_view::npos) return std::string(word);
        start = end + 1;
    }
    return {};
}

// ---------------------------------------------------------------- the address book dialog

TForm3::TForm3(EditableList friends, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), friends_(friends) {
    setObjectName("TForm3");
    FindBooks = [] { return FindAddressBooks(DesktopFolders::OfThisUser()); };

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setFixedSize(225, 285);
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setUniformItemSizes(true);
    // Mail addresses read left to right in every language.
    ListBox1->setLayoutDirection(Qt::LeftToRight);
    readbutton = new QPushButton(this);
    readbutton->setObjectName("readbutton");
    selectButton = new QPushButton(this);
    selectButton->setObjectName("selectButton");
    savebutton = new QPushButton(this);
    savebutton->setObjectName("savebutton");

    // The list keeps its size; the window grows where a language's captions
    // need more room than the English ones.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(readbutton);
    buttons->addStretch();
    buttons->addWidget(selectButton);
    buttons->addStretch();
    buttons->addWidget(savebutton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(17, 8, 17, 8);
    layout->setSpacing(8);
    layout->addWidget(ListBox1, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ApplyDesignTexts(this);
    connect(readbutton, &QPushButton::clicked, this, &TForm3::readbuttonClick);
    connect(selectButton, &QPushButton::clicked, this, &TForm3::Button4Click);
    connect(savebutton, &QPushButton::clicked, this, &TForm3::savebuttonClick);
}

void TForm3::ShowCentredOn(const QRect& owner) {
    adjustSize();
    move(owner.center() - rect().center());
    show();
    raise();
}

void TForm3::ShowLines(std::vector<Line> lines) {
    lines_ = std::move(lines);
    QStringList texts;
    texts.reserve(static_cast<int>(lines_.size()));
    for (const Line& line : lines_)
        texts << DisplayText(line.Text);
    ListBox1->clear();
    ListBox1->addItems(texts);
}

void TForm3::readbuttonClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    AddressBook book;
    const bool opened = book.Open(FindBooks());
    const std::vector<std::string> problems = book.Problems();
    QApplication::restoreOverrideCursor();
    if (!opened) {
        setWindowTitle(Text(TextId::NoAddressesFound));
        if (!problems.empty()) emit Failed(ProblemsText(problems, Text));
        return;
    }
    setWindowTitle(Text(TextId::AddressBookOk));

    // The file as it is now, then every address of the book.
    struckOut_.clear();
    if (const ListResult reread = friends_.Reload(); !reread) {
        ShowLines({});
        emit Failed(QString::fromStdString(reread.Message));
        return;
    }
    // The friends, then the book's addresses that are no friends yet, each once.
    std::vector<Line> lines;
    std::vector<std::string> friends = friends_.UserEntries();
    for (const std::string& entry : friends)
        lines.push_back({LineKind::FriendEntry, entry});
    std::vector<std::string> addresses;
    for (int i = 0; i < book.Count(); ++i)
        addresses.push_back(book.Address(i));
    book.Close();
    int known = 0;
    for (std::string& address : NewAddresses(addresses, friends, known))
        lines.push_back({LineKind::Imported, std::move(address)});
    ShowLines(std::move(lines));
    if (!problems.empty()) emit Failed(ProblemsText(problems, Text));
}

void TForm3::Button4Click() {
    for (int row = ListBox1->count() - 1; row >= 0; --row) {
        if (!ListBox1->item(row)->isSelected()) continue;
        if (lines_[row].Kind == LineKind::FriendEntry) struckOut_.push_back(lines_[row].Text);
        lines_.erase(lines_.begin() + row);
        delete ListBox1->takeItem(row);
    }
}

void TForm3::savebuttonClick() {
    // The paste panel or a list editor may have saved the file since Read:
    // what they added stays, and the user's choices apply to the file as it is.
    if (const ListResult reread = friends_.Reload(); !reread)
        return emit Failed(QString::fromStdString(reread.Message));
    std::vector<std::string> imported;
    for (const Line& line : lines_)
        if (line.Kind == LineKind::Imported) imported.push_back(line.Text);
    // An address saved meanwhile (the paste panel) is not added twice.
    int known = 0;
    imported = NewAddresses(imported, friends_.Entries(), known);
    const std::vector<std::string> entries = FriendsAfterImport(friends_.Entries(), struckOut_, imported);
    if (const ListResult saved = friends_.ReplaceAll(entries); !saved)
        return emit Failed(QString::fromStdString(saved.Message));

    // The list shows the friends as saved, so a second Save adds nothing.
    std::vector<Line> lines;
    for (std::string& entry : friends_.UserEntries())
        lines.push_back({LineKind::FriendEntry, std::move(entry)});
    struckOut_.clear();
    ShowLines(std::move(lines));
    hide();
    emit Saved(static_cast<int>(imported.size()), known);
}

// ---------------------------------------------------------------- the paste panel

FriendImportPanel::FriendImportPanel(EditableList friends, QWidget* parent)
    : QFrame(parent), friends_(friends) {
    setObjectName("FriendPanel1");
    setProperty("kind", QStringLiteral("panel"));
    resize(PanelWidth, PanelHeight);
    const PanelTitle title = AddPanelTitle(this, "Label48", "ImageButton10");
    Label48 = title.caption;
    ImageButton10 = title.close;

    FriendMemo = Place(new QPlainTextEdit(this), "FriendMemo", 1, 26, PanelWidth - 2, 130);
    FriendMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FriendMemo->setTabChangesFocus(true);  // addresses hold no tabs; Tab goes on to Save
    FriendMemo->setLayoutDirection(Qt::LeftToRight);  // mail addresses, in every language
    ImportResult = Label(this, "ImportResult", 6, 26 + 130 + 2, PanelWidth - 12, 20);
    ImportResult->hide();

    ImportSave = Button(this, "ImportSave", 6, PanelHeight - 28, 110, 24);
    // The caption ends in blanks (as the language files have it): start it at the left.
    ImportSave->setStyleSheet("text-align: left; padding-left: 10px;");
    ImageButton2 = ImageButton(this, "ImageButton2", "help", PanelWidth - 28, PanelHeight - 26, 20, 20, 16);

    connect(ImageButton10, &QToolButton::clicked, this, &FriendImportPanel::ImageButton10Click);
    connect(ImportSave, &QPushButton::clicked, this, &FriendImportPanel::ImportSaveClick);
    connect(ImageButton2, &QToolButton::clicked, this,
            [this] { emit HelpRequested(Row(TextId::FriendsHelp)); });
    hide();
}

std::vector<std::string> FriendImportPanel::Lines() const {
    QStringList texts = FriendMemo->toPlainText().split(u'\n');
    if (texts.last().isEmpty()) texts.removeLast();
    std::vector<std::string> lines;
    lines.reserve(texts.size());
    for (QString& text : texts) {
        if (text.endsWith(u'\r')) text.chop(1);  // a pasted CR LF line end
        lines.push_back(StoredText(text));
    }
    return lines;
}

std::vector<std::string> FriendImportPanel::Addresses() const {
    std::vector<std::string> addresses;
    std::set<std::string> seen;
    for (const std::string& line : Lines())
        if (std::string address = AddressIn(line); !address.empty() && seen.insert(address).second)
            addresses.push_back(std::move(address));
    return addresses;
}

void FriendImportPanel::ImportSaveClick() {
    // Appends to the file as it is now (the dialog or a list editor may have
    // saved it), each address once; the count says what a second Save did too.
    const std::vector<std::string> addresses = Addresses();
    const ListResult result = friends_.AppendMissing(addresses);
    if (!result) return emit Failed(QString::fromStdString(result.Message));
    const int known = static_cast<int>(addresses.size()) - result.Changed;
    ImportResult->setText(Text(TextId::FriendsAdded) + QString::number(result.Changed) +
                          Text(TextId::AlreadyFriends) + QString::number(known));
    ImportResult->show();
}

void FriendImportPanel::ImageButton10Click() {
    hide();
}
