#include "ResourceFixture.h"

#include "keys/pkey_services.h"
#include "base/status.h"
#include "z_global.h"
#include "lookup/lib_ctx_internal.h"

#include <gtest/gtest.h>

namespace {

using namespace fixture;

TEST(PkeyTypeFlag, EachKeyTypeHasItsSelectionBit) {
    struct Case {
        std::int32_t type;
        std::uint32_t bit;
    };
    for (Case c : {Case{6, 0x2}, Case{116, 0x4}, Case{1001, 0x8}, Case{28, 0x10}, Case{178, 0x20}, Case{1002, 0x40},
                   Case{-1, 0x1}}) {
        std::uint32_t bit = 0;
        EXPECT_EQ(zi_pkey_type_to_flag(c.type, &bit), 0) << c.type;
        EXPECT_EQ(bit, c.bit) << c.type;
    }
    std::uint32_t bit = 0;
    for (std::int32_t other : {0, 5, 7, 179, 1003, -2}) EXPECT_EQ(zi_pkey_type_to_flag(other, &bit), Z_ERR_BAD_TYPE) << other;
    EXPECT_EQ(zi_pkey_type_to_flag(6, nullptr), Z_ERR_NULL_ARG);
}

// A key context as the key code will make it: slot 3 get info (6: memory), slot 5
// control (10002: find through its library context).
struct KeyCtx {
    const void* method;
    Z_LIB_CTX* lib;
    int finds;
};
[[nodiscard]] int keyCtxGetInfo(Z_PKEY_CTX* self, std::int32_t id, void* out) {
    if (id != ZI_PKEY_CTX_INFO_MEM) return Z_ERR_NOT_SUPPORTED;
    *static_cast<Z_MEM**>(out) = reinterpret_cast<KeyCtx*>(self)->lib->mem;
    return 0;
}
[[nodiscard]] int keyCtxControl(Z_PKEY_CTX* self, std::int32_t command, void* argument) {
    if (command != ZI_PKEY_CTX_CTRL_FIND) return Z_ERR_BAD_TYPE;
    auto* ctx = reinterpret_cast<KeyCtx*>(self);
    ++ctx->finds;
    const auto* record = static_cast<const ZI_PKEY_FIND_RECORD*>(argument);
    return Z_LIB_CTX_find_resources(ctx->lib, record->criteria, record->mem, record->candidates);
}
struct KeyCtxTable {
    Z_METHOD_HEADER header;
    ZI_SLOT slots[5];
};
const KeyCtxTable kKeyCtxTable = {ZI_METHOD_HEADER_V1,
                                  {nullptr, nullptr, reinterpret_cast<ZI_SLOT>(keyCtxGetInfo), nullptr,
                                   reinterpret_cast<ZI_SLOT>(keyCtxControl)}};

TEST(PkeyCtxLookup, FindsThroughTheKeyContextsOwnFind) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    KeyCtx keyCtx{&kKeyCtxTable, nullptr, 0};
    ASSERT_EQ(Z_LIB_CTX_new(kList, 0, &keyCtx.lib), 0);

    const char* data = nullptr;
    EXPECT_EQ(zi_ctx_find_resource_data(&keyCtx, 10, 6, 8, nullptr, &data), 0);  // beyond four candidates
    EXPECT_STREQ(data, "many6");
    const int odd = 5;
    EXPECT_EQ(zi_ctx_find_resource_data(&keyCtx, 10, 4, 0, &odd, &data), 0);
    EXPECT_STREQ(data, "odd");
    EXPECT_EQ(zi_ctx_find_resource_data(&keyCtx, 10, 7, 0, nullptr, &data), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_ctx_find_resource_data(&keyCtx, 10, 1, 0, nullptr, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(keyCtx.finds, 3);

    Z_RES_CRITERIA criteria{10, 5, 0, nullptr, 0, nullptr};
    ZI_CANDIDATE_BUFFER<4> buffer;
    Z_RES_CANDIDATES* list = buffer.list();
    EXPECT_EQ(zi_pkey_ctx_find_items(&keyCtx, &criteria, nullptr, &list), Z_ERR_NULL_ARG);
    ASSERT_EQ(zi_pkey_ctx_find_items(&keyCtx, &criteria, keyCtx.lib->mem, &list), 0);
    EXPECT_EQ(list->count, 2);

    Z_LIB_CTX_free(keyCtx.lib);
    Z_GLOBAL_cleanup();
}

}  // namespace
