/*
 * Reads one address-book source of each kind into a BookRead: vCard files through ReadBounded and
 * ReadVCardAddresses, vCard folders file by file, and Thunderbird and Evolution SQLite databases
 * through WithDatabase, which registers a read-only connection for one body and removes it
 * afterwards. A reader returns Ok with the addresses in source order plus a capped list of
 * problems for skipped cards and files, or a failed BookRead that carries only an Error text.
 * ReadBook dispatches on the source kind and puts the shown path in front of each error and
 * problem, so the lower readers name only files or contacts within their source.
 */
#include "contacts/books.h"

#include "contacts/addresstext.h"
#include "contacts/vcard.h"
#include "tables/printable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <functional>

namespace {

// The path in the platform's own separators, made printable and cut to 300 by Printable, for the
// front of error and problem lines.
std::string Shown(const QString& path) {
    return Printable(QDir::toNativeSeparators(path).toStdString(), 300);
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Problems are kept up to a bound, so that a file of nothing but damage cannot fill the memory.
void AppendProblems(std::vector<std::string>& to, const std::vector<std::string>& from,
                    const std::string& prefix = {}) {
    for (const std::string& text : from) {
        // Stops once the list holds one entry over the bound: with MaxProblemsPerBook at 100,
        // entries 1 to 100 are kept, the 101st becomes the marker and the rest are dropped; a
        // later call on that full list adds nothing.
        if (to.size() > MaxProblemsPerBook) return;
        to.push_back(to.size() == MaxProblemsPerBook ? std::string("more problems not shown")
                                                     : prefix + text);
    }
}

// Ids of contacts are only shown, so a little of one suffices.
constexpr int MaxIdChars = 200;

// The problem text for a database value that reached the one extra character the queries fetch, so
// it is skipped instead of read cut off.
std::string TooLongValue(const QString& name) {
    return "its " + Printable(name.toStdString(), 40) + " is longer than " + std::to_string(MaxDatabaseValueChars) +
           " characters; skipped";
}

// Ok stays false and only Error is set; Addresses and Problems stay empty.
BookRead Failed(std::string error) {
    BookRead read;
    read.Error = std::move(error);
    return read;
}

// The file's bytes, at most `maxBytes`; an error text when it cannot be read or is larger.
std::optional<QByteArray> ReadBounded(const QString& path, qint64 maxBytes, std::string* error) {
    // Existence, kind and size are checked before opening, so a missing path, a folder or an
    // oversized file is refused without reading a byte.
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = "not found";
        return std::nullopt;
    }
    if (!info.isFile()) {
        *error = "is not a file";
        return std::nullopt;
    }
    if (info.size() > maxBytes) {
        *error = "is too large (more than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB)";
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot be read: " + Printable(file.errorString().toStdString(), 200);
        return std::nullopt;
    }
    // Asking for one byte over the bound shows whether the file grew past it after the size check;
    // the buffer never exceeds maxBytes + 1 bytes.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {  // it grew since we looked
        *error = "is too large (more than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB)";
        return std::nullopt;
    }
    // A failed read can still return some bytes, so the device's error state is checked before the
    // bytes are returned.
    if (file.error() != QFileDevice::NoError) {
        *error = "cannot be read: " + Printable(file.errorString().toStdString(), 200);
        return std::nullopt;
    }
    return bytes;
}

BookRead FromVCardBytes(const QByteArray& bytes) {
    // A NUL byte means binary data, refused before parsing; data with no BEGIN:VCARD at all fails
    // too, while a file whose cards were all skipped is still Ok and carries their problems.
    if (bytes.contains('\0')) return Failed("is not a text file");
    VCardAddresses cards = ReadVCardAddresses(bytes);
    if (!cards.SawCard) return Failed("holds no vCard");
    BookRead read;
    read.Ok = true;
    read.Addresses = std::move(cards.Addresses);
    read.Problems = std::move(cards.Problems);
    return read;
}

// Sniffs the first 64 bytes of a file without a vCard suffix; one that cannot be opened counts as
// no vCard and is passed over without a problem line.
bool LooksLikeVCard(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray start = file.read(64);
    // These three leading bytes are dropped when present; blanks are trimmed and case ignored, so
    // a lower-case begin:vcard after a blank line still matches.
    if (start.startsWith("\xEF\xBB\xBF")) start.remove(0, 3);
    return start.trimmed().toUpper().startsWith("BEGIN:VCARD");
}

// Runs `body` on the SQLite database at `path`, opened read-only. The
// connection is removed again before returning.
BookRead WithDatabase(const QString& path, int busyTimeoutMs,
                      const std::function<BookRead(QSqlDatabase&)>& body) {
    // Without Qt's SQLite plugin no database book can be read; this becomes the source's error
    // instead of a failed open.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return Failed("cannot be read: the SQLite driver of Qt is not installed");
    const QFileInfo info(path);
    if (!info.exists()) return Failed("not found");
    if (!info.isFile()) return Failed("is not a file");

    // A process-wide counter gives every call its own connection name, so two reads never register
    // the same name.
    static std::atomic<int> connections{0};
    const QString name = QStringLiteral("veltrix-contacts-%1").arg(++connections);
    BookRead read;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // The busy timeout lets a query wait that many milliseconds for another program's lock
        // before it fails and QueryError reports the book as locked.
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        if (db.open()) {
            read = body(db);
            db.close();
        } else {
            read = Failed("cannot be opened: " + Printable(db.lastError().text().toStdString(), 200));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return read;
}

// SQLite's result codes for a database another program holds, and for a damaged one.
std::string QueryError(const QSqlError& error) {
    // Decides by SQLite's native result code, so a lock gets a text telling the user what to do
    // and damage a short verdict; any other error shows Qt's text cut to 200.
    const QString code = error.nativeErrorCode();
    if (code == QLatin1String("5") || code == QLatin1String("6"))
        return "is locked by another program; close it and read again";
    if (code == QLatin1String("11") || code == QLatin1String("26")) return "is damaged or not a database";
    return "cannot be read: " + Printable(error.text().toStdString(), 200);
}

bool HasTable(QSqlDatabase& db, const QString& table, std::string* error) {
    // Looks the table up in sqlite_master through a bound parameter; a database that opens but
    // lacks the table fails with "holds no address book" instead of a query error.
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"))) {
        *error = QueryError(query.lastError());
        return false;
    }
    query.addBindValue(table);
    if (!query.exec()) {
        *error = QueryError(query.lastError());
        return false;
    }
    if (!query.next()) {
        *error = "holds no address book";
        return false;
    }
    return true;
}

// Gathers one contact's findings while its rows arrive in any order, so when the card is emitted
// its PrimaryEmail addresses come first, then SecondEmail, then those from its _vCard.
struct ThunderbirdCard {
    std::vector<std::string> Primary;
    std::vector<std::string> Second;
    std::vector<std::string> FromVCard;
    std::vector<std::string> Problems;
};

}  // namespace

// A file over MaxVCardFileBytes fails before any parsing.
BookRead ReadVCardFile(const QString& path) {
    std::string error;
    const auto bytes = ReadBounded(path, MaxVCardFileBytes, &error);
    if (!bytes) return Failed(error);
    return FromVCardBytes(*bytes);
}

// Every file with the suffix .vcf or .vcard, and every other file that starts
// as a vCard (some programs name each contact by its id alone), sorted by name.
BookRead ReadVCardFolder(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return Failed("not found");
    if (!info.isDir()) return Failed("is not a folder");
    // Plain files only, sorted by name so cards come out in a stable order; subfolders are not
    // entered.
    const QFileInfoList files = QDir(path).entryInfoList(QDir::Files, QDir::Name);

    BookRead read;
    read.Ok = true;
    qint64 total = 0;
    int taken = 0;
    for (const QFileInfo& file : files) {
        const QString suffix = file.suffix().toLower();
        const bool named = suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard");
        const std::string prefix = Printable(file.fileName().toStdString(), 120) + ": ";
        // Checked before the suffix test, so an unreadable file is reported even when it has no
        // vCard suffix.
        if (!file.isReadable()) {
            // It may be a card: the user should know it was not read.
            AppendProblems(read.Problems, {"cannot be read (no permission); skipped"}, prefix);
            continue;
        }
        // A file without the suffix is taken only when it is small enough and starts as a vCard;
        // any other one is passed over silently.
        if (!named && (file.size() > MaxVCardFileBytes || !LooksLikeVCard(file.filePath()))) continue;
        // taken is raised before the test, so at most MaxVCardFolderFiles files are taken and the
        // next one ends the loop; the byte total uses the listed sizes, before each file is
        // opened.
        if (++taken > MaxVCardFolderFiles || total + file.size() > MaxVCardFolderBytes) {
            read.Problems.push_back("the folder holds more vCards than are read at once; the rest was left");
            break;
        }
        total += file.size();
        const BookRead one = ReadVCardFile(file.filePath());
        // One bad file does not fail the folder: its error becomes a problem and the folder stays
        // Ok, even when no file could be read.
        if (!one.Ok) {
            AppendProblems(read.Problems, {one.Error}, prefix);
            continue;
        }
        read.Addresses.insert(read.Addresses.end(), one.Addresses.begin(), one.Addresses.end());
        AppendProblems(read.Problems, one.Problems, prefix);
    }
    return read;
}

// Thunderbird keeps each contact as rows (card, name, value) of the table
// "properties": the addresses in PrimaryEmail and SecondEmail and, since
// version 102, the whole contact as a vCard in _vCard. Collected addresses
// (history.sqlite) have the same form.
BookRead ReadThunderbirdBook(const QString& path, int busyTimeoutMs) {
    return WithDatabase(path, busyTimeoutMs, [](QSqlDatabase& db) {
        std::string error;
        if (!HasTable(db, QStringLiteral("properties"), &error)) return Failed(error);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // substr cuts ids and values inside SQLite, so a contact with a huge photo is never loaded
        // whole; fetching one character over MaxDatabaseValueChars lets the loop tell an over-long
        // value from one exactly at the limit. ORDER BY rowid gives the stored order.
        if (!query.exec(
                QStringLiteral("SELECT substr(card, 1, %1), name, substr(value, 1, %2) FROM properties "
                               "WHERE name IN ('PrimaryEmail', 'SecondEmail', '_vCard') ORDER BY rowid")
                    .arg(MaxIdChars)
                    .arg(MaxDatabaseValueChars + 1)))
            return Failed(QueryError(query.lastError()));

        // QHash keeps no order, so order records each card id when first seen and drives the
        // output below.
        std::vector<QString> order;
        QHash<QString, ThunderbirdCard> cards;
        int rows = 0;
        // rows rises only after next() found a row, so it reaches MaxDatabaseRows + 1 exactly when
        // one more row existed, which is what triggers the note after the loop.
        while (query.next() && ++rows <= MaxDatabaseRows) {
            const QString card = query.value(0).toString();
            const QString name = query.value(1).toString();
            const QString text = query.value(2).toString();
            // cards[card] below creates the entry, so a contact whose rows are all skipped still
            // has one and contributes its problems.
            if (!cards.contains(card)) order.push_back(card);
            ThunderbirdCard& entry = cards[card];
            // An over-long value is skipped with a problem naming its contact; that contact's
            // other rows are still used.
            if (text.size() > MaxDatabaseValueChars) {
                AppendProblems(entry.Problems, {TooLongValue(name)}, "contact " + Printable(card.toStdString(), 60) + ": ");
                continue;
            }
            const QByteArray value = text.toUtf8();
            // A _vCard value is parsed as a whole vCard and its addresses kept apart; a
            // PrimaryEmail or SecondEmail value that CleanAddress rejects is dropped without a
            // problem line.
            if (name == QLatin1String("_vCard")) {
                VCardAddresses found = ReadVCardAddresses(value);
                Append(entry.FromVCard, found.Addresses);
                AppendProblems(entry.Problems, found.Problems, "contact " + Printable(card.toStdString(), 60) + ": ");
            } else if (const auto address = CleanAddress(value.toStdString())) {
                (name == QLatin1String("PrimaryEmail") ? entry.Primary : entry.Second).push_back(*address);
            }
        }
        // next() also returns false on an error, so the last error tells a failed read from the
        // end of rows; on failure everything gathered is discarded.
        if (query.lastError().isValid()) return Failed(QueryError(query.lastError()));

        BookRead read;
        read.Ok = true;
        for (const QString& card : order) {
            const ThunderbirdCard& entry = cards[card];
            Append(read.Addresses, entry.Primary);
            Append(read.Addresses, entry.Second);
            Append(read.Addresses, entry.FromVCard);
            // Each contact's problems were capped on their own; this caps their total again for
            // the book.
            AppendProblems(read.Problems, entry.Problems);
        }
        // Pushed past AppendProblems, so the note is kept even when the problem list is full.
        if (rows > MaxDatabaseRows)
            read.Problems.push_back("more contacts than are read at once; the rest was left");
        return read;
    });
}

// Evolution keeps each contact of a book as a vCard in the column "vcard" of the table "folder_id".
BookRead ReadEvolutionBook(const QString& path, int busyTimeoutMs) {
    return WithDatabase(path, busyTimeoutMs, [](QSqlDatabase& db) {
        std::string error;
        if (!HasTable(db, QStringLiteral("folder_id"), &error)) return Failed(error);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // Cut inside SQLite as for Thunderbird: a vcard of MaxDatabaseValueChars + 1 characters
        // marks one too long to read.
        if (!query.exec(QStringLiteral(
                            "SELECT substr(uid, 1, %1), substr(vcard, 1, %2) FROM folder_id ORDER BY rowid")
                            .arg(MaxIdChars)
                            .arg(MaxDatabaseValueChars + 1)))
            return Failed(QueryError(query.lastError()));

        BookRead read;
        read.Ok = true;
        int rows = 0;
        // Here the bound is tested inside the loop: row MaxDatabaseRows + 1 adds the note and ends
        // reading.
        while (query.next()) {
            if (++rows > MaxDatabaseRows) {
                read.Problems.push_back("more contacts than are read at once; the rest was left");
                break;
            }
            // The uid, cut to 60 printable characters, prefixes every problem of this contact.
            const std::string contact = "contact " + Printable(query.value(0).toString().toStdString(), 60) + ": ";
            const QString vcard = query.value(1).toString();
            if (vcard.size() > MaxDatabaseValueChars) {
                AppendProblems(read.Problems, {TooLongValue(QStringLiteral("vcard"))}, contact);
                continue;
            }
            // Each stored card goes through the same vCard reader as files, so its damage is
            // reported for that contact, not for the book.
            VCardAddresses found = ReadVCardAddresses(vcard.toUtf8());
            Append(read.Addresses, found.Addresses);
            AppendProblems(read.Problems, found.Problems, contact);
        }
        // As for Thunderbird, a query error ends the read as a failure.
        if (query.lastError().isValid()) return Failed(QueryError(query.lastError()));
        return read;
    });
}

BookRead ReadBook(const BookSource& source) {
    BookRead read;
    switch (source.Kind) {
        case BookKind::VCardFile:
            read = ReadVCardFile(source.Path);
            break;
        case BookKind::VCardFolder:
            read = ReadVCardFolder(source.Path);
            break;
        case BookKind::Thunderbird:
            // Database books are read with DefaultBusyTimeoutMs.
            read = ReadThunderbirdBook(source.Path);
            break;
        case BookKind::Evolution:
            read = ReadEvolutionBook(source.Path);
            break;
    }
    // The path is added here once per line, so the readers never include it themselves; on success
    // Error stays empty.
    if (!read.Ok) read.Error = Shown(source.Path) + ": " + read.Error;
    for (std::string& problem : read.Problems)
        problem = Shown(source.Path) + ": " + problem;
    return read;
}
