#include "classify/listmatcher.h"

#include "tables/tmlb2.h"

#include <algorithm>
#include <queue>

EntryMatcher::EntryMatcher(const std::vector<std::string_view>& entries)
{
    for (std::string_view entry : entries) {
        if (!entry.empty())
            Insert(entry);
    }
    LinkFailures();
}

int EntryMatcher::Child(int node, unsigned char byte) const
{
    if (node == 0)
        return rootNext_[byte] > 0 ? rootNext_[byte] : -1;
    const std::vector<Edge>& edges = nodes_[node].edges;
    auto it = std::lower_bound(edges.begin(), edges.end(), byte,
                               [](const Edge& e, unsigned char b) { return e.byte < b; });
    return it != edges.end() && it->byte == byte ? it->target : -1;
}

void EntryMatcher::Insert(std::string_view entry)
{
    empty_ = false;
    int node = 0;
    for (char c : entry) {
        const auto byte = static_cast<unsigned char>(c);
        int next = Child(node, byte);
        if (next < 0) {
            next = static_cast<int>(nodes_.size());
            nodes_.emplace_back();
            if (node == 0) {
                rootNext_[byte] = next;
            } else {
                std::vector<Edge>& edges = nodes_[node].edges;
                auto it = std::lower_bound(edges.begin(), edges.end(), byte,
                                           [](const Edge& e, unsigned char b) { return e.byte < b; });
                edges.insert(it, Edge{byte, next});
            }
        }
        node = next;
    }
    nodes_[node].matches = true;
}

// Breadth-first, so a node's fail target is always finished before the node.
void EntryMatcher::LinkFailures()
{
    std::queue<int> pending;
    for (int target : rootNext_) {
        if (target > 0)
            pending.push(target);
    }
    while (!pending.empty()) {
        const int node = pending.front();
        pending.pop();
        for (const Edge& edge : nodes_[node].edges) {
            const int fail = Step(nodes_[node].fail, edge.byte);
            nodes_[edge.target].fail = fail;
            nodes_[edge.target].matches = nodes_[edge.target].matches || nodes_[fail].matches;
            pending.push(edge.target);
        }
    }
}

int EntryMatcher::Step(int node, unsigned char byte) const
{
    for (;;) {
        const int next = Child(node, byte);
        if (next >= 0)
            return next;
        if (node == 0)
            return 0;
        node = nodes_[node].fail;
    }
}

bool EntryMatcher::AnyIn(std::string_view text) const
{
    if (empty_)
        return false;
    int node = 0;
    for (char c : text) {
        node = Step(node, static_cast<unsigned char>(c));
        if (nodes_[node].matches)
            return true;
    }
    return false;
}

void MailList::Bind(const TMlb2* table)
{
    table_ = table;
    built_ = false;
}

bool MailList::Stale() const
{
    return !built_ || builtRevision_ != table_->Revision() || builtRecords_ != table_->RecordCount()
        || builtFields_ != table_->FieldCount();
}

void MailList::Prepare()
{
    if (table_ == nullptr || !Stale())
        return;
    int field = 0;
    for (int i = 1; i <= table_->FieldCount(); ++i) {
        if (table_->FieldName(i) == field_) {
            field = i;
            break;
        }
    }
    std::vector<std::string_view> entries;
    if (field > 0) {
        entries.reserve(static_cast<std::size_t>(table_->RecordCount()));
        for (int n = 1; n <= table_->RecordCount(); ++n)
            entries.push_back(table_->Value(field, n));
    }
    matcher_ = EntryMatcher(entries);
    built_ = true;
    builtRevision_ = table_->Revision();
    builtRecords_ = table_->RecordCount();
    builtFields_ = table_->FieldCount();
}

bool MailList::AnyEntryIn(std::string_view text)
{
    if (table_ == nullptr)
        return false;
    Prepare();
    return matcher_.AnyIn(text);
}

void MailLists::PrepareAll()
{
    for (MailList* list : {&Friends, &Good, &Bad, &Spammers, &Enemies, &Aliases})
        list->Prepare();
}
