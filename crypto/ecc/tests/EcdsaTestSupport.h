#pragma once

// The ECDSA tests' contexts and helpers: signing and verifying one digest on a test curve,
// and the vector files' sections and nonces.

#include "EcTestSupport.h"

#include "ecc/ec_keypair.h"
#include "ecc/ecdsa.h"
#include "harness/Vectors.h"
#include "ZEL/Scoped.h"

#include <string>

namespace zel::test {

// "P-256,SHA-384" into curve and digest.
inline bool primeSection(const std::string& section, std::string* curve, std::string* digest) {
    const auto comma = section.find(',');
    if ((section.rfind("P-", 0) != 0 && section.rfind("K-", 0) != 0 && section.rfind("B-", 0) != 0) ||
        comma == std::string::npos) {
        return false;
    }
    *curve = section.substr(0, comma);
    *digest = opensslDigestName(section.substr(comma + 1));
    return true;
}

class PubCtx {
public:
    PubCtx(TestCurve& curve, const Bytes& q) {
        curve.setKey(q);
        rc = zi_ec_pub_ctx_init(curve.mem(), ctx.get(), &curve.params, nullptr);
    }
    ZEL::Scoped<ZI_EC_PUB_CTX> ctx;
    int rc = 0;
};

class PrivCtx {
public:
    PrivCtx(TestCurve& curve, const Bytes& d) {
        curve.setKey(d);
        rc = zi_ec_priv_ctx_init(curve.mem(), ctx.get(), &curve.params, nullptr);
    }
    ZEL::Scoped<ZI_EC_PRIV_CTX> ctx;
    int rc = 0;
};

// `der`: the form the verifier reads (strict DER, else r || s).
inline int verify(TestCurve& curve, const Bytes& q, const Bytes& digest, const Bytes& signature, int* valid, bool der) {
    PubCtx pub(curve, q);
    EXPECT_EQ(pub.rc, 0);
    return zi_ecdsa_verify_core(pub.ctx.get(), digest.data(), static_cast<std::uint32_t>(digest.size()),
                                signature.data(), static_cast<std::uint32_t>(signature.size()), valid, der);
}

inline Bytes sign(TestCurve& curve, const Bytes& d, const Bytes& digest, ZI_EC_RANDOM_FN random, void* argument, bool der,
           int* rc) {
    PrivCtx priv(curve, d);
    EXPECT_EQ(priv.rc, 0);
    Bytes out(2 * curve.orderBytes + 16);
    std::uint32_t length = 0;
    *rc = zi_ecdsa_sign_core(priv.ctx.get(), random, argument, digest.data(), static_cast<std::uint32_t>(digest.size()),
                             out.data(), &length, static_cast<std::uint32_t>(out.size()), der);
    out.resize(*rc == 0 ? length : 0);
    return out;
}

// k comes through the random function as the bytes of k - 1, as the draw adds one.
inline Bytes scriptOfNonce(const TestCurve& curve, const Bytes& k) {
    Bytes script = leftPad(k, curve.orderBytes);
    for (std::size_t i = script.size(); i-- > 0;)
        if (script[i]-- != 0) break;
    return script;
}

}  // namespace zel::test
