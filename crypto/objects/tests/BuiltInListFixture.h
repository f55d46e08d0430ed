#pragma once

// A test over the toolkit's built-in resource list: the toolkit started and a library
// context over the built-in list for each test.

#include "z_global.h"
#include "z_lib_ctx.h"

#include <gtest/gtest.h>

namespace zel::test {

class BuiltInListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
    }
    void TearDown() override {
        Z_LIB_CTX_free(lib);
        Z_GLOBAL_cleanup();
    }

    Z_LIB_CTX* lib = nullptr;
};

}  // namespace zel::test
