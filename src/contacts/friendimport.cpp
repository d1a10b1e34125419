/*
 * Builds the entries the import dialog's Save writes to the friends file.
 */
#include "contacts/friendimport.h"

#include <algorithm>

std::string QuotedLine(std::string_view entry) {
    std::string line = "\"";
    for (const char c : entry) {
        // Doubles each quote: a"b is written as "a""b".
        if (c == '"') line += '"';
        line += c;
    }
    return line + '"';
}

std::vector<std::string> FriendsAfterImport(const std::vector<std::string>& current,
                                            const std::vector<std::string>& struckOut,
                                            const std::vector<std::string>& imported) {
    std::vector<std::string> result = current;
    // The first entry is the title record, which the dialog never strikes out.
    for (const std::string& gone : struckOut) {
        // Also keeps begin() + 1 valid, since an empty list has no title record to pass over.
        if (result.empty()) break;
        // Only the first equal entry after the title is erased, so an entry listed twice and
        // struck once keeps its other copy.
        if (const auto at = std::find(result.begin() + 1, result.end(), gone); at != result.end())
            result.erase(at);
    }
    result.insert(result.end(), imported.begin(), imported.end());
    return result;
}
