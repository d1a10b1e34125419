#pragma once
// The user's lists in the window: the five list editors of the Edit menu, all
// in one place over the grids, and the contact import (the address book
// dialog and the paste panel of "Import Addressbook").

#include <QObject>
#include <array>

#include "lists/lists.h"

class FriendImportPanel;
class ListEditor;
class TForm1;
class TForm3;
class Veltrix;

class ListPanels : public QObject {
    Q_OBJECT
public:
    // Builds the list editors.
    ListPanels(TForm1& window, Veltrix& app);
    // Builds the address book dialog and the paste panel.
    void BuildImport();

    const std::array<ListEditor*, 5>& Editors() const { return editors_; }
    ListEditor* EditorOf(ListKind kind) const;
    TForm3* ImportDialog() const { return importDialog_; }
    FriendImportPanel* PastePanel() const { return pastePanel_; }

    void Show(ListKind kind);  // FriendsClick, SpammersClick, ...
    void OpenImport();         // "Import Addressbook"
    void ShowTexts();          // in the language just applied

private:
    TForm1& window_;
    Veltrix& app_;
    std::array<ListEditor*, 5> editors_{};
    TForm3* importDialog_ = nullptr;
    FriendImportPanel* pastePanel_ = nullptr;  // FriendPanel1
};
