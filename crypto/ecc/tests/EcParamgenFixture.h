#pragma once

// The set-up every curve-generation test shares: the default memory, a byte generator seeded
// with the test's own text (so each run draws the same curves), and a generation context, all
// released after each test.

#include "base/mem.h"
#include "ecc/ec_paramgen.h"
#include "kernel/rand/seedgen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace zel::test {

template <class Base = ::testing::Test>
class EcParamgenFixture : public Base {
protected:
    explicit EcParamgenFixture(std::string seed) : m_seed(std::move(seed)) {}

    void SetUp() override {
        ASSERT_EQ(zi_mem_new_default(&mem), 0);
        ASSERT_EQ(zi_md5_seedgen_init(&random, mem), ZI_ST_OK);
        ASSERT_EQ(zi_seedgen_seed(random, reinterpret_cast<const std::uint8_t*>(m_seed.data()),
                                  static_cast<std::uint32_t>(m_seed.size())),
                  ZI_ST_OK);
    }
    void TearDown() override {
        zi_ec_paramgen_free(&ctx);
        zi_md5_seedgen_free(random);
        zi_mem_destroy(mem);
    }

    Z_MEM* mem = nullptr;
    Z_SEEDGEN* random = nullptr;
    Z_EC_PARAMGEN_CTX ctx{};

private:
    std::string m_seed;
};

}  // namespace zel::test
