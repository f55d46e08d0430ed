// XTS: both records (the portable one also with its inner ECB record chosen on a processor
// without AES instructions) against the NIST CAVP files in both tweak forms (a 128-bit value
// and a data unit number), against Python's XTS on random data units with stealing both ways,
// and the record's own rules.

#include "AeadSupport.h"
#include "KernelTestSupport.h"

#include "base/status.h"
#include "harness/Vectors.h"
#include "kernel/aes/aes.h"
#include "kernel/modes/combined_ids.h"
#include "kernel/xts/xts.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace zel::test {
namespace {

// One row of the test matrix: the record under test and the processor it needs or has to be shown.
struct XtsVariant {
    std::string name;
    // Called at each use rather than stored as a result, so the record is fetched after SetUp has
    // put the synthetic processor in place.
    const Z_CIPHER_METHOD* (*record)();
    bool noAesProcessor;
    bool needsInstructions;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const XtsVariant& v, std::ostream* os) { *os << v.name; }

const XtsVariant kVariants[] = {
    {"portable", zi_method_xts_aes_small_ecb, false, false},
    {"portable_core2", zi_method_xts_aes_small_ecb, true, false},
    {"x86_intel_len", zi_method_xts_aes_x86_intel_len, false, true},
};

// Runs each test once per variant. The processor is settled in SetUp, before a test body makes its
// first context.
class XtsRecord : public ::testing::TestWithParam<XtsVariant> {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the instruction record is not
        // run on a processor that lacks them.
        if (GetParam().needsInstructions && !processorHasAes()) GTEST_SKIP() << "this processor has no AES instructions";
        if (GetParam().noAesProcessor) {
            // The third value has bit 25 clear, the CPUID flag for AES instructions; XtsChoice
            // sets that same bit to get the other record.
            cpu_ = std::make_unique<SyntheticCpu>("GenuineIntel", 0x000306C3, 0x80202001, 0x178BFBFF);
        }
    }
    const Z_CIPHER_METHOD* record() const { return GetParam().record(); }

    // Data units in turn after one tweak; the state moved midway when asked.
    Bytes run(const Bytes& key, const Bytes& tweak, const std::vector<Bytes>& units, bool encrypt, bool move = false) {
        auto ctx = std::make_unique<CipherCtx>(record());
        ctx->start(key, encrypt, tweak);
        Bytes out;
        for (std::size_t i = 0; i < units.size(); ++i) {
            // The move comes before unit size / 2: with three units it falls between the first and
            // the second, with a single unit before any data.
            if (move && i == units.size() / 2) {
                Bytes state = ctx->exportState();
                // The new context gets no start call, so key, direction and current tweak must all
                // come out of the imported state.
                ctx = std::make_unique<CipherCtx>(record());
                ctx->importState(state);
            }
            // One update per unit, because the end of an update is the end of a data unit: it
            // fixes where stealing happens and when the tweak advances.
            Bytes piece = ctx->update(units[i]);
            out.insert(out.end(), piece.begin(), piece.end());
        }
        return out;
    }
    // A member so that it outlives SetUp and lasts through the test body; null for variants that
    // use the real processor.
    std::unique_ptr<SyntheticCpu> cpu_;
};

// The data unit number as the little-endian tweak.
Bytes tweakOfNumber(unsigned long long n) {
    // The number 0x1234 gives 34 12 and then fourteen zero bytes; the upper eight bytes stay zero
    // for any 64-bit number.
    Bytes t(16, 0);
    for (int i = 0; i < 8; ++i) t[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return t;
}

TEST_P(XtsRecord, NistCavpFilesInBothTweakForms) {
    int checked = 0;
    for (const char* form : {"tweak-128hexstr", "tweak-dataunitseqno"}) {
        for (const char* bits : {"128", "256"}) {
            std::string path = std::string("ciphers/AES/XTS/") + form + "/XTSGenAES" + bits + ".rsp";
            for (const VectorRecord& v : loadVectors(path)) {
                if (!v.has("Key")) continue;
                // Data units that are not whole bytes are outside a byte-oriented cipher.
                if (v.number("DataUnitLen") % 8 != 0) continue;
                SCOPED_TRACE(path + " line " + std::to_string(v.line));
                bool encrypt = v.section == "ENCRYPT";
                // The first form carries the tweak itself in "i"; the second carries a decimal
                // number that has to be expanded to 16 bytes.
                Bytes tweak = v.has("i") ? v.bytes("i") : tweakOfNumber(std::stoull(v.text("DataUnitSeqNumber")));
                Bytes in = v.bytes(encrypt ? "PT" : "CT");
                // DataUnitLen counts bits, so 256 must go with 32 bytes of input. This catches a
                // misread vector before it shows up as a cipher failure.
                ASSERT_EQ(in.size() * 8, static_cast<std::size_t>(v.number("DataUnitLen")));
                ASSERT_EQ(toHex(run(v.bytes("Key"), tweak, {in}, encrypt)), toHex(v.bytes(encrypt ? "CT" : "PT")));
                ++checked;
            }
        }
    }
    // Without a floor the test would pass when the files yield no records or the filters above
    // skip them all.
    EXPECT_GT(checked, 1500);
}

TEST_P(XtsRecord, RandomDataUnitsMatchPythonXts) {
    // A fixed seed gives the same cases on every run, so a failing case number can be reproduced.
    std::mt19937_64 rng(0x175);
    struct Case {
        Bytes key, tweak, data;
    };
    std::vector<Case> cases;
    std::ostringstream input;
    for (int i = 0; i < 80; ++i) {
        Case c;
        // Alternates AES-128 and AES-256; the key is twice the AES key size because XTS uses two
        // keys.
        c.key = randomBytes(i % 2 ? 64 : 32, rng());
        c.tweak = randomBytes(16, rng());
        // 17 bytes first (stealing one byte), then random lengths from 16 up.
        std::size_t length = i < 4 ? 17 : 16 + rng() % 600;
        // Apart from the four 17-byte cases, lengths run from 16 to 615, so whole-block units and
        // units that need stealing can both occur.
        c.data = randomBytes(length, rng());
        input << toHex(c.key) << ' ' << toHex(c.tweak) << ' ' << toHex(c.data) << '\n';
        cases.push_back(c);
    }
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
for line in sys.stdin:
    k, t, d = [bytes.fromhex(x) for x in line.split()]
    e = Cipher(algorithms.AES(k), modes.XTS(t)).encryptor()
    print((e.update(d) + e.finalize()).hex())
)";
    std::vector<std::string> expected = pythonLines(script, input.str());
    // Must stop the test here: the loop below indexes expected by case, and a failed script would
    // leave it short.
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " length " + std::to_string(c.data.size()));
        Bytes cipher = run(c.key, c.tweak, {c.data}, true);
        ASSERT_EQ(toHex(cipher), expected[i]);
        // In place as well.
        CipherCtx ctx(record());
        // Decrypts with source and destination the same buffer. Stealing is the delicate part,
        // since the last full block and the partial one depend on each other's bytes.
        ctx.start(c.key, false, c.tweak);
        Bytes buffer = cipher;
        ASSERT_EQ(zi_cipher_ctx_update(ctx.get(), buffer.data(), buffer.data(), static_cast<std::uint32_t>(buffer.size())),
                  ZI_ST_OK);
        ASSERT_EQ(buffer, c.data);
    }
}

// Consecutive updates are consecutive data units: tweak t, then t + 1.
TEST_P(XtsRecord, ConsecutiveUpdatesAdvanceTheTweak) {
    // The 33-byte unit is two blocks and one byte, so the last unit also steals.
    Bytes key = randomBytes(32, 1), a = randomBytes(512, 2), b = randomBytes(512, 3), c = randomBytes(33, 4);
    // The state moves after a, so the tweak already advanced to 1 has to survive export and
    // import.
    Bytes together = run(key, tweakOfNumber(0), {a, b, c}, true, true);
    Bytes separate = run(key, tweakOfNumber(0), {a}, true);
    Bytes second = run(key, tweakOfNumber(1), {b}, true);
    Bytes third = run(key, tweakOfNumber(2), {c}, true);
    separate.insert(separate.end(), second.begin(), second.end());
    separate.insert(separate.end(), third.begin(), third.end());
    EXPECT_EQ(together, separate);
    // Decrypts all 1057 bytes as a single data unit, not as the three they were made from, so only
    // the length is compared.
    EXPECT_EQ(run(key, tweakOfNumber(0), {together}, false).size(), together.size());
}

TEST_P(XtsRecord, TweakCarriesFromTheFirstByteUpAndResetReturnsToIt) {
    CipherCtx ctx(record());
    // Adding one to a first byte of ff must carry into the second byte, giving 00 01; a counter
    // running from the last byte would change the other end.
    Bytes tweak = fromHex("ff000000000000000000000000000000");
    ctx.start(randomBytes(32, 5), true, tweak);
    Bytes first = ctx.update(Bytes(16, 0));
    // After an update, feedback holds the tweak of the next data unit, not yet encrypted.
    void* feedback = ctx.get()->feedback;
    EXPECT_EQ(toHex(static_cast<std::uint8_t*>(feedback), 16), "00010000000000000000000000000000");
    // The same zero block gives the same output only if reset brings back the starting tweak
    // instead of the advanced one.
    ASSERT_EQ(zi_cipher_ctx_reset(ctx.get(), 0), ZI_ST_OK);
    EXPECT_EQ(ctx.update(Bytes(16, 0)), first);
}

TEST_P(XtsRecord, KeysAndDataUnitsOfWrongSizesAreRefused) {
    CipherCtx ctx(record());
    // 40 bytes would split into two 20-byte keys, a size AES does not have, and 33 bytes cannot be
    // halved at all.
    Bytes key40(40, 1);
    EXPECT_EQ(zi_cipher_ctx_set_key(ctx.get(), key40.data(), 40, 1, 0), ZI_ST_BAD_LENGTH);
    Bytes key33(33, 1);
    EXPECT_EQ(zi_cipher_ctx_set_key(ctx.get(), key33.data(), 33, 1, 0), ZI_ST_BAD_LENGTH);
    // A 32-byte key is AES-128 twice.
    Bytes key = randomBytes(32, 6);
    ctx.start(key, true, Bytes(16, 0));
    std::uint8_t unit[15] = {};
    // Stealing needs one full block to borrow from, so a data unit below 16 bytes has no XTS form.
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), unit, unit, 15), ZI_ST_BUFFER_TOO_SMALL);
    EXPECT_EQ(zi_cipher_ctx_set_iv(ctx.get(), unit, 15, 0), ZI_ST_BAD_LENGTH);
    // The first block under tweak 0 is E(K1, E(K2, 0)) xor-masked: compare with AES-128-ECB.
    Bytes k1(key.begin(), key.begin() + 16), k2(key.begin() + 16, key.end());
    // The second half of the key encrypts the tweak and the first half the data, so a record that
    // swapped them would fail here. The first block uses the encrypted tweak as it is; later
    // blocks multiply it first.
    Bytes t = opensslEcbEncrypt(k2, Bytes(16, 0));
    Bytes plain = randomBytes(16, 7);
    Bytes masked(16);
    for (int i = 0; i < 16; ++i) masked[i] = plain[i] ^ t[i];
    Bytes expected = opensslEcbEncrypt(k1, masked);
    for (int i = 0; i < 16; ++i) expected[i] ^= t[i];
    CipherCtx again(record());
    again.start(key, true, Bytes(16, 0));
    EXPECT_EQ(again.update(plain), expected);
}

TEST_P(XtsRecord, DirectionChangeReusesTheKey) {
    // 100 bytes are six blocks and 4 more, so stealing is exercised in both directions.
    Bytes key = randomBytes(64, 8), tweak = randomBytes(16, 9), data = randomBytes(100, 10);
    CipherCtx ctx(record());
    ctx.start(key, true, tweak);
    Bytes cipher = ctx.update(data);
    // Switches to decryption with neither key nor tweak given again; recovering data shows that
    // the tweak went back to its start as well.
    ASSERT_EQ(zi_cipher_ctx_restart(ctx.get(), 0), ZI_ST_OK);
    EXPECT_EQ(ctx.update(cipher), data);
}

// The variant name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Xts, XtsRecord, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<XtsVariant>& info) { return info.param.name; });

std::string nameOf(Z_CIPHER_CTX* ctx) {
    void* name = nullptr;
    std::int32_t value = 0;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(zi_cipher_method_info(nullptr, ctx, ZI_CIPHER_INFO_NAME, &value, &name, nullptr), ZI_ST_OK);
    return name ? static_cast<const char*>(name) : "";
}

TEST(XtsChoice, NamesAndTheProcessorChoice) {
    {
        // The inner scope ends this synthetic processor before the second one is made below.
        SyntheticCpu cpu("GenuineIntel", 0x000306C3, 0x80202001, 0x178BFBFF);
        EXPECT_EQ(zi_xts_method_select(), zi_method_xts_aes_small_ecb());
        CipherCtx ctx(zi_xts_method_select());
        EXPECT_EQ(nameOf(ctx.get()), "");
        // Starting settles the inner ECB record, and the name then shows which one was taken for
        // this processor.
        ctx.start(randomBytes(32, 1), true);
        EXPECT_EQ(nameOf(ctx.get()), "xts(aes-ecb core2 64)");
    }
    // Differs from the processor above only in bit 25, so the AES flag alone accounts for the
    // changed choice.
    SyntheticCpu cpu("GenuineIntel", 0x000306C3, 0x80202001 | (1u << 25), 0x178BFBFF);
    EXPECT_EQ(zi_xts_method_select(), zi_method_xts_aes_x86_intel_len());
    EXPECT_EQ(zi_method_xts_aes_small_ecb()->flags, 0x91u);
}

TEST(XtsInner, AnotherEcbRecordIsTakenAndOtherModesRefused) {
    CipherCtx ctx(zi_method_xts_aes_small_ecb());
    void* cbc = const_cast<Z_CIPHER_METHOD*>(zi_method_aes_cbc_c_tiny());
    // The refusal must leave the context usable, since the same one takes the tiny record next.
    EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_INNER, nullptr, &cbc), ZI_ST_WRONG_MODE);
    void* tiny = const_cast<Z_CIPHER_METHOD*>(zi_method_aes_ecb_c_tiny());
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_INNER, nullptr, &tiny), ZI_ST_OK);
    Bytes key = randomBytes(32, 2), tweak = randomBytes(16, 3), data = randomBytes(40, 4);
    ctx.start(key, true, tweak);
    EXPECT_EQ(nameOf(ctx.get()), "xts(aes-ecb C tiny)");
    Bytes out = ctx.update(data);
    // The reference keeps its default inner record. The inner record changes how AES is computed,
    // not the result, so both outputs must agree; 40 bytes include a stolen tail.
    CipherCtx reference(zi_method_xts_aes_small_ecb());
    reference.start(key, true, tweak);
    EXPECT_EQ(out, reference.update(data));
}

// The AES-instruction record runs whole data units on its inner context's AES-instruction key
// schedules: it once took any ECB record and then gave wrong output with status 0. It takes
// its own inner record only; the refusal needs no AES instructions to show.
TEST(XtsInner, TheInstructionRecordTakesOnlyItsOwnInnerRecord) {
    CipherCtx ctx(zi_method_xts_aes_x86_intel_len());
    for (const Z_CIPHER_METHOD* (*other)() : {zi_method_aes_ecb_c_tiny, zi_method_aes_ecb_core2_64}) {
        void* inner = const_cast<Z_CIPHER_METHOD*>(other());
        EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_INNER, nullptr, &inner), ZI_ST_WRONG_MODE)
            << other()->name;
        // Reads the inner record back to show that the refused one was not stored despite the
        // error status.
        const void* kept = nullptr;
        EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_INNER, nullptr, const_cast<void**>(&kept)), ZI_ST_OK);
        EXPECT_NE(kept, other());
    }
    void* own = const_cast<Z_CIPHER_METHOD*>(zi_method_aes_ecb_x86_intel());
    EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_INNER, nullptr, &own), ZI_ST_OK);
    // Skips only now, so the choice of inner record is checked on every processor and just the
    // encryption needs the instructions.
    if (!processorHasAes()) GTEST_SKIP() << "the data unit needs the AES instructions";
    Bytes key = randomBytes(32, 5), tweak = randomBytes(16, 6), data = randomBytes(48, 7);
    ctx.start(key, true, tweak);
    // The portable record serves as the independent answer for the same key, tweak and three whole
    // blocks.
    CipherCtx reference(zi_method_xts_aes_small_ecb());
    reference.start(key, true, tweak);
    EXPECT_EQ(ctx.update(data), reference.update(data));
}

}  // namespace
}  // namespace zel::test
