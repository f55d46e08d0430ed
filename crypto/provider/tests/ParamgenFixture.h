#pragma once

// Parameter-generation objects on the built-in list, made the way the toolkit makes them: a
// kind-9 crypto object bound by its init, settings by info id, generation into a key object
// whose numbers the tests then read back.

#include "OpsFixture.h"

#include "harness/Bytes.h"
#include "provider/ops/dl_op.h"
#include "provider/ops/dl_paramgen_op.h"
#include "z_alg.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace ops_test {

class ParamgenObjects : public OnBuiltInList {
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

    // A bound parameter-generation object of the algorithm, freed with the fixture.
    Z_CR* generator(std::int32_t algorithm) {
        Z_CR* object = make(Z_CR_KIND_PARAMGEN, algorithm);
        EXPECT_NE(object, nullptr);
        if (object != nullptr) {
            EXPECT_EQ(zi_paramgen_init(object), 0) << algorithm;
        }
        return object;
    }
    Z_CR* digestObject(std::int32_t algorithm) { return make(Z_CR_KIND_DIGEST, algorithm); }

    Z_PKEY* newKey(std::int32_t type) {
        Z_PKEY* key = nullptr;
        EXPECT_EQ(Z_PKEY_new(type == Z_PKEY_DH ? dhCtx : dsaCtx, type, &key), 0);
        pkeys.push_back(key);
        return key;
    }

    static int setInt(Z_CR* object, std::int32_t id, std::int32_t value) { return Z_CR_set_info(object, id, &value); }
    static int setBytes(Z_CR* object, std::int32_t id, const Bytes& bytes) {
        Z_DATA value = dataOf(bytes);
        return Z_CR_set_info(object, id, &value);
    }
    static std::int32_t getInt(Z_CR* object, std::int32_t id) {
        std::int32_t value = -1;
        EXPECT_EQ(Z_CR_get_info(object, id, &value), 0) << id;
        return value;
    }

    // A key's number as lower-case hexadecimal without leading zeros ("" when absent).
    static std::string number(Z_PKEY* key, std::int32_t id) {
        Z_DATA value{};
        if (Z_PKEY_get_info(key, id, &value) != 0) return {};
        return canonical(zel::test::toHex(value.data, value.length));
    }
    static Bytes bytes(Z_PKEY* key, std::int32_t id) {
        Z_DATA value{};
        if (Z_PKEY_get_info(key, id, &value) != 0) return {};
        return Bytes(value.data, value.data + value.length);
    }
    static std::int32_t integer(Z_PKEY* key, std::int32_t id) {
        std::int32_t value = -1;
        EXPECT_EQ(Z_PKEY_get_info(key, id, &value), 0) << id;
        return value;
    }
    static void setNumber(Z_PKEY* key, std::int32_t id, const std::string& hex) {
        std::string even = hex.size() % 2 != 0 ? "0" + hex : hex;
        Bytes value = zel::test::fromHex(even);
        Z_DATA data = dataOf(value);
        ASSERT_EQ(Z_PKEY_set_info(key, id, &data), 0) << id;
    }
    static void setInteger(Z_PKEY* key, std::int32_t id, std::int32_t value) {
        ASSERT_EQ(Z_PKEY_set_info(key, id, &value), 0) << id;
    }

    static std::string canonical(const std::string& hex) {
        std::string out;
        for (char c : hex) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        while (out.size() > 1 && out[0] == '0') out.erase(0, 1);
        return out;
    }

    Z_PKEY_CTX* dsaCtx = nullptr;
    Z_PKEY_CTX* dhCtx = nullptr;
    std::vector<Z_PKEY*> pkeys;
};

}  // namespace ops_test
