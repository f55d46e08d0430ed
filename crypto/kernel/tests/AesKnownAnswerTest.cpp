// Every AES implementation against the published answers: FIPS 197 Appendix C, the NIST CAVP
// known-answer and multi-block files for ECB, CBC, CFB128 and OFB, and the RFC 3686 CTR cases.

#include "KernelTestSupport.h"

#include "base/status.h"
#include "harness/Vectors.h"
#include "kernel/aes/aes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zel::test {
namespace {

// Key and expected ciphertext as hex; the key's length selects AES-128, AES-192 or AES-256.
struct Fips197Case {
    const char* key;
    const char* ciphertext;
};

// FIPS 197 Appendix C: plaintext 00112233445566778899aabbccddeeff.
constexpr Fips197Case kAppendixC[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};

// Each test runs once per set of records, and a record may be null where an implementation lacks
// that mode.
class AesImplementation : public ::testing::TestWithParam<AesRecords> {
protected:
    void SetUp() override {
        // Matching at position 0 makes this a prefix test on the name. Skipping in SetUp keeps the
        // test body from running instructions the processor does not have.
        if (GetParam().name.rfind("x86_intel", 0) == 0 && !processorHasAes()) {
            GTEST_SKIP() << "this processor has no AES instructions";
        }
    }
};

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
std::string implementationName(const ::testing::TestParamInfo<AesRecords>& info) { return info.param.name; }

TEST_P(AesImplementation, Fips197AppendixCEncryptsAndDecrypts) {
    const AesRecords& impl = GetParam();
    const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    for (const Fips197Case& c : kAppendixC) {
        SCOPED_TRACE(c.key);
        Bytes key = fromHex(c.key);
        // ECB is optional, but the counter-mode record is used without a check, so every
        // implementation must supply one.
        if (impl.ecb != nullptr) {
            CipherCtx enc(impl.ecb);
            enc.start(key, true);
            EXPECT_EQ(toHex(enc.update(plain)), c.ciphertext);
            CipherCtx dec(impl.ecb);
            dec.start(key, false);
            EXPECT_EQ(dec.update(fromHex(c.ciphertext)), plain);
        }
        // A counter block equal to the plaintext makes the first keystream block E(P).
        CipherCtx ctr(impl.ctr);
        ctr.start(key, true, plain);
        // Counter mode XORs its keystream with the input, so sixteen zero bytes return the
        // keystream itself. This checks the block encryption even where there is no ECB record.
        EXPECT_EQ(toHex(ctr.update(Bytes(16, 0))), c.ciphertext);
    }
}

struct CavpFile {
    Mode mode;
    std::string path;
};

// Builds 4 modes by 5 kinds by 3 key sizes, 60 paths in all, such as
// ciphers/AES/ECB/ECBGFSbox128.rsp.
std::vector<CavpFile> cavpFiles() {
    std::vector<CavpFile> files;
    const std::pair<Mode, std::string> modes[] = {
        {Mode::Ecb, "ECB/ECB"}, {Mode::Cbc, "CBC/CBC"}, {Mode::Cfb, "CFB/CFB128"}, {Mode::Ofb, "OFB/OFB"}};
    for (const auto& [mode, prefix] : modes) {
        for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"}) {
            for (const char* bits : {"128", "192", "256"}) {
                files.push_back({mode, "ciphers/AES/" + prefix + kind + bits + ".rsp"});
            }
        }
    }
    return files;
}

TEST_P(AesImplementation, NistCavpKnownAnswerAndMultiBlockFiles) {
    const AesRecords& impl = GetParam();
    int checked = 0;
    for (const CavpFile& file : cavpFiles()) {
        const Z_CIPHER_METHOD* method = impl.record(file.mode);
        if (method == nullptr) continue;
        for (const VectorRecord& v : loadVectors(file.path)) {
            SCOPED_TRACE(file.path + " line " + std::to_string(v.line));
            // Any section other than ENCRYPT is run as decryption, with the input and expected
            // fields swapped to match.
            bool encrypt = v.section == "ENCRYPT";
            Bytes key = v.bytes("KEY");
            Bytes iv = v.has("IV") ? v.bytes("IV") : Bytes{};
            Bytes in = v.bytes(encrypt ? "PLAINTEXT" : "CIPHERTEXT");
            Bytes expected = v.bytes(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
            // A new context for each record keeps chaining state from one case out of the next.
            CipherCtx ctx(method);
            ctx.start(key, encrypt, iv);
            ASSERT_EQ(toHex(ctx.update(in)), toHex(expected));
            ++checked;
        }
    }
    // Guards against passing with too few vectors, for example if the files yielded no records. It
    // applies only with an ECB record, since an implementation with fewer modes checks fewer
    // files.
    if (impl.ecb != nullptr) {
        EXPECT_GT(checked, 1000);
    }
}

// Runs the cases in the encrypt direction only; the file's IV is handed to the context unchanged.
TEST_P(AesImplementation, Rfc3686CounterModeCases) {
    const AesRecords& impl = GetParam();
    for (const char* bits : {"128", "192", "256"}) {
        std::string path = std::string("ciphers/AES/CTR/aes-") + bits + "-ctr.txt";
        for (const VectorRecord& v : loadVectors(path)) {
            SCOPED_TRACE(path + " line " + std::to_string(v.line));
            CipherCtx ctx(impl.ctr);
            ctx.start(v.bytes("KEY"), true, v.bytes("IV"));
            EXPECT_EQ(toHex(ctx.update(v.bytes("PLAINTEXT"))), toHex(v.bytes("CIPHERTEXT")));
        }
    }
}

TEST_P(AesImplementation, KeyLengthsOutsideTheAesSizesAreRefused) {
    const AesRecords& impl = GetParam();
    for (Mode mode : {Mode::Ecb, Mode::Cbc, Mode::Cfb, Mode::Ofb, Mode::Ctr}) {
        const Z_CIPHER_METHOD* method = impl.record(mode);
        if (method == nullptr) continue;
        SCOPED_TRACE(method->name);
        // One byte below the smallest key, a length between 16 and 24, and one byte above the
        // largest.
        for (std::uint32_t length : {15u, 20u, 33u}) {
            CipherCtx ctx(method);
            Bytes key(length, 0x42);
            EXPECT_EQ(zi_cipher_ctx_set_key(ctx.get(), key.data(), length, 1, 0), ZI_ST_BAD_LENGTH);
            std::uint8_t block[16] = {};
            // The refused key must also leave the context unusable, so the update has to fail
            // rather than run with no key schedule.
            EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), block, block, 16), ZI_ST_NOT_READY);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllAes, AesImplementation, ::testing::ValuesIn(allAesImplementations()),
                         implementationName);

// The table schedule itself: round counts, the last FIPS 197 Appendix A.1 words, and the
// equivalent inverse cipher schedule of FIPS 197 5.3.5 (round key 0 is the last encryption
// round key, inner keys through InvMixColumns).
TEST(AesSchedule, ExpansionAndDecryptionScheduleFollowFips197) {
    // Zeroed so that words past the expanded key are defined; the full-size comparison further
    // down reads them too.
    ZI_AES_SCHEDULE s{};
    Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    ASSERT_EQ(zi_aes_expand_key(&s, key.data(), 16), ZI_ST_OK);
    EXPECT_EQ(s.rounds, 10);
    Bytes last(16);
    // A round key is four words, so round key 10, the last for a 16-byte key, starts at word 40.
    std::memcpy(last.data(), &s.roundKeys[40], 16);
    EXPECT_EQ(toHex(last), "d014f9a8c9ee2589e13f0cc8b6630ca6");

    ZI_AES_SCHEDULE d = s;
    zi_aes_make_decrypt_schedule(&d);
    EXPECT_EQ(std::memcmp(&d.roundKeys[0], &s.roundKeys[40], 16), 0);
    EXPECT_EQ(std::memcmp(&d.roundKeys[40], &s.roundKeys[0], 16), 0);
    // Converting back must restore every word, including the inner round keys that the two
    // comparisons above do not look at.
    zi_aes_make_encrypt_schedule(&d);
    EXPECT_EQ(std::memcmp(d.roundKeys, s.roundKeys, sizeof s.roundKeys), 0);

    // The round count is the key length in words plus 6: 24 bytes give 6+6 = 12 and 32 bytes give
    // 8+6 = 14. The same schedule object is reused, so each expansion must replace the previous
    // count.
    Bytes key24(24, 1), key32(32, 1);
    ASSERT_EQ(zi_aes_expand_key(&s, key24.data(), 24), ZI_ST_OK);
    EXPECT_EQ(s.rounds, 12);
    ASSERT_EQ(zi_aes_expand_key(&s, key32.data(), 32), ZI_ST_OK);
    EXPECT_EQ(s.rounds, 14);
    // The buffer really holds 32 bytes, so only the stated length of 20 can cause the refusal.
    EXPECT_EQ(zi_aes_expand_key(&s, key32.data(), 20), ZI_ST_BAD_LENGTH);
}

}  // namespace
}  // namespace zel::test
