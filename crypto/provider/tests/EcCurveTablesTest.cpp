// The provider's curve table: every curve record (flag 1) has its precomputed data (flag 2),
// 90 items in all, and every stored point of every curve's base-point table is the multiple of
// the base point the table format names, as OpenSSL computes it on the curve it finds for the
// curve's object identifier.

#include "provider/ops/pk/ec_op.h"

#include "dispatch/providers.h"
#include "dispatch/res_item.h"
#include "keys/ec_curve_table.h"
#include "z_lib_ctx.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kCurveTable = 603;
constexpr std::uint64_t kRecordFlag = 1, kPrecomputedFlag = 2;

// The object identifier of a curve id, by the curve-id mapping of the key codec: the X9.62
// arcs for 4096-4115 and 4116-4122, the SEC 2 arc for the others.
std::string oidOf(std::int32_t id) {
    if (id >= 4096 && id <= 4115) return "1.2.840.10045.3.0." + std::to_string(id - 4095);
    if (id >= 4116 && id <= 4122) return "1.2.840.10045.3.1." + std::to_string(id - 4115);
    static const std::map<std::int32_t, int> kSec2 = {
        {4126, 1},  {4146, 2},  {4149, 3},  {4151, 8},  {4150, 9},  {4155, 10}, {4128, 15}, {4134, 16},
        {4136, 17}, {4147, 24}, {4148, 25}, {4130, 26}, {4132, 27}, {4152, 30}, {4153, 31}, {4154, 32},
        {4123, 33}, {4124, 34}, {4125, 35}, {4140, 37}, {4142, 38}, {4144, 39}};
    const auto found = kSec2.find(id);
    return found == kSec2.end() ? std::string() : "1.3.132.0." + std::to_string(found->second);
}

// The table format: width w by the element length L (6 below 32 bytes, 5 up to 38, 4 above),
// and the stored multipliers of a position, the integers in 1 .. 2^(w-1) with an even number
// of trailing zero bits.
int widthOf(int elementBytes) { return elementBytes < 32 ? 6 : elementBytes <= 38 ? 5 : 4; }
std::vector<unsigned> multipliersOf(int width) {
    std::vector<unsigned> out;
    for (unsigned u = 1; u <= (1u << (width - 1)); ++u) {
        int zeros = 0;
        for (unsigned v = u; (v & 1) == 0; v >>= 1) ++zeros;
        if (zeros % 2 == 0) out.push_back(u);
    }
    return out;
}

TEST(EcCurveTables, EveryCurveRecordHasItsPrecomputedData) {
    std::map<std::int32_t, int> records, precomputed;
    int items = 0;
    for (Z_RES_LIST list = Z_RES_LIST_get_default(); *list != nullptr; ++list) {
        const Z_RES_ITEM* item = *list;
        if (item->type != kCurveTable) continue;
        ++items;
        if (item->flags == kRecordFlag) ++records[item->subtype];
        if (item->flags == kPrecomputedFlag) {
            EXPECT_EQ(item->provider, &ZI_PROVIDER_SOFTWARE) << item->subtype;
            ++precomputed[item->subtype];
        }
    }
    EXPECT_EQ(items, 90);
    EXPECT_EQ(records.size(), 45u);
    EXPECT_EQ(precomputed, records) << "one item of each flag per curve";
}

TEST(EcCurveTables, StoredPointsAreOpensslsMultiples) {
    BN_CTX* bn = BN_CTX_new();
    ASSERT_NE(bn, nullptr);
    int curves = 0;
    for (int index = 0; const Z_RES_ITEM* item = zi_prov_ec_curve_table_item(index); ++index) {
        const std::int32_t id = item->subtype;
        const std::string oid = oidOf(id);
        SCOPED_TRACE(std::to_string(id) + " " + oid);
        ASSERT_FALSE(oid.empty());
        const int nid = OBJ_txt2nid(oid.c_str());
        ASSERT_NE(nid, NID_undef);
        EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
        ASSERT_NE(group, nullptr) << OBJ_nid2sn(nid);

        const ZI_EC_BYTES* table = nullptr;
        ASSERT_EQ(Z_RES_ITEM_get_extra(item, &table), 0);
        ASSERT_NE(table, nullptr);
        const int elementBytes = (EC_GROUP_get_degree(group) + 7) / 8;
        const int orderBits = BN_num_bits(EC_GROUP_get0_order(group));
        const int width = widthOf(elementBytes);
        const std::vector<unsigned> multipliers = multipliersOf(width);
        const int positions = (orderBits + width - 1) / width;
        const std::size_t pointBytes = 2 * static_cast<std::size_t>(elementBytes);
        const std::size_t points = static_cast<std::size_t>(positions) * multipliers.size() + 1;
        // The kind byte 1 (one table), the header 2^w, then the points.
        ASSERT_EQ(table->length, 2 + points * pointBytes);
        EXPECT_EQ(table->data[0], 1);
        EXPECT_EQ(table->data[1], 1u << width);

        // Point i of position j is u_i 2^(w j) G; the last one, at position B, is 2^(w B) G.
        EC_POINT* p = EC_POINT_dup(EC_GROUP_get0_generator(group), group);
        EC_POINT* r = EC_POINT_new(group);
        BIGNUM* u = BN_new();
        BIGNUM* x = BN_new();
        BIGNUM* y = BN_new();
        std::vector<std::uint8_t> expected(points * pointBytes);
        bool made = p != nullptr && r != nullptr && u != nullptr && x != nullptr && y != nullptr;
        for (int j = 0; made && j <= positions; ++j) {
            const std::size_t count = j < positions ? multipliers.size() : 1;
            for (std::size_t i = 0; made && i < count; ++i) {
                const std::size_t at = (static_cast<std::size_t>(j) * multipliers.size() + i) * pointBytes;
                made = BN_set_word(u, multipliers[i]) == 1 && EC_POINT_mul(group, r, nullptr, p, u, bn) == 1 &&
                       EC_POINT_get_affine_coordinates(group, r, x, y, bn) == 1 &&
                       BN_bn2binpad(x, expected.data() + at, elementBytes) == elementBytes &&
                       BN_bn2binpad(y, expected.data() + at + elementBytes, elementBytes) == elementBytes;
            }
            for (int d = 0; made && d < width; ++d) made = EC_POINT_dbl(group, p, p, bn) == 1;
        }
        EXPECT_TRUE(made) << "OpenSSL's multiples";
        std::size_t wrong = 0, first = points;
        for (std::size_t k = 0; made && k < points; ++k) {
            if (std::equal(expected.begin() + static_cast<std::ptrdiff_t>(k * pointBytes),
                           expected.begin() + static_cast<std::ptrdiff_t>((k + 1) * pointBytes),
                           table->data + 2 + k * pointBytes)) {
                continue;
            }
            if (wrong++ == 0) first = k;
        }
        EXPECT_EQ(wrong, 0u) << OBJ_nid2sn(nid) << ": first wrong point " << first << " of " << points;
        for (BIGNUM* v : {u, x, y}) BN_free(v);
        EC_POINT_free(p);
        EC_POINT_free(r);
        EC_GROUP_free(group);
        ++curves;
    }
    EXPECT_EQ(curves, 45);
    BN_CTX_free(bn);
}

}  // namespace
