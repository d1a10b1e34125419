#pragma once
// The five lists the user teaches (friends, spammers, good words, bad words,
// aliases): one catalogue of their files, fields and command-line names, and
// the edits every face makes to them. Each edit saves the whole file at once and
// says whether it did; a failed save leaves file and table as they were.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/datafiles.h"
#include "tables/tmlb2.h"

enum class ListKind {
    Friends,
    Spammers,
    GoodWords,
    BadWords,
    Aliases
};

struct ListInfo {
    ListKind Kind;
    std::string_view CliName;   // "friends", as `veltrix list` names it
    std::string_view FileName;  // "friend.csv", inside data/
    std::string_view Field;     // "Friend", the one field of the file
    DataFile (*Defaults)();     // header and title record of a new file
};

const std::array<ListInfo, 5>& AllLists();
const ListInfo& InfoOf(ListKind kind);
// nullptr when no list has that command-line name.
const ListInfo* ListByCliName(std::string_view name);

// The outcome of an edit. Message names the file and what went wrong.
struct [[nodiscard]] ListResult {
    bool Ok = true;
    int Changed = 0;  // entries added, removed or replaced
    std::string Message;

    explicit operator bool() const { return Ok; }
    static ListResult Failed(std::string message) { return {false, 0, std::move(message)}; }
};

// The title record of a list in a file the program made ("Friends list").
std::string TitleOf(ListKind kind);

// Why `entry`, typed into an address list (friends, spammers, aliases), would
// match every address: it holds no letter or digit ("@", ".", "-@-"). Empty
// when the entry is fine; an empty entry never matches, so it is fine too.
// A domain entry such as "@example.org" stays allowed: people add it on purpose.
std::string EntryMatchingEveryAddress(ListKind kind, std::string_view entry);

// One list: its table in memory and the file it is saved to. A light handle;
// the table and the path belong to the application state.
//
// Every edit is applied to the file as it is now: under the program folder's
// lock the file is read again, changed and saved, so another run's additions
// and removals made meanwhile are kept. An entry that would match every
// address is refused with a message (EntryMatchingEveryAddress).
class EditableList {
public:
    EditableList(ListKind kind, TMlb2& table, const std::string& path);

    const ListInfo& Info() const { return InfoOf(kind_); }
    ListKind Kind() const { return kind_; }
    const std::string& Path() const { return *path_; }
    const TMlb2& Table() const { return *table_; }
    int Count() const { return table_->RecordCount(); }

    // A list whose first line lacks its field is damaged: reading it as empty
    // would lose every entry at the next save.
    ListResult Check() const;
    // Rereads the file (picking up what another face saved meanwhile).
    ListResult Reload();
    // Every entry from record 1 on, the title record included.
    std::vector<std::string> Entries() const;
    // Record 1 is the title a system-made file starts with ("Friends list");
    // a file made by hand may start with an entry instead.
    bool HasTitle() const;
    // The entries the user made: Entries() without the title record.
    std::vector<std::string> UserEntries() const;

    // Appends entry, even when an equal one is there already.
    ListResult Append(std::string_view entry);
    // Appends every entry in order with one save, equal ones included; nothing
    // is saved when there are none.
    ListResult AppendAll(const std::vector<std::string>& entries);
    // Appends entry unless a record holds it exactly; Changed is 0 when present.
    ListResult AddUnlessPresent(std::string_view entry);
    // Appends, in order, every entry that no record holds yet (nor an earlier
    // one of entries), with one save; Changed counts them. With dryRun nothing
    // changes, Changed counts what would be added. Empty entries are skipped.
    ListResult AppendMissing(const std::vector<std::string>& entries, bool dryRun = false);
    // Removes every record equal to entry; Changed counts them (0: nothing saved).
    ListResult RemoveEvery(std::string_view entry);
    // An editor's changes, applied by content to the file as it is now: each
    // edit replaces one record holding Before (gone meanwhile: After is added),
    // each addition is appended unless a record holds it, each removal takes
    // one record holding it away; the title record never changes. Changed
    // counts the records touched; nothing is saved when there are none.
    struct Edit {
        std::string Before;
        std::string After;
    };
    ListResult ApplyEdits(const std::vector<Edit>& edits, const std::vector<std::string>& additions,
                          const std::vector<std::string>& removals);
    // The list becomes lines, line 0 going to the title record. The title record
    // is never dropped: with no lines at all it stays as it is.
    ListResult ReplaceAll(const std::vector<std::string>& lines);

private:
    int FieldIndex() const;
    // Takes the folder lock, rereads the file and runs `change` on it.
    template <class Change>
    ListResult OnFileAsItIsNow(Change change);
    // The first entry of `entries` that would match every address, as a failed result.
    ListResult RefuseWide(const std::vector<std::string>& entries) const;
    // The edits themselves, on the table as it is (the lock held, the file reread).
    ListResult AppendAllNow(const std::vector<std::string>& entries);
    ListResult AppendMissingNow(const std::vector<std::string>& entries, bool dryRun);
    ListResult RemoveEveryNow(std::string_view entry);
    ListResult ReplaceAllNow(const std::vector<std::string>& lines);
    ListResult ApplyEditsNow(const std::vector<Edit>& edits, const std::vector<std::string>& additions,
                             const std::vector<std::string>& removals);
    // The first record from `from` on holding entry, 0 when none does.
    int RecordHolding(std::string_view entry, int from) const;
    // Saves; on failure puts the table back to before and reports the file.
    ListResult SaveOrRestore(TMlb2 before, int changed);

    ListKind kind_;
    TMlb2* table_;
    const std::string* path_;
};

// The five lists of a state holding FriendTable/FriendFile and the rest.
struct ListSet {
    EditableList Friends, Spammers, GoodWords, BadWords, Aliases;

    EditableList& Of(ListKind kind) {
        switch (kind) {
            case ListKind::Friends:
                return Friends;
            case ListKind::Spammers:
                return Spammers;
            case ListKind::GoodWords:
                return GoodWords;
            case ListKind::BadWords:
                return BadWords;
            case ListKind::Aliases:
                break;
        }
        return Aliases;
    }
};

// The table and the file path a state holding FriendTable/FriendFile and the
// rest keeps for a list.
template <class State>
std::pair<TMlb2&, std::string&> ListFileOf(State& s, ListKind kind) {
    switch (kind) {
        case ListKind::Friends:
            return {s.FriendTable, s.FriendFile};
        case ListKind::Spammers:
            return {s.NewEnemyTable, s.NewEnemyFile};
        case ListKind::GoodWords:
            return {s.GoodTable, s.GoodFile};
        case ListKind::BadWords:
            return {s.BadTable, s.BadFile};
        case ListKind::Aliases:
            break;
    }
    return {s.AliasTable, s.AliasFile};
}

template <class State>
ListSet ListsOf(State& s) {
    auto list = [&s](ListKind kind) {
        auto [table, path] = ListFileOf(s, kind);
        return EditableList(kind, table, path);
    };
    return ListSet{list(ListKind::Friends), list(ListKind::Spammers), list(ListKind::GoodWords),
                   list(ListKind::BadWords), list(ListKind::Aliases)};
}
