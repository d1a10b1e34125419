#pragma once
// The journal of pending deletions. Before a QUIT that will carry out
// autopilot deletions, each is written here (durably) with the account and
// the mail's UIDL; once the QUIT was answered "+OK" and the "Auto delete" rows
// are saved in the log, its entries go. Entries left behind by a run that died
// in between are settled by the next login to that account: a mail the server
// no longer lists was deleted and gets its log row; one it still lists was not.
//
// The file is text, one entry a line after a title line: account, UIDL and
// log subject separated by tabs, each with '%', tab, CR, LF and other control
// bytes written as %XX. It is read strictly: a damaged journal is reported,
// never silently dropped.

#include <string>
#include <vector>

struct PendingDeletion {
    std::string Account;   // which mailbox: see JournalAccount
    std::string UniqueId;  // the mail's UIDL; empty when the server gave none
    std::string Stem;      // the "Auto delete" row's subject (the backup name)

    bool operator==(const PendingDeletion&) const = default;
};

// The key of one mailbox: user, server and port.
std::string JournalAccount(const std::string& user, const std::string& server, int port);

class DeletionJournal {
public:
    explicit DeletionJournal(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    // Every entry; a missing file is an empty journal. False when the file
    // cannot be read or is damaged (error says why).
    bool Read(std::vector<PendingDeletion>& entries, std::string* error = nullptr) const;
    // Adds the entries (synced to disk before it returns true).
    [[nodiscard]] bool Add(const std::vector<PendingDeletion>& entries, std::string* error = nullptr) const;
    // Removes one entry equal to each given one; the others stay.
    [[nodiscard]] bool Remove(const std::vector<PendingDeletion>& entries,
                              std::string* error = nullptr) const;

private:
    [[nodiscard]] bool Write(const std::vector<PendingDeletion>& entries, std::string* error) const;

    std::string path_;
};
