#pragma once

// DSA and DH key objects for the operation objects' tests: a key context of each type on the
// built-in list, keys freed with the fixture, numbers set from hexadecimal.

#include "OpsFixture.h"

#include "harness/Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ops_test {

class DlKeys : public OnBuiltInList {
protected:
    void SetUp() override {
        OnBuiltInList::SetUp();
        ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_DSA, &dsaCtx), 0);
        ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_DH, &dhCtx), 0);
    }
    void TearDown() override {
        for (Z_PKEY* key : pkeys) static_cast<void>(Z_PKEY_free(key));
        static_cast<void>(Z_PKEY_CTX_free(dsaCtx));
        static_cast<void>(Z_PKEY_CTX_free(dhCtx));
        OnBuiltInList::TearDown();
    }

    // A new key of `type` (DH keys from the DH context, DSA keys and parameters from the DSA one).
    Z_PKEY* newKey(std::int32_t type) {
        Z_PKEY* key = nullptr;
        EXPECT_EQ(Z_PKEY_new(type == Z_PKEY_DH ? dhCtx : dsaCtx, type, &key), 0);
        pkeys.push_back(key);
        return key;
    }

    // Sets the key's number `id` from hexadecimal (an odd digit count gets a leading zero).
    static void setNumber(Z_PKEY* key, std::int32_t id, const std::string& hex) {
        Bytes value = zel::test::fromHex(hex.size() % 2 != 0 ? "0" + hex : hex);
        Z_DATA data = dataOf(value);
        ASSERT_EQ(Z_PKEY_set_info(key, id, &data), 0) << id;
    }

    Z_PKEY_CTX* dsaCtx = nullptr;
    Z_PKEY_CTX* dhCtx = nullptr;
    std::vector<Z_PKEY*> pkeys;
};

}  // namespace ops_test
