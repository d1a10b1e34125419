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
// fileMode: exact permission bits for the file. Unset: an existing file keeps
// its mode, a new one gets 0666 less the umask.
[[nodiscard]] bool WriteFileSafely(const std::string& path, std::string_view bytes,
                                   std::optional<unsigned> fileMode = std::nullopt,
                                   std::string* error = nullptr);
