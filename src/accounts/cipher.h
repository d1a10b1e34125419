#pragma once
// The password cipher of users.csv: PC1 with a 256-bit key, written as letters.
//
// This is an obfuscation with a key every installation shares, not protection:
// users.csv itself is kept readable by its owner only. Stored files depend on
// every detail below (including the signed second byte of each key word), so
// it must never change.

#include <string>
#include <string_view>

// The key and the 32 filler bytes come from the installation settings.
struct CipherKeys {
    std::string Key;     // only its first 32 bytes are used
    std::string Filler;  // exactly 32 bytes
};

std::string encryptMe(std::string_view plain, const CipherKeys& keys);
std::string decryptMe(std::string_view letters, const CipherKeys& keys);
