// The random contexts' modulus layer: values below q made from twice q's length of generator
// bytes, right-aligned in the caller's buffer, with its continuous test; Python as the oracle
// of int.from_bytes(...) % q.

#include "MpbTestSupport.h"

#include "asn1/item.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

std::string hexBytes(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

class ModulusStack {
public:
    ModulusStack(Z_MEM* mem, ScriptedBytes* script, const std::vector<std::uint8_t>& q) {
        m_below = ScriptedRandom(mem, script).release();
        EXPECT_EQ(zi_rand_ctx_new(&m_top, zi_rand_modulus_method(), mem), ZI_ST_OK);
        EXPECT_EQ(zi_rand_ctx_set_next(m_top, m_below), ZI_ST_OK);
        Z_ITEM item{};
        item.data = const_cast<std::uint8_t*>(q.data());
        item.length = static_cast<std::int32_t>(q.size());
        EXPECT_EQ(zi_rand_ctx_set_info(m_top, ZI_RAND_SET_MODULUS, 32776, &item), ZI_ST_OK);
    }
    ~ModulusStack() { zi_rand_ctx_free_stack(m_top); }
    Z_RAND_CTX* get() { return m_top; }

private:
    Z_RAND_CTX* m_below = nullptr;
    Z_RAND_CTX* m_top = nullptr;
};

std::vector<std::uint8_t> randomBytes(std::mt19937_64& rng, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

TEST(ModulusLayer, ValuesBelowQRightAlignedAgainstPython) {
    std::mt19937_64 rng(41);
    LedgerMem ledger;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (std::size_t qlen : {1u, 8u, 20u, 21u, 32u, 33u}) {
        std::vector<std::uint8_t> q = randomBytes(rng, qlen);
        q[0] |= 0x80;
        ScriptedBytes script{randomBytes(rng, 2 * qlen * 4)};
        ModulusStack stack(ledger.get(), &script, q);
        std::vector<std::uint8_t> out(qlen + 12, 0xee);
        std::uint32_t got = 0;
        ASSERT_EQ(zi_rand_ctx_generate(stack.get(), out.data(), &got, static_cast<std::uint32_t>(out.size())), ZI_ST_OK);
        EXPECT_EQ(got, qlen);
        for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(out[i], 0) << "byte " << i << " before the value";
        // The first 2 qlen bytes were kept for the continuous test; the value came from the next.
        ours.push_back(hexBytes(out.data(), out.size()));
        rows.push_back({hexBytes(script.bytes.data() + 2 * qlen, 2 * qlen), hexBytes(q.data(), q.size()),
                        hexBytes(script.bytes.data(), 2 * qlen)});
        // A later value compares with the one before it, not the first.
        ASSERT_EQ(zi_rand_ctx_generate(stack.get(), out.data(), &got, static_cast<std::uint32_t>(out.size())), ZI_ST_OK);
    }
    const auto expected = python("a % b", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Right-aligned: the hexadecimal value fills the last digits, zeros before it.
        const std::string& value = expected[i];
        const std::string want = std::string(ours[i].size() - value.size(), '0') + value;
        EXPECT_EQ(ours[i], want) << "q " << rows[i][1];
    }
    EXPECT_EQ(ledger.live(), 0u);
    EXPECT_TRUE(ledger.unwipedFrees().empty());
}

TEST(ModulusLayer, ThePartsCasesAndTheContinuousTest) {
    std::mt19937_64 rng(42);
    LedgerMem ledger;
    std::vector<std::uint8_t> q = randomBytes(rng, 20);
    q[0] |= 0x80;
    {
        // A 20-byte q asked for 19 bytes: 10001; asked for 32: 12 zero bytes and the 20-byte value.
        ScriptedBytes script{randomBytes(rng, 400)};
        ModulusStack stack(ledger.get(), &script, q);
        std::uint8_t out[32];
        std::uint32_t got = 0;
        EXPECT_EQ(zi_rand_ctx_generate(stack.get(), out, &got, 19), ZI_ST_FAILED);
        ASSERT_EQ(zi_rand_ctx_generate(stack.get(), out, &got, 32), ZI_ST_OK);
        EXPECT_EQ(got, 20u);
        EXPECT_EQ(hexBytes(out, 12), std::string(24, '0'));
    }
    {
        // The generator repeats itself: the second value equals the first and the test latches.
        std::vector<std::uint8_t> block = randomBytes(rng, 40);
        ScriptedBytes script;
        for (int i = 0; i < 6; ++i) script.bytes.insert(script.bytes.end(), block.begin(), block.end());
        ModulusStack stack(ledger.get(), &script, q);
        std::uint8_t out[20];
        std::uint32_t got = 0;
        EXPECT_EQ(zi_rand_ctx_generate(stack.get(), out, &got, 20), ZI_ST_FAILED);
        EXPECT_EQ(zi_rand_ctx_generate(stack.get(), out, &got, 20), ZI_ST_FAILED);
        // Turning the test off lets the values through; turning it on again starts afresh.
        ASSERT_EQ(zi_rand_ctx_set_info(stack.get(), ZI_RAND_SET_TEST, 0, nullptr), ZI_ST_OK);
        EXPECT_EQ(zi_rand_ctx_generate(stack.get(), out, &got, 20), ZI_ST_OK);
        ASSERT_EQ(zi_rand_ctx_set_info(stack.get(), ZI_RAND_SET_TEST, 2, nullptr), ZI_ST_OK);
        EXPECT_EQ(zi_rand_ctx_generate(stack.get(), out, &got, 20), ZI_ST_FAILED);
    }
    {
        // A short read below is a failure.
        ScriptedBytes script{randomBytes(rng, 50)};
        ModulusStack stack(ledger.get(), &script, q);
        std::uint8_t out[20];
        std::uint32_t got = 0;
        EXPECT_EQ(zi_rand_ctx_generate(stack.get(), out, &got, 20), ZI_ST_FAILED);
    }
    {
        // Without q the layer passes the bytes through.
        ScriptedBytes script{randomBytes(rng, 16)};
        ModulusStack stack(ledger.get(), &script, {});
        std::uint8_t out[16];
        std::uint32_t got = 0;
        ASSERT_EQ(zi_rand_ctx_generate(stack.get(), out, &got, 16), ZI_ST_OK);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 16), script.bytes);
    }
    EXPECT_EQ(ledger.live(), 0u);
    EXPECT_TRUE(ledger.unwipedFrees().empty());
}

}  // namespace
}  // namespace zel::test
