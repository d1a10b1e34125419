#pragma once
// The text of a mail as the classifier's whole-text scan sees it: the lines of
// a saved mail file (.eml) and the whole text joined from lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The lines of a saved mail, without line ends. Lines end in CR LF; a bare LF
// (a file edited elsewhere) ends a line too. A last line without a line end
// counts; a lone CR inside a line is kept.
std::vector<std::string> SavedMailLines(std::string_view fileBytes);

// The whole text of a message as the retrieval delivers it: every line followed
// by CR LF. Lines are any strings with data() and size() (std::string, or a
// reply's QByteArray lines joined without a copy of each first).
template <typename Lines>
std::string JoinMessageLines(const Lines& lines) {
    std::size_t size = 0;
    for (const auto& line : lines)
        size += static_cast<std::size_t>(line.size()) + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text.append(line.data(), static_cast<std::size_t>(line.size()));
        text += "\r\n";
    }
    return text;
}

// The whole text of a saved mail: JoinMessageLines(SavedMailLines(fileBytes)).
std::string WholeTextFromSavedMail(std::string_view fileBytes);
