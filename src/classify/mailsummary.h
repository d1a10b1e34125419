#pragma once
// The mail being looked at: what the header scan derives from a TOP reply and
// the classifier reads. Texts are the bytes as received; nothing is decoded.

#include <string>
#include <vector>

struct MailSummary {
    int MailNumber = 0;                    // the server's message number, 1-based
    int MailSize = 0;                      // octets, from the LIST reply
    std::string MailFrom;                  // first 60 characters of the From value
    std::string MailTo;                    // text after "To: ", 40 characters, or "No Reciever"
    std::string MailSubject;               // first 80 characters of the Subject value, or "No Subject"
    std::string MailId;                    // 20 characters of the Message-ID line, or "Mailsubject"
    std::string MailDate;                  // yyyy-mm-dd, or "No date"
    std::string MailDateLine;              // the whole "Date: " line
    std::string MailMonth;                 // two-digit month; kept from an earlier mail when no month matches
    std::vector<std::string> HeaderLines;  // header lines without line ends; last is "."
};
