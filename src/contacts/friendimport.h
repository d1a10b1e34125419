#pragma once
// The friends list after the import dialog's Save. The dialog lists the
// friends file as it was at "Read" followed by the addresses of the address
// book; the user strikes lines out and saves. Between "Read" and "Save" the
// paste panel or a list editor may have saved the file, so the dialog does not
// write its stale copy back: it applies the user's choices to the file as it
// is now.

#include <string>
#include <string_view>
#include <vector>

// One entry of the friends file written as the file holds it: between double
// quotes, every quote inside doubled.
std::string QuotedLine(std::string_view entry);

// `current` (the entries of the file now, the title record first) less one
// equal entry for each of `struckOut` (file entries the user deleted in the
// dialog; one that is gone already is passed over, and the title record always
// stays), followed by `imported` (the addresses the user kept).
// With no other save in between this is exactly the dialog's list.
std::vector<std::string> FriendsAfterImport(const std::vector<std::string>& current,
                                            const std::vector<std::string>& struckOut,
                                            const std::vector<std::string>& imported);
