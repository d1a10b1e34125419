// The account area of the main window: the current account, the account list
// and the account editor, all on the account store.

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

#include "accounts/accountstore.h"
#include "app/veltrix.h"
#include "ui/displaytext.h"
#include "ui/mainwindow.h"
#include "ui/uihelpers.h"

namespace {

// The title area never goes blank: an account without an address yet is named by its number.
QString AccountTitle(const SelectedAccount& account) {
    if (!account.CurEmail.empty()) return DisplayText(account.CurEmail);
    return QStringLiteral("Account %1 (no address yet)").arg(account.AccountRow);
}

}  // namespace

void TForm1::BuildAccountArea() {
    Label26 = Label(MenuPanel, "Label26", 620, 0, 58, 26);
    Label26->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Image2 = ImageButton(MenuPanel, "Image2", "account", 682, 3, 22, 20, 16);
    CurAccount = Button(MenuPanel, "CurAccount", 706, 3, 262, 20);
    connect(CurAccount, &QPushButton::clicked, this, &TForm1::CurAccountClick);
    connect(Image2, &QToolButton::clicked, this, &TForm1::CurAccountClick);

    UserShowPanel = Panel(this, "UserShowPanel", 706, 56, 262, 168, "panel");
    AccountGrid = Place(new QTableWidget(1, 1, UserShowPanel), "MailGrid", 6, 6, 250, 124);
    AccountGrid->setHorizontalHeaderLabels({"                   Mail Accounts"});
    AccountGrid->horizontalHeader()->setStretchLastSection(true);
    AccountGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    AccountGrid->verticalHeader()->hide();
    AccountGrid->verticalHeader()->setDefaultSectionSize(20);
    AccountGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AccountGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AccountGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(AccountGrid, &QTableWidget::cellClicked, this,
            [this](int row, int) { MailGridSelectCell(row + 1); });
    EditButton = Button(UserShowPanel, "EditButton", 6, 136, 250, 26);
    connect(EditButton, &QPushButton::clicked, this, &TForm1::EditButtonClick);
    UserShowPanel->hide();
}

void TForm1::BuildUserPanel() {
    UserPanel = Panel(this, "UserPanel", 560, 128, 400, 262, "panel");
    ImageButton12 = AddPanelTitle(UserPanel, "Label18", "ImageButton12").close;
    connect(ImageButton12, &QToolButton::clicked, this, &TForm1::ImageButton12Click);

    const std::tuple<const char*, QLineEdit**, const char*> rows[] = {
        {"Label19", &ServerEdit, "ServerEdit"},
        {"Label20", &EmailEdit, "EmailEdit"},
        {"Label21", &UsernameEdit, "UsernameEdit"},
        {"Label22", &PasswordEdit, "PasswordEdit"},
        {"Label7", &PortEdit, "PortEdit"}};
    int y = 38;
    for (const auto& [label, edit, editName] : rows) {
        Label(UserPanel, label, 16, y, 90, 24);
        *edit = Place(new QLineEdit(UserPanel), editName, 110, y, 274, 24);
        y += 32;
    }
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PortEdit->setFixedWidth(80);

    SaveButton = Button(UserPanel, "SaveButton", 16, 222, 116, 28);
    AddEncartaButton = Button(UserPanel, "AddEncartaButton", 142, 222, 116, 28);
    DeleteEncartaButton = Button(UserPanel, "DeleteEncartaButton", 268, 222, 116, 28);
    for (QPushButton* button : {SaveButton, AddEncartaButton})
        button->setStyleSheet("text-align: left;");  // their texts end in blanks
    connect(SaveButton, &QPushButton::clicked, this, &TForm1::SaveButton1Click);
    connect(AddEncartaButton, &QPushButton::clicked, this, &TForm1::AddEncartaButton1Click);
    connect(DeleteEncartaButton, &QPushButton::clicked, this, &TForm1::DeleteEncartaButton1Click);
    UserPanel->hide();
}

void TForm1::FillAccountGrid() {
    const std::vector<std::string> emails = app_.Accounts().Emails();
    AccountGrid->setRowCount(std::max<int>(1, static_cast<int>(emails.size())));
    for (int i = 0; i < AccountGrid->rowCount(); ++i) {
        const QString email =
            i < static_cast<int>(emails.size()) ? DisplayText(emails[static_cast<size_t>(i)]) : QString();
        AccountGrid->setItem(i, 0, new QTableWidgetItem(email));
    }
}

void TForm1::FillEditor(const AccountForm& form) {
    ServerEdit->setText(DisplayText(form.Server));
    EmailEdit->setText(DisplayText(form.Email));
    UsernameEdit->setText(DisplayText(form.Username));
    PasswordEdit->setText(DisplayText(form.Password));
    PortEdit->setText(DisplayText(form.Port));
}

void TForm1::ShowSelectedAccount() {
    CurAccount->setText(AccountTitle(state_.Account));
    FillEditor(app_.Accounts().ModFormFromuser());
}

void TForm1::MailGridSelectCell(int row) {
    try {
        if (!app_.Accounts().Select(row)) return;
    } catch (const ConversionError& error) {
        CurAccount->setText(AccountTitle(state_.Account));
        ShowError(QString::fromStdString(error.what()));
        return;
    }
    ShowSelectedAccount();
}

void TForm1::EditButtonClick() {
    HidePanels();
    UserPanel->show();
    UserPanel->raise();
}

void TForm1::MailAddressClick() {
    EditButtonClick();
}

void TForm1::SaveButton1Click() {
    const AccountForm form{StoredText(ServerEdit->text()), StoredText(EmailEdit->text()),
                           StoredText(UsernameEdit->text()), StoredText(PasswordEdit->text()),
                           StoredText(PortEdit->text())};
    AccountStore store = app_.Accounts();
    try {
        if (!store.Save(form)) {
            ShowError(QStringLiteral("Cannot write ") + QString::fromStdString(state_.UsersFile));
            return;  // the editor stays open with what the user typed
        }
        if (state_.Account.AccountRow <= store.Count()) CurAccount->setText(AccountTitle(state_.Account));
    } catch (const ConversionError& error) {
        ShowError(QString::fromStdString(error.what()));
        return;
    }
    if (QTableWidgetItem* item = AccountGrid->item(state_.Account.AccountRow - 1, 0))
        item->setText(EmailEdit->text());
    UserPanel->hide();
}

void TForm1::AddEncartaButton1Click() {
    AccountForm form;
    try {
        form = app_.Accounts().Add();
    } catch (const AccountSaveError& error) {
        ShowError(QString::fromStdString(error.what()));
        return;
    }
    UserPanel->show();
    UserPanel->raise();
    FillAccountGrid();
    FillEditor(form);
}

void TForm1::DeleteEncartaButton1Click() {
    ShowStatus(LanguageText(TextId::AccountDeleted) + QString::number(state_.Account.AccountRow));
    try {
        if (!app_.Accounts().Delete()) return;
    } catch (const AccountSaveError& error) {
        ShowError(QString::fromStdString(error.what()));
        return;
    } catch (const ConversionError& error) {
        FillAccountGrid();
        ShowError(QString::fromStdString(error.what()));
        return;
    }
    FillAccountGrid();
    ShowSelectedAccount();
}

void TForm1::ImageButton12Click() {
    UserPanel->hide();
    app_.TakeFirstStart();
}
