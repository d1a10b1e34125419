/*
 * Derives a MailSummary from header lines, either a TOP reply or lines rebuilt from a saved file.
 * Values are read by prefix from the last matching line, or from fixed 1-based columns of the line
 * FindHeaderLine picks. The Date line is cut into yyyy-mm-dd by column positions. The month parsed
 * from one message is handed to the next through previousMonth and the result's MailMonth.
 */
#include "mailbox/summary.h"

#include "classify/mailtext.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// Up to n characters of s from the 1-based position pos; empty past the end.
std::string Copy(const std::string& s, std::size_t pos, std::size_t n) {
    if (pos < 1 || pos > s.size()) return {};
    return s.substr(pos - 1, n);
}

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(line[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), IsDigit);
}

// Only a whole "yyyy-mm-dd" with a year from 2000 on is a date. Fixed columns
// read "Mon, 3 Feb 2" as year "2", and a month never seen leaves an empty one;
// both show as no date rather than as a date that is not one.
bool IsMailDate(const std::string& date) {
    const std::string_view d(date);
    // Requiring '2' as the first of four digits limits years to 2000 through 2999.
    return d.size() == 10 && d[0] == '2' && AllDigits(d.substr(0, 4)) && d[4] == '-' &&
           AllDigits(d.substr(5, 2)) && d[7] == '-' && AllDigits(d.substr(8, 2));
}

std::string LineValue(const std::vector<std::string>& lines, std::string_view prefix, std::size_t from,
                      std::size_t count, const char* missing) {
    const int i = FindHeaderLine(lines, prefix);
    // A missing header yields the caller's placeholder, while a found line shorter than `from`
    // yields an empty string.
    if (i < 0) return missing;
    return Copy(lines[static_cast<std::size_t>(i)], from, count);
}

}  // namespace

std::string HeaderValue(const std::vector<std::string>& lines, std::string_view prefix) {
    std::string value;
    for (const std::string& line : lines) {
        // There is no break, so a later line with the prefix overwrites an earlier one.
        if (std::string_view(line).starts_with(prefix)) value = line.substr(prefix.size());
    }
    return value;
}

int FindHeaderLine(const std::vector<std::string>& lines, std::string_view prefix) {
    const int count = static_cast<int>(lines.size());
    auto matches = [&](int i) { return StartsWithNoCase(lines[static_cast<std::size_t>(i)], prefix); };
    // Starting at index 3 lets a match deeper in the header win over one in the first three lines
    // when both exist.
    for (int i = 3; i < count; ++i) {
        if (matches(i)) return i;
    }
    for (int i = 0; i < 3 && i < count; ++i) {
        if (matches(i)) return i == 0 ? -1 : i;
    }
    return -1;
}

std::string ConvertMailDate(const std::string& dateLine, std::string& mailMonth) {
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

    // Position 12 follows "Date: Mon, ". For "Date: Mon, 3 Feb 2025 10:00:00 +0000" this reads "3
    // Feb 2025 ", and the zero pad makes "03 Feb 2025 ". The month at 4 is "Feb", giving "02", and
    // the year at 8 with the day at 1 gives "2025-02-03".
    std::string d = Copy(dateLine, 12, 11);
    // A doubled blank before a one-digit day shifts everything one column right.
    if (!d.empty() && d[0] == ' ') d = Copy(dateLine, 13, 11);
    if (d.empty() || !IsDigit(d[0]))  // no weekday: the day follows "Date: "
        d = Copy(dateLine, 7, 11);
    if (d.size() > 1 && d[1] == ' ')  // one-digit day
        d.insert(d.begin(), '0');

    const std::string monthName = Copy(d, 4, 3);
    for (std::size_t m = 0; m < kMonths.size(); ++m) {
        if (monthName == kMonths[m]) {
            // Builds two digits from the 1-based month: m = 9 gives "10".
            mailMonth = {static_cast<char>('0' + (m + 1) / 10), static_cast<char>('0' + (m + 1) % 10)};
            break;
        }
    }
    // When no month name matched, mailMonth still holds the carried value; if that is empty, the
    // date fails IsMailDate.
    const std::string date = Copy(d, 8, 4) + "-" + mailMonth + "-" + Copy(d, 1, 2);
    return IsMailDate(date) ? date : "No date";
}

MailSummary SummarizeHeader(std::vector<std::string> headerLines, int number, int size,
                            const std::string& previousMonth) {
    MailSummary s;
    s.MailNumber = number;
    s.MailSize = size;

    std::string subject = HeaderValue(headerLines, "Subject:");
    if (subject.empty()) subject = "No Subject";
    // HeaderValue keeps the blank after the colon, and the limits are byte counts: 80 for the
    // subject, 60 for the sender.
    s.MailSubject = subject.substr(0, 80);
    s.MailFrom = HeaderValue(headerLines, "From:").substr(0, 60);

    // Columns start right after the prefix: "To: " is 4 bytes, so position 5, and "Message-ID: "
    // is 12, so position 13.
    s.MailTo = LineValue(headerLines, "To: ", 5, 40, "No Reciever");
    s.MailId = LineValue(headerLines, "Message-ID: ", 13, 20, "Mailsubject");

    // Starting from the carried month means a message without a Date line, or with an unknown
    // month name, passes it on unchanged.
    s.MailMonth = previousMonth;
    const int dateLine = FindHeaderLine(headerLines, "Date: ");
    if (dateLine < 0) {
        s.MailDate = "No date";
    } else {
        s.MailDateLine = headerLines[static_cast<std::size_t>(dateLine)];
        s.MailDate = ConvertMailDate(s.MailDateLine, s.MailMonth);
    }
    s.HeaderLines = std::move(headerLines);
    return s;
}

MailSummary SummarizeSavedMail(std::string_view fileBytes, int number, const std::string& previousMonth) {
    return SummarizeSavedMail(fileBytes, number, static_cast<int>(fileBytes.size()), previousMonth);
}

MailSummary SummarizeSavedMail(std::string_view fileStart, int number, int size,
                               const std::string& previousMonth) {
    // Only the header is split into lines, not a body of any size.
    const std::size_t crlfEnd = fileStart.find("\n\r\n");
    const std::size_t lfEnd = fileStart.find("\n\n");
    // npos is the largest size_t, so the minimum picks whichever blank line comes first, or npos
    // when neither exists.
    const std::size_t end = std::min(crlfEnd, lfEnd);
    // Keeps the terminator bytes so the split still yields the empty line: 3 bytes for "\n\r\n", 2
    // for "\n\n".
    if (end != std::string_view::npos) fileStart = fileStart.substr(0, end + (end == crlfEnd ? 3 : 2));
    // The header lines and the blank line that ends them, as in a TOP reply.
    std::vector<std::string> lines = SavedMailLines(fileStart);
    const auto blank = std::find(lines.begin(), lines.end(), std::string());
    // Everything after the first empty line is dropped, and the "." then stands where a TOP reply
    // ends; with no empty line, all lines are kept.
    if (blank != lines.end()) lines.erase(blank + 1, lines.end());
    lines.emplace_back(".");
    return SummarizeHeader(std::move(lines), number, size, previousMonth);
}
