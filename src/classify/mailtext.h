#pragma once
// The text of a mail as the classifier's whole-text scan sees it: the lines of
// a saved mail file (.eml) and the whole text joined from lines.

#include <string>
#include <string_view>
#include <vector>

// The lines of a saved mail, without line ends. Lines end in CR LF; a bare LF
// (a file edited elsewhere) ends a line too. A last line without a line end
// counts; a lone CR inside a line is kept.
std::vector<std::string> SavedMailLines(std::string_view fileBytes);

// The whole text of a message as the retrieval delivers it: every line followed
// by CR LF.
std::string JoinMessageLines(const std::vector<std::string>& lines);

// The whole text of a saved mail: JoinMessageLines(SavedMailLines(fileBytes)).
std::string WholeTextFromSavedMail(std::string_view fileBytes);
