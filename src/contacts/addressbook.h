#pragma once
// The address book of the contact import: open, count, address at i, close.
// It reads one or more address books of the desktop (vCard files and folders,
// Thunderbird and Evolution) and offers their e-mail addresses deduplicated,
// trimmed and in the order of the books.

#include "contacts/books.h"

#include <QString>

#include <string>
#include <unordered_set>
#include <vector>

// The folders of the user that address books are looked for in.
struct DesktopFolders {
    QString Home;       // ~
    QString DataHome;   // $XDG_DATA_HOME, by default ~/.local/share
    QString CacheHome;  // $XDG_CACHE_HOME, by default ~/.cache

    static DesktopFolders OfThisUser();
};

// The address books that exist in the usual places, in this order: the vCard
// folder ~/.local/share/contacts, the vCard files of older KDE address books,
// Evolution's books (local ones in the data folder, those of network accounts
// in its cache), and the address books and collected addresses of every
// Thunderbird profile (plain, snap and flatpak installations).
std::vector<BookSource> FindAddressBooks(const DesktopFolders& folders);

// The profile folders that a Thunderbird profiles.ini names, in file order,
// then every other subfolder of `root` that holds an abook.sqlite.
std::vector<QString> ThunderbirdProfiles(const QString& root);

inline constexpr int MaxAddresses = 100000;
inline constexpr std::size_t MaxProblems = 500;

class AddressBook {
public:
    // Reads every source. True when at least one could be read (it may hold no
    // address); false when none could. What went wrong is in Problems().
    bool Open(const std::vector<BookSource>& sources);
    // The address books of this user (FindAddressBooks).
    bool Open();

    int Count() const;
    // The address at `index` (0 to Count() - 1); empty outside that range.
    std::string Address(int index) const;
    // Forgets the addresses and the problems.
    void Close();

    // One printable line per source that could not be read and per damaged
    // card or file that was skipped, each naming its file.
    const std::vector<std::string>& Problems() const { return problems_; }

private:
    void Add(const std::string& address);
    void AddProblem(const std::string& problem);

    std::vector<std::string> addresses_;
    std::unordered_set<std::string> seen_;
    std::vector<std::string> problems_;
};
