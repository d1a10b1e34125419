#include "classify/listmatcher.h"

#include "tables/tmlb2.h"

#include <algorithm>
#include <queue>

namespace {

constexpr int RowSize = 256;

}  // namespace

EntryMatcher::EntryMatcher(const std::vector<std::string_view>& entries)
{
    // A plain trie first, with one edge list per node, then flattened.
    std::vector<std::vector<Edge>> children(1);
    std::vector<bool> ends(1, false);
    for (std::string_view entry : entries) {
        if (entry.empty())
            continue;
        int node = 0;
        for (char c : entry) {
            const auto byte = static_cast<unsigned char>(c);
            std::vector<Edge>& edges = children[static_cast<std::size_t>(node)];
            auto it = std::lower_bound(edges.begin(), edges.end(), byte,
                                       [](const Edge& e, unsigned char b) { return e.byte < b; });
            if (it == edges.end() || it->byte != byte) {
                const int created = static_cast<int>(children.size());
                it = edges.insert(it, Edge{byte, created});
                node = created;
                children.emplace_back();
                ends.push_back(false);
            } else {
                node = it->target;
            }
        }
        ends[static_cast<std::size_t>(node)] = true;
        empty_ = false;
    }
    Build(children);
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        nodes_[i].matches = ends[i];
    LinkFailures();
    AddDenseRows();
}

void EntryMatcher::Build(const std::vector<std::vector<Edge>>& children)
{
    nodes_.resize(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        nodes_[i].firstEdge = static_cast<int>(edges_.size());
        nodes_[i].edgeCount = static_cast<int>(children[i].size());
        edges_.insert(edges_.end(), children[i].begin(), children[i].end());
    }
}

int EntryMatcher::Child(int node, unsigned char byte) const
{
    const Node& n = nodes_[static_cast<std::size_t>(node)];
    const Edge* first = edges_.data() + n.firstEdge;
    const Edge* last = first + n.edgeCount;
    const Edge* it = std::lower_bound(first, last, byte, [](const Edge& e, unsigned char b) { return e.byte < b; });
    return it != last && it->byte == byte ? it->target : -1;
}

// Breadth-first, so a node's fail target is always finished before the node.
void EntryMatcher::LinkFailures()
{
    std::queue<int> pending;
    pending.push(0);
    while (!pending.empty()) {
        const int node = pending.front();
        pending.pop();
        const Node& n = nodes_[static_cast<std::size_t>(node)];
        for (int e = n.firstEdge; e < n.firstEdge + n.edgeCount; ++e) {
            const Edge edge = edges_[static_cast<std::size_t>(e)];
            Node& child = nodes_[static_cast<std::size_t>(edge.target)];
            child.fail = node == 0 ? 0 : Step(n.fail, edge.byte);
            child.matches = child.matches || nodes_[static_cast<std::size_t>(child.fail)].matches;
            pending.push(edge.target);
        }
    }
}

// The root's row: its child or itself. A child's row: its own child, or where
// the root goes, since the fail link of a one-byte node is the root.
void EntryMatcher::AddDenseRows()
{
    std::vector<int> rows = {0};
    const Node& root = nodes_[0];
    for (int e = root.firstEdge; e < root.firstEdge + root.edgeCount; ++e)
        rows.push_back(edges_[static_cast<std::size_t>(e)].target);
    dense_.assign(rows.size() * RowSize, 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int byte = 0; byte < RowSize; ++byte) {
            const int child = Child(rows[r], static_cast<unsigned char>(byte));
            const int viaRoot = r == 0 ? 0 : dense_[static_cast<std::size_t>(byte)];
            dense_[r * RowSize + static_cast<std::size_t>(byte)] = child >= 0 ? child : viaRoot;
        }
        nodes_[static_cast<std::size_t>(rows[r])].denseRow = static_cast<int>(r);
    }
}

int EntryMatcher::Step(int node, unsigned char byte) const
{
    for (;;) {
        const Node& n = nodes_[static_cast<std::size_t>(node)];
        if (n.denseRow >= 0)
            return dense_[static_cast<std::size_t>(n.denseRow) * RowSize + byte];
        const int next = Child(node, byte);
        if (next >= 0)
            return next;
        if (node == 0)
            return 0;   // only while the dense rows are being built
        node = n.fail;
    }
}

bool EntryMatcher::AnyIn(std::string_view text) const
{
    if (empty_)
        return false;
    int node = 0;
    for (char c : text) {
        node = Step(node, static_cast<unsigned char>(c));
        if (nodes_[static_cast<std::size_t>(node)].matches)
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
