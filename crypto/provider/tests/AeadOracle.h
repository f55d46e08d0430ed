#pragma once

// OpenSSL's libcrypto as the oracle of the GCM, CCM, XTS and legacy block-cipher objects:
// whole messages through EVP by cipher name, with the legacy provider loaded beside the
// default one for DES, triple DES and RC2.

#include "harness/Bytes.h"

#include <cstdint>
#include <string>

namespace ops_test {

using zel::test::Bytes;

struct Sealed {
    Bytes ciphertext;
    Bytes tag;
};

// AES-GCM with a tag of 16 bytes ("AES-128-GCM", ...); any IV length.
Sealed evpGcmSeal(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& plain);

// AES-CCM ("AES-128-CCM", ...) with a tag of `tagLength` bytes; the nonce has 15 - L bytes.
Sealed evpCcmSeal(const std::string& name, const Bytes& key, const Bytes& nonce, std::size_t tagLength,
                  const Bytes& aad, const Bytes& plain);

// One XTS data unit ("AES-128-XTS", "AES-256-XTS") with its 16-byte tweak.
Bytes evpXtsUnit(const std::string& name, bool encrypt, const Bytes& key, const Bytes& tweak, const Bytes& unit);

// Any EVP cipher by name, padding on or off; rc2Bits sets RC2's effective key bits when not 0.
Bytes evpByName(const std::string& name, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& data,
                bool padding, unsigned rc2Bits = 0);

}  // namespace ops_test
