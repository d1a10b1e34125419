/*
 * Builds the substring searchers behind MailList. EntryMatcher compiles entries into a trie with
 * Aho-Corasick fail links, complete transition rows for shallow nodes and a skip over bytes that
 * begin no entry. Past a size limit it hands the entries to EntryHashSet, which matches them with
 * rolling hashes instead. MailList reads one field of every record into such a matcher and
 * rebuilds it whenever Stale sees the table's revision, record count or field count differ from
 * the last build. The build steps must run in order: trie, flattening, end marks, fail links,
 * dense rows, entry starts.
 */
#include "classify/listmatcher.h"

#include "tables/tmlb2.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint64_t HashBase = 0x100000001b3ULL;

// A polynomial hash that can roll: the hash of s[p+1, p+L] follows from that of s[p, p+L-1].
std::uint64_t WindowHash(std::string_view s) {
    std::uint64_t h = 0;
    for (char c : s)
        h = h * HashBase + static_cast<unsigned char>(c);
    return h;
}

std::uint64_t Power(std::uint64_t base, std::size_t exponent) {
    std::uint64_t result = 1;
    while (exponent-- > 0)
        result *= base;
    return result;
}

std::size_t SlotOf(std::uint64_t hash, std::size_t mask) {
    // Folds high bits into low ones, multiplies, and keeps bits from 32 up before masking, so the
    // slot does not rest on the hash's low bits alone.
    return static_cast<std::size_t>((hash ^ (hash >> 29)) * 0x9E3779B97F4A7C15ULL >> 32) & mask;
}

}  // namespace

EntryHashSet::EntryHashSet(const std::vector<std::string_view>& entries) {
    std::size_t total = 0;
    std::size_t count = 0;
    for (std::string_view entry : entries) {
        // Empty entries are skipped in both passes, so they get no slot and no length and never
        // match.
        if (entry.empty()) continue;
        total += entry.size();
        ++count;
    }
    bytes_.reserve(total);
    starts_.reserve(count + 1);
    for (std::string_view entry : entries) {
        if (entry.empty()) continue;
        starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
        bytes_.append(entry);
        lengths_.push_back(entry.size());
    }
    // The closing start lets entry k's length be read as starts_[k + 1] − starts_[k], the last
    // entry included.
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    std::sort(lengths_.begin(), lengths_.end());
    // Only distinct lengths remain, so FindIn scans the text once per length, not once per entry.
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
    lengths_.shrink_to_fit();

    std::size_t size = 16;
    // A power of two, at least 16 and at least twice the entry count (20 entries give 64), so the
    // table is at most half full and every probe loop meets a free slot.
    while (size < count * 2)
        size *= 2;
    slots_.assign(size, 0);
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view entry(bytes_.data() + starts_[k], starts_[k + 1] - starts_[k]);
        std::size_t slot = SlotOf(WindowHash(entry), size - 1);
        while (slots_[slot] != 0)
            slot = (slot + 1) & (size - 1);
        slots_[slot] = static_cast<std::uint32_t>(k + 1);
    }
}

bool EntryHashSet::Holds(std::string_view window, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = SlotOf(hash, mask); slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t k = slots_[slot] - 1;
        // Equal hashes can come from different bytes, so the window is compared with the stored
        // entry itself.
        if (window == std::string_view(bytes_.data() + starts_[k], starts_[k + 1] - starts_[k])) return true;
    }
    return false;
}

std::optional<EntryMatch> EntryHashSet::FindIn(std::string_view text) const {
    // Lengths ascend, so the shortest matching length wins, not the earliest position: entries
    // "cd" and "abc" in "abcd" give "cd" at 2. Once a length exceeds the text, every later one
    // does too.
    for (std::size_t length : lengths_) {
        if (length > text.size()) break;
        const std::uint64_t highest = Power(HashBase, length - 1);
        std::uint64_t hash = WindowHash(text.substr(0, length));
        for (std::size_t p = 0;; ++p) {
            if (Holds(text.substr(p, length), hash)) return EntryMatch{p, length};
            // Stops after the window ending at the last byte, before reading past the text.
            if (p + length >= text.size()) break;
            hash = (hash - highest * static_cast<unsigned char>(text[p])) * HashBase +
                   static_cast<unsigned char>(text[p + length]);
        }
    }
    return std::nullopt;
}

EntryMatcher::EntryMatcher(const std::vector<std::string_view>& entries, std::size_t denseBudget,
                           std::size_t automatonLimit) {
    std::size_t total = 0;
    for (std::string_view entry : entries)
        total += entry.size();
    // Offsets into the block are 32 bits: beyond that the automaton it is.
    if (total > automatonLimit && total < UINT32_MAX) {
        hashSet_ = EntryHashSet(entries);
        hashed_ = true;
        empty_ = false;  // the set finds nothing when every entry is empty
        return;
    }
    BuildAutomaton(entries, denseBudget);
}

void EntryMatcher::BuildAutomaton(const std::vector<std::string_view>& entries, std::size_t denseBudget) {
    // A plain trie first, with one edge list per node, then flattened.
    std::vector<std::vector<Edge>> children(1);
    std::vector<int> ends(1, 0);  // length of the entry ending at the node, 0 for none
    for (std::string_view entry : entries) {
        if (entry.empty()) continue;
        int node = 0;
        for (char c : entry) {
            const auto byte = static_cast<unsigned char>(c);
            std::vector<Edge>& edges = children[static_cast<std::size_t>(node)];
            // Edges stay sorted by byte as they are inserted, which Child's binary search relies
            // on after Build flattens them.
            auto it = std::lower_bound(edges.begin(), edges.end(), byte,
                                       [](const Edge& e, unsigned char b) { return e.Byte < b; });
            if (it == edges.end() || it->Byte != byte) {
                // The new node's number is the current node count, the index children.emplace_back
                // gives it next.
                const int created = static_cast<int>(children.size());
                it = edges.insert(it, Edge{byte, created});
                node = created;
                children.emplace_back();
                ends.push_back(0);
            } else {
                node = it->Target;
            }
        }
        // A duplicate entry reaches the same node and writes the same length again.
        ends[static_cast<std::size_t>(node)] = static_cast<int>(entry.size());
        empty_ = false;
    }
    Build(children);
    // End marks are set before LinkFailures, which copies them along fail links.
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        nodes_[i].Matches = ends[i] > 0;
        nodes_[i].MatchLength = ends[i];
    }
    for (const Edge& edge : edges_) {
        // Classes are numbered from 1 in the order bytes first appear in edges_; class 0 is left
        // for bytes that occur in no entry, whose dense cell stays 0, the root.
        if (classOf_[edge.Byte] == 0) {
            classOf_[edge.Byte] = static_cast<std::uint16_t>(byteOfClass_.size());
            byteOfClass_.push_back(edge.Byte);
        }
    }
    // Dense rows need the fail links, and NoteEntryStarts needs the flattened root edges; hence
    // this order.
    AddDenseRows(LinkFailures(), denseBudget);
    NoteEntryStarts();
}

void EntryMatcher::NoteEntryStarts() {
    const Node& root = nodes_.front();
    for (int e = root.FirstEdge; e < root.FirstEdge + root.EdgeCount; ++e)
        beginsEntry_[edges_[static_cast<std::size_t>(e)].Byte] = true;
    // With a single root edge every entry begins with the same byte, so NextEntryStart can use
    // memchr.
    if (root.EdgeCount == 1) onlyBeginning_ = edges_[static_cast<std::size_t>(root.FirstEdge)].Byte;
}

// The first position from `from` on whose byte begins an entry (text.size() when none).
std::size_t EntryMatcher::NextEntryStart(std::string_view text, std::size_t from) const {
    if (onlyBeginning_ >= 0) {
        const void* found = std::memchr(text.data() + from, onlyBeginning_, text.size() - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
    }
    while (from < text.size() && !beginsEntry_[static_cast<unsigned char>(text[from])])
        ++from;
    return from;
}

void EntryMatcher::Build(const std::vector<std::vector<Edge>>& children) {
    nodes_.resize(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        nodes_[i].FirstEdge = static_cast<int>(edges_.size());
        nodes_[i].EdgeCount = static_cast<int>(children[i].size());
        // Node numbers are kept; each node's edges become one contiguous run of edges_, still
        // sorted.
        edges_.insert(edges_.end(), children[i].begin(), children[i].end());
    }
}

int EntryMatcher::Child(int node, unsigned char byte) const {
    const Node& n = nodes_[static_cast<std::size_t>(node)];
    const Edge* first = edges_.data() + n.FirstEdge;
    const Edge* last = first + n.EdgeCount;
    const Edge* it =
        std::lower_bound(first, last, byte, [](const Edge& e, unsigned char b) { return e.Byte < b; });
    return it != last && it->Byte == byte ? it->Target : -1;
}

// Breadth-first, so a node's fail target is always finished before the node.
std::vector<int> EntryMatcher::LinkFailures() {
    std::vector<int> order = {0};
    for (std::size_t next = 0; next < order.size(); ++next) {
        const int node = order[next];
        const Node& n = nodes_[static_cast<std::size_t>(node)];
        for (int e = n.FirstEdge; e < n.FirstEdge + n.EdgeCount; ++e) {
            const Edge edge = edges_[static_cast<std::size_t>(e)];
            Node& child = nodes_[static_cast<std::size_t>(edge.Target)];
            // Root children fail to the root; deeper ones step from their parent's fail target by
            // the same byte, which breadth-first order has already linked.
            child.Fail = node == 0 ? 0 : Step(n.Fail, edge.Byte);
            const Node& fail = nodes_[static_cast<std::size_t>(child.Fail)];
            // A node that ends no entry takes its fail target's match: with entries "bc" and
            // "abcd", the node for "abc" fails to "bc", so "abcx" reports "bc" at 1.
            if (!child.Matches && fail.Matches) {
                child.Matches = true;
                child.MatchLength = fail.MatchLength;
            }
            order.push_back(edge.Target);
        }
    }
    return order;
}

// Rows are filled in breadth-first order, so the row of a node's fail target
// (a shallower node) is always complete when the node needs it.
void EntryMatcher::AddDenseRows(const std::vector<int>& breadthFirst, std::size_t denseBudget) {
    const std::size_t classes = byteOfClass_.size();
    // At least the root gets a row, so Step always ends at a dense row. With 8 classes, the budget
    // of 2^19 cells allows 65536 rows.
    const std::size_t rows = std::max<std::size_t>(1, std::min(breadthFirst.size(), denseBudget / classes));
    dense_.assign(rows * classes, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        const int node = breadthFirst[r];
        const Node& n = nodes_[static_cast<std::size_t>(node)];
        const std::size_t failRow =
            static_cast<std::size_t>(nodes_[static_cast<std::size_t>(n.Fail)].DenseRow);
        for (std::size_t c = 1; c < classes; ++c) {
            const int child = Child(node, byteOfClass_[c]);
            // For the root, failRow comes from its still-unset row, but node 0 takes 0 without
            // reading it.
            const int viaFail = node == 0 ? 0 : dense_[failRow * classes + c];
            // A missing edge copies the fail target's cell, which already folds in its whole fail
            // chain, so a dense step never follows fail links.
            dense_[r * classes + c] = child >= 0 ? child : viaFail;
        }
        nodes_[static_cast<std::size_t>(node)].DenseRow = static_cast<int>(r);
    }
}

int EntryMatcher::Step(int node, unsigned char byte) const {
    for (;;) {
        const Node& n = nodes_[static_cast<std::size_t>(node)];
        if (n.DenseRow >= 0)
            return dense_[static_cast<std::size_t>(n.DenseRow) * byteOfClass_.size() + classOf_[byte]];
        const int next = Child(node, byte);
        if (next >= 0) return next;
        if (node == 0) return 0;  // only while the dense rows are being built
        node = n.Fail;
    }
}

std::optional<EntryMatch> EntryMatcher::FindIn(std::string_view text) const {
    if (empty_) return std::nullopt;
    if (hashed_) return hashSet_.FindIn(text);
    int node = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (node == 0) {
            // At the root, a byte that begins no entry would step back to the root, so runs of
            // such bytes are skipped at once.
            i = NextEntryStart(text, i);
            if (i == text.size()) break;
        }
        node = Step(node, static_cast<unsigned char>(text[i]));
        const Node& n = nodes_[static_cast<std::size_t>(node)];
        if (n.Matches) {
            const auto length = static_cast<std::size_t>(n.MatchLength);
            // Reports the match whose end comes first: an entry "ab" completed at i = 5 starts at
            // 4.
            return EntryMatch{i + 1 - length, length};
        }
    }
    return std::nullopt;
}

void MailList::Bind(const TMlb2* table) {
    table_ = table;
    // Forces a rebuild at the next search even if the new table shows the same revision and sizes
    // as the old one.
    built_ = false;
}

bool MailList::Stale() const {
    return !built_ || builtRevision_ != table_->Revision() || builtRecords_ != table_->RecordCount() ||
           builtFields_ != table_->FieldCount();
}

void MailList::Prepare() {
    // Stale dereferences table_, so the null check must come first.
    if (table_ == nullptr || !Stale()) return;
    const int field = table_->FieldIndex(field_);
    std::vector<std::string_view> entries;
    // A field name the table lacks gives no entries, and the matcher then finds nothing.
    if (field > 0) {
        entries.reserve(static_cast<std::size_t>(table_->RecordCount()));
        for (int n = 1; n <= table_->RecordCount(); ++n)
            entries.push_back(table_->Value(field, n));
    }
    // The trie edges or the hash set's byte block hold copies of the entry bytes, so searches do
    // not read the views after this.
    matcher_ = EntryMatcher(entries);
    built_ = true;
    builtRevision_ = table_->Revision();
    builtRecords_ = table_->RecordCount();
    builtFields_ = table_->FieldCount();
}

bool MailList::AnyEntryIn(std::string_view text) {
    if (table_ == nullptr) return false;
    Prepare();
    return matcher_.AnyIn(text);
}

std::optional<std::string_view> MailList::EntryIn(std::string_view text) {
    if (table_ == nullptr) return std::nullopt;
    Prepare();
    const std::optional<EntryMatch> match = matcher_.FindIn(text);
    if (!match) return std::nullopt;
    // The view points into the caller's text, not into the list.
    return text.substr(match->Position, match->Length);
}

void MailLists::PrepareAll() {
    // Lists with no bound table are passed over by Prepare's null check.
    for (MailList* list : {&Friends, &Good, &Bad, &Spammers, &Enemies, &Aliases})
        list->Prepare();
}
