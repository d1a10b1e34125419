// The table reader on arbitrary bytes: parse, write back, parse again.
#include "tables/tmlb2.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TMlb2 table;
    table.Separator = ',';
    table.ParseCsv(bytes);
    for (int n = 1; n <= table.RecordCount(); ++n)
        for (int i = 1; i <= table.FieldCount(); ++i)
            (void)table.Value(i, n);
    // A save writes every field of every record: a short file with a wide
    // header line and many lines would make gigabytes here and say nothing new.
    if (static_cast<long long>(table.RecordCount()) * table.FieldCount() > 100000) return 0;
    const std::string written = table.ToCsv();
    TMlb2 again;
    again.Separator = ',';
    again.ParseCsv(written);
    return 0;
}
