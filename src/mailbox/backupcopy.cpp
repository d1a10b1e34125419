#include "mailbox/backupcopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

BackupCopy Refused(std::string error) {
    BackupCopy copy;
    copy.Error = std::move(error);
    return copy;
}

// The file's name when its real path lies directly inside the real folder; empty otherwise.
std::string NameInside(const std::string& realFile, const std::string& realFolder) {
    if (realFile.size() <= realFolder.size() + 1 || realFile.compare(0, realFolder.size(), realFolder) != 0 ||
        realFile[realFolder.size()] != '/')
        return {};
    const std::string name = realFile.substr(realFolder.size() + 1);
    return name.find('/') == std::string::npos ? name : std::string();
}

}  // namespace

BackupCopy OpenBackupCopy(const std::string& path, const std::string& backupFolder, std::int64_t maxBytes) {
    const std::string missing = "no backup copy " + path + " (\"Savedeleted\" was off, or it was removed)";
    const std::string folder = RealPath(backupFolder);
    const std::string file = RealPath(path);
    if (folder.empty() || file.empty()) return Refused(missing);
    const std::string name = NameInside(file, folder);
    if (name.empty()) return Refused(path + " leads out of the backup folder " + backupFolder);

    // The name is opened inside the folder without following a link, so what
    // is read is the file that was checked, even if the name changes meanwhile.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return Refused("cannot open the backup folder " + backupFolder + ": " + std::strerror(errno));
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int openError = errno;
    ::close(dir);
    if (fd < 0) return Refused("cannot open the backup copy " + path + ": " + std::strerror(openError));

    BackupCopy copy;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        copy.Error = path + " is not a file";
    } else if (st.st_size > maxBytes) {
        copy.Error = "the backup copy " + path + " is too large to show (more than " +
                     std::to_string(maxBytes) + " bytes)";
    } else {
        // Read at most one byte past the cap: a file that grew since fstat is refused too.
        std::string bytes;
        char chunk[65536];
        while (bytes.size() <= static_cast<std::size_t>(maxBytes)) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                copy.Error = "cannot read the backup copy " + path + ": " + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        if (copy.Error.empty() && bytes.size() > static_cast<std::size_t>(maxBytes))
            copy.Error = "the backup copy " + path + " is too large to show";
        if (copy.Error.empty()) {
            copy.Bytes = std::move(bytes);
            copy.Ok = true;
        }
    }
    ::close(fd);
    return copy;
}
