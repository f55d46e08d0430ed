// OAEP (RFC 8017 EME-OAEP) blocks with MGF1.

#include "kernel/pk/padding/rsa_pad.h"
#include "kernel/pk/padding/rsa_pad_ct.h"
#include "kernel/pk/pkcs1_blocks.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/digest.h"

#include <cstring>

namespace {

// Builds and opens OAEP blocks of k bytes: a zero byte, the masked seed, then the masked DB, which
// holds the label hash, zeros, an 01 byte and the message. Encoding lays out the clear parts in em
// and masks them there; decoding unmasks a copy in the reverse order. The hash context digests the
// label and the mgf context makes the masks. Decoding gathers its block checks in one mask and
// branches on it only after the message has been moved.
std::uint32_t digestLength(Z_DIGEST_CTX* ctx) {
    return ctx != nullptr && ctx->method != nullptr ? ctx->method->digestLength : 0;
}

ZiStatus labelHash(Z_DIGEST_CTX* hash, const std::uint8_t* label, std::uint32_t labelLength, std::uint8_t* out) {
    // A null label of length 0 is allowed; the digest then gets the address of a real byte.
    static const std::uint8_t kEmpty = 0;
    return zi_digest_oneshot(hash, labelLength != 0 ? label : &kEmpty, labelLength, out);
}

// Work buffers of secret bytes, from the mask generator's memory object: wiped when they go.
constexpr ZiMemBlock::Contents kSecret = ZiMemBlock::Contents::Secret;
constexpr std::uint32_t kUncleared = 0;  // every byte is written before it is read

}  // namespace

ZiStatus zi_rsa_oaep_encode(std::uint8_t* em, std::uint32_t k, const std::uint8_t* message, std::uint32_t length,
                            const std::uint8_t* label, std::uint32_t labelLength, Z_DIGEST_CTX* hash,
                            Z_DIGEST_CTX* mgf, const std::uint8_t* seed) {
    if (em == nullptr || seed == nullptr || (length != 0 && message == nullptr) || (labelLength != 0 && label == nullptr)) {
        return ZI_ST_NULL_ARG;
    }
    const std::uint32_t h = digestLength(hash);
    const std::uint32_t hm = digestLength(mgf);
    if (h == 0 || hm == 0) return ZI_ST_MISSING_PART;
    // The first test keeps the subtraction from wrapping. With k = 128 and h = 20 the longest
    // message is 86 bytes.
    if (k < 2 * h + 2 || k - 2 * h - 2 < length) return ZI_ST_BAD_LENGTH;

    std::uint8_t* maskedSeed = em + 1;
    std::uint8_t* db = em + 1 + h;
    const std::uint32_t dbLength = k - h - 1;
    em[0] = 0x00;
    ZiStatus st = labelHash(hash, label, labelLength, db);
    if (st != ZI_ST_OK) return st;
    // For k = 128, h = 20 and a 16-byte message, DB has 107 bytes: 70 zeros after the hash, 01 at
    // index 90, the message from 91.
    std::memset(db + h, 0, dbLength - h - length - 1);
    db[dbLength - length - 1] = 0x01;
    if (length != 0) std::memcpy(db + dbLength - length, message, length);
    std::memcpy(maskedSeed, seed, h);

    ZiMemBlock work(mgf->mem, kSecret);
    if (work.allocate(hm, kUncleared) != ZI_ST_OK) return ZI_ST_NO_MEMORY;
    // DB is masked from the clear seed first, then the seed from the masked DB; the decoder undoes
    // the two in the opposite order.
    st = zi_mgf1_xor(mgf, db, dbLength, maskedSeed, h, work.get<std::uint8_t>());
    if (st == ZI_ST_OK) st = zi_mgf1_xor(mgf, maskedSeed, h, db, dbLength, work.get<std::uint8_t>());
    // The block may still hold the message unmasked here.
    if (st != ZI_ST_OK) zi_mem_wipe(em, k);
    return st;
}

ZiStatus zi_rsa_oaep_decode(const std::uint8_t* em, std::uint32_t k, const std::uint8_t* label,
                            std::uint32_t labelLength, Z_DIGEST_CTX* hash, Z_DIGEST_CTX* mgf,
                            const ZI_RSA_PAD_OUTPUT& output) {
    using namespace zi_rsa_ct;
    if (em == nullptr || output.length == nullptr || (output.capacity != 0 && output.out == nullptr) ||
        (labelLength != 0 && label == nullptr)) {
        return ZI_ST_NULL_ARG;
    }
    const std::uint32_t h = digestLength(hash);
    const std::uint32_t hm = digestLength(mgf);
    if (h == 0 || hm == 0) return ZI_ST_MISSING_PART;
    // Leaves DB at least h + 1 bytes, so the scan has a byte to look at and dbLength - 1 cannot
    // wrap.
    if (k < 2 * h + 2) return ZI_ST_BAD_LENGTH;

    // Unmasking works on a copy: seed || DB, k - 1 bytes.
    const std::uint32_t dbLength = k - h - 1;
    ZiMemBlock block(mgf->mem, kSecret), work(mgf->mem, kSecret), expectedBlock(mgf->mem, kSecret);
    if (block.allocate(k - 1, kUncleared) != ZI_ST_OK || work.allocate(hm > h ? hm : h, kUncleared) != ZI_ST_OK ||
        expectedBlock.allocate(h, kUncleared) != ZI_ST_OK) {
        return ZI_ST_NO_MEMORY;
    }
    std::uint8_t* seed = block.get<std::uint8_t>();
    std::uint8_t* db = seed + h;
    const std::uint8_t* expected = expectedBlock.get<std::uint8_t>();
    std::memcpy(seed, em + 1, k - 1);
    ZiStatus st = zi_mgf1_xor(mgf, seed, h, db, dbLength, work.get<std::uint8_t>());
    if (st == ZI_ST_OK) st = zi_mgf1_xor(mgf, db, dbLength, seed, h, work.get<std::uint8_t>());
    if (st == ZI_ST_OK) st = labelHash(hash, label, labelLength, expectedBlock.get<std::uint8_t>());
    if (st != ZI_ST_OK) return st;

    // The flags are all ones or all zeros, since they are joined with ~ and &.
    std::uint32_t good = isZero(em[0]);
    // lHash' must equal lHash: every byte is compared, the differences gathered.
    std::uint32_t diff = 0;
    for (std::uint32_t i = 0; i < h; ++i) diff |= static_cast<std::uint32_t>(db[i] ^ expected[i]);
    good &= isZero(diff);
    // Then zero bytes, then 01: the first non-zero byte after lHash must be 01.
    std::uint32_t seenOne = 0;
    std::uint32_t oneIndex = 0;
    std::uint32_t badByte = 0;
    for (std::uint32_t i = h; i < dbLength; ++i) {
        const std::uint32_t zero = isZero(db[i]);
        const std::uint32_t one = isEqual(db[i], 0x01);
        oneIndex = select(~seenOne & one, i, oneIndex);
        // After the hash, 00 00 01 05 passes, while 00 05 01 sets badByte at the 05.
        badByte |= ~seenOne & ~zero & ~one;
        seenOne |= one;
    }
    // Zeros up to the end set no badByte; the missing 01 shows only in seenOne.
    good &= seenOne & ~badByte;

    // With dbLength = 107 and the 01 at 90, the length is 16 and the start 91. A bad block gets 0
    // and 106 and is shifted all the same.
    const std::uint32_t messageLength = select(good, dbLength - 1 - oneIndex, 0);
    const std::uint32_t start = select(good, oneIndex + 1, dbLength - 1);
    shiftLeft(db, dbLength, start, dbLength - 1);

    // A wrong first byte, label hash or separator ends in the same status, with output unwritten.
    if (good == 0) return ZI_ST_BAD_DATA;
    if (messageLength > output.capacity) return ZI_ST_BUFFER_TOO_SMALL;
    if (messageLength != 0) std::memcpy(output.out, db, messageLength);
    *output.length = messageLength;
    return ZI_ST_OK;
}
