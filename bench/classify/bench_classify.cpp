// Classifies 10,000 generated mails against lists of 10,000 entries each and
// prints the time to build the list index and the time per message.
// Most generated mails pass every list, so each one runs the whole chain up to
// and including the scan of a 4 KB message text.

#include "classify/classifier.h"
#include "tables/tmlb2.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int EntriesPerList = 10000;
constexpr int Messages = 10000;

// Builds a string of `length` random lowercase letters; every call advances the shared generator,
// so the order of calls in main fixes every list, mail and text that follows.
std::string Word(std::mt19937& random, int length) {
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string word;
    for (int i = 0; i < length; ++i)
        word += static_cast<char>(letter(random));
    return word;
}

// Adds the single field, then appends records 1 to EntriesPerList and sets each one's value; each
// entry is 6 letters, the decoration and 4 letters, so "@" gives an 11-character address-like
// entry and " " gives two words like those of a subject.
void FillList(TMlb2& table, const char* field, std::mt19937& random, const char* decoration) {
    table.AddField(field);
    for (int n = 1; n <= EntriesPerList; ++n) {
        table.AppendRecord();
        table.GoToRecord(n);
        table.SetFieldValue(field, Word(random, 6) + decoration + Word(random, 4));
    }
}

// Builds one text of 60 lines, each 5+1+8+1+6+1+40+2 = 64 bytes, so 3,840 bytes in all, and hands
// the same text back for every mail.
class GeneratedTexts : public MessageTextSource {
public:
    explicit GeneratedTexts(std::mt19937& random) {
        for (int line = 0; line < 60; ++line)
            text_ += Word(random, 5) + " " + Word(random, 8) + " " + Word(random, 6) + " " +
                     Word(random, 40) + "\r\n";
    }
    std::optional<std::string> RetrieveWholeText(int) override { return text_; }

private:
    std::string text_;
};

// The record-by-record search the automata replace, for comparison.
bool SearchEveryRecord(const TMlb2& table, std::string_view text) {
    // Records are numbered from 1 and field 1 is searched; an empty entry is skipped because
    // find("") returns 0 and would match every text.
    for (int n = 1; n <= table.RecordCount(); ++n) {
        const std::string& entry = table.Value(1, n);
        if (!entry.empty() && text.find(entry) != std::string_view::npos) return true;
    }
    return false;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
    // A fixed seed makes every run generate the same lists, mails and text.
    std::mt19937 random(2026);
    TMlb2 friends, good, bad, spammers, enemies, aliases;
    FillList(friends, "Friend", random, "@");
    FillList(good, "Good", random, " ");
    FillList(bad, "Bad", random, " ");
    // The spammers and enemies tables share the field name "Enemy" but hold different random
    // entries.
    FillList(spammers, "Enemy", random, "@");
    FillList(enemies, "Enemy", random, "@");
    FillList(aliases, "Alias", random, "@");

    // Each list is bound to a table by pointer, so the tables must outlive `lists`.
    MailLists lists;
    lists.Friends.Bind(&friends);
    lists.Good.Bind(&good);
    lists.Bad.Bind(&bad);
    lists.Spammers.Bind(&spammers);
    lists.Enemies.Bind(&enemies);
    lists.Aliases.Bind(&aliases);

    std::vector<MailSummary> mails(Messages);
    for (int i = 0; i < Messages; ++i) {
        MailSummary& mail = mails[static_cast<std::size_t>(i)];
        mail.MailNumber = i + 1;
        mail.MailSize = 4000;
        // The random sender address rarely contains any 11-character list entry, which is why most
        // mails pass every list stage.
        mail.MailFrom = " " + Word(random, 7) + " <" + Word(random, 8) + "@" + Word(random, 6) + ".example>";
        mail.MailTo = "me@example.org";
        mail.MailSubject =
            " " + Word(random, 5) + " " + Word(random, 9) + " " + Word(random, 7) + " " + Word(random, 6);
        mail.HeaderLines = {"Received: by mx.example.org", "Return-Path: <" + Word(random, 8) + "@x.example>",
                            "Subject:" + mail.MailSubject, "."};
    }
    GeneratedTexts texts(random);
    ClassifierSettings settings;

    // Only the index build inside PrepareAll is timed here, apart from the classification loop
    // below.
    const auto buildStart = std::chrono::steady_clock::now();
    lists.PrepareAll();
    const double buildSeconds = Seconds(std::chrono::steady_clock::now() - buildStart);

    int goodCount = 0;
    int reachedText = 0;
    const auto runStart = std::chrono::steady_clock::now();
    for (const MailSummary& mail : mails) {
        int reason = 0;
        goodCount += Checkmail(mail, settings, lists, &texts, reason) ? 1 : 0;
        // A mail counts as having reached the text scan when it passed, or when its reason is
        // ReasonPhrase or any later value.
        reachedText += reason == ReasonPassed || reason >= ReasonPhrase ? 1 : 0;
    }
    const double runSeconds = Seconds(std::chrono::steady_clock::now() - runStart);

    std::printf("lists: 6 x %d entries; messages: %d (%d good, %d reached the text scan of %zu bytes)\n",
                EntriesPerList, Messages, goodCount, reachedText, texts.RetrieveWholeText(1)->size());
    std::printf("index build: %.1f ms\n", buildSeconds * 1e3);
    std::printf("classify: %.2f us per message (%.1f ms in all)\n", runSeconds * 1e6 / Messages,
                runSeconds * 1e3);

    // The same list stages searched record by record, on a sample of mails.
    constexpr int Sample = 200;
    // The text is copied once, outside the timed loop.
    const std::string text = *texts.RetrieveWholeText(1);
    int hits = 0;
    const auto plainStart = std::chrono::steady_clock::now();
    for (int i = 0; i < Sample; ++i) {
        const MailSummary& mail = mails[static_cast<std::size_t>(i)];
        // Each bool adds 0 or 1, so one mail contributes 0 to 8 hits; the bad list is searched
        // three times, against the subject, the sender and the text.
        hits += SearchEveryRecord(friends, mail.MailFrom) + SearchEveryRecord(good, mail.MailSubject) +
                SearchEveryRecord(aliases, mail.MailTo) + SearchEveryRecord(spammers, mail.MailFrom) +
                SearchEveryRecord(bad, mail.MailSubject) + SearchEveryRecord(bad, mail.MailFrom) +
                SearchEveryRecord(enemies, mail.MailFrom) + SearchEveryRecord(bad, text);
    }
    const double plainSeconds = Seconds(std::chrono::steady_clock::now() - plainStart);
    // The per-message time is divided by the 200 sampled mails, not by Messages.
    std::printf("for comparison, the list stages searched record by record: %.0f us per message (%d hits)\n",
                plainSeconds * 1e6 / Sample, hits);
    return 0;
}
