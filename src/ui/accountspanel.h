#pragma once
// The accounts: the account list (AccountList, "UserShowPanel") and the
// account editor (AccountsPanel, "UserPanel") with how the account signs in:
// a password with an optional pinned method, or OAuth 2.0 with its provider,
// client id and scopes, signed in through the system browser. Both sit on the
// account store of Veltrix; tokens never reach a widget.

#include <QFrame>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "accounts/signin.h"
#include "app/accountsignin.h"
#include "i18n/textids.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class Veltrix;
struct AccountForm;

class AccountList : public QFrame {
    Q_OBJECT
public:
    AccountList(QWidget* window, Veltrix& app);

    // "Edit Accounts": also the button Enter presses while the list is on top.
    QAbstractButton* MainButton() const;
    // One row per account, showing its address.
    void Fill();
    void ShowTexts();

signals:
    void Selected(int account);  // counted from 1
    void EditRequested();

private:
    Veltrix& app_;
    QTableWidget* AccountGrid = nullptr;  // objectName "MailGrid"
    QPushButton* EditButton = nullptr;
};

class AccountsPanel : public QFrame {
    Q_OBJECT
public:
    AccountsPanel(QWidget* window, Veltrix& app);
    ~AccountsPanel() override;

    // Opens the browser with the sign-in address; the window's own handler
    // by default, a test's stand-in otherwise.
    std::function<bool(const QUrl&)> OpenUrl;
    // Asked before an account is deleted; true deletes. Without one, nothing asks.
    std::function<bool(const QString&)> Confirm;

    // "Save": also the button Enter presses while the panel is on top.
    QAbstractButton* MainButton() const;
    void Open();
    // The texts of the language in force (the captions of the language table's rows).
    void ShowTexts();
    // The selected account's values in the editor.
    void ShowSelected();
    bool SigninBusy() const;

    // The user's handlers (named as the controls they belong to).
    void SelectAccount(int account);  // a row of the account list
    void SaveButton1Click();
    void AddEncartaButton1Click();
    void DeleteEncartaButton1Click();
    void ImageButton12Click();
    void SigninButtonClick();
    void CancelSigninClick();

signals:
    // The selected account's title may read otherwise now.
    void SelectionChanged();
    // Accounts were added, removed or renamed: the list is filled again.
    void AccountsChanged();
    void Failed(const QString& text);
    // A status line made of language rows: called again after a language switch.
    void Status(const std::function<QString()>& compose);

private:
    void BuildSigninRows();
    void FillEditor(const AccountForm& form);
    void FillSignin(const SigninSettings& signin);
    SigninSettings EditedSignin() const;
    // Writes the editor into the selected account; false (with the error shown) when it could not.
    bool StoreEditor();
    void ShowKind();
    void ShowSigninState();
    void ShowBusy(bool busy);
    // The port as typed, when it is one (1 to 65535).
    std::optional<int> EditedPort() const;
    void SigninFinished(AccountSignin::Outcome outcome);
    QString FailureText() const;
    QString Text(TextId id) const;

    Veltrix& app_;
    std::unique_ptr<AccountSignin> signin_;
    SigninSettings shown_;  // what the editor was filled with: the pinned OAuth method stays as it was
    QToolButton* ImageButton12 = nullptr;
    QLineEdit* ServerEdit = nullptr;
    QLineEdit* EmailEdit = nullptr;
    QLineEdit* UsernameEdit = nullptr;
    QLineEdit* PasswordEdit = nullptr;
    QLineEdit* PortEdit = nullptr;
    QLabel* SigninLabel = nullptr;
    QComboBox* SigninKindCombo = nullptr;
    QLabel* MethodLabel = nullptr;
    QComboBox* MethodCombo = nullptr;
    QLabel* ProviderLabel = nullptr;
    QComboBox* ProviderCombo = nullptr;
    QLabel* ClientIdLabel = nullptr;
    QLineEdit* ClientIdEdit = nullptr;
    QLabel* ScopesLabel = nullptr;
    QLineEdit* ScopesEdit = nullptr;
    QLabel* SigninState = nullptr;
    QPushButton* SigninButton = nullptr;
    QPushButton* CancelSigninButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* AddEncartaButton = nullptr;
    QPushButton* DeleteEncartaButton = nullptr;
};
