/*
 * Builds the account area on the menu bar and wires its three parts together. A click on the
 * current-account button or on the picture beside it toggles the drop-down list. A row chosen in
 * the list selects that account in the editor, and the list's edit request opens the editor. The
 * editor's selection change retitles the button, its account change refills the list, and its
 * failures and status go to the window.
 */
#include "ui/accountarea.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/veltrix.h"
#include "ui/accountspanel.h"
#include "ui/displaytext.h"
#include "ui/mainwindow.h"
#include "ui/uihelpers.h"

AccountArea::AccountArea(TForm1& window, Veltrix& app, QWidget* bar)
    : QObject(&window), window_(window), app_(app) {
    QLabel* caption = Label(bar, "Label26", 620, 0, 58, 26);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption_ = caption;
    QToolButton* picture = ImageButton(bar, "Image2", "account", 682, 3, 22, 20, 16);
    picture_ = picture;
    current_ = Button(bar, "CurAccount", 706, 3, 262, 20);
    connect(current_, &QPushButton::clicked, this, &AccountArea::ToggleList);
    connect(picture, &QToolButton::clicked, this, &AccountArea::ToggleList);

    // The list and the editor are children of the window rather than of the bar, so they show as
    // panels over the window and are deleted with it.
    list_ = new AccountList(&window, app_);
    editor_ = new AccountsPanel(&window, app_);
    editor_->OpenUrl = [this](const QUrl& address) { return window_.OpenUrl(address); };
    editor_->Confirm = [this](const QString& question) { return window_.ConfirmDisplay(question); };
    connect(list_, &AccountList::Selected, editor_, &AccountsPanel::SelectAccount);
    connect(list_, &AccountList::EditRequested, this, &AccountArea::OpenEditor);
    connect(editor_, &AccountsPanel::SelectionChanged, this, [this] { current_->setText(Title()); });
    connect(editor_, &AccountsPanel::AccountsChanged, list_, &AccountList::Fill);
    connect(editor_, &AccountsPanel::Failed, &window, qOverload<const QString&>(&TForm1::ShowError));
    connect(editor_, &AccountsPanel::Status, &window, &TForm1::ShowLanguageStatus);
}

std::vector<QWidget*> AccountArea::RightEdgeControls() const {
    return {caption_, picture_, current_, list_, editor_};
}

// The title area never goes blank: an account without an address yet is named by its number.
QString AccountArea::Title() const {
    const SelectedAccount& account = app_.State().Account;
    if (!account.CurEmail.empty()) return DisplayText(account.CurEmail);
    // An account with no address yet still gets a title: the language's text with the account's
    // row number filled in.
    return window_.LanguageText(TextId::AccountWithoutAddress).arg(account.AccountRow);
}

void AccountArea::ToggleList() {
    // A second click closes the open list. Opening it first hides the window's other panels, so
    // only the list is shown.
    if (list_->isVisible()) return list_->hide();
    window_.HidePanels();
    list_->show();
    list_->raise();
}

void AccountArea::OpenEditor() {
    window_.HidePanels();
    editor_->Open();
}

void AccountArea::ShowSelected() {
    list_->Fill();
    current_->setText(Title());
    editor_->ShowSelected();
}

void AccountArea::ShowTexts() {
    current_->setText(Title());
    editor_->ShowTexts();
    list_->ShowTexts();
}
