// Data and TSTInfo content objects against the openssl command: Data as `openssl cms
// -data_create` writes it, TSTInfo taken from a time-stamp token `openssl ts -reply` makes.

#include "CmsFixture.h"

#include "z_err.h"

namespace zel::test {
namespace {

// Data and TSTInfo objects are filled through make and set, encoded, and compared octet for octet
// with what openssl or asn1crypto produce or read. The reverse way decodes the reference bytes and
// compares the content. The last test carries one object through a chain of steps, from empty to
// filled to decoded twice, so its checks depend on their order. The CmsObject given to make owns
// the object; the raw pointer make returns is only for passing on.
class CmsDataTest : public CmsTest {
protected:
    void* make(std::uint32_t type, CmsObject& holder) {
        EXPECT_EQ(zi_cms_ctx_new_content(ctx, type, nullptr, &holder.object), 0);
        return holder.object;
    }
    // The ASSERT ends only this helper, not the test that calls it. The const_cast is there
    // because Z_CMS_BYTES has a pointer to non-const octets.
    static void set(void* object, const Octets& bytes, std::uint32_t flags = 0) {
        Z_CMS_BYTES value{0, static_cast<std::uint32_t>(bytes.size()), const_cast<std::uint8_t*>(bytes.data())};
        ASSERT_EQ(zi_cms_data_set_info(object, ZI_CMS_DATA_INFO_CONTENT, flags, &value), 0);
    }
};

TEST_F(CmsDataTest, DataEncodesAsOpensslWritesItAndDecodesBack) {
    // The sizes reach different DER length forms: 1 fits the short form, 200 needs 81 C8, and
    // 70000 needs 83 01 11 70. The enclosing [0] and SEQUENCE lengths grow along with them, so a
    // wrong size sum shows up as a difference in the hex.
    for (const std::string& text : {std::string("x"), std::string(200, 'a'), std::string(70000, 'z')}) {
        SCOPED_TRACE(text.size());
        const Octets bytes = octetsOf(text);
        const std::string path = file("in.bin", bytes);
        const Octets expected = opensslOut({"cms", "-data_create", "-binary", "-in", path, "-outform", "DER"});
        CmsObject data;
        set(make(ZI_CMS_DATA, data), bytes);
        EXPECT_EQ(hexOf(encoded(data.object)), hexOf(expected));
        // The raw form gives back the content alone, with neither the ContentInfo nor the OCTET
        // STRING header around it.
        EXPECT_EQ(encoded(data.object, ZI_CMS_ENCODE_RAW), bytes);
        CmsObject back;
        ASSERT_EQ(decode(expected, ZI_CMS_DATA, ZI_CMS_INPUT_CONTENT_INFO, back), 0);
        EXPECT_EQ(content(back.object), bytes);
        // What openssl reads back out of our encoding is the content.
        const std::string ours = file("ours.der", encoded(data.object));
        EXPECT_EQ(opensslOut({"cms", "-data_out", "-inform", "DER", "-in", ours}), bytes);
    }
}

TEST_F(CmsDataTest, TstInfoFromATimeStampTokenRoundTrips) {
    const std::string key = (dir / "tsa.key").string();
    const std::string cert = (dir / "tsa.pem").string();
    // openssl ts accepts a signer certificate only if it has a critical extendedKeyUsage of
    // timeStamping alone, hence the extra extension.
    static_cast<void>(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-subj",
                                  "/CN=tsa", "-days", "2", "-addext", "extendedKeyUsage=critical,timeStamping"}));
    const std::string config = file("ts.cnf", octetsOf("[tsa]\ndefault_tsa=tsa_config\n[tsa_config]\nserial=" +
                                                       (dir / "serial").string() + "\ndefault_policy=1.2.3.4.1\n"
                                                       "digests=sha256\nsigner_digest=sha256\naccuracy=secs:1\nordering=yes\n"
                                                       "ess_cert_id_alg=sha256\n"));
    writeFile(dir / "serial", "01\n");
    const std::string data = file("data.bin", octetsOf("time me"));
    const std::string query = (dir / "q.tsq").string();
    static_cast<void>(runOpenssl({"ts", "-query", "-data", data, "-sha256", "-cert", "-out", query}));
    // With -token_out the answer is the bare token, itself a ContentInfo. Without it the token
    // would sit inside a time-stamp response, and ContentInfo.load below could not read it.
    const Octets token = opensslOut({"ts", "-reply", "-config", config, "-queryfile", query, "-signer", cert, "-inkey",
                                     key, "-token_out"});
    // The TSTInfo DER inside the token (its encapsulated content), by asn1crypto.
    const std::string tokenPath = file("token.der", token);
    // The script gets the token's path on standard input and prints the TSTInfo as hex, without
    // the OCTET STRING that wraps it in the token. That is the form the content object takes.
    const Octets tstInfo = fromHex(trimmed(runPython(
        "import sys\nfrom asn1crypto import cms\n"
        "ci = cms.ContentInfo.load(open(sys.stdin.read().strip(), 'rb').read())\n"
        "print(ci['content']['encap_content_info']['content'].parsed.dump().hex())\n",
        tokenPath)));
    ASSERT_FALSE(tstInfo.empty());

    CmsObject tst;
    set(make(ZI_CMS_TST_INFO, tst), tstInfo);
    const Octets ours = encoded(tst.object);
    const std::string oursPath = file("tst.der", ours);
    // asn1crypto reads our ContentInfo as id-ct-TSTInfo holding that very TSTInfo.
    EXPECT_EQ(trimmed(runPython("import sys\nfrom asn1crypto import cms, tsp\n"
                                "ci = cms.ContentInfo.load(open(sys.stdin.read().strip(), 'rb').read())\n"
                                "print(ci['content_type'].dotted, tsp.TSTInfo.load(ci['content'].native).dump().hex())\n",
                                oursPath)),
              "1.2.840.113549.1.9.16.1.4 " + hexOf(tstInfo));
    CmsObject back;
    // Type 0 leaves the choice to the OID in the message, so the kind checked below comes from the
    // encoding and not from the caller.
    ASSERT_EQ(decode(ours, 0, ZI_CMS_INPUT_CONTENT_INFO, back), 0);
    std::int32_t kind = 0;
    ASSERT_EQ(Z_CMS_get_info(back.object, ZI_CMS_DATA_INFO_KIND, &kind), 0);
    EXPECT_EQ(kind, static_cast<std::int32_t>(ZI_CMS_TST_INFO));
    EXPECT_EQ(content(back.object), tstInfo);
    ZI_CMS_OID oid{};
    ASSERT_EQ(Z_CMS_get_info(back.object, ZI_CMS_DATA_INFO_OID, &oid), 0);
    // These are the 11 content octets of 1.2.840.113549.1.9.16.1.4, without tag and length; the 16
    // shows as 10 in hex.
    EXPECT_EQ(hexOf(Octets(oid.bytes, oid.bytes + oid.length)), "2a864886f70d0109100104");
}

TEST_F(CmsDataTest, EdgesOfEncodingAndDecoding) {
    CmsObject data;
    void* object = make(ZI_CMS_DATA, data);
    std::int32_t length = 0;
    // An object without content cannot be encoded in the normal form, even when only the length is
    // asked for.
    EXPECT_EQ(zi_cms_data_encode(object, 0, 0, nullptr, &length), Z_ERR_NOT_FOUND);
    Z_CMS_BYTES none{};
    EXPECT_EQ(Z_CMS_get_info(object, ZI_CMS_DATA_INFO_CONTENT, &none), Z_ERR_NOT_FOUND);
    const Octets bytes = octetsOf("payload");
    set(object, bytes);
    // A null buffer of size 0 asks for the length: seven octets for "payload". The buffer of six
    // below is one short and must be refused.
    ASSERT_EQ(zi_cms_data_encode(object, ZI_CMS_ENCODE_RAW, 0, nullptr, &length), 0);
    EXPECT_EQ(length, 7);
    Octets shortBuffer(6);
    EXPECT_EQ(zi_cms_data_encode(object, ZI_CMS_ENCODE_RAW, 6, shortBuffer.data(), &length), Z_ERR_BUFFER_TOO_SMALL);
    // Without content: SEQUENCE { id-data }.
    EXPECT_EQ(hexOf(encoded(object, ZI_CMS_ENCODE_NO_CONTENT)), "300b06092a864886f70d010701");

    // A constructed OCTET STRING is joined and copied even when asked to share.
    const Octets constructed = {0x24, 0x80, 0x04, 0x02, 'a', 'b', 0x24, 0x03, 0x04, 0x01, 'c', 0x00, 0x00};
    std::int32_t consumed = 0;
    ASSERT_EQ(zi_cms_data_decode_content(object, ZI_CMS_DATA_SHARE, ZI_CMS_DATA_INPUT_OCTET_STRING,
                                         static_cast<std::int32_t>(constructed.size()), constructed.data(), &consumed), 0);
    EXPECT_EQ(consumed, 13);
    Z_CMS_BYTES held{};
    ASSERT_EQ(Z_CMS_get_info(object, ZI_CMS_DATA_INFO_CONTENT, &held), 0);
    EXPECT_EQ(textOf(Octets(held.bytes, held.bytes + held.length)), "abc");
    // The joined text exists nowhere in the input as one run, so the content must lie outside the
    // caller's buffer.
    EXPECT_TRUE(held.bytes < constructed.data() || held.bytes >= constructed.data() + constructed.size());
    // A primitive one shared stays in the caller's bytes.
    const Octets primitive = {0x04, 0x02, 'h', 'i'};
    ASSERT_EQ(zi_cms_data_decode_content(object, ZI_CMS_DATA_SHARE, ZI_CMS_DATA_INPUT_OCTET_STRING, 4, primitive.data(),
                                         &consumed), 0);
    ASSERT_EQ(Z_CMS_get_info(object, ZI_CMS_DATA_INFO_CONTENT, &held), 0);
    // The content starts right after the 04 02 header. It also replaces the "abc" the object held
    // from the decode before.
    EXPECT_EQ(held.bytes, primitive.data() + 2);
    // An input form that is not known is answered with Z_ERR_NULL_ARG, even though every pointer
    // is given.
    EXPECT_EQ(zi_cms_data_decode_content(object, 0, 3, 4, primitive.data(), &consumed), Z_ERR_NULL_ARG);
    // A well-formed INTEGER: the encoding is sound and only the tag is wrong for this input form.
    const Octets notOctets = {0x02, 0x01, 0x05};
    EXPECT_NE(zi_cms_data_decode_content(object, 0, ZI_CMS_DATA_INPUT_OCTET_STRING, 3, notOctets.data(), &consumed), 0);

    // References: 100 adds one, anything else is refused and changes nothing.
    EXPECT_EQ(zi_cms_data_ctrl(object, 101), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(static_cast<Z_CMS_DATA*>(object)->references.load(), 1);
    ASSERT_EQ(zi_cms_item_ctrl(object, ZI_CMS_CTRL_REFERENCE, 0, nullptr), 0);
    EXPECT_EQ(static_cast<Z_CMS_DATA*>(object)->references.load(), 2);
    EXPECT_EQ(Z_CMS_free(object), 0);
    // The object can still be read because one of its two references is left. That last one
    // belongs to the CmsObject and goes when the test ends, so another free here would release it
    // twice.
    EXPECT_EQ(static_cast<Z_CMS_DATA*>(object)->references.load(), 1);
    EXPECT_EQ(zi_cms_data_get_info(object, 4242, &length), Z_ERR_NOT_SUPPORTED);
}

}  // namespace
}  // namespace zel::test
