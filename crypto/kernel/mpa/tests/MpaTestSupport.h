#pragma once

// Helpers the library-A tests share: numbers owned by the test over a ledger memory object
// (which notes every block released without being zeroed over its whole size), conversion
// from and to hexadecimal text for either word size, the invariant every produced value must
// keep, and a memory object that fails on request. Python's integers (and sympy) are the
// oracle, through the library-B tests' runner.

#include "kernel/mpa/mpa_generic.h"
#include "kernel/mpa/mpa_sqrt.h"
#include "kernel/mpa/mpa_words.h"
#include "KernelTestSupport.h"
#include "MpbTestSupport.h"
#include "ZEL/Scoped.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace zel::test {

// Big-endian hexadecimal of a number's value, "0" for zero.
template <class N>
std::string hexOfNumber(const N* a) {
    using W = zi::mpa::WordOf<N>;
    std::string out;
    static const char* digits = "0123456789abcdef";
    for (std::int32_t i = a->length - 1; i >= 0; --i) {
        const W w = a->words[i];
        for (int shift = static_cast<int>(sizeof(W) * 8) - 4; shift >= 0; shift -= 4) {
            out += digits[(w >> shift) & 0xF];
        }
    }
    const auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

// Sets a number from hexadecimal text through the byte conversion.
template <class N>
void setHex(N* a, const std::string& hex) {
    std::string digits = hex.empty() ? "0" : hex;
    if (digits.size() % 2 != 0) digits = "0" + digits;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    ASSERT_EQ(zi::mpa::fromBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()), a), ZI_ST_OK) << hex;
}

// Normalised: length at least 1, within the capacity, top word non-zero unless the value is
// the one-word zero.
template <class N>
::testing::AssertionResult normalised(const N* a) {
    if (a->words == nullptr || a->length < 1 || a->length > a->capacity) {
        return ::testing::AssertionFailure() << "length " << a->length << " capacity " << a->capacity;
    }
    if (a->length > 1 && a->words[a->length - 1] == 0) {
        return ::testing::AssertionFailure() << "zero top word at length " << a->length;
    }
    return ::testing::AssertionSuccess();
}

// A number bound to a memory object and released (wiped) when the test is done with it.
template <class N>
class Num {
public:
    explicit Num(Z_MEM* mem, const std::string& hex = "") : m_n(mem) {
        if (!hex.empty()) setHex(m_n.get(), hex);
    }
    Num(const Num&) = delete;
    Num& operator=(const Num&) = delete;
    N* get() { return m_n.get(); }
    const N* get() const { return m_n.get(); }
    operator N*() { return m_n.get(); }
    N* operator->() { return m_n.get(); }
    std::string hex() const { return hexOfNumber(m_n.get()); }

private:
    ZEL::Scoped<N> m_n;
};

// Random hexadecimal numbers of the shapes that find carry faults, `words` words of N.
template <class N>
std::string randomHex(std::mt19937_64& rng, int words, Shape shape) {
    const int bits = words * static_cast<int>(sizeof(zi::mpa::WordOf<N>) * 8);
    const Words w = makeWords(rng, (bits + 63) / 64, shape);
    std::string hex = hexOf(w);
    // Keep exactly `bits` bits at most.
    if (static_cast<int>(hex.size()) * 4 > bits) hex = hex.substr(hex.size() - static_cast<std::size_t>(bits / 4));
    const auto first = hex.find_first_not_of('0');
    return first == std::string::npos ? "0" : hex.substr(first);
}

// The memory object's ledger: no block left, none released without being zeroed whole.
inline void expectAllWiped(const LedgerMem& ledger) {
    EXPECT_EQ(ledger.live(), 0u) << "blocks still allocated";
    EXPECT_TRUE(ledger.unwipedFrees().empty()) << ledger.unwipedFrees().size() << " blocks released unwiped";
    EXPECT_EQ(ledger.strayFrees(), 0);
}

// A memory object over a ledger that refuses every allocation once its budget is spent.
class FailingMem {
public:
    explicit FailingMem(LedgerMem& ledger);
    Z_MEM* get() { return &m_mem; }
    // Allocations still granted; negative: no limit.
    void budget(int allocations) { m_budget = allocations; }

private:
    static ZiStatus allocate(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags);
    LedgerMem& m_ledger;
    Z_MEM_METHOD m_table{};
    Z_MEM m_mem{};
    int m_budget = -1;
};

// The word types, for typed tests.
using NumberTypes = ::testing::Types<Z_MPA_INT, Z_MPA_INT32>;

}  // namespace zel::test
