// The one RFC 6070 case with 2^24 iterations: an exhaustive run, labelled slow.

#include "base/status.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "provider/kdf/kdf_objects.h"

#include "harness/Bytes.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>

namespace {

// Runs one long derivation through a KDF crypto object and compares the result with the vector
// file's expected key. Contexts are built from library to crypto to object and freed in the
// reverse order. Password, salt and count are set on the object before the derive call, whose
// output length comes from the vector.
TEST(Pbkdf2Slow, Rfc6070SixteenMillionIterations) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* crypto = nullptr;
    Z_CR* object = nullptr;
    ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
    ASSERT_EQ(Z_CR_CTX_new(lib, 0, &crypto), 0);
    ASSERT_EQ(Z_CR_new(crypto, Z_CR_KIND_KDF, 60004, 0, &object), 0);
    int checked = 0;
    for (const auto& v : zel::test::loadVectors("KDF/rfc-6070-PBKDF2-SHA1.txt")) {
        if (v.number("ITERATIONS") != 16777216) continue;
        // Named copies keep the bytes behind p and s alive until the derivation has run.
        std::string password = v.text("PASSWORD"), salt = v.text("SALT");
        Z_DATA p{static_cast<std::uint32_t>(password.size()), reinterpret_cast<std::uint8_t*>(password.data())};
        Z_DATA s{static_cast<std::uint32_t>(salt.size()), reinterpret_cast<std::uint8_t*>(salt.data())};
        std::int32_t count = 16777216;
        ASSERT_EQ(Z_CR_set_info(object, ZI_KDF_SET_PASSWORD, &p), 0);
        ASSERT_EQ(Z_CR_set_info(object, ZI_KDF_SET_SALT, &s), 0);
        ASSERT_EQ(Z_CR_set_info(object, ZI_KDF_SET_ITERATIONS, &count), 0);
        zel::test::Bytes key(static_cast<std::size_t>(v.number("LENGTH")));
        ASSERT_EQ(Z_CR_derive_key_len(object, static_cast<std::uint32_t>(key.size()), key.data()), 0);
        EXPECT_EQ(zel::test::toHex(key), v.text("DERIVED_KEY"));
        ++checked;
    }
    // Rows with another count are skipped, so without this check a file lacking the row would pass
    // untested.
    EXPECT_EQ(checked, 1);
    Z_CR_free(object);
    Z_CR_CTX_free(crypto);
    Z_LIB_CTX_free(lib);
    Z_GLOBAL_cleanup();
}

}  // namespace
