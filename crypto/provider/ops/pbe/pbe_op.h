#pragma once

// The password-based cipher objects of the software provider (kind 2): the six PBES1
// ciphers (PBKDF1 and DES-CBC or 64-bit RC2-CBC) and PBES2 (PBKDF2 with an HMAC and one of
// eight CBC ciphers). Each owns a key-derivation object and an inner cipher object; its
// init derives the key (and for PBES1 the IV) from the password and initialises the inner
// cipher, through which the data then passes.

#include "dispatch/cr_impl.h"

#include <cstdint>

// The second element of a PBES1 item: its key derivation and inner cipher.
struct ZI_PROV_PBE_DATA {
    std::int32_t kdf;
    std::int32_t cipher;
    std::int32_t effectiveBits;  // RC2's effective key bits; 0 for DES
};

extern const ZI_CR_CIPHER_IMPL zi_pbes1_op_impl;
extern const ZI_CR_CIPHER_IMPL zi_pbes2_op_impl;

// The init of PBES2: a key argument is refused (the key comes from the password); the key
// length is the one set or the inner cipher's; the PRF picks the PBKDF2; the derived key
// and the caller's IV (a Z_DATA, or parameters) initialise the inner cipher, for encryption
// when `direction` is 1 and decryption otherwise.
[[nodiscard]] int zi_pbe_cipher_init(Z_CR* object, Z_SKEY* key, const void* iv, std::int32_t direction);

// Report places (the function half of the notes) and reasons of the password-based ciphers.
enum : std::int32_t {
    ZI_PBE_PLACE_PBES1_SETUP = 1801,
    ZI_PBE_PLACE_PBES1_INIT = 1802,
    ZI_PBE_PLACE_PBES1_GET = 1803,
    ZI_PBE_PLACE_PBES2_INIT = 1804,
    ZI_PBE_PLACE_PBES2_SETTINGS = 1805,
};
enum : std::int32_t {
    ZI_PBE_REASON_KEY = 1801,
    ZI_PBE_REASON_KEY_CONTEXT = 1802,
    ZI_PBE_REASON_NO_INNER = 1803,
    ZI_PBE_REASON_INNER_ERROR = 1004,
    ZI_PBE_REASON_KDF_CREATE = 1006,
    ZI_PBE_REASON_CIPHER_CREATE = 1007,
    ZI_PBE_REASON_EMPTY_PASSWORD = 1804,
    ZI_PBE_REASON_NULL_SALT = 1805,
    ZI_PBE_REASON_ZERO_COUNT = 1806,
    ZI_PBE_REASON_NO_CIPHER = 1807,
    ZI_PBE_REASON_KEY_LENGTH = 1808,
    ZI_PBE_REASON_BAD_ID = 1809,
    ZI_PBE_REASON_NO_STATE = 1810,
    ZI_PBE_REASON_NOT_RC5 = 1811,
    ZI_PBE_REASON_RC5_ROUNDS = 1812,
    ZI_PBE_REASON_RC5_WORD = 1813,
    ZI_PBE_REASON_NOT_RC2 = 1814,
    ZI_PBE_REASON_RC2_BITS = 1815,
    ZI_PBE_REASON_RC5_BLOCK = 1816,
};

// Setting ids the password-based ciphers answer.
enum : std::int32_t {
    ZI_PBE_SET_KEY_LENGTH = 30002,
    ZI_PBE_SET_PASSWORD = 30015,
    ZI_PBE_SET_SALT = 30016,
    ZI_PBE_SET_ITERATIONS = 30017,
    ZI_PBE_SET_ALL = 30018,
    ZI_PBE_SET_CIPHER = 30019,
    ZI_PBE_SET_RC2_BITS = 41001,
    ZI_PBE_SET_BUFFERING = 41003,
    ZI_PBE_SET_RC5_BLOCK = 41005,
    ZI_PBE_SET_RC5_ROUNDS = 41007,
    ZI_PBE_SET_RC5_WORD = 41009,
    ZI_PBE_SET_PADDING_TYPE = 41020,
    ZI_PBE_SET_KDF_PARAMS = 45001,
    ZI_PBE_SET_KDF_KEY_LENGTH = 45002,
    ZI_PBE_SET_PRF = 45004,
};

// The parts both kinds share: passing data through the inner cipher, and copying an inner
// object's first error with a note of its own. (Declared before the slots that use them.)
[[nodiscard]] int zi_pbe_inner_process(Z_CR* object, Z_CR* inner, bool oneShot, const std::uint8_t* in,
                                       std::uint32_t inLength, std::uint8_t* out, std::uint32_t* outLength);
[[nodiscard]] int zi_pbe_inner_final(Z_CR* object, Z_CR* inner, std::uint8_t* out, std::uint32_t* outLength);
void zi_pbe_forward_error(Z_CR* object, Z_CR* inner, std::int32_t place);
// The data slots of a password-based cipher whose state (the object's implementation state)
// holds its inner cipher in `inner`: update and final pass straight to it.
template <typename State>
struct ZiPbeDataSlots {
    static Z_CR* innerOf(Z_CR* object) { return static_cast<State*>(object->implState)->inner; }
    static int oneShot(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                       std::uint32_t* outLength) {
        return zi_pbe_inner_process(object, innerOf(object), true, in, inLength, out, outLength);
    }
    static int update(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                      std::uint32_t* outLength) {
        return zi_pbe_inner_process(object, innerOf(object), false, in, inLength, out, outLength);
    }
    static int final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength) {
        return zi_pbe_inner_final(object, innerOf(object), out, outLength);
    }
};
// A copy of an inner object in the source's own memory, or null for none.
[[nodiscard]] int zi_pbe_copy_inner(Z_CR* source, Z_CR** out);
// Makes a secret key of `keyLength` derived bytes and initialises the inner cipher with it.
[[nodiscard]] int zi_pbe_key_inner(Z_CR* object, Z_CR* inner, const std::uint8_t* key, std::uint32_t keyLength,
                                   const void* iv, std::int32_t direction, std::int32_t place);
