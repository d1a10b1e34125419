// The vCard reader on arbitrary bytes: every address it keeps could be a mail
// address (valid UTF-8, an '@', no control byte, bounded), every problem line
// is printable and the counts stay within their bounds.
#include "contacts/vcard.h"

#include "contacts/addresstext.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const VCardAddresses read = ReadVCardAddresses(bytes);
    if (read.Cards > 0 && !read.SawCard) std::abort();
    if (read.Addresses.size() > MaxVCardAddresses) std::abort();
    if (read.Problems.size() > 51) std::abort();
    for (const std::string& problem : read.Problems)
        for (const char c : problem)
            if (static_cast<unsigned char>(c) < 0x20) std::abort();
    for (const std::string& address : read.Addresses) {
        if (address.empty() || address.size() > MaxAddressBytes) std::abort();
        if (address.find('@') == std::string::npos) std::abort();
        for (const char c : address)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
        const QByteArray utf8 = QByteArray::fromStdString(address);
        if (QString::fromUtf8(utf8).toUtf8() != utf8) std::abort();
    }
    return 0;
}
