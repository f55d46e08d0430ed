// The PKCS #12 key derivation (RFC 7292, appendix B.2) over a digest object of the context.

#include "objects/pbe/key_pbe.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_cr.h"

#include <cstdint>
#include <cstring>

namespace {

// v: the block of the derivation, 64 octets for every digest the schemes use.
constexpr std::uint32_t kBlock = 64;
constexpr std::int32_t kDigestLengthInfo = 44002;
// Salt and password are each repeated to whole blocks; this keeps every size in 32 bits.
constexpr std::uint32_t kLongestInput = 1u << 24;

// Rounds up to a multiple of 64: 1 gives 64, 64 stays 64, 65 gives 128. A length of 0 stays 0, so
// an empty salt or password adds no block at all.
std::uint32_t wholeBlocks(std::uint32_t length) { return kBlock * ((length + kBlock - 1) / kBlock); }

// `length` octets (a multiple of the block) repeating `source`.
void repeatInto(std::uint8_t* out, std::uint32_t length, const std::uint8_t* source, std::uint32_t sourceLength) {
    // The last repetition is cut where the output ends: a 20-octet digest fills 64 octets with
    // three copies and its first 4 octets. `sourceLength` must not be 0, as the modulo would
    // divide by it; callers skip empty parts.
    for (std::uint32_t i = 0; i < length; ++i) out[i] = source[i % sourceLength];
}

// I_j = (I_j + B + 1) mod 2^512 for each block I_j of I, big-endian.
void addToEachBlock(std::uint8_t* input, std::uint32_t inputLength, const std::uint8_t* b) {
    for (std::uint32_t j = 0; j < inputLength; j += kBlock) {
        // Starting at 1 supplies the "+ 1" of the formula. The carry left after the top octet is
        // dropped here when the next block begins, which gives the reduction mod 2^512.
        std::uint32_t carry = 1;
        for (std::uint32_t k = kBlock; k-- > 0;) {
            // Octets 0xFF and 0x01 in last place make 1 + 255 + 1 = 257: 0x01 is stored and 1
            // carried on.
            carry += static_cast<std::uint32_t>(input[j + k]) + b[k];
            input[j + k] = static_cast<std::uint8_t>(carry);
            carry >>= 8;
        }
    }
}

}  // namespace

int zi_key_pkcs12_kdf(Z_CR_CTX* ctx, std::uint8_t* out, const Z_DATA* password, const Z_DATA* salt,
                      std::int32_t iterations, std::int32_t outLength, std::uint8_t id, std::int32_t digest) {
    if (ctx == nullptr || out == nullptr || password == nullptr || salt == nullptr) return Z_ERR_NULL_ARG;
    if ((password->length != 0 && password->data == nullptr) || (salt->length != 0 && salt->data == nullptr)) {
        return Z_ERR_NULL_ARG;
    }
    if (outLength < 0) return Z_ERR_BAD_LENGTH;
    if (password->length > kLongestInput || salt->length > kLongestInput) return Z_ERR_BAD_LENGTH;

    ZEL::UniquePtr<Z_CR> hash;
    int rc = Z_CR_new(ctx, Z_CR_KIND_DIGEST, digest, 0, hash.out());
    if (rc != 0) return rc;
    rc = Z_CR_digest_init(hash.get());
    if (rc != 0) return rc;
    std::int32_t u = 0;
    rc = Z_CR_get_info(hash.get(), kDigestLengthInfo, &u);
    if (rc != 0) return rc;
    // A length of 0 would never shorten `remaining` in the loop below.
    if (u <= 0 || static_cast<std::uint32_t>(u) > kBlock) return Z_ERR_NOT_SUPPORTED;
    const auto digestLength = static_cast<std::uint32_t>(u);

    const std::uint32_t saltPart = wholeBlocks(salt->length);
    const std::uint32_t passwordPart = wholeBlocks(password->length);
    const std::uint32_t inputLength = saltPart + passwordPart;

    Z_MEM* mem = nullptr;
    rc = Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_MEM, &mem);
    if (rc != 0) return rc;
    // The working buffer D || I || A || B, wiped and freed on every way out.
    ZiMemBlock work(mem, ZiMemBlock::Contents::Secret);
    if (work.allocate(kBlock + inputLength + digestLength + kBlock) != ZI_ST_OK) return Z_ERR_ALLOC_FAILURE;
    std::uint8_t* d = work.get<std::uint8_t>();
    std::uint8_t* input = d + kBlock;
    std::uint8_t* a = input + inputLength;
    std::uint8_t* b = a + digestLength;

    std::memset(d, id, kBlock);
    if (saltPart != 0) repeatInto(input, saltPart, salt->data, salt->length);
    if (passwordPart != 0) repeatInto(input + saltPart, passwordPart, password->data, password->length);

    // A count of 0 or below is treated as 1.
    const std::int32_t rounds = iterations > 1 ? iterations : 1;
    auto remaining = static_cast<std::uint32_t>(outLength);
    std::uint32_t written = 0;
    while (remaining > 0) {
        std::uint32_t length = digestLength;
        rc = Z_CR_digest(hash.get(), d, kBlock + inputLength, a, &length);
        for (std::int32_t i = 1; rc == 0 && i < rounds; ++i) {
            length = digestLength;
            rc = Z_CR_digest(hash.get(), a, digestLength, a, &length);
        }
        if (rc != 0) {
            // Earlier passes may already have copied key octets to `out`, so the whole output is
            // wiped, not just the current part.
            zi_mem_wipe(out, static_cast<std::size_t>(outLength));
            return rc;
        }
        // The last block is cut to fit: 24 octets from a 20-octet digest take 20, then 4.
        const std::uint32_t taken = remaining < digestLength ? remaining : digestLength;
        std::memcpy(out + written, a, taken);
        written += taken;
        remaining -= taken;
        if (remaining == 0) break;
        repeatInto(b, kBlock, a, digestLength);
        addToEachBlock(input, inputLength, b);
    }
    return 0;
}
