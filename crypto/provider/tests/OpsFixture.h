#pragma once

// Crypto objects on the built-in resource list, the way the rest of the system makes them:
// a library context over the built-in list, a crypto context whose memory counts its live
// blocks, secret keys from bytes, and small wrappers that turn the entry points' codes into
// test failures.

#include "base/err_list.h"
#include "base/mem.h"
#include "base/object_model.h"
#include "base/status.h"
#include "z_cr.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"
#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace ops_test {

using zel::test::Bytes;

// A memory object that counts the blocks it has handed out and not taken back.
inline ZiStatus countingAllocate(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags) {
    ZiStatus rc = zi_mem_system_method()->allocate(out, size, mem, flags);
    if (rc == 0) std::atomic_ref<std::uint64_t>(mem->user).fetch_add(1);
    return rc;
}
inline ZiStatus countingResize(void** holder, std::uint32_t newSize, Z_MEM* mem, std::uint32_t oldSize,
                               std::uint32_t flags) {
    return zi_mem_system_method()->resize(holder, newSize, mem, oldSize, flags);
}
inline ZiStatus countingRelease(void* ptr, Z_MEM* mem) {
    if (ptr != nullptr) std::atomic_ref<std::uint64_t>(mem->user).fetch_sub(1);
    return zi_mem_system_method()->release(ptr, mem);
}
inline const Z_MEM_METHOD kCountingMethod = {
    "counting", nullptr, nullptr, countingAllocate, countingResize, countingRelease, nullptr,
};

inline Z_DATA dataOf(const Bytes& bytes) {
    return {static_cast<std::uint32_t>(bytes.size()), const_cast<std::uint8_t*>(bytes.data())};
}

// The packed words of an object's error notes: (library << 24) | (place << 12) | reason.
inline std::vector<std::uint32_t> notesOf(Z_CR* object) {
    std::vector<std::uint32_t> codes;
    Zi_ERR_LIST* list = nullptr;
    if (Z_CR_get_info(object, Z_CR_INFO_ERRORS, &list) != 0 || list == nullptr) return codes;
    for (std::int32_t i = 0; i < list->count; ++i) codes.push_back(list->entries[i]->code);
    return codes;
}
inline std::uint32_t providerNote(std::uint32_t reason, std::uint32_t place) {
    return (1u << 24) | (place << 12) | reason;
}

class OnBuiltInList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(list(), 0, &lib), 0);
        ASSERT_EQ(Z_CR_CTX_new_mem(lib, &counting, &ctx), 0);
    }

    void TearDown() override {
        for (Z_CR* object : objects) Z_CR_free(object);
        for (Z_SKEY* key : keys) Z_SKEY_free(key);
        Z_CR_CTX_free(ctx);
        EXPECT_EQ(std::atomic_ref<std::uint64_t>(counting.user).load(), 0u) << "blocks of the context's memory held";
        Z_LIB_CTX_free(lib);
        Z_GLOBAL_cleanup();
    }

    // The resource list of the library context: the built-in one unless a test adds items.
    virtual Z_RES_LIST list() { return nullptr; }

    // An object freed with the fixture.
    Z_CR* make(std::int32_t kind, std::int32_t algorithm, std::int32_t flags = 0) {
        Z_CR* object = nullptr;
        EXPECT_EQ(Z_CR_new(ctx, kind, algorithm, flags, &object), 0) << "kind " << kind << " algorithm " << algorithm;
        if (object != nullptr) objects.push_back(object);
        return object;
    }

    // A secret key freed with the fixture.
    Z_SKEY* key(const Bytes& bytes) {
        Z_DATA data = dataOf(bytes);
        Z_SKEY* made = nullptr;
        EXPECT_EQ(Z_SKEY_new(lib, 0, &data, &made), 0);
        if (made != nullptr) keys.push_back(made);
        return made;
    }

    Z_MEM counting{nullptr, &kCountingMethod, 0, 0};
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* ctx = nullptr;
    std::vector<Z_CR*> objects;
    std::vector<Z_SKEY*> keys;
};

}  // namespace ops_test
