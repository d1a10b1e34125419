#pragma once
// Fast "does any entry of this list occur in this text" for the classifier's lists.
//
// Every list stage of the classifier only needs to know whether some entry is a
// case-sensitive substring of a short text (or of a whole message), so each list
// is compiled once into an Aho-Corasick automaton and every search is a single
// pass over the text, whatever the number of entries. Empty entries never match.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TMlb2;

// Where an entry was found in a text: its first byte and its length.
struct EntryMatch {
    std::size_t Position = 0;
    std::size_t Length = 0;
};

// Large lists (a friends list of many megabytes) would make an automaton of tens
// of bytes per entry byte; above AutomatonLimit bytes of entries the entries are
// kept as they are, in one block, with a hash table per entry, and a search
// hashes every window of the text whose length some entry has.
class EntryHashSet {
public:
    EntryHashSet() = default;
    explicit EntryHashSet(const std::vector<std::string_view>& entries);
    bool AnyIn(std::string_view text) const { return FindIn(text).has_value(); }
    std::optional<EntryMatch> FindIn(std::string_view text) const;

private:
    bool Holds(std::string_view window, std::uint64_t hash) const;

    std::string bytes_;                  // every entry, one after the other
    std::vector<std::uint32_t> starts_;  // entry k is bytes_[starts_[k], starts_[k + 1])
    std::vector<std::uint32_t> slots_;   // open addressing: entry number + 1, 0 when free
    std::vector<std::size_t> lengths_;   // the distinct entry lengths, ascending
};

// An automaton over a fixed set of byte-string patterns.
class EntryMatcher {
public:
    // Complete transition rows take at most this many entries (2 MiB).
    static constexpr std::size_t DefaultDenseBudget = std::size_t{1} << 19;
    // Entries of more bytes than this together are matched by hashing instead.
    static constexpr std::size_t AutomatonLimit = std::size_t{1} << 20;

    EntryMatcher() = default;
    explicit EntryMatcher(const std::vector<std::string_view>& entries,
                          std::size_t denseBudget = DefaultDenseBudget,
                          std::size_t automatonLimit = AutomatonLimit);

    // True when at least one non-empty entry occurs in text.
    bool AnyIn(std::string_view text) const { return FindIn(text).has_value(); }
    // Where one of the entries occurs in text (the first whose end comes first,
    // for the automaton); nullopt when none does.
    std::optional<EntryMatch> FindIn(std::string_view text) const;

private:
    void BuildAutomaton(const std::vector<std::string_view>& entries, std::size_t denseBudget);

    struct Edge {
        unsigned char Byte;
        int Target;
    };
    struct Node {
        int FirstEdge = 0;  // this node's edges in edges_, sorted by byte
        int EdgeCount = 0;
        int Fail = 0;
        int DenseRow = -1;     // complete transition row in dense_, for the shallow nodes
        bool Matches = false;  // an entry ends here or at a node on the fail chain
        int MatchLength = 0;   // the length of that entry
    };

    int Child(int node, unsigned char byte) const;  // -1 when there is no edge
    int Step(int node, unsigned char byte) const;
    std::size_t NextEntryStart(std::string_view text, std::size_t from) const;
    void NoteEntryStarts();
    void Build(const std::vector<std::vector<Edge>>& children);
    std::vector<int> LinkFailures();  // returns the nodes in breadth-first order
    void AddDenseRows(const std::vector<int>& breadthFirst, std::size_t denseBudget);

    // A search spends most steps near the root, so the shallowest nodes get a
    // complete transition row (one entry per byte class, within a memory budget)
    // and deeper nodes keep sparse edges and fail links. Bytes that occur in no
    // entry share class 0.
    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
    std::vector<int> dense_;
    std::vector<std::uint16_t> classOf_ = std::vector<std::uint16_t>(256, 0);  // up to 257 classes
    std::vector<unsigned char> byteOfClass_ = {0};
    // At the root every byte that begins no entry leads back to the root, so a
    // search skips to the next byte that begins one: most of a mail's bytes
    // never enter the automaton. With a single such byte memchr finds it.
    std::array<bool, 256> beginsEntry_{};
    int onlyBeginning_ = -1;  // the one byte that begins every entry, -1 for none or several
    bool empty_ = true;
    bool hashed_ = false;
    EntryHashSet hashSet_;
};

// One list of the classifier: a table and the field read from every record.
// The automaton is rebuilt when the table changes (its revision or size moves).
class MailList {
public:
    explicit MailList(std::string field) : field_(std::move(field)) {}

    void Bind(const TMlb2* table);
    const TMlb2* Table() const { return table_; }
    const std::string& Field() const { return field_; }

    // True when some record's value of the field is contained in text.
    // Record 1 (the title of a system-made file) counts like every other record.
    bool AnyEntryIn(std::string_view text);
    // The entry found in text (a view into text), nullopt when none is there.
    std::optional<std::string_view> EntryIn(std::string_view text);

    // Compiles the automaton now instead of at the first search.
    void Prepare();

private:
    bool Stale() const;

    std::string field_;
    const TMlb2* table_ = nullptr;
    EntryMatcher matcher_;
    bool built_ = false;
    std::uint64_t builtRevision_ = 0;
    int builtRecords_ = 0;
    int builtFields_ = 0;
};

// The six lists the classifier reads, with the field each is searched by.
struct MailLists {
    MailList Friends{"Friend"};  // friend.csv, searched in the sender
    MailList Good{"Good"};       // good.csv, searched in the subject
    MailList Bad{"Bad"};         // bad.csv: subject, sender and whole text
    MailList Spammers{"Enemy"};  // newenemy.csv, the list the user teaches
    MailList Enemies{"Enemy"};   // enemy.csv, read only
    MailList Aliases{"Alias"};   // alias.csv, searched in the recipient

    void PrepareAll();
};
