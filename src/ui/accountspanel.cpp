/*
 * Builds the account list that drops from the menu bar and the account editor panel, and drives
 * the editor. The editor fills its fields from the selected account, turns them back into settings
 * on Save, adds and deletes accounts, and runs an OAuth sign-in for the current account. Both
 * panels reach the outside only through their signals and the OpenUrl and Confirm callbacks.
 * shown_ holds the sign-in settings last filled in, so settings without a control of their own
 * survive a save. While a sign-in runs, ShowBusy disables Save, Add, Delete and the sign-in
 * settings.
 */
#include "ui/accountspanel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QTableWidget>

#include "accounts/accountstore.h"
#include "app/veltrix.h"
#include "pop3/loginchoice.h"
#include "ui/displaytext.h"
#include "ui/rowmirror.h"
#include "ui/uihelpers.h"

namespace {

// Provider, client id and scopes are short; anything longer is no setting.
constexpr int MaxSettingLength = 2048;

// Positions of the two items in SigninKindCombo. ShowTexts, FillSignin, EditedSignin and ShowKind
// all rely on the password item being first.
constexpr int KindPassword = 0;
constexpr int KindOAuth = 1;

// Why a sign-in failed, in the language's words; where the provider or a file
// said more, the core's words follow as detail.
QString SigninProblemText(const AccountSignin& signin, const std::function<QString(TextId)>& text,
                          const std::string& usersFile) {
    using P = AccountSignin::Problem;
    // Each problem picks the language's words. detail says whether the core's own error text is
    // added below them.
    TextId words = TextId::None;
    bool detail = true;
    switch (signin.Why()) {
        case P::Busy:
            words = TextId::SigninBusy;
            detail = false;
            break;
        case P::Unreadable:
            words = TextId::SigninUnreadable;
            break;
        case P::NotOAuth:
            words = TextId::SigninNeedsOAuth;
            detail = false;
            break;
        case P::NoClientId:
            words = TextId::SigninNoClientId;
            detail = false;
            break;
        case P::ProviderUnusable:
            words = TextId::SigninProviderUnusable;
            break;
        case P::Unreachable:
            words = TextId::SigninUnreachable;
            break;
        case P::Revoked:
            words = TextId::SigninRevoked;
            detail = false;
            break;
        case P::Refused:
            words = TextId::SigninRefused;
            break;
        case P::BadReply:
            words = TextId::SigninBadReply;
            break;
        case P::NotWritten:
            // A failed write of the users file names that file in place of any problem words.
            return text(TextId::CannotWrite).arg(DisplayText(usersFile));
        case P::None:
        case P::Cancelled:
            // No problem, or a cancel: the core's text is shown alone, without language words.
            return DisplayText(signin.Error());
    }
    QString said = text(words);
    // For example, Refused with a non-empty error gives the refused words, a blank line, and then
    // that error.
    if (detail && !signin.Error().empty()) said += QStringLiteral("\n\n") + DisplayText(signin.Error());
    return said;
}

// A line edit placed in the setting column at row y and capped at MaxSettingLength characters;
// used for the client id and the scopes.
QLineEdit* Edit(QWidget* parent, const char* name, int y) {
    auto* edit = Place(new QLineEdit(parent), name, 110, y, 274, 24);
    edit->setMaxLength(MaxSettingLength);
    return edit;
}

}  // namespace

// ---------------------------------------------------------------- account list

AccountList::AccountList(QWidget* window, Veltrix& app) : QFrame(window), app_(app) {
    // A frame that stays hidden until ToggleList shows it.
    Place(this, "UserShowPanel", 706, 56, 262, 168);
    setProperty("kind", QStringLiteral("panel"));
    // The grid starts with one row and one column; the column holds the addresses.
    AccountGrid = Place(new QTableWidget(1, 1, this), "MailGrid", 6, 6, 250, 124);
    AccountGrid->horizontalHeader()->setStretchLastSection(true);
    AccountGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    AccountGrid->verticalHeader()->hide();
    AccountGrid->verticalHeader()->setDefaultSectionSize(20);
    AccountGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AccountGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AccountGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Grid rows count from 0 and accounts from 1, so row 0 selects account 1.
    connect(AccountGrid, &QTableWidget::cellClicked, this, [this](int row, int) { emit Selected(row + 1); });
    EditButton = Button(this, "EditButton", 6, 136, 250, 26);
    connect(EditButton, &QPushButton::clicked, this, &AccountList::EditRequested);
    hide();
}

QAbstractButton* AccountList::MainButton() const {
    return EditButton;
}

void AccountList::Fill() {
    const std::vector<std::string> emails = app_.Accounts().Emails();
    // The grid always has at least one row: with no accounts it shows one empty row.
    AccountGrid->setRowCount(std::max<int>(1, static_cast<int>(emails.size())));
    for (int i = 0; i < AccountGrid->rowCount(); ++i) {
        const QString email =
            i < static_cast<int>(emails.size()) ? DisplayText(emails[static_cast<size_t>(i)]) : QString();
        // Every row gets a new item. setItem deletes the item the cell had before, so refilling
        // leaves no old items behind.
        AccountGrid->setItem(i, 0, new QTableWidgetItem(email));
    }
}

void AccountList::ShowTexts() {
    auto text = [this](TextId id) { return DisplayText(app_.Languages().LanguageText(id)); };
    EditButton->setToolTip(text(TextId::EditButtonHint));
    AccountGrid->setHorizontalHeaderLabels({text(TextId::MailAccountsCaption)});
    AccountGrid->setToolTip(text(TextId::AccountListHint));
}

// ---------------------------------------------------------------- account editor

AccountsPanel::AccountsPanel(QWidget* window, Veltrix& app) : QFrame(window), app_(app) {
    Place(this, "UserPanel", 560, 128, 400, 402);
    setProperty("kind", QStringLiteral("panel"));
    const PanelTitle title = AddPanelTitle(this, "Label18", "ImageButton12");
    ImageButton12 = title.close;
    new RowMirror(this, {title.caption, title.close});
    connect(ImageButton12, &QToolButton::clicked, this, &AccountsPanel::ImageButton12Click);

    // Each row is a label, the member that receives its edit, and the edit's object name. The rows
    // sit 32 pixels apart, from y 38 down to 166.
    const std::tuple<const char*, QLineEdit**, const char*> rows[] = {
        {"Label19", &ServerEdit, "ServerEdit"},
        {"Label20", &EmailEdit, "EmailEdit"},
        {"Label21", &UsernameEdit, "UsernameEdit"},
        {"Label22", &PasswordEdit, "PasswordEdit"},
        {"Label7", &PortEdit, "PortEdit"}};
    int y = 38;
    for (const auto& [label, edit, editName] : rows) {
        Label(this, label, 16, y, 90, 24);
        *edit = Place(new QLineEdit(this), editName, 110, y, 274, 24);
        y += 32;
    }
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PortEdit->setFixedWidth(80);
    // Digits only while typing; a port typed incomplete ("0") is refused on Save.
    PortEdit->setValidator(new QIntValidator(1, 65535, PortEdit));
    PortEdit->setMaxLength(5);
    BuildSigninRows();

    SaveButton = Button(this, "SaveButton", 16, 362, 110, 28);
    AddEncartaButton = Button(this, "AddEncartaButton", 136, 362, 110, 28);
    DeleteEncartaButton = Button(this, "DeleteEncartaButton", 256, 362, 110, 28);
    for (QPushButton* button : {SaveButton, AddEncartaButton})
        button->setStyleSheet("text-align: left;");  // their texts end in blanks
    connect(SaveButton, &QPushButton::clicked, this, &AccountsPanel::SaveButton1Click);
    connect(AddEncartaButton, &QPushButton::clicked, this, &AccountsPanel::AddEncartaButton1Click);
    connect(DeleteEncartaButton, &QPushButton::clicked, this, &AccountsPanel::DeleteEncartaButton1Click);
    // Until the area sets OpenUrl, it reports that no browser was opened. Confirm stays empty, so
    // a delete then goes ahead without asking.
    OpenUrl = [](const QUrl&) { return false; };
    // The texts are set before the panel is first shown, so its labels and combo items are never
    // blank.
    ShowTexts();
    hide();
}

AccountsPanel::~AccountsPanel() {
    if (signin_) signin_->disconnect(this);  // a sign-in ending now finds no editor
}

void AccountsPanel::BuildSigninRows() {
    SigninLabel = Label(this, "SigninLabel", 16, 198, 90, 24);
    // Two placeholder items at KindPassword and KindOAuth; ShowTexts gives them their words.
    SigninKindCombo = Combo(this, "SigninKindCombo", 110, 198, 274, 24, {QString(), QString()}, false);
    MethodLabel = Label(this, "MethodLabel", 16, 230, 90, 24);
    // Item 0 is the automatic method. Each password mechanism after it carries its own name as
    // item data, and EditedSignin stores that data.
    MethodCombo = Combo(this, "MethodCombo", 110, 230, 274, 24, {QString()}, false);
    for (const QByteArray& method : MechanismsFor(SecretKind::Password))
        MethodCombo->addItem(QString::fromLatin1(method), QString::fromLatin1(method));

    // The provider rows share their place with the method rows; ShowKind shows only one of the two
    // sets.
    ProviderLabel = Label(this, "ProviderLabel", 16, 230, 90, 24);
    // The provider combo can be edited, so it takes a preset name or one typed by hand;
    // StoreEditor checks it before anything is saved.
    ProviderCombo = Combo(this, "ProviderCombo", 110, 230, 274, 24, {}, true);
    for (const std::string& name : app_.ProviderNames())
        ProviderCombo->addItem(DisplayText(name));
    ProviderCombo->lineEdit()->setMaxLength(MaxSettingLength);
    ProviderCombo->setInsertPolicy(QComboBox::NoInsert);  // Enter saves; it adds no preset
    ClientIdLabel = Label(this, "ClientIdLabel", 16, 262, 90, 24);
    ClientIdEdit = Edit(this, "ClientIdEdit", 262);
    ScopesLabel = Label(this, "ScopesLabel", 16, 294, 90, 24);
    ScopesEdit = Edit(this, "ScopesEdit", 294);
    SigninState = Label(this, "SigninState", 110, 326, 158, 24);
    // The sign-in and cancel buttons share one place; ShowKind shows the cancel button only while
    // a sign-in runs.
    SigninButton = Button(this, "SigninButton", 274, 326, 110, 26);
    CancelSigninButton = Button(this, "CancelSigninButton", 274, 326, 110, 26);
    CancelSigninButton->hide();
    connect(SigninKindCombo, &QComboBox::activated, this, &AccountsPanel::ShowKind);
    connect(SigninButton, &QPushButton::clicked, this, &AccountsPanel::SigninButtonClick);
    connect(CancelSigninButton, &QPushButton::clicked, this, &AccountsPanel::CancelSigninClick);
    ShowKind();
}

QAbstractButton* AccountsPanel::MainButton() const {
    return SaveButton;
}

QString AccountsPanel::Text(TextId id) const {
    return DisplayText(app_.Languages().LanguageText(id));
}

void AccountsPanel::ShowTexts() {
    setToolTip(Text(TextId::UserPanelHint));
    const std::pair<QLabel*, TextId> labels[] = {{SigninLabel, TextId::SigninLabel},
                                                 {MethodLabel, TextId::MethodLabel},
                                                 {ProviderLabel, TextId::ProviderLabel},
                                                 {ClientIdLabel, TextId::ClientIdLabel},
                                                 {ScopesLabel, TextId::ScopesLabel}};
    for (const auto& [label, id] : labels)
        label->setText(Text(id));
    SigninKindCombo->setItemText(KindPassword, Text(TextId::SigninPassword));
    SigninKindCombo->setItemText(KindOAuth, Text(TextId::SigninOAuth));
    MethodCombo->setItemText(0, Text(TextId::MethodAutomatic));
    ScopesEdit->setPlaceholderText(Text(TextId::ScopesPlaceholder));
    // Hints in the empty fields of an account not entered yet; never stored.
    ServerEdit->setPlaceholderText(Text(TextId::ServerPlaceholder));
    EmailEdit->setPlaceholderText(Text(TextId::EmailPlaceholder));
    UsernameEdit->setPlaceholderText(Text(TextId::UsernamePlaceholder));
    PasswordEdit->setPlaceholderText(Text(TextId::PasswordPlaceholder));
    SigninButton->setText(Text(TextId::SigninButton));
    CancelSigninButton->setText(Text(TextId::CancelSigninButton));
    // The sign-in state line is language text too, so it is redrawn here.
    ShowSigninState();
}

void AccountsPanel::Open() {
    show();
    raise();
}

bool AccountsPanel::SigninBusy() const {
    return signin_ && signin_->IsBusy();
}

// ---------------------------------------------------------------- the editor's values

void AccountsPanel::FillEditor(const AccountForm& form) {
    ServerEdit->setText(DisplayText(form.Server));
    EmailEdit->setText(DisplayText(form.Email));
    UsernameEdit->setText(DisplayText(form.Username));
    PasswordEdit->setText(DisplayText(form.Password));
    PortEdit->setText(DisplayText(form.Port));
}

void AccountsPanel::FillSignin(const SigninSettings& signin) {
    // The settings are kept whole, so EditedSignin starts from them and overwrites only what the
    // editor shows.
    shown_ = signin;
    SigninKindCombo->setCurrentIndex(signin.Kind == SigninKind::OAuth ? KindOAuth : KindPassword);
    const QString method = QString::fromStdString(signin.Mechanism);
    // Index 0, the automatic method, stands both for OAuth and for a password account that pins no
    // method.
    int index = 0;
    if (signin.Kind == SigninKind::Password && !method.isEmpty()) {
        index = MethodCombo->findData(method);
        // A method users.csv pins that this list lacks is kept, so saving changes nothing.
        if (index < 0) {
            MethodCombo->addItem(DisplayText(signin.Mechanism), method);
            index = MethodCombo->count() - 1;
        }
    }
    MethodCombo->setCurrentIndex(index);
    ProviderCombo->setEditText(DisplayText(signin.Provider));
    ClientIdEdit->setText(DisplayText(signin.ClientId));
    ScopesEdit->setText(DisplayText(signin.Scopes));
    // setCurrentIndex does not emit activated, so the rows are shown for the new kind here.
    ShowKind();
}

SigninSettings AccountsPanel::EditedSignin() const {
    // Starting from shown_ keeps every setting the editor has no control for.
    SigninSettings signin = shown_;
    const bool oauth = SigninKindCombo->currentIndex() == KindOAuth;
    signin.Kind = oauth ? SigninKind::OAuth : SigninKind::Password;
    // An account that already was OAuth keeps its stored method. One just switched to OAuth loses
    // the method its password used.
    if (!oauth)
        signin.Mechanism = StoredText(MethodCombo->currentData().toString());
    else if (shown_.Kind != SigninKind::OAuth)
        signin.Mechanism.clear();  // a password's method does not fit a token
    // Provider and client id are trimmed, and the scopes have their runs of blanks made single.
    // They are taken from the controls even for a password account.
    signin.Provider = StoredText(ProviderCombo->currentText().trimmed());
    signin.ClientId = StoredText(ClientIdEdit->text().trimmed());
    signin.Scopes = StoredText(ScopesEdit->text().simplified());
    return signin;
}

void AccountsPanel::ShowKind() {
    const bool oauth = SigninKindCombo->currentIndex() == KindOAuth;
    for (QWidget* row : std::initializer_list<QWidget*>{MethodLabel, MethodCombo})
        row->setVisible(!oauth);
    for (QWidget* row : std::initializer_list<QWidget*>{ProviderLabel, ProviderCombo, ClientIdLabel,
                                                        ClientIdEdit, ScopesLabel, ScopesEdit, SigninState})
        row->setVisible(oauth);
    // While a sign-in runs, the cancel button replaces the sign-in button for either kind.
    SigninButton->setVisible(oauth && !SigninBusy());
    CancelSigninButton->setVisible(SigninBusy());
}

// The stored account's state, never its token.
void AccountsPanel::ShowSigninState() {
    const SelectedAccount& account = app_.State().Account;
    AccountStore store = app_.Accounts();
    QString state;
    // A running sign-in always wins. Otherwise a state is shown only for an OAuth account whose
    // row lies within the store, and the line is empty in every other case.
    if (SigninBusy())
        state = Text(TextId::SigningIn);
    else if (account.AccountRow >= 1 && account.AccountRow <= store.Count() &&
             account.CurSignin.Kind == SigninKind::OAuth)
        state = Text(store.HasRefreshToken(account.AccountRow) ? TextId::SignedIn : TextId::NotSignedIn);
    SigninState->setText(state);
    SigninState->setToolTip(state);
}

void AccountsPanel::ShowSelected() {
    FillEditor(app_.Accounts().EditorForm());
    FillSignin(app_.State().Account.CurSignin);
    ShowSigninState();
}

// ---------------------------------------------------------------- handlers

void AccountsPanel::SelectAccount(int account) {
    try {
        // When Select returns false, nothing changes and nothing is announced.
        if (!app_.Accounts().Select(account)) return;
    } catch (const ConversionError& error) {
        // Even on a conversion error the selection change is announced, so the title is redrawn
        // from the app's state before the error is shown.
        emit SelectionChanged();
        emit Failed(QString::fromStdString(error.what()));
        return;
    }
    emit SelectionChanged();
    ShowSelected();
}

std::optional<int> AccountsPanel::EditedPort() const {
    bool number = false;
    // toInt fails on empty text. A port of 0 or one outside 1 to 65535 gives no port.
    const int port = PortEdit->text().trimmed().toInt(&number);
    if (!number || port < 1 || port > 65535) return std::nullopt;
    return port;
}

bool AccountsPanel::StoreEditor() {
    // The port and provider checks come before anything is stored, so a refused value writes
    // nothing and the editor keeps what was typed.
    if (!EditedPort()) {
        emit Failed(Text(TextId::PortInvalid));
        PortEdit->setFocus();
        return false;
    }
    const SigninSettings signin = EditedSignin();
    // Only an OAuth account needs a provider the app knows. A password account stores its provider
    // text unchecked.
    if (signin.Kind == SigninKind::OAuth && !app_.IsProviderChoice(signin.Provider)) {
        emit Failed(Text(TextId::ProviderInvalid));
        return false;
    }
    const AccountForm form{StoredText(ServerEdit->text()), StoredText(EmailEdit->text()),
                           StoredText(UsernameEdit->text()), StoredText(PasswordEdit->text()),
                           std::to_string(*EditedPort())};
    AccountStore store = app_.Accounts();
    try {
        if (!store.Save(form, signin)) {
            emit Failed(Text(TextId::CannotWrite).arg(QString::fromStdString(app_.State().UsersFile)));
            return false;  // the editor stays open with what the user typed
        }
        // The title is refreshed only while the selected row still lies within the store.
        if (app_.State().Account.AccountRow <= store.Count()) emit SelectionChanged();
    } catch (const ConversionError& error) {
        emit Failed(QString::fromStdString(error.what()));
        return false;
    }
    emit AccountsChanged();
    // After a save, shown_ takes the settings as the app now holds them, so the next edit starts
    // from those.
    shown_ = app_.State().Account.CurSignin;
    ShowSigninState();
    return true;
}

void AccountsPanel::SaveButton1Click() {
    if (StoreEditor()) hide();
}

void AccountsPanel::AddEncartaButton1Click() {
    AccountForm form;
    try {
        // Add gives back the new account's form. When its save fails, the editor stays as it was.
        form = app_.Accounts().Add();
    } catch (const AccountSaveError& error) {
        emit Failed(QString::fromStdString(error.what()));
        return;
    }
    Open();
    emit AccountsChanged();
    FillEditor(form);
    // The new account starts with default sign-in settings, which also reset shown_.
    FillSignin({});
    ShowSigninState();
}

void AccountsPanel::DeleteEncartaButton1Click() {
    const int account = app_.State().Account.AccountRow;
    AccountStore store = app_.Accounts();
    // Account 1 is never deleted, and a missing one needs no question.
    if (account > 1 && account <= store.Count() && Confirm) {
        const QString question =
            Text(TextId::ConfirmDeleteAccount).arg(account).arg(DisplayText(store.Email(account)));
        if (!Confirm(question)) return;
    }
    // The status captures the row number now, before Delete moves the selection. It is emitted
    // before the delete runs.
    emit Status([this, row = app_.State().Account.AccountRow] {
        return Text(TextId::AccountDeleted) + QString::number(row);
    });
    try {
        if (!app_.Accounts().Delete()) return;
    } catch (const AccountSaveError& error) {
        emit Failed(QString::fromStdString(error.what()));
        return;
    } catch (const ConversionError& error) {
        // On a conversion error the list is still refilled; on a save error it is not.
        emit AccountsChanged();
        emit Failed(QString::fromStdString(error.what()));
        return;
    }
    emit AccountsChanged();
    emit SelectionChanged();
    ShowSelected();
}

void AccountsPanel::ImageButton12Click() {
    hide();
    app_.TakeFirstStart();
}

// ---------------------------------------------------------------- OAuth sign-in

void AccountsPanel::SigninButtonClick() {
    // No second sign-in starts while one runs. The editor is saved first, so the sign-in works on
    // stored settings, and a refused save starts nothing.
    if (SigninBusy() || !StoreEditor()) return;
    // Each sign-in gets a new signin_ object, and only that object is connected to SigninFinished.
    signin_ = app_.NewSignin();
    connect(signin_.get(), &AccountSignin::Finished, this, &AccountsPanel::SigninFinished);
    // The account row is taken now and stays fixed for the whole sign-in; ShowBusy keeps the
    // accounts from changing under it.
    const bool started = signin_->Start(app_.State().Account.AccountRow, AccountSignin::Flow::Browser,
                                        [this](const QUrl& address) { return OpenUrl(address); });
    if (!started) {
        emit Failed(Text(TextId::SigninFailed) + FailureText());
        return;
    }
    // A browser that could not be opened has ended it already.
    ShowBusy(signin_->IsBusy());
}

void AccountsPanel::CancelSigninClick() {
    // Before any sign-in there is nothing to cancel.
    if (signin_) signin_->Cancel();
}

void AccountsPanel::ShowBusy(bool busy) {
    // The account's number is fixed for the sign-in: nothing may add, delete or rewrite accounts meanwhile.
    for (QWidget* control :
         std::initializer_list<QWidget*>{SaveButton, AddEncartaButton, DeleteEncartaButton, SigninKindCombo,
                                         ProviderCombo, ClientIdEdit, ScopesEdit})
        control->setEnabled(!busy);
    // The button visibility and the state line follow the new busy state.
    ShowKind();
    ShowSigninState();
}

// Why the sign-in failed: an issuer's trouble in the user's language, else the provider's words.
QString AccountsPanel::FailureText() const {
    const std::pair<DiscoveryError, TextId> issuerTexts[] = {
        {DiscoveryError::Unreachable, TextId::IssuerUnreachable},
        {DiscoveryError::NotAnIssuer, TextId::IssuerNotOAuth},
        {DiscoveryError::Damaged, TextId::IssuerDamaged}};
    for (const auto& [error, id] : issuerTexts)
        if (signin_->Discovery() == error) return Text(id).arg(DisplayText(signin_->ProviderName()));
    return SigninProblemText(
        *signin_, [this](TextId id) { return Text(id); }, app_.State().UsersFile);
}

void AccountsPanel::SigninFinished(AccountSignin::Outcome outcome) {
    // The controls come back for every outcome, before anything is reported.
    ShowBusy(false);
    switch (outcome) {
        case AccountSignin::Outcome::SignedIn:
            // The lambda captures the text id, so Status produces the words only when it calls it.
            emit Status([this, id = signin_->WithoutRefreshToken() ? TextId::SignedInWithoutRefreshToken
                                                                   : TextId::SignedIn] { return Text(id); });
            break;
        case AccountSignin::Outcome::Cancelled:
            break;  // the user's own choice, or the browser step ran out: the state says it
        case AccountSignin::Outcome::NoBrowser:
            emit Failed(Text(TextId::BrowserNotOpened));
            break;
        // Every other outcome counts as a failure, with the reason from FailureText.
        default:
            emit Failed(Text(TextId::SigninFailed) + FailureText());
    }
}
