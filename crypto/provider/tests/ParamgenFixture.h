#pragma once

// Parameter-generation objects on the built-in list, made the way the toolkit makes them: a
// kind-9 crypto object bound by its init, settings by info id, generation into a key object
// whose numbers the tests then read back.

#include "DlKeyFixture.h"

#include "harness/Bytes.h"
#include "provider/ops/pk/dl_op.h"
#include "provider/ops/pk/dl_paramgen_op.h"
#include "z_alg.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace ops_test {

class ParamgenObjects : public DlKeys {
protected:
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
    static void setInteger(Z_PKEY* key, std::int32_t id, std::int32_t value) {
        ASSERT_EQ(Z_PKEY_set_info(key, id, &value), 0) << id;
    }

    static std::string canonical(const std::string& hex) {
        std::string out;
        for (char c : hex) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        while (out.size() > 1 && out[0] == '0') out.erase(0, 1);
        return out;
    }
};

}  // namespace ops_test
