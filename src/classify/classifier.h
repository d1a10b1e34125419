#pragma once
// The good/bad decision for one mail: Checkmail with its header checks
// (Checkheader) and the scan of the whole message text (ScanWholeText).
//
// Every comparison is byte-wise and case-sensitive unless a step says otherwise.
// Each function sets the reason code it is documented to set; the caller stores
// it with the mail (the "L" column of the grids).

#include "classify/listmatcher.h"
#include "classify/mailsummary.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reason codes stored with every listed mail.
enum ReasonCode : int {
    ReasonFriend = 0,            // good: a friends entry in the sender
    ReasonGoodWordOrLevel0 = 1,  // good: a good word in the subject; bad: level 0, no friend
    ReasonLevel1 = 2,            // bad: level 1, no friend, no good word
    ReasonNotAddressedToMe = 3,  // bad: the alias check
    ReasonPassed = 4,            // good: passed every test
    ReasonSender = 5,            // bad: sender phrases, spammers, enemies, bad words in subject or sender
    ReasonBounce = 6,
    ReasonSpamMark = 7,
    ReasonRelay = 8,
    ReasonSize = 9,
    ReasonPhrase = 10,
    ReasonLinks = 11,
    ReasonColours = 12,
    ReasonBadWordInText = 13,
    ReasonRecipient = 14,
};

// Where the evidence of a verdict was found.
enum class EvidencePlace {
    None,       // the verdict follows from the spam level alone
    Sender,     // the sender text (From)
    Subject,    // the subject text
    Recipient,  // the recipient text (To)
    Header,     // a header line
    Size,       // the size the server reported
    Text,       // the whole message text
};

// Why the classifier decided as it did, beside the reason code: the list and
// the entry (or the built-in phrase) that matched and where, the header line
// that failed a check, or the count that passed a limit.
struct Evidence {
    EvidencePlace Place = EvidencePlace::None;
    std::string List;      // "friends", "good words", ...; empty for a built-in phrase or rule
    std::string Entry;     // the list entry or phrase found
    std::string Line;      // the header line that failed a check
    long long Count = -1;  // a count compared with a limit ...
    long long Limit = -1;  // ... and the limit
    std::string Rule;      // what was checked, when nothing else says it

    bool Empty() const { return Place == EvidencePlace::None && Rule.empty(); }
};

// The evidence as one line of text, for example
//   bad words list: "casino" in the subject
// Mail bytes are quoted as they are, cut to a sane length; the caller makes the
// line printable for its output.
std::string DescribeEvidence(const Evidence& evidence);

// The settings the classifier reads (defaults as a fresh installation has them).
struct ClassifierSettings {
    int SpamLevel = 2;  // 0 strictest .. 4 mildest
    bool SizeCheck = true;
    int SizeLevel = 20000;  // bytes; a mail of exactly this size passes
    int LinkLimit = 3;      // most "http" a passing text may hold
    int ColorLimit = 3;     // most "color" a passing text may hold
    bool AliasCheck = false;
    std::string CurEmail;    // address of the account being cleaned
    bool Resorting = false;  // set only while the listed mails are re-sorted
};

// Where the whole text of a message comes from: the mailbox layer implements it
// with its retrieval session.
class MessageTextSource {
public:
    virtual ~MessageTextSource() = default;
    // The message's lines, each ending in CR LF; nullopt when the retrieval
    // failed or timed out (the retrieval session reports that itself).
    virtual std::optional<std::string> RetrieveWholeText(int mailNumber) = 0;
};

// True = good. reason is read first while re-sorting (the code stored with the
// listed mail) and is always the outcome's code afterwards, except for the
// re-sort shortcut, which leaves it as it was. texts may be null: the text stage
// then behaves as after a failed retrieval. evidence, when given, receives what
// decided the verdict; the re-sort shortcut leaves it as it was, like reason.
bool Checkmail(const MailSummary& mail, const ClassifierSettings& settings, MailLists& lists,
               MessageTextSource* texts, int& reason, Evidence* evidence = nullptr);

// True when the header lines and the size give no objection; otherwise sets
// reason to 6, 7, 8 or 9 (and evidence, when given).
bool Checkheader(const MailSummary& mail, const ClassifierSettings& settings, int& reason,
                 Evidence* evidence = nullptr);

// True when the message text passes; otherwise sets reason to 10, 11, 12 or 13
// (and evidence, when given).
bool ScanWholeText(std::string_view text, const ClassifierSettings& settings, MailList& badWords, int& reason,
                   Evidence* evidence = nullptr);

// Number of positions at which needle starts in text (overlapping ones included).
int CountAtEveryPosition(std::string_view text, std::string_view needle);

// Index of the first line beginning with prefix, compared without regard to
// ASCII case; -1 when there is none.
int FindLineBeginning(const std::vector<std::string>& lines, std::string_view prefix);
