#include "mailbox/headercache.h"

#include <unistd.h>

#include <algorithm>

#include "pop3/pop3protocol.h"
#include "tables/safefile.h"

namespace {

const std::string Title = "Veltrix header cache 2";
// The earlier file held each header beside its record line, so it was read whole.
const std::string EarlierTitle = "Veltrix header cache 1";

// A record's numbers: plain digits, at most max.
std::optional<long long> NumberIn(const std::string& word, long long max) {
    const auto number = pop3::NumberOf(QByteArray::fromStdString(word), max);
    return number ? std::optional<long long>(*number) : std::nullopt;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        words.push_back(line.substr(start, space - start));
        if (space == std::string::npos) return words;
        start = space + 1;
    }
}

bool IsUniqueId(const std::string& id) {
    return pop3::IsUniqueId(QByteArray::fromStdString(id));
}

// Exactly as long as the lines: a cycle that fills the cache holds every new
// header until the save, and a grown string may hold twice its bytes.
std::string Joined(const std::vector<std::string>& lines) {
    std::size_t length = 0;
    for (const std::string& line : lines)
        length += line.size() + 1;
    std::string text;
    text.reserve(length);
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

std::vector<std::string> LinesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

HeaderCache::HeaderCache(std::string path, std::size_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes) {}

// What a record costs against the bound: its text, its id and its record line.
std::size_t HeaderCache::CostOf(const std::string& uniqueId, const Entry& entry) {
    return entry.Length + uniqueId.size() + 32;
}

bool HeaderCache::Damaged(const std::string& why) {
    entries_.clear();
    bytes_ = 0;
    file_.close();
    error_ = path_ + " is damaged: " + why;
    return false;
}

bool HeaderCache::Load() {
    entries_.clear();
    bytes_ = 0;
    nextOrder_ = 0;
    changed_ = false;
    error_.clear();
    file_.close();
    readAhead_.clear();
    file_.setFileName(QString::fromStdString(path_));
    if (!file_.exists()) return true;
    if (!file_.open(QIODevice::ReadOnly)) {
        error_ = "Cannot read " + path_;
        return false;
    }
    return LoadIndex();
}

// Only the index is read: the headers' bytes stay in the file until asked for.
bool HeaderCache::LoadIndex() {
    // The title, count and index lines add little to the bound.
    if (file_.size() > qint64(maxBytes_) + 4096) return Damaged("it is too large");
    // A title, count or record line: short, ended by LF. False at a line cut off or too long.
    const auto nextLine = [this](std::string& line) {
        const QByteArray read = file_.readLine(RecordLineMax + 1);
        if (!read.endsWith('\n')) return false;
        line.assign(read.constData(), std::size_t(read.size() - 1));
        return true;
    };
    std::string line;
    if (!nextLine(line)) return Damaged("its first line is not \"" + Title + "\"");
    if (line == EarlierTitle) {
        Damaged({});
        error_ = path_ + " was written by an earlier version of the program";
        return false;
    }
    if (line != Title) return Damaged("its first line is not \"" + Title + "\"");
    // Each record costs at least 32 bytes of the bound.
    const auto records = nextLine(line) ? NumberIn(line, static_cast<long long>(maxBytes_ / 32)) : std::nullopt;
    if (!records) return Damaged("its second line does not count its records");
    qint64 offset = 0;
    for (long long record = 1; record <= *records; ++record) {
        const std::string where = "record " + std::to_string(record);
        if (!nextLine(line)) {
            if (file_.atEnd()) return Damaged("it is cut off after " + std::to_string(record - 1) + " records");
            return Damaged(where + " is no record of a header");
        }
        const std::vector<std::string> words = Words(line);
        if (words.size() != 4 || !IsUniqueId(words[0]) || entries_.count(words[0]))
            return Damaged(where + " is no record of a header");
        const auto size = NumberIn(words[1], 1LL << 40);
        const auto length = NumberIn(words[3], static_cast<long long>(maxBytes_));
        if (!size || !length || (words[2] != "0" && words[2] != "1"))
            return Damaged(where + " is no record of a header");
        Entry entry{*size, words[2] == "1", std::size_t(*length), offset, {}, nextOrder_++};
        offset += *length;
        bytes_ += CostOf(words[0], entry);
        if (bytes_ > maxBytes_) return Damaged("it holds more than its bound");
        entries_.emplace(words[0], std::move(entry));
    }
    dataStart_ = file_.pos();
    const qint64 data = file_.size() - dataStart_;
    if (data < offset) return Damaged("it is cut off inside its headers");
    if (data > offset) return Damaged("there is more after its last header");
    return true;
}

// A header's lines, from memory or read from the file (a view that holds until
// the next call); false when the file fails or the bytes do not end a line.
bool HeaderCache::TextOf(const Entry& entry, std::string_view& text) {
    if (entry.Offset < 0) {
        text = entry.Text;
        return true;
    }
    const qint64 end = entry.Offset + qint64(entry.Length);
    if (entry.Offset < readAheadAt_ || end > readAheadAt_ + qint64(readAhead_.size())) {
        readAhead_.resize(std::max(entry.Length, ReadAheadBytes));
        readAheadAt_ = entry.Offset;
        std::size_t done = 0;
        while (done < readAhead_.size()) {
            const ssize_t read = ::pread(file_.handle(), readAhead_.data() + done, readAhead_.size() - done,
                                         off_t(dataStart_ + readAheadAt_ + qint64(done)));
            if (read <= 0) break;
            done += std::size_t(read);
        }
        readAhead_.resize(done);
        if (done < entry.Length) return false;
    }
    text = std::string_view(readAhead_).substr(std::size_t(entry.Offset - readAheadAt_), entry.Length);
    return text.empty() || text.back() == '\n';
}

void HeaderCache::Forget(const std::string& uniqueId) {
    const auto found = entries_.find(uniqueId);
    if (found == entries_.end()) return;
    bytes_ -= CostOf(uniqueId, found->second);
    entries_.erase(found);
    changed_ = true;
}

// Written a piece at a time, the headers in the order they came (the order of
// the mailbox, so the next scan reads the file from front to back): the
// file's bytes are never all in memory, and headers still in the old file go
// from there to the new one.
bool HeaderCache::Save() {
    if (!changed_) return true;
    constexpr std::size_t PieceBytes = 64 * 1024;
    std::vector<const std::pair<const std::string, Entry>*> order;
    order.reserve(entries_.size());
    for (const auto& entry : entries_)
        order.push_back(&entry);
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->second.Order < b->second.Order; });

    std::size_t indexAt = 0, textAt = 0;
    bool titled = false, readFailed = false;
    std::string piece;
    std::string_view text;
    const auto next = [&]() -> std::string_view {
        piece.clear();
        if (!titled) {
            titled = true;
            piece = Title + '\n' + std::to_string(order.size()) + '\n';
        }
        for (; indexAt < order.size() && piece.size() < PieceBytes; ++indexAt) {
            const auto& [id, entry] = *order[indexAt];
            piece += id + ' ' + std::to_string(entry.Size) + ' ' + (entry.Truncated ? '1' : '0') + ' ' +
                     std::to_string(entry.Length) + '\n';
        }
        for (; indexAt == order.size() && textAt < order.size() && piece.size() < PieceBytes; ++textAt) {
            if (!TextOf(order[textAt]->second, text)) {
                readFailed = true;
                return {};
            }
            piece += text;
        }
        return piece;
    };
    std::string why;
    if (!WritePiecesSafely(path_, next, 0600, &why)) {
        error_ = "Cannot save " + path_ + ": " + why;
        return false;
    }
    if (readFailed) {  // the new file lacks headers: none is better than a damaged one
        ::unlink(path_.c_str());
        error_ = "Cannot save " + path_ + ": its old file could not be read";
        return false;
    }
    changed_ = false;
    return true;
}

bool HeaderCache::Contains(const std::string& uniqueId, long long size) const {
    const auto found = entries_.find(uniqueId);
    return found != entries_.end() && found->second.Size == size;
}

std::optional<HeaderCache::Header> HeaderCache::Find(const std::string& uniqueId, long long size) {
    const auto found = entries_.find(uniqueId);
    if (found == entries_.end() || found->second.Size != size) return std::nullopt;
    std::string_view text;
    if (!TextOf(found->second, text)) {
        error_ = path_ + " is damaged: the header kept for " + uniqueId + " cannot be read";
        Forget(uniqueId);
        return std::nullopt;
    }
    return Header{LinesOf(text), found->second.Truncated};
}

bool HeaderCache::Store(const std::string& uniqueId, long long size, const Header& header) {
    if (!IsUniqueId(uniqueId) || size < 0) return false;
    Entry entry{size, header.Truncated, 0, -1, Joined(header.Lines), nextOrder_++};
    entry.Length = entry.Text.size();
    const auto old = entries_.find(uniqueId);
    const std::size_t freed = old == entries_.end() ? 0 : CostOf(uniqueId, old->second);
    if (bytes_ - freed + CostOf(uniqueId, entry) > maxBytes_) return false;
    bytes_ = bytes_ - freed + CostOf(uniqueId, entry);
    entries_[uniqueId] = std::move(entry);
    changed_ = true;
    return true;
}

void HeaderCache::Prune(const std::unordered_set<std::string>& currentIds) {
    for (auto at = entries_.begin(); at != entries_.end();) {
        if (currentIds.count(at->first)) {
            ++at;
            continue;
        }
        bytes_ -= CostOf(at->first, at->second);
        at = entries_.erase(at);
        changed_ = true;
    }
}
