/*
 * Gives each process one flock per data folder and counts nested holders, so taking the lock again
 * in the same process never waits on its own open file. Take names the folder by its real path
 * and, under the table mutex, looks up its entry. When nobody in the process holds it yet, Take
 * opens the lock file and retries a non-blocking flock every 20 ms until the wait runs out. Each
 * holder adds one to the count. The destructor takes one away, and the last one closes the
 * descriptor, which releases the flock.
 */
#include "tables/folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct HeldLock {
    int fd = -1;
    int holders = 0;
    pid_t owner = 0;  // a child made by fork() inherits the table, not the lock
};

// flock belongs to an open file, so a second open in this process would wait
// for the first: the process keeps one descriptor per folder and counts.
std::mutex& TableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, HeldLock>& HeldLocks() {
    static std::map<std::string, HeldLock> held;
    return held;
}

std::chrono::milliseconds& WaitSetting() {
    static std::chrono::milliseconds wait{5000};  // short: the window waits with its event loop stopped
    return wait;
}

// realpath makes "data" and "./data/" one table entry; when it fails, the name is used as given.
std::string Canonical(const std::string& folder) {
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved) return folder;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// "d/conf.csv" gives "d", "conf.csv" gives ".", and "/conf.csv" gives "/".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::chrono::milliseconds DefaultLockWait() {
    return WaitSetting();
}

void SetDefaultLockWait(std::chrono::milliseconds wait) {
    WaitSetting() = wait;
}

std::string BusyFolderMessage(const std::string& folder) {
    return "another Veltrix is at work in " + folder + " (it holds " + folder + "/" + LockFileName +
           "); try again when it has finished";
}

FolderLock FolderLock::Take(const std::string& folder, std::chrono::milliseconds wait) {
    FolderLock lock;
    const std::string key = Canonical(folder);
    std::lock_guard guard(TableMutex());
    HeldLock& held = HeldLocks()[key];
    // An entry recorded under another pid is dropped, so this process counts from zero and opens
    // its own descriptor.
    if (held.owner != ::getpid()) held = HeldLock{-1, 0, ::getpid()};
    if (held.holders == 0) {
        const std::string file = key + "/" + LockFileName;
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            lock.error_ = "cannot open " + file + ": " + std::strerror(errno);
            // A failed Take leaves no entry behind, so the next Take starts fresh.
            HeldLocks().erase(key);
            return lock;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // A non-blocking flock lets the wait end at the deadline; with the default 5000 ms that is
        // about 250 tries. EINTR is simply tried again.
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                // Busy only when the last try found the lock held elsewhere; any other errno is
                // reported with its own text.
                lock.busy_ = errno == EWOULDBLOCK;
                lock.error_ = lock.busy_ ? BusyFolderMessage(folder)
                                         : "cannot lock " + file + ": " + std::strerror(errno);
                ::close(fd);
                HeldLocks().erase(key);
                return lock;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        held.fd = fd;
    }
    // A nested Take in the same process only counts.
    ++held.holders;
    lock.key_ = key;
    return lock;
}

FolderLock FolderLock::ForFile(const std::string& path, std::chrono::milliseconds wait) {
    return Take(FolderOf(path), wait);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : key_(std::move(other.key_)), busy_(other.busy_), error_(std::move(other.error_)) {
    // An emptied key makes the moved-from destructor do nothing, so the count drops once.
    other.key_.clear();
}

FolderLock::~FolderLock() {
    if (key_.empty()) return;
    std::lock_guard guard(TableMutex());
    auto held = HeldLocks().find(key_);
    // With no entry, or with other holders left, the descriptor stays open.
    if (held == HeldLocks().end() || --held->second.holders > 0) return;
    ::close(held->second.fd);  // releases the flock
    HeldLocks().erase(held);
}
