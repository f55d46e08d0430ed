/*
 * Derives key bytes from a password by repeated hashing, in two forms that share the same helpers.
 * The first builds as many blocks as the output needs, each the XOR of a chain of keyed hashes;
 * the second runs a single plain hash chain and cuts its last value to length. Both ask the
 * context for its output length before hashing, and keep intermediate values in stack buffers that
 * are wiped before returning.
 */
#include "kernel/kdf/pbkdf.h"

#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/digest.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kMaxDigest = 64;

ZiStatus outputLength(Z_DIGEST_CTX* ctx, std::uint32_t* length) {
    std::int32_t value = 0;
    ZiStatus rc = zi_digest_ctx_ctrl(ctx, ZI_DIGEST_INFO_DIGEST_LENGTH, &value, nullptr);
    if (rc != ZI_ST_OK) return rc;
    // Callers size their stack buffers by kMaxDigest, so a longer digest must not get through.
    if (value <= 0 || static_cast<std::uint32_t>(value) > kMaxDigest) return ZI_ST_BAD_PARAMETER;
    *length = static_cast<std::uint32_t>(value);
    return ZI_ST_OK;
}

// Hashes a followed by b. The output may be the same buffer as a, as the iteration loops use it,
// because it is written only after both inputs have been fed in. An empty part is skipped, so its
// pointer may be null.
ZiStatus digestOf(Z_DIGEST_CTX* ctx, const std::uint8_t* a, std::uint32_t aLength, const std::uint8_t* b,
                  std::uint32_t bLength, std::uint8_t* out) {
    ZiStatus rc = zi_digest_init(ctx);
    if (rc == ZI_ST_OK && aLength != 0) rc = zi_digest_update(ctx, a, aLength);
    if (rc == ZI_ST_OK && bLength != 0) rc = zi_digest_update(ctx, b, bLength);
    if (rc == ZI_ST_OK) rc = zi_digest_final(ctx, out);
    return rc;
}

// T_i for block index i into t (hLen bytes).
ZiStatus pbkdf2Block(Z_DIGEST_CTX* prf, const std::uint8_t* salt, std::uint32_t saltLength, std::uint32_t iterations,
                     std::uint32_t index, std::uint32_t hLen, std::uint8_t* t, std::uint8_t* u) {
    const std::uint8_t indexField[4] = {static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
                                        static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    ZiStatus rc = digestOf(prf, salt, saltLength, indexField, sizeof indexField, u);
    if (rc != ZI_ST_OK) return rc;
    // U_1 is the first term of the XOR, so the loop starts at 2 and an iteration count of 1 leaves
    // T_i equal to U_1.
    std::memcpy(t, u, hLen);
    for (std::uint32_t j = 2; j <= iterations; ++j) {
        rc = digestOf(prf, u, hLen, nullptr, 0, u);
        if (rc != ZI_ST_OK) return rc;
        for (std::uint32_t k = 0; k < hLen; ++k) t[k] ^= u[k];
        // With the largest iteration count, ++j would wrap to 0 and the loop would never end.
        if (j == UINT32_MAX) break;
    }
    return ZI_ST_OK;
}

}  // namespace

ZiStatus zi_pbkdf2(Z_DIGEST_CTX* prf, const std::uint8_t* salt, std::uint32_t saltLength, std::uint32_t iterations,
                   std::uint8_t* out, std::uint32_t length) {
    if (prf == nullptr || out == nullptr || (salt == nullptr && saltLength != 0)) return ZI_ST_NULL_ARG;
    // Zero has to be refused here: the block function computes U_1 before it looks at the count,
    // so 0 would give the same result as 1.
    if (iterations == 0) return ZI_ST_BAD_PARAMETER;
    std::uint32_t hLen = 0;
    if (ZiStatus rc = outputLength(prf, &hLen)) return rc;
    std::uint8_t t[kMaxDigest];
    std::uint8_t u[kMaxDigest];
    ZiStatus rc = ZI_ST_OK;
    std::uint32_t index = 1;
    for (std::uint64_t done = 0; rc == ZI_ST_OK && done < length; ++index) {
        rc = pbkdf2Block(prf, salt, saltLength, iterations, index, hLen, t, u);
        if (rc != ZI_ST_OK) break;
        // The last block is cut to what is still missing: 50 bytes from a 32-byte PRF take 32 from
        // block 1 and 18 from block 2.
        const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(hLen, length - done));
        std::memcpy(out + done, t, take);
        done += take;
    }
    // Failures leave the loop instead of returning, so these wipes run on that path too.
    zi_mem_wipe(t, sizeof t);
    zi_mem_wipe(u, sizeof u);
    return rc;
}

ZiStatus zi_pbkdf1(Z_DIGEST_CTX* digest, const std::uint8_t* password, std::uint32_t passwordLength,
                   const std::uint8_t* salt, std::uint32_t saltLength, std::uint32_t iterations, std::uint8_t* out,
                   std::uint32_t length) {
    if (digest == nullptr || out == nullptr || (password == nullptr && passwordLength != 0) ||
        (salt == nullptr && saltLength != 0)) {
        return ZI_ST_NULL_ARG;
    }
    if (iterations == 0) return ZI_ST_BAD_PARAMETER;
    std::uint32_t hLen = 0;
    if (ZiStatus rc = outputLength(digest, &hLen)) return rc;
    // There is one chain and no block index, so one digest is the most it can yield.
    if (length > hLen) return ZI_ST_BAD_PARAMETER;
    std::uint8_t t[kMaxDigest];
    ZiStatus rc = digestOf(digest, password, passwordLength, salt, saltLength, t);
    for (std::uint32_t i = 2; rc == ZI_ST_OK && i <= iterations; ++i) {
        rc = digestOf(digest, t, hLen, nullptr, 0, t);
        // Stops before ++i wraps to 0, as in pbkdf2Block.
        if (i == UINT32_MAX) break;
    }
    if (rc == ZI_ST_OK) std::memcpy(out, t, length);
    zi_mem_wipe(t, sizeof t);
    return rc;
}
