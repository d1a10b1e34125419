#pragma once
// Pure helpers of learning from mails: the sender address a move adds to a
// list, and the lines the word picker offers for a cell's text.

#include <string>
#include <string_view>
#include <vector>

// The bare address of a sender text: what follows the first "<" when that is
// not the first character (else the text itself), at most 60 characters,
// without surrounding blanks and control characters, quotes and angle brackets.
std::string SenderAddress(std::string_view sender);

// The cell's text trimmed, then, when it holds a blank after its first
// character, each blank-separated word on a line of its own.
std::vector<std::string> PickerLines(std::string_view cellText);

// A picked recipient line as stored in the aliases: without quotes and angle brackets.
std::string AliasEntry(std::string_view line);
