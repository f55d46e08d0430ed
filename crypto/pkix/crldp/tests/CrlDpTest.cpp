// Distribution-point values read and written field by field: the fields of values the
// cryptography builders wrote, the reason masks a set writes (the builders' own encoding of
// aACompromise is 07 00 80), and values built here that openssl reads back.

#include "CertFixture.h"

#include "pkix/crldp/crl_dp.h"
#include "z_err.h"

#include <algorithm>
#include <map>
#include <sstream>

#ifndef ZEL_CRLDP_TEST_DIR
#error "ZEL_CRLDP_TEST_DIR names the folder of dp_fixtures.py"
#endif

namespace zel::test {
namespace {

// The kind number that binds an extension to the distribution-points module, the same one the fuzz
// target sets.
constexpr std::int32_t kKindCrlDistributionPoints = 16398;
constexpr std::uint8_t kCrlDistributionPointsOid[] = {0x55, 0x1D, 0x1F};

Bytes tlv(std::uint8_t tag, const Bytes& content) {
    Bytes out = {tag, static_cast<std::uint8_t>(content.size())};
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// GeneralName forms and the name CN=value, as RFC 5280 writes them.
Bytes uri(const std::string& s) { return tlv(0x86, text(s)); }
Bytes attribute(const std::string& s) {
    Bytes content = {0x06, 0x03, 0x55, 0x04, 0x03};
    const Bytes value = tlv(0x0C, text(s));
    content.insert(content.end(), value.begin(), value.end());
    return tlv(0x30, content);
}
// Wraps the attribute in the SET of one relative name, the SEQUENCE of the Name and the explicit
// tag [4]. For "Issuer" the lengths grow outwards as 30 0D, 31 0F, 30 11 and A4 13.
Bytes directoryName(const std::string& cn) { return tlv(0xA4, tlv(0x30, tlv(0x31, attribute(cn)))); }

// Fixture with two ways to an extension, an unfilled one from fresh and one out of a certificate
// from fromCertificate, and with get, set and value to work on its fields. The helpers that use
// ASSERT return void, as googletest requires, and a fatal failure leaves only the helper, not the
// test that called it.
class CrlDpTest : public CertTest {
protected:
    // A new distribution-points extension bound to the module.
    void fresh(ZEL::UniquePtr<Z_EXT>& holder) {
        ASSERT_EQ(Z_EXT_new(lib, nullptr, 0, holder.out()), 0);
        std::int32_t kind = kKindCrlDistributionPoints;
        ASSERT_EQ(Z_EXT_set_info(holder.get(), ZI_EXT_INFO_KIND, &kind), 0);
    }
    // The certificate's distribution points, found by OID (which binds the module).
    void fromCertificate(Z_CERT* cert, ZEL::UniquePtr<Z_EXT>& holder) {
        ASSERT_EQ(Z_EXT_new(lib, nullptr, 0, holder.out()), 0);
        Z_DATA oid{sizeof kCrlDistributionPointsOid, const_cast<std::uint8_t*>(kCrlDistributionPointsOid)};
        // The OID has to be in place before the certificate is asked, since it tells which
        // extension is wanted.
        ASSERT_EQ(Z_EXT_set_info(holder.get(), ZI_EXT_INFO_OID, &oid), 0);
        // The holder is question and answer in one: its OID selects the extension and the call
        // fills it from the certificate.
        ASSERT_EQ(Z_CERT_get_info(cert, Z_CERT_INFO_EXTENSION, holder.get()), 0);
    }
    // Has the script write its certificates into a temporary folder and reads them into memory, so
    // the returned map does not depend on that folder.
    std::map<std::string, Bytes> certificates() {
        TempDir dir;
        run({"certs", dir.path().string()});
        return {{"two_points", fileBytes(dir / "two_points.der")}, {"relative", fileBytes(dir / "relative.der")}};
    }
    static void run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kSystemPython, std::string(ZEL_CRLDP_TEST_DIR) + "/dp_fixtures.py"};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult r = runProcess(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Reads one field of point `index` and returns the module's status for the test to judge. The
    // outputs are written only on success, so after an error they still hold what an earlier call
    // left there.
    [[nodiscard]] static int get(Z_EXT* extension, std::int32_t id, std::int32_t index, Bytes* bytes,
                                 std::int32_t* reasons = nullptr) {
        Z_CRL_DP_FIELD field{index, nullptr, 0, 0};
        const int rc = Z_EXT_get_info(extension, id, &field);
        if (rc == 0 && bytes != nullptr) *bytes = Bytes(field.bytes, field.bytes + field.length);
        if (rc == 0 && reasons != nullptr) *reasons = field.reasons;
        return rc;
    }
    // Writes one field of point `index`. Names and issuers travel in `bytes`; for the reasons the
    // tests pass an empty `bytes` and the mask in `reasons`.
    [[nodiscard]] static int set(Z_EXT* extension, std::int32_t id, std::int32_t index, const Bytes& bytes,
                                 std::int32_t reasons = 0) {
        Z_CRL_DP_FIELD field{index, const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                             reasons};
        return Z_EXT_set_info(extension, id, &field);
    }
    // Asks for the encoded value. It uses EXPECT because ASSERT cannot stand in a function that
    // returns a value, so after a failure it still returns, with empty bytes if no data was set.
    static Bytes value(Z_EXT* extension) {
        Z_DATA out{};
        EXPECT_EQ(Z_EXT_get_info(extension, ZI_EXT_INFO_VALUE, &out), 0);
        return out.data != nullptr ? Bytes(out.data, out.data + out.length) : Bytes{};
    }
};

TEST_F(CrlDpTest, FieldsOfValuesTheBuildersWrote) {
    const std::map<std::string, Bytes> made = certificates();
    ZEL::UniquePtr<Z_CERT> two;
    ASSERT_EQ(decode(made.at("two_points"), two), 0);
    ZEL::UniquePtr<Z_EXT> points;
    fromCertificate(two.get(), points);
    Z_CRL_DP_FIELD count{};
    ASSERT_EQ(Z_EXT_get_info(points.get(), ZI_CRL_DP_INFO_COUNT, &count), 0);
    // The count query answers in the index member of the same struct that the field queries use.
    EXPECT_EQ(count.index, 2);
    Bytes bytes;
    std::int32_t reasons = 0;
    ASSERT_EQ(get(points.get(), ZI_CRL_DP_INFO_FULL_NAME, 0, &bytes), 0);
    // The bytes are the GeneralName element itself, tag 86 included, without the [0] tags around
    // it.
    EXPECT_EQ(bytes, uri("http://crl.example/a.crl"));
    ASSERT_EQ(get(points.get(), ZI_CRL_DP_INFO_FULL_NAME, 1, &bytes), 0);
    EXPECT_EQ(bytes, uri("http://crl.example/b.crl"));
    // A point's name is either full or relative, so asking for the other form reports it as
    // absent, not as an error in the value.
    EXPECT_EQ(get(points.get(), ZI_CRL_DP_INFO_RELATIVE_NAME, 0, &bytes), Z_ERR_NOT_FOUND);
    // The mask holds the first octet of the bit string in its low eight bits and the second octet
    // above it. Bits 1 and 2 of the string are 0x40 and 0x20, together 0x60; bit 8, the top bit of
    // the second octet, is 0x8000.
    ASSERT_EQ(get(points.get(), ZI_CRL_DP_INFO_REASONS, 0, nullptr, &reasons), 0);
    EXPECT_EQ(reasons, 0x60);  // keyCompromise and cACompromise
    ASSERT_EQ(get(points.get(), ZI_CRL_DP_INFO_CRL_ISSUER, 0, &bytes), 0);
    EXPECT_EQ(bytes, directoryName("Issuer"));
    EXPECT_EQ(get(points.get(), ZI_CRL_DP_INFO_REASONS, 1, nullptr, &reasons), Z_ERR_NOT_FOUND);
    EXPECT_EQ(get(points.get(), ZI_CRL_DP_INFO_CRL_ISSUER, 1, &bytes), Z_ERR_NOT_FOUND);
    // An index just past the last point is a field not found, while a negative one is a bad
    // argument.
    EXPECT_EQ(get(points.get(), ZI_CRL_DP_INFO_FULL_NAME, 2, &bytes), Z_ERR_NOT_FOUND);
    EXPECT_EQ(get(points.get(), ZI_CRL_DP_INFO_FULL_NAME, -1, &bytes), Z_ERR_BAD_VALUE);
    EXPECT_EQ(get(points.get(), 32786, 0, &bytes), Z_ERR_NOT_SUPPORTED);

    ZEL::UniquePtr<Z_CERT> relative;
    ASSERT_EQ(decode(made.at("relative"), relative), 0);
    ZEL::UniquePtr<Z_EXT> point;
    fromCertificate(relative.get(), point);
    ASSERT_EQ(get(point.get(), ZI_CRL_DP_INFO_RELATIVE_NAME, 0, &bytes), 0);
    // The relative name comes back as the attribute SEQUENCE alone, without a SET around it,
    // because the tag [1] stands in place of the SET tag.
    EXPECT_EQ(bytes, attribute("crl"));
    EXPECT_EQ(get(point.get(), ZI_CRL_DP_INFO_FULL_NAME, 0, &bytes), Z_ERR_NOT_FOUND);
    ASSERT_EQ(get(point.get(), ZI_CRL_DP_INFO_REASONS, 0, nullptr, &reasons), 0);
    EXPECT_EQ(reasons, 0x8000);  // aACompromise
}

TEST_F(CrlDpTest, ReasonMasksBecomeBitStringsOfAsManyOctetsAsTheyNeed) {
    struct Case {
        std::int32_t mask;
        int status;
        Bytes content;  // of reasons [1]
    };
    // The content starts with the number of unused bits, counted below the lowest set bit of the
    // last octet. For 0x60 the lowest set bit is 0x20, so 5 bits are unused: 05 60. For 0x8040 the
    // low octet 40 comes first and 80 second, and 80 leaves 7 unused: 07 40 80. In the second
    // octet only 0x80 has a reason, so 0x0100 is refused, as are masks wider than 16 bits and
    // negative ones.
    const std::vector<Case> cases = {
        {0x8000, 0, {0x07, 0x00, 0x80}},
        {0x40, 0, {0x06, 0x40}},
        {0x80, 0, {0x07, 0x80}},
        {0x60, 0, {0x05, 0x60}},
        {0x8040, 0, {0x07, 0x40, 0x80}},
        {0x01, 0, {0x00, 0x01}},
        // No bit at all: one zero octet with no unused bits, so that the string stays well formed.
        {0, 0, {0x00, 0x00}},
        {0x0100, Z_ERR_BAD_VALUE, {}},
        {0x10000, Z_ERR_BAD_VALUE, {}},
        {-1, Z_ERR_BAD_VALUE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        ZEL::UniquePtr<Z_EXT> point;
        fresh(point);
        // Setting only the reasons of index 0 is enough to create the point; a name is not
        // required for the value to encode.
        ASSERT_EQ(set(point.get(), ZI_CRL_DP_INFO_REASONS, 0, {}, c.mask), c.status);
        // A refused mask leaves nothing to encode, so the checks on the value apply to the
        // accepted ones only.
        if (c.status != 0) continue;
        // SEQUENCE { SEQUENCE { [1] content } }
        EXPECT_EQ(value(point.get()), tlv(0x30, tlv(0x30, tlv(0x81, c.content))));
        std::int32_t reasons = 0;
        ASSERT_EQ(get(point.get(), ZI_CRL_DP_INFO_REASONS, 0, nullptr, &reasons), 0);
        EXPECT_EQ(reasons, c.mask);
    }
}

TEST_F(CrlDpTest, ValuesBuiltHereReadBackThroughOpensslAndThisModule) {
    ZEL::UniquePtr<Z_EXT> points;
    fresh(points);
    const Bytes fullName = uri("http://crl.example/a.crl");
    const Bytes issuer = directoryName("Issuer");
    ASSERT_EQ(set(points.get(), ZI_CRL_DP_INFO_FULL_NAME, 0, fullName), 0);
    ASSERT_EQ(set(points.get(), ZI_CRL_DP_INFO_REASONS, 0, {}, 0x60), 0);
    ASSERT_EQ(set(points.get(), ZI_CRL_DP_INFO_CRL_ISSUER, 0, issuer), 0);
    // The second point comes into being with the first field set at index 1, and takes the
    // relative form while the first has a full name.
    ASSERT_EQ(set(points.get(), ZI_CRL_DP_INFO_RELATIVE_NAME, 1, attribute("crl")), 0);
    ASSERT_EQ(set(points.get(), ZI_CRL_DP_INFO_REASONS, 1, {}, 0x8000), 0);
    const Bytes der = value(points.get());
    ASSERT_FALSE(der.empty());

    TempDir dir;
    // The script places the encoded value in a CRL file, which gives openssl a whole structure to
    // print.
    run({"crl", toHex(der), (dir / "dp.crl").string()});
    std::istringstream printed(
        runOpenssl({"crl", "-inform", "DER", "-in", (dir / "dp.crl").string(), "-noout", "-text"}));
    std::string flat;
    // Joins the words with single spaces so that the line breaks and indents of the printout do
    // not matter. Each word is followed by a space, which is why the expected text ends in one.
    for (std::string word; printed >> word;) flat += word + " ";
    EXPECT_NE(flat.find("X509v3 CRL Distribution Points: Full Name: URI:http://crl.example/a.crl Reasons: Key "
                        "Compromise, CA Compromise CRL Issuer: DirName:CN = Issuer Relative Name: CN = crl Reasons: "
                        "AA Compromise "),
              std::string::npos)
        << flat;

    // Read back from the bytes alone.
    ZEL::UniquePtr<Z_EXT> again;
    fresh(again);
    // The extension is given a pointer into der, which is declared earlier and so outlives it.
    Z_DATA bytes{static_cast<std::uint32_t>(der.size()), const_cast<std::uint8_t*>(der.data())};
    ASSERT_EQ(Z_EXT_set_info(again.get(), ZI_EXT_INFO_VALUE, &bytes), 0);
    Bytes field;
    ASSERT_EQ(get(again.get(), ZI_CRL_DP_INFO_FULL_NAME, 0, &field), 0);
    EXPECT_EQ(field, fullName);
    ASSERT_EQ(get(again.get(), ZI_CRL_DP_INFO_CRL_ISSUER, 0, &field), 0);
    EXPECT_EQ(field, issuer);
    ASSERT_EQ(get(again.get(), ZI_CRL_DP_INFO_RELATIVE_NAME, 1, &field), 0);
    EXPECT_EQ(field, attribute("crl"));

    // A set drops the encoding; the next read encodes again with the new field in it.
    const Bytes other = uri("http://crl.example/c.crl");
    ASSERT_EQ(set(again.get(), ZI_CRL_DP_INFO_FULL_NAME, 0, other), 0);
    const Bytes changed = value(again.get());
    // Both searches are needed: the new URI must be present and the old one gone, which shows that
    // the field was replaced and not added beside the first.
    EXPECT_NE(std::search(changed.begin(), changed.end(), other.begin(), other.end()), changed.end());
    EXPECT_EQ(std::search(changed.begin(), changed.end(), fullName.begin(), fullName.end()), changed.end());
}

TEST_F(CrlDpTest, MalformedValuesAndNamesAreRefused) {
    ZEL::UniquePtr<Z_EXT> point;
    fresh(point);
    // The outer header announces five content octets but only one follows.
    const Bytes truncated = {0x30, 0x05, 0x30};
    Z_DATA bytes{static_cast<std::uint32_t>(truncated.size()), const_cast<std::uint8_t*>(truncated.data())};
    // The set succeeds because the bytes are not decoded yet; the error comes out with the first
    // query that needs the fields.
    ASSERT_EQ(Z_EXT_set_info(point.get(), ZI_EXT_INFO_VALUE, &bytes), 0);
    Z_CRL_DP_FIELD count{};
    EXPECT_NE(Z_EXT_get_info(point.get(), ZI_CRL_DP_INFO_COUNT, &count), 0);
    // A full name whose element is empty: present but refused.
    ZEL::UniquePtr<Z_EXT> empty;
    fresh(empty);
    // The set does not look into the name, so the empty one is stored and it is the get that
    // refuses it.
    ASSERT_EQ(set(empty.get(), ZI_CRL_DP_INFO_FULL_NAME, 0, {}), 0);
    Bytes field;
    EXPECT_EQ(get(empty.get(), ZI_CRL_DP_INFO_FULL_NAME, 0, &field), Z_ERR_BAD_DATA);
    // An index of 5000 is refused as a bad argument, the same answer that a get gives for -1.
    EXPECT_EQ(set(empty.get(), ZI_CRL_DP_INFO_CRL_ISSUER, 5000, {}), Z_ERR_BAD_VALUE);
    EXPECT_EQ(set(empty.get(), 32786, 0, {}), Z_ERR_NOT_SUPPORTED);
}

}  // namespace
}  // namespace zel::test
