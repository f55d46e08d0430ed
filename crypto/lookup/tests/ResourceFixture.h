#pragma once

// A small resource list of crafted items for lookup tests. Every item's data is its name,
// so a test can say which item a lookup gave.

#include "lookup/res_filter.h"
#include "dispatch/res_item.h"
#include "z_global.h"
#include "lookup/lib_ctx_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace fixture {

inline const Z_PROVIDER kAlpha = {1, 5, "ALPHA", 0};
inline const Z_PROVIDER kBeta = {1, 4, "BETA", 0};
inline const Z_PROVIDER kOld = {0, 3, "OLD", 1};

// Match functions: lookup data is a pointer to an int.
inline int acceptOdd(const Z_RES_ITEM*, const void* data) {
    return data != nullptr && *static_cast<const int*>(data) % 2 != 0 ? 0 : 1;
}
inline int acceptEven(const Z_RES_ITEM*, const void* data) {
    return data != nullptr && *static_cast<const int*>(data) % 2 == 0 ? 0 : 1;
}

constexpr std::uint64_t kExact = ZI_RES_EXACT;

#define FIXTURE_ITEM(var, type, subtype, flags, provider, match) \
    inline const Z_RES_ITEM var = {type, subtype, flags, provider, zi_res_get_plain, match, #var}

// (10, 1): selection by contained bits; disabled and deprecated items never win.
FIXTURE_ITEM(first, 10, 1, 0x1, &kAlpha, nullptr);
FIXTURE_ITEM(disabled, 10, 1, 0x3 | ZI_RES_DISABLED, &kAlpha, nullptr);
FIXTURE_ITEM(deprecated, 10, 1, 0xF, &kOld, nullptr);
FIXTURE_ITEM(second, 10, 1, 0x3, &kBeta, nullptr);
FIXTURE_ITEM(third, 10, 1, 0x6, &kAlpha, nullptr);
// (10, 2): the first candidate asks for exact selection.
FIXTURE_ITEM(exactA, 10, 2, 0x3 | kExact, &kAlpha, nullptr);
FIXTURE_ITEM(exactB, 10, 2, 0x1 | kExact, &kAlpha, nullptr);
FIXTURE_ITEM(exactC, 10, 2, 0x7 | kExact, &kAlpha, nullptr);
// (10, 3): only a later candidate has the exact bit, so containment decides.
FIXTURE_ITEM(containing, 10, 3, 0x3, &kAlpha, nullptr);
FIXTURE_ITEM(exactLater, 10, 3, 0x1 | kExact, &kAlpha, nullptr);
// (10, 4): match functions.
FIXTURE_ITEM(odd, 10, 4, 0, &kAlpha, acceptOdd);
FIXTURE_ITEM(even, 10, 4, 0, &kAlpha, acceptEven);
FIXTURE_ITEM(anyData, 10, 4, 0, &kBeta, nullptr);
// (10, 5): listed twice.
FIXTURE_ITEM(twice, 10, 5, 0, &kAlpha, nullptr);
FIXTURE_ITEM(between, 10, 5, 0, &kAlpha, nullptr);
// (10, 6): more candidates than a lookup holds without allocating.
FIXTURE_ITEM(many1, 10, 6, 0x1, &kAlpha, nullptr);
FIXTURE_ITEM(many2, 10, 6, 0x1, &kAlpha, nullptr);
FIXTURE_ITEM(many3, 10, 6, 0x3, &kAlpha, nullptr);
FIXTURE_ITEM(many4, 10, 6, 0x1, &kAlpha, nullptr);
FIXTURE_ITEM(many5, 10, 6, 0x1, &kAlpha, nullptr);
FIXTURE_ITEM(many6, 10, 6, 0x9, &kBeta, nullptr);
FIXTURE_ITEM(many7, 10, 6, 0x9, &kAlpha, nullptr);
// (10, 7): nothing usable.
FIXTURE_ITEM(off1, 10, 7, ZI_RES_DISABLED, &kAlpha, nullptr);
FIXTURE_ITEM(off2, 10, 7, 0, &kOld, nullptr);
// (10, 8): hardware and software items.
FIXTURE_ITEM(soft, 10, 8, 0, &kAlpha, nullptr);
FIXTURE_ITEM(hard, 10, 8, ZI_RES_HARDWARE, &kAlpha, nullptr);
// (601, 142): an algorithm without and with a FIPS 140 mark.
FIXTURE_ITEM(plainAlgorithm, 601, 142, 0x8, &kBeta, nullptr);
FIXTURE_ITEM(fipsAlgorithm, 601, 142, 0x8 | ZI_RES_MODE_FIPS140, &kBeta, nullptr);
// (500, 1): mode marks do not matter outside types 601-603.
FIXTURE_ITEM(unmarkedModule, 500, 1, 0, &kAlpha, nullptr);

#undef FIXTURE_ITEM

inline const Z_RES_ITEM* const kList[] = {
    &first, &disabled, &deprecated, &second, &third, &exactA, &exactB, &exactC, &containing, &exactLater,
    &odd, &even, &anyData, &twice, &between, &twice, &many1, &many2, &many3, &many4, &many5, &many6, &many7,
    &off1, &off2, &soft, &hard, &plainAlgorithm, &fipsAlgorithm, &unmarkedModule, nullptr,
};

// A library context over kList, made after the library's start-up and freed before its
// clean-up. Base is ::testing::Test or one of its parameterised forms.
template <typename Base = ::testing::Test>
class ListContextTest : public Base {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(kList, 0, &ctx), 0);
    }
    void TearDown() override {
        Z_LIB_CTX_free(ctx);
        Z_GLOBAL_cleanup();
    }
    Z_LIB_CTX* ctx = nullptr;
};

inline std::string nameOf(const Z_RES_ITEM* item) {
    return item == nullptr ? "(none)" : static_cast<const char*>(item->data);
}

// A byte string {uint32 length; bytes} with room for the bytes.
template <std::size_t N>
struct Bytes {
    std::uint32_t length;
    unsigned char bytes[N];
    const ZI_BYTES* get() const { return reinterpret_cast<const ZI_BYTES*>(this); }
};
template <std::size_t N>
Bytes<N> bytesOf(const char (&text)[N], std::uint32_t length) {
    Bytes<N> b{length, {}};
    for (std::size_t i = 0; i < N; ++i) b.bytes[i] = static_cast<unsigned char>(text[i]);
    return b;
}

}  // namespace fixture
