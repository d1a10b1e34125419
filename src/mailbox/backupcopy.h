#pragma once
// Opening a backup copy for the user (the log window, `veltrix log open`):
// one rule for every face. The copy must be a regular file directly inside the
// backup folder, also after symbolic links are followed (a link to a file in
// the folder is fine, one that leads out is refused), and no larger than
// MaxBackupCopyBytes.

#include <cstdint>
#include <string>

inline constexpr std::int64_t MaxBackupCopyBytes = 64 * 1024 * 1024;

struct BackupCopy {
    bool Ok = false;
    std::string Bytes;  // the copy as saved
    std::string Error;  // why it cannot be opened, naming the path, when !Ok
};

// Reads the copy at `path`, which a log line named inside `backupFolder`.
BackupCopy OpenBackupCopy(const std::string& path, const std::string& backupFolder,
                          std::int64_t maxBytes = MaxBackupCopyBytes);
