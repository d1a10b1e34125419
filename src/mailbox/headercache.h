#pragma once
// Headers read in earlier scans (the lines of TOP n 0 replies), kept by the
// mail's unique id (UIDL) and size, so a scan of an unchanged mailbox asks for
// no header twice. A hit needs both to agree: a server that gives an id to
// another mail of another size is asked again. Verdicts are never cached, only
// what the server said, so a scan from the cache gives exactly the rows a full
// scan gives.
//
// The file lives in the program folder, written like the other data files
// (a temporary file renamed over the old one, mode 0600). A title line and
// the count of records, then an index of one line per header, then the
// headers' bytes in the order of the index:
//
//   Veltrix header cache 2
//   <records>
//   <uid> <size> <cut 0|1> <bytes>      one line per header
//   <the headers' bytes, one after the other: each header line followed by LF>
//
// Load reads the title and the index only, and the file must end exactly
// where the index says its headers end; a header's bytes are read when the
// scan asks for them, so a cycle holds the ids and where their headers lie,
// not the headers. Read strictly: anything else, a cut-off file or one over
// the bound makes it damaged; Load() says so and the cache starts empty (it
// is rebuilt from the server, so nothing is lost but time). A header whose
// bytes turn out damaged when read is forgotten and read from the server.

#include <QFile>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class HeaderCache {
public:
    // 64 MB holds the headers of some 20,000 mails of ordinary size.
    static constexpr std::size_t DefaultMaxBytes = 64u * 1024 * 1024;

    struct Header {
        std::vector<std::string> Lines;  // as the TOP reply gave them, "." last
        bool Truncated = false;          // the reply was cut (a line or the whole over its limit)
    };

    explicit HeaderCache(std::string path, std::size_t maxBytes = DefaultMaxBytes);

    // Reads the file; a missing file is an empty cache. False when it cannot
    // be read or is damaged (Error() says which, in words for the user); the
    // cache is empty then.
    bool Load();
    // Writes the file when anything changed since Load or the last Save.
    // False with Error() when the write failed; the old file stands.
    [[nodiscard]] bool Save();
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

    // A header is kept for this id and size (nothing is read).
    bool Contains(const std::string& uniqueId, long long size) const;
    // The header of the mail with this id and size; nullopt when not kept, or
    // when its bytes in the file are damaged: it is then forgotten (Error()
    // says why), so the scan reads it from the server.
    std::optional<Header> Find(const std::string& uniqueId, long long size);
    // Keeps a header, replacing one kept for the id. Refused (false) when the
    // id is no UIDL id or the cache would pass its bound: that mail is then
    // simply read again next time.
    bool Store(const std::string& uniqueId, long long size, const Header& header);
    // Drops every header whose id the server no longer lists.
    void Prune(const std::unordered_set<std::string>& currentIds);

    std::size_t Count() const { return entries_.size(); }
    std::size_t Bytes() const { return bytes_; }

private:
    struct Entry {
        long long Size = 0;
        bool Truncated = false;
        std::size_t Length = 0;  // bytes of its lines, each followed by LF
        qint64 Offset = -1;      // where they lie in file_; -1: held in Text
        std::string Text;
        std::size_t Order = 0;   // the file keeps headers in the order they came
    };

    // A title or record line is far shorter: an id of at most 70 characters and three numbers.
    static constexpr long long RecordLineMax = 1024;

    bool Damaged(const std::string& why);
    bool LoadIndex();
    static std::size_t CostOf(const std::string& uniqueId, const Entry& entry);
    bool TextOf(const Entry& entry, std::string_view& text);
    void Forget(const std::string& uniqueId);

    std::string path_;
    std::size_t maxBytes_;
    std::unordered_map<std::string, Entry> entries_;
    QFile file_;            // the file Load read, open while its headers are wanted
    qint64 dataStart_ = 0;  // where the headers' bytes begin in it
    // Headers are asked for in the order the file keeps them: they are read
    // a block at a time, not one read per header.
    static constexpr std::size_t ReadAheadBytes = 256 * 1024;
    std::string readAhead_;
    qint64 readAheadAt_ = 0;  // the offset (from dataStart_) of its first byte
    std::size_t nextOrder_ = 0;
    std::size_t bytes_ = 0;
    bool changed_ = false;
    std::string error_;
};
