#pragma once

// Outside oracles for the block ciphers beyond AES and for the combined modes: OpenSSL's EVP
// by cipher name (the legacy provider loaded for DES, triple DES and RC2), nettle for RC2 with
// effective key bits, and the cipher records of this toolkit grouped by cipher.

#include "z_data.h"
#include "harness/Bytes.h"
#include "kernel/cipher.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zel::test {

enum class PlainMode { Ecb, Cbc, Cfb, Ofb };
const char* plainModeName(PlainMode mode);

// One cipher's records in the four plain modes, its key lengths, and how OpenSSL names it.
struct BlockCipher {
    std::string name;
    const Z_CIPHER_METHOD* ecb;
    const Z_CIPHER_METHOD* cbc;
    const Z_CIPHER_METHOD* cfb;
    const Z_CIPHER_METHOD* ofb;
    unsigned blockSize;
    std::vector<std::size_t> keyLengths;
    // OpenSSL's name for a key length and mode ("DES-EDE3-CBC", "CAMELLIA-128-OFB", ...).
    std::string (*opensslName)(std::size_t keyLength, PlainMode mode);
    const Z_CIPHER_METHOD* record(PlainMode mode) const;
};
inline void PrintTo(const BlockCipher& c, std::ostream* os) { *os << c.name; }

// DES, triple DES, Camellia, RC2 (with 1024 effective bits: OpenSSL's default for the key
// length), each with every mode.
std::vector<BlockCipher> opensslComparableCiphers();

// OpenSSL's EVP by name, padding off; rc2Bits sets RC2's effective key bits when not 0.
Bytes opensslCipher(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt,
                    int rc2Bits = 0);

// nettle's RC2 in ECB: effectiveBits 0 means 1024.
Bytes nettleRc2Ecb(const Bytes& key, unsigned effectiveBits, const Bytes& data, bool encrypt);

}  // namespace zel::test
