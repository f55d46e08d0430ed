// The precomputed point tables: the counts and multipliers per header, the table sizes, the
// signed window recoding, and the builder. The builder runs on a stand-in group, the integers
// modulo a prime n under addition with "point" g standing for g P, so every table entry is a
// number Python can compute from the format's own definition (u_i 2^(w j) g mod n).

#include "kernel/ectable/ectable.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace zel::test {
namespace {

// ---- the stand-in group ----------------------------------------------------------------------

struct Group {
    Z_MEM* mem;
    Z_MPA_INT n;
    int failAfter = -1;  // additions and doublings still allowed; negative: no limit
};

struct Element {
    Z_MPA_INT v;
};

ZiStatus spend(Group* g) {
    // A positive budget counts down to 0 and then every further operation fails; a negative one is
    // never changed.
    if (g->failAfter == 0) return ZI_MPA_ST_NO_MEMORY;
    if (g->failAfter > 0) --g->failAfter;
    return ZI_ST_OK;
}

ZiStatus groupNew(void* curve, void** point) {
    auto* g = static_cast<Group*>(curve);
    auto* e = new Element{};
    zi_mpa_init(g->mem, &e->v);
    *point = e;
    return ZI_ST_OK;
}
void groupFree(void*, void* point) {
    auto* e = static_cast<Element*>(point);
    // The element owns its number, so the number is released through the library before the
    // element itself is deleted.
    zi_mpa_free(&e->v);
    delete e;
}
ZiStatus groupDecode(void*, const std::uint8_t* bytes, std::size_t length, void* point) {
    // The bytes are read as an integer and not reduced modulo n. The points used in these tests
    // are smaller than the orders they are used with.
    return zi_mpa_from_bytes(bytes, static_cast<std::uint32_t>(length), &static_cast<Element*>(point)->v);
}
ZiStatus groupCopy(void*, const void* source, void* target) {
    return zi_mpa_copy(&static_cast<const Element*>(source)->v, &static_cast<Element*>(target)->v);
}
ZiStatus groupAdd(void* curve, const void* a, const void* b, void* r) {
    auto* g = static_cast<Group*>(curve);
    // The budget is spent before the sum is made, so a refused operation leaves r untouched.
    // Doublings come through here too and draw on the same budget.
    const ZiStatus st = spend(g);
    if (st != ZI_ST_OK) return st;
    return zi_mpa_mod_add(&static_cast<const Element*>(a)->v, &static_cast<const Element*>(b)->v, &g->n,
                          &static_cast<Element*>(r)->v);
}
ZiStatus groupDouble(void* curve, const void* a, void* r) { return groupAdd(curve, a, a, r); }
// x is the element, y is n minus it, so a swapped or misplaced coordinate shows.
ZiStatus groupWrite(void* curve, const void* point, std::uint32_t coordinateBytes, std::uint8_t* out) {
    auto* g = static_cast<Group*>(curve);
    const Z_MPA_INT* v = &static_cast<const Element*>(point)->v;
    std::uint32_t written = 0;
    ZiStatus st = zi_mpa_to_bytes_fixed(v, coordinateBytes, coordinateBytes, &written, out);
    Z_MPA_INT y{};
    // Initialised before the status is looked at, so that the free below is valid on the failing
    // path as well.
    zi_mpa_init(g->mem, &y);
    // This is a plain subtraction without reduction: x = 0 gives y = n, not 0. The Python script
    // has the same special case.
    if (st == ZI_ST_OK) st = zi_mpa_sub(&g->n, v, &y);
    if (st == ZI_ST_OK)
        st = zi_mpa_to_bytes_fixed(&y, coordinateBytes, coordinateBytes, &written, out + coordinateBytes);
    zi_mpa_free(&y);
    return st;
}

const Z_EC_POINT_OPS kGroupOps = {groupNew, groupFree, groupDecode, groupCopy, groupAdd, groupDouble, groupWrite};

// The table Python builds from the format's definition, as hexadecimal.
const char* kPythonTable = R"(
import sys
n, g, header, L = (int(v, 0) for v in sys.stdin.read().split())
w = header.bit_length() - 1
half = 1 << (w - 1)
def tz(d): return (d & -d).bit_length() - 1
u = [d for d in range(1, half + 1) if tz(d) % 2 == 0]
e = len(u)
B = -(-n.bit_length() // w)
pts = [None] * (B * e + 1)
for j in range(B):
    for i in range(e):
        pts[j * e + i] = u[i] * (1 << (w * j)) * g % n
pts[B * e] = (1 << (w * B)) * g % n
out = bytes([header]) + b''.join(x.to_bytes(L, 'big') + ((n - x) % n if x else n).to_bytes(L, 'big') for x in pts)
print(out.hex())
)";

class Ectable : public ::testing::Test {
protected:
    // This runs after the test body, so a test has to free its recoding itself before it ends, or
    // the ledger still holds the arrays.
    void TearDown() override { expectAllWiped(ledger); }

    LedgerMem ledger;
    // Members are initialised in the order they are declared, so ledger has to stand before mem.
    Z_MEM* mem = ledger.get();
};

TEST_F(Ectable, CountsAndMultipliersPerHeader) {
    struct Case {
        std::uint32_t header, width, count;
        std::vector<std::uint32_t> multipliers;
    };
    // The multipliers are the numbers up to half with an even count of trailing zero bits, in
    // ascending order. For header 16 half is 8, and 2, 6 and 8 drop out, which leaves five.
    const Case cases[] = {
        {4, 2, 1, {1}},
        {16, 4, 5, {1, 3, 4, 5, 7}},
        {32, 5, 11, {1, 3, 4, 5, 7, 9, 11, 12, 13, 15, 16}},
        {64, 6, 21, {1, 3, 4, 5, 7, 9, 11, 12, 13, 15, 16, 17, 19, 20, 21, 23, 25, 27, 28, 29, 31}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zi_ec_precomp_count(c.header), c.count) << c.header;
        std::uint32_t out[kZiEcPrecompMaxCount] = {};
        ASSERT_EQ(zi_ec_precomp_multipliers(c.header, out), c.count);
        EXPECT_EQ(std::vector<std::uint32_t>(out, out + c.count), c.multipliers) << c.header;
        std::uint32_t w = 0, e = 0;
        ASSERT_EQ(zi_ec_precomp_header_parse(c.header, &w, &e), ZI_ST_OK);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(e, c.count);
    }
    // Being a power of two is not enough for a header: 2 and 8, widths 1 and 3, are refused like
    // 17, which has two bits set.
    for (std::uint32_t bad : {0u, 1u, 2u, 8u, 17u, 128u, 255u}) {
        EXPECT_EQ(zi_ec_precomp_count(bad), 0u) << bad;
        std::uint32_t w = 99, e = 99;
        EXPECT_EQ(zi_ec_precomp_header_parse(bad, &w, &e), ZI_EC_ST_BAD_TABLE) << bad;
        // The 99 put in beforehand shows that a refused header leaves the output unwritten.
        EXPECT_EQ(w, 99u);
    }
}

TEST_F(Ectable, WidthBySizeOfFieldElements) {
    // The pairs 31 and 32, and 38 and 39, stand on both sides of the two places where the width
    // changes.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{21, 6}, {31, 6}, {32, 5}, {38, 5}, {39, 4}, {66, 4}};
    for (const auto& [bytes, width] : cases) EXPECT_EQ(zi_ec_precomp_width(bytes), width) << bytes;
}

TEST_F(Ectable, TableSizes) {
    std::size_t size = 0;
    // Width 2 on a 163-bit order: 82 positions of one point and the extra one, 21-byte coordinates.
    ASSERT_EQ(zi_ec_precomp_size(4, 163, 21, &size), ZI_ST_OK);
    // 163 bits at width 2 round up to 82 positions; with the extra point that is 83 points of two
    // 21-byte coordinates, after one header byte.
    EXPECT_EQ(size, 83u * 42 + 1);
    // Width 4 on a 256-bit order: 64 positions of five points and the extra one, 64 bytes each.
    ASSERT_EQ(zi_ec_precomp_size(16, 256, 32, &size), ZI_ST_OK);
    // 64 positions of 5 points and the extra one make 321 points; 321 * 64 + 1 = 20545.
    EXPECT_EQ(size, 20545u);
    // Position 64 lies just past the last full position, so index 0 there is the extra point, the
    // last 64 bytes of the table.
    EXPECT_EQ(zi_ec_precomp_point_offset(16, 32, 64, 0), 20545u - 64);
    EXPECT_EQ(zi_ec_precomp_size(8, 256, 32, &size), ZI_EC_ST_BAD_TABLE);
}

// The value a recoding stands for: sum of sign x (1 or 2) x u_index x 2^(w j).
std::string recodedValue(const Z_EC_RECODING& r, std::uint32_t header) {
    std::uint32_t u[kZiEcPrecompMaxCount];
    zi_ec_precomp_multipliers(header, u);
    std::ostringstream expr;
    // The leading 0 keeps the expression valid when every digit is zero and no term follows.
    expr << "print(hex(0";
    // A header is 1 << w, so its trailing zero count is the width: 16 gives 4.
    const int w = __builtin_ctz(header);
    for (int j = 0; j < r.positions; ++j) {
        if (r.types[j] == 0) continue;
        // The type serves directly as the signed factor. For k = 9 at width 4 the terms are -1 * 7
        // * 2**0 and 1 * 1 * 2**4, which sum to 9.
        expr << " + (" << r.types[j] << ") * " << u[r.indices[j]] << " * 2**" << w * j;
    }
    expr << "))";
    return expr.str();
}

TEST_F(Ectable, RecodingEdgeDigits) {
    Z_EC_RECODING r;
    zi_ec_recoding_init(mem, &r);
    struct Case {
        const char* k;
        std::vector<std::int32_t> types, indices;
    };
    // Width 4: 15 is -1 with a carry; 8, 6 and 2 are twice 4, 3 and 1; a top digit of 15 makes
    // the final carry position.
    const Case cases[] = {
        {"f", {-1, 1}, {0, 0}},        {"8", {2, 0}, {2, 0}}, {"6", {2, 0}, {1, 0}},
        {"2", {2, 0}, {0, 0}},         {"7", {1, 0}, {4, 0}}, {"9", {-1, 1}, {4, 0}},  // 9 = 16 - 7
        {"ff", {-1, 0, 1}, {0, 0, 0}}, {"0", {0, 0}, {0, 0}},  // zero has bit length 1 in the library: one empty window
        {"3f", {-1, 1, 0}, {0, 2, 0}},                         // 63 = 64 - 1: the carry makes the 3 a 4 (index 2)
    };
    // One recoding is reused for all cases, so each call also has to release the arrays of the one
    // before, whose length may differ.
    for (const Case& c : cases) {
        Num<Z_MPA_INT> k(mem, c.k);
        ASSERT_EQ(zi_ec_recode(k, 16, &r), ZI_ST_OK) << c.k;
        ASSERT_EQ(r.positions, static_cast<std::int32_t>(c.types.size())) << c.k;
        EXPECT_EQ(std::vector<std::int32_t>(r.types, r.types + r.positions), c.types) << c.k;
        EXPECT_EQ(std::vector<std::int32_t>(r.indices, r.indices + r.positions), c.indices) << c.k;
        EXPECT_EQ(r.maxType, 2);
    }
    // Freed before the refused call below, which returns before it allocates, so nothing is left
    // for the ledger to find.
    zi_ec_recoding_free(&r);
    Num<Z_MPA_INT> k(mem, "1");
    EXPECT_EQ(zi_ec_recode(k, 8, &r), ZI_EC_ST_BAD_TABLE);
}

TEST_F(Ectable, RecodingSumsBackToTheScalarForEveryWidth) {
    // The fixed seed gives the same scalars on every run, so a failure can be repeated.
    std::mt19937_64 rng(0xec7ab1e);
    std::ostringstream script, expected;
    Z_EC_RECODING r;
    zi_ec_recoding_init(mem, &r);
    for (std::uint32_t header : {4u, 16u, 32u, 64u}) {
        for (int round = 0; round < 12; ++round) {
            // The two remainders run at different periods, so the twelve rounds give twelve
            // different pairs of size and shape.
            const std::string hex = randomHex<Z_MPA_INT>(rng, 1 + round % 9, static_cast<Shape>(round % 4));
            Num<Z_MPA_INT> k(mem, hex);
            ASSERT_EQ(zi_ec_recode(k, header, &r), ZI_ST_OK);
            for (int j = 0; j < r.positions; ++j) {
                ASSERT_LE(std::abs(r.types[j]), 2);
                // Checked before recodedValue uses the index to read its multiplier array; the
                // ASSERT ends the test on a bad one.
                ASSERT_LT(r.indices[j], static_cast<std::int32_t>(zi_ec_precomp_count(header)));
            }
            // Each scalar adds one line to the script and one to the expected text, so a single
            // Python run checks all 48 of them.
            script << recodedValue(r, header) << "\n";
            expected << "0x" << k.hex() << "\n";
        }
    }
    zi_ec_recoding_free(&r);
    EXPECT_EQ(runPython(script.str()), expected.str());
}

class EctableBuild : public Ectable {
protected:
    void SetUp() override {
        group.mem = mem;
        zi_mpa_init(mem, &group.n);
    }
    void TearDown() override {
        // The order has to be freed before the base class looks at the ledger, since its memory
        // comes from there.
        zi_mpa_free(&group.n);
        Ectable::TearDown();
    }

    std::string pythonTable(const std::string& n, const std::string& g, std::uint32_t header, std::uint32_t bytes) {
        std::string out =
            runPython(kPythonTable, "0x" + n + " 0x" + g + " " + std::to_string(header) + " " + std::to_string(bytes));
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    Group group{};
};

TEST_F(EctableBuild, TablesEqualTheDefinition) {
    struct Case {
        const char* order;  // a prime
        std::uint32_t fieldBits;
        std::uint32_t header;
        std::size_t size;
    };
    const Case cases[] = {
        // 163-bit order at width 2: 83 points, the last 2^164 P.
        {"4000000000000000000020108a2e0cc0d99f8a5ef", 163, 4, 83 * 42 + 1},
        // 256-bit order at width 4: 321 points, 20545 bytes.
        {"ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", 256, 16, 20545},
        {"ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", 256, 32, 0},
        {"fffffffffffffffffffffffe26f2fc170f69466a74defd8d", 192, 64, 0},
    };
    const std::string g = "123456789abcdef0fedcba9876543210";
    const auto point = fromHex(g);
    for (const Case& c : cases) {
        setHex(&group.n, c.order);
        // Coordinates are whole bytes, rounded up: 163 bits take 21 bytes.
        const std::uint32_t bytes = (c.fieldBits + 7) / 8;
        std::size_t size = 0;
        ASSERT_EQ(zi_ec_precomp_size(c.header, static_cast<std::uint32_t>(zi_mpa_num_bits(&group.n)), bytes, &size),
                  ZI_ST_OK);
        // A size of 0 in a case means that no figure is written down for it; the comparison with
        // the Python table still fixes its length.
        if (c.size != 0) {
            EXPECT_EQ(size, c.size);
        }
        // Three bytes more than needed, filled with a marker. The builder is told the full
        // capacity, so it must report the table's size rather than the buffer's, and the byte
        // after the table must keep its marker.
        std::vector<std::uint8_t> out(size + 3, 0xAA);
        std::size_t length = 0;
        ASSERT_EQ(zi_ec_precomp_build(&group, &kGroupOps, &group.n, c.fieldBits, point.data(), point.size(), c.header,
                                      out.data(), out.size(), &length),
                  ZI_ST_OK);
        ASSERT_EQ(length, size);
        EXPECT_EQ(out[size], 0xAA) << "wrote past the table";
        out.resize(size);
        EXPECT_EQ(toHex(out), pythonTable(c.order, g, c.header, bytes)) << c.order << " header " << c.header;
    }
}

TEST_F(EctableBuild, CapacityOneShortWritesNothing) {
    setHex(&group.n, "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    const std::uint8_t point[] = {7};
    // The table needs 20545 bytes, so this is short by exactly one.
    std::vector<std::uint8_t> out(20544, 0xAA);
    std::size_t length = 12345;
    EXPECT_EQ(zi_ec_precomp_build(&group, &kGroupOps, &group.n, 256, point, sizeof point, 16, out.data(), out.size(),
                                  &length),
              ZI_EC_ST_BUFFER_TOO_SMALL);
    // On failure the length keeps its earlier value, so a caller can't take it for the size that
    // was needed.
    EXPECT_EQ(length, 12345u);
    for (std::uint8_t b : out) ASSERT_EQ(b, 0xAA);
    // With the same buffer, a header of width 3 must be reported as a bad table, not as a lack of
    // space.
    EXPECT_EQ(
        zi_ec_precomp_build(&group, &kGroupOps, &group.n, 256, point, sizeof point, 8, out.data(), out.size(), &length),
        ZI_EC_ST_BAD_TABLE);
}

TEST_F(EctableBuild, FailingPointOperationStopsTheBuild) {
    setHex(&group.n, "4000000000000000000020108a2e0cc0d99f8a5ef");
    const std::uint8_t point[] = {7};
    // More than the 3487 bytes this table takes, so the failure can only come from the point
    // operations.
    std::vector<std::uint8_t> out(4000, 0xAA);
    // The builder is stopped at its first operation, at its second, and part way through the 83
    // points.
    for (int allowed : {0, 1, 50}) {
        // Set again for each case, because spend has counted the last budget down to 0.
        group.failAfter = allowed;
        std::size_t length = 12345;
        EXPECT_EQ(zi_ec_precomp_build(&group, &kGroupOps, &group.n, 163, point, sizeof point, 4, out.data(), out.size(),
                                      &length),
                  ZI_MPA_ST_NO_MEMORY)
            << allowed;
        EXPECT_EQ(length, 12345u);
        EXPECT_EQ(out[0], 0) << "a half-built table keeps no header";
    }
    group.failAfter = -1;
}

}  // namespace
}  // namespace zel::test
