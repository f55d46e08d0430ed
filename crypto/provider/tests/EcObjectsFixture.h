#pragma once

// The elliptic-curve objects' test fixture: the built-in list with an EC key context, key
// pairs that the openssl command makes (private and public key objects, and the PEM for the
// python3-cryptography side), the signing and verifying helpers, and a random source that
// gives the bytes a test chose.

#include "OpsFixture.h"

#include "dispatch/providers.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "provider/item_data.h"
#include "provider/ops/pk/ec_op.h"
#include "z_alg.h"
#include "z_data.h"
#include "z_err.h"

#include <atomic>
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

    // A key of OpenSSL's making; with `wholeDomain` our keys carry the curve as a specified
    // domain (no name), while the PEM for the oracles keeps its name.
    OpensslKey opensslKey(const std::string& curve, bool wholeDomain = false) {
        OpensslKey key{runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:" + curve, "-pkeyopt",
                                   "ec_param_enc:named_curve"}),
                       nullptr, nullptr};
        const std::string ours = wholeDomain ? runOpenssl({"ec", "-param_enc", "explicit"}, key.pem) : key.pem;
        const Bytes pkcs8 = bytesOf(runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, ours));
        const Bytes spki = bytesOf(runOpenssl({"pkey", "-pubout", "-outform", "DER"}, ours));
        EXPECT_EQ(Z_PKEY_from_private_binary(keyCtx, nullptr, 0, Z_PKEY_EC, static_cast<std::uint32_t>(pkcs8.size()),
                                             pkcs8.data(), nullptr, &key.privateKey),
                  0);
        EXPECT_EQ(Z_PKEY_from_binary(keyCtx, 0, Z_PKEY_EC, static_cast<std::uint32_t>(spki.size()), spki.data(),
                                     nullptr, &key.publicKey),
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
        EXPECT_EQ(
            Z_CR_sign(signer, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(), &length), 0);
        signature.resize(length);
        return signature;
    }

    // 0 for a good signature, 10001 for one that does not verify; `raw` sets the verifier for
    // r || s (50001 = 1), else it reads DER.
    std::int32_t verify(Z_PKEY* key, const Bytes& digest, const Bytes& signature, bool raw = false) {
        Z_CR* verifier = make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kVerifyRole);
        if (raw) {
            std::int32_t rawForm = 1;
            EXPECT_EQ(Z_CR_set_info(verifier, ZI_EC_OP_RAW, &rawForm), 0);
        }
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

// A random source that gives the bytes a test put in, over and over, and counts its calls.
inline Bytes gScriptedBytes;
inline std::atomic<std::uint64_t> gScriptedCalls{0};
inline constexpr std::int32_t kScriptedRandom = 990001;

inline int scriptedAttach(Z_CR*, const Z_RES_ITEM*) { return 0; }
inline int scriptedDetach(Z_CR*) { return 0; }
inline int scriptedSeed(Z_CR*, const std::uint8_t*, std::uint32_t) { return 0; }
inline int scriptedGenerate(Z_CR*, std::uint32_t length, std::int32_t, std::uint8_t* buffer, std::uint32_t* written) {
    ++gScriptedCalls;
    for (std::uint32_t i = 0; i < length; ++i) buffer[i] = gScriptedBytes[i % gScriptedBytes.size()];
    *written = length;
    return 0;
}
inline const ZI_CR_RANDOM_IMPL kScriptedImpl = {
    {{1, Z_CR_KIND_RANDOM}, scriptedAttach, scriptedDetach, nullptr, nullptr, nullptr}, scriptedSeed, scriptedGenerate};
inline const ZI_PROV_ITEM_DATA kScriptedData = {&kScriptedImpl.base, nullptr};
inline const Z_RES_ITEM kScriptedItem = {ZI_RES_CR_IMPL, kScriptedRandom, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_single,
                                         nullptr,        &kScriptedData};

// The built-in list with the scripted source added.
class EcWithScriptedRandom : public EcObjects {
protected:
    Z_RES_LIST list() override {
        items.clear();
        for (Z_RES_LIST l = Z_RES_LIST_get_default(); *l != nullptr; ++l) items.push_back(*l);
        items.push_back(&kScriptedItem);
        items.push_back(nullptr);
        return items.data();
    }
    // A source giving `bytes` over and over, its call count set back to 0.
    Z_CR* scripted(const Bytes& bytes) {
        gScriptedBytes = bytes;
        Z_CR* random = make(Z_CR_KIND_RANDOM, kScriptedRandom);
        EXPECT_EQ(Z_CR_random_init(random), 0);
        gScriptedCalls = 0;
        return random;
    }
    std::vector<const Z_RES_ITEM*> items;
};

}  // namespace ec_ops_test
