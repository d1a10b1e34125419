#include "classify/classifier.h"

#include <array>

namespace {

bool Contains(std::string_view text, std::string_view needle) {
    return !needle.empty() && text.find(needle) != std::string_view::npos;
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (std::string_view needle : needles) {
        if (Contains(text, needle)) return true;
    }
    return false;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool BeginsWithIgnoringCase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(line[i]) != AsciiLower(prefix[i])) return false;
    }
    return true;
}

// The header line of the given name (the first one only), if any.
const std::string* HeaderLine(const MailSummary& mail, std::string_view name) {
    const int index = FindLineBeginning(mail.HeaderLines, name);
    return index < 0 ? nullptr : &mail.HeaderLines[static_cast<std::size_t>(index)];
}

// Relay traces: the first line is not examined, it is the server's own status.
bool AnyRelayLineContains(const MailSummary& mail, std::string_view needle) {
    for (std::size_t i = 1; i < mail.HeaderLines.size(); ++i) {
        if (Contains(mail.HeaderLines[i], needle)) return true;
    }
    return false;
}

bool RecipientIsSuspicious(const MailSummary& mail) {
    return mail.MailTo == "No Reciever" ||
           ContainsAny(mail.MailTo, {"unsolic", "Unsolic", "undisclosed", "Undisclosed"});
}

// Position 2 counted from 1: one character, then the first hyphen.
bool FirstHyphenIsSecondCharacter(std::string_view from) {
    return from.find('-') == 1;
}

bool SenderIsSuspicious(const MailSummary& mail) {
    return ContainsAny(mail.MailFrom, {"\"\"", "no-reply", "No-reply", "noreply", "return", "--", "www"}) ||
           FirstHyphenIsSecondCharacter(mail.MailFrom);
}

bool SenderOrSubjectListed(const MailSummary& mail, MailLists& lists) {
    return lists.Spammers.AnyEntryIn(mail.MailFrom) || lists.Bad.AnyEntryIn(mail.MailSubject) ||
           lists.Bad.AnyEntryIn(mail.MailFrom) || lists.Enemies.AnyEntryIn(mail.MailFrom);
}

bool AddressedToMe(const MailSummary& mail, const ClassifierSettings& settings, MailLists& lists) {
    return mail.MailTo == settings.CurEmail || lists.Aliases.AnyEntryIn(mail.MailTo);
}

// A failed retrieval skips the scan: judging a mail by another message's text
// (whatever the retrieval left behind) would be a wrong verdict either way.
bool WholeTextPasses(const MailSummary& mail, const ClassifierSettings& settings, MailLists& lists,
                     MessageTextSource* texts, int& reason) {
    if (texts == nullptr) return true;
    const std::optional<std::string> text = texts->RetrieveWholeText(mail.MailNumber);
    return !text || ScanWholeText(*text, settings, lists.Bad, reason);
}

}  // namespace

int FindLineBeginning(const std::vector<std::string>& lines, std::string_view prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (BeginsWithIgnoringCase(lines[i], prefix)) return static_cast<int>(i);
    }
    return -1;
}

int CountAtEveryPosition(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

bool Checkheader(const MailSummary& mail, const ClassifierSettings& settings, int& reason) {
    const std::string* returnPath = HeaderLine(mail, "Return-Path:");
    if (returnPath && Contains(*returnPath, "bounce")) {
        reason = ReasonBounce;
        return false;
    }
    const std::string* spamLevel = HeaderLine(mail, "X-Spam-Level:");
    if (spamLevel && Contains(*spamLevel, settings.SpamLevel == 4 ? "***" : "*")) {
        reason = ReasonSpamMark;
        return false;
    }
    for (std::string_view relay : {"HELO", "helo", "from unknown"}) {
        if (AnyRelayLineContains(mail, relay)) {
            reason = ReasonRelay;
            return false;
        }
    }
    if (settings.SizeCheck && mail.MailSize > settings.SizeLevel) {
        reason = ReasonSize;
        return false;
    }
    return true;
}

bool ScanWholeText(std::string_view text, const ClassifierSettings& settings, MailList& badWords,
                   int& reason) {
    static constexpr std::array<std::string_view, 10> phrases = {
        "unsub",  "further emails", "opt in",  "Opt in",  "opt-in",
        "Opt-in", "opt out",        "opt-out", "Opt out", "Opt-out"};
    int phraseCount = 0;
    for (std::string_view phrase : phrases)
        phraseCount += CountAtEveryPosition(text, phrase);
    if (phraseCount > 0) {
        reason = ReasonPhrase;
        return false;
    }
    if (CountAtEveryPosition(text, "http") > settings.LinkLimit) {
        reason = ReasonLinks;
        return false;
    }
    if (CountAtEveryPosition(text, "color") > settings.ColorLimit) {
        reason = ReasonColours;
        return false;
    }
    if (badWords.AnyEntryIn(text)) {
        reason = ReasonBadWordInText;
        return false;
    }
    return true;
}

bool Checkmail(const MailSummary& mail, const ClassifierSettings& settings, MailLists& lists,
               MessageTextSource* texts, int& reason) {
    // Codes above 5 came from header checks, recipient phrases or the text scan,
    // none of which a re-sort can repeat without the header lines: they stay bad.
    if (settings.Resorting && reason > ReasonSender) return false;

    reason = ReasonFriend;
    if (lists.Friends.AnyEntryIn(mail.MailFrom)) return true;

    reason = ReasonGoodWordOrLevel0;
    if (settings.SpamLevel < 1) return false;
    if (lists.Good.AnyEntryIn(mail.MailSubject)) return true;

    reason = ReasonLevel1;
    if (settings.SpamLevel < 2) return false;

    const bool toMe = AddressedToMe(mail, settings, lists);
    reason = ReasonNotAddressedToMe;
    if (settings.SpamLevel < 3 && settings.AliasCheck && !toMe) return false;

    if (!settings.Resorting && !Checkheader(mail, settings, reason)) return false;

    reason = ReasonRecipient;
    if (RecipientIsSuspicious(mail)) return false;

    reason = ReasonSender;
    if (SenderIsSuspicious(mail) || SenderOrSubjectListed(mail, lists)) return false;

    if (!WholeTextPasses(mail, settings, lists, texts, reason)) return false;

    reason = ReasonPassed;
    return true;
}
