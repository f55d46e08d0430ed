// EC parameter generation through the provider's object: the request settings and their
// errors, binary curves from the stored table and prime-field curves, each checked by pari-gp (orders, the base point) and by
// OpenSSL's parameter check; a key made on generated parameters signs, and OpenSSL verifies.

#include "EcParamgenObjectFixture.h"

#include <gtest/gtest.h>

namespace ec_ops_test {
namespace {

TEST_F(EcParamgenObject, SettingsDefaultsAndRequestErrors) {
    Z_CR* object = generator();
    std::int32_t value = -1;
    ASSERT_EQ(Z_CR_get_info(object, ZI_EC_PARAMGEN_FIELD_BITS, &value), 0);
    EXPECT_EQ(value, 163);
    ASSERT_EQ(Z_CR_get_info(object, ZI_EC_PARAMGEN_SELF_TEST, &value), 0);
    EXPECT_EQ(value, 0);
    for (std::int32_t type : {-1, 3, 4}) EXPECT_EQ(setInt(object, ZI_EC_PARAMGEN_FIELD_TYPE, type), Z_ERR_BAD_DATA);
    EXPECT_EQ(Z_CR_set_info(object, ZI_EC_PARAMGEN_FIELD_TYPE, nullptr), Z_ERR_NULL_ARG);
    // Without settings: a 163-bit curve over a normal basis from the stored table, with the
    // table's cofactor for that degree.
    Z_PKEY* plain = parametersKey();
    ASSERT_EQ(zi_paramgen_generate(object, plain), 0);
    std::int32_t type = -1;
    ASSERT_EQ(Z_PKEY_get_info(plain, kFieldType, &type), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(toHex(item(plain, kField)), "a3");
    EXPECT_EQ(toHex(item(plain, kH)), "0c");
    EXPECT_EQ(item(plain, kG).size(), 2 * 21 + 1u);
    // A key of another type is refused before anything is generated.
    Z_PKEY* rsa = nullptr;
    Z_PKEY_CTX* rsaCtx = nullptr;
    ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &rsaCtx), 0);
    ASSERT_EQ(Z_PKEY_new(rsaCtx, Z_PKEY_RSA, &rsa), 0);
    EXPECT_EQ(zi_paramgen_generate(object, rsa), Z_ERR_BAD_TYPE);
    static_cast<void>(Z_PKEY_free(rsa));
    static_cast<void>(Z_PKEY_CTX_free(rsaCtx));
    // Sizes the request checks refuse fail the generation (the curve code's 7 becomes 10001)
    // and leave the key without curve items.
    struct Row {
        std::int32_t type, bits, order, bound;
    };
    for (const Row& row :
         {Row{0, 63, 56, 4}, Row{2, 572, 560, 4}, Row{2, 163, 164, 4}, Row{2, 163, 160, 256}, Row{1, 63, 56, 4}}) {
        Z_CR* g = generator();
        ASSERT_EQ(setInt(g, ZI_EC_PARAMGEN_FIELD_TYPE, row.type), 0);
        ASSERT_EQ(setInt(g, ZI_EC_PARAMGEN_FIELD_BITS, row.bits), 0);
        ASSERT_EQ(setInt(g, ZI_EC_PARAMGEN_ORDER_BITS, row.order), 0);
        ASSERT_EQ(setInt(g, ZI_EC_PARAMGEN_UPPER_BOUND, row.bound), 0);
        Z_PKEY* key = parametersKey();
        EXPECT_EQ(zi_paramgen_generate(g, key), Z_ERR_FAILED) << row.type << " " << row.bits;
        EXPECT_TRUE(item(key, kG).empty());
    }
}

// The default request (polynomial basis here) takes the stored curve of the degree: the
// table's reduction polynomial and cofactor, an order pari-gp confirms, and parameters that
// OpenSSL checks and on which a key signs what OpenSSL verifies.
TEST_F(EcParamgenObject, BinaryCurvesFromTheStoredTable) {
    struct Row {
        std::int32_t m;
        const char* field;
        const char* cofactor;
    };
    std::string script, expected;
    for (const Row& row : {Row{163, "080000000000000000000000000000000000000107", "0c"},
                           Row{233, "020000000000000000000000000000000000000004000000000000000001", "04"}}) {
        SCOPED_TRACE(row.m);
        Z_CR* object = generator();
        ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_FIELD_TYPE, 2), 0);
        ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_FIELD_BITS, row.m), 0);
        ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_SELF_TEST, 1), 0);
        Z_PKEY* key = parametersKey();
        ASSERT_EQ(zi_paramgen_generate(object, key), 0);
        EXPECT_EQ(toHex(item(key, kField)), row.field);
        EXPECT_EQ(toHex(item(key, kH)), row.cofactor);
        EXPECT_EQ(toHex(item(key, kA)), std::string(2 * static_cast<std::size_t>((row.m + 7) / 8), '0'));
        const std::string text = opensslCheck(key);
        EXPECT_NE(text.find("checking elliptic curve parameters: ok"), std::string::npos) << text;
        script += gpCheck(key, row.m - 7, 255);
        expected += "1\n";
        signAndVerifyWithOpenssl(key);
    }
    EXPECT_EQ(runGp(script), trim(expected));
}

// A prime-field request (field type 0) takes the prime driver: a 160-bit curve whose order
// pari-gp confirms and on which a key signs what OpenSSL verifies.
TEST_F(EcParamgenObject, PrimeFieldCurves) {
    Z_CR* object = generator();
    ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_FIELD_TYPE, 0), 0);
    ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_FIELD_BITS, 160), 0);
    ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_ORDER_BITS, 150), 0);
    ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_UPPER_BOUND, 16), 0);
    ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_SELF_TEST, 1), 0);
    Z_PKEY* key = parametersKey(Z_PKEY_EC);
    ASSERT_EQ(zi_paramgen_generate(object, key), 0);
    std::int32_t type = -1;
    ASSERT_EQ(Z_PKEY_get_info(key, kFieldType, &type), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(item(key, kField).size(), 20u);
    const std::string text = opensslCheck(key);
    EXPECT_NE(text.find("checking elliptic curve parameters: ok"), std::string::npos) << text;
    EXPECT_EQ(runGp(gpCheck(key, 150, 16)), "1");
    signAndVerifyWithOpenssl(key);
}

// The parameter check takes the generated parameters themselves, as a bare parameters object
// and as an EC key without a private value: a key pair, then both ECDH variants, work on
// them. A bare parameters object used to be refused by the agreement objects.
TEST_F(EcParamgenObject, ParameterCheckOnTheParametersThemselves) {
    for (std::int32_t keyType : {static_cast<std::int32_t>(Z_PKEY_EC_PARAMS), static_cast<std::int32_t>(Z_PKEY_EC)}) {
        for (std::int32_t fieldType : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "key type " << keyType << " field type " << fieldType);
            Z_CR* object = generator();
            ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_FIELD_TYPE, fieldType), 0);
            ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_FIELD_BITS, fieldType == 0 ? 160 : 163), 0);
            if (fieldType == 0) {
                ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_ORDER_BITS, 150), 0);
                ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_UPPER_BOUND, 16), 0);
            }
            Z_PKEY* key = parametersKey(keyType);
            ASSERT_EQ(zi_paramgen_generate(object, key), 0);
            EXPECT_EQ(zi_ec_key_agree_check(ctx, key), 0);
        }
    }
}

// The default request gives a curve over a normal basis; with the self-test on, the check
// makes a key pair on it and runs both ECDH variants, so the request used to fail with 10001
// because no key pair could be made there. Through the provider: two key pairs on the curve
// agree on the same secret both ways with and without the cofactor, a value moved off the
// curve is refused, and a key signs what it verifies.
TEST_F(EcParamgenObject, DefaultNormalBasisRequestWithTheSelfTest) {
    Z_CR* object = generator();
    ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_SELF_TEST, 1), 0);
    Z_PKEY* parameters = parametersKey();
    ASSERT_EQ(zi_paramgen_generate(object, parameters), 0);
    std::int32_t type = -1;
    ASSERT_EQ(Z_PKEY_get_info(parameters, kFieldType, &type), 0);
    ASSERT_EQ(type, 1);
    ASSERT_EQ(toHex(item(parameters, kField)), "a3");

    Z_PKEY* pairs[2] = {};
    for (Z_PKEY*& pair : pairs) {
        Z_CR* keygen = make(Z_CR_KIND_KEYGEN, Z_ALG_EC_KEY_GENERATION);
        ASSERT_EQ(Z_CR_keygen_init(keygen), 0);
        ASSERT_EQ(Z_CR_set_info(keygen, ZI_EC_OP_PARAMETERS_KEY, parameters), 0);
        pair = parametersKey(Z_PKEY_EC);
        ASSERT_EQ(Z_CR_keygen(keygen, pair), 0);
        ASSERT_EQ(item(pair, ZI_EC_KEY_PUBLIC).size(), 2 * 21 + 1u);
    }
    EXPECT_NE(item(pairs[0], ZI_EC_KEY_PUBLIC), item(pairs[1], ZI_EC_KEY_PUBLIC));

    // Each side's agreement object gives its public value (phase 1), then the secret from the
    // other side's value (phase 2).
    for (const std::int32_t algorithm : {Z_ALG_KE_ECDH, Z_ALG_KE_ECDHC}) {
        SCOPED_TRACE(algorithm);
        Z_CR* sides[2] = {};
        Bytes publicValues[2];
        for (int i = 0; i < 2; ++i) {
            sides[i] = make(Z_CR_KIND_KAGREE, algorithm);
            ASSERT_EQ(Z_CR_key_agree_init(sides[i], pairs[i]), 0);
            std::uint32_t length = 0;
            ASSERT_EQ(Z_CR_key_agree_phase_1(sides[i], nullptr, &length), 0);
            publicValues[i].resize(length);
            ASSERT_EQ(Z_CR_key_agree_phase_1(sides[i], publicValues[i].data(), &length), 0);
            publicValues[i].resize(length);
            ASSERT_EQ(publicValues[i].size(), 2 * 21 + 1u);
        }
        // A value moved off the curve is refused before it is used.
        Bytes offCurve = publicValues[1];
        offCurve.back() ^= 1;
        Bytes secrets[2] = {Bytes(200), Bytes(200)};
        std::uint32_t secretLength = 200;
        EXPECT_NE(Z_CR_key_agree_phase_2(sides[0], offCurve.data(), static_cast<std::uint32_t>(offCurve.size()),
                                         secrets[0].data(), &secretLength),
                  0);
        for (int i = 0; i < 2; ++i) {
            const Bytes& peer = publicValues[1 - i];
            secretLength = static_cast<std::uint32_t>(secrets[i].size());
            ASSERT_EQ(Z_CR_key_agree_phase_2(sides[i], peer.data(), static_cast<std::uint32_t>(peer.size()),
                                             secrets[i].data(), &secretLength),
                      0);
            secrets[i].resize(secretLength);
        }
        EXPECT_EQ(secrets[0].size(), 21u);
        EXPECT_EQ(secrets[0], secrets[1]);
        EXPECT_NE(secrets[0], Bytes(secrets[0].size(), 0));
    }
    const Bytes digest = sha256(bytesOf("normal basis"));
    EXPECT_EQ(verify(pairs[0], digest, sign(pairs[0], digest)), 0);
    EXPECT_EQ(zi_ec_key_agree_check(ctx, parameters), 0);
}

}  // namespace
}  // namespace ec_ops_test
