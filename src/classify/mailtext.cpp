#include "classify/mailtext.h"

std::vector<std::string> SavedMailLines(std::string_view fileBytes) {
    std::vector<std::string> lines;
    while (!fileBytes.empty()) {
        const std::size_t end = fileBytes.find('\n');
        std::string_view line = fileBytes.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        fileBytes.remove_prefix(end == std::string_view::npos ? fileBytes.size() : end + 1);
    }
    return lines;
}

// The same as JoinMessageLines(SavedMailLines(fileBytes)) in one pass, without
// a string per line: a large mail costs its own size once more, not ten times.
std::string WholeTextFromSavedMail(std::string_view fileBytes) {
    std::string text;
    text.reserve(fileBytes.size() + fileBytes.size() / 32 + 2);
    while (!fileBytes.empty()) {
        const std::size_t end = fileBytes.find('\n');
        std::string_view line = fileBytes.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        text += line;
        text += "\r\n";
        fileBytes.remove_prefix(end == std::string_view::npos ? fileBytes.size() : end + 1);
    }
    return text;
}
