// The key and signature algorithm consistency module: a certificate signed with ECDSA with
// SHA-256 carries a P-256 key, one signed with ECDSA with SHA-384 a P-384 key, and no P-384
// certificate stands below a P-256 one. Without the strict flag an inconsistent certificate only
// keeps the chain's consistency bit clear; a P-384 certificate issued by a P-256 one always fails.

#include "consistency_module.h"

#include "z_alg.h"
#include "z_err.h"
#include "z_pkey.h"

namespace {

constexpr std::int32_t kNamedCurveInfo = 2031;
constexpr std::int32_t kCopyKey = 1;
constexpr std::uint32_t kAlgorithmsBit = 1;

// The key of one question, freed on every path.
// The consistency test of one entry: flags it when consistent and gives the curve read when it
// was flagged (0 otherwise, and for certificates not signed with the two checked digests).
[[nodiscard]] int testEntry(Z_CHAIN_ENTRY* entry, std::int32_t* curveOut) {
    *curveOut = ZI_CURVE_NONE;
    if (entry == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t algorithm = 0;
    int rc = Z_CERT_get_info(entry->certificate, Z_CERT_INFO_SIGNATURE_ALG_ID, &algorithm);
    if (rc != 0) return rc;
    if (algorithm != Z_ALG_SHA256_ECDSA && algorithm != Z_ALG_SHA384_ECDSA) return 0;
    std::int32_t curve = ZI_CURVE_NONE;
    rc = zi_verify_cert_curve(entry->certificate, entry->mem, &curve);
    if (rc != 0) return rc;
    const bool mismatched = (curve == ZI_CURVE_P256 && algorithm == Z_ALG_SHA384_ECDSA) ||
                            (curve == ZI_CURVE_P384 && algorithm == Z_ALG_SHA256_ECDSA);
    if (mismatched) return 0;
    entry->flags |= ZI_CHAIN_ALGORITHMS_CONSISTENT;
    *curveOut = curve;
    return 0;
}

[[nodiscard]] int refuse(Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry) {
    entry->state = Z_VERIFY_ALGORITHMS;
    ctx->reason = Z_VERIFY_ALGORITHMS;
    return 0;
}

}  // namespace

int zi_verify_cert_curve(Z_CERT* certificate, Z_MEM* mem, std::int32_t* curve) {
    if (certificate == nullptr || curve == nullptr) return Z_ERR_NULL_ARG;
    *curve = ZI_CURVE_NONE;
    ZEL::UniquePtr<Z_PKEY> holder;
    int rc = Z_CERT_get_public_key(certificate, mem, kCopyKey, holder.out());
    if (rc != 0) return rc;
    // An RSA or DSA key has no curve; asking it for one is no failure of the certificate.
    if (Z_PKEY_get_type(holder.get()) != Z_PKEY_EC) return 0;
    return Z_PKEY_get_info(holder.get(), kNamedCurveInfo, curve);
}

int zi_verify_stat_alg_consistency(void*, Z_VERIFY_CTX*, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY*, std::int32_t) {
    std::int32_t curve = ZI_CURVE_NONE;
    return testEntry(entry, &curve);
}

int zi_verify_stat_alg_consistency_chain(void*, Z_VERIFY_CTX* ctx, Z_STACK* walked) {
    if (ctx == nullptr || walked == nullptr) return Z_ERR_NULL_ARG;
    const bool strict = (zi_verify_composite(ctx->params) & Z_VERIFY_F_STRICT_ALGORITHMS) != 0;
    bool all = true;
    std::int32_t previous = ZI_CURVE_NONE;
    for (std::int32_t i = 0; i < walked->count; ++i) {
        auto* entry = static_cast<Z_CHAIN_ENTRY*>(walked->data[i]);
        std::int32_t curve = ZI_CURVE_NONE;
        const int rc = testEntry(entry, &curve);
        if (rc != 0) return rc;
        if ((entry->flags & ZI_CHAIN_ALGORITHMS_CONSISTENT) == 0) {
            if (strict) return refuse(ctx, entry);
            all = false;
        }
        // A P-384 certificate issued under a P-256 key: the issuer is weaker than its subject.
        if (previous == ZI_CURVE_P384 && curve == ZI_CURVE_P256) {
            static_cast<void>(refuse(ctx, entry));
            return Z_ERR_FAILED;
        }
        previous = curve;
    }
    if (all) return zi_verify_ctx_set_result_bit(ctx, kAlgorithmsBit, 1);
    return 0;
}
