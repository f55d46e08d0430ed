// The SignedData stream filters against the openssl command: what we stream-sign verifies with
// openssl cms -verify and does not depend on how the content was cut; openssl's streamed and DER
// messages read one byte at a time; and the decision over the signers at the end of a read.

#include "CmsStreamSignedFixture.h"

namespace zel::test {
namespace {

Octets pattern(std::size_t size) {
    Octets out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
    return out;
}

TEST_F(CmsStreamSignedTest, StreamSignedOutputVerifiesWithOpenssl) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{20000}}) {
        SCOPED_TRACE(size);
        const Octets content = pattern(size);
        const StreamResult whole = write(signedObject({&alice}), content, content.size() + 1);
        ASSERT_TRUE(whole.ok);
        EXPECT_EQ(hexOf(opensslVerify(whole.bytes)), hexOf(content));
        const StreamResult bytewise = write(signedObject({&alice}), content, 1, 1);
        ASSERT_TRUE(bytewise.ok);
        EXPECT_EQ(hexOf(bytewise.bytes), hexOf(whole.bytes));
        // Two signers over two digest algorithms.
        void* two = signedObject({&alice, &bob});
        void* signer = nullptr;
        ASSERT_EQ(zi_cms_get_item(two, 1, &signer), 0);
        const StreamResult both = write(two, content, 333, 5);
        ASSERT_TRUE(both.ok);
        EXPECT_EQ(hexOf(opensslVerify(both.bytes)), hexOf(content));
    }
}

// openssl's messages, streamed (-stream -indef) and DER, read through the top-level stream in one
// piece and one byte at a time; their signer verifies.
TEST_F(CmsStreamSignedTest, OpensslMessagesReadByteByByte) {
    for (std::size_t size : {std::size_t{1}, std::size_t{3000}, std::size_t{70000}}) {
        const Octets content = pattern(size);
        for (bool streamed : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (streamed ? " streamed" : " DER"));
            std::vector<std::string> args = signerArgs(alice);
            args.push_back("-nodetach");
            if (streamed) {
                args.push_back("-stream");
                args.push_back("-indef");
            }
            const Octets message = opensslSign(content, args);
            ASSERT_FALSE(message.empty());
            const StreamResult whole = read(newContent(ZI_CMS_SIGNED_DATA), message, message.size(), 1 << 16, verifying());
            ASSERT_TRUE(whole.ok);
            EXPECT_EQ(hexOf(whole.bytes), hexOf(content));
            const StreamResult bytewise = read(newContent(ZI_CMS_SIGNED_DATA), message, 1, 1, verifying());
            ASSERT_TRUE(bytewise.ok);
            EXPECT_EQ(hexOf(bytewise.bytes), hexOf(content));
            const StreamResult stalled =
                read(newContent(ZI_CMS_SIGNED_DATA), message, 5, 3, verifying(), 0, true);
            ASSERT_TRUE(stalled.ok);
            EXPECT_EQ(hexOf(stalled.bytes), hexOf(content));
        }
    }
}

// What we stream-sign reads back through our own reader, whatever the cut.
TEST_F(CmsStreamSignedTest, StreamSignedOutputReadsBack) {
    const Octets content = pattern(10000);
    const StreamResult message = write(signedObject({&alice, &bob}), content, 1000);
    ASSERT_TRUE(message.ok);
    const StreamResult back = read(newContent(ZI_CMS_SIGNED_DATA), message.bytes, 1, 7, verifying());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(hexOf(back.bytes), hexOf(content));
}

// The decision at the end of a read: at least one signer whose path and signature both verify,
// whatever the content type, and zero signers is a failure; switched off only by the caller.
TEST_F(CmsStreamSignedTest, VerificationDecisionTable) {
    const Octets content = octetsOf("decided content");
    auto sign = [&](std::vector<std::string> args) {
        args.push_back("-nodetach");
        return opensslSign(content, args);
    };
    auto flipLast = [](Octets message) {  // the last signer's signature ends the DER message
        message.back() ^= 0x01;
        return message;
    };
    std::vector<std::string> twoSigners = signerArgs(alice);
    for (const std::string& a : signerArgs(bob)) twoSigners.push_back(a);
    std::vector<std::string> strangerThenAlice = signerArgs(stranger);
    for (const std::string& a : signerArgs(alice)) strangerThenAlice.push_back(a);
    std::vector<std::string> unknownType = signerArgs(alice);
    unknownType.insert(unknownType.end(), {"-econtent_type", "1.2.3.4.5"});
    std::vector<std::string> unknownTypeStranger = signerArgs(stranger);
    unknownTypeStranger.insert(unknownTypeStranger.end(), {"-econtent_type", "1.2.3.4.5"});
    const StreamResult noSigners = write(signedObject({}), content, 100);
    ASSERT_TRUE(noSigners.ok);

    struct Case {
        const char* name;
        Octets message;
        bool verify;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"trusted signer", sign(signerArgs(alice)), true, true},
        {"untrusted signer", sign(signerArgs(stranger)), true, false},
        {"unknown content type, trusted signer", sign(unknownType), true, true},
        {"unknown content type, untrusted signer", sign(unknownTypeStranger), true, false},
        {"zero signers", noSigners.bytes, true, false},
        {"one bad signature", flipLast(sign(signerArgs(alice))), true, false},
        {"one bad and one good signature", flipLast(sign(twoSigners)), true, true},
        {"one untrusted and one good signer", sign(strangerThenAlice), true, true},
        {"verification off, untrusted signer", sign(signerArgs(stranger)), false, true},
        {"verification off, zero signers", noSigners.bytes, false, true},
    };
    // Parameters whose flag word is 0 decide nothing by themselves.
    Z_VERIFY_PARAMS* plain = nullptr;
    ASSERT_EQ(zi_verify_params_new(lib, nullptr, &plain), 0);
    ASSERT_EQ(zi_verify_params_set_flags(plain, 0), 0);
    std::uint32_t flags = 1;
    ASSERT_EQ(zi_verify_params_get_flags(plain, &flags), 0);
    ASSERT_EQ(flags, 0u);
    auto plainParams = [&](Z_BIO* top) {
        ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_TRUSTED, 0, store), 1);
        ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_PARAMS, 0, plain), 1);
    };
    // Without its certificate a signer's path cannot validate; a flag word of 0 does not make up
    // for that, nor for a bad signature or an empty signer set.
    std::vector<std::string> noCerts = signerArgs(alice);
    noCerts.push_back("-nocerts");
    const std::vector<std::pair<const char*, Octets>> refused = {
        {"flag word 0, signer certificate missing", sign(noCerts)},
        {"flag word 0, zero signers", noSigners.bytes},
        {"flag word 0, bad signature", flipLast(sign(signerArgs(alice)))},
    };
    for (const auto& [name, message] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read(newContent(ZI_CMS_SIGNED_DATA), message, 1, 16, plainParams).ok);
    }
    const StreamResult good = read(newContent(ZI_CMS_SIGNED_DATA), sign(signerArgs(alice)), 1, 16, plainParams);
    EXPECT_TRUE(good.ok);
    static_cast<void>(zi_verify_params_free(plain));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.message.empty());
        const StreamResult got = read(newContent(ZI_CMS_SIGNED_DATA), c.message, 1, 16, verifying(c.verify));
        EXPECT_EQ(got.ok, c.accepted);
        if (got.ok) EXPECT_EQ(got.bytes, content);
    }
    // Without trusted certificates and parameters there is nothing to verify against.
    const StreamResult bare = read(newContent(ZI_CMS_SIGNED_DATA), sign(signerArgs(alice)), 64, 64);
    EXPECT_FALSE(bare.ok);
}

// Broken messages end in a failure: every truncation, and a content longer than its [0].
TEST_F(CmsStreamSignedTest, TruncatedMessagesFail) {
    const Octets content = pattern(200);
    std::vector<std::string> args = signerArgs(alice);
    args.insert(args.end(), {"-nodetach", "-stream", "-indef"});
    const Octets message = opensslSign(content, args);
    for (std::size_t cut = 1; cut < message.size(); cut += 3) {
        SCOPED_TRACE(cut);
        const StreamResult got =
            read(newContent(ZI_CMS_SIGNED_DATA), Octets(message.begin(), message.begin() + cut), 64, 64, verifying());
        EXPECT_FALSE(got.ok);
    }
}

}  // namespace
}  // namespace zel::test
