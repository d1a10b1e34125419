#pragma once
// One list editor of the Edit menu (friends, spammers, good words, bad words,
// aliases): a floating panel with the list's entries editable in place, and
// Save, Add, Delete and help buttons. The panel is a working copy: Add and
// in-place edits stay in it until Save, which applies them by content to the
// file as it is then (lists/lists.h); Delete removes the entries from the file
// at once, also by content. When the file changes behind the panel (the
// learning moves, another run), the panel takes the change in and keeps the
// user's unsaved lines. The file's title record is never shown.

#include <QFrame>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "lists/lists.h"
#include "ui/textsource.h"

class QFileSystemWatcher;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;
class QLabel;

// The controls and texts that tell the five editors apart.
struct ListEditorDesign {
    ListKind Kind;
    const char* Panel;       // "FriendPanel"
    const char* Title;       // "Label15", the caption "Edit Friends"
    const char* ListBox;     // "FriendListBox"
    const char* Save;        // "SaveFriend"
    const char* Add;         // "AddFriend"
    const char* Delete;      // "DeleteFriend"
    const char* Close;       // "ImageButton4"
    const char* HelpButton;  // "HelpFriend"
    TextId NewEntry;         // the text of a new line
    int HelpText;            // language text the help button shows
    int PanelHint;           // language text of the panel's tool-tip
    bool ReloadOnShow;       // lists the learning moves also fill
    bool SeveralAtFirst;     // several lines selectable until the first Add
};

const std::array<ListEditorDesign, 5>& ListEditorDesigns();

class ListEditor : public QFrame {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 360;
    static constexpr int PanelHeight = 400;

    ListEditor(const ListEditorDesign& design, EditableList list, QWidget* parent);

    const ListEditorDesign& Design() const { return design_; }
    // The language's texts (the window sets it).
    TextSource Text;

    // The operations of the panel's buttons.
    void ShowList();  // fills the list from the file, dropping unsaved lines
    void AddClick();
    void DeleteClick();
    void SaveClick();
    // Takes in what was saved to the file meanwhile, keeping unsaved lines.
    void Follow();
    // Adds one line per line of text (a paste of many lines).
    void AddLines(const QString& text);

    QListWidget* ListBox = nullptr;
    QLabel* Title = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QToolButton* CloseButton = nullptr;
    QToolButton* HelpButton = nullptr;

signals:
    // A failed read or save, said in full.
    void Failed(const QString& message);
    void HelpRequested(int languageText);
    void CloseRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One line of the panel: an entry of the file, or a line not saved yet.
    QListWidgetItem* AddLine(const QString& text, const std::optional<std::string>& stored);
    void Fill(const std::vector<std::string>& entries);
    void SplitEditedLine(QListWidgetItem* item);
    void WatchFile();
    void Report(const ListResult& result);

    const ListEditorDesign& design_;
    EditableList list_;
    QFileSystemWatcher* watcher_ = nullptr;
    std::vector<std::string> filledFrom_;  // the file's entries the lines were filled from
    bool splitting_ = false;
};
