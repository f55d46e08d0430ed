// ECDSA signing and verification. The scalars live on the residues modulo n (ec_scalars.h):
// the nonce's inverse and the products with the private value take the same steps whatever
// their values.

#include "ecc/ecdsa.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "ecc/ec_bytes.h"
#include "ecc/ec_keypair.h"
#include "ecc/ec_status.h"
#include "ecc/ecdsa_der.h"
#include "kernel/word/word.h"

#include <cstring>
#include <initializer_list>

namespace {

using zi::ecc::ScalarField;
using Element = zi::ecp::Element;

using zi::ecc::kMaxPointBytes;
using zi::ecc::kMaxScalarBytes;
constexpr int kNoArithmetic = 1;
constexpr int kBitsPerByte = 8;

// e: the digest's leftmost bits(n) bits, as an element modulo n.
[[nodiscard]] int digestScalar(Z_MEM* mem, const ScalarField& s, const std::uint8_t* digest, std::uint32_t digestLength,
                               Element out) {
    if (static_cast<std::uint64_t>(digestLength) * kBitsPerByte <= static_cast<std::uint64_t>(s.bits)) {
        return zi::ecc::scalarFromBytes(mem, s, digest, digestLength, out);
    }
    std::uint8_t cut[kMaxScalarBytes] = {};
    const auto n = static_cast<std::uint32_t>(s.bytes);
    std::memcpy(cut, digest, n);
    if (const int shift = s.bits % kBitsPerByte; shift != 0) {
        const int right = kBitsPerByte - shift;
        for (std::uint32_t i = n; i-- > 0;) {
            const std::uint8_t higher = i > 0 ? cut[i - 1] : 0;
            cut[i] = static_cast<std::uint8_t>((cut[i] >> right) | (higher << (kBitsPerByte - right)));
        }
    }
    return zi::ecc::scalarFromBytes(mem, s, cut, n, out);
}

// The x-coordinate of an uncompressed point, reduced modulo n.
[[nodiscard]] int xModOrder(Z_MEM* mem, const ZI_EC_OP_CURVE& curve, const std::uint8_t* point, Element out) {
    const std::uint32_t l = curve.arith->elementBytes(curve.prepared);
    return zi::ecc::scalarFromBytes(mem, curve.scalars, point + 1, l, out);
}

// One signing attempt with a fresh k: 8 when r or s is 0.
[[nodiscard]] int signOnce(ZI_EC_PRIV_CTX* ctx, ZI_EC_RANDOM_FN random, void* argument, const Element e,
                           std::uint8_t* r, std::uint8_t* s) {
    const ZI_EC_OP_CURVE& curve = ctx->curve;
    const ScalarField& sf = curve.scalars;
    std::uint8_t k[kMaxScalarBytes];
    std::uint8_t point[kMaxPointBytes];
    Element kk{}, kInv{}, d{}, re{}, t{};
    std::uint32_t kLength = 0, pointLength = 0;
    int rc = zi_ec_draw_scalar_on(ctx->mem, &curve, random, argument, k, &kLength, sizeof k);
    if (rc == 0) {
        rc = curve.multiplier->multiply(curve.prepared, k, kLength, nullptr, 0, ctx->baseTable, true, point,
                                        sizeof point, &pointLength);
    }
    if (rc == 0) rc = xModOrder(ctx->mem, curve, point, re);
    if (rc == 0 && zi::ecp::fieldIsZero(sf.f, re)) rc = ZI_EC_ST_DEGENERATE;
    if (rc == 0) rc = zi::ecc::scalarFromBytes(ctx->mem, sf, k, kLength, kk);
    if (rc == 0) rc = zi::ecc::scalarFromBytes(ctx->mem, sf, ctx->key, ctx->keyLength, d);
    if (rc == 0) {
        // s = k^-1 (e + d r) mod n
        zi::ecp::fieldInv(sf.f, kk, kInv);
        zi::ecp::fieldMul(sf.f, d, re, t);
        zi::ecp::fieldAdd(sf.f, t, e, t);
        zi::ecp::fieldMul(sf.f, kInv, t, t);
        if (zi::ecp::fieldIsZero(sf.f, t)) rc = ZI_EC_ST_DEGENERATE;
    }
    if (rc == 0) {
        zi::ecc::scalarToBytes(sf, re, r);
        zi::ecc::scalarToBytes(sf, t, s);
    }
    zi_mem_wipe(k, sizeof k);
    zi_mem_wipe(point, sizeof point);
    for (std::uint64_t* secret : {kk, kInv, d, t}) zi_mem_wipe(secret, sizeof(Element));
    return rc;
}

// The signature as r || s of 2N bytes, read only in the form the caller expects: strict DER,
// or exactly 2N raw bytes. Null when it is not in that form.
const std::uint8_t* fixedWidth(Z_MEM* mem, const std::uint8_t* signature, std::uint32_t length, std::uint32_t n,
                               bool der, std::uint8_t** decoded, std::uint32_t* decodedLength, int* rc) {
    *rc = 0;
    if (!der) return length == 2 * n ? signature : nullptr;
    *rc = zi_ecdsa_sig_from_der(mem, signature, length, n, decoded, decodedLength);
    if (*rc == 0) return *decoded;
    if (*rc != ZI_ECDSA_ST_DER_NO_MEMORY) *rc = 0;
    return nullptr;
}

}  // namespace

int zi_ecdsa_sign_core(ZI_EC_PRIV_CTX* ctx, ZI_EC_RANDOM_FN random, void* argument, const std::uint8_t* digest,
                       std::uint32_t digestLength, std::uint8_t* signature, std::uint32_t* signatureLength,
                       std::uint32_t size, bool der) {
    if (ctx == nullptr || ctx->state != ZI_EC_CTX_READY || ctx->curve.arith == nullptr) return ZI_EC_ST_NOT_READY;
    if (signature == nullptr || signatureLength == nullptr || (digest == nullptr && digestLength != 0)) return ZI_EC_ST_NULL;
    const ScalarField& sf = ctx->curve.scalars;
    const auto n = static_cast<std::uint32_t>(sf.bytes);
    if (size < 2 * n) return ZI_EC_ST_TOO_SMALL;
    std::memset(signature, 0, 2 * n);
    Element e{};
    int rc = digestScalar(ctx->mem, sf, digest, digestLength, e);
    if (rc != 0) return rc;
    rc = ZI_EC_ST_DEGENERATE;
    for (int round = 0; round < ZI_EC_MAX_DRAW_ROUNDS && rc == ZI_EC_ST_DEGENERATE; ++round) {
        rc = signOnce(ctx, random, argument, e, signature, signature + n);
    }
    zi_mem_wipe(e, sizeof e);
    if (rc != 0) {
        zi_mem_wipe(signature, 2 * n);
        return rc;
    }
    *signatureLength = 2 * n;
    if (der) {
        if (zi_ecdsa_sig_to_der(ctx->mem, signature, signatureLength, size) != 0) {
            zi_mem_wipe(signature, 2 * n);
            return ZI_EC_ST_TOO_SMALL;
        }
    }
    return 0;
}

int zi_ecdsa_verify_core(ZI_EC_PUB_CTX* ctx, const std::uint8_t* digest, std::uint32_t digestLength,
                         const std::uint8_t* signature, std::uint32_t signatureLength, int* valid, bool der) {
    if (valid == nullptr) return ZI_EC_ST_NULL;
    *valid = 0;
    if (ctx == nullptr || ctx->curve.arith == nullptr || ctx->state != ZI_EC_CTX_READY) return kNoArithmetic;
    if (signature == nullptr || (digest == nullptr && digestLength != 0)) return ZI_EC_ST_INVALID;
    const ZI_EC_OP_CURVE& curve = ctx->curve;
    const ScalarField& sf = curve.scalars;
    const auto n = static_cast<std::uint32_t>(sf.bytes);
    std::uint8_t* decoded = nullptr;
    std::uint32_t decodedLength = 0;
    int rc = 0;
    const std::uint8_t* rs = fixedWidth(ctx->mem, signature, signatureLength, n, der, &decoded, &decodedLength, &rc);
    if (rs == nullptr) return rc != 0 ? ZI_EC_ST_NO_MEMORY : ZI_EC_ST_INVALID;

    // r and s in [1, n - 1]: compared on the words, as their residues would wrap.
    std::uint64_t rw[zi::ecp::kMaxFieldWords], sw[zi::ecp::kMaxFieldWords];
    const int words = sf.f.words;
    const bool inRange = zi::ecc::wordsFromBytes(rs, n, rw, words) && zi::ecc::wordsFromBytes(rs + n, n, sw, words) &&
                         zi::ecc::byteStringBits(rs, n) != 0 && zi::ecc::byteStringBits(rs + n, n) != 0 &&
                         zi_word_cmp(rw, sf.f.p, words) < 0 && zi_word_cmp(sw, sf.f.p, words) < 0;
    Element e{}, r{}, s{}, w{}, u1{}, u2{};
    std::uint8_t u1b[kMaxScalarBytes], u2b[kMaxScalarBytes], point[kMaxPointBytes];
    std::uint32_t pointLength = 0;
    rc = inRange ? 0 : ZI_EC_ST_INVALID;
    if (rc == 0) rc = digestScalar(ctx->mem, sf, digest, digestLength, e);
    if (rc == 0) rc = zi::ecc::scalarFromBytes(ctx->mem, sf, rs, n, r);
    if (rc == 0) rc = zi::ecc::scalarFromBytes(ctx->mem, sf, rs + n, n, s);
    if (rc == 0) {
        zi::ecp::fieldInv(sf.f, s, w);
        zi::ecp::fieldMul(sf.f, e, w, u1);  // u1 = 0 (e = 0 mod n) is an ordinary case
        zi::ecp::fieldMul(sf.f, r, w, u2);
        zi::ecc::scalarToBytes(sf, u1, u1b);
        zi::ecc::scalarToBytes(sf, u2, u2b);
        // C = u1 G from the base table and E = u2 Q from the key's public table, where there are.
        rc = curve.arith->twoMultiply(curve.prepared, u1b, n, u2b, n, ctx->key, ctx->keyLength, ctx->baseTable,
                                      ctx->baseTableLength, ctx->publicTable, ctx->publicTableLength, point,
                                      sizeof point, &pointLength);
        // A sum at infinity, or a public point that does not decode, verifies nothing.
        if (rc == ZI_EC_ST_POINT_AT_INFINITY || rc == ZI_EC_ST_INVALID_POINT) rc = ZI_EC_ST_INVALID;
    }
    Element v{};
    if (rc == 0) rc = xModOrder(ctx->mem, curve, point, v);
    if (rc == 0) {
        std::uint8_t vb[kMaxScalarBytes];
        zi::ecc::scalarToBytes(sf, v, vb);
        if (std::memcmp(vb, rs, n) == 0) *valid = 1;
        else rc = ZI_EC_ST_INVALID;
    }
    if (decoded != nullptr) zi_mem_free_wipe(ctx->mem, decoded, decodedLength);
    return rc;
}
