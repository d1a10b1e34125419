#pragma once
// One list editor of the Edit menu (friends, spammers, good words, bad words,
// aliases): a floating panel with the list's lines editable in place, and Save,
// Add, Delete and help buttons. Every change goes through the list's own edits
// (lists/lists.h), which save the whole file and report a failed write.

#include <QFrame>
#include <array>

#include "lists/lists.h"

class QListWidget;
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
    const char* NewEntry;    // the text of a new line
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

    // The operations of the panel's buttons.
    void ShowList();  // fills the list (rereading the file first for friends and spammers)
    void AddClick();
    void DeleteClick();
    void SaveClick();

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

private:
    void Fill();
    void Report(const ListResult& result);

    const ListEditorDesign& design_;
    EditableList list_;
};
