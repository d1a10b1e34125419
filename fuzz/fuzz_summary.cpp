// The header summary and the date conversion on arbitrary saved mails.
#include "mailbox/summary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A converted date is "No date" or exactly yyyy-mm-dd with a year from 2000 on.
bool WellFormedDate(const std::string& date) {
    if (date == "No date") return true;
    if (date.size() != 10 || date[0] != '2' || date[4] != '-' || date[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!IsDigit(date[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const MailSummary summary = SummarizeSavedMail(bytes, 1, "");
    if (!WellFormedDate(summary.MailDate)) std::abort();

    // The first line as a Date line on its own, with and without a month carried over.
    const std::string line(bytes.substr(0, bytes.find('\n')));
    for (const char* before : {"", "07"}) {
        std::string month = before;
        if (!WellFormedDate(ConvertMailDate(line, month))) std::abort();
    }
    return 0;
}
