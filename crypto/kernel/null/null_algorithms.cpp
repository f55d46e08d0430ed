/*
 * Supplies a cipher and a digest that do no cryptography, as two constant method tables that the
 * getters at the end hand out by pointer. The cipher's key setup and reset accept their arguments
 * and touch nothing, so its update is a plain byte copy whatever the key. The digest joins a
 * framing and a core whose steps report success without reading input or writing output.
 */
#include "kernel/null/null_algorithms.h"

#include "kernel/cipher.h"
#include "kernel/digest.h"
#include "kernel/state_fields.h"

#include <cstddef>
#include <cstring>

namespace {

ZiStatus nullKeySetup(Z_CIPHER_CTX*, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t) {
    return ZI_ST_OK;
}

int nullDirection(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t, std::uint32_t,
                  std::uint32_t flags) {
    return (flags & 0x8) ? 1 : 0;
}

ZiStatus nullReset(Z_CIPHER_CTX*, void*, std::uint32_t) { return ZI_ST_OK; }

ZiStatus nullUpdate(Z_CIPHER_CTX*, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                    void*) {
    // An in-place call needs no copy. memmove, unlike memcpy, allows the two ranges to overlap,
    // and a call of length 0 never hands its pointers on.
    if (out != in && length != 0) std::memmove(out, in, length);
    return ZI_ST_OK;
}

constexpr std::uint32_t kNullCipherDescriptor[] = {
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(Z_CIPHER_CTX, status), 1),
    0,
};

constexpr std::uint8_t kNullCipherOid[] = {0x06, 0x02, 0x29, 0x01};

constexpr Z_CIPHER_METHOD kNullCipher = {
    "cipher-null C", sizeof kNullCipherOid, kNullCipherOid,
    32, 8, 0,  // key lengths: maximum, default, minimum (a key of length 0 is accepted)
    1, 0, 0, 0, 1,
    nullDirection, nullptr, nullKeySetup, nullReset, nullUpdate, nullptr, nullptr, nullptr,
    ZI_CIPHER_EXPORTABLE, nullptr, kNullCipherDescriptor, nullptr,
};

ZiStatus nullFramingInit(Z_DIGEST_CTX*, std::uint32_t) { return ZI_ST_OK; }
ZiStatus nullFramingUpdate(Z_DIGEST_CTX*, const std::uint8_t*, std::uint32_t) { return ZI_ST_OK; }
ZiStatus nullFramingFinal(Z_DIGEST_CTX*, std::uint8_t*) { return ZI_ST_OK; }
ZiStatus nullCoreInit(void*, std::uint32_t) { return ZI_ST_OK; }
ZiStatus nullCoreCompress(void*, const std::uint8_t*, std::uint32_t) { return ZI_ST_OK; }
// Leaves the output buffer as it was, in keeping with the digest length of 0 in kNullDigest, so a
// caller must not expect bytes there.
ZiStatus nullCoreOutput(void*, std::uint8_t*) { return ZI_ST_OK; }

constexpr std::uint32_t kEmptyDescriptor[] = {0};

constexpr Z_DIGEST_FRAMING kNullFraming = {
    nullFramingInit, nullFramingUpdate, nullFramingFinal, nullptr, kEmptyDescriptor, 0,
};
constexpr Z_DIGEST_CORE kNullCore = {
    nullCoreInit, nullCoreCompress, nullCoreOutput, nullptr, nullptr, 4, kEmptyDescriptor,
};

constexpr std::uint8_t kNullDigestOid[] = {0x06, 0x02, 0x29, 0x04};

constexpr Z_DIGEST_METHOD kNullDigest = {
    "digest-null C", sizeof kNullDigestOid, kNullDigestOid,
    0, 0, 1,  // digest length, key length hint, block length
    &kNullFraming, &kNullCore, nullptr,
    2, ZI_DIGEST_EXPORTABLE | ZI_DIGEST_RAW_COPY,
};

}  // namespace

const Z_CIPHER_METHOD* zi_method_cipher_null() { return &kNullCipher; }
const Z_DIGEST_METHOD* zi_method_digest_null() { return &kNullDigest; }
