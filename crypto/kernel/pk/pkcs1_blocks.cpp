// MGF1 and the DigestInfo encoder.

#include "kernel/pk/pkcs1_blocks.h"

#include "asn1/der_cursor.h"
#include "base/mem.h"
#include "kernel/digest.h"
#include "kernel/mpb/mpb.h"
#include "z_data.h"

namespace {

// Masks a buffer with a hash-derived stream and builds the DER wrapper around a finished digest;
// the two entry points share no state. The masking side drives a caller-owned digest context once
// per block. The encoding side runs in two passes: lengths are summed from the innermost element
// outwards, then the bytes are laid down from the end of the buffer towards its start, so each
// header is written once its content is in place.
constexpr std::uint8_t kNull[] = {0x05, 0x00};

std::uint32_t withHeader(std::uint32_t content) { return zi_der_header_length(content) + content; }

// Writes tag and length so that they end just before `end`; returns where they start.
std::uint8_t* headerBefore(std::uint8_t* end, std::uint8_t tag, std::uint32_t length) {
    std::uint8_t* at = end - zi_der_header_length(length);
    static_cast<void>(zi_der_write_header(tag, length, at));  // the octets written are the ones measured
    return at;
}

}  // namespace

// XOR is its own inverse, so a second call with the same seed and length restores the data. The
// seed is read again for every block and so must not overlap the data. A digest failure midway
// leaves the earlier blocks already masked.
ZiStatus zi_mgf1_xor(Z_DIGEST_CTX* digest, std::uint8_t* data, std::uint32_t length, const std::uint8_t* seed,
                     std::uint32_t seedLength, std::uint8_t* work) {
    std::int32_t h = 0;
    if (ZiStatus rc = zi_digest_ctx_method_info(digest, ZI_DIGEST_INFO_DIGEST_LENGTH, &h, nullptr)) return rc;
    // A zero block size would never advance the loop, and a negative one would turn into a huge
    // unsigned count.
    if (h <= 0) return ZI_ST_BAD_LENGTH;
    const auto block = static_cast<std::uint32_t>(h);
    std::uint32_t done = 0;
    for (std::uint32_t counter = 0; done < length; ++counter) {
        const std::uint8_t c[4] = {static_cast<std::uint8_t>(counter >> 24), static_cast<std::uint8_t>(counter >> 16),
                                   static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
        ZiStatus rc = zi_digest_init(digest);
        if (!rc) rc = zi_digest_update(digest, seed, seedLength);
        if (!rc) rc = zi_digest_update(digest, c, sizeof c);
        if (!rc) rc = zi_digest_final(digest, work);
        if (rc) return rc;
        // The last block may be cut short: 70 bytes with a 32-byte digest take 32, 32 and 6.
        const std::uint32_t take = length - done < block ? length - done : block;
        for (std::uint32_t i = 0; i < take; ++i) data[done + i] ^= work[i];
        done += take;
    }
    return ZI_ST_OK;
}

ZiStatus zi_pkcs1_digest_info_encode(std::uint32_t* outLength, std::uint8_t* buffer, std::uint32_t capacity,
                                     const Z_DIGEST_METHOD* digest, const std::uint8_t* hash,
                                     std::uint32_t hashLength, std::int32_t mode) {
    // Failures before the total is known leave the length at 0.
    if (outLength != nullptr) *outLength = 0;
    if (mode != ZI_DIGEST_INFO_WITH_NULL && mode != ZI_DIGEST_INFO_WITHOUT_NULL) return ZI_MPB_ST_BAD_VALUE;
    void* oidPointer = nullptr;
    if (ZiStatus rc = zi_digest_method_info(digest, nullptr, ZI_DIGEST_INFO_OID, nullptr, &oidPointer)) return rc;
    const auto* oid = static_cast<const Z_DATA*>(oidPointer);  // the complete DER encoding
    if (oid == nullptr || oid->data == nullptr || oid->length == 0) return ZI_ST_MISSING_PART;
    const std::uint32_t parameters = mode == ZI_DIGEST_INFO_WITH_NULL ? sizeof kNull : 0;
    const std::uint32_t algorithm = oid->length + parameters;
    // With an 11-byte OID, NULL and a 32-byte hash: algorithm 13, content 15 + 34 = 49, total 51.
    const std::uint32_t content = withHeader(algorithm) + withHeader(hashLength);
    const std::uint32_t total = withHeader(content);
    if (outLength != nullptr) *outLength = total;
    if (buffer == nullptr) return ZI_ST_OK;
    if (capacity < total) return ZI_ST_BUFFER_TOO_SMALL;
    // The digest first, at its final place; then the headers in front of it.
    std::uint8_t* end = buffer + total;
    // A hash already lying at the front of the buffer would be overwritten if the headers went
    // first.
    zi_mem_move(end - hashLength, hash, hashLength);
    std::uint8_t* at = headerBefore(end - hashLength, ZI_DER_OCTET_STRING, hashLength);
    if (parameters != 0) {
        at -= parameters;
        zi_mem_copy(at, kNull, parameters);
    }
    at -= oid->length;
    zi_mem_copy(at, oid->data, oid->length);
    at = headerBefore(at, ZI_DER_SEQUENCE, algorithm);
    at = headerBefore(at, ZI_DER_SEQUENCE, content);
    // In the 51-byte example the position goes 19, 17, 15, 4, 2, 0; any other end means that
    // measuring and writing disagreed.
    return at == buffer ? ZI_ST_OK : ZI_ST_INTERNAL;
}
