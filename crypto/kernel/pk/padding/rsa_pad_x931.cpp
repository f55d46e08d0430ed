// ANSI X9.31 signature blocks.

#include "kernel/pk/padding/rsa_pad.h"

#include "base/secure_mem.h"

#include <cstring>

namespace {

// Builds and checks X9.31 signature blocks: a header byte, optional filling, the hash, a byte for
// the digest's number and a closing byte. The number comes from matching the digest's encoded
// object identifier. Encoding fills exactly k bytes; verification walks the filling to find where
// the hash starts and then compares it with the one given.
constexpr std::uint8_t kShortHeader = 0x6A;  // the hash follows at once
constexpr std::uint8_t kLongHeader = 0x6B;   // 0xBB bytes, then 0xBA, then the hash
constexpr std::uint8_t kFill = 0xBB;
constexpr std::uint8_t kFillEnd = 0xBA;
constexpr std::uint8_t kTrailerBase = 0x30;
constexpr std::uint8_t kTrailerEnd = 0xCC;
constexpr std::uint32_t kMinBlock = 128;

// The contents of the digests' object identifiers (after tag and length).
constexpr std::uint8_t kOidSha1[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
constexpr std::uint8_t kOidSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr std::uint8_t kOidSha384[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
constexpr std::uint8_t kOidSha512[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};

bool oidIs(const std::uint8_t* oid, std::uint32_t length, const std::uint8_t* contents, std::uint32_t contentsLength) {
    // The length is tested first, so the reads stay inside oid. SHA-256 needs 11 bytes: tag,
    // length and nine of contents.
    return length == contentsLength + 2 && oid[0] == 0x06 && oid[1] == contentsLength &&
           std::memcmp(oid + 2, contents, contentsLength) == 0;
}

}  // namespace

std::uint8_t zi_rsa_x931_hash_id(const std::uint8_t* oid, std::uint32_t oidLength) {
    if (oid == nullptr) return 0;
    if (oidIs(oid, oidLength, kOidSha1, sizeof kOidSha1)) return ZI_X931_HASH_SHA1;
    if (oidIs(oid, oidLength, kOidSha256, sizeof kOidSha256)) return ZI_X931_HASH_SHA256;
    if (oidIs(oid, oidLength, kOidSha512, sizeof kOidSha512)) return ZI_X931_HASH_SHA512;
    if (oidIs(oid, oidLength, kOidSha384, sizeof kOidSha384)) return ZI_X931_HASH_SHA384;
    return 0;
}

ZiStatus zi_rsa_x931_encode(std::uint8_t* block, std::uint32_t k, std::uint8_t hashId, const std::uint8_t* hash,
                            std::uint32_t hashLength) {
    if (block == nullptr || (hashLength != 0 && hash == nullptr)) return ZI_ST_NULL_ARG;
    if (k < kMinBlock || k - 3 < hashLength) return ZI_ST_BAD_LENGTH;
    std::uint32_t at = 0;
    // With only three bytes besides the hash there is no room for the byte that ends the filling.
    if (k == hashLength + 3) {
        block[at++] = kShortHeader;
    } else {
        block[at++] = kLongHeader;
        // For k = 128 and a 20-byte hash this is 104: one header byte, 104 of filling, its end
        // byte, the hash and two trailer bytes.
        const std::uint32_t fill = k - hashLength - 4;
        std::memset(block + at, kFill, fill);
        at += fill;
        block[at++] = kFillEnd;
    }
    if (hashLength != 0) std::memcpy(block + at, hash, hashLength);
    at += hashLength;
    block[at++] = static_cast<std::uint8_t>(kTrailerBase + hashId);
    block[at] = kTrailerEnd;
    return ZI_ST_OK;
}

ZiStatus zi_rsa_x931_verify(const std::uint8_t* block, std::uint32_t k, std::uint8_t hashId, const std::uint8_t* hash,
                            std::uint32_t hashLength, bool* valid) {
    if (block == nullptr || valid == nullptr || (hashLength != 0 && hash == nullptr)) return ZI_ST_NULL_ARG;
    *valid = false;
    if (k < 4) return ZI_ST_BAD_DATA;
    if (block[k - 1] != kTrailerEnd || block[k - 2] != kTrailerBase + hashId) return ZI_ST_BAD_DATA;
    std::uint32_t at = 1;
    if (block[0] == kLongHeader) {
        while (at < k - 2 && block[at] == kFill) ++at;
        // Reaching the trailer means that the filling never ended. Filling of no bytes passes, as
        // the encoder writes none when k = hashLength + 4.
        if (at == k - 2 || block[at] != kFillEnd) return ZI_ST_BAD_DATA;
        ++at;
    } else if (block[0] != kShortHeader) {
        return ZI_ST_BAD_DATA;
    }
    // The hash must reach exactly to the trailer, which also keeps the comparison inside the
    // block: k = 128 and at = 106 allow only 20 bytes.
    if (k - 2 - at != hashLength) return ZI_ST_BAD_DATA;
    *valid = hashLength == 0 || zi_mem_equal_ct(block + at, hash, hashLength);
    // The status tells only that the block is well formed; the match is in *valid.
    return ZI_ST_OK;
}
