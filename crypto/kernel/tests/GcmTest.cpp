// GCM: every record (and the portable one on a processor without AES instructions) against the
// NIST CAVP files, against Python's AESGCM on random inputs streamed in random pieces, and the
// record's own rules: J0, the phases, the refused empty IV, names, the inner record.

#include "AeadSupport.h"
#include "KernelTestSupport.h"

#include "base/status.h"
#include "z_data.h"
#include "harness/Vectors.h"
#include "kernel/aes/aes.h"
#include "kernel/gcm/gcm.h"
#include "kernel/gcm/gcm_internal.h"
#include "kernel/modes/combined_ids.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <cstring>
#include <sstream>

namespace zel::test {
namespace {

// A record, the processor it runs on (synthetic when given), and its name in test names.
struct GcmVariant {
    // record is a function to call, not a method pointer, so a test fetches the record when it
    // needs it. needsInstructions makes the fixture skip the row on a real processor that lacks
    // them.
    std::string name;
    const Z_CIPHER_METHOD* (*record)();
    bool noAesProcessor;  // run under a synthetic processor without AES instructions
    bool needsInstructions;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of a raw dump of the struct.
void PrintTo(const GcmVariant& v, std::ostream* os) { *os << v.name; }

// The portable record appears twice because its inner AES depends on the processor it sees. The
// names become test name suffixes, so they must be unique and use only letters, digits and
// underscores.
const GcmVariant kVariants[] = {
    {"portable", zi_method_gcm_8k_aes_small, false, false},
    {"portable_core2", zi_method_gcm_8k_aes_small, true, false},
    {"x86_intel", zi_method_gcm_x86_intel, false, true},
};

// Bit 1 of ECX in CPUID leaf 1 reports PCLMULQDQ. When the leaf is not available, the short
// circuit keeps the unset ecx from being read.
bool processorHasClmul() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & 2);
}

class GcmRecord : public ::testing::TestWithParam<GcmVariant> {
protected:
    void SetUp() override {
        if (GetParam().needsInstructions && !(processorHasAes() && processorHasClmul())) {
            GTEST_SKIP() << "this processor has no AES or carry-less multiply instructions";
        }
        // The feature word leaves bit 25 (AES) and bit 1 (carry-less multiply) clear. The override
        // is a fixture member, so it lasts for the whole test body and ends with the test.
        if (GetParam().noAesProcessor) cpu_ = std::make_unique<SyntheticCpu>("GenuineIntel", 0x000306C3, 0x80202001, 0x178BFBFF);
    }
    const Z_CIPHER_METHOD* record() const { return GetParam().record(); }
    std::unique_ptr<SyntheticCpu> cpu_;
};

// Clamped to the buffer's size, so a tag shorter than n gives a shorter string and a failed
// comparison, not a read past the end.
std::string hexPrefix(const Bytes& b, std::size_t n) { return toHex(b.data(), std::min(n, b.size())); }

// Walks six files, encrypt and decrypt for three key sizes. The generator behind rng has a fixed
// seed, so the random splitting of the input repeats from run to run.
TEST_P(GcmRecord, NistCavpEncryptAndDecryptFiles) {
    int encrypted = 0, passed = 0, failed = 0;
    std::mt19937_64 rng(38);
    for (const char* bits : {"128", "192", "256"}) {
        for (bool encrypt : {true, false}) {
            std::string path = std::string("ciphers/AES/GCM/") + (encrypt ? "gcmEncryptExtIV" : "gcmDecrypt") + bits + ".rsp";
            for (const VectorRecord& v : loadVectors(path)) {
                // Entries without a key carry no test case.
                if (!v.has("Key")) continue;
                SCOPED_TRACE(path + " line " + std::to_string(v.line));
                Bytes expectedTag = v.bytes("Tag");
                // One case in eight on average also moves the cipher state midway; doing so for
                // every record is left to the random test below.
                GcmResult r = gcmRun(record(), v.bytes("Key"), v.bytes("IV"), v.bytes("AAD"),
                                     v.bytes(encrypt ? "PT" : "CT"), encrypt, &rng, rng() % 8 == 0);
                // Vector tags may be shorter than 16 bytes, so only the leading bytes are
                // compared: a 4-byte tag checks 8 hex digits.
                bool tagMatches = hexPrefix(r.tag, expectedTag.size()) == toHex(expectedTag);
                if (encrypt) {
                    ASSERT_EQ(toHex(r.output), toHex(v.bytes("CT")));
                    ASSERT_TRUE(tagMatches);
                    ++encrypted;
                } else if (v.has("FAIL")) {
                    // A FAIL record gives no plaintext to compare. The wrong tag is the whole
                    // expectation, and it is the test that compares it, since the run just returns
                    // the tag it computed.
                    ASSERT_FALSE(tagMatches);
                    ++failed;
                } else {
                    ASSERT_EQ(toHex(r.output), toHex(v.bytes("PT")));
                    ASSERT_TRUE(tagMatches);
                    ++passed;
                }
            }
        }
    }
    // An exact count, 23625 in total, so records dropped by the loader cannot pass unnoticed. The
    // decrypt counts below are lower bounds.
    EXPECT_EQ(encrypted, 3 * 7875);
    EXPECT_GT(failed, 1000);
    EXPECT_GT(passed, 10000);
}

// Python's AESGCM (nonces of 8 to 128 bytes) on random keys, nonces, additional data and
// messages; ours streams both in random pieces and moves its state midway.
TEST_P(GcmRecord, RandomMessagesMatchPythonAesgcm) {
    std::mt19937_64 rng(0x6c3);
    struct Case {
        Bytes key, iv, aad, plain;
    };
    std::vector<Case> cases;
    std::ostringstream input;
    for (int i = 0; i < 120; ++i) {
        Case c;
        c.key = randomBytes(16 + 8 * (i % 3), rng());
        // One case in four gets a nonce of 8 to 128 bytes (8 + 0..120), the range AESGCM accepts;
        // the others use the usual 12, for which J0 is built without GHASH.
        std::size_t ivLength = i % 4 == 0 ? 8 + rng() % 121 : 12;
        c.iv = randomBytes(ivLength, rng());
        // C++ leaves the order of the rng calls among these arguments open, so cases may differ
        // between compilers. That does no harm, because both implementations receive the same
        // case.
        c.aad = randomBytes(rng() % 3 == 0 ? 0 : rng() % 90, rng());
        c.plain = randomBytes(rng() % 700, rng());
        // An empty field is written as "-", because Python's split() would drop it and the
        // unpacking into four names would fail.
        input << toHex(c.key) << ' ' << toHex(c.iv) << ' ' << (c.aad.empty() ? "-" : toHex(c.aad)) << ' '
              << (c.plain.empty() ? "-" : toHex(c.plain)) << '\n';
        cases.push_back(c);
    }
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
for line in sys.stdin:
    k, n, a, p = [bytes.fromhex(x) if x != '-' else b'' for x in line.split()]
    print(AESGCM(k).encrypt(n, p, a).hex())
)";
    std::vector<std::string> expected = pythonLines(script, input.str());
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        GcmResult enc = gcmRun(record(), c.key, c.iv, c.aad, c.plain, true, &rng, true);
        // AESGCM returns ciphertext followed by the 16-byte tag, hence the concatenation.
        ASSERT_EQ(toHex(enc.output) + toHex(enc.tag), expected[i]);
        GcmResult dec = gcmRun(record(), c.key, c.iv, c.aad, enc.output, false, &rng, true);
        ASSERT_EQ(dec.output, c.plain);
        // GHASH runs over the ciphertext in both directions, so decrypting must arrive at the same
        // tag.
        ASSERT_EQ(dec.tag, enc.tag);
    }
}

// SP 800-38D: the tag of an empty message is E(K, J0) xor GHASH of the length block (zeros).
TEST_P(GcmRecord, EmptyMessageTagIsTheEncryptedPreCounterBlock) {
    Bytes key = randomBytes(16, 1), iv = randomBytes(12, 2);
    // With no data, GHASH sees a single zero block, and zero times any hash key is zero. The tag
    // is then the encrypted J0 alone, which plain ECB can reproduce.
    GcmResult r = gcmRun(record(), key, iv, {}, {}, true);
    Bytes j0 = iv;
    j0.insert(j0.end(), {0, 0, 0, 1});
    EXPECT_EQ(r.tag, opensslEcbEncrypt(key, j0));
}

// J0 = IV 00 00 00 01 for a 96-bit IV and the first data counter is inc32(J0). The data
// counter counts in its last four bytes only: from FF FF FF FF it wraps to 00 00 00 00 with
// the first twelve bytes unchanged.
TEST_P(GcmRecord, DataCountersCountInTheLastFourBytes) {
    Bytes key = randomBytes(16, 3);
    CipherCtx ctx(record());
    ctx.start(key, true);
    auto* fb = static_cast<zi_gcm::Feedback*>(ctx.get()->feedback);
    Bytes iv = fromHex("000102030405060708090a0b");
    ASSERT_EQ(zi_cipher_ctx_set_iv(ctx.get(), iv.data(), 12, 0), ZI_ST_OK);
    EXPECT_EQ(toHex(fb->j0, 16), "000102030405060708090a0b00000001");
    EXPECT_EQ(toHex(fb->ctr.iv, 16), "000102030405060708090a0b00000002");
    // Without this the update below would be taken as additional data and produce no output.
    ASSERT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_END_AAD, 0, nullptr), ZI_ST_OK);

    Bytes counter = fromHex("000102030405060708090a0bffffffff");
    // Planting the counter directly reaches the wrap at once instead of after some 2^32 blocks.
    std::memcpy(fb->ctr.counter, counter.data(), 16);
    // Zero plaintext makes the output the bare keystream, so it can be compared with the two
    // encrypted counter blocks. A carry into the twelfth byte (0b) would change the second one.
    Bytes out = ctx.update(Bytes(32, 0));
    Bytes blocks = counter;
    Bytes wrapped = fromHex("000102030405060708090a0b00000000");
    blocks.insert(blocks.end(), wrapped.begin(), wrapped.end());
    EXPECT_EQ(out, opensslEcbEncrypt(key, blocks));
}

TEST_P(GcmRecord, OutOfOrderCallsAreRefused) {
    Bytes key = randomBytes(16, 4);
    CipherCtx ctx(record());
    ctx.start(key, true);
    std::uint8_t tag[16];
    // Tag or update before an IV.
    EXPECT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_TAG, 16, tag), ZI_ST_NOT_READY);
    std::uint8_t block[16] = {};
    // The key is set but no IV is, so the refusal comes from the phase and not from a missing key.
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), block, block, 16), ZI_ST_NOT_READY);
    EXPECT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_END_AAD, 0, nullptr), ZI_ST_NOT_READY);
    // An empty IV is refused (every message under the key would share its counters).
    std::uint8_t iv[12] = {};
    EXPECT_EQ(zi_cipher_ctx_set_iv(ctx.get(), iv, 0, 0), ZI_ST_BAD_LENGTH);
    EXPECT_EQ(zi_cipher_ctx_set_iv(ctx.get(), nullptr, 12, 0), ZI_ST_NULL_ARG);
    // An IV before any key: the inner context does not exist yet.
    CipherCtx fresh(record());
    EXPECT_EQ(zi_cipher_ctx_set_iv(fresh.get(), iv, 12, 0), ZI_ST_KEY_MISSING);
}

TEST_P(GcmRecord, UpdatesBeforeEndOfAdditionalDataAreAuthenticatedNotEncrypted) {
    Bytes key = randomBytes(32, 5), iv = randomBytes(12, 6), aad = randomBytes(40, 7);
    CipherCtx ctx(record());
    ctx.start(key, true, iv);
    // The filler would reveal any write to the output during the additional-data phase.
    Bytes out(aad.size(), 0xAA);
    ASSERT_EQ(zi_cipher_ctx_update(ctx.get(), out.data(), aad.data(), static_cast<std::uint32_t>(aad.size())), ZI_ST_OK);
    EXPECT_EQ(out, Bytes(aad.size(), 0xAA));
    GcmResult reference = gcmRun(record(), key, iv, aad, {}, true);
    Bytes tag(16);
    // The tag is requested without ending the additional data first; it must still equal that of a
    // run with an empty message.
    ASSERT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_TAG, 16, tag.data()), ZI_ST_OK);
    EXPECT_EQ(tag, reference.tag);
}

TEST_P(GcmRecord, ANewIvStartsTheNextMessageUnderTheSameKey) {
    Bytes key = randomBytes(16, 8), iv1 = randomBytes(12, 9), iv2 = randomBytes(20, 10), data = randomBytes(50, 11);
    CipherCtx ctx(record());
    ctx.start(key, true, iv1);
    // The first message is abandoned with 5 bytes of additional data and 50 of data, neither a
    // multiple of 16, and its tag is never taken. Any leftover partial block or length would show
    // in the second message's tag.
    ctx.update(Bytes(5, 1));
    ASSERT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_END_AAD, 0, nullptr), ZI_ST_OK);
    ctx.update(data);
    ASSERT_EQ(zi_cipher_ctx_set_iv(ctx.get(), iv2.data(), static_cast<std::uint32_t>(iv2.size()), 0), ZI_ST_OK);
    ASSERT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_END_AAD, 0, nullptr), ZI_ST_OK);
    Bytes out = ctx.update(data);
    Bytes tag(16);
    ASSERT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_TAG, 16, tag.data()), ZI_ST_OK);
    GcmResult fresh = gcmRun(record(), key, iv2, {}, data, true);
    EXPECT_EQ(out, fresh.output);
    EXPECT_EQ(tag, fresh.tag);
}

TEST_P(GcmRecord, AnswersItsQueries) {
    CipherCtx ctx(record());
    ctx.start(randomBytes(16, 12), true);
    std::int32_t value = 0;
    // The record answers without a context here, while the inner-context query below needs a
    // context and no record.
    EXPECT_EQ(zi_cipher_method_info(record(), nullptr, ZI_CIPHER_INFO_IV_LENGTH, &value, nullptr, nullptr), ZI_ST_OK);
    EXPECT_EQ(value, 12);
    void* pointer = nullptr;
    ASSERT_EQ(zi_cipher_method_info(nullptr, ctx.get(), ZI_CIPHER_CTRL_INNER, &value, &pointer, nullptr), ZI_ST_OK);
    EXPECT_EQ(pointer, static_cast<zi_gcm::State*>(ctx.get()->state)->inner);
    // Pinned values: changing the record's flags or its state or feedback size fails here on each
    // variant.
    EXPECT_EQ(record()->flags, 0x800abu);
    EXPECT_EQ(record()->stateSize, 112);
    EXPECT_EQ(record()->feedbackSize, 152);
}

INSTANTIATE_TEST_SUITE_P(Gcm, GcmRecord, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<GcmVariant>& info) { return info.param.name; });

// ---- outside the record variants ------------------------------------------------------

std::string nameOf(Z_CIPHER_CTX* ctx) {
    void* name = nullptr;
    std::int32_t value = 0;
    EXPECT_EQ(zi_cipher_method_info(nullptr, ctx, ZI_CIPHER_INFO_NAME, &value, &name, nullptr), ZI_ST_OK);
    return name ? static_cast<const char*>(name) : "";
}

TEST(GcmChoice, PortableNameOnAProcessorWithoutAesInstructions) {
    SyntheticCpu cpu("GenuineIntel", 0x000306C3, 0x80202001, 0x178BFBFF);
    EXPECT_EQ(zi_gcm_method_select(), zi_method_gcm_8k_aes_small());
    CipherCtx ctx(zi_gcm_method_select());
    // Before a key is set there is no inner cipher to name, so the answer is the bare mode; after
    // start it is composed from the GHASH engine and the inner cipher.
    EXPECT_EQ(nameOf(ctx.get()), "gcm");
    ctx.start(randomBytes(16, 1), true);
    EXPECT_EQ(nameOf(ctx.get()), "gcm(gf2 8k,aes-ctr core2 64)");
    void* name = nullptr;
    std::int32_t value = 0;
    ASSERT_EQ(zi_cipher_method_info(zi_method_gcm_8k_aes_small(), nullptr, ZI_CIPHER_INFO_NAME, &value, &name, nullptr), ZI_ST_OK);
    EXPECT_STREQ(static_cast<const char*>(name), "gcm 8k aes small");
    EXPECT_EQ(zi_cipher_method_query_len(zi_method_gcm_x86_intel(), nullptr, ZI_CIPHER_INFO_USABLE), 0);
}

TEST(GcmChoice, InstructionRecordNeedsBothAesAndCarryLessMultiply) {
    {
        // Bit 25 announces AES, but bit 1 for carry-less multiply stays clear. The inner scope
        // ends this override before the next one is installed.
        SyntheticCpu aesOnly("GenuineIntel", 0x000306C3, 0x80202001 | (1u << 25), 0x178BFBFF);
        EXPECT_EQ(zi_gcm_method_select(), zi_method_gcm_8k_aes_small());
    }
    SyntheticCpu both("GenuineIntel", 0x000306C3, 0x80202001 | (1u << 25) | 2u, 0x178BFBFF);
    EXPECT_EQ(zi_gcm_method_select(), zi_method_gcm_x86_intel());
    CipherCtx ctx(zi_method_gcm_x86_intel());
    ctx.start(randomBytes(16, 1), true);
    EXPECT_EQ(nameOf(ctx.get()), "gcm(gf2 pclmulqdq,aes-ctr x86 intel len)");
}

// Another counter-mode record can be set as the inner cipher; a record of another mode is
// refused.
TEST(GcmInner, RecordOfAnotherModeIsRefusedAndAnotherCounterRecordIsTaken) {
    CipherCtx ctx(zi_method_gcm_8k_aes_small());
    // The control takes the address of the method pointer, not the pointer itself. It is called
    // before start, so the key set later goes to the chosen inner cipher.
    void* cbc = const_cast<Z_CIPHER_METHOD*>(zi_method_aes_cbc_c_tiny());
    EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_INNER, nullptr, &cbc), ZI_ST_WRONG_MODE);
    void* tiny = const_cast<Z_CIPHER_METHOD*>(zi_method_aes_ctr_c_tiny());
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_INNER, nullptr, &tiny), ZI_ST_OK);
    Bytes key = randomBytes(16, 2), iv = randomBytes(12, 3), data = randomBytes(77, 4);
    ctx.start(key, true, iv);
    EXPECT_EQ(nameOf(ctx.get()), "gcm(gf2 8k,aes-ctr C tiny)");
    ASSERT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_END_AAD, 0, nullptr), ZI_ST_OK);
    Bytes out = ctx.update(data);
    // A different inner implementation may change the name but not the ciphertext.
    EXPECT_EQ(out, gcmRun(zi_method_gcm_8k_aes_small(), key, iv, {}, data, true).output);
}

// The two GHASH engines agree on random tables and data of every length.
TEST(Ghash, EnginesAgree) {
    if (!processorHasClmul()) GTEST_SKIP() << "this processor has no carry-less multiply";
    const ZI_GHASH_METHOD* table = zi_ghash_gf2_8k();
    const ZI_GHASH_METHOD* clmul = zi_ghash_gf2_pclmulqdq();
    // The engines use tables of their own size and layout, so each gets its own buffer,
    // precomputed from the same h.
    std::vector<std::uint8_t> t1(table->tableSize), t2(clmul->tableSize);
    std::mt19937_64 rng(5);
    for (int round = 0; round < 200; ++round) {
        Bytes h = randomBytes(16, rng());
        table->precompute(t1.data(), h.data());
        clmul->precompute(t2.data(), h.data());
        Bytes data = randomBytes(rng() % 300, rng());
        // Both engines start from the same nonzero accumulator, so the incoming value is tested
        // too. Lengths run from 0 to 299 and include partial last blocks.
        Bytes x1 = randomBytes(16, rng()), x2 = x1;
        table->absorb(x1.data(), data.data(), static_cast<std::uint32_t>(data.size()), t1.data());
        clmul->absorb(x2.data(), data.data(), static_cast<std::uint32_t>(data.size()), t2.data());
        ASSERT_EQ(x1, x2) << "length " << data.size();
    }
}

// A restored state's numbers that would index outside their buffers are refused.
TEST(GcmState, ImportedStateIsChecked) {
    CipherCtx ctx(zi_method_gcm_8k_aes_small());
    ctx.start(randomBytes(16, 1), true, randomBytes(12, 2));
    auto* fb = static_cast<zi_gcm::Feedback*>(ctx.get()->feedback);
    // A baseline: with an untouched state the call succeeds even with null outputs, so the later
    // refusal is due to the changed count.
    EXPECT_EQ(zi_method_gcm_8k_aes_small()->control(zi_method_gcm_8k_aes_small(), ctx.get(), fb, ZI_CIPHER_CTRL_TAG,
                                                   nullptr, nullptr),
              ZI_ST_OK);
    // A partial block holds at most 15 bytes; 16 would place the next byte past the end of the
    // block.
    fb->partialCount = 16;
    EXPECT_EQ(zi_method_gcm_8k_aes_small()->control(zi_method_gcm_8k_aes_small(), ctx.get(), fb, ZI_CIPHER_CTRL_TAG,
                                                   nullptr, nullptr),
              ZI_ST_BAD_DATA);
}

// The lengths are 32-bit byte counts: a message that would pass 2^32 - 1 bytes is refused
// rather than given a wrong tag.
TEST(GcmLengths, CountsThatWouldWrapAreRefused) {
    CipherCtx ctx(zi_method_gcm_8k_aes_small());
    ctx.start(randomBytes(16, 1), true, randomBytes(12, 2));
    auto* fb = static_cast<zi_gcm::Feedback*>(ctx.get()->feedback);
    ctx.update(Bytes(3, 0));
    // 0xFFFFFFF0 leaves room for 15 more bytes. Adding 32 would wrap the count to 0x10.
    fb->aadLength = 0xFFFFFFF0u;
    std::uint8_t block[32] = {};
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), block, block, 32), ZI_ST_BAD_LENGTH);
    // The refused update does not poison the context: the phase can still be ended, and the data
    // count is then tested on its own, where one more byte would wrap it to 0.
    ASSERT_EQ(ctrl(ctx.get(), ZI_CIPHER_CTRL_END_AAD, 0, nullptr), ZI_ST_OK);
    fb->dataLength = 0xFFFFFFFFu;
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), block, block, 1), ZI_ST_BAD_LENGTH);
}

}  // namespace
}  // namespace zel::test
