/*
 * Builds the names and contents of saved mail files. Subjects and dates become file-name-safe
 * text, the combined stem is cut to leave room for a copy counter and ".eml", and message lines
 * are joined and written with owner-only permissions. WriteBackupCopy ties these together: it
 * hands WriteNewFileSafely a name generator built on BackupStem, then reads back which candidate
 * was taken.
 */
#include "mailbox/savedmail.h"

#include "classify/mailtext.h"
#include "tables/printable.h"
#include "tables/safefile.h"

#include <cstring>

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kEmlSuffix = ".eml";
// Copies of one name: " (2)" up to " (9999)", which the stem leaves room for.
constexpr int kMaxCopiesOfOneName = 9999;
// Seven bytes, the longest counter suffix WriteBackupCopy may append.
constexpr std::size_t kCounterRoom = sizeof(" (9999)") - 1;

bool IsC1(std::string_view sequence) {
    // The two-byte sequences C2 80 to C2 9F encode the C1 control characters U+0080 to U+009F.
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) < 0xA0;
}

bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Shortens s to at most max bytes without splitting a UTF-8 sequence.
void CutAtCharBoundary(std::string& s, std::size_t max) {
    if (s.size() <= max) return;
    std::size_t cut = max;
    // Steps back over continuation bytes (10xxxxxx) so the cut lands on a sequence start: "ab"
    // followed by C3 A9, with max 3, stops at 2 and keeps "ab".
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

    // A file name shows on terminals and in file browsers: control bytes (C0,
    // DEL, C1) and bytes that are no valid UTF-8 become "-" as well.
    std::string s;
    s.reserve(subject.size());
    while (!subject.empty()) {
        const char c = subject.front();
        // A length of 0 marks a byte that starts no valid sequence; only that one byte is then
        // replaced, so the next byte gets its own check.
        const std::size_t length = Utf8SequenceLength(subject);
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        if (length == 0 || control || IsC1(subject.substr(0, length)) ||
            std::strchr(":.;/?!*\\", c) != nullptr) {
            s += '-';
            subject.remove_prefix(length == 0 ? 1 : length);
            continue;
        }
        s.append(subject.substr(0, length));
        subject.remove_prefix(length);
    }
    return s;
}

std::string BackupStem(const std::string& dateText, std::string_view subject) {
    // The date passes through the same sanitizer as the subject. The cap works out to 244 bytes:
    // 255, minus 4 for ".eml", minus 7 for the counter.
    std::string stem = SanitizeSubject(dateText) + " " + SanitizeSubject(subject);
    CutAtCharBoundary(stem, kMaxNameBytes - kEmlSuffix.size() - kCounterRoom);
    return stem;
}

std::string BackupFilePath(const std::string& backupFolder, const std::string& dateText,
                           std::string_view subject) {
    std::string path = backupFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + BackupStem(dateText, subject) + std::string(kEmlSuffix);
}

bool WriteBackupCopy(const std::string& backupFolder, const std::string& dateText, std::string_view subject,
                     const std::vector<std::string>& lines, std::string& stem, std::string* error) {
    std::string folder = backupFolder;
    // An empty folder stays empty, which gives a name relative to the working folder; a missing
    // slash is added once.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string first = BackupStem(dateText, subject);
    // Candidate 1 is the bare stem, and candidates 2 to 9999 add " (n)", which always fits the
    // room BackupStem reserved.
    const auto stemFor = [&](int n) { return n == 1 ? first : first + " (" + std::to_string(n) + ")"; };
    std::string path;
    if (!WriteNewFileSafely([&](int n) { return folder + stemFor(n) + std::string(kEmlSuffix); },
                            kMaxCopiesOfOneName, JoinMessageLines(lines), 0600u, path, error))
        return false;
    // Recovers the stem from the path that was written by stripping the folder prefix and the
    // ".eml" the generator added.
    stem = path.substr(folder.size(), path.size() - folder.size() - kEmlSuffix.size());
    return true;
}
