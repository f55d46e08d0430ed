#pragma once

// The software provider's key-derivation objects (kind 10): PKCS #5 PBKDF1 and PBKDF2 from
// passwords, and the ANSI X9.63 KDF from a shared secret. Their items carry the record below
// as their second element.

#include "dispatch/cr_impl.h"

#include <cstdint>

// What a key-derivation item says about its algorithm.
struct ZI_PROV_KDF_DATA {
    std::int32_t algorithm;
    std::int32_t digest;         // the digest (PBKDF1, X9.63) or HMAC (PBKDF2) algorithm id
    std::int32_t type;           // ZI_KDF_TYPE_*
    std::uint32_t maximumLength; // bytes of key; 0 for X9.63
};

enum : std::int32_t {
    ZI_KDF_TYPE_PBKDF1 = 1,
    ZI_KDF_TYPE_PBKDF2 = 2,
    ZI_KDF_TYPE_X963 = 3,
};

// The parameters of a PBKDF object, in this order; also the value of setting 45001.
struct ZI_PBKDF_PARAMS {
    std::uint32_t passwordLength;
    std::uint8_t* password;
    std::uint32_t saltLength;
    std::uint8_t* salt;
    std::uint32_t iterations;
    std::uint32_t keyLength;
};

// Settings of the key-derivation objects.
enum : std::int32_t {
    ZI_KDF_SET_PASSWORD = 30015,  // Z_DATA
    ZI_KDF_SET_SALT = 30016,      // Z_DATA; X9.63: the shared information
    ZI_KDF_SET_ITERATIONS = 30017,
    ZI_KDF_SET_PARAMS = 45001,    // ZI_PBKDF_PARAMS
    ZI_KDF_SET_KEY_LENGTH = 45002,
    ZI_KDF_SET_SECRET = 45003,    // X9.63: the shared secret Z (Z_DATA)
};

extern const ZI_CR_KDF_IMPL zi_pbkdf_object;
extern const ZI_CR_KDF_IMPL zi_x963_kdf_object;
