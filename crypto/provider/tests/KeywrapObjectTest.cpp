// AES key-wrap objects on the built-in list: RFC 3394's own vectors and OpenSSL on random
// keys, the integrity check, key and initial-value lengths, and wrapping key objects through
// the default provider's key codec (and without it).

#include "OpsFixture.h"
#include "OpsOracle.h"

#include "dispatch/providers.h"
#include "z_lib_ctx.h"
#include "z_cr.h"
#include "harness/Bytes.h"
#include "provider/ops/op_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ops_test {
namespace {

using zel::test::fromHex;
using zel::test::randomBytes;
using zel::test::toHex;

// The built-in list without the default provider's key codec.
Z_RES_LIST withoutCodec() {
    // Built on the first call and kept until the program ends, because the returned list points
    // into this vector. A local vector would leave the library context with a dangling list.
    static const std::vector<const Z_RES_ITEM*> list = [] {
        std::vector<const Z_RES_ITEM*> items;
        for (Z_RES_LIST l = Z_RES_LIST_get_default(); *l != nullptr; ++l) {
            // An item is dropped only if both its type and its subtype match; the others keep
            // their order. The items themselves are shared with the default list, not copied.
            if ((*l)->type != 600 || (*l)->subtype != ZI_RES_KEY_CODEC) items.push_back(*l);
        }
        // The list carries no count: readers stop at a null entry, as the loop above does.
        items.push_back(nullptr);
        return items;
    }();
    return list.data();
}

struct Size {
    std::int32_t id;
    std::size_t keyLength;
};
// The AES key size in bytes that each wrap algorithm demands of its wrapping key.
const Size kSizes[] = {{kAes128Wrap, 16}, {kAes192Wrap, 24}, {kAes256Wrap, 32}};

// Wrapping takes its key-encryption key as a key object, unwrapping takes it as raw bytes, so the
// two helpers cover both ways in.
class KeyWrap : public OnBuiltInList {
protected:
    Z_CR* wrapper(std::int32_t id, const Bytes& kek, const Z_DATA* initial = nullptr) {
        Z_CR* object = make(Z_CR_KIND_KEYWRAP, id);
        // The initial value travels as an integer: the address of a Z_DATA, or 0 for the default
        // value. The caller keeps that Z_DATA and its bytes alive.
        EXPECT_EQ(Z_CR_wrap_init(object, key(kek), reinterpret_cast<std::uintptr_t>(initial)), 0);
        return object;
    }
    Z_CR* unwrapper(std::int32_t id, const Bytes& kek) {
        Z_CR* object = make(Z_CR_KIND_KEYWRAP, id);
        EXPECT_EQ(Z_CR_unwrap_init(object, kek.data(), static_cast<std::uint32_t>(kek.size())), 0);
        return object;
    }
    static Bytes run(bool wrap, Z_CR* object, const Bytes& in, int expectedCode = 0) {
        std::uint32_t length = 0;
        auto call = wrap ? zi_keywrap_op_encrypt : zi_keywrap_op_decrypt;
        // A first call without an output buffer only asks for the size. It must succeed even for
        // input that later fails its integrity check, since the contents are not judged yet.
        EXPECT_EQ(call(object, in.data(), static_cast<std::uint32_t>(in.size()), nullptr, &length), 0);
        // The 0xEE filling makes wiping visible: bytes the call never touched stay 0xEE and cannot
        // pass for zeros.
        Bytes out(length, 0xEE);
        EXPECT_EQ(call(object, in.data(), static_cast<std::uint32_t>(in.size()), out.data(), &length), expectedCode);
        // After a failure the buffer keeps its full size, so the caller can inspect every byte of
        // it.
        if (expectedCode == 0) out.resize(length);
        return out;
    }
};

// RFC 3394 section 4: 128 bits of key data under 128-, 192- and 256-bit KEKs, and 256 bits
// under a 256-bit KEK.
TEST_F(KeyWrap, Rfc3394Vectors) {
    struct Vector {
        std::int32_t id;
        const char *kek, *data, *wrapped;
    };
    const Vector vectors[] = {
        {kAes128Wrap, "000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
         "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
        {kAes192Wrap, "000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
         "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"},
        {kAes256Wrap, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF", "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
        {kAes256Wrap, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
         "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.wrapped);
        // Sending the expected text through fromHex and toHex as well makes the comparison
        // independent of upper or lower case digits.
        EXPECT_EQ(toHex(run(true, wrapper(v.id, fromHex(v.kek)), fromHex(v.data))), toHex(fromHex(v.wrapped)));
        EXPECT_EQ(toHex(run(false, unwrapper(v.id, fromHex(v.kek)), fromHex(v.wrapped))), toHex(fromHex(v.data)));
    }
}

TEST_F(KeyWrap, RandomKeysEqualOpenSsl) {
    std::uint64_t seed = 40;
    for (const Size& s : kSizes) {
        // RFC 3394 works on whole 8-byte blocks and needs at least two, so each length is a
        // multiple of 8 from 16 up.
        for (std::size_t length : {16, 24, 32, 40, 64, 256}) {
            ++seed;
            SCOPED_TRACE(std::to_string(s.id) + ", " + std::to_string(length) + " bytes");
            const Bytes kek = randomBytes(s.keyLength, seed), data = randomBytes(length, seed + 1);
            const Bytes expected = evpWrap(true, kek, data);
            EXPECT_EQ(toHex(run(true, wrapper(s.id, kek), data)), toHex(expected));
            // Unwraps OpenSSL's output and not our own, so a mistake made the same way in both
            // directions cannot cancel out.
            EXPECT_EQ(toHex(run(false, unwrapper(s.id, kek), expected)), toHex(data));
        }
    }
}

// A wrapped key that fails its integrity check gives nothing: the output is wiped.
TEST_F(KeyWrap, IntegrityFailureWipesTheOutput) {
    const Bytes kek = randomBytes(16, 1), data = randomBytes(32, 2);
    Bytes wrapped = evpWrap(true, kek, data);
    // Wrapping 32 bytes gives 40, so byte 20 lies in the middle. One flipped bit is enough to
    // spoil the integrity value.
    wrapped[20] ^= 0x01;
    const Bytes out = run(false, unwrapper(kAes128Wrap, kek), wrapped, Z_ERR_BAD_DATA);
    EXPECT_EQ(out, Bytes(out.size(), 0));
}

TEST_F(KeyWrap, KeyAndInitialValueLengths) {
    Z_CR* object = make(Z_CR_KIND_KEYWRAP, kAes128Wrap);
    // 24 bytes is a proper AES key size, but the algorithm number has already fixed 16 for this
    // object.
    EXPECT_EQ(Z_CR_wrap_init(object, key(randomBytes(24, 1)), 0), Z_ERR_BAD_LENGTH) << "a 24-byte key for AES-128";
    const Bytes kek192 = randomBytes(24, 2);
    EXPECT_EQ(Z_CR_unwrap_init(object, kek192.data(), 24), Z_ERR_BAD_LENGTH);
    // Kept in a named variable because dataOf only points at the bytes; a temporary would be gone
    // before the call.
    const Bytes sevenBytes = randomBytes(7, 3);
    Z_DATA shortValue = dataOf(sevenBytes);
    // The initial value must have exactly eight bytes. The key here is correct, so the refusal can
    // only come from the seven-byte value.
    EXPECT_EQ(Z_CR_wrap_init(object, key(randomBytes(16, 4)), reinterpret_cast<std::uintptr_t>(&shortValue)),
              Z_ERR_BAD_VALUE);

    // An alternative initial value of eight bytes replaces A6A6A6A6A6A6A6A6.
    const Bytes kek = randomBytes(16, 5), data = randomBytes(24, 6), initial = randomBytes(8, 7);
    Z_DATA value = dataOf(initial);
    const Bytes wrapped = run(true, wrapper(kAes128Wrap, kek, &value), data);
    EXPECT_NE(toHex(wrapped), toHex(evpWrap(true, kek, data)));
    // Unwrapped with the default value, the integrity check fails.
    run(false, unwrapper(kAes128Wrap, kek), wrapped, Z_ERR_BAD_DATA);

    const char* name = nullptr;
    Z_CR* named = wrapper(kAes256Wrap, randomBytes(32, 8));
    ASSERT_EQ(Z_CR_get_info(named, 30015, &name), 0);
    EXPECT_STREQ(name, "rfc3394 aeskw");
}

class KeyWrapWithoutCodec : public KeyWrap {
protected:
    // SetUp calls list() when it makes the library context. By then the object is fully
    // constructed, so this override is the one that runs.
    Z_RES_LIST list() override { return withoutCodec(); }
};

// Without a key codec in the list, key objects cannot be wrapped.
TEST_F(KeyWrapWithoutCodec, KeyObjectsNeedACodec) {
    // Setting up the wrapping key works without a codec; only wrapping a key object asks for one.
    Z_CR* object = wrapper(kAes128Wrap, randomBytes(16, 1));
    // A 16-byte key wraps to 24 bytes, so 64 is ample and a short buffer cannot be the cause of
    // the error.
    Bytes out(64);
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    EXPECT_EQ(Z_CR_wrap(object, key(randomBytes(16, 2)), out.data(), &length), Z_ERR_NOT_FOUND);
}

// The built-in list's codec wraps a key object as its bytes (what OpenSSL wraps) and
// unwraps to a key of those bytes.
TEST_F(KeyWrap, KeyObjectsWrapAndUnwrapThroughTheBuiltInCodec) {
    const Bytes kek = randomBytes(32, 9), content = randomBytes(32, 10);
    Z_CR* object = wrapper(kAes256Wrap, kek);
    std::uint32_t length = 0;
    ASSERT_EQ(Z_CR_wrap(object, key(content), nullptr, &length), 0);
    // The 32 bytes of the key plus the 8-byte integrity block.
    EXPECT_EQ(length, 40u);
    Bytes wrapped(length);
    ASSERT_EQ(Z_CR_wrap(object, key(content), wrapped.data(), &length), 0);
    EXPECT_EQ(toHex(wrapped), toHex(evpWrap(true, kek, content)));

    Z_CR* back = unwrapper(kAes256Wrap, kek);
    Z_SKEY* unwrapped = nullptr;
    ASSERT_EQ(Z_CR_unwrap(back, wrapped.data(), length, &unwrapped), 0);
    // The caller owns the new key, so it is handed to the fixture, which frees it in TearDown.
    keys.push_back(unwrapped);
    Z_DATA bytes{0, nullptr};
    ASSERT_EQ(Z_SKEY_get_info(unwrapped, Z_SKEY_INFO_BYTES, &bytes), 0);
    EXPECT_EQ(toHex(bytes.data, bytes.length), toHex(content));

    wrapped[3] ^= 0x80;
    Z_SKEY* none = nullptr;
    // Reuses the object that has just unwrapped successfully. On failure the key pointer must stay
    // null, so there is nothing to free.
    EXPECT_EQ(Z_CR_unwrap(back, wrapped.data(), length, &none), Z_ERR_BAD_DATA);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace ops_test
