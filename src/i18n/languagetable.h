#pragma once
// LanguageTable: the language file loaded last and the interface texts taken
// from it. A language file is installation data: it is read, never written.

#include "i18n/textids.h"
#include "tables/tmlb2.h"

#include <string>
#include <vector>

class LanguageTable {
public:
    static constexpr int RowCount = 324;  // language texts 1 to 324
    static constexpr int UnreadRow = 74;  // never read; its text stays empty

    LanguageTable();

    // Reads a language file. When it cannot be read the table keeps what it
    // held, so applying it again shows the previous language.
    bool LoadCsv(const std::string& path);

    // True once a language file has been read.
    bool IsLoaded() const { return loaded_; }

    // Takes rows 1 to 221 from the table as the current interface texts.
    // A row past the end of a short file repeats the last record's text; a
    // file without a "Text" field gives empty texts.
    void Setlang();

    // Language text n as stored bytes: empty before the first Setlang and for
    // any n outside 1..221.
    std::string LanguageText(int n) const;
    std::string LanguageText(TextId id) const { return LanguageText(Row(id)); }

    const TMlb2& Table() const { return table_; }

private:
    TMlb2 table_;
    std::vector<std::string> texts_;
    bool loaded_ = false;
};
