/*
 * Gives each key test a fresh library context and key context, and turns the C calls into helpers
 * that work on byte vectors. SetUp builds global state, library context and key context in that
 * order and TearDown undoes them in reverse, so keys made in a test must be gone before TearDown,
 * as locals of the test body are. Most encodings go through encodedWith; the SubjectPublicKeyInfo
 * helpers first look up their method in the key context and then call it.
 */
#pragma once

// A library context over the key layer's items and a key context in it, with the small
// helpers the key tests share: decoding, encoding through a length query, reading items.

#include "keys/key_internal.h"
#include "keys/keys_items.h"

#include "harness/Bytes.h"
#include "harness/Vectors.h"
#include "ZEL/Scoped.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace zel::test {

using KeyEncoder = int (*)(Z_PKEY*, std::uint32_t, std::uint8_t*, std::uint32_t*);

// The first call, with no buffer, only asks for the length; the second writes. With a status
// pointer a failure is reported there and not as a test failure, and the result is then empty.
inline Bytes encodedWith(Z_PKEY* key, KeyEncoder encode, int* status = nullptr) {
    std::uint32_t length = 0;
    int rc = encode(key, 0, nullptr, &length);
    Bytes out(length);
    if (rc == 0) rc = encode(key, length, out.data(), &length);
    if (status != nullptr) {
        *status = rc;
    } else {
        EXPECT_EQ(rc, 0);
    }
    out.resize(rc == 0 ? length : 0);
    return out;
}

inline Bytes vectorBytes(const std::string& relative) {
    std::ifstream in(vectorsRoot() / relative, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. An unreadable
    // file yields no bytes, which is why empty counts as missing.
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (out.empty()) ADD_FAILURE() << "missing vector file " << relative;
    return out;
}

class KeyFixture : public ::testing::Test {
protected:
    // The key layer's own items; tests that need ciphers, digests or the curve table take the
    // whole default list (null).
    virtual Z_RES_LIST itemList() const { return zi_keys_items(); }

    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(itemList(), 0, &m_lib), 0);
        ASSERT_EQ(Z_PKEY_CTX_new(m_lib, 0, Z_PKEY_RSA, &m_ctx), 0);
    }
    void TearDown() override {
        static_cast<void>(Z_PKEY_CTX_free(m_ctx));
        static_cast<void>(Z_LIB_CTX_free(m_lib));
        Z_GLOBAL_cleanup();
    }

    int decodePrivate(std::int32_t type, const Bytes& data, ZEL::UniquePtr<Z_PKEY>& into, std::uint32_t* consumed = nullptr) {
        return Z_PKEY_from_private_binary(m_ctx, nullptr, 0, type, static_cast<std::uint32_t>(data.size()), data.data(),
                                          consumed, into.out());
    }
    int decodePublic(std::int32_t type, const Bytes& data, ZEL::UniquePtr<Z_PKEY>& into, std::uint32_t* consumed = nullptr) {
        return Z_PKEY_from_binary(m_ctx, 0, type, static_cast<std::uint32_t>(data.size()), data.data(), consumed,
                                  into.out());
    }

    // The SubjectPublicKeyInfo methods (3 and 5 with the 0x80000 bit) of a type.
    Bytes spkiOf(Z_PKEY* key) {
        const ZI_PKEY_MODULE* module = nullptr;
        EXPECT_EQ(zi_pkey_find_type_method(m_ctx, ZI_PKEY_OP_ENCODE_PUBLIC, Z_PKEY_get_type(key), 0x80000, &module), 0);
        // The lookup check does not stop the test, so a null module has to be caught here before
        // it is dereferenced.
        return module == nullptr ? Bytes{} : encodedWith(key, reinterpret_cast<KeyEncoder>(module->function));
    }
    int decodeSpki(std::int32_t type, const Bytes& data, ZEL::UniquePtr<Z_PKEY>& into, std::uint32_t* consumed = nullptr) {
        const ZI_PKEY_MODULE* module = nullptr;
        int rc = zi_pkey_find_type_method(m_ctx, ZI_PKEY_OP_DECODE, type, 0x80000, &module);
        if (rc != 0) return rc;
        // The decode method fills an existing key, so one is made when into is empty; a key
        // already there is reused.
        if (into.get() == nullptr && (rc = Z_PKEY_new(m_ctx, type, into.out())) != 0) return rc;
        std::uint32_t used = 0;
        rc = reinterpret_cast<ZI_PKEY_DECODE_FN>(module->function)(m_ctx, type, static_cast<std::uint32_t>(data.size()),
                                                                    data.data(), &used, into.get());
        if (consumed != nullptr) *consumed = used;
        return rc;
    }

    static Bytes item(Z_PKEY* key, std::int32_t id) {
        Z_DATA value{};
        EXPECT_EQ(Z_PKEY_get_info(key, id, &value), 0) << id;
        return Bytes(value.data, value.data + value.length);
    }
    static void setItem(Z_PKEY* key, std::int32_t id, const Bytes& bytes) {
        // Z_DATA takes a pointer to writable bytes, hence the copy. It ends with this function, so
        // the helper relies on Z_PKEY_set_info taking the bytes during the call.
        Bytes copy = bytes;
        Z_DATA value{static_cast<std::uint32_t>(copy.size()), copy.data()};
        ASSERT_EQ(Z_PKEY_set_info(key, id, &value), 0) << id;
    }

    Z_LIB_CTX* m_lib = nullptr;
    Z_PKEY_CTX* m_ctx = nullptr;
};

}  // namespace zel::test
