#pragma once

// The elliptic-curve objects' test fixture: the built-in list with an EC key context, key
// pairs that the openssl command makes (private and public key objects, and the PEM for the
// python3-cryptography side), and the signing and verifying helpers.

#include "OpsFixture.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "provider/ops/pk/ec_op.h"
#include "z_alg.h"
#include "z_data.h"
#include "z_err.h"

#include <string>
#include <vector>

namespace ec_ops_test {

using namespace ops_test;
using zel::test::fromHex;
using zel::test::runOpenssl;
using zel::test::runPython;
using zel::test::toHex;

inline constexpr std::int32_t kSignRole = 2, kVerifyRole = 4;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The oracle side: python3-cryptography with the PEM key on the first line's behalf.
inline const char* const kPythonHeader =
    "import sys, binascii\n"
    "from cryptography.hazmat.primitives import serialization, hashes\n"
    "from cryptography.hazmat.primitives.asymmetric import ec, utils\n"
    "parts = sys.stdin.read().split('--split--')\n"
    "key = serialization.load_pem_private_key(parts[0].encode(), None)\n"
    "args = [binascii.unhexlify(p.strip()) for p in parts[1:]]\n";

class EcObjects : public OnBuiltInList {
protected:
    void SetUp() override {
        OnBuiltInList::SetUp();
        ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_EC, &keyCtx), 0);
    }
    void TearDown() override {
        for (Z_PKEY* key : pkeys) static_cast<void>(Z_PKEY_free(key));
        static_cast<void>(Z_PKEY_CTX_free(keyCtx));
        OnBuiltInList::TearDown();
    }

    struct OpensslKey {
        std::string pem;
        Z_PKEY* privateKey;
        Z_PKEY* publicKey;
    };

    OpensslKey opensslKey(const std::string& curve) {
        OpensslKey key{runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:" + curve,
                                   "-pkeyopt", "ec_param_enc:named_curve"}),
                       nullptr, nullptr};
        const Bytes pkcs8 = bytesOf(runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, key.pem));
        const Bytes spki = bytesOf(runOpenssl({"pkey", "-pubout", "-outform", "DER"}, key.pem));
        EXPECT_EQ(Z_PKEY_from_private_binary(keyCtx, nullptr, 0, Z_PKEY_EC, static_cast<std::uint32_t>(pkcs8.size()),
                                             pkcs8.data(), nullptr, &key.privateKey),
                  0);
        EXPECT_EQ(Z_PKEY_from_binary(keyCtx, 0, Z_PKEY_EC, static_cast<std::uint32_t>(spki.size()), spki.data(), nullptr,
                                     &key.publicKey),
                  0);
        pkeys.push_back(key.privateKey);
        pkeys.push_back(key.publicKey);
        return key;
    }

    static Bytes sha256(const Bytes& message) {
        return bytesOf(runOpenssl({"dgst", "-sha256", "-binary"}, std::string(message.begin(), message.end())));
    }

    Bytes sign(Z_PKEY* key, const Bytes& digest, bool raw = false) {
        Z_CR* signer = make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kSignRole);
        std::int32_t rawForm = raw ? 1 : 0;
        EXPECT_EQ(Z_CR_set_info(signer, ZI_EC_OP_RAW, &rawForm), 0);
        EXPECT_EQ(Z_CR_sign_init(signer, key), 0);
        std::uint32_t length = 0;
        EXPECT_EQ(Z_CR_sign(signer, digest.data(), static_cast<std::uint32_t>(digest.size()), nullptr, &length), 0);
        Bytes signature(length);
        EXPECT_EQ(Z_CR_sign(signer, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(), &length), 0);
        signature.resize(length);
        return signature;
    }

    // 0 for a good signature, 10001 for one that does not verify.
    std::int32_t verify(Z_PKEY* key, const Bytes& digest, const Bytes& signature) {
        Z_CR* verifier = make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kVerifyRole);
        EXPECT_EQ(Z_CR_verify_init(verifier, key), 0);
        std::int32_t result = -1;
        EXPECT_EQ(Z_CR_verify(verifier, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(),
                              static_cast<std::uint32_t>(signature.size()), &result),
                  0);
        return result;
    }

    Z_PKEY_CTX* keyCtx = nullptr;
    std::vector<Z_PKEY*> pkeys;
};

}  // namespace ec_ops_test
