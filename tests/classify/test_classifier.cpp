// Checkmail, Checkheader and the whole-text scan, stage by stage: summaries,
// lists, level and settings in; verdict and reason code out.

#include "classify/classifier.h"
#include "listfixture.h"

#include <QtTest>

#include <algorithm>
#include <random>

namespace {

using Lines = std::vector<std::string>;

// Trips no header check: Return-Path holds no "bounce", there is no X-Spam-Level line, and the
// only Received line is the first, where HELO and "from unknown" are not looked for.
const Lines plainHeader = {"Received: from mail.example.org by mx.example.net",
                           "Return-Path: <alice@example.org>", "Subject: Hello", "."};

// One checkmail row: the expected verdict and reason plus every input Judge hands to Checkmail.
// The defaults describe a mail that passes every stage at level 2 with the size check on and both
// limits at 3. Each row names only what it changes. C++ designated initializers must follow
// declaration order, so rows list fields in the order declared here.
struct MailCase {
    bool expectGood = true;
    int expectReason = ReasonPassed;
    int level = 2;
    bool aliasCheck = false;
    bool sizeCheck = true;
    int linkLimit = 3;
    int colorLimit = 3;
    bool resorting = false;
    // Becomes the reason Checkmail starts from. Outside a re-sort it is overwritten. In a re-sort,
    // codes above ReasonSender are kept as they stand and lower ones are judged again, as the
    // re-sort rows show.
    int storedReason = -1;
    std::string from = " Alice <alice@example.org>";
    std::string to = "me@example.org";
    std::string subject = " Hello";
    // The rows below put the size limit at 20000 bytes: 20000 passes and 20001 fails with
    // ReasonSize. The default of 1000 stays well under it.
    int size = 1000;
    Lines header = plainHeader;
    std::optional<std::string> text = std::string("Hello me\r\n");  // nullopt: retrieval fails
    // Entries for the six tables, written into a fresh ListFixture for each judgement.
    Lines friends{}, good{}, bad{}, spammers{}, enemies{}, aliases{};
};

}  // namespace

// Lets Qt's test data hold MailCase by value, which addColumn<MailCase> and QFETCH need.
Q_DECLARE_METATYPE(MailCase)

class TestClassifier : public QObject {
    Q_OBJECT

private slots:
    void checkmail_data();
    void checkmail();
    void evidenceNamesWhatDecided_data();
    void evidenceNamesWhatDecided();
    void largeListsNameTheirEntry();
    void checkheaderLeavesReasonWhenPassing();
    void failedRetrievalNeverSeesAnEarlierText();
    void withoutTextSourceTheTextStageIsSkipped();
    void listChangesAreSeenAtTheNextCall();
    void countAtEveryPosition_data();
    void countAtEveryPosition();
    void firstPhraseInTheirOrder();
};

// Shorthand so each row is a name and one designated-initializer MailCase in the single column.
static void add(const char* name, const MailCase& c) {
    QTest::newRow(name) << c;
}

// Rows are grouped by stage. Where two checks could both fire, a row pins which one decides, so
// reordering the checks inside Checkmail shows up here.
void TestClassifier::checkmail_data() {
    QTest::addColumn<MailCase>("c");
    // The first record holds the list's title text, and the rows show it is searched like any
    // other entry.
    const Lines systemFriends = {"Friends list", "bob@example.com"};

    // Friends and the strict levels.
    add("nothing listed: every stage passes", {});
    add("friend in the address, level 0",
        {.expectReason = ReasonFriend, .level = 0, .friends = {"example.org"}});
    add("friend in the display name, level 4",
        {.expectReason = ReasonFriend, .level = 4, .friends = {"Alice "}});
    add("friend wins over a spammers entry",
        {.expectReason = ReasonFriend, .friends = {"alice"}, .spammers = {"alice"}});
    add("friend entry in another case",
        {.expectGood = false, .expectReason = 1, .level = 0, .friends = {"ALICE"}});
    add("friends title record is searched",
        {.expectReason = ReasonFriend, .level = 0, .from = " Friends list <x@y>", .friends = systemFriends});
    // An empty string would be contained in every sender. This row pins that an empty entry is
    // skipped and only real entries are tried.
    add("empty friend entry never matches",
        {.expectGood = false, .expectReason = 1, .level = 0, .friends = {"", "nobody"}});
    add("nothing matches in an empty sender",
        {.expectGood = false, .expectReason = 1, .level = 0, .from = "", .friends = {"a"}});
    add("level 0: good word does not save",
        {.expectGood = false, .expectReason = 1, .level = 0, .good = {"Hello"}});
    // Code 1 comes with a good verdict here and a bad one at level 0, so every row checks the
    // verdict as well as the code.
    add("level 1: good word saves with code 1", {.expectReason = 1, .level = 1, .good = {"Hello"}});
    add("level 1: good word in another case",
        {.expectGood = false, .expectReason = ReasonLevel1, .level = 1, .good = {"hello"}});
    add("level 1: no good word", {.expectGood = false, .expectReason = ReasonLevel1, .level = 1});
    // The title record "Good words" is found in the subject " Good words inside", so it saves the
    // mail at level 1.
    add("good words title record is searched",
        {.expectReason = 1, .level = 1, .subject = " Good words inside", .good = {"Good words"}});

    // The alias check.
    add("alias: recipient equals the account", {.aliasCheck = true});
    add("alias: account inside a longer recipient", {.expectGood = false,
                                                     .expectReason = ReasonNotAddressedToMe,
                                                     .aliasCheck = true,
                                                     .to = "Me <me@example.org>"});
    // "nomatch" is skipped and "<me@example" is found inside the recipient, so the mail passes.
    add("alias: an alias entry is contained",
        {.aliasCheck = true, .to = "Me <me@example.org>", .aliases = {"nomatch", "<me@example"}});
    add("alias: equality is case-sensitive", {.expectGood = false,
                                              .expectReason = ReasonNotAddressedToMe,
                                              .aliasCheck = true,
                                              .to = "ME@example.org"});
    add("alias: check off", {.to = "other@example.net"});
    // With the alias check on and a foreign recipient, level 3 still passes the mail.
    add("alias: level 3 never rejects", {.level = 3, .aliasCheck = true, .to = "other@example.net"});
    // The header carries a bounce Return-Path, yet the reason is ReasonNotAddressedToMe, so the
    // alias check runs before the header checks.
    add("alias: rejects before the header checks", {.expectGood = false,
                                                    .expectReason = ReasonNotAddressedToMe,
                                                    .aliasCheck = true,
                                                    .to = "other@example.net",
                                                    .header = {"x", "Return-Path: <bounce@x>"}});
    // "No Reciever" fails the alias check before the recipient phrases see it, so the reason is
    // ReasonNotAddressedToMe, not ReasonRecipient.
    add("alias: rejects No Reciever first", {.expectGood = false,
                                             .expectReason = ReasonNotAddressedToMe,
                                             .aliasCheck = true,
                                             .to = "No Reciever"});

    // Header checks.
    add("bounce in Return-Path", {.expectGood = false,
                                  .expectReason = ReasonBounce,
                                  .header = {"x", "Return-Path: <bounce-7@list.org>"}});
    // Header names match in any case, but the "bounce" inside Return-Path is case-sensitive, as
    // the capital-B row shows.
    add("Return-Path name in lower case",
        {.expectGood = false, .expectReason = ReasonBounce, .header = {"x", "return-path: <bounce@x>"}});
    // Return-Path is looked for on the first line too, unlike HELO and "from unknown".
    add("Return-Path on the first line",
        {.expectGood = false, .expectReason = ReasonBounce, .header = {"Return-Path: <bounce@x>", "."}});
    add("Bounce with a capital B", {.header = {"x", "Return-Path: <Bounce@x>"}});
    // Only the first Return-Path is judged. Here it holds no bounce, so the later one is never
    // seen.
    add("only the first Return-Path counts",
        {.header = {"x", "Return-Path: <a@x>", "Return-Path: <bounce@x>"}});
    // Together with the lower-case row, these rows pin the star thresholds. One star already
    // rejects at level 2, two stars still reject at level 3, and level 4 passes two but rejects
    // three.
    add("two stars at level 2",
        {.expectGood = false, .expectReason = ReasonSpamMark, .header = {"x", "X-Spam-Level: **"}});
    add("two stars at level 3", {.expectGood = false,
                                 .expectReason = ReasonSpamMark,
                                 .level = 3,
                                 .header = {"x", "X-Spam-Level: **"}});
    add("two stars at level 4", {.level = 4, .header = {"x", "X-Spam-Level: **"}});
    add("three stars at level 4", {.expectGood = false,
                                   .expectReason = ReasonSpamMark,
                                   .level = 4,
                                   .header = {"x", "X-Spam-Level: ***"}});
    // An X-Spam-Level line with no stars passes, so only stars count, not the presence of the
    // line.
    add("no stars at level 2", {.header = {"x", "X-Spam-Level: "}});
    add("spam level name in lower case",
        {.expectGood = false, .expectReason = ReasonSpamMark, .header = {"x", "x-spam-level: *"}});
    // The first X-Spam-Level line has no stars and ends the search, so the later five stars are
    // never counted.
    add("only the first X-Spam-Level counts", {.header = {"x", "X-Spam-Level: ", "X-Spam-Level: *****"}});
    // Each Received marker is matched as written: "HELO" and "helo" reject, while "Helo" in mixed
    // case passes.
    add("HELO after the first line",
        {.expectGood = false, .expectReason = ReasonRelay, .header = {"x", "Received: (HELO relay)"}});
    add("helo after the first line",
        {.expectGood = false, .expectReason = ReasonRelay, .header = {"x", "Received: (helo=relay)"}});
    add("from unknown after the first line", {.expectGood = false,
                                              .expectReason = ReasonRelay,
                                              .header = {"x", "Received: from unknown (1.2.3.4)"}});
    // The same marker on the first line passes, so the relay check starts at the second line.
    add("HELO on the first line only", {.header = {"Received: (HELO relay)", "."}});
    add("Helo in mixed case", {.header = {"x", "Received: (Helo relay)"}});
    // The size check rejects only sizes strictly above the limit.
    add("size exactly at the limit", {.size = 20000});
    add("size one above the limit", {.expectGood = false, .expectReason = ReasonSize, .size = 20001});
    add("size check off", {.sizeCheck = false, .size = 900000});
    // With no header lines every line-based check finds nothing, and the oversized mail is still
    // rejected by size.
    add("empty header judged by size alone",
        {.expectGood = false, .expectReason = ReasonSize, .size = 20001, .header = {}});
    // Both checks would fire; bounce decides because it is checked before size.
    add("bounce and too large: bounce first", {.expectGood = false,
                                               .expectReason = ReasonBounce,
                                               .size = 20001,
                                               .header = {"x", "Return-Path: <bounce@x>"}});
    // Stored code 5 is judged again, but the header checks are skipped, so a bounce and an
    // oversize mail both pass with ReasonPassed.
    add("header checks skipped while re-sorting",
        {.resorting = true, .storedReason = 5, .size = 20001, .header = {"x", "Return-Path: <bounce@x>"}});

    // Recipient phrases.
    add("No Reciever", {.expectGood = false, .expectReason = ReasonRecipient, .to = "No Reciever"});
    // The friend check comes before the recipient phrases, so a friend saves a mail with no
    // recipient.
    add("No Reciever saved by a friend",
        {.expectReason = ReasonFriend, .to = "No Reciever", .friends = {"alice"}});
    // Level 1 refuses a mail with no good word before the recipient stage runs, hence
    // ReasonLevel1.
    add("No Reciever at level 1",
        {.expectGood = false, .expectReason = ReasonLevel1, .level = 1, .to = "No Reciever"});
    // "undisclosed" is matched in lower case inside "undisclosed-recipients:;".
    add("undisclosed recipients",
        {.expectGood = false, .expectReason = ReasonRecipient, .to = "undisclosed-recipients:;"});
    add("Unsolicited recipient",
        {.expectGood = false, .expectReason = ReasonRecipient, .to = "Unsolicited mail"});
    // The recipient phrases are case-sensitive, so capitals pass.
    add("UNDISCLOSED in capitals", {.to = "UNDISCLOSED"});
    // Both the recipient and the sender would reject; the recipient is checked first.
    add("recipient phrase before sender phrase",
        {.expectGood = false, .expectReason = ReasonRecipient, .from = " noreply@x", .to = "No Reciever"});

    // Sender phrases and the sender and subject lists.
    add("empty quoted display name",
        {.expectGood = false, .expectReason = ReasonSender, .from = " \"\" <a@x>"});
    // Each sender phrase is matched as written and anywhere in the sender. "NOREPLY" and "Returns"
    // pass, while "returns" rejects because it contains "return".
    add("noreply", {.expectGood = false, .expectReason = ReasonSender, .from = " noreply@shop"});
    add("no-reply", {.expectGood = false, .expectReason = ReasonSender, .from = " no-reply@shop"});
    add("No-reply", {.expectGood = false, .expectReason = ReasonSender, .from = " No-reply@shop"});
    add("NOREPLY in capitals", {.from = " NOREPLY@shop"});
    add("return inside a word", {.expectGood = false, .expectReason = ReasonSender, .from = " returns@shop"});
    add("Return with a capital R", {.from = " Returns@shop"});
    // "--" anywhere in the sender rejects, as does "www" in the next row.
    add("double hyphen", {.expectGood = false, .expectReason = ReasonSender, .from = " a--b@shop"});
    add("www", {.expectGood = false, .expectReason = ReasonSender, .from = " www.shop"});
    // The hyphen rule looks only at the first hyphen. At index 1 it rejects: "a-bc", and " -bc"
    // after a blank. At index 0 ("-abc") or index 2 ("ab-c-d") it passes, and the later hyphen in
    // "ab-c-d" is never considered.
    add("first hyphen is the second character",
        {.expectGood = false, .expectReason = ReasonSender, .from = "a-bc@shop"});
    add("blank then hyphen", {.expectGood = false, .expectReason = ReasonSender, .from = " -bc@shop"});
    add("first hyphen is the first character", {.from = "-abc@shop"});
    add("first hyphen is the third character", {.from = "ab-c-d@shop"});
    // Spammer, bad and enemy matches all end in ReasonSender. Only the evidence tells them apart.
    add("spammers entry in the sender",
        {.expectGood = false, .expectReason = ReasonSender, .spammers = {"alice@"}});
    add("spammers title record", {.expectGood = false,
                                  .expectReason = ReasonSender,
                                  .from = " Not friends <x@y>",
                                  .spammers = {"Not friends"}});
    // Bad words are sought in the subject too: "ell" is inside " Hello".
    add("bad word in the subject", {.expectGood = false, .expectReason = ReasonSender, .bad = {"ell"}});
    add("bad word in the sender",
        {.expectGood = false, .expectReason = ReasonSender, .bad = {"example.org"}});
    add("enemies entry in the sender",
        {.expectGood = false, .expectReason = ReasonSender, .enemies = {"Alice"}});
    // Enemies entries match case-sensitively, so "ALICE" misses " Alice <...>".
    add("enemies entry in another case", {.enemies = {"ALICE"}});
    // An empty entry in any list neither saves nor rejects, so the mail passes as if every list
    // were empty.
    add("empty entries in every list",
        {.friends = {""}, .good = {""}, .bad = {""}, .spammers = {""}, .enemies = {""}, .aliases = {""}});

    // The whole-text scan.
    add("unsubscribe",
        {.expectGood = false, .expectReason = ReasonPhrase, .text = "Hi\r\nclick to unsubscribe\r\n"});
    // The phrase "unsub" is lower case and case-sensitive, so "Unsubscribe" and "UNSUBSCRIBE"
    // pass.
    add("Unsubscribe with a capital", {.text = "Unsubscribe here\r\n"});
    add("UNSUBSCRIBE in capitals", {.text = "UNSUBSCRIBE\r\n"});
    add("further emails",
        {.expectGood = false, .expectReason = ReasonPhrase, .text = "no further emails\r\n"});
    // The phrase list holds "Opt-out" and "Opt in" spelled out, and "OPT-OUT" matches none of
    // them.
    add("Opt-out", {.expectGood = false, .expectReason = ReasonPhrase, .text = "Opt-out\r\n"});
    add("Opt in", {.expectGood = false, .expectReason = ReasonPhrase, .text = "Opt in\r\n"});
    add("OPT-OUT in capitals", {.text = "OPT-OUT\r\n"});
    // Links are counted as "http" occurrences across the whole text, line breaks included. Three
    // is exactly the limit of 3 and passes.
    add("links exactly at the limit", {.text = "http://a http://b\r\nhttp://c\r\n"});
    add("links one above the limit", {.expectGood = false,
                                      .expectReason = ReasonLinks,
                                      .text = "http://a http://b http://c http://d\r\n"});
    // "https" contains "http", so secure links count one each.
    add("secure links count", {.expectGood = false,
                               .expectReason = ReasonLinks,
                               .text = "https://a https://b https://c https://d\r\n"});
    // "HTTP" in capitals is not counted.
    add("HTTP in capitals not counted", {.text = "HTTP://a HTTP://b HTTP://c HTTP://d\r\n"});
    // A limit of 0 rejects a single "http", even without "://".
    add("link limit 0 and one link",
        {.expectGood = false, .expectReason = ReasonLinks, .linkLimit = 0, .text = "http\r\n"});
    // The text includes its own header lines, so two links there plus two in the body make 4 > 3.
    add("links in header lines count", {.expectGood = false,
                                        .expectReason = ReasonLinks,
                                        .text = "X-Url: http://a http://b\r\n\r\nhttp://c http://d\r\n"});
    add("colours exactly at the limit", {.text = "color color color\r\n"});
    // "colorcolorcolorcolor" has 4 starts of "color" with no separators, and 4 > 3 rejects.
    add("colours one above the limit",
        {.expectGood = false, .expectReason = ReasonColours, .text = "colorcolorcolorcolor\r\n"});
    // "Color" with a capital is not counted.
    add("Color with a capital not counted", {.text = "Color Color Color Color\r\n"});
    // The text stage order is phrase, links, colours, then bad words. Each of these rows has two
    // checks firing, and the earlier one decides.
    add("phrase before links",
        {.expectGood = false, .expectReason = ReasonPhrase, .text = "http http http http unsub\r\n"});
    add("links before colours", {.expectGood = false,
                                 .expectReason = ReasonLinks,
                                 .text = "http http http http color color color color\r\n"});
    add("bad word in the text", {.expectGood = false,
                                 .expectReason = ReasonBadWordInText,
                                 .text = "cheap pills\r\n",
                                 .bad = {"pills"}});
    // The bad-word search covers header lines of the text, not just the body after the blank line.
    add("bad word in a header line of the text", {.expectGood = false,
                                                  .expectReason = ReasonBadWordInText,
                                                  .text = "X-Mailer: pills\r\n\r\nhi\r\n",
                                                  .bad = {"pills"}});
    add("colours before bad words", {.expectGood = false,
                                     .expectReason = ReasonColours,
                                     .text = "color color color color pills\r\n",
                                     .bad = {"pills"}});
    // A failed retrieval passes the text stage even with a bad list that would match. An empty
    // text passes the same way.
    add("failed retrieval passes the text stage", {.text = std::nullopt, .bad = {"pills"}});
    add("empty text passes", {.text = "", .bad = {"pills"}});

    // The re-sort shortcut.
    add("re-sort: stored 14 stays bad though a friend", {.expectGood = false,
                                                         .expectReason = ReasonRecipient,
                                                         .level = 0,
                                                         .resorting = true,
                                                         .storedReason = 14,
                                                         .friends = {"alice"}});
    // Code 6 is above ReasonSender and is kept even at level 4, where a stars-only header would
    // pass. The friend in the previous row is not consulted either.
    add("re-sort: stored 6 stays bad", {.expectGood = false,
                                        .expectReason = ReasonBounce,
                                        .level = 4,
                                        .resorting = true,
                                        .storedReason = 6});
    // Code 5 is judged from scratch, so the friend now decides. At level 0, with no friend, the
    // same code ends as a code 1 rejection.
    add("re-sort: stored 5 judged again",
        {.expectReason = ReasonFriend, .resorting = true, .storedReason = 5, .friends = {"alice"}});
    add("re-sort: stored 5 at level 0",
        {.expectGood = false, .expectReason = 1, .level = 0, .resorting = true, .storedReason = 5});
    // A code that is judged again still goes through the text scan, so the mail is fetched and
    // "unsub" rejects it.
    add("re-sort: the text stage still runs", {.expectGood = false,
                                               .expectReason = ReasonPhrase,
                                               .resorting = true,
                                               .storedReason = 4,
                                               .text = "unsub\r\n"});
    // Without Resorting the stored 14 is overwritten and the mail passes.
    add("stored code ignored outside a re-sort", {.storedReason = 14});
}

namespace {

// retrievals counts RetrieveWholeText calls, which shows whether Checkmail reached the text stage.
struct Judged {
    bool good = false;
    int reason = -1;
    Evidence evidence;
    std::size_t retrievals = 0;
};

// The case's mail judged with its lists and settings; evidence asked for or not.
Judged Judge(const MailCase& c, bool withEvidence, const std::string& storedEvidence = {}) {
    // A fresh fixture per call, so one row's entries or the evidence pass cannot leak into the
    // other.
    ListFixture f;
    FillTable(f.friends, "Friend", c.friends);
    FillTable(f.good, "Good", c.good);
    FillTable(f.bad, "Bad", c.bad);
    FillTable(f.spammers, "Enemy", c.spammers);
    FillTable(f.enemies, "Enemy", c.enemies);
    FillTable(f.aliases, "Alias", c.aliases);

    ClassifierSettings settings;
    settings.SpamLevel = c.level;
    settings.AliasCheck = c.aliasCheck;
    settings.SizeCheck = c.sizeCheck;
    settings.LinkLimit = c.linkLimit;
    settings.ColorLimit = c.colorLimit;
    settings.Resorting = c.resorting;
    // Equal to MailCase's default recipient, which the alias rows rely on.
    settings.CurEmail = "me@example.org";

    MailSummary mail;
    // Must match the key the text is stored under below, or every retrieval would fail.
    mail.MailNumber = 7;
    mail.MailFrom = c.from;
    mail.MailTo = c.to;
    mail.MailSubject = c.subject;
    mail.MailSize = c.size;
    mail.HeaderLines = c.header;

    FakeTextSource texts;
    // With text as nullopt the map stays empty, and RetrieveWholeText returns nullopt: the failed
    // retrieval.
    if (c.text) texts.texts[7] = *c.text;

    Judged judged;
    // Checkmail reads this as the stored code during a re-sort and writes its verdict's code back
    // into it.
    judged.reason = c.storedReason;
    // Preloaded so checkmail can tell a verdict that keeps the stored evidence from one that
    // writes its own.
    judged.evidence.Rule = storedEvidence;
    judged.good =
        Checkmail(mail, settings, f.lists, &texts, judged.reason, withEvidence ? &judged.evidence : nullptr);
    judged.retrievals = texts.requested.size();
    return judged;
}

}  // namespace

void TestClassifier::checkmail() {
    QFETCH(MailCase, c);
    const Judged judged = Judge(c, false);
    QCOMPARE(judged.good, c.expectGood);
    QCOMPARE(judged.reason, c.expectReason);
    // Only mails that every cheaper test let through are downloaded.
    const bool reachedText = judged.retrievals == 1;
    // The text-stage codes are read as the range ReasonPhrase to ReasonBadWordInText, so they must
    // stay consecutive. ReasonPassed also means the text was fetched. Any other code means an
    // earlier stage decided without downloading.
    const bool textStageCode = c.expectReason == ReasonPassed ||
                               (c.expectReason >= ReasonPhrase && c.expectReason <= ReasonBadWordInText);
    QCOMPARE(reachedText, textStageCode);

    // Asking for the evidence changes nothing of the verdict, and every verdict
    // names what decided it; a mail the re-sort keeps bad keeps its stored evidence.
    const Judged explained = Judge(c, true, "stored evidence");
    QCOMPARE(explained.good, judged.good);
    QCOMPARE(explained.reason, judged.reason);
    QCOMPARE(explained.retrievals, judged.retrievals);
    const std::string described = DescribeEvidence(explained.evidence);
    QVERIFY2(!described.empty(), "a verdict without evidence");
    // Only a re-sort of a stored code above ReasonSender keeps the preset Rule. Every other
    // verdict must replace it.
    const bool keptByResort = c.resorting && c.storedReason > ReasonSender;
    QCOMPARE(described == "stored evidence", keptByResort);
    // Rejections coded above ReasonLevel1 came from something in the mail and must say where it
    // was found. The level 0 and level 1 refusals name no matched text and are exempt.
    if (!c.expectGood && !keptByResort && explained.reason > ReasonLevel1) {
        QVERIFY2(explained.evidence.Place != EvidencePlace::None, described.c_str());
    }
}

// Each row pins the exact wording DescribeEvidence gives one verdict, so a change in wording or in
// the entry chosen fails here.
void TestClassifier::evidenceNamesWhatDecided_data() {
    QTest::addColumn<MailCase>("c");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const MailCase& c, const char* expected) {
        QTest::newRow(name) << c << QString(expected);
    };
    // "nobody" does not match, and the description names the entry that decided, "alice@", with
    // where it was found.
    row("friend", {.expectReason = ReasonFriend, .friends = {"nobody", "alice@"}},
        "friends list: \"alice@\" in the sender");
    row("good word", {.expectReason = 1, .level = 1, .good = {"ell"}},
        "good words list: \"ell\" in the subject");
    row("level 0", {.level = 0}, "spam level 0: the sender is on no friends entry");
    row("level 1", {.level = 1}, "spam level 1: no friends entry, no good word");
    row("alias check", {.aliasCheck = true, .to = "other@example.net"},
        "the recipient \"other@example.net\": neither the account's address nor an alias entry");
    row("bounce", {.header = {"x", "Return-Path: <bounce-7@list.org>"}},
        "header line \"Return-Path: <bounce-7@list.org>\" contains \"bounce\"");
    // Four stars at level 4 are described by the threshold that fired, "***", not by the stars on
    // the line.
    row("spam stars at level 4", {.level = 4, .header = {"x", "X-Spam-Level: ****"}},
        "header line \"X-Spam-Level: ****\" contains \"***\"");
    // The first line is exempt from the relay check. The description must quote the third line
    // that decided, not the first line, which holds a HELO.
    row("relay names the line",
        {.header = {"Received: (HELO a)", "Subject: x", "Received: from unknown (1.2.3.4)"}},
        "header line \"Received: from unknown (1.2.3.4)\" contains \"from unknown\"");
    row("size", {.size = 20001}, "the size: 20001 bytes > limit 20000");
    row("no recipient", {.to = "No Reciever"}, "the recipient: no \"To: \" header line (\"No Reciever\")");
    row("undisclosed", {.to = "undisclosed-recipients:;"}, "\"undisclosed\" in the recipient");
    row("sender phrase", {.from = " noreply@shop"}, "\"noreply\" in the sender");
    row("sender hyphen", {.from = "a-bc@shop"}, "the sender: a hyphen as its second character");
    // As with friends, the description names the matching second entry, not the first entry tried.
    row("spammer", {.spammers = {"zzz", "example.org"}}, "spammers list: \"example.org\" in the sender");
    row("bad word in the subject", {.bad = {"ell"}}, "bad words list: \"ell\" in the subject");
    // "Alice" is not in the subject " Hello" but is in the sender, and the description says which
    // field held it.
    row("bad word in the sender", {.bad = {"Alice"}}, "bad words list: \"Alice\" in the sender");
    row("enemy", {.enemies = {"lice"}}, "enemies list: \"lice\" in the sender");
    // The text holds both "further emails" and "opt-out"; the description names "further emails",
    // the one earlier in the phrase order.
    row("phrase", {.text = "no further emails, opt-out\r\n"}, "\"further emails\" in the text");
    // The description gives the actual count, 5, against the limit of 3.
    row("links", {.text = "http http http http http\r\n"}, "the text: 5 \"http\" > limit 3");
    row("colours", {.colorLimit = 1, .text = "color color\r\n"}, "the text: 2 \"color\" > limit 1");
    row("bad word in the text", {.text = "cheap pills\r\n", .bad = {"zzz", "pills"}},
        "bad words list: \"pills\" in the text");
    row("passed", {}, "passed every test");
    // At 322 characters the line is too long to quote. The description keeps its first 160
    // characters and appends "...".
    const std::string longLine = "Return-Path: <bounce" + std::string(300, 'x') + ">";
    row("long header line cut", {.header = {"x", longLine}},
        ("header line \"" + longLine.substr(0, 160) + "...\" contains \"bounce\"").c_str());
}

void TestClassifier::evidenceNamesWhatDecided() {
    QFETCH(MailCase, c);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(DescribeEvidence(Judge(c, true).evidence)), expected);
}

void TestClassifier::largeListsNameTheirEntry() {
    // Above the automaton's limit a list is searched by hashing: the entry found
    // must still be the one in the text.
    TMlb2 table;
    std::vector<std::string> entries;
    // 60000 entries are meant to push the list past the automaton's limit. Entry 4711 is neither
    // first nor last.
    for (int i = 0; i < 60000; ++i)
        entries.push_back("entry-" + std::to_string(i) + "@spam.example");
    FillTable(table, "Bad", entries);
    MailList list("Bad");
    list.Bind(&table);
    // The entry sits inside other text, between "Hello " and "!", so a whole-text lookup could not
    // find it.
    const std::optional<std::string_view> found = list.EntryIn("Hello entry-4711@spam.example!");
    QVERIFY(found.has_value());
    QCOMPARE(std::string(*found), std::string("entry-4711@spam.example"));
    // "entry-@spam.example" shares the prefix and suffix of every entry yet equals none, so only a
    // match of a whole entry may count.
    QVERIFY(!list.EntryIn("entry-@spam.example").has_value());
}

// Checkheader is called on its own with default settings. A passing header must leave the incoming
// reason untouched rather than write ReasonPassed.
void TestClassifier::checkheaderLeavesReasonWhenPassing() {
    MailSummary mail;
    mail.HeaderLines = plainHeader;
    ClassifierSettings settings;
    int reason = ReasonNotAddressedToMe;
    QVERIFY(Checkheader(mail, settings, reason));
    QCOMPARE(reason, int(ReasonNotAddressedToMe));
}

// A failed retrieval must not leave the classifier judging by the text of the
// message fetched before it.
void TestClassifier::failedRetrievalNeverSeesAnEarlierText() {
    // Empty lists and default settings, so only the text stage can reject.
    ListFixture f;
    FakeTextSource texts;
    // Only mail 1 has a text. The phrase "unsub" in "unsubscribe" decides before the four links
    // are counted.
    texts.texts[1] = "Please unsubscribe http http http http\r\n";
    ClassifierSettings settings;
    MailSummary mail;
    mail.MailFrom = " Alice <alice@example.org>";
    mail.MailTo = "me@example.org";
    mail.MailSubject = " Hello";

    int reason = 0;
    mail.MailNumber = 1;
    QVERIFY(!Checkmail(mail, settings, f.lists, &texts, reason));
    QCOMPARE(reason, int(ReasonPhrase));

    // Mail 2 has no stored text, so its retrieval fails. It must pass and overwrite the
    // ReasonPhrase left in reason by mail 1.
    mail.MailNumber = 2;
    QVERIFY(Checkmail(mail, settings, f.lists, &texts, reason));
    QCOMPARE(reason, int(ReasonPassed));
    // Both mails were fetched once, in order, so mail 2's pass came from a failed retrieval and
    // not from a skipped stage.
    QCOMPARE(texts.requested, (std::vector<int>{1, 2}));
}

void TestClassifier::withoutTextSourceTheTextStageIsSkipped() {
    ListFixture f;
    ClassifierSettings settings;
    MailSummary mail;
    mail.MailFrom = " Alice <alice@example.org>";
    mail.MailTo = "me@example.org";
    int reason = 0;
    // A null text source: the mail passes on the earlier stages alone and still gets ReasonPassed.
    QVERIFY(Checkmail(mail, settings, f.lists, nullptr, reason));
    QCOMPARE(reason, int(ReasonPassed));
}

// The lists are compiled once and must follow every later edit of the table.
void TestClassifier::listChangesAreSeenAtTheNextCall() {
    ListFixture f;
    // Only the title record. Level 0 accepts only friends, so Bob is rejected at first.
    FillTable(f.friends, "Friend", {"Friends list"});
    ClassifierSettings settings;
    settings.SpamLevel = 0;
    MailSummary mail;
    mail.MailFrom = " Bob <bob@example.com>";
    int reason = 0;
    QVERIFY(!Checkmail(mail, settings, f.lists, nullptr, reason));

    f.friends.AppendRecord();
    f.friends.GoToRecord(2);
    f.friends.SetFieldValue("Friend", "bob@");
    QVERIFY(Checkmail(mail, settings, f.lists, nullptr, reason));

    // Edit: "carol@" replaces the entry and Bob is rejected again.
    f.friends.GoToRecord(2);
    f.friends.SetFieldValue("Friend", "carol@");
    QVERIFY(!Checkmail(mail, settings, f.lists, nullptr, reason));

    // Delete, then edit the title record to "Bob", which matches the display name, so the friend
    // list decides with ReasonFriend.
    f.friends.DeleteRecord(2);
    f.friends.GoToRecord(1);
    f.friends.SetFieldValue("Friend", "Bob");
    QVERIFY(Checkmail(mail, settings, f.lists, nullptr, reason));
    QCOMPARE(reason, int(ReasonFriend));
}

void TestClassifier::countAtEveryPosition_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("needle");
    QTest::addColumn<int>("count");
    QTest::newRow("empty text") << QByteArray() << QByteArray("http") << 0;
    QTest::newRow("adjacent") << QByteArray("httphttp") << QByteArray("http") << 2;
    // Every start position counts, overlaps included: "aa" starts at 0, 1 and 2 in "aaaa", so 3.
    QTest::newRow("overlapping") << QByteArray("aaaa") << QByteArray("aa") << 3;
    QTest::newRow("at the very end") << QByteArray("xcolor") << QByteArray("color") << 1;
    QTest::newRow("cut off at the end") << QByteArray("colo") << QByteArray("color") << 0;
}

void TestClassifier::countAtEveryPosition() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, needle);
    QFETCH(int, count);
    QCOMPARE(CountAtEveryPosition(text.toStdString(), needle.toStdString()), count);
}

// The phrases are sought in one pass for the "opt" ones; the phrase named
// must still be the first of the list the text holds, wherever it stands in
// the text. Texts made of pieces of the phrases give near misses, phrases
// side by side and phrases that share their "pt".
void TestClassifier::firstPhraseInTheirOrder() {
    // The reference order: the phrase reported must be the first of this list that the text
    // contains, wherever it stands in the text.
    const std::vector<std::string> phrases = {"unsub",   "further emails", "opt in",  "Opt in",  "opt-in",
                                              "Opt-in",  "opt out",        "opt-out", "Opt out", "Opt-out"};
    // The pieces hold no "http" or "color", and the Bad list is empty, so only a phrase can reject
    // a text built from them.
    const std::vector<std::string> pieces = {"unsu", "b",   "further", " emails", "o",    "O",    "pt",
                                             "opt",  "Opt", " in",     "-in",     " out", "-out", " ",
                                             "-",    "in",  "ou",      "t",       "x",    "\r\n"};
    ListFixture fixture;
    const ClassifierSettings settings;
    // A fixed seed makes the 5000 texts the same on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::map<std::string, int> decided;
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        // 0 to 10 pieces, so an empty text is among those tried.
        for (int i = std::uniform_int_distribution<int>(0, 10)(random); i > 0; --i)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        // Plain substring search for each phrase in list order gives the expected answer.
        const auto first = std::find_if(phrases.begin(), phrases.end(), [&](const std::string& phrase) {
            return text.find(phrase) != std::string::npos;
        });
        int reason = ReasonPassed;
        Evidence evidence;
        // ScanWholeText is called directly with default settings and the fixture's empty Bad list.
        const bool passed = ScanWholeText(text, settings, fixture.lists.Bad, reason, &evidence);
        // A text containing no phrase must pass, and it is left out of the tally.
        if (first == phrases.end()) {
            QVERIFY2(passed, text.c_str());
            continue;
        }
        ++decided[*first];
        QVERIFY2(!passed, text.c_str());
        QCOMPARE(reason, int(ReasonPhrase));
        // Entry must be the phrase the reference picked, not merely some phrase found in the text.
        QCOMPARE(evidence.Entry, *first);
    }
    // Each phrase must have decided some text for the comparison to mean anything.
    QCOMPARE(decided.size(), phrases.size());
}

// The tests need no QApplication. The .moc include supplies the meta-object code for the Q_OBJECT
// class declared in this file.
QTEST_APPLESS_MAIN(TestClassifier)
#include "test_classifier.moc"
