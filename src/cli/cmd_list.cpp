// veltrix list: show and change the friends, spammers, good words, bad words and aliases.

#include "app/appstate.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "tables/printable.h"

namespace {

const char* kUsage =
    "Usage: veltrix list NAME                 show the entries of a list\n"
    "       veltrix list NAME add TEXT        append TEXT and save\n"
    "       veltrix list NAME remove TEXT     remove every entry equal to TEXT and save\n"
    "\n"
    "NAME is one of: friends, spammers, good, bad, aliases.\n"
    "Entries match as case-sensitive parts of the sender, subject or recipient.\n";

struct ListFile {
    TMlb2* table;
    const std::string* path;
    const char* field;
};

bool FindList(AppState& s, const std::string& name, ListFile& list) {
    if (name == "friends")
        list = {&s.FriendTable, &s.FriendFile, "Friend"};
    else if (name == "spammers")
        list = {&s.NewEnemyTable, &s.NewEnemyFile, "Enemy"};
    else if (name == "good")
        list = {&s.GoodTable, &s.GoodFile, "Good"};
    else if (name == "bad")
        list = {&s.BadTable, &s.BadFile, "Bad"};
    else if (name == "aliases")
        list = {&s.AliasTable, &s.AliasFile, "Alias"};
    else
        return false;
    return true;
}

int Show(CliContext& cli, ListFile& list) {
    for (int r = 1; r <= list.table->RecordCount(); ++r) {
        list.table->GoToRecord(r);
        cli.out << Printable(list.table->GetFieldValue(list.field)) << '\n';  // entries learnt from mail
    }
    return ExitOk;
}

int Add(CliContext& cli, ListFile& list, const std::string& text) {
    if (text.empty()) return Failure(cli, "an empty entry would never match; nothing added");
    TMlb2& t = *list.table;
    t.AppendRecord();
    t.GoToRecord(t.RecordCount());
    t.SetFieldValue(list.field, text);
    if (!t.SaveCsv(*list.path)) return Failure(cli, "could not write " + *list.path);
    return ExitOk;
}

int Remove(CliContext& cli, ListFile& list, const std::string& text) {
    TMlb2& t = *list.table;
    int removed = 0;
    for (int r = t.RecordCount(); r >= 1; --r) {
        t.GoToRecord(r);
        if (t.GetFieldValue(list.field) == text) {
            t.DeleteCurrentRecord();
            ++removed;
        }
    }
    if (removed == 0) return Failure(cli, "\"" + text + "\" is not in the list; nothing changed");
    if (!t.SaveCsv(*list.path)) return Failure(cli, "could not write " + *list.path);
    cli.out << "Removed " << removed << (removed == 1 ? " entry\n" : " entries\n");
    return ExitOk;
}

int Run(CliContext& cli, const Args& args);

}  // namespace

const Command ListCommand{"list", "show and change the friends, spammers, good, bad and alias lists", kUsage,
                          Run};

namespace {

int Run(CliContext& cli, const Args& args) {
    ListFile list{};
    if (args.empty()) return UsageError(cli, ListCommand, "which list?");
    if (!FindList(*cli.state, args[0], list))
        return UsageError(cli, ListCommand, "there is no list \"" + args[0] + "\"");
    if (args.size() == 1) return Show(cli, list);
    if (args.size() != 3) return UsageError(cli, ListCommand, "give one action and one text (quote it)");
    if (args[1] == "add") return Add(cli, list, args[2]);
    if (args[1] == "remove") return Remove(cli, list, args[2]);
    return UsageError(cli, ListCommand, "unknown action \"" + args[1] + "\"");
}

}  // namespace
