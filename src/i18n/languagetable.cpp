#include "i18n/languagetable.h"

LanguageTable::LanguageTable() : texts_(RowCount) {
    table_.Separator = ',';
    table_.Quote = '"';
}

bool LanguageTable::LoadCsv(const std::string& path) {
    const bool ok = table_.LoadCsv(path);
    loaded_ = loaded_ || ok;
    return ok;
}

void LanguageTable::Setlang() {
    for (int n = 1; n <= RowCount; ++n) {
        if (n == UnreadRow) continue;
        // A failed GoToRecord keeps the current record, which is how rows past
        // the end of a short file take the text of its last record.
        table_.GoToRecord(n);
        texts_[n - 1] = table_.GetFieldValue("Text");
    }
}

std::string LanguageTable::LanguageText(int n) const {
    if (n < 1 || n > RowCount) return {};
    return texts_[n - 1];
}
