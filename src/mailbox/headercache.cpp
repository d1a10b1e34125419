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
    const qint64 limit = qint64(maxBytes_) + 4096;
    const QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) return Damaged("it is too large");
    const std::string text = bytes.toStdString();

    std::size_t at = 0;
    const auto nextLine = [&](std::string& line) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        line = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string line;
    if (!nextLine(line) || line != Title) return Damaged("its first line is not \"" + Title + "\"");
    for (std::size_t records = 0;; ++records) {
        if (!nextLine(line)) return Damaged("it is cut off after " + std::to_string(records) + " records");
        const std::vector<std::string> words = Words(line);
        if (words.size() == 2 && words[0] == "end") {
            if (NumberIn(words[1], 1LL << 40) != static_cast<long long>(records))
                return Damaged("its closing line does not count its records");
            if (at != text.size()) return Damaged("there is more after its closing line");
            return true;
        }
        const std::string where = "record " + std::to_string(records + 1);
        if (words.size() != 4 || !IsUniqueId(words[0]) || entries_.count(words[0]))
            return Damaged(where + " is no record of a header");
        const auto size = NumberIn(words[1], 1LL << 40);
        const auto length = NumberIn(words[3], static_cast<long long>(maxBytes_));
        if (!size || !length || (words[2] != "0" && words[2] != "1"))
            return Damaged(where + " is no record of a header");
        if (*length > static_cast<long long>(text.size() - at)) return Damaged(where + " is cut off");
        Entry entry{*size, words[2] == "1", text.substr(at, std::size_t(*length))};
        at += std::size_t(*length);
        if (!entry.Text.empty() && entry.Text.back() != '\n')
            return Damaged(where + " does not end its last line");
        bytes_ += CostOf(words[0], entry);
        if (bytes_ > maxBytes_) return Damaged("it holds more than its bound");
        entries_.emplace(words[0], std::move(entry));
    }
}

bool HeaderCache::Save() {
    if (!changed_) return true;
    std::string text = Title + '\n';
    text.reserve(bytes_ + Title.size() + 64);
    for (const auto& [id, entry] : entries_) {
        text += id + ' ' + std::to_string(entry.Size) + ' ' + (entry.Truncated ? '1' : '0') + ' ' +
                std::to_string(entry.Text.size()) + '\n';
        text += entry.Text;
    }
    text += "end " + std::to_string(entries_.size()) + '\n';
    std::string why;
    if (!WriteFileSafely(path_, text, 0600, &why)) {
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
