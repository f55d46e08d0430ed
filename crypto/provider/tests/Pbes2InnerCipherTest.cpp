// PBES2 items answer block, IV and padding questions from the item of the inner cipher that
// the asking crypto object names, found through the object's context: the software
// provider's PBES2 family run against real crypto objects over the built-in list.

#include "base/status.h"
#include "lookup/lib_ctx_internal.h"
#include "objects/cr_internal.h"
#include "provider/item_data.h"
#include "z_cr.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

const Z_PROVIDER kTestProvider = {1, 5, "TEST", 0};

const ZI_CR_CIPHER_IMPL kCipherRecord = {{{1, Z_CR_KIND_CIPHER}, nullptr, nullptr, nullptr, nullptr, nullptr},
                                         nullptr, nullptr, nullptr, nullptr};

// PBES2 answers block, IV and padding questions from the item of the inner cipher that the
// asking crypto object names in its setting 30019, found through the object's context.
class Pbes2InnerCipher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(kList, 0, &lib), 0);
        ASSERT_EQ(lib->method->control(lib, Z_LIB_CTX_CTRL_ADD_LIST, 0,
                                       const_cast<void*>(static_cast<const void*>(Z_RES_LIST_get_default()))),
                  0);
        ASSERT_EQ(Z_CR_CTX_new(lib, 0, &ctx), 0);
        ASSERT_EQ(Z_CR_new(ctx, Z_CR_KIND_CIPHER, Z_ALG_PBES2, 0, &object), 0);
    }
    void TearDown() override {
        Z_CR_free(object);
        Z_CR_CTX_free(ctx);
        Z_LIB_CTX_free(lib);
        Z_GLOBAL_cleanup();
    }
    std::optional<std::int32_t> ask(std::int32_t request, Z_CR* asking, int* rc) {
        std::int32_t value = -77;
        *rc = zi_prov_pbes2_get_data(&kPbes2, request, &value, asking);
        if (*rc != 0) {
            EXPECT_EQ(value, -77) << "written on failure";
            return std::nullopt;
        }
        return value;
    }
    void name(std::int32_t inner) { ASSERT_EQ(Z_CR_set_info(object, 30019, &inner), 0); }

    static inline const ZI_PROV_ITEM_DATA kPbes2Data = {&kCipherRecord.base, nullptr};
    static inline const Z_RES_ITEM kPbes2 = {ZI_RES_CR_IMPL,    Z_ALG_PBES2, 0x18,       &kTestProvider,
                                             zi_prov_get_pbes2, nullptr,     &kPbes2Data};
    static inline const Z_RES_ITEM* const kList[] = {&kPbes2, nullptr};
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* ctx = nullptr;
    Z_CR* object = nullptr;
};

TEST_F(Pbes2InnerCipher, AnswersFromTheNamedCipher) {
    struct Case {
        std::int32_t inner;
        std::int32_t block, iv, padding;
    };
    // AES-128-CBC, AES-256-CFB (a stream mode: no padding), AES-192-ECB (no IV).
    for (const Case& c : {Case{Z_ALG_AES_128_CBC, 16, 16, 1}, Case{Z_ALG_AES_256_CFB, 1, 16, 0},
                                Case{Z_ALG_AES_192_ECB, 16, 0, 1}}) {
        name(c.inner);
        int rc = 0;
        EXPECT_EQ(ask(1101, object, &rc), c.block) << c.inner;
        EXPECT_EQ(ask(1103, object, &rc), c.iv) << c.inner;
        EXPECT_EQ(ask(1104, object, &rc), c.padding) << c.inner;
    }
}

TEST_F(Pbes2InnerCipher, FailuresOfTheInnerLookupAreReturned) {
    int rc = 0;
    EXPECT_EQ(ask(1101, nullptr, &rc), std::nullopt);
    EXPECT_EQ(rc, Z_ERR_NOT_AVAILABLE);

    EXPECT_EQ(ask(1101, object, &rc), std::nullopt);  // 30019 never set
    EXPECT_NE(rc, 0);

    name(12345);  // no such algorithm
    EXPECT_EQ(ask(1101, object, &rc), std::nullopt);
    EXPECT_EQ(rc, Z_ERR_NOT_FOUND);

    name(Z_ALG_PBES2);  // itself: its item entry has no asking object
    EXPECT_EQ(ask(1104, object, &rc), std::nullopt);
    EXPECT_EQ(rc, Z_ERR_NOT_AVAILABLE);

    // Its other requests need no asking object.
    std::int32_t key = 0;
    EXPECT_EQ(zi_prov_pbes2_get_data(&kPbes2, 1102, &key, object), Z_ERR_BAD_TYPE);
}

}  // namespace
