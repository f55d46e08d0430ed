// The scratch list grows by ten entries, keeps their order, and frees every buffer once.

#include "keys/scratch_list.h"

#include "z_global.h"
#include "z_lib_ctx.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ScratchList, GrowsByTenKeepingOrderAndReleasesOnce) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_LIB_CTX* lib = nullptr;
    ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
    Z_MEM* mem = nullptr;
    ASSERT_EQ(Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_MEM, &mem), 0);
    Z_SCRATCH_LIST list;
    zi_scratch_init(mem, &list);
    std::vector<void*> buffers;
    for (int i = 0; i < 11; ++i) {
        void* buffer = nullptr;
        ASSERT_EQ(zi_scratch_alloc(&list, &buffer, 16), 0);
        ASSERT_NE(buffer, nullptr);
        buffers.push_back(buffer);
        EXPECT_EQ(list.capacity, i < 10 ? 10u : 20u);
    }
    for (std::uint32_t i = 0; i < list.count; ++i) EXPECT_EQ(list.entries[i].buffer, buffers[i]);
    zi_scratch_release(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.entries, nullptr);
    zi_scratch_release(&list);  // a second release finds nothing to do
    static_cast<void>(Z_LIB_CTX_free(lib));
    Z_GLOBAL_cleanup();
}

}  // namespace
