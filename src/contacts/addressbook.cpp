/*
 * Finds the current user's address books in their usual desktop folders and gathers their e-mail
 * addresses into one list without duplicates. FindAddressBooks collects BookSource entries: the
 * vCard folder under the data home, KDE std.vcf files, each Evolution-kind contacts.db, and the
 * sqlite books of every profile that ThunderbirdProfiles finds through profiles.ini or a folder
 * scan. AddressBook::Open reads each source with ReadBook and keeps addresses in first-seen order
 * up to MaxAddresses, and problems up to MaxProblems. Each Open starts with Close, so it replaces
 * what an earlier Open gathered; Count and Address then read the result.
 */
#include "contacts/addressbook.h"

#include "contacts/addresstext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Only the first MiB of profiles.ini is read; anything after it is ignored.
constexpr qint64 MaxProfilesIniBytes = 1024 * 1024;

QString XdgFolder(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    // An unset, empty or relative value falls back to the folder under home.
    return QDir::isAbsolutePath(value) ? value : fallback;
}

void AddIfFile(std::vector<BookSource>& sources, BookKind kind, const QString& path) {
    if (QFileInfo(path).isFile()) sources.push_back({kind, QDir::cleanPath(path)});
}

// contacts.db of every book folder under `folder` (Evolution names each by its id).
void AddEvolutionBooks(std::vector<BookSource>& sources, const QString& folder) {
    const QStringList books = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& book : books)
        AddIfFile(sources, BookKind::Evolution, folder + "/" + book + "/contacts.db");
}

void AddThunderbirdBooks(std::vector<BookSource>& sources, const QString& profile) {
    const QDir dir(profile);
    // Per profile: abook.sqlite first, then each abook-*.sqlite by name, then history.sqlite, each
    // only if it is a file.
    AddIfFile(sources, BookKind::Thunderbird, dir.filePath("abook.sqlite"));
    for (const QString& name : dir.entryList({QStringLiteral("abook-*.sqlite")}, QDir::Files,
                                             QDir::Name))  // further personal books
        AddIfFile(sources, BookKind::Thunderbird, dir.filePath(name));
    AddIfFile(sources, BookKind::Thunderbird, dir.filePath("history.sqlite"));
}

}  // namespace

DesktopFolders DesktopFolders::OfThisUser() {
    const QString home = QDir::homePath();
    return {home, XdgFolder("XDG_DATA_HOME", home + "/.local/share"),
            XdgFolder("XDG_CACHE_HOME", home + "/.cache")};
}

std::vector<QString> ThunderbirdProfiles(const QString& root) {
    std::vector<QString> profiles;
    const auto addProfile = [&profiles](const QString& path) {
        const QString clean = QDir::cleanPath(path);
        // Paths are compared after cleanPath, so a profile named in profiles.ini and found again
        // by the folder scan is added once.
        if (QFileInfo(clean).isDir() && std::find(profiles.begin(), profiles.end(), clean) == profiles.end())
            profiles.push_back(clean);
    };

    QFile ini(QDir(root).filePath("profiles.ini"));
    if (ini.open(QIODevice::ReadOnly)) {
        // A [ProfileN] section names its folder with Path=, relative to the root when IsRelative=1.
        const QList<QByteArray> lines = ini.read(MaxProfilesIniBytes).split('\n');
        QString path;
        bool relative = true;
        bool inProfile = false;
        // Runs at each section header and once at the end; it adds a profile only for a
        // [Profile...] section that gave a Path, then resets the path and the relative default for
        // the next section.
        const auto endSection = [&]() {
            if (inProfile && !path.isEmpty()) addProfile(relative ? QDir(root).filePath(path) : path);
            path.clear();
            relative = true;
        };
        for (const QByteArray& raw : lines) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith('[')) {
                endSection();
                inProfile = line.startsWith("[Profile");
            } else if (line.startsWith("Path=")) {
                path = QString::fromUtf8(line.mid(5));
            } else if (line.startsWith("IsRelative=")) {
                // Any value other than 0 counts as relative: IsRelative=1 with
                // Path=Profiles/a.default gives root/Profiles/a.default.
                relative = line.mid(11) != "0";
            }
        }
        endSection();
    }
    // Folders holding abook.sqlite count as profiles too, so profiles missing from profiles.ini
    // are still found, after those listed there.
    for (const QString& folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (QFileInfo(QDir(root).filePath(folder + "/abook.sqlite")).isFile())
            addProfile(QDir(root).filePath(folder));
    return profiles;
}

std::vector<BookSource> FindAddressBooks(const DesktopFolders& folders) {
    std::vector<BookSource> sources;
    const QString contactsFolder = folders.DataHome + "/contacts";
    if (QFileInfo(contactsFolder).isDir())
        sources.push_back({BookKind::VCardFolder, QDir::cleanPath(contactsFolder)});
    AddIfFile(sources, BookKind::VCardFile, folders.Home + "/.kde/share/apps/kabc/std.vcf");
    AddIfFile(sources, BookKind::VCardFile, folders.Home + "/.kde4/share/apps/kabc/std.vcf");

    AddEvolutionBooks(sources, folders.DataHome + "/evolution/addressbook");
    // Evolution-kind books are looked for under both the data and the cache folder.
    AddEvolutionBooks(sources, folders.CacheHome + "/evolution/addressbook");

    for (const QString& root :
         {folders.Home + "/.thunderbird", folders.Home + "/snap/thunderbird/common/.thunderbird",
          folders.Home + "/.var/app/org.mozilla.Thunderbird/.thunderbird",
          folders.Home + "/.mozilla-thunderbird"})
        for (const QString& profile : ThunderbirdProfiles(root))
            AddThunderbirdBooks(sources, profile);
    return sources;
}

bool AddressBook::Open(const std::vector<BookSource>& sources) {
    Close();
    bool anyRead = false;
    for (const BookSource& source : sources) {
        const BookRead read = ReadBook(source);
        // An unreadable source only adds a problem; the remaining sources are still read.
        if (!read.Ok) {
            AddProblem(read.Error);
            continue;
        }
        anyRead = true;
        for (const std::string& address : read.Addresses)
            Add(address);
        for (const std::string& problem : read.Problems)
            AddProblem(problem);
    }
    if (addresses_.size() >= static_cast<std::size_t>(MaxAddresses))
        AddProblem("only the first " + std::to_string(MaxAddresses) + " addresses were taken");
    // True when at least one source was read, even if it held no address.
    return anyRead;
}

bool AddressBook::Open() {
    const std::vector<BookSource> sources = FindAddressBooks(DesktopFolders::OfThisUser());
    if (sources.empty()) {
        Close();
        problems_.push_back("no address book was found");
        return false;
    }
    return Open(sources);
}

int AddressBook::Count() const {
    return static_cast<int>(addresses_.size());
}

std::string AddressBook::Address(int index) const {
    // An index outside 0 to Count()-1 yields an empty string.
    if (index < 0 || index >= Count()) return {};
    return addresses_[static_cast<std::size_t>(index)];
}

void AddressBook::Close() {
    addresses_.clear();
    seen_.clear();
    problems_.clear();
}

void AddressBook::AddProblem(const std::string& problem) {
    // After MaxProblems entries one "more problems not shown" line is added and every later
    // problem is dropped.
    if (problems_.size() < MaxProblems)
        problems_.push_back(problem);
    else if (problems_.size() == MaxProblems)
        problems_.push_back("more problems not shown");
}

void AddressBook::Add(const std::string& address) {
    if (addresses_.size() >= static_cast<std::size_t>(MaxAddresses)) return;
    // Repeats are found by exact string comparison in seen_, so addresses differing only in letter
    // case are both kept.
    if (seen_.insert(address).second) addresses_.push_back(address);
}
