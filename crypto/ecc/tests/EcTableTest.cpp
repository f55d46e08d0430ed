// The table-building contexts: buffer sizes by the published formulas, and verification that
// reads its base point's multiples from a built table agreeing with the road without one.

#include "EcdsaTestSupport.h"

#include "ecc/ec_status.h"
#include "ecc/ec_table_ctx.h"

namespace zel::test {
namespace {

std::uint32_t sizeOf(TestCurve& curve, bool withKey, const Bytes& key = {}) {
    ZI_EC_TABLE_CTX ctx{};
    curve.setKey(key);
    const int rc = withKey ? zi_ec_keytable_ctx_init(curve.mem(), &ctx, &curve.params)
                           : zi_ec_basetable_ctx_init(curve.mem(), &ctx, &curve.params);
    std::uint32_t size = 0;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(zi_ec_table_ctx_size(&ctx, &size), 0);
    zi_ec_table_ctx_free(&ctx);
    return size;
}

TEST(EcTables, BufferSizes) {
    // 256-bit prime curve: L = 32, w = 5, e = 11, B = 52: 573 points of 64 bytes, kind and header.
    TestCurve p256("P-256");
    EXPECT_EQ(sizeOf(p256, false), 36674u);
    // With the public point's width-2 table: (e B + ceil(256 / 2) + 2) 2L + 3.
    int rc = -1;
    const Bytes q = [&] {
        std::uint8_t point[65];
        std::uint32_t length = 0;
        const std::uint8_t two = 2;
        rc = zi_ec_public_from_scalar(p256.mem(), &p256.params, &two, 1, point, &length, sizeof point);
        return Bytes(point, point + length);
    }();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(sizeOf(p256, true, q), (11u * 52 + 128 + 2) * 64 + 3);
    // 163-bit binary curve: L = 21, w = 6, e = 21, B = 28: 589 points of 42 bytes, kind and header.
    TestCurve b163("B-163");
    EXPECT_EQ(sizeOf(b163, false), 24740u);
    // Before init, no size.
    ZI_EC_TABLE_CTX fresh{};
    std::uint32_t size = 0;
    EXPECT_EQ(zi_ec_table_ctx_size(&fresh, &size), ZI_EC_ST_WRONG_STATE);
}

// Verification with the curve's stored base table gives the same answers as without, on the
// first SigGen cases of three curves (good signatures, and the same with a changed digest).
TEST(EcTables, VerificationWithTheBaseTable) {
    constexpr int kCasesPerCurve = 4;
    for (const char* name : {"P-256", "P-521", "K-163"}) {
        TestCurve curve(name);
        ZI_EC_TABLE_CTX ctx{};
        ASSERT_EQ(zi_ec_basetable_ctx_init(curve.mem(), &ctx, &curve.params), 0);
        std::uint32_t size = 0, length = 0;
        ASSERT_EQ(zi_ec_table_ctx_size(&ctx, &size), 0);
        Bytes table(size);
        ASSERT_EQ(zi_ec_table_ctx_build(&ctx, table.data(), &length, size - 1), ZI_EC_ST_TOO_SMALL);
        ASSERT_EQ(zi_ec_table_ctx_build(&ctx, table.data(), &length, size), 0);
        EXPECT_EQ(length, size);
        EXPECT_EQ(table[0], 1);
        zi_ec_table_ctx_free(&ctx);
        int checked = 0;
        for (const VectorRecord& record : loadVectors("asymmetric/ECDSA/FIPS_186-3/SigGen.txt")) {
            if (record.section != std::string(name) + ",SHA-256" || checked == kCasesPerCurve) continue;
            const Bytes q = curve.point(numberField(record, "Qx"), numberField(record, "Qy"));
            Bytes signature = leftPad(numberField(record, "R"), curve.orderBytes);
            const Bytes s = leftPad(numberField(record, "S"), curve.orderBytes);
            signature.insert(signature.end(), s.begin(), s.end());
            Bytes digest = digestOf("SHA256", record.bytes("Msg"));
            for (int changed = 0; changed < 2; ++changed) {
                if (changed == 1) digest[0] ^= 1;
                int plainValid = 0, tableValid = 0;
                curve.params.nested->precomputed = {nullptr, 0};
                const int plain = verify(curve, q, digest, signature, &plainValid, false);
                curve.params.nested->precomputed = {table.data(), static_cast<std::uint32_t>(table.size())};
                PubCtx pub(curve, q);
                ASSERT_EQ(pub.rc, 0);
                EXPECT_NE(pub.ctx->baseTable, nullptr);
                const int withTable = zi_ecdsa_verify_core(
                    pub.ctx.get(), digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(),
                    static_cast<std::uint32_t>(signature.size()), &tableValid, false);
                EXPECT_EQ(plain, changed == 0 ? 0 : 5) << name << " line " << record.line;
                EXPECT_EQ(withTable, plain) << name << " line " << record.line;
                EXPECT_EQ(tableValid, plainValid);
            }
            ++checked;
        }
        EXPECT_EQ(checked, kCasesPerCurve) << name;
        curve.params.nested->precomputed = {nullptr, 0};
    }
}

TEST(EcTables, KeyTableHoldsBothTables) {
    TestCurve curve("P-256");
    const std::uint8_t seven = 7;
    std::uint8_t point[65];
    std::uint32_t length = 0;
    ASSERT_EQ(zi_ec_public_from_scalar(curve.mem(), &curve.params, &seven, 1, point, &length, sizeof point), 0);
    curve.setKey(Bytes(point, point + length));
    ZI_EC_TABLE_CTX ctx{};
    ASSERT_EQ(zi_ec_keytable_ctx_init(curve.mem(), &ctx, &curve.params), 0);
    std::uint32_t size = 0;
    ASSERT_EQ(zi_ec_table_ctx_size(&ctx, &size), 0);
    Bytes buffer(size);
    ASSERT_EQ(zi_ec_table_ctx_build(&ctx, buffer.data(), &length, size), 0);
    EXPECT_EQ(length, size);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[1], 32);                 // the base table's header, width 5
    EXPECT_EQ(buffer[1 + 36673], 4);          // the public table's header right behind it
    // Its first stored point is the public point itself.
    EXPECT_EQ(toHex(Bytes(buffer.begin() + 1 + 36673 + 1, buffer.begin() + 1 + 36673 + 1 + 64)),
              toHex(Bytes(point + 1, point + 65)));
    zi_ec_table_ctx_free(&ctx);
    // A public point off the curve is refused.
    point[64] ^= 1;
    curve.setKey(Bytes(point, point + 65));
    EXPECT_EQ(zi_ec_keytable_ctx_init(curve.mem(), &ctx, &curve.params), ZI_EC_ST_INVALID_POINT);
    zi_ec_table_ctx_free(&ctx);
}

}  // namespace
}  // namespace zel::test
