#pragma once

// A library context over the fake items followed by the built-in list, a crypto context
// whose memory counts its live blocks, and a secret key.

#include "FakeProvider.h"

#include "base/status.h"
#include "objects/cr_internal.h"
#include "z_global.h"
#include "lookup/lib_ctx_internal.h"
#include "keys/key_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testing_cr {

// A memory object that counts the blocks it has handed out and not taken back (in `user`).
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

struct CountingMem {
    Z_MEM mem{nullptr, &kCountingMethod, 0, 0};
    std::uint64_t live() { return std::atomic_ref<std::uint64_t>(mem.user).load(); }
};

// The lines the fake items log, in order.
using Events = std::vector<std::string>;

// A Z_DATA over the bytes of a text, without its terminator.
inline Z_DATA dataOf(const char* text) {
    return {static_cast<std::uint32_t>(std::strlen(text)), reinterpret_cast<std::uint8_t*>(const_cast<char*>(text))};
}

inline std::vector<std::string> takeEvents() {
    std::vector<std::string> taken = fake::events();
    fake::clearEvents();
    return taken;
}

// The packed word of an error note (library 0).
inline std::uint32_t noteCode(std::uint32_t routine, std::uint32_t reason) { return (routine << 12) | reason; }

inline std::vector<std::uint32_t> notesOf(Z_CR* object) {
    std::vector<std::uint32_t> codes;
    Zi_ERR_LIST* list = nullptr;
    if (Z_CR_get_info(object, Z_CR_INFO_ERRORS, &list) != 0 || list == nullptr) return codes;
    for (std::int32_t i = 0; i < list->count; ++i) codes.push_back(list->entries[i]->code);
    return codes;
}

class CrTest : public ::testing::Test {
public:
    Z_SKEY* secretKey() const { return skey; }

protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(fake::list(), 0, &lib), 0);
        ASSERT_EQ(lib->method->control(lib, Z_LIB_CTX_CTRL_ADD_LIST, 0,
                                       const_cast<void*>(static_cast<const void*>(Z_RES_LIST_get_default()))), 0);
        ASSERT_EQ(Z_CR_CTX_new_mem(lib, &counting.mem, &ctx), 0);
        static const std::uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        Z_DATA bytes{16, const_cast<std::uint8_t*>(kKey)};
        ASSERT_EQ(Z_SKEY_new(lib, 0, &bytes, &skey), 0);
        fake::clearEvents();
        fake::startupAnswer = 0;
        fake::attachAnswer = 0;
    }

    void TearDown() override {
        Z_SKEY_free(skey);
        Z_CR_CTX_free(ctx);
        EXPECT_EQ(counting.live(), 0u) << "blocks of the crypto context's memory still held";
        Z_LIB_CTX_free(lib);
        Z_GLOBAL_cleanup();
        fake::clearEvents();
    }

    Z_CR* make(std::int32_t kind, std::int32_t algorithm, std::int32_t flags = 0) {
        Z_CR* object = nullptr;
        EXPECT_EQ(Z_CR_new(ctx, kind, algorithm, flags, &object), 0) << "kind " << kind << " algorithm " << algorithm;
        return object;
    }

    // Binds an object of any kind through the kind's own init.
    int bind(Z_CR* object) {
        switch (object->method->header.kind) {
        case 1: return Z_CR_asym_encrypt_init(object, fake::publicKey());
        case 2: return Z_CR_cipher_encrypt_init(object, skey, nullptr);
        case 3: return Z_CR_digest_init(object);
        case 4: return Z_CR_random_init(object);
        case 5: return object->method->init(object, nullptr, fake::publicKey());
        case 6: return Z_CR_sign_init(object, fake::publicKey());
        case 7: return Z_CR_mac_init(object, skey);
        case 8: return Z_CR_keygen_init(object);
        case 9: return object->method->init(object, nullptr, nullptr);
        case 10: return object->method->init(object, nullptr, nullptr);
        case 11: return Z_CR_wrap_init(object, skey, 0);
        default: return -1;
        }
    }

    // Flags each kind's full fake items can serve.
    static std::int32_t flagsFor(std::int32_t kind) { return kind == 1 ? 0x800 : kind == 7 ? 0x84 : 0; }

    CountingMem counting;
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* ctx = nullptr;
    Z_SKEY* skey = nullptr;
};

}  // namespace testing_cr
