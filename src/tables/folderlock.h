#pragma once
// One writer per program folder. Whatever changes the data files holds the
// lock of the data folder (an flock on its file "veltrix.lock") around its
// read-modify-write, so two runs on one folder never save over each other's
// changes. Taking the lock again in the same process only counts: the outer
// holder (a whole `veltrix clean`, say) keeps it until it lets go.

#include <chrono>
#include <string>

inline constexpr const char* LockFileName = "veltrix.lock";

// How long a run waits for another process to let go before it gives up.
// The process sets it once (the command line from its --wait option).
std::chrono::milliseconds DefaultLockWait();
void SetDefaultLockWait(std::chrono::milliseconds wait);

class FolderLock {
public:
    // Takes the lock of the existing `folder` (creating its lock file when
    // missing), waiting up to `wait` while another process holds it.
    static FolderLock Take(const std::string& folder, std::chrono::milliseconds wait = DefaultLockWait());
    // The lock of the folder that holds the data file `path`.
    static FolderLock ForFile(const std::string& path, std::chrono::milliseconds wait = DefaultLockWait());

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    ~FolderLock();

    bool Held() const { return !key_.empty(); }
    explicit operator bool() const { return Held(); }
    // Another process held the lock the whole wait.
    bool Busy() const { return busy_; }
    // Why the lock is not held, in words for the user; empty when held.
    const std::string& Error() const { return error_; }

private:
    FolderLock() = default;

    std::string key_;  // the folder, as the process-wide table of held locks names it
    bool busy_ = false;
    std::string error_;
};

// The message for a lock that another process holds.
std::string BusyFolderMessage(const std::string& folder);
