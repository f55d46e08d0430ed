// The table-building contexts: buffer sizes by the published formulas, verification that
// reads its base point's multiples from a built table agreeing with the road without one,
// and verification that reads the public point's multiples from the key's two-table buffer.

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

std::size_t bitLength(const Bytes& number) {
    std::size_t bits = 8 * number.size();
    for (std::size_t i = 0; i < number.size() && number[i] == 0; ++i) bits -= 8;
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (number[i] == 0) continue;
        for (int bit = 7; bit >= 0 && (number[i] >> bit) == 0; --bit) --bits;
        break;
    }
    return bits;
}

// The two-table buffer of a public point (kind 2: the base table, then Q's table of width 2).
Bytes keyTables(TestCurve& curve, const Bytes& q) {
    curve.setKey(q);
    ZI_EC_TABLE_CTX ctx{};
    std::uint32_t size = 0, length = 0;
    Bytes buffer;
    EXPECT_EQ(zi_ec_keytable_ctx_init(curve.mem(), &ctx, &curve.params), 0);
    EXPECT_EQ(zi_ec_table_ctx_size(&ctx, &size), 0);
    buffer.resize(size);
    EXPECT_EQ(zi_ec_table_ctx_build(&ctx, buffer.data(), &length, size), 0);
    zi_ec_table_ctx_free(&ctx);
    return buffer;
}

// Verification of r || s with a public context given the key's two-table buffer: the answer,
// and whether the context took the public point's table from it.
int verifyWithTables(TestCurve& curve, const Bytes& q, const Bytes& tables, const Bytes& digest, const Bytes& signature,
                     int* valid, bool* tookTable) {
    curve.setKey(q);
    const ZI_EC_TABLE_ITEM item{tables.data(), static_cast<std::uint32_t>(tables.size())};
    ZEL::Scoped<ZI_EC_PUB_CTX> ctx;
    EXPECT_EQ(zi_ec_pub_ctx_init(curve.mem(), ctx.get(), &curve.params, &item), 0);
    *tookTable = ctx->publicTable != nullptr;
    return zi_ecdsa_verify_core(ctx.get(), digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(),
                                static_cast<std::uint32_t>(signature.size()), valid, false);
}

// With the key's public table, verification answers as the vector files do (good signatures,
// and the same with a changed digest); it reads the table (its points moved round, each still
// on the curve, spoil a good signature) and takes no table made for another point.
TEST(EcTables, VerificationWithThePublicTable) {
    constexpr int kCasesPerCurve = 3;
    for (const char* name : {"P-256", "P-521", "K-163"}) {
        TestCurve curve(name);
        int checked = 0;
        Bytes otherQ;
        for (const VectorRecord& record : loadVectors("asymmetric/ECDSA/FIPS_186-3/SigGen.txt")) {
            if (record.section != std::string(name) + ",SHA-256" || checked == kCasesPerCurve) continue;
            SCOPED_TRACE(std::string(name) + " line " + std::to_string(record.line));
            const Bytes q = curve.point(numberField(record, "Qx"), numberField(record, "Qy"));
            Bytes signature = leftPad(numberField(record, "R"), curve.orderBytes);
            const Bytes s = leftPad(numberField(record, "S"), curve.orderBytes);
            signature.insert(signature.end(), s.begin(), s.end());
            const Bytes good = digestOf("SHA256", record.bytes("Msg"));
            Bytes changed = good;
            changed[0] ^= 1;
            const Bytes tables = keyTables(curve, q);
            int valid = 0;
            bool took = false;
            EXPECT_EQ(verifyWithTables(curve, q, tables, good, signature, &valid, &took), 0);
            EXPECT_EQ(valid, 1);
            EXPECT_TRUE(took);
            EXPECT_EQ(verifyWithTables(curve, q, tables, changed, signature, &valid, &took), 5);
            EXPECT_EQ(valid, 0);

            // Q's table is the last (ceil(bits(n) / 2) + 1) points; all but its first (Q
            // itself) in reverse order.
            const std::size_t pointBytes = 2 * curve.fieldBytes;
            const std::size_t publicPoints = (bitLength(curve.order()) + 1) / 2 + 1;
            Bytes moved = tables;
            const std::size_t firstMoved = tables.size() - (publicPoints - 1) * pointBytes;
            for (std::size_t i = 0; i + 1 < publicPoints; ++i) {
                const std::size_t from = tables.size() - (i + 1) * pointBytes;
                std::copy(tables.begin() + static_cast<std::ptrdiff_t>(from),
                          tables.begin() + static_cast<std::ptrdiff_t>(from + pointBytes),
                          moved.begin() + static_cast<std::ptrdiff_t>(firstMoved + i * pointBytes));
            }
            EXPECT_EQ(verifyWithTables(curve, q, moved, good, signature, &valid, &took), 5);
            EXPECT_EQ(valid, 0);

            // The previous case's key's buffer: not this Q's, so not taken.
            if (!otherQ.empty()) {
                const Bytes otherTables = keyTables(curve, otherQ);
                EXPECT_EQ(verifyWithTables(curve, q, otherTables, good, signature, &valid, &took), 0);
                EXPECT_EQ(valid, 1);
                EXPECT_FALSE(took);
            }
            otherQ = q;
            ++checked;
        }
        EXPECT_EQ(checked, kCasesPerCurve) << name;
    }
}

// The check a stored buffer from outside takes once: the table the contexts would take from
// it must have every point on the curve. A buffer that holds no table of the curve's shape
// passes (the contexts leave it alone); on a binary curve only the shape is checked, as the
// binary multiplication checks each stored point it reads.
TEST(EcTables, StoredTableCheckedOnceWhole) {
    TestCurve curve("P-256");
    const std::uint8_t five = 5;
    std::uint8_t point[65];
    std::uint32_t length = 0;
    ASSERT_EQ(zi_ec_public_from_scalar(curve.mem(), &curve.params, &five, 1, point, &length, sizeof point), 0);
    const Bytes tables = keyTables(curve, Bytes(point, point + length));
    using zi::ecc::StoredPart;
    auto check = [&](const Bytes& buffer, StoredPart part) {
        const ZI_EC_TABLE_ITEM item{buffer.data(), static_cast<std::uint32_t>(buffer.size())};
        return zi_ec_stored_table_check(curve.mem(), &curve.params, &item, part);
    };
    EXPECT_EQ(check(tables, StoredPart::Base), 0);
    EXPECT_EQ(check(tables, StoredPart::Public), 0);
    const std::size_t baseEnd = 1 + 36673;  // the kind byte and the base table
    Bytes badBase = tables;
    badBase[baseEnd - 1] ^= 1;  // y of the base table's last point
    EXPECT_EQ(check(badBase, StoredPart::Base), ZI_EC_ST_INVALID_POINT);
    EXPECT_EQ(check(badBase, StoredPart::Public), 0) << "the public table is whole";
    Bytes badPublic = tables;
    badPublic[tables.size() - 1] ^= 1;
    EXPECT_EQ(check(badPublic, StoredPart::Public), ZI_EC_ST_INVALID_POINT);
    Bytes oneTable(badBase.begin(), badBase.begin() + static_cast<std::ptrdiff_t>(baseEnd));
    oneTable[0] = 1;
    EXPECT_EQ(check(oneTable, StoredPart::Base), ZI_EC_ST_INVALID_POINT);
    EXPECT_EQ(check(oneTable, StoredPart::Public), 0) << "a one-table buffer holds no public table";
    Bytes kindThree = badBase;
    kindThree[0] = 3;
    EXPECT_EQ(check(kindThree, StoredPart::Base), 0) << "no table the contexts take";

    TestCurve k163("K-163");
    ZI_EC_TABLE_CTX ctx{};
    ASSERT_EQ(zi_ec_basetable_ctx_init(k163.mem(), &ctx, &k163.params), 0);
    std::uint32_t size = 0;
    ASSERT_EQ(zi_ec_table_ctx_size(&ctx, &size), 0);
    Bytes binary(size);
    ASSERT_EQ(zi_ec_table_ctx_build(&ctx, binary.data(), &length, size), 0);
    zi_ec_table_ctx_free(&ctx);
    binary.back() ^= 1;
    const ZI_EC_TABLE_ITEM item{binary.data(), static_cast<std::uint32_t>(binary.size())};
    EXPECT_EQ(zi_ec_stored_table_check(k163.mem(), &k163.params, &item, StoredPart::Base), 0);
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
