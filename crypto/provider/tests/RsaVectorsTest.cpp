// The RSA signature objects against the NIST CAVP files of the vectors package: SigGen of
// PKCS #1 v1.5, PSS and X9.31 (the signatures made here equal the published ones, compared as
// numbers, since PKCS #1 v1.5 and X9.31 signatures are written in their minimal length; PSS
// draws its own salt, so its signatures are checked by verifying them and the published ones),
// and SigVer of the three schemes (every published verdict, passes and failures alike).

#include "OpsFixture.h"

#include "harness/Vectors.h"
#include "z_alg.h"

#include <map>
#include <string>

namespace {

using namespace ops_test;
using zel::test::VectorRecord;

// Builds RSA keys from the numbers in vector records, drives signature objects through init,
// update and final, and compares the outcome with the published signature or verdict. The two
// runners walk a file and keep key numbers from one record to the next, since a key may stand in
// an earlier record than the message it serves. algorithmFor maps scheme and hash name to an
// algorithm id, and records without an id are skipped. Keys are made from keyCtx, which lives from
// SetUp to TearDown, and are freed within each round. Minimum counts after the loops keep a test
// from passing when almost nothing was run.
enum class Scheme { Pkcs1, Pss, X931 };

std::int32_t algorithmFor(Scheme scheme, const std::string& sha) {
    static const std::map<std::string, std::int32_t> kPkcs1 = {
        {"SHA1", Z_ALG_SHA1_RSA}, {"SHA224", Z_ALG_SHA224_RSA}, {"SHA256", Z_ALG_SHA256_RSA},
        {"SHA384", Z_ALG_SHA384_RSA}, {"SHA512", Z_ALG_SHA512_RSA}};
    static const std::map<std::string, std::int32_t> kPss = {
        {"SHA1", Z_ALG_SHA1_RSA_PSS}, {"SHA224", Z_ALG_SHA224_RSA_PSS}, {"SHA256", Z_ALG_SHA256_RSA_PSS},
        {"SHA384", Z_ALG_SHA384_RSA_PSS}, {"SHA512", Z_ALG_SHA512_RSA_PSS}};
    // There is no SHA224 entry here, so an X9.31 record with that hash gets 0 and is left out of
    // the run.
    static const std::map<std::string, std::int32_t> kX931 = {
        {"SHA1", Z_ALG_SHA1_RSA_X931}, {"SHA256", Z_ALG_SHA256_RSA_X931}, {"SHA384", Z_ALG_SHA384_RSA_X931},
        {"SHA512", Z_ALG_SHA512_RSA_X931}};
    const auto& table = scheme == Scheme::Pkcs1 ? kPkcs1 : scheme == Scheme::Pss ? kPss : kX931;
    const auto found = table.find(sha);
    // Zero means that the scheme has no algorithm for this hash; both runners take it as a reason
    // to skip the record, not as a failure.
    return found == table.end() ? 0 : found->second;
}

// Drops leading zero bytes but keeps the last byte: 00 00 05 becomes 05, and 00 00 becomes 00. An
// empty input stays empty.
Bytes stripped(Bytes number) {
    while (number.size() > 1 && number[0] == 0) number.erase(number.begin());
    return number;
}

class RsaVectors : public OnBuiltInList {
protected:
    void SetUp() override {
        OnBuiltInList::SetUp();
        ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keyCtx), 0);
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: the key context goes before the base fixture is torn
        // down.
        static_cast<void>(Z_PKEY_CTX_free(keyCtx));
        OnBuiltInList::TearDown();
    }

    // A key of the given numbers; d empty for a public key.
    Z_PKEY* key(const Bytes& n, const Bytes& e, const Bytes& d) {
        Z_PKEY* made = nullptr;
        EXPECT_EQ(Z_PKEY_new(keyCtx, Z_PKEY_RSA, &made), 0);
        Z_DATA nd = dataOf(n), ed = dataOf(e), dd = dataOf(d);
        EXPECT_EQ(Z_PKEY_set_info(made, 16, &nd), 0);
        EXPECT_EQ(Z_PKEY_set_info(made, 17, &ed), 0);
        // Settings 16, 17 and 18 carry n, e and d. Without d the third one is not set at all, so
        // the key holds just the public numbers. The caller frees the key.
        if (!d.empty()) {
            EXPECT_EQ(Z_PKEY_set_info(made, 18, &dd), 0);
        }
        return made;
    }

    // Runs the steps as a chain in which the first nonzero code stops the later calls and is
    // returned. A negative saltLength leaves the salt setting alone; zero is a real length and is
    // set.
    [[nodiscard]] int sign(std::int32_t algorithm, Z_PKEY* privateKey, const Bytes& message, std::int32_t saltLength,
                           Bytes& out) {
        Z_CR* signer = nullptr;
        int rc = Z_CR_new(ctx, Z_CR_KIND_SIGNATURE, algorithm, 0x2, &signer);
        if (rc == 0) rc = Z_CR_sign_init(signer, privateKey);
        if (rc == 0 && saltLength >= 0) rc = Z_CR_set_info(signer, 40104, &saltLength);
        if (rc == 0) rc = Z_CR_sign_update(signer, message.data(), static_cast<std::uint32_t>(message.size()));
        // The length goes in as the room available, 1024 bytes, and comes back as the bytes
        // written, to which the buffer is then cut. After a failure the buffer stays 1024 zeros.
        out.assign(1024, 0);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        if (rc == 0) rc = Z_CR_sign_final(signer, out.data(), &length);
        if (rc == 0) out.resize(length);
        Z_CR_free(signer);
        return rc;
    }

    // The verdict: true for a valid signature; a failure of the call fails the test.
    bool verifies(std::int32_t algorithm, Z_PKEY* publicKey, const Bytes& message, const Bytes& signature) {
        Z_CR* verifier = nullptr;
        // Starts at a value other than 0, so a verdict that was not written cannot be taken for a
        // valid signature.
        std::int32_t result = -1;
        int rc = Z_CR_new(ctx, Z_CR_KIND_SIGNATURE, algorithm, 0x4, &verifier);
        if (rc == 0) rc = Z_CR_verify_init(verifier, publicKey);
        if (rc == 0) rc = Z_CR_verify_update(verifier, message.data(), static_cast<std::uint32_t>(message.size()));
        if (rc == 0) rc = Z_CR_verify_final(verifier, signature.data(), static_cast<std::uint32_t>(signature.size()), &result);
        Z_CR_free(verifier);
        // Keeps a broken call apart from a rejected signature. Both return false, which would
        // satisfy a record expected to fail, so the code is checked here as well.
        EXPECT_EQ(rc, 0);
        return rc == 0 && result == 0;
    }

    void runSigGen(const std::string& file, Scheme scheme) {
        Bytes n, e, d;
        int checked = 0;
        for (const VectorRecord& record : zel::test::loadVectors("asymmetric/RSA/FIPS_186-2/" + file)) {
            // A record that brings n, e or d replaces the kept value. One without Msg has then
            // done its work and is passed over.
            if (record.has("n")) n = record.bytes("n");
            if (record.has("e")) e = record.bytes("e");
            if (record.has("d")) d = record.bytes("d");
            if (!record.has("Msg")) continue;
            const std::int32_t algorithm = algorithmFor(scheme, record.text("SHAAlg"));
            if (algorithm == 0) continue;
            SCOPED_TRACE(file + " line " + std::to_string(record.line));
            Z_PKEY* privateKey = key(n, e, d);
            Z_PKEY* publicKey = key(n, e, {});
            const Bytes message = record.bytes("Msg");
            const Bytes expected = record.bytes("S");
            // Just the size of the published salt is used: a 20-byte SaltVal gives 20. Without the
            // field, -1 tells sign to keep the object's own setting.
            const std::int32_t salt = record.has("SaltVal") ? static_cast<std::int32_t>(record.bytes("SaltVal").size()) : -1;
            Bytes signature;
            EXPECT_EQ(sign(algorithm, privateKey, message, salt, signature), 0);
            if (scheme == Scheme::Pss) {
                EXPECT_TRUE(verifies(algorithm, publicKey, message, signature));
            } else {
                // Both sides are stripped, so a published 00 3A and a computed 3A count as equal.
                // Hex text makes a mismatch readable in the test output.
                EXPECT_EQ(zel::test::toHex(stripped(signature)), zel::test::toHex(stripped(expected)));
            }
            // The published signature must verify under each scheme, which tests the verifying
            // side apart from the signature made above.
            EXPECT_TRUE(verifies(algorithm, publicKey, message, expected));
            static_cast<void>(Z_PKEY_free(privateKey));
            static_cast<void>(Z_PKEY_free(publicKey));
            ++checked;
        }
        EXPECT_GT(checked, 100);
    }

    void runSigVer(const std::string& file, Scheme scheme) {
        Bytes n;
        int passes = 0, failures = 0;
        for (const VectorRecord& record : zel::test::loadVectors("asymmetric/RSA/FIPS_186-2/" + file)) {
            // Here n alone is carried over; e is read from the record that holds the message.
            if (record.has("n")) n = record.bytes("n");
            if (!record.has("Msg") || !record.has("Result")) continue;
            const std::int32_t algorithm = algorithmFor(scheme, record.text("SHAAlg"));
            if (algorithm == 0) continue;
            SCOPED_TRACE(file + " line " + std::to_string(record.line));
            Z_PKEY* publicKey = key(n, record.bytes("e"), {});
            // Tests whether the text starts with P, so whatever follows the letter does not
            // matter.
            const bool expected = record.text("Result").rfind("P", 0) == 0;
            EXPECT_EQ(verifies(algorithm, publicKey, record.bytes("Msg"), record.bytes("S")), expected);
            (expected ? passes : failures) += 1;
            static_cast<void>(Z_PKEY_free(publicKey));
        }
        // Both verdicts need a minimum, because a verifier that gave one answer to everything
        // would agree with a file holding just that verdict.
        EXPECT_GT(passes, 20);
        EXPECT_GT(failures, 20);
    }

    Z_PKEY_CTX* keyCtx = nullptr;
};

TEST_F(RsaVectors, SigGenPkcs1) { runSigGen("SigGen15_186-2.txt", Scheme::Pkcs1); }
TEST_F(RsaVectors, SigGenPss) { runSigGen("SigGenPSS_186-2.txt", Scheme::Pss); }
TEST_F(RsaVectors, SigGenX931) { runSigGen("SigGenRSA_186-2.txt", Scheme::X931); }
TEST_F(RsaVectors, SigVerPkcs1) { runSigVer("SigVer15_186-3.rsp", Scheme::Pkcs1); }
TEST_F(RsaVectors, SigVerPss) { runSigVer("SigVerPSS_186-3.rsp", Scheme::Pss); }
TEST_F(RsaVectors, SigVerX931) { runSigVer("SigVerRSA.rsp", Scheme::X931); }

}  // namespace
