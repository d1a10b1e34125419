#pragma once
// The e-mail addresses in vCard data (versions 2.1, 3.0 and 4.0): folded lines,
// grouped properties ("item1.EMAIL"), QUOTED-PRINTABLE and BASE64 values and
// CHARSET parameters. A damaged card is skipped and named; the others are kept.

#include <QByteArray>

#include <string>
#include <vector>

struct VCardAddresses {
    bool SawCard = false;                // at least one BEGIN:VCARD was found
    int Cards = 0;                       // cards read whole
    std::vector<std::string> Addresses;  // UTF-8, in the order of the data, not yet deduplicated
    std::vector<std::string> Problems;   // one printable line per damaged card or stray line
};

// Addresses beyond this many are left (and named once in Problems).
inline constexpr std::size_t MaxVCardAddresses = 100000;

VCardAddresses ReadVCardAddresses(const QByteArray& data);
