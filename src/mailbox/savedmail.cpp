#include "mailbox/savedmail.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mailbox {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kEmlSuffix = ".eml";

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool Fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Shortens s to at most max bytes without splitting a UTF-8 sequence.
void CutAtCharBoundary(std::string& s, std::size_t max)
{
    if (s.size() <= max)
        return;
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    s.resize(cut);
}

}  // namespace

std::string SavedMailBytes(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

bool WriteFileSafely(const std::string& path, std::string_view bytes, std::string* error)
{
    // A short temporary name: the final name may already be near the length limit.
    const std::size_t slash = path.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1))
                       + ".veltrix-save-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return Fail(error, "Cannot create " + temp);
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        Fail(error, "Cannot write " + path);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        Fail(error, "Cannot write " + path);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        Fail(error, "Cannot write " + path);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool WriteSavedMail(const std::string& path, const std::vector<std::string>& lines,
                    std::string* error)
{
    return WriteFileSafely(path, SavedMailBytes(lines), error);
}

std::string BackupDateText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

std::string LogTimeText(const QTime& time)
{
    return time.toString(QStringLiteral("hh:mm:ss")).toStdString();
}

std::string SanitizeSubject(std::string_view subject)
{
    while (!subject.empty() && IsTrimmed(subject.front()))
        subject.remove_prefix(1);
    while (!subject.empty() && IsTrimmed(subject.back()))
        subject.remove_suffix(1);

    std::string s(subject);
    for (char& c : s) {
        if (std::strchr(":.;/?!*\\", c) != nullptr)   // also true for NUL
            c = '-';
    }
    return s;
}

std::string BackupStem(const std::string& dateText, std::string_view subject)
{
    std::string stem = SanitizeSubject(dateText) + " " + SanitizeSubject(subject);
    CutAtCharBoundary(stem, kMaxNameBytes - kEmlSuffix.size());
    return stem;
}

std::string BackupFilePath(const std::string& backupFolder, const std::string& dateText,
                           std::string_view subject)
{
    std::string path = backupFolder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + BackupStem(dateText, subject) + std::string(kEmlSuffix);
}

}  // namespace mailbox
