#include "mailbox/savedmail.h"

#include "classify/savedmail.h"
#include "tables/safefile.h"

#include <cstring>

namespace mailbox {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kEmlSuffix = ".eml";

bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Shortens s to at most max bytes without splitting a UTF-8 sequence.
void CutAtCharBoundary(std::string& s, std::size_t max) {
    if (s.size() <= max) return;
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    s.resize(cut);
}

}  // namespace

bool WriteSavedMail(const std::string& path, const std::vector<std::string>& lines, std::string* error) {
    // Readable by its owner only: it holds private mail.
    return WriteFileSafely(path, JoinMessageLines(lines), 0600u, error);
}

std::string BackupDateText(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

std::string LogTimeText(const QTime& time) {
    return time.toString(QStringLiteral("hh:mm:ss")).toStdString();
}

std::string SanitizeSubject(std::string_view subject) {
    while (!subject.empty() && IsTrimmed(subject.front()))
        subject.remove_prefix(1);
    while (!subject.empty() && IsTrimmed(subject.back()))
        subject.remove_suffix(1);

    std::string s(subject);
    for (char& c : s) {
        if (std::strchr(":.;/?!*\\", c) != nullptr)  // also true for NUL
            c = '-';
    }
    return s;
}

std::string BackupStem(const std::string& dateText, std::string_view subject) {
    std::string stem = SanitizeSubject(dateText) + " " + SanitizeSubject(subject);
    CutAtCharBoundary(stem, kMaxNameBytes - kEmlSuffix.size());
    return stem;
}

std::string BackupFilePath(const std::string& backupFolder, const std::string& dateText,
                           std::string_view subject) {
    std::string path = backupFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + BackupStem(dateText, subject) + std::string(kEmlSuffix);
}

}  // namespace mailbox
