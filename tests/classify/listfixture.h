/*
 * Sets up classifier tests with in-memory tables instead of stored lists. FillTable rewrites a
 * TMlb2 as one field with one record per entry. ListFixture gives six comma-separated, empty
 * tables and binds each to its member of a MailLists, so a test refills a table and judges through
 * the lists. FakeTextSource hands out texts by message number and logs each request.
 */
#pragma once
// Lists for classifier tests: the six tables in memory, bound to a MailLists.

#include "classify/classifier.h"
#include "tables/tmlb2.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

inline void FillTable(TMlb2& table, const std::string& field, const std::vector<std::string>& entries) {
    table.Clear();
    table.AddField(field);
    for (const std::string& entry : entries) {
        table.AppendRecord();
        // Records are numbered from 1, so after AppendRecord the count is the new record's number
        // and SetFieldValue writes into it.
        table.GoToRecord(table.RecordCount());
        table.SetFieldValue(field, entry);
    }
}

struct ListFixture {
    // Declared before lists, so the tables are destroyed only after the MailLists bound to them.
    TMlb2 friends, good, bad, spammers, enemies, aliases;
    MailLists lists;

    ListFixture() {
        for (TMlb2* t : {&friends, &good, &bad, &spammers, &enemies, &aliases})
            t->Separator = ',';
        FillTable(friends, "Friend", {});
        FillTable(good, "Good", {});
        FillTable(bad, "Bad", {});
        FillTable(spammers, "Enemy", {});
        FillTable(enemies, "Enemy", {});
        FillTable(aliases, "Alias", {});
        lists.Friends.Bind(&friends);
        lists.Good.Bind(&good);
        lists.Bad.Bind(&bad);
        lists.Spammers.Bind(&spammers);
        lists.Enemies.Bind(&enemies);
        lists.Aliases.Bind(&aliases);
    }
};

// Whole texts by message number; a missing number is a failed retrieval.
class FakeTextSource : public MessageTextSource {
public:
    std::map<int, std::string> texts;
    std::vector<int> requested;

    std::optional<std::string> RetrieveWholeText(int mailNumber) override {
        requested.push_back(mailNumber);
        auto it = texts.find(mailNumber);
        if (it == texts.end()) return std::nullopt;
        return it->second;
    }
};
