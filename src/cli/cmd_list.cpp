// veltrix list: show and change the friends, spammers, good words, bad words and aliases.

#include <QFileInfo>

#include "app/appstate.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "contacts/addressbook.h"
#include "lists/lists.h"
#include "tables/printable.h"

namespace {

const char* kUsage =
    "Usage: veltrix list NAME                 show the entries of a list\n"
    "       veltrix list NAME add TEXT        append TEXT and save\n"
    "       veltrix list NAME remove TEXT     remove every entry equal to TEXT and save\n"
    "       veltrix list friends import FILE|--thunderbird|--evolution [--dry-run]\n"
    "                                         append an address book's addresses\n"
    "\n"
    "NAME is one of: friends, spammers, good, bad, aliases.\n"
    "Entries match as case-sensitive parts of the sender, subject or recipient.\n"
    "\n"
    "import reads the e-mail addresses of a vCard file (.vcf) or a folder of\n"
    "them, of every Thunderbird profile's address books (--thunderbird) or of\n"
    "Evolution's address books (--evolution), and appends to the friends list\n"
    "each address it does not hold yet, with one save. It prints how many were\n"
    "added; --dry-run only counts them.\n";

// Check runs before anything is printed, so a list that fails it yields only its message and a
// failure status, never a partial listing.
int Show(CliContext& cli, const EditableList& list) {
    if (ListResult checked = list.Check(); !checked) return Failure(cli, checked.Message);
    for (const std::string& entry : list.Entries())
        cli.Out << Printable(entry) << '\n';  // entries learnt from mail may hold control bytes
    return ExitOk;
}

int Add(CliContext& cli, EditableList& list, const std::string& text) {
    // Rejected here, before Append, so the list is left untouched; a failure from Append itself is
    // passed on with its own message below.
    if (text.empty()) return Failure(cli, "an empty entry would never match; nothing added");
    if (ListResult added = list.Append(text); !added) return Failure(cli, added.Message);
    return ExitOk;
}

int Remove(CliContext& cli, EditableList& list, const std::string& text) {
    // RemoveEvery reports in Changed how many entries it dropped; a list holding "spam" twice
    // gives Changed 2 and prints "Removed 2 entries".
    const ListResult removed = list.RemoveEvery(text);
    if (!removed) return Failure(cli, removed.Message);
    // A text that matches nothing is a failure rather than a quiet success, so the exit status
    // tells whether the list changed.
    if (removed.Changed == 0) return Failure(cli, "\"" + text + "\" is not in the list; nothing changed");
    cli.Out << "Removed " << removed.Changed << (removed.Changed == 1 ? " entry\n" : " entries\n");
    return ExitOk;
}

// The address books an import names: a vCard file or folder, or the books of
// one desktop program found in their usual places.
bool ImportSources(const std::string& what, std::vector<BookSource>& sources, std::string& error) {
    // Only these two exact flags search the desktop; the result is filtered to the wanted kind,
    // and the error drops the leading dashes, so --evolution reports "no evolution address book
    // was found".
    if (what == "--thunderbird" || what == "--evolution") {
        const BookKind wanted = what == "--thunderbird" ? BookKind::Thunderbird : BookKind::Evolution;
        for (const BookSource& source :
             FindAddressBooks(DesktopFolders::OfThisUser()))
            if (source.Kind == wanted) sources.push_back(source);
        if (sources.empty()) error = "no " + what.substr(2) + " address book was found";
        return !sources.empty();
    }
    // Any other text is taken as a path: only its existence is checked, a folder becomes a vCard
    // folder and anything else a vCard file, with no look at the extension.
    const QString path = QString::fromStdString(what);
    const QFileInfo info(path);
    if (!info.exists()) {
        error = "there is no file " + what;
        return false;
    }
    sources.push_back({info.isDir() ? BookKind::VCardFolder : BookKind::VCardFile, path});
    return true;
}

int Import(CliContext& cli, EditableList& list, const Args& args) {
    // args still starts with NAME and "import"; for "friends import --dry-run a.vcf" rest becomes
    // ["--dry-run", "a.vcf"], then ["a.vcf"] once the flag is taken.
    Args rest(args.begin() + 2, args.end());
    const bool dryRun = TakeFlag(rest, "--dry-run");
    if (rest.size() != 1)
        return UsageError(cli, ListCommand, "import takes one FILE, --thunderbird or --evolution");
    std::vector<BookSource> sources;
    std::string error;
    if (!ImportSources(rest[0], sources, error)) return Failure(cli, error);

    AddressBook book;
    const bool opened = book.Open(sources);
    // Problems are printed as warnings even when Open succeeds; the command fails only when no
    // source at all could be read.
    for (const std::string& problem : book.Problems())
        cli.Err << "veltrix: warning: " << Printable(problem) << '\n';
    if (!opened) return Failure(cli, "no address book could be read; nothing added");
    std::vector<std::string> addresses;
    addresses.reserve(static_cast<std::size_t>(book.Count()));
    for (int i = 0; i < book.Count(); ++i)
        addresses.push_back(book.Address(i));
    // The addresses are copied out first because Close empties the book.
    book.Close();

    const ListResult added = list.AppendMissing(addresses, dryRun);
    if (!added) return Failure(cli, added.Message);
    // The book already drops repeated addresses, so the difference counts those the list held
    // before: 10 addresses with 7 added prints "(3 already in the list)".
    const int already = static_cast<int>(addresses.size()) - added.Changed;
    cli.Out << (dryRun ? "Would add " : "Added ") << added.Changed
            << (added.Changed == 1 ? " address" : " addresses") << " of " << addresses.size() << " ("
            << already << " already in the list)\n";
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
    ListSet lists = ListsOf(*cli.State);
    EditableList& list = lists.Of(info->Kind);
    if (args.size() == 1) return Show(cli, list);
    // import is recognised before the argument count is checked, since its own arguments vary in
    // number.
    if (args[1] == "import") {
        if (info->Kind != ListKind::Friends)
            return UsageError(cli, ListCommand, "address books are imported into the friends list only");
        return Import(cli, list, args);
    }
    // add and remove take exactly one text, so a text with spaces must arrive as one quoted
    // argument.
    if (args.size() != 3) return UsageError(cli, ListCommand, "give one action and one text (quote it)");
    if (args[1] == "add") return Add(cli, list, args[2]);
    if (args[1] == "remove") return Remove(cli, list, args[2]);
    return UsageError(cli, ListCommand, "unknown action \"" + args[1] + "\"");
}

}  // namespace
