#include "lists/lists.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace {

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
    throw std::logic_error("unknown list");
}

const ListInfo* ListByCliName(std::string_view name) {
    for (const ListInfo& info : kLists)
        if (info.CliName == name) return &info;
    return nullptr;
}

EditableList::EditableList(ListKind kind, TMlb2& table, const std::string& path)
    : kind_(kind), table_(&table), path_(&path) {}

int EditableList::FieldIndex() const {
    return table_->FieldIndex(Info().Field);
}

ListResult EditableList::Check() const {
    if (FieldIndex() > 0) return {};
    return ListResult::Failed(Path() + " is damaged: its first line lacks the field \"" +
                              std::string(Info().Field) + "\"");
}

ListResult EditableList::Reload() {
    TMlb2 before = *table_;
    if (!table_->LoadCsv(Path())) {
        *table_ = std::move(before);
        return ListResult::Failed("could not read " + Path());
    }
    return Check();
}

ListResult EditableList::Refresh() {
    // A missing file has nothing to add; the save creates it.
    if (::access(Path().c_str(), F_OK) != 0) return Check();
    return Reload();
}

std::vector<std::string> EditableList::Entries() const {
    std::vector<std::string> entries;
    const int field = FieldIndex();
    for (int r = 1; r <= Count(); ++r)
        entries.push_back(table_->Value(field, r));
    return entries;
}

ListResult EditableList::SaveOrRestore(TMlb2 before, int changed) {
    if (table_->SaveCsv(Path())) return {true, changed, {}};
    *table_ = std::move(before);
    return ListResult::Failed("could not write " + Path() + "; the list is unchanged");
}

ListResult EditableList::Append(std::string_view entry) {
    if (ListResult fresh = Refresh(); !fresh) return fresh;
    TMlb2 before = *table_;
    table_->AppendRecord();
    table_->GoToRecord(Count());
    table_->SetFieldValue(Info().Field, entry);
    return SaveOrRestore(std::move(before), 1);
}

ListResult EditableList::AppendAll(const std::vector<std::string>& entries) {
    if (ListResult fresh = Refresh(); !fresh) return fresh;
    if (entries.empty()) return {true, 0, {}};
    TMlb2 before = *table_;
    const int field = FieldIndex();
    for (const std::string& entry : entries) {
        table_->AppendRecord();
        table_->GoToRecord(Count());
        table_->SetValueAt(field, entry);
    }
    return SaveOrRestore(std::move(before), static_cast<int>(entries.size()));
}

ListResult EditableList::AddUnlessPresent(std::string_view entry) {
    if (ListResult fresh = Refresh(); !fresh) return fresh;
    const int field = FieldIndex();
    for (int r = 1; r <= Count(); ++r)
        if (table_->Value(field, r) == entry) return {true, 0, {}};
    return Append(entry);
}

ListResult EditableList::AppendMissing(const std::vector<std::string>& entries, bool dryRun) {
    if (ListResult fresh = Refresh(); !fresh) return fresh;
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
    if (ListResult fresh = Refresh(); !fresh) return fresh;
    TMlb2 before = *table_;
    const int field = FieldIndex();
    int removed = 0;
    for (int r = Count(); r >= 1; --r) {
        if (table_->Value(field, r) != entry) continue;
        table_->DeleteRecord(r);
        ++removed;
    }
    if (removed == 0) return {true, 0, {}};
    return SaveOrRestore(std::move(before), removed);
}

ListResult EditableList::ReplaceAll(const std::vector<std::string>& lines) {
    if (ListResult fresh = Refresh(); !fresh) return fresh;
    TMlb2 before = *table_;
    const int field = FieldIndex();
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
