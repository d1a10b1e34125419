#pragma once
// Replacing a file so that a crash, a kill or a full disk leaves either the old
// file or the new one, never half of one.

#include <optional>
#include <string>
#include <string_view>

#include <functional>

// Writes `bytes` to a file that did not exist before: the first of
// nameFor(1), nameFor(2), ... (names in one folder) that is free. The file is
// written and synced under a temporary name and then renamed in a way that
// refuses an existing name, so an existing file is never replaced and two
// writers never end up with the same name. `written` is the path taken. False
// when no free name was found among `maxNames` or the write failed (`error`
// says why); nothing is left behind then.
[[nodiscard]] bool WriteNewFileSafely(const std::function<std::string(int)>& nameFor, int maxNames,
                                      std::string_view bytes, unsigned fileMode, std::string& written,
                                      std::string* error = nullptr);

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

// As WriteFileSafely, with the bytes in pieces: `next` gives one piece after
// another and an empty one at the end, so a large file need not be built
// in memory first.
[[nodiscard]] bool WritePiecesSafely(const std::string& path, const std::function<std::string_view()>& next,
                                     std::optional<unsigned> fileMode = std::nullopt,
                                     std::string* error = nullptr);

// Creates `path` and any missing parent folders, each readable by its owner
// only (0700). Folders that already exist keep their mode. False when the
// folder does not exist afterwards (a save into it then fails and says so).
bool MakePrivateFolder(const std::string& path);
