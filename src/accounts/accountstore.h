#pragma once
// The mail accounts: records of users.csv, one selected at a time.
//
// The store works on the users table and the selected-account fields; the
// account editor of the window and the `accounts` command both sit on it.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "accounts/cipher.h"
#include "accounts/signin.h"

class TMlb2;

// POP3's own port, given to a new account.
inline constexpr int DefaultPop3Port = 110;

// The account the mailbox operations use ("Port" already converted).
struct SelectedAccount {
    int AccountRow = 0;  // record number in users.csv, row of the account list
    std::string CurServer;
    std::string CurEmail;
    std::string CurUserName;
    std::string CurPassword;  // plain text, in memory only
    int CurPort = 0;
    SigninSettings CurSignin;  // how it signs in; an OAuth account's token comes from an AccessTokenSource
};

// The five texts of the account editor.
struct AccountForm {
    std::string Server;
    std::string Email;
    std::string Username;
    std::string Password;  // plain text
    std::string Port;
};

// A text that should hold a decimal integer does not.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// users.csv could not be written; the file and the store are as they were.
class AccountSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decimal integer: optional sign, then digits, within 32 bits. Empty is no number.
bool ParseDecimal(const std::string& text, int& value);

class AccountStore {
public:
    AccountStore(TMlb2& users, std::string usersFile, CipherKeys keys, SelectedAccount& selected);

    // Reads the current users record into the selected-account fields. An
    // empty "Port" is the default port. The
    // fields before "Port" are taken even when "Port" is not a number; then
    // CurPort keeps its value and ConversionError is thrown.
    void ModuserFromBase();
    AccountForm ModFormFromuser() const;
    // ModFormFromuser for the account editor: the stand-ins a new users.csv
    // holds until the user enters an account are left empty (the editor shows
    // them as hints), so saving never stores them as the user's values.
    AccountForm EditorForm() const;
    // Writes the editor's texts into the current record, the password enciphered.
    void ModuserBaseFromForm(const AccountForm& form);

    // Selects account r; false (only AccountRow changed) when there is no such record.
    bool Select(int r);
    // Stores the editor into the selected account and saves users.csv.
    // Throws ConversionError (file not written) when the port is no number.
    // False when users.csv could not be written.
    [[nodiscard]] bool Save(const AccountForm& form);
    // Save, together with how the account signs in, in one write; a change
    // forgets the refresh token as SetSignin does. Throws as Save does.
    [[nodiscard]] bool Save(const AccountForm& form, const SigninSettings& signin);
    // Reloads users.csv, appends an account that holds only the default port,
    // saves, and selects it.
    // Returns what the editor shows: the previous server as a default (unless it
    // is the stand-in of a new users.csv), port "110".
    // Throws AccountSaveError when users.csv could not be written.
    AccountForm Add();
    // Deletes the selected account unless it is account 1; selects the one before.
    // Throws AccountSaveError when users.csv could not be written.
    bool Delete();

    int Count() const;
    std::vector<std::string> Emails() const;  // the account list, row i = account i + 1
    std::string Email(int r) const;
    std::string Server(int r) const;
    std::string Username(int r) const;
    std::string Port(int r) const;

    // How account r signs in (AccountStore::Signin(AccountRow) for the selected
    // one). False with the reason when its "Signin" field is damaged, which
    // selecting the account reports as a ConversionError.
    bool Signin(int r, SigninSettings& settings, std::string& error) const;
    // Stores how account r signs in and saves users.csv (the sign-in fields are
    // added to a file that lacks them). A change of provider or client id, or
    // a change to a password account, forgets the refresh token: it belongs to them.
    [[nodiscard]] bool SetSignin(int r, const SigninSettings& settings);
    // The OAuth refresh token of account r, deciphered; empty when there is none.
    std::string RefreshToken(int r) const;
    // Whether account r holds a refresh token: it is signed in. The token itself stays inside.
    bool HasRefreshToken(int r) const;
    // Stores it enciphered (empty forgets it) and saves users.csv, mode 0600.
    [[nodiscard]] bool SetRefreshToken(int r, const std::string& token);

private:
    void AddSigninFields();
    // The sign-in fields of record r for settings; the token goes when it no longer fits.
    std::vector<std::pair<std::string, std::string>> SigninValues(int r,
                                                                  const SigninSettings& settings) const;
    // Sets a value of record r, keeping the current record, and saves.
    bool SaveValues(int r, const std::vector<std::pair<std::string, std::string>>& values);

    TMlb2& users_;
    std::string usersFile_;
    CipherKeys keys_;
    SelectedAccount& selected_;
};
