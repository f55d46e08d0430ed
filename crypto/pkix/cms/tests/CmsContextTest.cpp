// The CMS context: content objects by type, ContentInfo decoding into the right object (messages
// made by the openssl command), sub-contexts made once, and the settings it refuses.

#include "CmsFixture.h"

#include "asn1/node_tree.h"
#include "pkix/cms/cms_codec.h"
#include "z_cr.h"
#include "z_err.h"

namespace zel::test {
namespace {

// Each test runs on a context of its own. SetUp writes a 20-byte input file and makes a
// self-signed RSA certificate with its key, and the tests feed these to openssl to get real
// messages. The messages go through decode into a CmsObject, whose kind, content and consumed
// length are then compared. Other tests create objects directly, read the ContentInfo tree itself,
// or change settings and count references on the context. The base SetUp has to run first, since
// it makes the context everything here uses.
class CmsContextTest : public CmsTest {
protected:
    void SetUp() override {
        CmsTest::SetUp();
        input = file("in.bin", octetsOf("The quick brown fox\n"));
        key = (dir / "key.pem").string();
        cert = (dir / "cert.pem").string();
        static_cast<void>(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                      "-subj", "/CN=cms signer", "-days", "2"}));
    }
    Octets signedMessage(bool indefinite) {
        std::vector<std::string> args = {"cms", "-sign", "-binary", "-in", input, "-signer", cert, "-inkey", key,
                                         "-outform", "DER"};
        if (indefinite) args.insert(args.end(), {"-stream", "-indef"});
        return opensslOut(args);
    }
    std::string input, key, cert;
};

// The type asked for acts as a filter on the OID found in the message: 0 takes whatever the OID
// names, and any other value must match it or the answer is Z_ERR_BAD_TYPE. Asking for TSTInfo
// shows this: TSTInfo and Data are both plain content objects, yet a Data message is still
// refused.
TEST_F(CmsContextTest, ContentInfoOfEachTypeDecodesIntoItsObjectOrIsRefused) {
    const Octets data = opensslOut({"cms", "-data_create", "-binary", "-in", input, "-outform", "DER"});
    const Octets signedData = signedMessage(false);
    const Octets enveloped = opensslOut({"cms", "-encrypt", "-binary", "-in", input, "-aes128", "-outform", "DER", "-recip", cert});
    const Octets digested = opensslOut({"cms", "-digest_create", "-binary", "-in", input, "-outform", "DER"});
    struct Case {
        const char* name;
        const Octets* der;
        std::uint32_t asked;
        int expected;
        std::uint32_t kind;
    };
    // DigestedData has no module at all: it is found by OID and no module answers it.
    const Case cases[] = {
        {"data, any type", &data, 0, 0, ZI_CMS_DATA},
        {"data, asked as data", &data, ZI_CMS_DATA, 0, ZI_CMS_DATA},
        {"data, asked as enveloped", &data, ZI_CMS_ENVELOPED_DATA, Z_ERR_BAD_TYPE, 0},
        {"data, asked as TSTInfo", &data, ZI_CMS_TST_INFO, Z_ERR_BAD_TYPE, 0},
        {"signed", &signedData, 0, 0, ZI_CMS_SIGNED_DATA},
        {"enveloped", &enveloped, 0, 0, ZI_CMS_ENVELOPED_DATA},
        {"enveloped, asked as data", &enveloped, ZI_CMS_DATA, Z_ERR_BAD_TYPE, 0},
        {"digested", &digested, 0, Z_ERR_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmsObject object;
        // Starts at -1 so that a decode that forgets to write the length cannot pass the size
        // check below.
        std::int32_t consumed = -1;
        ASSERT_EQ(decode(*c.der, c.asked, ZI_CMS_INPUT_CONTENT_INFO, object, &consumed), c.expected);
        if (c.expected != 0) {
            // A refusal must leave the out pointer null, so a caller has nothing to release after
            // an error.
            EXPECT_EQ(object.object, nullptr);
            continue;
        }
        std::int32_t kind = 0;
        ASSERT_EQ(Z_CMS_get_info(object.object, ZI_CMS_DATA_INFO_KIND, &kind), 0);
        EXPECT_EQ(kind, static_cast<std::int32_t>(c.kind));
        EXPECT_EQ(consumed, static_cast<std::int32_t>(c.der->size()));
        if (kind == static_cast<std::int32_t>(ZI_CMS_DATA)) {
            EXPECT_EQ(textOf(content(object.object)), "The quick brown fox\n");
        }
    }
}

TEST_F(CmsContextTest, SharedContentOfAContentInfoPointsIntoTheCallersBytes) {
    // The ContentInfo is split in a temporary tree that goes when decoding ends: content the
    // object is told to share must be the caller's bytes, not the tree's copy of them.
    const Octets data = opensslOut({"cms", "-data_create", "-binary", "-in", input, "-outform", "DER"});
    CmsObject object;
    ASSERT_EQ(decode(data, 0, ZI_CMS_INPUT_CONTENT_INFO, object, nullptr, ZI_CMS_DATA_SHARE), 0);
    Z_CMS_BYTES held{};
    ASSERT_EQ(Z_CMS_get_info(object.object, ZI_CMS_DATA_INFO_CONTENT, &held), 0);
    ASSERT_EQ(held.length, 20u);
    // In the definite encoding the content is the last thing in the message, so its 20 octets
    // start exactly 20 before the end. Comparing addresses, not text, is what tells sharing from
    // copying: a copy would hold equal bytes elsewhere.
    EXPECT_EQ(held.bytes, data.data() + data.size() - 20);
    EXPECT_EQ(textOf(Octets(held.bytes, held.bytes + held.length)), "The quick brown fox\n");
}

TEST_F(CmsContextTest, IndefiniteContentInfoIsMeasuredToItsEndOfContents) {
    // A streamed Data message: indefinite lengths all the way down and a constructed OCTET STRING.
    const Octets streamed = opensslOut({"cms", "-data_create", "-binary", "-stream", "-indef", "-in", input, "-outform", "DER"});
    // Octet 1 is the length octet of the outer SEQUENCE, and 0x80 there means indefinite. Without
    // this check a definite message would pass the test without ever reaching the end-of-contents
    // search.
    ASSERT_EQ(streamed[1], 0x80) << "the oracle wrote a definite length";
    Octets trailing = streamed;
    trailing.insert(trailing.end(), {0x04, 0x01, 0x00});  // what follows the message is not consumed
    CmsObject object;
    std::int32_t consumed = -1;
    ASSERT_EQ(decode(trailing, 0, ZI_CMS_INPUT_CONTENT_INFO, object, &consumed), 0);
    // The three octets added form a complete element of their own, so a reader that simply took
    // the whole buffer would report three too many here.
    EXPECT_EQ(consumed, static_cast<std::int32_t>(streamed.size()));
    EXPECT_EQ(textOf(content(object.object)), "The quick brown fox\n");

    // A streamed SignedData: the ContentInfo reader measures and splits it whole.
    const Octets signedData = signedMessage(true);
    ASSERT_EQ(signedData[1], 0x80);
    Z_NODE_TREE tree{};
    ASSERT_EQ(zi_node_tree_init(&tree, ctx->mem), 0);
    std::int32_t used = 0;
    ASSERT_EQ(zi_cms_content_info_decode(&tree, signedData.data(), static_cast<std::int32_t>(signedData.size()), &used), 0);
    EXPECT_EQ(used, static_cast<std::int32_t>(signedData.size()));
    Z_ITEM* type = nullptr;
    Z_ITEM* inner = nullptr;
    ASSERT_EQ(zi_node_tree_find(&tree, ZI_CMS_NODES, ZI_CMS_NODE_TYPE, nullptr, &type, 0), 0);
    ASSERT_EQ(zi_node_tree_find(&tree, ZI_CMS_NODES, ZI_CMS_NODE_CONTENT, nullptr, &inner, 0), 0);
    // These are the content octets of 1.2.840.113549.1.7.2, signedData, without the 06 09 header,
    // so the tree keeps the value of the OID and not its whole element.
    EXPECT_EQ(hexOf(Octets(type->data, type->data + type->length)), "2a864886f70d010702");
    // [0] 80 <inner> 00 00 closes the SEQUENCE's 00 00: the inner element ends four bytes early.
    EXPECT_EQ(inner->length, static_cast<std::int32_t>(signedData.size()) - 15 - 4);
    // Both items belong to the tree, so they are read before it is freed.
    zi_node_tree_free(&tree);

    // Cut short: refused as malformed.
    const Octets cut(streamed.begin(), streamed.end() - 2);
    CmsObject none;
    EXPECT_EQ(decode(cut, 0, ZI_CMS_INPUT_CONTENT_INFO, none), Z_ERR_BAD_DATA);
}

// Raw input is not parsed at all. The bytes look like an OCTET STRING of three octets followed by
// two stray ones, yet all seven, header and tail included, become the content and count as
// consumed.
TEST_F(CmsContextTest, BareContentTakesTheGivenLengthAndNeedsAType) {
    // Without the ContentInfo flag the bytes are the content itself.
    const Octets bare = {0x04, 0x03, 'a', 'b', 'c', 0xFF, 0xFF};
    CmsObject object;
    std::int32_t consumed = 0;
    ASSERT_EQ(decode(bare, ZI_CMS_DATA, ZI_CMS_DATA_INPUT_RAW, object, &consumed), 0);
    EXPECT_EQ(consumed, 7);
    EXPECT_EQ(content(object.object), bare);
    CmsObject tst;
    ASSERT_EQ(decode(bare, ZI_CMS_TST_INFO, ZI_CMS_DATA_INPUT_RAW, tst, &consumed), 0);
    std::int32_t kind = 0;
    ASSERT_EQ(Z_CMS_get_info(tst.object, ZI_CMS_DATA_INFO_KIND, &kind), 0);
    EXPECT_EQ(kind, static_cast<std::int32_t>(ZI_CMS_TST_INFO));
    CmsObject untyped;
    // Raw bytes carry no OID to find the type from, so type 0, which a ContentInfo allows, is
    // refused here.
    EXPECT_EQ(decode(bare, 0, ZI_CMS_DATA_INPUT_RAW, untyped), Z_ERR_NOT_SUPPORTED);
    CmsObject unknown;
    EXPECT_EQ(decode(bare, ZI_CMS_DIGESTED_DATA, ZI_CMS_DATA_INPUT_RAW, unknown), Z_ERR_NOT_FOUND);
}

TEST_F(CmsContextTest, CreationWithoutTypeMakesDataAndTheContextOutlivesItsObjects) {
    CmsObject data;
    // Type 0 means Data when creating, unlike in a raw decode, where it is refused.
    ASSERT_EQ(zi_cms_ctx_new_content(ctx, 0, nullptr, &data.object), 0);
    std::int32_t kind = 0;
    ASSERT_EQ(Z_CMS_get_info(data.object, ZI_CMS_DATA_INFO_KIND, &kind), 0);
    EXPECT_EQ(kind, static_cast<std::int32_t>(ZI_CMS_DATA));
    CmsObject tst;
    ASSERT_EQ(zi_cms_ctx_new_content(ctx, ZI_CMS_TST_INFO, nullptr, &tst.object), 0);
    ASSERT_EQ(Z_CMS_get_info(tst.object, ZI_CMS_DATA_INFO_KIND, &kind), 0);
    EXPECT_EQ(kind, static_cast<std::int32_t>(ZI_CMS_TST_INFO));
    CmsObject none;
    EXPECT_EQ(zi_cms_ctx_new_content(ctx, ZI_CMS_DIGESTED_DATA, nullptr, &none.object), Z_ERR_NOT_FOUND);
    // One reference is the fixture's own and two belong to data and tst. The failed creation just
    // above must not leave one behind, or this would be 4.
    EXPECT_EQ(ctx->references, 3);  // each object holds one
    Z_CMS_CTX* seen = nullptr;
    ASSERT_EQ(Z_CMS_get_info(data.object, ZI_CMS_DATA_INFO_CTX, &seen), 0);
    EXPECT_EQ(seen, ctx);
}

TEST_F(CmsContextTest, SettingsAndSubContexts) {
    Z_LIB_CTX* held = nullptr;
    // The library context is fixed once the context exists: the setting is denied, and the query
    // after it shows the old pointer still in place.
    EXPECT_EQ(zi_cms_ctx_set_info(ctx, ZI_CMS_CTX_LIB, nullptr), Z_ERR_DENIED);
    ASSERT_EQ(zi_cms_ctx_get_info(ctx, ZI_CMS_CTX_LIB, &held), 0);
    EXPECT_EQ(held, lib);
    for (std::int32_t id : {ZI_CMS_CTX_CERTS, ZI_CMS_CTX_CRYPTO, ZI_CMS_CTX_TIME, ZI_CMS_CTX_KEYS}) {
        void* first = nullptr;
        void* second = nullptr;
        ASSERT_EQ(zi_cms_ctx_get_info(ctx, id, &first), 0) << id;
        ASSERT_EQ(zi_cms_ctx_get_info(ctx, id, &second), 0) << id;
        EXPECT_NE(first, nullptr);
        // Equal pointers on both queries prove the sub-context is kept and not made anew each
        // time.
        EXPECT_EQ(first, second) << id;
    }
    Z_CR_CTX* mine = nullptr;
    ASSERT_EQ(Z_CR_CTX_new_mem(lib, nullptr, &mine), 0);
    // A crypto context was already handed out in the loop above, so this also shows that setting
    // one replaces the one held.
    ASSERT_EQ(zi_cms_ctx_set_info(ctx, ZI_CMS_CTX_CRYPTO, mine), 0);
    static_cast<void>(Z_CR_CTX_free(mine));  // the context keeps its own reference
    Z_CR_CTX* now = nullptr;
    ASSERT_EQ(zi_cms_ctx_get_info(ctx, ZI_CMS_CTX_CRYPTO, &now), 0);
    EXPECT_EQ(now, mine);
    EXPECT_EQ(zi_cms_ctx_get_info(ctx, 1004, &now), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_cms_ctx_set_info(ctx, 1006, nullptr), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_cms_ctx_ctrl(ctx, 10006, 0, nullptr), Z_ERR_NOT_SUPPORTED);
    ASSERT_EQ(zi_cms_ctx_ctrl(ctx, ZI_CMS_CTX_REFERENCE, 0, nullptr), 0);
    // The count was 1 before the extra reference, so the sub-contexts made above do not count as
    // holders of this context.
    EXPECT_EQ(ctx->references, 2);
    static_cast<void>(zi_cms_ctx_free(ctx));
    // Reading the context after a free is valid only because the fixture's reference remains;
    // TearDown gives that one up.
    EXPECT_EQ(ctx->references, 1);
}

}  // namespace
}  // namespace zel::test
