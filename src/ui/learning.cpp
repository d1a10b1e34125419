/*
 * Provides small string helpers: a trim that treats every byte up to and including the space
 * character as blank, and a filter that drops chosen characters. The three public helpers are
 * built from these two.
 */
#include "ui/learning.h"

#include <algorithm>

namespace {

bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Without(std::string_view text, std::string_view removed) {
    std::string result;
    std::copy_if(text.begin(), text.end(), std::back_inserter(result),
                 [&](char c) { return removed.find(c) == std::string_view::npos; });
    return result;
}

}  // namespace

std::string SenderAddress(std::string_view sender) {
    const std::size_t bracket = sender.find('<');
    std::string_view part = sender;
    // Requiring bracket >= 1 keeps a text that starts with "<" whole: "<a@b>" only loses its
    // brackets. "Ann <a@b>" is cut to "a@b>" and filtered to "a@b". The 60-character cut comes
    // before trimming.
    if (bracket != std::string_view::npos && bracket >= 1) part = sender.substr(bracket + 1);
    part = part.substr(0, 60);
    return Without(Trimmed(part), "\"<>");
}

std::vector<std::string> PickerLines(std::string_view cellText) {
    const std::string_view text = Trimmed(cellText);
    std::vector<std::string> lines{std::string(text)};
    // The search starts after the first character, so a single word yields just the one line.
    // Otherwise the first line is the whole text and the words follow: "a b" gives "a b", "a",
    // "b".
    if (text.find(' ', 1) == std::string_view::npos) return lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        // min turns npos into the text's size, so the last word ends at the text's end. start then
        // passes size and the loop stops.
        const std::size_t blank = std::min(text.find(' ', start), text.size());
        if (blank > start)  // several blanks in a row give no empty line
            lines.emplace_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    return lines;
}

std::string AliasEntry(std::string_view line) {
    return Without(line, "\"<>");
}
