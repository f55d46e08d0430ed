/*
 * Converts between hexadecimal text and arrays of 64-bit words stored lowest word first, builds
 * operands, and supplies repeatable random sources and a memory-checked context. Text reaches a
 * library number through `wordsOf`, then big-endian bytes, then `zi_mpb_from_bytes`; `hexOf`
 * brings it back in the form Python prints, so results compare as plain strings. Both random
 * sources register a callback holding a raw pointer to their state, which must therefore stay in
 * place for as long as the context is used. The fixture's destructor frees its numbers and context
 * before it asks the ledger for leaks and unwiped blocks.
 */
#include "MpbTestSupport.h"

#include "harness/Process.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::test {

// High zero words are dropped first, so equal values give equal text whatever their array lengths.
std::string hexOf(const ZiWord* words, int n) {
    while (n > 0 && words[n - 1] == 0) --n;
    if (n == 0) return "0";
    std::ostringstream out;
    out << std::hex << words[n - 1];
    // Words below the top one are padded to 16 digits: {5, 1} prints as 1 followed by
    // 0000000000000005. The width is set again for each word because the stream resets it after
    // every output.
    for (int i = n - 2; i >= 0; --i) {
        out.width(16);
        out.fill('0');
        out << std::hex << words[i];
    }
    return out.str();
}

std::string hexOf(const Z_MPB_INT* a) {
    const std::string magnitude = hexOf(a->words, a->used);
    return a->sign != 0 && magnitude != "0" ? "-" + magnitude : magnitude;
}

// Walks from the last digit, four bits at a time, so the 17th digit from the right lands at bit 0
// of word 1. Digits beyond n words are dropped, and a leading '-' ends the walk, so the sign is
// lost.
Words wordsOf(const std::string& hex, int n) {
    Words out(static_cast<std::size_t>(n), 0);
    int bit = 0;
    for (auto it = hex.rbegin(); it != hex.rend() && *it != '-'; ++it, bit += 4) {
        const int word = bit / 64;
        if (word >= n) break;
        const ZiWord digit = static_cast<ZiWord>(std::stoi(std::string(1, *it), nullptr, 16));
        out[static_cast<std::size_t>(word)] |= digit << (bit % 64);
    }
    return out;
}

// n must be at least 1 for SingleBit, which reduces modulo 64 * n, and for Small, which writes
// word 0.
Words makeWords(std::mt19937_64& rng, int n, Shape shape) {
    Words w(static_cast<std::size_t>(n), 0);
    switch (shape) {
    case Shape::Random:
        for (ZiWord& x : w) x = rng();
        break;
    case Shape::AllOnes:
        for (ZiWord& x : w) x = ~static_cast<ZiWord>(0);
        break;
    case Shape::SingleBit: {
        const int bit = static_cast<int>(rng() % static_cast<ZiWord>(64 * n));
        w[static_cast<std::size_t>(bit / 64)] = static_cast<ZiWord>(1) << (bit % 64);
        break;
    }
    case Shape::Small:
        w[0] = rng() % 4;
        break;
    case Shape::Zero:
        break;
    }
    return w;
}

Words randomBits(std::mt19937_64& rng, int bits, bool odd) {
    const int n = (bits + 63) / 64;
    Words w = makeWords(rng, n, Shape::Random);
    // For 100 bits there are two words and `top` is 35: the mask keeps bits 0 to 35 of the high
    // word, and setting bit 35 then makes the length exact. `bits` must be at least 1.
    const int top = (bits - 1) % 64;
    w.back() &= top == 63 ? ~static_cast<ZiWord>(0) : (static_cast<ZiWord>(2) << top) - 1;
    w.back() |= static_cast<ZiWord>(1) << top;
    if (odd) w[0] |= 1;
    return w;
}

std::vector<std::string> python(const std::string& expression, const std::vector<std::vector<std::string>>& rows) {
    // sympy takes a second to load: only the expressions that use it import it.
    const std::string imports = expression.find("jacobi_symbol") != std::string::npos
                                    ? "from sympy import jacobi_symbol\n"
                                    : "";
    // `h` writes a number as `hexOf` does, with the sign first, lower-case digits and no prefix.
    return pythonForRows(imports + R"(
import math
def h(x):
    return ('-' if x < 0 else '') + format(abs(x), 'x')
)",
                         expression, rows);
}

namespace {

// Running dry shows in the length, not in the status: with 5 bytes left and 8 wanted it hands out
// 5, then 0 on the next request, both with ZI_ST_OK.
ZiStatus handOut(void* self, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    auto* s = static_cast<ScriptedBytes*>(self);
    std::uint32_t i = 0;
    for (; i < wanted && s->next < s->bytes.size(); ++i) out[i] = s->bytes[s->next++];
    *outLength = i;
    return ZI_ST_OK;
}

}  // namespace

ScriptedRandom::ScriptedRandom(Z_MEM* mem, ScriptedBytes* script) {
    EXPECT_EQ(zi_rand_ctx_new(m_ctx.out(), zi_rand_callback_method(), mem), ZI_ST_OK);
    ZI_RAND_CALLBACK record{script, handOut, nullptr};
    EXPECT_EQ(zi_rand_ctx_set_info(m_ctx.get(), ZI_RAND_SET_CALLBACK, 1, &record), ZI_ST_OK);
}

SeededRandom::SeededRandom(Z_MEM* mem, std::uint64_t seed) : m_rng(seed) {
    EXPECT_EQ(zi_rand_ctx_new(m_ctx.out(), zi_rand_callback_method(), mem), ZI_ST_OK);
    ZI_RAND_CALLBACK record{this, handOut, nullptr};
    EXPECT_EQ(zi_rand_ctx_set_info(m_ctx.get(), ZI_RAND_SET_CALLBACK, 1, &record), ZI_ST_OK);
}

ZiStatus SeededRandom::handOut(void* self, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    auto* s = static_cast<SeededRandom*>(self);
    // Looks at the front of the queue alone. A request of another length is served from the
    // generator and leaves the queue as it was, so a front value that never matches holds back
    // those behind it.
    if (s->m_served < s->m_script.size() && s->m_script[s->m_served].size() == wanted) {
        const auto& value = s->m_script[s->m_served++];
        std::copy(value.begin(), value.end(), out);
    } else {
        for (std::uint32_t i = 0; i < wanted; ++i) out[i] = static_cast<std::uint8_t>(s->m_rng());
    }
    *outLength = wanted;
    return ZI_ST_OK;
}

MpbFixture::MpbFixture() { EXPECT_EQ(zi_mpb_ctx_new(&m_ctx, m_ledger.get()), ZI_ST_OK); }

MpbFixture::~MpbFixture() {
    // Numbers and context go first because the ledger still counts them as live. Other users of
    // this ledger must be gone by now too, which is why PrimeTest declares its random after the
    // fixture.
    for (Z_MPB_INT* a : m_numbers) zi_mpb_free(a, ZI_MPB_WIPE);
    zi_mpb_ctx_free(m_ctx, ZI_MPB_WIPE);
    EXPECT_EQ(m_ledger.live(), 0u) << "library B left blocks behind";
    EXPECT_TRUE(m_ledger.unwipedFrees().empty()) << "a block was freed without being wiped";
    EXPECT_EQ(m_ledger.strayFrees(), 0);
}

Z_MPB_INT* MpbFixture::number(const std::string& hex) {
    Z_MPB_INT* a = nullptr;
    EXPECT_EQ(zi_mpb_new(&a, m_ledger.get()), ZI_ST_OK);
    m_numbers.push_back(a);
    set(a, hex);
    return a;
}

void MpbFixture::set(Z_MPB_INT* a, const std::string& hex) {
    const bool negative = !hex.empty() && hex[0] == '-';
    const std::string digits = negative ? hex.substr(1) : hex;
    // Rounds up to whole words: 17 digits take two. Empty text gives n = 0 and is read as one zero
    // word.
    const int n = static_cast<int>((digits.size() + 15) / 16);
    const Words w = wordsOf(digits, n > 0 ? n : 1);
    std::vector<std::uint8_t> bytes;
    for (int i = static_cast<int>(w.size()) - 1; i >= 0; --i) {
        for (int k = 7; k >= 0; --k) bytes.push_back(static_cast<std::uint8_t>(w[static_cast<std::size_t>(i)] >> (8 * k)));
    }
    // Through a context of its own, so that a test may make numbers while its context holds a failure.
    Z_MPB_CTX setter;
    zi_mpb_ctx_init(&setter, m_ledger.get());
    ASSERT_EQ(zi_mpb_from_bytes(a, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &setter), ZI_ST_OK);
    // The bytes carry the magnitude alone, so the sign is added after loading. Zero has no used
    // words and stays non-negative, even from "-0".
    a->sign = negative && a->used != 0 ? 1 : 0;
}

}  // namespace zel::test
