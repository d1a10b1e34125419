#include "mailbox/headercache.h"

#include <QFile>

#include "pop3/pop3protocol.h"
#include "tables/safefile.h"

namespace {

const std::string Title = "Veltrix header cache 1";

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

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

HeaderCache::HeaderCache(std::string path, std::size_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes) {}

// What a record costs against the bound: its text, its id and its record line.
std::size_t HeaderCache::CostOf(const std::string& uniqueId, const Entry& entry) {
    return entry.Text.size() + uniqueId.size() + 32;
}

bool HeaderCache::Damaged(const std::string& why) {
    entries_.clear();
    bytes_ = 0;
    error_ = path_ + " is damaged: " + why;
    return false;
}

// Read a record at a time, so the file's bytes are never held beside the
// headers made of them (for 10,000 mails both are some 26 MB).
bool HeaderCache::Load() {
    entries_.clear();
    bytes_ = 0;
    changed_ = false;
    error_.clear();
    QFile file(QString::fromStdString(path_));
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = "Cannot read " + path_;
        return false;
    }
    // The records' lines and the closing line add little to the bound.
    if (file.size() > qint64(maxBytes_) + 4096) return Damaged("it is too large");

    // A title or record line: short, ended by LF. False at a line cut off or too long.
    const auto nextLine = [&file](std::string& line) {
        const QByteArray read = file.readLine(RecordLineMax + 1);
        if (!read.endsWith('\n')) return false;
        line.assign(read.constData(), std::size_t(read.size() - 1));
        return true;
    };
    std::string line;
    if (!nextLine(line) || line != Title) return Damaged("its first line is not \"" + Title + "\"");
    for (std::size_t records = 0;; ++records) {
        const std::string where = "record " + std::to_string(records + 1);
        if (!nextLine(line)) {
            if (!file.atEnd()) return Damaged(where + " is no record of a header");
            return Damaged("it is cut off after " + std::to_string(records) + " records");
        }
        const std::vector<std::string> words = Words(line);
        if (words.size() == 2 && words[0] == "end") {
            if (NumberIn(words[1], 1LL << 40) != static_cast<long long>(records))
                return Damaged("its closing line does not count its records");
            if (!file.atEnd()) return Damaged("there is more after its closing line");
            return true;
        }
        if (words.size() != 4 || !IsUniqueId(words[0]) || entries_.count(words[0]))
            return Damaged(where + " is no record of a header");
        const auto size = NumberIn(words[1], 1LL << 40);
        const auto length = NumberIn(words[3], static_cast<long long>(maxBytes_));
        if (!size || !length || (words[2] != "0" && words[2] != "1"))
            return Damaged(where + " is no record of a header");
        const QByteArray text = file.read(*length);
        if (text.size() != *length) return Damaged(where + " is cut off");
        Entry entry{*size, words[2] == "1", text.toStdString()};
        if (!entry.Text.empty() && entry.Text.back() != '\n')
            return Damaged(where + " does not end its last line");
        bytes_ += CostOf(words[0], entry);
        if (bytes_ > maxBytes_) return Damaged("it holds more than its bound");
        entries_.emplace(words[0], std::move(entry));
    }
}

// Written a piece at a time: the file's bytes are never all in memory beside the headers.
bool HeaderCache::Save() {
    if (!changed_) return true;
    constexpr std::size_t PieceBytes = 64 * 1024;
    auto at = entries_.begin();
    bool titled = false;
    bool ended = false;
    std::string piece;
    const auto next = [&]() -> std::string_view {
        piece.clear();
        if (!titled) {
            titled = true;
            piece = Title + '\n';
        }
        for (; at != entries_.end() && piece.size() < PieceBytes; ++at) {
            const auto& [id, entry] = *at;
            piece += id + ' ' + std::to_string(entry.Size) + ' ' + (entry.Truncated ? '1' : '0') + ' ' +
                     std::to_string(entry.Text.size()) + '\n';
            piece += entry.Text;
        }
        if (at == entries_.end() && !ended && piece.size() < PieceBytes) {
            ended = true;
            piece += "end " + std::to_string(entries_.size()) + '\n';
        }
        return piece;
    };
    std::string why;
    if (!WritePiecesSafely(path_, next, 0600, &why)) {
        error_ = "Cannot save " + path_ + ": " + why;
        return false;
    }
    changed_ = false;
    return true;
}

std::optional<HeaderCache::Header> HeaderCache::Find(const std::string& uniqueId, long long size) const {
    const auto found = entries_.find(uniqueId);
    if (found == entries_.end() || found->second.Size != size) return std::nullopt;
    return Header{LinesOf(found->second.Text), found->second.Truncated};
}

bool HeaderCache::Store(const std::string& uniqueId, long long size, const Header& header) {
    if (!IsUniqueId(uniqueId) || size < 0) return false;
    Entry entry{size, header.Truncated, Joined(header.Lines)};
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
