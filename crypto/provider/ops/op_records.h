#pragma once

// The implementation records of the provider's operation objects, which the provider's
// type-601 items hand to crypto objects (request 1).

#include "dispatch/cr_impl.h"

// Kind 2: the generic symmetric cipher and ciphertext stealing (cipher_op.h).
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_impl;
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_cts_impl;
// Kind 2: RC4 with a 40-bit key.
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_rc4_40_impl;
// Kind 2: GCM, CCM, XTS, RC2 and the DES family (cipher_op_gcm.cpp, cipher_op_ccm.cpp,
// cipher_op_xts.cpp, cipher_op_rc2.cpp, cipher_op_des.cpp).
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_gcm_impl;
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_ccm_impl;
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_xts_impl;
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_rc2_impl;
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_des_impl;
// Kind 3: digests.
extern const ZI_CR_DIGEST_IMPL zi_digest_op_impl;
// Kind 7: HMAC.
extern const ZI_CR_MAC_IMPL zi_hmac_op_impl;
// Kind 11: AES key wrap.
extern const ZI_CR_KEYWRAP_IMPL zi_keywrap_op_impl;
// Kind 6: a digest joined to a signature scheme.
extern const ZI_CR_SIGNATURE_IMPL zi_sig_digest_op_impl;

// Key-wrap slots 7 and 8: RFC 3394 over raw bytes. In: the capacity of out; out: the bytes
// written (a null out asks for the length).
[[nodiscard]] int zi_keywrap_op_encrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                          std::uint32_t* outLength);
[[nodiscard]] int zi_keywrap_op_decrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                          std::uint32_t* outLength);

// The default provider's key codec (resource 600, subtype 100004; flag 0x80000 for the
// encoder, 0x100000 for the decoder): what the key-wrap objects turn keys into before
// wrapping and back after unwrapping. Its item's data (request 1) is this record.
inline constexpr std::int32_t ZI_RES_KEY_CODEC = 100004;
inline constexpr std::uint32_t ZI_KEY_CODEC_ENCODE = 0x80000;
inline constexpr std::uint32_t ZI_KEY_CODEC_DECODE = 0x100000;
struct ZI_CR_KEY_CODEC {
    // A null out asks for the length.
    int (*encode)(Z_CR* object, Z_SKEY* key, std::uint8_t* out, std::uint32_t* outLength);
    int (*decode)(Z_CR* object, const std::uint8_t* in, std::uint32_t length, Z_SKEY** key);
};
