// The padding nodes' own refusals, on a node standing alone: the settings X9.31 refuses, the
// PSS salt that does not fit, the DigestInfo node without a digest or with a digest of the
// wrong length, and operation codes a node does not serve. Whole chains are tested through the
// crypto objects against openssl.

#include "RsaPadOracle.h"

#include "kernel/pk/padding/rsa_pad_nodes.h"
#include "kernel/sha/sha_methods.h"
#include "kernel/tests/KernelTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zel::test;

// One node without a next one, its state in the test's memory.
class LoneNode {
public:
    LoneNode(const Z_PK_METHOD* method, Z_MEM* mem) : m_state(method->stateSize == 0 ? 1 : method->stateSize, 0) {
        m_node.method = method;
        m_node.mem = mem;
        m_node.state = m_state.data();
        if (method->init != nullptr) {
            EXPECT_EQ(method->init(&m_node), ZI_ST_OK);
        }
    }
    ~LoneNode() {
        if (m_node.method->cleanup != nullptr) m_node.method->cleanup(&m_node);
    }
    LoneNode(const LoneNode&) = delete;
    LoneNode& operator=(const LoneNode&) = delete;
    ZiStatus set(std::int32_t cls, std::int32_t id, void* value) { return m_node.method->setInfo(&m_node, cls, id, value); }
    ZiStatus operate(void* argument, std::uint32_t operation) { return m_node.method->operate(&m_node, argument, operation); }

private:
    std::vector<std::uint8_t> m_state;
    Z_PK_CHAIN m_node{};
};

// A modulus of `bits` bits (top bit set, the rest a pattern).
Bytes modulusOf(int bits) {
    Bytes n((bits + 7) / 8, 0xA5);
    const int top = bits - 8 * (static_cast<int>(n.size()) - 1);
    n[0] = static_cast<std::uint8_t>(1u << (top - 1));
    return n;
}

TEST(RsaPadNodes, X931RefusesWhatItCannotSign) {
    TestMem mem;
    LoneNode node(zi_rsa_node_x931(), mem.get());
    EXPECT_EQ(node.set(ZI_PK_CLASS_DIGEST, ZI_PK_DIGEST_OBJECT, const_cast<Z_DIGEST_METHOD*>(zi_method_sha224_c_small())),
              ZI_ST_BAD_PARAMETER);
    EXPECT_EQ(node.set(ZI_PK_CLASS_DIGEST_ALT, ZI_PK_DIGEST_OBJECT, const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())),
              ZI_ST_OK);
    for (int bits : {1000, 1100, 768}) {
        Bytes n = modulusOf(bits);
        Z_DATA value{static_cast<std::uint32_t>(n.size()), n.data()};
        EXPECT_EQ(node.set(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_MODULUS, &value), ZI_PK_ST_BAD_LENGTH) << bits;
    }
    for (int bits : {1024, 1280, 2048}) {
        Bytes n = modulusOf(bits);
        Z_DATA value{static_cast<std::uint32_t>(n.size()), n.data()};
        EXPECT_EQ(node.set(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_MODULUS, &value), ZI_ST_OK) << bits;
    }
    Bytes even = {0x01, 0x00, 0x02}, odd = {0x01, 0x00, 0x01};
    Z_DATA evenValue{3, even.data()}, oddValue{3, odd.data()};
    EXPECT_EQ(node.set(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PUBLIC_EXPONENT, &evenValue), ZI_ST_BAD_PARAMETER);
    EXPECT_EQ(node.set(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PUBLIC_EXPONENT, &oddValue), ZI_ST_OK);
    EXPECT_EQ(node.operate(nullptr, ZI_PK_OP_GENERATE_KEY), ZI_PK_ST_WRONG_OPERATION);
}

TEST(RsaPadNodes, PssConfiguredSaltThatDoesNotFit) {
    TestMem mem;
    LoneNode node(zi_rsa_node_pss(), mem.get());
    ASSERT_EQ(node.set(ZI_PK_CLASS_DIGEST, ZI_PK_DIGEST_OBJECT, const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())),
              ZI_ST_OK);
    Bytes n = modulusOf(1025);  // k = 129, EM of 128 bytes
    Z_DATA modulus{static_cast<std::uint32_t>(n.size()), n.data()};
    ASSERT_EQ(node.set(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_MODULUS, &modulus), ZI_ST_OK);
    Bytes salt(95, 0x5A);  // 32 + 95 + 2 = 129 > 128
    Z_DATA saltValue{95, salt.data()};
    ASSERT_EQ(node.set(ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_PSS_SALT, &saltValue), ZI_ST_OK);
    Bytes hash(32, 1), out(129);
    std::uint32_t length = 0;
    ZI_PK_CRYPT_ARGS args{out.data(), 129, &length, hash.data(), 32, 0};
    EXPECT_EQ(node.operate(&args, ZI_PK_OP_SIGN), ZI_PK_ST_BAD_LENGTH);
    // A room smaller than the modulus is refused first.
    args.capacity = 128;
    EXPECT_EQ(node.operate(&args, ZI_PK_OP_SIGN), ZI_ST_BUFFER_TOO_SMALL);
    EXPECT_EQ(node.operate(&args, ZI_PK_OP_DECRYPT), ZI_PK_ST_WRONG_OPERATION);
}

TEST(RsaPadNodes, DigestInfoNeedsItsDigest) {
    TestMem mem;
    LoneNode node(zi_rsa_node_digest_info(), mem.get());
    Bytes hash(32, 1), out(256);
    std::uint32_t length = 0;
    ZI_PK_CRYPT_ARGS args{out.data(), 256, &length, hash.data(), 32, 0};
    EXPECT_EQ(node.operate(&args, ZI_PK_OP_SIGN), ZI_ST_NOT_FOUND);
    ASSERT_EQ(node.set(ZI_PK_CLASS_DIGEST, ZI_PK_DIGEST_OBJECT, const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())),
              ZI_ST_OK);
    args.inLength = 20;
    EXPECT_EQ(node.operate(&args, ZI_PK_OP_SIGN), ZI_PK_ST_BAD_LENGTH);
    EXPECT_EQ(node.operate(&args, ZI_PK_OP_ENCRYPT), ZI_PK_ST_WRONG_OPERATION);
}

TEST(RsaPadNodes, OaepNeedsItsDigestsAndRoom) {
    TestMem mem;
    LoneNode node(zi_rsa_node_oaep(), mem.get());
    Bytes n = modulusOf(1024);
    Z_DATA modulus{static_cast<std::uint32_t>(n.size()), n.data()};
    ASSERT_EQ(node.set(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_MODULUS, &modulus), ZI_ST_OK);
    Bytes in(10, 2), out(128);
    std::uint32_t length = 0;
    ZI_PK_CRYPT_ARGS args{out.data(), 128, &length, in.data(), 10, 0};
    EXPECT_EQ(node.operate(&args, ZI_PK_OP_ENCRYPT), ZI_ST_MISSING_PART);
    ASSERT_EQ(node.set(ZI_PK_CLASS_OAEP, ZI_RSA_OAEP_BOTH, const_cast<Z_DIGEST_METHOD*>(zi_method_sha1_c_small32())),
              ZI_ST_OK);
    // Without a random and without a fixed seed there is nothing to draw the seed from.
    EXPECT_EQ(node.operate(&args, ZI_PK_OP_ENCRYPT), ZI_ST_BAD_STATE);
    Bytes longest(129, 0);
    ZI_PK_CRYPT_ARGS tooLong{out.data(), 128, &length, longest.data(), 129, 0};
    EXPECT_EQ(node.operate(&tooLong, ZI_PK_OP_DECRYPT), ZI_PK_ST_BAD_LENGTH);
}

}  // namespace
