#pragma once
// The data files of the program folder's data/ folder: name, fields in order and
// the one record written when a file is missing at start-up.

#include <optional>
#include <string>
#include <vector>

#include "tables/tmlb2.h"

struct DataField {
    std::string Name;
    std::string DefaultValue;
};

struct DataFile {
    std::string FileName;           // inside the data folder, e.g. "conf.csv"
    std::vector<DataField> Fields;  // in file order, each with its default value
};

// Obviously fictitious stand-ins until the user enters a real account.
inline const std::string PlaceholderEmail = "your.name@example.invalid";
inline const std::string PlaceholderServer = "pop.example.invalid";
inline const std::string PlaceholderUsername = "Login username";
// Stored as it is, not enciphered: it deciphers to no usable password.
inline const std::string PlaceholderPassword = "Password";

DataFile ConfFileDefaults();
DataFile LogFileDefaults();
DataFile FriendFileDefaults();
DataFile GoodFileDefaults();
DataFile BadFileDefaults();
DataFile EnemyFileDefaults();
DataFile NewEnemyFileDefaults();
DataFile AliasFileDefaults();
DataFile ServerFileDefaults();
// The autopilot's rehearsal and brake, kept apart from conf.csv.
DataFile AutopilotFileDefaults();
// The default account points at the server read from server.csv at start-up.
DataFile UsersFileDefaults(std::string server);

// All eleven files, users.csv last since its default depends on server.csv.
std::vector<DataFile> DataFileCatalogue(const std::string& server);

// Sets the comma separator, then loads `path` and selects record 1 when the file
// exists; otherwise builds the default table and writes it (a failed write is
// not fatal: the table holds the defaults all the same). `created` tells whether
// the defaults were used. Returns false when an existing file could not be read
// or a new one could not be written.
bool OpenDataFile(TMlb2& table, const std::string& path, const DataFile& file, bool* created = nullptr);

// What makes an existing data file unusable for the program, in words for the
// user ("is empty (0 bytes)", "lacks the field \"Friend\" in its first line",
// ...); empty when it can be used. A file that cannot be read counts as
// damaged too. Checked: a file with nothing but zero bytes and blanks; a file
// that ends inside a quoted value (it was cut off); a first line without one of
// `requiredFields`; no record at all when `needsRecord`.
std::string DataFileDamage(const std::string& path, const std::vector<std::string>& requiredFields,
                           bool needsRecord);
