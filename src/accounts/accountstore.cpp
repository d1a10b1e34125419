/*
 * Maps records of the users table to the selected-account fields and the editor's texts, and
 * writes users.csv back. Select and Delete move the table's current record and then fill selected_
 * through ModuserFromBase. Save writes the form into the record and reads it straight back through
 * ModuserFromBase, so a bad port throws before SaveCsv runs. Add and Delete undo their table
 * change when the write fails. The sign-in fields are added to the table on first need, and writes
 * of sign-in values or the token set file mode 0600.
 */
#include "accounts/accountstore.h"

#include <charconv>
#include <utility>

#include "tables/datafiles.h"
#include "tables/tmlb2.h"

// Examples: "+42" gives 42 and "-7" gives -7, while "", "+", "-", "12x" and anything beyond the
// range of int return false; value is changed only on success.
bool ParseDecimal(const std::string& text, int& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;  // from_chars takes '-' but not '+'
    if (first == last || (*first == '-' && first + 1 == last)) return false;
    int parsed = 0;
    auto [end, ec] = std::from_chars(first, last, parsed);
    if (ec != std::errc() || end != last) return false;
    value = parsed;
    return true;
}

AccountStore::AccountStore(TMlb2& users, std::string usersFile, CipherKeys keys, SelectedAccount& selected)
    : users_(users), usersFile_(std::move(usersFile)), keys_(std::move(keys)), selected_(selected) {}

void AccountStore::ModuserFromBase() {
    selected_.CurServer = users_.GetFieldValue("Server");
    selected_.CurEmail = users_.GetFieldValue("Email");
    selected_.CurUserName = users_.GetFieldValue("Username");
    selected_.CurPassword = decryptMe(users_.GetFieldValue("Password"), keys_);
    // The sign-in error is held back until the port has been converted, so a bad port is reported
    // first, and CurSignin stays at its default when the field is damaged.
    std::string signinError;
    selected_.CurSignin = {};
    Signin(users_.CurrentRecord(), selected_.CurSignin, signinError);
    const std::string port = users_.GetFieldValue("Port");
    // Accounts added by earlier versions were saved with an empty port: that is the default port.
    if (port.empty()) {
        selected_.CurPort = DefaultPop3Port;
    } else if (!ParseDecimal(port, selected_.CurPort)) {
        throw ConversionError("users.csv: field \"Port\" of account " +
                              std::to_string(users_.CurrentRecord()) + " is not a whole number: \"" + port +
                              "\"");
    }
    if (!signinError.empty())
        throw ConversionError("users.csv: account " + std::to_string(users_.CurrentRecord()) + ": " +
                              signinError);
}

AccountForm AccountStore::ModFormFromuser() const {
    return {selected_.CurServer, selected_.CurEmail, selected_.CurUserName, selected_.CurPassword,
            std::to_string(selected_.CurPort)};
}

void AccountStore::ModuserBaseFromForm(const AccountForm& form) {
    users_.SetFieldValue("Password", encryptMe(form.Password, keys_));
    users_.SetFieldValue("Server", form.Server);
    users_.SetFieldValue("Email", form.Email);
    users_.SetFieldValue("Username", form.Username);
    users_.SetFieldValue("Port", form.Port);
}

bool AccountStore::Select(int r) {
    selected_.AccountRow = r;
    if (r > users_.RecordCount() || !users_.GoToRecord(r)) return false;
    ModuserFromBase();
    return true;
}

bool AccountStore::Save(const AccountForm& form) {
    // SaveCsv leaves the last record current, so the selected one is sought again.
    if (!users_.GoToRecord(selected_.AccountRow))
        throw ConversionError("There is no account " + std::to_string(selected_.AccountRow) + " to save");
    // Reading the record straight back converts the port; a ConversionError there leaves users.csv
    // unwritten, though the table record already holds the new texts.
    ModuserBaseFromForm(form);
    ModuserFromBase();
    return users_.SaveCsv(usersFile_);
}

bool AccountStore::Save(const AccountForm& form, const SigninSettings& signin) {
    if (!users_.GoToRecord(selected_.AccountRow))
        throw ConversionError("There is no account " + std::to_string(selected_.AccountRow) + " to save");
    SigninSettings stored;
    std::string damaged;
    // A damaged "Signin" field is rewritten even when the editor shows what it held before.
    if (!Signin(selected_.AccountRow, stored, damaged) || stored != signin) {
        AddSigninFields();
        for (const auto& [name, value] : SigninValues(selected_.AccountRow, signin))
            users_.SetFieldValue(name, value);
        users_.FileMode = 0600;  // it holds secrets
    }
    ModuserBaseFromForm(form);
    ModuserFromBase();
    return users_.SaveCsv(usersFile_);
}

AccountForm AccountStore::Add() {
    users_.LoadCsv(usersFile_);  // unsaved edits of other accounts are dropped
    users_.AppendRecord();
    // A new account is written with the default port, so reading it back never fails.
    users_.GoToRecord(users_.RecordCount());
    users_.SetFieldValue("Port", std::to_string(DefaultPop3Port));
    // On a failed write the appended record is removed and the previous account is made current
    // again, leaving table and selection as they were.
    if (!users_.SaveCsv(usersFile_)) {
        users_.DeleteRecord(users_.RecordCount());
        users_.GoToRecord(selected_.AccountRow);
        throw AccountSaveError("Cannot write " + usersFile_);
    }
    users_.GoToRecord(users_.RecordCount());
    selected_.AccountRow = users_.RecordCount();
    // The stand-in server of a new users.csv is no server to offer.
    const std::string offered = selected_.CurServer == PlaceholderServer ? std::string() : selected_.CurServer;
    return {offered, "", "", "", std::to_string(DefaultPop3Port)};
}

bool AccountStore::Delete() {
    if (selected_.AccountRow <= 1) return false;  // account 1 can never be deleted
    if (!users_.GoToRecord(selected_.AccountRow)) return false;
    users_.DeleteCurrentRecord();
    if (!users_.SaveCsv(usersFile_)) {
        users_.LoadCsv(usersFile_);  // the account is still there
        users_.GoToRecord(selected_.AccountRow);
        throw AccountSaveError("Cannot write " + usersFile_);
    }
    // AccountRow was at least 2, so the account before is always 1 or more.
    selected_.AccountRow -= 1;
    users_.GoToRecord(selected_.AccountRow);
    ModuserFromBase();
    return true;
}

int AccountStore::Count() const {
    return users_.RecordCount();
}

std::vector<std::string> AccountStore::Emails() const {
    std::vector<std::string> emails;
    // Accounts are numbered from 1, so emails[0] is account 1.
    for (int r = 1; r <= Count(); ++r)
        emails.push_back(Email(r));
    return emails;
}

namespace {
std::string FieldOf(const TMlb2& table, const char* name, int r) {
    return table.Value(table.FieldIndex(name), r);
}
}  // namespace

std::string AccountStore::Email(int r) const {
    return FieldOf(users_, "Email", r);
}
std::string AccountStore::Server(int r) const {
    return FieldOf(users_, "Server", r);
}
std::string AccountStore::Username(int r) const {
    return FieldOf(users_, "Username", r);
}
std::string AccountStore::Port(int r) const {
    return FieldOf(users_, "Port", r);
}

bool AccountStore::Signin(int r, SigninSettings& settings, std::string& error) const {
    SigninSettings read;
    // settings is assigned only after the field parses; on failure it keeps what the caller
    // passed.
    if (!ParseSigninField(FieldOf(users_, "Signin", r), read, error)) return false;
    // Provider, client id and scopes are taken from their own fields after the parse.
    read.Provider = FieldOf(users_, "Provider", r);
    read.ClientId = FieldOf(users_, "ClientId", r);
    read.Scopes = FieldOf(users_, "Scopes", r);
    settings = read;
    return true;
}

void AccountStore::AddSigninFields() {
    // Only fields whose index is 0 are added; fields already present keep their values.
    for (const std::string& name : SigninFieldNames())
        if (users_.FieldIndex(name) == 0) users_.AddField(name);
}

bool AccountStore::SaveValues(int r, const std::vector<std::pair<std::string, std::string>>& values) {
    if (r < 1 || r > users_.RecordCount()) return false;
    AddSigninFields();
    // The current record is restored after the save, whether it succeeded or not, so the selected
    // account stays current.
    const int current = users_.CurrentRecord();
    users_.GoToRecord(r);
    for (const auto& [name, value] : values)
        users_.SetFieldValue(name, value);
    users_.FileMode = 0600;  // it holds secrets
    const bool saved = users_.SaveCsv(usersFile_);
    users_.GoToRecord(current);
    return saved;
}

std::vector<std::pair<std::string, std::string>> AccountStore::SigninValues(
    int r, const SigninSettings& settings) const {
    SigninSettings before;
    std::string error;
    // The token survives only when both the stored and the new settings are OAuth with the same
    // provider and client id. Switching provider, switching to a password account, or a damaged
    // stored field adds an empty Token value, which erases it.
    const bool keepsToken = Signin(r, before, error) && settings.Kind == SigninKind::OAuth &&
                            before.Kind == SigninKind::OAuth && before.Provider == settings.Provider &&
                            before.ClientId == settings.ClientId;
    std::vector<std::pair<std::string, std::string>> values{{"Signin", SigninField(settings)},
                                                            {"Provider", settings.Provider},
                                                            {"ClientId", settings.ClientId},
                                                            {"Scopes", settings.Scopes}};
    if (!keepsToken) values.emplace_back("Token", "");
    return values;
}

bool AccountStore::SetSignin(int r, const SigninSettings& settings) {
    return SaveValues(r, SigninValues(r, settings));
}

std::string AccountStore::RefreshToken(int r) const {
    return decryptMe(FieldOf(users_, "Token", r), keys_);
}

bool AccountStore::HasRefreshToken(int r) const {
    // Looks at the enciphered field only; nothing is deciphered.
    return !FieldOf(users_, "Token", r).empty();
}

bool AccountStore::SetRefreshToken(int r, const std::string& token) {
    // An empty token enciphers to an empty string, since encryptMe emits two letters for each
    // byte.
    return SaveValues(r, {{"Token", encryptMe(token, keys_)}});
}

AccountForm AccountStore::EditorForm() const {
    AccountForm form = ModFormFromuser();
    // A field that only equals its sample is cleared; anything else is kept as entered.
    const auto clearSample = [](std::string& value, const std::string& sample) {
        if (value == sample) value.clear();
    };
    clearSample(form.Server, PlaceholderServer);
    clearSample(form.Email, PlaceholderEmail);
    clearSample(form.Username, PlaceholderUsername);
    // The stand-in password is stored as plain letters: what it deciphers to is no one's password.
    if (FieldOf(users_, "Password", selected_.AccountRow) == PlaceholderPassword) form.Password.clear();
    return form;
}
