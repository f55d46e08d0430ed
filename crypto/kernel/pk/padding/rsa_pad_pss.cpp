// PSS (RFC 8017 EMSA-PSS) blocks with MGF1 over the message digest.

#include "kernel/pk/padding/rsa_pad.h"
#include "kernel/pk/pkcs1_blocks.h"

#include "base/secure_mem.h"
#include "kernel/digest.h"

#include <cstring>
#include <memory>

namespace {

// Builds and checks PSS signature blocks: masked DB, then H, then the trailer byte, where DB is
// zeros, an 01 byte and the salt. Encoding hashes the salt into H, writes DB and masks it in
// place; verification unmasks a copy of DB, reads the salt out of it and recomputes H. One digest
// context makes both H and the masks, so each use must finish before the next begins. topBits,
// from 1 to 8, counts the bits used in the modulus's first byte.
constexpr std::uint8_t kTrailer = 0xBC;
constexpr std::uint8_t kZeros[8] = {};

// H = Hash(8 zero bytes || mHash || salt).
ZiStatus pssHash(Z_DIGEST_CTX* hash, const std::uint8_t* mHash, std::uint32_t hashLength, const std::uint8_t* salt,
                 std::uint32_t saltLength, std::uint8_t* out) {
    ZiStatus st = zi_digest_init(hash);
    if (st == ZI_ST_OK) st = zi_digest_update(hash, kZeros, sizeof kZeros);
    if (st == ZI_ST_OK) st = zi_digest_update(hash, mHash, hashLength);
    if (st == ZI_ST_OK && saltLength != 0) st = zi_digest_update(hash, salt, saltLength);
    if (st == ZI_ST_OK) st = zi_digest_final(hash, out);
    return st;
}

// The mask of EM's first byte that keeps the bits below the modulus's length minus one.
std::uint8_t firstByteMask(std::uint32_t topBits) {
    // topBits = 8 gives 0x7F and 2 gives 0x01. For 1 the first byte of EM is used whole, as EM is
    // then one byte shorter.
    return topBits <= 1 ? 0xFF : static_cast<std::uint8_t>((1u << (topBits - 1)) - 1);
}

}  // namespace

// A 1025-bit modulus has k = 129 and topBits = 1; EM needs 1024 bits, so 128 bytes.
std::uint32_t zi_rsa_pss_em_length(std::uint32_t k, std::uint32_t topBits) { return topBits == 1 ? k - 1 : k; }

ZiStatus zi_rsa_pss_encode(std::uint8_t* block, std::uint32_t k, std::uint32_t topBits, const std::uint8_t* mHash,
                           std::uint32_t hashLength, const std::uint8_t* salt, std::uint32_t saltLength,
                           Z_DIGEST_CTX* hash) {
    if (block == nullptr || mHash == nullptr || hash == nullptr || (saltLength != 0 && salt == nullptr)) {
        return ZI_ST_NULL_ARG;
    }
    if (hash->method == nullptr || hash->method->digestLength != hashLength) return ZI_ST_BAD_LENGTH;
    if (k == 0 || topBits == 0 || topBits > 8) return ZI_ST_BAD_LENGTH;
    const std::uint32_t emLength = zi_rsa_pss_em_length(k, topBits);
    if (emLength < hashLength + 2 || emLength - hashLength - 2 < saltLength) return ZI_ST_BAD_LENGTH;

    // Gives DB its leading zeros and, when topBits is 1, the zero byte in front of EM.
    std::memset(block, 0, k);
    std::uint8_t* em = block + (k - emLength);
    const std::uint32_t dbLength = emLength - hashLength - 1;
    std::uint8_t* db = em;
    std::uint8_t* h = em + dbLength;
    ZiStatus st = pssHash(hash, mHash, hashLength, salt, saltLength, h);
    if (st != ZI_ST_OK) return st;
    // With a 128-byte EM and 20 bytes each of hash and salt, DB has 107 bytes: 01 at index 86, the
    // salt from 87.
    db[dbLength - saltLength - 1] = 0x01;
    if (saltLength != 0) std::memcpy(db + dbLength - saltLength, salt, saltLength);
    std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[hashLength]);
    if (!work) return ZI_ST_NO_MEMORY;
    st = zi_mgf1_xor(hash, db, dbLength, h, hashLength, work.get());
    if (st != ZI_ST_OK) return st;
    // Masking may have set the top bits; clearing them afterwards keeps the block below the
    // modulus.
    em[0] &= firstByteMask(topBits);
    em[emLength - 1] = kTrailer;
    return ZI_ST_OK;
}

ZiStatus zi_rsa_pss_verify(const std::uint8_t* block, std::uint32_t k, std::uint32_t topBits,
                           const std::uint8_t* mHash, std::uint32_t hashLength, Z_DIGEST_CTX* hash, bool* valid) {
    if (block == nullptr || mHash == nullptr || hash == nullptr || valid == nullptr) return ZI_ST_NULL_ARG;
    *valid = false;
    if (hash->method == nullptr || hash->method->digestLength != hashLength) return ZI_ST_BAD_LENGTH;
    if (k == 0 || topBits == 0 || topBits > 8) return ZI_ST_BAD_LENGTH;
    const std::uint32_t emLength = zi_rsa_pss_em_length(k, topBits);
    if (emLength < hashLength + 2) return ZI_ST_BAD_DATA;
    if (block[k - 1] != kTrailer) return ZI_ST_BAD_DATA;
    const std::uint8_t* em = block + (k - emLength);
    const std::uint8_t keep = firstByteMask(topBits);
    if (emLength == k && (em[0] & static_cast<std::uint8_t>(~keep)) != 0) return ZI_ST_BAD_DATA;

    const std::uint32_t dbLength = emLength - hashLength - 1;
    const std::uint8_t* h = em + dbLength;
    std::unique_ptr<std::uint8_t[]> db(new (std::nothrow) std::uint8_t[dbLength]);
    std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[hashLength]);
    if (!db || !work) return ZI_ST_NO_MEMORY;
    std::memcpy(db.get(), em, dbLength);
    ZiStatus st = zi_mgf1_xor(hash, db.get(), dbLength, h, hashLength, work.get());
    if (st != ZI_ST_OK) return st;
    // Unmasking fills the cleared top bits with mask bits, and the search for the 01 would stop at
    // them.
    db[0] &= keep;
    std::uint32_t i = 0;
    while (i < dbLength && db[i] == 0) ++i;
    if (i == dbLength || db[i] != 0x01) return ZI_ST_BAD_DATA;
    const std::uint8_t* salt = db.get() + i + 1;
    // The salt's length is not passed in: it follows from where the 01 stands, and may be 0.
    const std::uint32_t saltLength = dbLength - i - 1;
    st = pssHash(hash, mHash, hashLength, salt, saltLength, work.get());
    if (st != ZI_ST_OK) return st;
    *valid = zi_mem_equal_ct(work.get(), h, hashLength);
    // A different H gives ZI_ST_OK with *valid false; ZI_ST_BAD_DATA means that the block has the
    // wrong form.
    return ZI_ST_OK;
}
