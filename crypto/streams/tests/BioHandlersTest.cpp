#include "streams/bio_handlers.h"

#include "asn1/stack.h"
#include "base/mem.h"
#include "z_global.h"

#include <gtest/gtest.h>

namespace {

TEST(BioHandlerList, MadeOnceAndFreedWithTheRegistry) {
    EXPECT_EQ(zi_bio_method_list_get(), nullptr);  // no default memory before init

    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_STACK* list = zi_bio_method_list_get();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(zi_bio_method_list_get(), list);
    EXPECT_EQ(list->count, 0);
    // A handler record registered in the list is freed by the registry's clean-up
    // (LeakSanitizer reports it otherwise).
    zi_stack_push(list, zi_mem_alloc_ptr(list->mem, 48));
    Z_GLOBAL_cleanup();

    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_STACK* fresh = zi_bio_method_list_get();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->count, 0);
    Z_GLOBAL_cleanup();
}

}  // namespace
