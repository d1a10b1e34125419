// veltrix list: show and change the friends, spammers, good words, bad words and aliases.

#include "app/appstate.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "lists/lists.h"
#include "tables/printable.h"

namespace {

const char* kUsage =
    "Usage: veltrix list NAME                 show the entries of a list\n"
    "       veltrix list NAME add TEXT        append TEXT and save\n"
    "       veltrix list NAME remove TEXT     remove every entry equal to TEXT and save\n"
    "\n"
    "NAME is one of: friends, spammers, good, bad, aliases.\n"
    "Entries match as case-sensitive parts of the sender, subject or recipient.\n";

int Show(CliContext& cli, const EditableList& list) {
    if (ListResult checked = list.Check(); !checked) return Failure(cli, checked.Message);
    for (const std::string& entry : list.Entries())
        cli.out << Printable(entry) << '\n';  // entries learnt from mail may hold control bytes
    return ExitOk;
}

int Add(CliContext& cli, EditableList& list, const std::string& text) {
    if (text.empty()) return Failure(cli, "an empty entry would never match; nothing added");
    if (ListResult added = list.Append(text); !added) return Failure(cli, added.Message);
    return ExitOk;
}

int Remove(CliContext& cli, EditableList& list, const std::string& text) {
    const ListResult removed = list.RemoveEvery(text);
    if (!removed) return Failure(cli, removed.Message);
    if (removed.Changed == 0) return Failure(cli, "\"" + text + "\" is not in the list; nothing changed");
    cli.out << "Removed " << removed.Changed << (removed.Changed == 1 ? " entry\n" : " entries\n");
    return ExitOk;
}

int Run(CliContext& cli, const Args& args);

}  // namespace

const Command ListCommand{"list", "show and change the friends, spammers, good, bad and alias lists", kUsage,
                          Run};

namespace {

int Run(CliContext& cli, const Args& args) {
    if (args.empty()) return UsageError(cli, ListCommand, "which list?");
    const ListInfo* info = ListByCliName(args[0]);
    if (!info) return UsageError(cli, ListCommand, "there is no list \"" + args[0] + "\"");
    ListSet lists = ListsOf(*cli.state);
    EditableList& list = lists.Of(info->Kind);
    if (args.size() == 1) return Show(cli, list);
    if (args.size() != 3) return UsageError(cli, ListCommand, "give one action and one text (quote it)");
    if (args[1] == "add") return Add(cli, list, args[2]);
    if (args[1] == "remove") return Remove(cli, list, args[2]);
    return UsageError(cli, ListCommand, "unknown action \"" + args[1] + "\"");
}

}  // namespace
