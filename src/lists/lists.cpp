/*
 * Keeps one table of the five lists' names, files, fields and defaults, and edits a list's table
 * and file as one. Each public edit first refuses entries that would match every address, then
 * takes the folder lock, rereads the file when it exists, checks its field, and runs the matching
 * ...Now step on the fresh table. Every ...Now step copies the table before touching it and ends
 * in SaveOrRestore, which saves the whole file or puts the copy back. With dryRun, AppendMissing
 * skips the lock and the reread.
 */
#include "lists/lists.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include <sys/stat.h>

#include "tables/folderlock.h"

namespace {

// InfoOf and ListByCliName return references and pointers into this static array, so they stay
// valid for the whole run.
const std::array<ListInfo, 5> kLists{{
    {ListKind::Friends, "friends", "friend.csv", "Friend", FriendFileDefaults},
    {ListKind::Spammers, "spammers", "newenemy.csv", "Enemy", NewEnemyFileDefaults},
    {ListKind::GoodWords, "good", "good.csv", "Good", GoodFileDefaults},
    {ListKind::BadWords, "bad", "bad.csv", "Bad", BadFileDefaults},
    {ListKind::Aliases, "aliases", "alias.csv", "Alias", AliasFileDefaults},
}};

}  // namespace

const std::array<ListInfo, 5>& AllLists() {
    return kLists;
}

const ListInfo& InfoOf(ListKind kind) {
    for (const ListInfo& info : kLists)
        if (info.Kind == kind) return info;
    // Only a ListKind value outside the five enumerators gets here.
    throw std::logic_error("unknown list");
}

const ListInfo* ListByCliName(std::string_view name) {
    for (const ListInfo& info : kLists)
        if (info.CliName == name) return &info;
    return nullptr;
}

std::string TitleOf(ListKind kind) {
    // The first field's default value of a new file is the title record's text, such as "Friends
    // list".
    return InfoOf(kind).Defaults().Fields.front().DefaultValue;
}

std::string EntryMatchingEveryAddress(ListKind kind, std::string_view entry) {
    // Word lists hold fragments of text rather than addresses, so any entry passes there.
    if (kind == ListKind::GoodWords || kind == ListKind::BadWords || entry.empty()) return {};
    for (const char c : entry) {
        // Bytes of 0x80 and above are part of non-ASCII characters and count as letters. So "-@-"
        // is refused, while "@example.org" and "ü" pass.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            byte >= 0x80)
            return {};
    }
    return "\"" + std::string(entry) +
           "\" holds no letter or digit, so every address would contain it and it would match every "
           "mail; enter a whole address or a domain such as @example.org";
}

// Keeps only pointers: the table and the path must outlive this handle.
EditableList::EditableList(ListKind kind, TMlb2& table, const std::string& path)
    : kind_(kind), table_(&table), path_(&path) {}

int EditableList::FieldIndex() const {
    return table_->FieldIndex(Info().Field);
}

ListResult EditableList::Check() const {
    // Only a positive index counts as the field being present.
    if (FieldIndex() > 0) return {};
    return ListResult::Failed(Path() + " is damaged: its first line lacks the field \"" +
                              std::string(Info().Field) + "\"");
}

ListResult EditableList::Reload() {
    // A failed read puts this copy back, so the table does not change when the file cannot be
    // read.
    TMlb2 before = *table_;
    if (!table_->LoadCsv(Path())) {
        *table_ = std::move(before);
        return ListResult::Failed("could not read " + Path());
    }
    // A file that was read but lacks the field is still reported, through Check.
    return Check();
}

std::vector<std::string> EditableList::Entries() const {
    std::vector<std::string> entries;
    const int field = FieldIndex();
    for (int r = 1; r <= Count(); ++r)
        entries.push_back(table_->Value(field, r));
    return entries;
}

bool EditableList::HasTitle() const {
    // The text must match the title exactly; a hand-made file whose first entry differs has no
    // title record.
    return Count() >= 1 && table_->Value(FieldIndex(), 1) == TitleOf(kind_);
}

std::vector<std::string> EditableList::UserEntries() const {
    std::vector<std::string> entries = Entries();
    if (HasTitle()) entries.erase(entries.begin());
    return entries;
}

int EditableList::RecordHolding(std::string_view entry, int from) const {
    const int field = FieldIndex();
    for (int r = from; r <= Count(); ++r)
        if (table_->Value(field, r) == entry) return r;
    return 0;
}

template <class Change>
ListResult EditableList::OnFileAsItIsNow(Change change) {
    // The lock lives until this function returns, so the reread, the change and its save all
    // happen under it.
    const FolderLock lock = FolderLock::ForFile(Path());
    if (!lock)
        return ListResult::Failed("could not write " + Path() + ": " + lock.Error() +
                                  "; the list is unchanged");
    struct stat existing {};
    // A missing file is not an error: the table in memory is kept and the first save creates the
    // file.
    if (::stat(Path().c_str(), &existing) == 0)
        if (ListResult fresh = Reload(); !fresh) return fresh;
    // Check runs even without a reread, so no edit works on a table whose field is missing.
    if (ListResult checked = Check(); !checked) return checked;
    return change();
}

ListResult EditableList::RefuseWide(const std::vector<std::string>& entries) const {
    for (const std::string& entry : entries)
        if (std::string why = EntryMatchingEveryAddress(kind_, entry); !why.empty())
            return ListResult::Failed(why);
    return {};
}

ListResult EditableList::SaveOrRestore(TMlb2 before, int changed) {
    if (table_->SaveCsv(Path())) return {true, changed, {}};
    *table_ = std::move(before);
    return ListResult::Failed("could not write " + Path() + "; the list is unchanged");
}

ListResult EditableList::Append(std::string_view entry) {
    if (ListResult wide = RefuseWide({std::string(entry)}); !wide) return wide;
    return OnFileAsItIsNow([&] { return AppendAllNow({std::string(entry)}); });
}

ListResult EditableList::AppendAll(const std::vector<std::string>& entries) {
    // With nothing to add, no lock is taken and nothing is saved; the result only says whether the
    // list is damaged.
    if (entries.empty()) return Check();
    if (ListResult wide = RefuseWide(entries); !wide) return wide;
    return OnFileAsItIsNow([&] { return AppendAllNow(entries); });
}

ListResult EditableList::AppendAllNow(const std::vector<std::string>& entries) {
    TMlb2 before = *table_;
    const int field = FieldIndex();
    for (const std::string& entry : entries) {
        table_->AppendRecord();
        // The new record is the last one; it is selected before SetValueAt writes the entry into
        // it.
        table_->GoToRecord(Count());
        table_->SetValueAt(field, entry);
    }
    return SaveOrRestore(std::move(before), static_cast<int>(entries.size()));
}

ListResult EditableList::AddUnlessPresent(std::string_view entry) {
    if (ListResult wide = RefuseWide({std::string(entry)}); !wide) return wide;
    return OnFileAsItIsNow([&]() -> ListResult {
        const int field = FieldIndex();
        for (int r = 1; r <= Count(); ++r)
            if (table_->Value(field, r) == entry) return {true, 0, {}};
        return AppendAllNow({std::string(entry)});
    });
}

ListResult EditableList::AppendMissing(const std::vector<std::string>& entries, bool dryRun) {
    if (ListResult wide = RefuseWide(entries); !wide) return wide;
    // A dry run counts against the table as it is in memory, without the lock or the reread.
    if (dryRun) return AppendMissingNow(entries, dryRun);
    return OnFileAsItIsNow([&] { return AppendMissingNow(entries, dryRun); });
}

ListResult EditableList::AppendMissingNow(const std::vector<std::string>& entries, bool dryRun) {
    // Needed for the dry-run path, which never went through OnFileAsItIsNow.
    if (ListResult checked = Check(); !checked) return checked;
    const int field = FieldIndex();
    std::unordered_set<std::string> present;
    for (int r = 1; r <= Count(); ++r)
        present.insert(table_->Value(field, r));
    std::vector<const std::string*> added;
    for (const std::string& entry : entries)
        if (!entry.empty() && present.insert(entry).second) added.push_back(&entry);
    const int count = static_cast<int>(added.size());
    if (dryRun || count == 0) return {true, count, {}};
    TMlb2 before = *table_;
    for (const std::string* entry : added) {
        table_->AppendRecord();
        table_->GoToRecord(table_->RecordCount());
        table_->SetFieldValue(std::string(Info().Field), *entry);
    }
    return SaveOrRestore(std::move(before), count);
}

ListResult EditableList::RemoveEvery(std::string_view entry) {
    return OnFileAsItIsNow([&] { return RemoveEveryNow(entry); });
}

ListResult EditableList::RemoveEveryNow(std::string_view entry) {
    TMlb2 before = *table_;
    const int field = FieldIndex();
    int removed = 0;
    // Walking from the last record down means deleting record r never moves a record not yet
    // visited.
    for (int r = Count(); r >= 1; --r) {
        if (table_->Value(field, r) != entry) continue;
        table_->DeleteRecord(r);
        ++removed;
    }
    if (removed == 0) return {true, 0, {}};
    return SaveOrRestore(std::move(before), removed);
}

ListResult EditableList::ReplaceAll(const std::vector<std::string>& lines) {
    return OnFileAsItIsNow([&] { return ReplaceAllNow(lines); });
}

ListResult EditableList::ReplaceAllNow(const std::vector<std::string>& lines) {
    // An entry the file holds already stays; only a new one is judged.
    const std::vector<std::string> held = Entries();
    const std::unordered_set<std::string> present(held.begin(), held.end());
    std::vector<std::string> added;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (!present.contains(lines[i])) added.push_back(lines[i]);
    if (ListResult wide = RefuseWide(added); !wide) return wide;
    TMlb2 before = *table_;
    const int field = FieldIndex();
    // Example: with no lines and 5 records, keep is 1, so records 5 to 2 are deleted and the title
    // remains. With lines, every record is deleted and the lines are written in their place.
    const int keep = lines.empty() ? std::min(Count(), 1) : 0;
    while (Count() > keep)
        table_->DeleteRecord(Count());
    for (const std::string& line : lines) {
        table_->AppendRecord();
        table_->GoToRecord(Count());
        table_->SetValueAt(field, line);
    }
    return SaveOrRestore(std::move(before), static_cast<int>(lines.size()));
}

ListResult EditableList::ApplyEdits(const std::vector<Edit>& edits, const std::vector<std::string>& additions,
                                    const std::vector<std::string>& removals) {
    std::vector<std::string> typed = additions;
    for (const Edit& edit : edits)
        typed.push_back(edit.After);
    // Only new text is judged: the additions and each edit's After. Before values and removals are
    // not judged.
    if (ListResult wide = RefuseWide(typed); !wide) return wide;
    return OnFileAsItIsNow([&] { return ApplyEditsNow(edits, additions, removals); });
}

ListResult EditableList::ApplyEditsNow(const std::vector<Edit>& edits, const std::vector<std::string>& additions,
                                       const std::vector<std::string>& removals) {
    TMlb2 before = *table_;
    const int field = FieldIndex();
    // Starting the searches at record 2 when there is a title keeps the title out of every
    // removal, replacement and duplicate check.
    const int first = HasTitle() ? 2 : 1;
    int changed = 0;
    std::vector<std::string> added;
    for (const std::string& entry : removals)
        if (const int r = RecordHolding(entry, first); r > 0) {
            table_->DeleteRecord(r);
            ++changed;
        }
    for (const Edit& edit : edits) {
        if (edit.Before == edit.After) continue;
        if (const int r = RecordHolding(edit.Before, first); r > 0) {
            table_->GoToRecord(r);
            table_->SetValueAt(field, edit.After);
            ++changed;
        } else {
            added.push_back(edit.After);  // removed elsewhere meanwhile: the user's text stays
        }
    }
    // Additions come after the After texts of edits whose Before had disappeared. The duplicate
    // check below covers both groups.
    added.insert(added.end(), additions.begin(), additions.end());
    // A paste may bring thousands of lines: one pass over the file, not one per line.
    std::unordered_set<std::string> present;
    for (int r = first; r <= Count(); ++r)
        present.insert(table_->Value(field, r));
    for (const std::string& entry : added) {
        if (!present.insert(entry).second) continue;
        table_->AppendRecord();
        table_->GoToRecord(Count());
        table_->SetValueAt(field, entry);
        ++changed;
    }
    if (changed == 0) return {true, 0, {}};
    return SaveOrRestore(std::move(before), changed);
}
