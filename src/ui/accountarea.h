#pragma once
// The account area: the current account at the right end of the menu bar,
// the account list that drops from it, and the account editor.

#include <QObject>
#include <vector>

class AccountList;
class AccountsPanel;
class QPushButton;
class QWidget;
class TForm1;
class Veltrix;

class AccountArea : public QObject {
    Q_OBJECT
public:
    // The current account goes on bar; the list and the editor are panels of window.
    AccountArea(TForm1& window, Veltrix& app, QWidget* bar);

    AccountList& List() const { return *list_; }
    AccountsPanel& Editor() const { return *editor_; }
    // What keeps to the window's right edge when it grows.
    std::vector<QWidget*> RightEdgeControls() const;

    void ToggleList();  // a click on the current account
    // "Edit Accounts", the Edit menu's "Mail Accounts", and a login that
    // needs the account's settings all open the editor.
    void OpenEditor();
    void ShowSelected();
    void ShowTexts();  // in the language just applied

private:
    QString Title() const;

    TForm1& window_;
    Veltrix& app_;
    QWidget* caption_ = nullptr;      // Label26
    QWidget* picture_ = nullptr;      // Image2
    QPushButton* current_ = nullptr;  // CurAccount
    AccountList* list_ = nullptr;
    AccountsPanel* editor_ = nullptr;
};
