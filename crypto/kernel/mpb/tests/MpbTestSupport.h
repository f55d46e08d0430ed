#pragma once

// Helpers the library-B tests share: numbers as hexadecimal text, operands of the shapes that
// find carry faults (random, all-ones, single bits), a context over a ledger memory object,
// and Python's integers (and sympy) as the oracle, one interpreter run per batch of cases.

#include "kernel/mpb/mpb_prime.h"
#include "kernel/mpb/word_method.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/tests/KernelTestSupport.h"
#include "ZEL/Scoped.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zel::test {

using Words = std::vector<ZiWord>;

// Big-endian hexadecimal, "0" for zero, a leading '-' for a negative number.
std::string hexOf(const ZiWord* words, int n);
inline std::string hexOf(const Words& w) { return hexOf(w.data(), static_cast<int>(w.size())); }
std::string hexOf(const Z_MPB_INT* a);
// The low n words of a hexadecimal number.
Words wordsOf(const std::string& hex, int n);

// The operand shapes: random words, all ones, one bit set, zero and small values.
enum class Shape { Random, AllOnes, SingleBit, Small, Zero };
Words makeWords(std::mt19937_64& rng, int n, Shape shape);
// A random number of exactly `bits` bits, optionally odd.
Words randomBits(std::mt19937_64& rng, int bits, bool odd);

// Runs `expression` (Python over the values a, b, c, ... of each row, which may use math,
// pow and sympy's jacobi_symbol) for every row; each result is hexadecimal text, a tuple
// giving space-separated values.
std::vector<std::string> python(const std::string& expression, const std::vector<std::vector<std::string>>& rows);

// A random context over a callback that hands out the bytes it holds, in order, then nothing.
struct ScriptedBytes {
    std::vector<std::uint8_t> bytes;
    std::size_t next = 0;
};
class ScriptedRandom {
public:
    ScriptedRandom(Z_MEM* mem, ScriptedBytes* script);
    ScriptedRandom(const ScriptedRandom&) = delete;
    ScriptedRandom& operator=(const ScriptedRandom&) = delete;
    Z_RAND_CTX* get() { return m_ctx.get(); }
    // Hands the context over (to a stack that frees it).
    [[nodiscard]] Z_RAND_CTX* release() { return m_ctx.release(); }

private:
    ZEL::UniquePtr<Z_RAND_CTX> m_ctx;
};

// A random context that never runs dry: a seeded pseudo-random stream, so that a failure
// reproduces. Requests whose length matches the next scripted value get that value instead
// (the draws a test scripts, such as the starting points of a prime search).
class SeededRandom {
public:
    SeededRandom(Z_MEM* mem, std::uint64_t seed);
    SeededRandom(const SeededRandom&) = delete;
    SeededRandom& operator=(const SeededRandom&) = delete;
    Z_RAND_CTX* get() { return m_ctx.get(); }
    // Queues a value for the next request of exactly its length.
    void script(const std::vector<std::uint8_t>& value) { m_script.push_back(value); }
    std::size_t scriptedLeft() const { return m_script.size() - m_served; }

private:
    static ZiStatus handOut(void* self, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted);
    std::mt19937_64 m_rng;
    std::vector<std::vector<std::uint8_t>> m_script;
    std::size_t m_served = 0;
    ZEL::UniquePtr<Z_RAND_CTX> m_ctx;  // last, so it goes before the state its callback reads
};

// A library-B context over a ledger memory object, freed with the wipe flag.
class MpbFixture {
public:
    MpbFixture();
    ~MpbFixture();
    MpbFixture(const MpbFixture&) = delete;
    MpbFixture& operator=(const MpbFixture&) = delete;

    Z_MPB_CTX* ctx() { return m_ctx; }
    LedgerMem& ledger() { return m_ledger; }
    // A number owned by the fixture (freed with the wipe flag), set from hexadecimal text.
    Z_MPB_INT* number(const std::string& hex = "0");
    void set(Z_MPB_INT* a, const std::string& hex);

private:
    LedgerMem m_ledger;
    Z_MPB_CTX* m_ctx = nullptr;
    std::vector<Z_MPB_INT*> m_numbers;
};

// A prime-search record with a table of 4096 primes over a seeded random.
class PrimeTest : public ::testing::Test {
public:
    void SetUp() override {
        zi_mpb_prime_gen_init(&m_gen, f.ledger().get());
        ASSERT_EQ(zi_mpb_prime_gen_setup(&m_gen, m_random.get(), 4096, f.ctx()), ZI_ST_OK);
    }
    void TearDown() override { zi_mpb_prime_gen_free(&m_gen); }

    MpbFixture f;
    SeededRandom m_random{f.ledger().get(), 351};
    Z_MPB_PRIME_GEN m_gen{};
};

}  // namespace zel::test
