#pragma once
// Readers of the address books of a Linux desktop. Each reads one source whole
// and never changes it; the databases are opened read-only.

#include <QString>

#include <string>
#include <vector>

enum class BookKind {
    VCardFile,    // one .vcf file
    VCardFolder,  // a folder of vCard files, one or more cards each
    Thunderbird,  // abook.sqlite, abook-N.sqlite or history.sqlite of a Thunderbird profile
    Evolution,    // contacts.db of an Evolution address book
};

struct BookSource {
    BookKind Kind = BookKind::VCardFile;
    QString Path;
    bool operator==(const BookSource&) const = default;
};

struct BookRead {
    bool Ok = false;                     // the source was read (it may hold no address)
    std::string Error;                   // why not, when !Ok
    std::vector<std::string> Addresses;  // UTF-8, in the order of the source, not yet deduplicated
    std::vector<std::string> Problems;   // damaged cards or files skipped while reading
};

// Bounds on what a reader takes in.
inline constexpr qint64 MaxVCardFileBytes = 64 * 1024 * 1024;
inline constexpr qint64 MaxVCardFolderBytes = 256 * 1024 * 1024;
inline constexpr int MaxVCardFolderFiles = 20000;
inline constexpr int MaxDatabaseRows = 1000000;
// A value of an address-book database is read up to this many characters; a
// longer one (a contact with a huge photo, or a damaged book) is skipped and named.
inline constexpr int MaxDatabaseValueChars = 4 * 1024 * 1024;
inline constexpr int DefaultBusyTimeoutMs = 1000;
inline constexpr std::size_t MaxProblemsPerBook = 100;

BookRead ReadVCardFile(const QString& path);
BookRead ReadVCardFolder(const QString& path);
BookRead ReadThunderbirdBook(const QString& path, int busyTimeoutMs = DefaultBusyTimeoutMs);
BookRead ReadEvolutionBook(const QString& path, int busyTimeoutMs = DefaultBusyTimeoutMs);

BookRead ReadBook(const BookSource& source);
