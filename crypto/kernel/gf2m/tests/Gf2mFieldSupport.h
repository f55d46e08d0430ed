/*
 * Provides field elements as plain word vectors, least significant word first, with wrappers that
 * tie the library's C objects to C++ scopes. A test builds a Field, checks its status, and passes
 * its arith() with Element operands to the library; results come back as Words to be compared or
 * printed as hexadecimal. The wrappers take their memory object from the caller, which must
 * outlive them, and report failures through GoogleTest expectations that do not stop the
 * constructor.
 */
#pragma once

// Helpers the tests over binary fields share: elements as word vectors, an element, a field
// descriptor with its arithmetic object and a SHA-1 seed generator, each owned by the test.

#include "Gf2TestSupport.h"

#include "kernel/gf2m/gf2m_arith.h"
#include "kernel/gf2m/gf2m_normal.h"
#include "kernel/rand/seedgen.h"
#include "ZEL/Scoped.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace zel::test {

using Words = std::vector<std::uint64_t>;

inline Words randomWords(std::mt19937_64& rng, int m) {
    Words w(static_cast<std::size_t>((m + 63) / 64));
    for (auto& x : w) x = rng();
    // Clears the bits from m upwards: for m = 163 the last word keeps 35. A multiple of 64 is left
    // out, since its mask would be 0 and wipe a full word.
    if (m % 64 != 0) w.back() &= (std::uint64_t{1} << (m % 64)) - 1;
    return w;
}

// The normal basis's one.
inline Words allOnes(int m) {
    Words w(static_cast<std::size_t>((m + 63) / 64), ~std::uint64_t{0});
    if (m % 64 != 0) w.back() = (std::uint64_t{1} << (m % 64)) - 1;
    return w;
}

// The one of an arithmetic object's basis.
inline Words oneOf(const Z_GF2M_ARITH* o) {
    // In a normal basis the one is the sum of all basis elements, hence all ones; in a polynomial
    // basis it is the constant term.
    if (o->kind == ZI_GF2M_KIND_NORMAL) return allOnes(o->m);
    Words w(static_cast<std::size_t>((o->m + 63) / 64), 0);
    w[0] = 1;
    return w;
}

inline Words wordsOf(const Z_GF2M_ELEM* e) { return Words(e->words, e->words + zi_gf2m_words_for_bits(e->bits)); }

inline std::string hexOfWords(const Words& w) {
    std::string out;
    static const char* digits = "0123456789abcdef";
    // The index is unsigned, so it is tested before the decrement; i >= 0 would never become
    // false.
    for (auto i = w.size(); i-- > 0;) {
        for (int shift = 60; shift >= 0; shift -= 4) out += digits[(w[i] >> shift) & 0xF];
    }
    const auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

inline Words wordsOfHex(const std::string& hex, int m) {
    Words w(static_cast<std::size_t>((m + 63) / 64), 0);
    int bit = 0;
    for (auto i = hex.size(); i-- > 0; bit += 4) {
        const auto v = static_cast<std::uint64_t>(std::stoi(hex.substr(i, 1), nullptr, 16));
        // Digits start at multiples of four, so none straddles two words. The text may have at
        // most 16 digits for each word of m bits, leading zeros included.
        w[static_cast<std::size_t>(bit / 64)] |= v << (bit % 64);
    }
    return w;
}

// An element of m bits, zero at first.
class Element {
public:
    Element(Z_MEM* mem, std::int32_t m) : m_e(mem) {
        EXPECT_EQ(zi_gf2m_elem_alloc(m, m_e.get()), ZI_ST_OK);
        for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(m); ++i) m_e->words[i] = 0;
    }
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    Z_GF2M_ELEM* get() { return m_e.get(); }
    operator Z_GF2M_ELEM*() { return m_e.get(); }
    Words words() const { return wordsOf(m_e.get()); }
    // Copies just the words given: a shorter vector leaves the upper words as they were, and a
    // longer one must not be passed.
    void set(const Words& w) { std::copy(w.begin(), w.end(), m_e->words); }
    bool bit(int i) const { return ((m_e->words[i / 64] >> (i % 64)) & 1U) != 0; }
    void flip(int i) { m_e->words[i / 64] ^= std::uint64_t{1} << (i % 64); }

private:
    ZEL::Scoped<Z_GF2M_ELEM> m_e;
};

// A descriptor of a polynomial basis (the reduction polynomial's exponents) or of a normal
// basis (its degree) with its arithmetic object.
class Field {
public:
    Field(Z_MEM* mem, const std::vector<int>& exponents) {
        zi_ec_field_desc_init(mem, &m_desc);
        const auto bytes = bytesOfExponents(exponents);
        std::int32_t degree = 0;
        EXPECT_EQ(zi_ec_field_desc_set(&m_desc, ZI_EC_FIELD_TYPE_POLY, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                       &degree),
                  ZI_ST_OK);
        // The status is kept, not checked, so that a test can also look at a set-up that is
        // refused.
        m_status = zi_ec_field_desc_get_arith(&m_desc, &m_arith);
    }
    Field(Z_MEM* mem, std::int32_t normalDegree) {
        zi_ec_field_desc_init(mem, &m_desc);
        // Two big-endian bytes, 571 becoming 0x02 0x3B, so the degree must fit 16 bits.
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(normalDegree >> 8), static_cast<std::uint8_t>(normalDegree)};
        std::int32_t degree = 0;
        EXPECT_EQ(zi_ec_field_desc_set(&m_desc, ZI_EC_FIELD_TYPE_NORMAL, bytes, 2, &degree), ZI_ST_OK);
        m_status = zi_ec_field_desc_get_arith(&m_desc, &m_arith);
    }
    // The arithmetic object goes with the descriptor, so the pointer from arith() must not be used
    // after the Field is gone.
    ~Field() { zi_ec_field_desc_clear(&m_desc); }
    // A copy would share the descriptor's blocks, and both destructors would clear them.
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
    ZiStatus status() const { return m_status; }
    Z_GF2M_ARITH* arith() { return m_arith; }

private:
    Z_EC_FIELD_DESC m_desc{};
    Z_GF2M_ARITH* m_arith = nullptr;
    ZiStatus m_status{};
};

// The SHA-1 seed generator, seeded with one byte so that runs repeat.
class SeedGen {
public:
    SeedGen(Z_MEM* mem, std::uint8_t seed) {
        EXPECT_EQ(zi_sha1_seedgen_init(&m_g, mem), ZI_ST_OK);
        // Only the first byte varies; equal seeds therefore give equal sequences.
        const std::uint8_t bytes[4] = {seed, 1, 2, 3};
        EXPECT_EQ(zi_seedgen_seed(m_g, bytes, sizeof bytes), ZI_ST_OK);
    }
    ~SeedGen() { zi_sha1_seedgen_free(m_g); }
    SeedGen(const SeedGen&) = delete;
    SeedGen& operator=(const SeedGen&) = delete;
    Z_SEEDGEN* get() { return m_g; }

private:
    Z_SEEDGEN* m_g = nullptr;
};

}  // namespace zel::test
