#pragma once

// The building steps of elliptic-curve integrated encryption: the sizes of one message, the
// key agreement that gives the shared secret (and, encrypting, the ephemeral point), the key
// derivation, the tag, and the masking of the message by XOR or by a block cipher. Each step
// drives toolkit objects the caller made; a failing object is reported on the caller's
// object through the context's report function (reason ZI_ECIES_REASON_PART) and its code
// returned.
//
// Byte items are Z_DATA: an item with no data and a non-zero length is allocated here from
// the context's memory, and its owner frees it (wiped).

#include "z_data.h"

#include <cstdint>

struct Z_CR;
struct Z_LIB_CTX;
struct Z_MEM;
struct Z_PKEY;

inline constexpr std::int32_t ZI_ECIES_REASON_PART = 1004;

struct ZI_ECIES_CTX {
    Z_CR* owner;  // the encryption object: failures of its parts are noted on it
    void (*report)(Z_CR* owner, Z_CR* failing, std::int32_t reason);
    Z_LIB_CTX* lib;  // makes the secret-key objects of the cipher and the MAC
    Z_MEM* mem;
    Z_PKEY* key;
    Z_CR* agree;   // key agreement with the cofactor
    Z_CR* kdf;     // key derivation
    Z_CR* cipher;  // null: the message is XORed with the derived bytes
    Z_CR* mac;
    Z_DATA sharedInfo1;  // given to the derivation
    Z_DATA sharedInfo2;  // follows the ciphertext into the tag
};

struct ZI_ECIES_SIZES {
    std::int32_t pointLength;  // 2 ceil(m / 8) + 1
    std::int32_t cipherLength;
    std::int32_t tagLength;
    std::int32_t keyLength;  // bytes of derived key that mask the message
};

// `length` is the message when encrypting and the whole input when decrypting. With a cipher
// of block b the ciphertext takes b ceil(a / b) bytes, and one whole block more when
// encrypting a message that fills its blocks (the padding block). 10022 when a decryption
// input is shorter than the point and the tag.
[[nodiscard]] int zi_ecies_sizes(ZI_ECIES_CTX* ctx, std::uint32_t length, ZI_ECIES_SIZES* sizes, bool encrypting);

// The shared secret with `peer`. Given an `ephemeral` item (encrypting), an ephemeral pair is
// made first and its point written there; without one the key's private value agrees (10008
// when the key has none). 10017 when an item is missing or the secret has no length.
[[nodiscard]] int zi_ecies_agree(ZI_ECIES_CTX* ctx, const Z_DATA* peer, Z_DATA* ephemeral, Z_DATA* secret);

// Exactly out->length bytes derived from the secret and shared information 1.
[[nodiscard]] int zi_ecies_kdf(ZI_ECIES_CTX* ctx, const Z_DATA* secret, Z_DATA* out);

// The tag over the ciphertext and shared information 2 into `tag` (the MAC's length).
[[nodiscard]] int zi_ecies_mac(ZI_ECIES_CTX* ctx, const Z_DATA* macKey, const Z_DATA* ciphertext, Z_DATA* tag);

// XOR masking over the shorter of key and input, or the cipher with the key and a zero IV;
// out->length is the capacity going in and the count written coming out.
[[nodiscard]] int zi_ecies_encrypt_data(ZI_ECIES_CTX* ctx, const Z_DATA* key, const Z_DATA* in, Z_DATA* out,
                                        bool xorMask);
[[nodiscard]] int zi_ecies_decrypt_data(ZI_ECIES_CTX* ctx, const Z_DATA* key, const Z_DATA* in, Z_DATA* out,
                                        bool xorMask);
