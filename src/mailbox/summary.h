#pragma once
// The mail summary of one message, derived from its header lines exactly as the
// header scan needs it: the classifier and the grid rows read nothing else.
// Texts are byte strings; "characters" below are bytes.

#include "classify/mailsummary.h"

#include <string>
#include <string_view>
#include <vector>

// Value after `prefix` on the last line that begins with it (case-sensitive);
// the blank after the colon stays part of the value. Empty when no line has it.
std::string HeaderValue(const std::vector<std::string>& lines, std::string_view prefix);

// Index of the line found for `prefix` (compared without regard to case): the
// search runs from the fourth line to the last, then over the first three. The
// first line is where a TOP reply may carry a status or envelope line, so a
// match there counts as none. Returns -1 when nothing counts.
int FindHeaderLine(const std::vector<std::string>& lines, std::string_view prefix);

// "yyyy-mm-dd" from a whole "Date: " line, or "No date" when the fixed columns
// hold no four-digit year from 2000 on, two-digit day and month. `mailMonth` is the
// month carried over from earlier messages; a line whose month name is not
// recognised keeps it, a recognised one replaces it.
std::string ConvertMailDate(const std::string& dateLine, std::string& mailMonth);

// The summary of message `number` from its TOP n 0 reply (header lines, the
// blank line and the "." line) and its LIST size. `previousMonth` is the
// MailMonth left by the previous message; the result's MailMonth carries it on.
MailSummary SummarizeHeader(std::vector<std::string> headerLines, int number, int size,
                            const std::string& previousMonth);

// The same summary from a saved .eml file: the header lines up to the first
// empty line, that empty line and a final "." line, as a TOP reply gives them.
// Lines may end in CR LF or LF. The size is the file's length in octets.
MailSummary SummarizeSavedMail(std::string_view fileBytes, int number, const std::string& previousMonth);
// The same from the start of a file of `size` octets: `fileStart` needs to hold
// only the header (the bytes up to the first empty line).
MailSummary SummarizeSavedMail(std::string_view fileStart, int number, int size,
                               const std::string& previousMonth);
