#pragma once
// Replacing a file so that a crash, a kill or a full disk leaves either the old
// file or the new one, never half of one.

#include <optional>
#include <string>
#include <string_view>

// Writes `bytes` to a new file in the same folder as `path`, syncs it and
// renames it over `path`. On any failure the temporary file is removed, the
// old file is untouched and the result is false (with `error` set when given).
//
// A save that was killed leaves its temporary file behind. Each save first
// removes such leftovers of earlier saves in the same folder: only files named
// like its own temporary files, owned by this user, whose writer has died (a
// save holds a lock on its temporary file while it lives) and that were last
// written at least StaleSaveSeconds ago. A save running in another process at
// the same time keeps its lock and is never touched.
//
// fileMode: exact permission bits for the file. Unset: an existing file keeps
// its mode, a new one gets 0666 less the umask.
inline constexpr int StaleSaveSeconds = 60;

[[nodiscard]] bool WriteFileSafely(const std::string& path, std::string_view bytes,
                                   std::optional<unsigned> fileMode = std::nullopt,
                                   std::string* error = nullptr);

// Creates `path` and any missing parent folders, each readable by its owner
// only (0700). Folders that already exist keep their mode. False when the
// folder does not exist afterwards (a save into it then fails and says so).
bool MakePrivateFolder(const std::string& path);
