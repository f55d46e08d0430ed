// The lowest irreducible trinomial or pentanomial of every degree 2..400 against the table
// written by gen_reduction_polys.py (a second implementation with Rabin's test).

#include "Gf2TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace zel::test {
namespace {

// One table row. A pentanomial also has the fixed terms x and 1, and k2 stays 0 for a trinomial.
struct Lowest {
    bool trinomial = false;
    int k1 = 0;
    int k2 = 0;
};

// Failures here are only recorded, because a function that returns a value cannot use ASSERT. The
// callers stop on the size check when the map comes back empty.
std::map<int, Lowest> readTable() {
    const char* root = std::getenv("ZEL_SOURCE_DIR");
    EXPECT_NE(root, nullptr) << "ZEL_SOURCE_DIR names the source tree";
    std::map<int, Lowest> table;
    if (root == nullptr) return table;
    std::ifstream in(std::string(root) + "/crypto/kernel/gf2m/tests/data/reduction_polys.txt");
    EXPECT_TRUE(in.good()) << "the generated table is missing";
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int m = 0;
        std::string kind;
        Lowest entry;
        // A row reads degree, kind, k1, and k2 only when the kind is not t.
        fields >> m >> kind >> entry.k1;
        entry.trinomial = kind == "t";
        if (!entry.trinomial) fields >> entry.k2;
        table[m] = entry;
    }
    return table;
}

std::vector<int> exponentsOf(int m, const Lowest& e) {
    if (e.trinomial) return {m, e.k1, 0};
    return {m, e.k1, e.k2, 1, 0};
}

TEST(Gf2PolySearch, TheGeneratedTableHasTheKnownShape) {
    const auto table = readTable();
    // Degrees 2 to 400 make 399 entries; a repeated degree would overwrite its entry and lower the
    // count.
    ASSERT_EQ(table.size(), 399u);
    int trinomials = 0;
    for (const auto& [m, e] : table) trinomials += e.trinomial ? 1 : 0;
    EXPECT_EQ(trinomials, 227);
    EXPECT_EQ(static_cast<int>(table.size()) - trinomials, 172);
    // Published values the table must carry.
    const std::map<int, std::pair<int, int>> known = {{163, {8, 2}}, {64, {11, 2}}, {283, {200, 2}}, {384, {299, 2}},
                                                      {233, {74, 0}}, {193, {15, 0}}, {113, {9, 0}}};
    for (const auto& [m, k] : known) {
        const Lowest& e = table.at(m);
        // A zero second exponent in the known list marks a trinomial.
        EXPECT_EQ(e.trinomial, k.second == 0) << m;
        EXPECT_EQ(e.k1, k.first) << m;
        EXPECT_EQ(e.k2, k.second) << m;
    }
}

TEST(Gf2PolySearch, TheLowestIrreducibleOfEveryDegreeMatchesTheTable) {
    LedgerMem ledger;
    const auto table = readTable();
    ASSERT_EQ(table.size(), 399u);
    for (const auto& [m, e] : table) {
        Poly found(ledger.get());
        ASSERT_EQ(zi_gf2poly_find_irreducible(m, found), ZI_ST_OK) << m;
        EXPECT_EQ(found->kind, ZI_GF2POLY_GENERAL);
        EXPECT_EQ(found->degree, m);
        EXPECT_EQ(found.hex(), hexOfExponents(exponentsOf(m, e))) << m;
        // The packed form of the same polynomial builds the same record.
        Poly packed(ledger.get());
        // The packed value is 16 * k1 + k2, with 0 in the low part for a trinomial: degree 163
        // with exponents 8 and 2 gives 130, degree 233 with 74 gives 1184.
        ASSERT_EQ(zi_gf2poly_from_packed(m, static_cast<std::uint32_t>(16 * e.k1 + (e.trinomial ? 0 : e.k2)), packed),
                  ZI_ST_OK);
        EXPECT_EQ(packed.hex(), found.hex()) << m;
    }
    // Both polynomials of each round are out of scope by now, so memory still held would be a
    // leak.
    expectLedgerClean(ledger);
}

}  // namespace
}  // namespace zel::test
