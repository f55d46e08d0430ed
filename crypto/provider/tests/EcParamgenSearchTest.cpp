// Binary curves by complex multiplication through the provider's object at a degree beyond
// the stored table: the generation falls through to the discriminant search, over the
// reduction polynomial that the irreducible-polynomial search finds; pari-gp counts the
// points and OpenSSL checks the parameters.

#include "EcParamgenObjectFixture.h"

#include <gtest/gtest.h>

namespace ec_ops_test {
namespace {

TEST_F(EcParamgenObject, BinaryCurveBeyondTheTableByComplexMultiplication) {
    constexpr std::int32_t m = 409, orderBits = 401, bound = 255;
    Z_CR* object = generator();
    ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_FIELD_TYPE, 2), 0);
    ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_FIELD_BITS, m), 0);
    ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_ORDER_BITS, orderBits), 0);
    ASSERT_EQ(setInt(object, ZI_EC_PARAMGEN_UPPER_BOUND, bound), 0);
    Z_PKEY* key = parametersKey();
    ASSERT_EQ(zi_paramgen_generate(object, key), 0);
    // The first irreducible trinomial of the degree.
    EXPECT_EQ(hexOf(key, kField),
              runGp("k = 1; while(!polisirreducible(Mod(1, 2) * (x^409 + x^k + 1)), k++); "
                    "printf(\"%x\\n\", 2^409 + 2^k + 1)\n"));
    const std::string text = opensslCheck(key);
    EXPECT_NE(text.find("checking elliptic curve parameters: ok"), std::string::npos) << text;
    // The driver's order bound is 2^b for b order bits: n has at least b + 1 bits.
    EXPECT_EQ(runGp(gpCheck(key, orderBits + 1, bound)), "1");
}

}  // namespace
}  // namespace ec_ops_test
