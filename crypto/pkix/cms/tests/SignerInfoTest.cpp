// The signer's well-known attributes by id: the signing time and its two DER forms,
// countersignatures, the attribute table ids, attributes by index and the unsigned attributes'
// order; read back by asn1crypto and the openssl command.

#include "SignedDataFixture.h"

#include "base/object_model.h"
#include "z_time.h"

namespace zel::test {
namespace {

class SignerInfoTest : public SignedDataTest {
protected:
    void SetUp() override {
        SignedDataTest::SetUp();
        ASSERT_EQ(Z_TIME_CTX_new(lib, nullptr, &times), 0);
    }
    void TearDown() override {
        static_cast<void>(Z_TIME_CTX_free(times));
        SignedDataTest::TearDown();
    }

    // asn1crypto's reading of the message's first signer, one "key=value" line per item asked.
    std::string readSigner(const Octets& message, const std::string& expression) {
        const std::string script = std::string(R"PY(
import sys
from asn1crypto import cms
sd = cms.ContentInfo.load(open(sys.argv[1], 'rb').read())['content']
si = sd['signer_infos'][0]
print()PY") + expression + ")\n";
        const ProcessResult run = runProcess({kSystemPython, "-c", script, file("read.der", message)});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return trimmed(run.out);
    }

    Z_TIME_CTX* times = nullptr;
};

void* firstSigner(void* object) {
    void* signer = nullptr;
    EXPECT_EQ(zi_cms_get_item(object, 0, &signer), 0);
    return signer;
}

// RFC 5652, 11.3: UTCTime from 1950 to 2049, GeneralizedTime before and after. The written
// attribute is read by asn1crypto; openssl verifies the message; get-info 25 reads it back.
TEST_F(SignerInfoTest, SigningTimeIsUtcTimeFrom1950To2049AndGeneralizedTimeOtherwise) {
    struct Case {
        const char* given;   // GeneralizedTime text
        const char* form;    // asn1crypto's class of the value
        const char* native;  // asn1crypto's reading
    };
    const std::vector<Case> cases = {
        {"20491231235959Z", "UTCTime", "2049-12-31 23:59:59+00:00"},
        {"20500101000000Z", "GeneralizedTime", "2050-01-01 00:00:00+00:00"},
        {"19500101000000Z", "UTCTime", "1950-01-01 00:00:00+00:00"},
        {"19491231235959Z", "GeneralizedTime", "1949-12-31 23:59:59+00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        Z_TIME* when = nullptr;
        ASSERT_EQ(Z_TIME_new(times, nullptr, 0, &when), 0);
        const std::string text = c.given;
        ASSERT_EQ(Z_TIME_from_string(when, Z_TIME_FORM_GENERALIZED, reinterpret_cast<const std::uint8_t*>(text.data()),
                                     static_cast<std::int32_t>(text.size())),
                  0);
        CmsObject mine;
        ASSERT_EQ(zi_cms_ctx_new_content(ctx, ZI_CMS_SIGNED_DATA, nullptr, &mine.object), 0);
        void* part = nullptr;
        ASSERT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_SIGNER, &part), 0);
        ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_CERTIFICATE, 0, alice.cert), 0);
        ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_PRIVATE_KEY, 0, alice.key), 0);
        ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_SIGNING_TIME, 0, when), 0);
        // Set twice: the second replaces the first.
        ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_SIGNING_TIME, 0, when), 0);
        ASSERT_EQ(zi_cms_signed_ctrl(mine.object, ZI_SIGNED_ADD_SIGNER, 0, part), 0);
        static_cast<void>(zi_cms_signer_free(part));
        Z_CMS_BYTES bytes{0, static_cast<std::uint32_t>(kContent.size()), const_cast<std::uint8_t*>(kContent.data())};
        ASSERT_EQ(zi_cms_signed_set_info(mine.object, ZI_SIGNED_INFO_CONTENT, 0, &bytes), 0);
        ASSERT_EQ(zi_cms_signed_ctrl(mine.object, ZI_SIGNED_SIGN, 0, nullptr), 0);
        const Octets message = encodedSigned(mine.object);

        EXPECT_EQ(readSigner(message, "[(a['values'][0].chosen.__class__.__name__, str(a['values'][0].native), "
                                      "len(a['values'])) for a in si['signed_attrs'] "
                                      "if a['type'].native == 'signing_time']"),
                  std::string("[('") + c.form + "', '" + c.native + "', 1)]");
        const std::string path = file("ours.der", message);
        const ProcessResult run = runProcess({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", path,
                                              "-CAfile", caCert, "-purpose", "any", "-out", (dir / "v.bin").string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;

        // Read back from the decoded message: the same instant.
        CmsObject decoded;
        ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
        Z_TIME* read = nullptr;
        ASSERT_EQ(zi_cms_signer_part_get_info(firstSigner(decoded.object), ZI_SIGNER_SIGNING_TIME, &read), 0);
        std::int32_t order = 2;
        ASSERT_EQ(Z_TIME_compare(read, when, &order), 0);
        EXPECT_EQ(order, 0);
        Z_TIME_free(when);
    }
}

// The signing time openssl writes, read through get-info 25 and 52, against asn1crypto.
TEST_F(SignerInfoTest, OpensslSigningTimeReadsAsAsn1cryptoReadsIt) {
    const Octets message = opensslSign(kContent, {"-nodetach", "-signer", alice.certPath, "-inkey", alice.keyPath});
    CmsObject decoded;
    ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
    void* signer = firstSigner(decoded.object);
    Z_TIME* read = nullptr;
    ASSERT_EQ(zi_cms_signer_part_get_info(signer, ZI_SIGNER_SIGNING_TIME, &read), 0);
    std::uint8_t text[32] = {};
    std::int32_t length = 0;
    ASSERT_EQ(Z_TIME_to_string(read, Z_TIME_FORM_GENERALIZED, text, &length, sizeof text), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text)),
              readSigner(message, "[a['values'][0].native.strftime('%Y%m%d%H%M%SZ') for a in si['signed_attrs'] "
                                  "if a['type'].native == 'signing_time'][0]"));
    Z_ATTR record{};
    ASSERT_EQ(zi_cms_signer_part_get_info(signer, ZI_SIGNER_ATTR_SIGNING_TIME, &record), 0);
    EXPECT_EQ(record.valueTag, 23);
    EXPECT_EQ(record.list, 0);
    // Without a signing time there is none to give.
    const Octets bare =
        opensslSign(kContent, {"-nodetach", "-noattr", "-signer", alice.certPath, "-inkey", alice.keyPath});
    CmsObject plain;
    ASSERT_EQ(decode(bare, 0, ZI_CMS_INPUT_CONTENT_INFO, plain), 0);
    EXPECT_EQ(zi_cms_signer_part_get_info(firstSigner(plain.object), ZI_SIGNER_SIGNING_TIME, &read), Z_ERR_NOT_FOUND);
}

// A countersignature is a SignerInfo in the unsigned attributes (RFC 5652, 11.4): bob's
// SignerInfo from a two-signer message, added to alice's, is written so that asn1crypto reads it
// as a SignerInfo, and is given back whole after a round trip.
TEST_F(SignerInfoTest, CountersignaturesAreSignerInfosInTheUnsignedAttributes) {
    const Octets twoSigners = opensslSign(kContent, {"-nodetach", "-signer", alice.certPath, "-inkey", alice.keyPath,
                                                     "-signer", bob.certPath, "-inkey", bob.keyPath});
    CmsObject decoded;
    ASSERT_EQ(decode(twoSigners, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
    void* aliceSigner = firstSigner(decoded.object);
    void* bobSigner = nullptr;
    ASSERT_EQ(zi_cms_get_item(decoded.object, 1, &bobSigner), 0);
    std::int32_t length = 0;
    ASSERT_EQ(zi_cms_signer_encode_der(bobSigner, 0, nullptr, &length), 0);
    Octets bobInfo(static_cast<std::size_t>(length));
    ASSERT_EQ(zi_cms_signer_encode_der(bobSigner, 0, bobInfo.data(), &length), 0);

    std::int32_t count = -1;
    ASSERT_EQ(zi_cms_signer_part_get_info(aliceSigner, ZI_SIGNER_COUNTERSIGNATURE_COUNT, &count), 0);
    EXPECT_EQ(count, 0);
    ZI_SIGNER_COUNTERSIGNATURE_REC given{static_cast<std::int32_t>(bobInfo.size()), bobInfo.data(), 0};
    ASSERT_EQ(zi_cms_signer_part_set_info(aliceSigner, ZI_SIGNER_COUNTERSIGNATURE, 0, &given), 0);
    ASSERT_EQ(zi_cms_signer_part_set_info(aliceSigner, ZI_SIGNER_COUNTERSIGNATURE, 0, &given), 0);
    ASSERT_EQ(zi_cms_signer_part_get_info(aliceSigner, ZI_SIGNER_COUNTERSIGNATURE_COUNT, &count), 0);
    EXPECT_EQ(count, 2);
    // Bytes that are not one SignerInfo SEQUENCE are refused.
    Octets notOne = bobInfo;
    notOne.push_back(0);
    ZI_SIGNER_COUNTERSIGNATURE_REC bad{static_cast<std::int32_t>(notOne.size()), notOne.data(), 0};
    EXPECT_EQ(zi_cms_signer_part_set_info(aliceSigner, ZI_SIGNER_COUNTERSIGNATURE, 0, &bad), Z_ERR_BAD_DATA);
    Octets octets = {0x04, 0x01, 0x00};
    bad = {static_cast<std::int32_t>(octets.size()), octets.data(), 0};
    EXPECT_EQ(zi_cms_signer_part_set_info(aliceSigner, ZI_SIGNER_COUNTERSIGNATURE, 0, &bad), Z_ERR_BAD_DATA);

    const Octets message = encodedSigned(decoded.object);
    EXPECT_EQ(readSigner(message, "[('%X' % v['sid'].chosen['serial_number'].native, v['signature'].native.hex()) "
                                  "for a in si['unsigned_attrs'] if a['type'].native == 'counter_signature' "
                                  "for v in a['values']]"),
              readSigner(twoSigners, "[('%X' % v['sid'].chosen['serial_number'].native, v['signature'].native.hex()) "
                                     "for v in [sd['signer_infos'][1]]] * 2"));

    CmsObject again;
    ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, again), 0);
    for (std::int32_t occurrence : {0, 1}) {
        ZI_SIGNER_COUNTERSIGNATURE_REC read{0, nullptr, occurrence};
        ASSERT_EQ(zi_cms_signer_part_get_info(firstSigner(again.object), ZI_SIGNER_COUNTERSIGNATURE, &read), 0);
        EXPECT_EQ(hexOf(Octets(read.bytes, read.bytes + read.length)), hexOf(bobInfo));
    }
    ZI_SIGNER_COUNTERSIGNATURE_REC third{0, nullptr, 2};
    EXPECT_EQ(zi_cms_signer_part_get_info(firstSigner(again.object), ZI_SIGNER_COUNTERSIGNATURE, &third),
              Z_ERR_NOT_FOUND);
}

// Ids 50 to 53 name the well-known attributes and their lists; 1037 finds an attribute by its
// index in either list; both adders give the new attribute the total attribute count as index.
TEST_F(SignerInfoTest, WellKnownAttributeIdsAndAttributesByIndex) {
    const Octets message = opensslSign(kContent, {"-nodetach", "-signer", alice.certPath, "-inkey", alice.keyPath});
    CmsObject decoded;
    ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
    void* signer = firstSigner(decoded.object);
    // Each decoded attribute by its index, in the order asn1crypto reads them.
    std::string ours = "[";
    std::int32_t signedCount = 0;
    ASSERT_EQ(zi_cms_signer_part_get_info(signer, ZI_SIGNER_SIGNED_COUNT, &signedCount), 0);
    for (std::int32_t i = 0; i < signedCount; ++i) {
        Z_ATTR record{};
        record.index = i;
        ASSERT_EQ(zi_cms_signer_part_get_info(signer, ZI_SIGNER_ATTR_BY_INDEX, &record), 0);
        ours += (i > 0 ? ", '" : "'") + hexOf(Octets(record.type, record.type + record.typeLength)) + "'";
    }
    ours += "]";
    EXPECT_EQ(ours, readSigner(message, "[a['type'].contents.hex() for a in si['signed_attrs']]"));
    Z_ATTR missing{};
    missing.index = signedCount;
    EXPECT_EQ(zi_cms_signer_part_get_info(signer, ZI_SIGNER_ATTR_BY_INDEX, &missing), Z_ERR_NOT_FOUND);
    // contentType (50) and messageDigest (51) as asn1crypto reads them.
    Z_ATTR type{}, digest{}, countersignature{};
    ASSERT_EQ(zi_cms_signer_part_get_info(signer, ZI_SIGNER_ATTR_CONTENT_TYPE, &type), 0);
    ASSERT_EQ(zi_cms_signer_part_get_info(signer, ZI_SIGNER_ATTR_MESSAGE_DIGEST, &digest), 0);
    EXPECT_EQ(hexOf(Octets(type.value, type.value + type.valueLength)) + " " +
                  hexOf(Octets(digest.value, digest.value + digest.valueLength)),
              readSigner(message, "' '.join(a['values'][0].contents.hex() for t in ('content_type', 'message_digest') "
                                  "for a in si['signed_attrs'] if a['type'].native == t)"));
    EXPECT_EQ(zi_cms_signer_part_get_info(signer, ZI_SIGNER_ATTR_COUNTERSIGNATURE, &countersignature),
              Z_ERR_NOT_FOUND);

    // Adding through the table: the list comes from the table, the index is the total count.
    void* part = nullptr;
    ASSERT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_SIGNER, &part), 0);
    std::uint8_t dataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
    Z_ATTR add{};
    add.list = 1;  // ignored: contentType is a signed attribute
    add.valueTag = 6;
    add.value = dataOid;
    add.valueLength = sizeof dataOid;
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_ATTR_CONTENT_TYPE, 0, &add), 0);
    EXPECT_EQ(add.index, 0);
    std::uint8_t value[] = {0x01, 0x02};
    std::uint8_t otherType[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x15, 0x14};
    Z_ATTR other{};
    other.list = 1;
    other.type = otherType;
    other.typeLength = sizeof otherType;
    other.valueTag = 4;
    other.value = value;
    other.valueLength = sizeof value;
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_ATTR_BY_INDEX, 0, &other), 0);
    EXPECT_EQ(other.index, 1);
    std::int32_t counts[2] = {-1, -1};
    ASSERT_EQ(zi_cms_signer_part_get_info(part, ZI_SIGNER_SIGNED_COUNT, &counts[0]), 0);
    ASSERT_EQ(zi_cms_signer_part_get_info(part, ZI_SIGNER_UNSIGNED_COUNT, &counts[1]), 0);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 1);
    Z_ATTR found{};
    found.index = 1;
    ASSERT_EQ(zi_cms_signer_part_get_info(part, ZI_SIGNER_ATTR_BY_INDEX, &found), 0);
    EXPECT_EQ(found.list, 1);
    EXPECT_EQ(hexOf(Octets(found.type, found.type + found.typeLength)), hexOf(Octets(otherType, otherType + 9)));
    // A messageDigest does not go to the unsigned list by index either; a record without a value
    // is refused.
    Z_ATTR unsignedDigest = other;
    unsignedDigest.type = const_cast<std::uint8_t*>(ZI_OID_MESSAGE_DIGEST);
    EXPECT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_ATTR_BY_INDEX, 0, &unsignedDigest), Z_ERR_BAD_TYPE);
    Z_ATTR empty = other;
    empty.value = nullptr;
    EXPECT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_ATTR_BY_INDEX, 0, &empty), Z_ERR_BAD_DATA);
    static_cast<void>(zi_cms_signer_free(part));
}

// Id 1052 keeps the unsigned attributes in the order they were added (1) or sorts them as DER
// sorts a SET OF (other values); the DER of the unsigned list shows which.
TEST_F(SignerInfoTest, UnsignedAttributesKeepTheirOrderOrAreSorted) {
    void* part = nullptr;
    ASSERT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_SIGNER, &part), 0);
    std::int32_t inOrder = -1;
    ASSERT_EQ(zi_cms_signer_part_get_info(part, ZI_SIGNER_UNSIGNED_IN_ORDER, &inOrder), 0);
    EXPECT_EQ(inOrder, 0);  // new signers sort
    // Added in reverse DER order: 1.3.6.1.5 before 1.3.6.1.4.
    std::uint8_t later[] = {0x2B, 0x06, 0x01, 0x05};
    std::uint8_t earlier[] = {0x2B, 0x06, 0x01, 0x04};
    std::uint8_t value[] = {0x07};
    for (std::uint8_t* type : {later, earlier}) {
        Z_ATTR record{};
        record.type = type;
        record.typeLength = 4;
        record.valueTag = 4;
        record.value = value;
        record.valueLength = 1;
        ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_ADD_UNSIGNED, 0, &record), 0);
    }
    const auto unsignedDer = [part] {
        ZI_SIGNER_BYTES der{};
        EXPECT_EQ(zi_cms_signer_part_get_info(part, ZI_SIGNER_UNSIGNED_DER, &der), 0);
        return hexOf(Octets(der.bytes, der.bytes + der.length));
    };
    const std::string sorted = "a11a300b06042b0601043103040107300b06042b0601053103040107";
    const std::string added = "a11a300b06042b0601053103040107300b06042b0601043103040107";
    EXPECT_EQ(unsignedDer(), sorted);
    std::int32_t one = 1;
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_UNSIGNED_IN_ORDER, 0, &one), 0);
    ASSERT_EQ(zi_cms_signer_part_get_info(part, ZI_SIGNER_UNSIGNED_IN_ORDER, &inOrder), 0);
    EXPECT_EQ(inOrder, 1);
    EXPECT_EQ(unsignedDer(), added);
    std::int32_t two = 2;
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_UNSIGNED_IN_ORDER, 0, &two), 0);
    EXPECT_EQ(unsignedDer(), sorted);
    static_cast<void>(zi_cms_signer_free(part));
}

// The object model asks a CMS context for a content object through the context's control slot,
// which takes (operation, argument, data).
TEST_F(SignerInfoTest, ObjectModelMakesContentThroughTheContextsControlSlot) {
    void* made = nullptr;
    ASSERT_EQ(zi_cms_ctx_new_part(ctx, static_cast<std::int32_t>(ZI_CMS_SIGNED_DATA), nullptr, nullptr, &made), 0);
    ASSERT_NE(made, nullptr);
    std::int32_t kind = 0;
    EXPECT_EQ(zi_cms_signed_get_info(made, ZI_SIGNED_INFO_KIND, &kind), 0);
    EXPECT_EQ(kind, 2);
    static_cast<void>(Z_CMS_free(made));
}

}  // namespace
}  // namespace zel::test
