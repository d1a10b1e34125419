/*
 * Keeps the pending-deletion journal as a text file that is read whole, changed in memory and
 * written back whole by Add and Remove, so every change first passes the strict Read. Fields are
 * escaped on the way out and must unescape exactly on the way in, and a journal left with no
 * entries is removed instead of written. JournalAccount builds the key that ties entries to one
 * mailbox.
 */
#include "mailbox/deletionjournal.h"

#include "tables/safefile.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

constexpr const char* Title = "Veltrix pending deletions 1";
// Read takes one byte past this bound, so a file over it is told from one exactly at it.
constexpr qint64 MaxJournalBytes = 16 * 1024 * 1024;

bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// A raw '%' counts too, so that every '%' in a field starts an escape.
bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == '%';
}

// Writes each such byte as '%' and two upper-case hex digits: a tab becomes "%09" and '%' becomes
// "%25".
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!NeedsEscape(c)) {
            out += ch;
            continue;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
    }
    return out;
}

// Only upper-case digits count, the only ones Escaped writes.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of one escaped field; false for a raw control byte or a bad escape.
bool Unescaped(const std::string& field, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c != '%') {
            if (NeedsEscape(c)) return false;
            out += field[i];
            continue;
        }
        // An escape needs two digits after the '%': a field ending in "%0" is damaged.
        if (i + 2 >= field.size()) return false;
        const int high = HexDigit(field[i + 1]);
        const int low = HexDigit(field[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Always gives at least one part: an empty text yields one empty part, and "a\t" yields "a" and
// "".
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool ParseEntry(const std::string& line, PendingDeletion& entry) {
    const std::vector<std::string> fields = Split(line, '\t');
    // An entry has exactly three fields and a non-empty account; the UIDL and the stem may be
    // empty.
    return fields.size() == 3 && Unescaped(fields[0], entry.Account) && !entry.Account.empty() &&
           Unescaped(fields[1], entry.UniqueId) && Unescaped(fields[2], entry.Stem);
}

// The removal of the file outlives a crash.
void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "/x" gives "/" since the slash is kept at index 0 as one character, "a/b" gives "a", and a
    // bare name gives ".".
    const std::string folder =
        slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder's sync is skipped silently when the folder cannot be opened.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string JournalAccount(const std::string& user, const std::string& server, int port) {
    return user + "@" + server + ":" + std::to_string(port);
}

bool DeletionJournal::Read(std::vector<PendingDeletion>& entries, std::string* error) const {
    entries.clear();
    QFile file(QString::fromStdString(path_));
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) return Fail(error, "Cannot read " + path_);
    const QByteArray bytes = file.read(MaxJournalBytes + 1);
    if (bytes.size() > MaxJournalBytes) return Fail(error, path_ + " is damaged: it is too large");
    const std::string text = bytes.toStdString();
    // A journal must end in LF, so a file cut off mid-line is damaged, not read short.
    if (text.empty() || text.back() != '\n') return Fail(error, path_ + " is damaged: its last line is cut");
    std::vector<std::string> lines = Split(text.substr(0, text.size() - 1), '\n');
    // Safe after the check above: the text holds at least "\n", so Split gives at least one line.
    if (lines.front() != Title)
        return Fail(error, path_ + " is damaged: its first line is not \"" + Title + "\"");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        PendingDeletion entry;
        if (!ParseEntry(lines[i], entry))
            return Fail(error, path_ + " is damaged in line " + std::to_string(i + 1));
        entries.push_back(std::move(entry));
    }
    return true;
}

bool DeletionJournal::Add(const std::vector<PendingDeletion>& added, std::string* error) const {
    if (added.empty()) return true;
    std::vector<PendingDeletion> entries;
    // A journal that cannot be read is left as it is and nothing is added.
    if (!Read(entries, error)) return false;
    entries.insert(entries.end(), added.begin(), added.end());
    return Write(entries, error);
}

bool DeletionJournal::Remove(const std::vector<PendingDeletion>& removed, std::string* error) const {
    if (removed.empty()) return true;
    std::vector<PendingDeletion> entries;
    if (!Read(entries, error)) return false;
    for (const PendingDeletion& gone : removed) {
        // Each given entry takes away only the first equal one, so duplicates need one given entry
        // each; one not found is passed over.
        const auto at = std::find(entries.begin(), entries.end(), gone);
        if (at != entries.end()) entries.erase(at);
    }
    return Write(entries, error);
}

// An empty journal is no file at all, so a folder without pending deletions
// holds nothing of them.
bool DeletionJournal::Write(const std::vector<PendingDeletion>& entries, std::string* error) const {
    if (entries.empty()) {
        // A journal already missing counts as removed, and then the folder is not synced.
        if (::unlink(path_.c_str()) != 0) return errno == ENOENT || Fail(error, "Cannot remove " + path_);
        SyncFolderOf(path_);
        return true;
    }
    std::string text = std::string(Title) + "\n";
    for (const PendingDeletion& e : entries)
        text += Escaped(e.Account) + "\t" + Escaped(e.UniqueId) + "\t" + Escaped(e.Stem) + "\n";
    return WriteFileSafely(path_, text, 0600u, error);
}
