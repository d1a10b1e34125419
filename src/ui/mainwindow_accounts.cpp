// The account area of the main window: the current account in the menu bar,
// and the account list and editor panes beneath it.

#include "accounts/accountstore.h"
#include "app/veltrix.h"
#include "ui/accountspanel.h"
#include "ui/displaytext.h"
#include "ui/mainwindow.h"
#include "ui/uihelpers.h"

// The title area never goes blank: an account without an address yet is named by its number.
QString TForm1::AccountTitle() const {
    // With no address yet and AccountRow 3, the title is the AccountWithoutAddress text with its
    // lowest %n marker replaced by 3.
    const SelectedAccount& account = state_.Account;
    if (!account.CurEmail.empty()) return DisplayText(account.CurEmail);
    return LanguageText(TextId::AccountWithoutAddress).arg(account.AccountRow);
}

void TForm1::BuildAccountArea() {
    // The label, the account image and the button line up left to right; the button ends at 706 +
    // 262 = 968, inside the 974-wide window.
    Label26 = Label(MenuPanel, "Label26", 620, 0, 58, 26);
    Label26->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Image2 = ImageButton(MenuPanel, "Image2", "account", 682, 3, 22, 20, 16);
    CurAccount = Button(MenuPanel, "CurAccount", 706, 3, 262, 20);
    connect(CurAccount, &QPushButton::clicked, this, &TForm1::CurAccountClick);
    // The image and the button lead to the same handler.
    connect(Image2, &QToolButton::clicked, this, &TForm1::CurAccountClick);

    accountList_ = new AccountList(this, app_);
    accountsPanel_ = new AccountsPanel(this, app_);
    accountsPanel_->OpenUrl = [this](const QUrl& address) { return OpenUrl(address); };
    accountsPanel_->Confirm = [this](const QString& question) { return ConfirmDisplay(question); };
    connect(accountList_, &AccountList::Selected, accountsPanel_, &AccountsPanel::SelectAccount);
    connect(accountList_, &AccountList::EditRequested, this, &TForm1::OpenAccountEditor);
    // The title is read again from state_ on every change of selection, so the menu bar follows
    // the panel's choice.
    connect(accountsPanel_, &AccountsPanel::SelectionChanged, this,
            [this] { CurAccount->setText(AccountTitle()); });
    // After any change to the accounts, the list fills again.
    connect(accountsPanel_, &AccountsPanel::AccountsChanged, accountList_, &AccountList::Fill);
    connect(accountsPanel_, &AccountsPanel::Failed, this, qOverload<const QString&>(&TForm1::ShowError));
    connect(accountsPanel_, &AccountsPanel::Status, this, &TForm1::ShowLanguageStatus);
}

void TForm1::ShowSelectedAccount() {
    // The list, the title and the editor pane are all refreshed from the current state.
    accountList_->Fill();
    CurAccount->setText(AccountTitle());
    accountsPanel_->ShowSelected();
}

void TForm1::OpenAccountEditor() {
    // Other floating panels close first, so the editor never opens on top of one.
    HidePanels();
    accountsPanel_->Open();
}

void TForm1::MailAddressClick() {
    OpenAccountEditor();
}
