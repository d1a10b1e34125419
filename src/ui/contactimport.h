#pragma once
// The two ways of filling the friends list in bulk, both opened by "Import
// Addressbook": the address book dialog TForm3, which lists the friends and
// the addresses of the user's address books so that lines can be struck out
// before saving, and the paste panel FriendPanel1, which takes the addresses
// out of the lines pasted into it. Both show plain addresses (never the file's
// CSV or its title record), add no address the list holds already, say how
// many they added, and read the file again before saving, so neither loses
// what the other saved.

#include <QFrame>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "contacts/books.h"
#include "i18n/textids.h"
#include "lists/lists.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The address a line of pasted contacts holds, empty when none: the part
// between < and > when there is one, else the first word holding an @, freed
// of the quotes, commas and semicolons a CSV export puts around it.
std::string AddressIn(std::string_view line);

class TForm3 : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 259;
    static constexpr int ClientHeight = 337;

    TForm3(EditableList friends, QWidget* parent);

    // The address books to read: those of this user's desktop unless a test
    // points elsewhere.
    std::function<std::vector<BookSource>()> FindBooks;
    bool HasAddressBook() const { return !FindBooks().empty(); }
    // The language's texts (the window sets it).
    std::function<QString(TextId)> Text;

    // Places the dialog over the middle of `owner` and shows it.
    void ShowCentredOn(const QRect& owner);

    void readbuttonClick();
    void Button4Click();  // "Delete selected"
    void savebuttonClick();

    QListWidget* ListBox1 = nullptr;
    QPushButton* readbutton = nullptr;
    QPushButton* selectButton = nullptr;
    QPushButton* savebutton = nullptr;

signals:
    // A failed read or save, or address books that could not be read whole.
    void Failed(const QString& message);
    // Saved: `added` new friends, `known` addresses the list held already.
    void Saved(int added, int known);

private:
    enum class LineKind {
        FriendEntry,  // a record of the friends file as it was at Read
        Imported,     // an address from the address book
    };
    struct Line {
        LineKind Kind;
        std::string Text;
    };

    void ShowLines(std::vector<Line> lines);

    EditableList friends_;
    std::vector<Line> lines_;
    std::vector<std::string> struckOut_;  // friend entries deleted since Read
};

class FriendImportPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 278;
    static constexpr int PanelHeight = 209;

    FriendImportPanel(EditableList friends, QWidget* parent);

    // The memo's lines as the user typed them, empty ones included; the line
    // break after the last line starts no line of its own.
    std::vector<std::string> Lines() const;
    // The address of each line that holds one ("Ann <ann@example.org>",
    // "ann@example.org", a line of a CSV export), in order, each once.
    std::vector<std::string> Addresses() const;
    // The language texts of the panel's own messages.
    std::function<QString(TextId)> Text;

    void ImportSaveClick();
    void ImageButton10Click();  // close

    QLabel* Label48 = nullptr;
    QToolButton* ImageButton10 = nullptr;
    QPlainTextEdit* FriendMemo = nullptr;
    QPushButton* ImportSave = nullptr;
    QToolButton* ImageButton2 = nullptr;  // help
    QLabel* ImportResult = nullptr;       // how many the last Save added

signals:
    void Failed(const QString& message);
    void HelpRequested(int languageText);

private:
    EditableList friends_;
};
