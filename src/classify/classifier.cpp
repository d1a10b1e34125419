/*
 * Judges one mail summary as good (true) or bad (false), storing a reason code and, when asked,
 * the evidence that decided. Checkmail runs tiers gated by the spam level: friends, good words,
 * the addressed-to-me check, header checks, recipient and sender phrases, the spammer, bad-word
 * and enemy lists, and last the whole-text scan fetched through a MessageTextSource. The reason is
 * set before each tier, so whatever is returned carries the code of the tier that decided.
 * Evidence is filled only through a non-null pointer, and DescribeEvidence turns it into one
 * readable sentence.
 */
#include "classify/classifier.h"

#include <array>
#include <optional>

namespace {

bool Contains(std::string_view text, std::string_view needle) {
    // An empty needle counts as absent, although find would report it at position 0; empty list
    // entries thus never match.
    return !needle.empty() && text.find(needle) != std::string_view::npos;
}

// The first needle, in the order given, that text contains.
std::optional<std::string_view> FirstContained(std::string_view text,
                                               std::initializer_list<std::string_view> needles) {
    // The answer is the first needle in list order, not the one that appears earliest in the text.
    for (std::string_view needle : needles) {
        if (Contains(text, needle)) return needle;
    }
    return std::nullopt;
}

char AsciiLower(char c) {
    // Only A to Z are folded; every other byte, non-ASCII included, must match exactly.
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
const std::string* RelayLineContaining(const MailSummary& mail, std::string_view needle) {
    // Index 0 is skipped; every later header line is searched case-sensitively.
    for (std::size_t i = 1; i < mail.HeaderLines.size(); ++i) {
        if (Contains(mail.HeaderLines[i], needle)) return &mail.HeaderLines[i];
    }
    return nullptr;
}

// Fills evidence when the caller asked for it.
void Note(Evidence* evidence, Evidence found) {
    // Callers that want only the verdict pass nullptr and pay for no evidence strings.
    if (evidence) *evidence = std::move(found);
}

Evidence Found(EvidencePlace place, std::string list, std::string_view entry) {
    Evidence e;
    e.Place = place;
    e.List = std::move(list);
    e.Entry = std::string(entry);
    return e;
}

// DescribeEvidence reads a Count of 0 or more as a counted finding and prints it against Limit.
Evidence Counted(EvidencePlace place, std::string rule, long long count, long long limit) {
    Evidence e;
    e.Place = place;
    e.Rule = std::move(rule);
    e.Count = count;
    e.Limit = limit;
    return e;
}

Evidence Ruled(EvidencePlace place, std::string rule) {
    Evidence e;
    e.Place = place;
    e.Rule = std::move(rule);
    return e;
}

bool RecipientIsSuspicious(const MailSummary& mail, Evidence* evidence) {
    // The recipient is compared with the literal "No Reciever", spelled as the summary holds it.
    if (mail.MailTo == "No Reciever") {
        Note(evidence, Ruled(EvidencePlace::Recipient, "no \"To: \" header line (\"No Reciever\")"));
        return true;
    }
    if (const auto phrase =
            FirstContained(mail.MailTo, {"unsolic", "Unsolic", "undisclosed", "Undisclosed"})) {
        Note(evidence, Found(EvidencePlace::Recipient, {}, *phrase));
        return true;
    }
    return false;
}

// Position 2 counted from 1: one character, then the first hyphen.
bool FirstHyphenIsSecondCharacter(std::string_view from) {
    // "a-b@x" is caught; "-ab" (hyphen at 0) and "ab-c" (hyphen at 2) are not.
    return from.find('-') == 1;
}

bool SenderIsSuspicious(const MailSummary& mail, Evidence* evidence) {
    if (const auto phrase = FirstContained(
            mail.MailFrom, {"\"\"", "no-reply", "No-reply", "noreply", "return", "--", "www"})) {
        Note(evidence, Found(EvidencePlace::Sender, {}, *phrase));
        return true;
    }
    if (FirstHyphenIsSecondCharacter(mail.MailFrom)) {
        Note(evidence, Ruled(EvidencePlace::Sender, "a hyphen as its second character"));
        return true;
    }
    return false;
}

// One list searched in one text: true when an entry is there, noted as evidence.
bool Listed(MailList& list, const char* listName, std::string_view text, EvidencePlace place,
            Evidence* evidence) {
    // Without evidence the cheaper AnyEntryIn answers; otherwise EntryIn returns the matching
    // entry to record.
    if (evidence == nullptr) return list.AnyEntryIn(text);
    const std::optional<std::string_view> entry = list.EntryIn(text);
    if (entry) Note(evidence, Found(place, listName, *entry));
    return entry.has_value();
}

bool SenderOrSubjectListed(const MailSummary& mail, MailLists& lists, Evidence* evidence) {
    // The tests short-circuit in this order, so the first list to hit supplies the evidence.
    return Listed(lists.Spammers, "spammers", mail.MailFrom, EvidencePlace::Sender, evidence) ||
           Listed(lists.Bad, "bad words", mail.MailSubject, EvidencePlace::Subject, evidence) ||
           Listed(lists.Bad, "bad words", mail.MailFrom, EvidencePlace::Sender, evidence) ||
           Listed(lists.Enemies, "enemies", mail.MailFrom, EvidencePlace::Sender, evidence);
}

bool AddressedToMe(const MailSummary& mail, const ClassifierSettings& settings, MailLists& lists) {
    // The account address must equal MailTo exactly, while an alias entry may appear anywhere in
    // it.
    return mail.MailTo == settings.CurEmail || lists.Aliases.AnyEntryIn(mail.MailTo);
}

// A failed retrieval skips the scan: judging a mail by another message's text
// (whatever the retrieval left behind) would be a wrong verdict either way.
bool WholeTextPasses(const MailSummary& mail, const ClassifierSettings& settings, MailLists& lists,
                     MessageTextSource* texts, int& reason, Evidence* evidence) {
    if (texts == nullptr) return true;
    const std::optional<std::string> text = texts->RetrieveWholeText(mail.MailNumber);
    // With no text source, or when retrieval returns nothing, the mail passes and reason keeps the
    // value it had.
    return !text || ScanWholeText(*text, settings, lists.Bad, reason, evidence);
}

// The phrases of the whole-text scan, in the order that decides.
constexpr std::array<std::string_view, 10> Phrases = {
    "unsub",  "further emails", "opt in",  "Opt in",  "opt-in",
    "Opt-in", "opt out",        "opt-out", "Opt out", "Opt-out"};

// The first of Phrases the text holds. The last eight are "opt" or "Opt" and
// then " in", "-in", " out" or "-out": one pass over the places of "pt" finds
// them all, where a pass for each would read a mail of megabytes eight times.
std::optional<std::string_view> FirstPhrase(std::string_view text) {
    // These two precede every "opt" phrase in the order, so a plain search for each settles them
    // first.
    for (const std::string_view phrase : {Phrases[0], Phrases[1]})
        if (Contains(text, phrase)) return phrase;
    constexpr std::size_t firstOpt = 2;
    unsigned found = 0;  // bit i: Phrases[i] is in the text
    // The search starts at 1 so that at - 1 is always a valid index; stepping by one also finds
    // matches that overlap.
    for (std::size_t at = text.find("pt", 1); at != std::string_view::npos; at = text.find("pt", at + 1)) {
        const char o = text[at - 1];
        if (o != 'o' && o != 'O') continue;
        const std::string_view rest = text.substr(at + 2);
        for (std::size_t i = firstOpt; i < Phrases.size(); ++i)
            if (Phrases[i].front() == o && rest.starts_with(Phrases[i].substr(3))) found |= 1u << i;
        // Bit 2 is "opt in", the first of the eight, so once it is found no later match can win.
        if (found & (1u << firstOpt)) break;  // nothing after it in the order can decide
    }
    // The lowest set bit wins: a text with "Opt out" early and "opt-in" later sets bits 8 and 4
    // and returns "opt-in".
    for (std::size_t i = firstOpt; i < Phrases.size(); ++i)
        if (found & (1u << i)) return Phrases[i];
    return std::nullopt;
}

// Mail bytes in evidence are cut: a header line may be a megabyte long.
constexpr std::size_t EvidenceBytes = 160;

std::string Quoted(std::string_view text) {
    // Longer text is cut to 160 bytes and marked with "..." inside the quotes.
    if (text.size() <= EvidenceBytes) return "\"" + std::string(text) + "\"";
    return "\"" + std::string(text.substr(0, EvidenceBytes)) + "...\"";
}

const char* PlaceName(EvidencePlace place) {
    switch (place) {
        case EvidencePlace::Sender:
            return "the sender";
        case EvidencePlace::Subject:
            return "the subject";
        case EvidencePlace::Recipient:
            return "the recipient";
        case EvidencePlace::Header:
            return "the header";
        case EvidencePlace::Size:
            return "the size";
        case EvidencePlace::Text:
            return "the text";
        case EvidencePlace::None:
            break;
    }
    // EvidencePlace::None names no place; DescribeEvidence returns the rule alone for it.
    return "";
}

}  // namespace

// Case-insensitive prefix match; the first matching line wins, and -1 means none.
int FindLineBeginning(const std::vector<std::string>& lines, std::string_view prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (BeginsWithIgnoringCase(lines[i], prefix)) return static_cast<int>(i);
    }
    return -1;
}

int CountAtEveryPosition(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;
    int count = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa", and each
    // "https" counts as one "http".
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// The checks go from most to least specific: only header findings set Line, counted findings have
// Count of 0 or more, list hits name their list, and a recipient finding carries both Entry and
// Rule.
std::string DescribeEvidence(const Evidence& e) {
    if (e.Place == EvidencePlace::None) return e.Rule;
    if (!e.Line.empty()) return "header line " + Quoted(e.Line) + " contains " + Quoted(e.Entry);
    const std::string where = PlaceName(e.Place);
    if (e.Count >= 0)
        return where + ": " + std::to_string(e.Count) + " " + e.Rule + " > limit " + std::to_string(e.Limit);
    if (!e.List.empty()) return e.List + " list: " + Quoted(e.Entry) + " in " + where;
    if (!e.Entry.empty() && !e.Rule.empty()) return where + " " + Quoted(e.Entry) + ": " + e.Rule;
    if (!e.Entry.empty()) return Quoted(e.Entry) + " in " + where;
    return where + ": " + e.Rule;
}

bool Checkheader(const MailSummary& mail, const ClassifierSettings& settings, int& reason,
                 Evidence* evidence) {
    auto failedLine = [&](const std::string& line, std::string_view found, int code) {
        Evidence e = Found(EvidencePlace::Header, {}, found);
        e.Line = line;
        Note(evidence, std::move(e));
        reason = code;
        return false;
    };
    const std::string* returnPath = HeaderLine(mail, "Return-Path:");
    // The tests run in a fixed order (bounce, spam mark, relay, size) and the first to fail sets
    // reason.
    if (returnPath && Contains(*returnPath, "bounce")) return failedLine(*returnPath, "bounce", ReasonBounce);
    const std::string* spamLevel = HeaderLine(mail, "X-Spam-Level:");
    // At spam level 4 the mark must hold three stars, at other levels one: "X-Spam-Level: **"
    // fails at level 3 but passes at level 4.
    const std::string_view stars = settings.SpamLevel == 4 ? "***" : "*";
    if (spamLevel && Contains(*spamLevel, stars)) return failedLine(*spamLevel, stars, ReasonSpamMark);
    // A relay hint in any line after the first fails the mail, the literal spellings of the list
    // being compared case-sensitively.
    for (std::string_view relay : {"HELO", "helo", "from unknown"}) {
        if (const std::string* line = RelayLineContaining(mail, relay))
            return failedLine(*line, relay, ReasonRelay);
    }
    // The size test runs only when SizeCheck is on and needs strictly more bytes than SizeLevel.
    if (settings.SizeCheck && mail.MailSize > settings.SizeLevel) {
        Note(evidence, Counted(EvidencePlace::Size, "bytes", mail.MailSize, settings.SizeLevel));
        reason = ReasonSize;
        return false;
    }
    return true;
}

bool ScanWholeText(std::string_view text, const ClassifierSettings& settings, MailList& badWords, int& reason,
                   Evidence* evidence) {
    // Phrases come first, then link and colour counts, each of which must be strictly above its
    // limit, then the bad-words list.
    if (const std::optional<std::string_view> phrase = FirstPhrase(text)) {
        Note(evidence, Found(EvidencePlace::Text, {}, *phrase));
        reason = ReasonPhrase;
        return false;
    }
    if (const int links = CountAtEveryPosition(text, "http"); links > settings.LinkLimit) {
        Note(evidence, Counted(EvidencePlace::Text, "\"http\"", links, settings.LinkLimit));
        reason = ReasonLinks;
        return false;
    }
    if (const int colours = CountAtEveryPosition(text, "color"); colours > settings.ColorLimit) {
        Note(evidence, Counted(EvidencePlace::Text, "\"color\"", colours, settings.ColorLimit));
        reason = ReasonColours;
        return false;
    }
    if (Listed(badWords, "bad words", text, EvidencePlace::Text, evidence)) {
        reason = ReasonBadWordInText;
        return false;
    }
    return true;
}

bool Checkmail(const MailSummary& mail, const ClassifierSettings& settings, MailLists& lists,
               MessageTextSource* texts, int& reason, Evidence* evidence) {
    // Codes above 5 came from header checks, recipient phrases or the text scan,
    // none of which a re-sort can repeat without the header lines: they stay bad.
    if (settings.Resorting && reason > ReasonSender) return false;

    // Reason is set on pass as well as fail, so a friend's mail returns true with ReasonFriend.
    reason = ReasonFriend;
    if (Listed(lists.Friends, "friends", mail.MailFrom, EvidencePlace::Sender, evidence)) return true;

    reason = ReasonGoodWordOrLevel0;
    // At spam level 0 only a friends entry lets a mail through.
    if (settings.SpamLevel < 1) {
        Note(evidence, Ruled(EvidencePlace::None, "spam level 0: the sender is on no friends entry"));
        return false;
    }
    if (Listed(lists.Good, "good words", mail.MailSubject, EvidencePlace::Subject, evidence)) return true;

    reason = ReasonLevel1;
    // At level 1 a good word in the subject is the only other way through.
    if (settings.SpamLevel < 2) {
        Note(evidence, Ruled(EvidencePlace::None, "spam level 1: no friends entry, no good word"));
        return false;
    }

    const bool toMe = AddressedToMe(mail, settings, lists);
    reason = ReasonNotAddressedToMe;
    // The alias test applies only below level 3 and only with AliasCheck on; from level 3 up, mail
    // to other addresses goes on to the later tests.
    if (settings.SpamLevel < 3 && settings.AliasCheck && !toMe) {
        Evidence e = Ruled(EvidencePlace::Recipient, "neither the account's address nor an alias entry");
        e.Entry = mail.MailTo;
        Note(evidence, std::move(e));
        return false;
    }

    // Re-sorting skips the header checks, which need header lines the re-sort lacks.
    if (!settings.Resorting && !Checkheader(mail, settings, reason, evidence)) return false;

    reason = ReasonRecipient;
    if (RecipientIsSuspicious(mail, evidence)) return false;

    reason = ReasonSender;
    if (SenderIsSuspicious(mail, evidence) || SenderOrSubjectListed(mail, lists, evidence)) return false;

    // A whole-text failure sets its own reason through ScanWholeText; on a pass the reason becomes
    // ReasonPassed below.
    if (!WholeTextPasses(mail, settings, lists, texts, reason, evidence)) return false;

    reason = ReasonPassed;
    Note(evidence, Ruled(EvidencePlace::None, "passed every test"));
    return true;
}
