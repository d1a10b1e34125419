#include "tables/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

constexpr std::string_view TempPrefix = ".veltrix-save.";

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a file in `folder` that no one else has, with the mode the saved file
// must end up with. The name is short: the final name may be near the limit.
int CreateTemporary(const std::string& path, std::optional<unsigned> fileMode, std::string& tempPath) {
    std::optional<mode_t> mode;
    if (fileMode) {
        mode = static_cast<mode_t>(*fileMode);
    } else {
        struct stat existing {};
        if (::stat(path.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
    }
    static unsigned counter = 0;
    const std::string prefix =
        FolderOf(path) + "/" + std::string(TempPrefix) + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = prefix + std::to_string(++counter);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        // The lock tells a later save that this file's writer is still alive;
        // the system drops it when this process ends, however it ends.
        ::flock(fd, LOCK_EX | LOCK_NB);
        // An explicit or inherited mode is set exactly, whatever the umask says.
        if (mode && ::fchmod(fd, *mode) != 0) {
            ::close(fd);
            ::unlink(tempPath.c_str());
            return -1;
        }
        return fd;
    }
    return -1;
}

// ".veltrix-save.<pid>.<n>": the names CreateTemporary gives, and no other.
bool IsTemporaryName(std::string_view name) {
    if (!name.starts_with(TempPrefix)) return false;
    name.remove_prefix(TempPrefix.size());
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != dot && (name[i] < '0' || name[i] > '9')) return false;
    return true;
}

// Removes `path` when it is a leftover of a save that died: a plain file of
// ours, not written for a while, and nobody holds its lock.
void RemoveIfAbandoned(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held {};
    const bool ours = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid();
    const bool old = ours && std::time(nullptr) - held.st_mtime >= StaleSaveSeconds;
    if (old && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the same file under that name (no one replaced it meanwhile).
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(path.c_str());
    }
    ::close(fd);
}

void RemoveAbandonedSaves(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryName(entry->d_name)) RemoveIfAbandoned(folder + "/" + entry->d_name);
    }
    ::closedir(dir);
}

// Makes the rename itself durable. Some file systems cannot sync a folder;
// the new file is already in place then, so this stays best effort.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// rename() that fails with EEXIST instead of replacing. File systems without
// RENAME_NOREPLACE get a hard link and the removal of the temporary name.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool WriteNewFileSafely(const std::function<std::string(int)>& nameFor, int maxNames, std::string_view bytes,
                        unsigned fileMode, std::string& written, std::string* error) {
    const std::string first = nameFor(1);
    std::string tempPath;
    const int fd = CreateTemporary(first, fileMode, tempPath);
    if (fd < 0) return Fail(error, "Cannot create a file in " + FolderOf(first));
    const bool synced = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced) {
        ::unlink(tempPath.c_str());
        return Fail(error, "Cannot write " + first);
    }
    for (int n = 1; n <= maxNames; ++n) {
        const std::string path = n == 1 ? first : nameFor(n);
        if (RenameNoReplace(tempPath, path)) {
            written = path;
            SyncFolder(FolderOf(path));
            return true;
        }
        if (errno == EEXIST) continue;
        ::unlink(tempPath.c_str());
        return Fail(error, "Cannot write " + path);
    }
    ::unlink(tempPath.c_str());
    return Fail(error, "Cannot write " + first + ": every name up to number " + std::to_string(maxNames) +
                           " is taken");
}

bool WriteFileSafely(const std::string& path, std::string_view bytes, std::optional<unsigned> fileMode,
                     std::string* error) {
    bool given = false;
    return WritePiecesSafely(
        path,
        [&]() -> std::string_view {
            if (given) return {};
            given = true;
            return bytes;
        },
        fileMode, error);
}

bool WritePiecesSafely(const std::string& path, const std::function<std::string_view()>& next,
                       std::optional<unsigned> fileMode, std::string* error) {
    RemoveAbandonedSaves(FolderOf(path));
    std::string tempPath;
    const int fd = CreateTemporary(path, fileMode, tempPath);
    if (fd < 0) return Fail(error, "Cannot create a file in " + FolderOf(path));
    bool written = true;
    for (std::string_view piece = next(); written && !piece.empty(); piece = next())
        written = WriteAll(fd, piece);
    written = written && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return Fail(error, "Cannot write " + path);
    }
    SyncFolder(FolderOf(path));
    return true;
}

bool MakePrivateFolder(const std::string& path) {
    if (path.empty()) return false;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) return S_ISDIR(existing.st_mode);
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string parent = FolderOf(trimmed);
    if (parent != trimmed && !MakePrivateFolder(parent)) return false;
    if (::mkdir(trimmed.c_str(), 0700) == 0)
        ::chmod(trimmed.c_str(), 0700);  // exactly, whatever the umask says
    else if (errno != EEXIST)
        return false;
    return ::stat(trimmed.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode);
}
