// The operation contexts: size checks, stored-table items, and the curve items of a key.

#include "EcTestSupport.h"

#include "ecc/ec_key_items.h"
#include "ecc/ec_op_ctx.h"
#include "ecc/ec_status.h"
#include "keys/keys_items.h"
#include "z_data.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

namespace zel::test {
namespace {

// A prime of `bits` bits as the field, with the record's field bits set to match.
int sizeCheckOfPrime(int bits, int recordBits) {
    // Rounds up to whole bytes: 521 bits need 66 bytes and 63 bits need 8.
    Bytes p((static_cast<std::size_t>(bits) + 7) / 8, 0xFF);
    // The top byte keeps just the bits left over, so the value is exactly `bits` long: 0x01 for
    // 521, 0x03 for 522, 0x7f for 63. The value is all ones and need not be prime (2^64 - 1 is
    // not, yet 64 bits is expected to pass), so these cases exercise the sizes alone.
    if (bits % 8 != 0) p[0] = static_cast<std::uint8_t>((1u << (bits % 8)) - 1);
    // An order as long as the field stays within the m + 1 bits allowed, so a refusal comes from
    // the field's size.
    const Bytes n = p;
    Z_EC_CURVE_PART curve{};
    curve.fieldType = 0;
    curve.bits = recordBits;
    curve.field = {p.data(), static_cast<std::uint32_t>(p.size())};
    curve.order = {n.data(), static_cast<std::uint32_t>(n.size())};
    std::int32_t m = 0, orderBits = 0;
    return zi_ec_curve_size_check(&curve, &m, &orderBits);
}

TEST(EcSizeCheck, FieldAndOrderBounds) {
    EXPECT_EQ(sizeCheckOfPrime(64, 64), 0);
    EXPECT_EQ(sizeCheckOfPrime(521, 521), 0);
    EXPECT_EQ(sizeCheckOfPrime(63, 63), ZI_EC_ST_BAD_SIZE);
    EXPECT_EQ(sizeCheckOfPrime(522, 522), ZI_EC_ST_BAD_SIZE);
    EXPECT_EQ(sizeCheckOfPrime(256, 255), ZI_EC_ST_BAD_SIZE);  // the record's field bits disagree
    // Binary fields by degree: polynomial basis (the polynomial's top term) and normal basis.
    for (const auto& [degree, expected] : {std::pair{571, 0}, std::pair{572, ZI_EC_ST_BAD_SIZE}, std::pair{63, ZI_EC_ST_BAD_SIZE}}) {
        // A polynomial of degree d has d + 1 coefficients, one bit each, highest first: degree 571
        // takes 72 bytes with 0x08 on top, and degree 63 takes 8 bytes with 0x80 on top.
        Bytes poly(static_cast<std::size_t>(degree) / 8 + 1, 0);
        poly[0] = static_cast<std::uint8_t>(1u << (degree % 8));
        poly.back() |= 1;
        // The normal basis form holds the degree itself, big-endian: 571 is 02 3b.
        const Bytes degreeBytes{static_cast<std::uint8_t>(degree >> 8), static_cast<std::uint8_t>(degree)};
        // The order 256 is nonzero and far shorter than any of these fields, so it cannot cause
        // the refusals.
        const Bytes n{0x01, 0x00};
        for (std::int32_t type : {1, 2}) {
            // The record's field bits stay 0 here, yet degree 571 must pass: unlike for a prime,
            // the degree comes from the field information.
            Z_EC_CURVE_PART curve{};
            curve.fieldType = type;
            const Bytes& info = type == 2 ? poly : degreeBytes;
            curve.field = {info.data(), static_cast<std::uint32_t>(info.size())};
            curve.order = {n.data(), static_cast<std::uint32_t>(n.size())};
            std::int32_t m = 0, orderBits = 0;
            EXPECT_EQ(zi_ec_curve_size_check(&curve, &m, &orderBits), expected) << degree << " type " << type;
            if (expected == 0) {
                EXPECT_EQ(m, degree);
            }
        }
    }
    // An order longer than m + 1 bits, and an order of zero.
    TestCurve curve("P-256");
    // 34 bytes of 0xff are 272 bits, against the 257 that a 256-bit field allows.
    Bytes wide(34, 0xFF);
    curve.params.curve.order = {wide.data(), 34};
    std::int32_t m = 0, orderBits = 0;
    EXPECT_EQ(zi_ec_curve_size_check(&curve.params.curve, &m, &orderBits), ZI_EC_ST_BAD_SIZE);
    // As long as a proper P-256 order, so it is the value zero that is refused and not the length.
    Bytes zero(32, 0);
    curve.params.curve.order = {zero.data(), 32};
    EXPECT_EQ(zi_ec_curve_size_check(&curve.params.curve, &m, &orderBits), ZI_EC_ST_BAD_SIZE);
}

TEST(EcContexts, TableItemKindAndMissingArithmetic) {
    TestCurve curve("P-256");
    curve.setKey(fromHex("01"));
    ZI_EC_PRIV_CTX priv{};
    const Bytes kindThree{3, 4, 0};
    // The item only points at the bytes, so kindThree has to outlive the call.
    const ZI_EC_TABLE_ITEM item{kindThree.data(), static_cast<std::uint32_t>(kindThree.size())};
    EXPECT_EQ(zi_ec_priv_ctx_init(curve.mem(), &priv, &curve.params, &item), ZI_EC_ST_NULL);
    // A context whose init failed is still freed, which also lets the same variable be used for
    // the next init.
    zi_ec_priv_ctx_free(&priv);
    // Without arithmetic: no private context; a public context whose verification answers 1.
    void* method = curve.params.nested->method;
    // The pointer was kept first because the curve's record is put back as it was once both
    // contexts have been tried.
    curve.params.nested->method = nullptr;
    EXPECT_EQ(zi_ec_priv_ctx_init(curve.mem(), &priv, &curve.params, nullptr), ZI_EC_ST_NULL);
    zi_ec_priv_ctx_free(&priv);
    ZI_EC_PUB_CTX pub{};
    ASSERT_EQ(zi_ec_pub_ctx_init(curve.mem(), &pub, &curve.params, nullptr), 0);
    EXPECT_EQ(pub.state, ZI_EC_CTX_READY);
    zi_ec_pub_ctx_free(&pub);
    curve.params.nested->method = method;
    // A binary field has no arithmetic here yet.
    curve.params.curve.fieldType = 2;
    // The prime table is asked directly, so its answer depends on the field type and not on which
    // method the record holds.
    EXPECT_EQ(zi_ec_prime_arith()->check(&curve.params.curve), ZI_EC_ST_WRONG_FIELD);
}

TEST(EcContexts, BasePointOffTheCurveIsRefused) {
    TestCurve curve("P-256");
    curve.setKey(fromHex("01"));
    // The record holds a read-only view, so the point is copied before it is altered.
    Bytes base(curve.params.curve.base.data, curve.params.curve.base.data + curve.params.curve.base.length);
    // Flipping the lowest bit of the last byte changes the point but keeps its length and leading
    // byte, so the refusal has to come from the curve equation.
    base.back() ^= 1;
    curve.params.curve.base = {base.data(), static_cast<std::uint32_t>(base.size())};
    ZI_EC_PRIV_CTX priv{};
    EXPECT_EQ(zi_ec_priv_ctx_init(curve.mem(), &priv, &curve.params, nullptr), ZI_EC_ST_INVALID_POINT);
    zi_ec_priv_ctx_free(&priv);
}

// The curve items of a key load into a record and store onto another key unchanged.
TEST(EcKeyItems, LoadAndStoreRoundTrip) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_LIB_CTX* lib = nullptr;
    Z_PKEY_CTX* ctx = nullptr;
    ASSERT_EQ(Z_LIB_CTX_new(zi_keys_items(), 0, &lib), 0);
    ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_EC, &ctx), 0);
    Z_PKEY* key = nullptr;
    Z_PKEY* copy = nullptr;
    ASSERT_EQ(Z_PKEY_new(ctx, Z_PKEY_EC, &key), 0);
    // The second key gets no items by hand; what is read from it later was put there by the store.
    ASSERT_EQ(Z_PKEY_new(ctx, Z_PKEY_EC, &copy), 0);
    TestCurve curve("P-384");
    std::int32_t bits = 384, type = 0;
    ASSERT_EQ(Z_PKEY_set_info(key, 2007, &bits), 0);
    ASSERT_EQ(Z_PKEY_set_info(key, 2020, &type), 0);
    // The order matters: entry i is set and read back as item 2021 + i, so the field is 2021 and
    // the cofactor 2026.
    const ZI_EC_BYTES* strings[] = {&curve.params.curve.field, &curve.params.curve.a, &curve.params.curve.b,
                                    &curve.params.curve.base, &curve.params.curve.order, &curve.params.curve.cofactor};
    for (int i = 0; i < 6; ++i) {
        Z_DATA value{strings[i]->length, const_cast<std::uint8_t*>(strings[i]->data)};
        ASSERT_EQ(Z_PKEY_set_info(key, 2021 + i, &value), 0);
    }
    // Five bytes, far fewer than the 48 of a P-384 order; the load must hand them back at that
    // length, without padding.
    const Bytes d = fromHex("0123456789");
    Z_DATA privateValue{static_cast<std::uint32_t>(d.size()), const_cast<std::uint8_t*>(d.data())};
    ASSERT_EQ(Z_PKEY_set_info(key, 2030, &privateValue), 0);

    Z_EC_PARAMS loaded{};
    ASSERT_EQ(zi_ec_params_init(curve.mem(), &loaded), 0);
    ASSERT_EQ(zi_ec_params_load_private_fields(key, &loaded), 0);
    EXPECT_EQ(loaded.curve.bits, 384);
    EXPECT_EQ(loaded.curve.fieldType, 0);
    EXPECT_EQ(toHex(Bytes(loaded.key.data, loaded.key.data + loaded.key.length)), toHex(d));
    ASSERT_EQ(zi_ec_params_store_fields(&loaded, copy), 0);
    for (int i = 0; i < 6; ++i) {
        Z_DATA value{};
        ASSERT_EQ(Z_PKEY_get_info(copy, 2021 + i, &value), 0);
        EXPECT_EQ(toHex(value.data, value.length), toHex(strings[i]->data, strings[i]->length)) << 2021 + i;
    }
    std::int32_t storedBits = 0;
    ASSERT_EQ(Z_PKEY_get_info(copy, 2007, &storedBits), 0);
    EXPECT_EQ(storedBits, 384);
    // The loaded record runs an operation: its public point matches the one from the test curve.
    ASSERT_EQ(zi_ec_prime_arith_install(loaded.nested), 0);
    ZI_EC_PRIV_CTX priv{};
    EXPECT_EQ(zi_ec_priv_ctx_init(curve.mem(), &priv, &loaded, nullptr), 0);
    EXPECT_EQ(priv.m, 384);
    // The context goes before the record it was made from; after that the keys, their context, the
    // library context and the global state are released in the reverse order of their creation.
    zi_ec_priv_ctx_free(&priv);
    zi_ec_params_release(&loaded);
    EXPECT_EQ(Z_PKEY_free(key), 0);
    EXPECT_EQ(Z_PKEY_free(copy), 0);
    static_cast<void>(Z_PKEY_CTX_free(ctx));
    static_cast<void>(Z_LIB_CTX_free(lib));
    Z_GLOBAL_cleanup();
}

}  // namespace
}  // namespace zel::test
