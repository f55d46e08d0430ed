/*
 * Wraps and unwraps key data with a block cipher in ECB mode, through a method table that the
 * encoding object calls. Both directions first have prepareInner build and key the inner cipher
 * context kept in the object's state, then make six passes over the 8-byte blocks, mixing a step
 * counter into a running check value. Wrapping puts that value in front of the output; unwrapping
 * runs the steps backwards and compares the value with the initial one. The cipher and key must be
 * set on the object beforehand.
 */
#include "kernel/keywrap/keywrap.h"

#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/cipher.h"
#include "kernel/keywrap/pk_encoding.h"

#include <cstring>

namespace {

constexpr std::uint8_t kDefaultIv[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};

Z_CIPHER_CTX** innerOf(Z_PK_ENCODING* object) { return static_cast<Z_CIPHER_CTX**>(object->state); }

ZiStatus keywrapInit(Z_PK_ENCODING* object) {
    *innerOf(object) = nullptr;
    // When the method names no inner algorithm, the cipher has to come from
    // zi_pk_encoding_set_cipher, or prepareInner refuses to run.
    if (object->method->innerAlgorithm != nullptr) object->innerCipher = object->method->innerAlgorithm();
    return ZI_ST_OK;
}

ZiStatus keywrapCleanup(Z_PK_ENCODING* object) {
    if (object->state == nullptr) return ZI_ST_OK;
    zi_release_done(zi_cipher_ctx_free(*innerOf(object)));
    *innerOf(object) = nullptr;
    return ZI_ST_OK;
}

// Accepts every id with success and writes nothing to the output pointer.
ZiStatus keywrapControl(const Z_KEYWRAP_METHOD*, Z_PK_ENCODING*, std::int32_t, void*, void**) { return ZI_ST_OK; }

// Builds (when needed) and keys the inner AES-ECB context; yields the initial value.
ZiStatus prepareInner(Z_PK_ENCODING* object, std::uint32_t direction, const std::uint8_t** iv) {
    if (object->state == nullptr || object->mem == nullptr) return ZI_ST_NOT_READY;
    Z_CIPHER_CTX** inner = innerOf(object);
    // A cipher change sets recreate, so a context built for the earlier cipher is not used with
    // the new one.
    if (object->recreate == 1 || *inner == nullptr) {
        const Z_CIPHER_METHOD* cipher = object->innerCipher;
        // The wrap joins an 8-byte check value and an 8-byte data block into one cipher block, so
        // only a 16-byte ECB cipher fits.
        if (cipher == nullptr || !(cipher->flags & ZI_CIPHER_MODE_ECB) || cipher->blockSize != 16) {
            return ZI_ST_WRONG_INNER_CIPHER;
        }
        ZiStatus rc = zi_cipher_ctx_new(inner, cipher, object->mem);
        if (rc != ZI_ST_OK) return rc;
    }
    // A value set on the object replaces the default initial value; it must be exactly 8 bytes,
    // and both directions need the same one.
    if (object->value != nullptr) {
        if (object->valueLength != 8) return ZI_ST_BAD_PARAMETER;
        *iv = object->value;
    } else {
        *iv = kDefaultIv;
    }
    std::int32_t minKey = 0;
    // Without the inner cipher's shortest key no key length can be judged.
    if (ZiStatus rc = zi_cipher_method_info(nullptr, *inner, ZI_CIPHER_INFO_MIN_KEY, &minKey, nullptr, nullptr)) {
        return rc;
    }
    if (object->key == nullptr || object->keyLength < static_cast<std::uint32_t>(minKey)) {
        return ZI_ST_KEY_MISSING;
    }
    ZiStatus rc = zi_cipher_ctx_set_key(*inner, object->key, object->keyLength, direction, 0);
    // A length the cipher rejects is reported like an absent key, so callers see one status for an
    // unusable key.
    return rc == ZI_ST_BAD_LENGTH ? ZI_ST_KEY_MISSING : rc;
}

// XORs the counter, big-endian, into the low half of the 8-byte check value. The high half stays
// as it is because the counter fits 32 bits.
void xorCounter(std::uint8_t a[8], std::uint32_t t) {
    a[4] ^= static_cast<std::uint8_t>(t >> 24);
    a[5] ^= static_cast<std::uint8_t>(t >> 16);
    a[6] ^= static_cast<std::uint8_t>(t >> 8);
    a[7] ^= static_cast<std::uint8_t>(t);
}

ZiStatus keywrapEncode(Z_PK_ENCODING* object, std::uint8_t* out, std::uint32_t* outLength,
                       std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength) {
    // The upper limit keeps inLength + 8 within 32 bits, and also the highest counter, six times
    // the number of blocks.
    if (inLength % 8 != 0 || inLength < 8 || inLength > 0xFFFFFFF0u) return ZI_ST_BAD_LENGTH;
    if (outLength == nullptr) return ZI_ST_NULL_ARG;
    // A null output is a length query, answered without needing a key or cipher.
    if (out == nullptr) {
        *outLength = inLength + 8;
        return ZI_ST_OK;
    }
    if (capacity < 16 || capacity < inLength + 8) return ZI_ST_BUFFER_TOO_SMALL;
    const std::uint8_t* iv = nullptr;
    ZiStatus rc = prepareInner(object, 1, &iv);
    if (rc != ZI_ST_OK) return rc;

    const std::uint32_t n = inLength / 8;
    std::uint8_t* r = out + 8;  // R(1..n) live in the output from the start
    // memmove lets the input overlap the output, for example when a buffer is wrapped in place.
    std::memmove(r, in, inLength);
    std::uint8_t block[16];
    std::memcpy(block, iv, 8);  // A
    for (std::uint32_t j = 0; j <= 5; ++j) {
        for (std::uint32_t i = 1; i <= n; ++i) {
            std::memcpy(block + 8, r + 8 * (i - 1), 8);
            rc = zi_cipher_ctx_update(*innerOf(object), block, block, 16);
            if (rc != ZI_ST_OK) {
                zi_mem_wipe(block, sizeof block);
                return rc;
            }
            // The counter runs on across passes: 16 input bytes make n = 2, so it goes 1, 2 in the
            // first pass and 11, 12 in the last.
            xorCounter(block, n * j + i);
            std::memcpy(r + 8 * (i - 1), block + 8, 8);
        }
    }
    std::memcpy(out, block, 8);
    zi_mem_wipe(block, sizeof block);
    *outLength = inLength + 8;
    return ZI_ST_OK;
}

// Success means only that the steps ran. A wrong key or altered data still returns ZI_ST_OK with
// the output filled in, and shows up as integrity 0.
ZiStatus keywrapDecode(Z_PK_ENCODING* object, std::uint8_t* out, std::uint32_t* outLength,
                       std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength,
                       int* integrity) {
    if (inLength % 8 != 0 || inLength < 16) return ZI_ST_BAD_LENGTH;
    if (outLength == nullptr) return ZI_ST_NULL_ARG;
    if (out == nullptr) {
        *outLength = inLength - 8;
        return ZI_ST_OK;
    }
    if (capacity < 8 || inLength - 8 > capacity) return ZI_ST_BUFFER_TOO_SMALL;
    if (integrity == nullptr) return ZI_ST_NULL_ARG;
    const std::uint8_t* iv = nullptr;
    ZiStatus rc = prepareInner(object, 0, &iv);
    if (rc != ZI_ST_OK) return rc;

    const std::uint32_t n = inLength / 8 - 1;
    std::uint8_t a[8];
    // The check value is saved before the move, which overwrites it when unwrapping in place.
    std::memcpy(a, in, 8);
    std::memmove(out, in + 8, inLength - 8);
    std::uint8_t block[16];
    // Undoes the wrap in exact reverse, so the counter is XORed in before the cipher call. For 24
    // input bytes n is 2 and the counter falls from 12 to 1.
    for (std::uint32_t j = 6; j-- > 0;) {
        for (std::uint32_t i = n; i >= 1; --i) {
            std::memcpy(block, a, 8);
            xorCounter(block, n * j + i);
            std::memcpy(block + 8, out + 8 * (i - 1), 8);
            rc = zi_cipher_ctx_update(*innerOf(object), block, block, 16);
            if (rc != ZI_ST_OK) {
                zi_mem_wipe(block, sizeof block);
                // A cipher failure midway leaves partly unwrapped key data in the output, so it is
                // cleared.
                zi_mem_wipe(out, inLength - 8);
                return rc;
            }
            std::memcpy(a, block, 8);
            std::memcpy(out + 8 * (i - 1), block + 8, 8);
        }
    }
    *integrity = zi_mem_equal_ct(a, iv, 8) ? 1 : 0;
    zi_mem_wipe(block, sizeof block);
    *outLength = inLength - 8;
    return ZI_ST_OK;
}

// 2.16.840.1.101.3.4.1.5
constexpr std::uint8_t kKeywrapOid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                                        0x03, 0x04, 0x01, 0x05};

constexpr Z_KEYWRAP_METHOD kKeywrap = {
    "rfc3394 aeskw", sizeof kKeywrapOid, kKeywrapOid,
    keywrapInit, keywrapEncode, keywrapDecode, keywrapControl, keywrapCleanup,
    16, 8, 0x200, nullptr,
};

}  // namespace

const Z_KEYWRAP_METHOD* zi_keywrap_method() { return &kKeywrap; }
