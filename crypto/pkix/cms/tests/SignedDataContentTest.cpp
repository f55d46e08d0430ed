// The encapsulated content of a SignedData beyond id-data: openssl's -econtent_type messages,
// and content carried the PKCS #7 way (an element instead of an OCTET STRING), whose digest
// covers the element's contents octets only, for short, long and indefinite lengths alike.

#include "CrowdedMessage.h"
#include "Pkcs7StyleMessage.h"
#include "SignedDataFixture.h"

namespace zel::test {
namespace {

// openssl -econtent_type: the signer signs the type given, the message keeps it and its
// version is 3 (RFC 5652, 5.1); decoded here it verifies and is written back byte for byte.
TEST_F(SignedDataTest, OpensslEcontentTypeMessagesVerifyAndKeepTheirType) {
    struct Case {
        const char* type;
        const char* oidHex;  // the OID's contents octets
        std::vector<std::string> extra;
    };
    const std::vector<Case> cases = {
        {"1.2.3.4.5", "2a030405", {}},
        {"1.2.840.113549.1.9.16.1.4", "2a864886f70d0109100104", {"-noattr"}},
        {"1.3.6.1.4.1.311.2.1.4", "2b060104018237020104", {"-keyid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<std::string> args = {"-nodetach", "-econtent_type", c.type, "-signer", alice.certPath, "-inkey",
                                         alice.keyPath};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Octets message = opensslSign(kContent, args);
        CmsObject decoded;
        ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
        ZI_SIGNER_BYTES oid{};
        ASSERT_EQ(zi_cms_signed_get_info(decoded.object, ZI_SIGNED_INFO_CONTENT_TYPE_OID, &oid), 0);
        EXPECT_EQ(hexOf(Octets(oid.bytes, oid.bytes + oid.length)), c.oidHex);
        std::int32_t version = 0;
        ASSERT_EQ(zi_cms_signed_get_info(decoded.object, ZI_SIGNED_INFO_VERSION, &version), 0);
        EXPECT_EQ(version, 3);
        std::int32_t result = -1;
        ASSERT_EQ(verifyAll(decoded.object, &result), 0);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(hexOf(encodedSigned(decoded.object)), hexOf(message));
    }
}

// What we sign with another content type: openssl verifies it (with the CA and, for the
// signature alone, with -noverify) and asn1crypto reads the type we signed and wrote.
TEST_F(SignedDataTest, OurOtherContentTypesVerifyWithOpenssl) {
    const std::uint8_t oid[] = {0x2A, 0x03, 0x04, 0x05};  // 1.2.3.4.5
    CmsObject mine;
    ASSERT_EQ(zi_cms_ctx_new_content(ctx, ZI_CMS_SIGNED_DATA, nullptr, &mine.object), 0);
    ZI_SIGNER_BYTES type{static_cast<std::int32_t>(sizeof oid), oid};
    ASSERT_EQ(zi_cms_signed_set_info(mine.object, ZI_SIGNED_INFO_CONTENT_TYPE_OID, 0, &type), 0);
    void* part = nullptr;
    ASSERT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_SIGNER, &part), 0);
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_CERTIFICATE, 0, alice.cert), 0);
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_PRIVATE_KEY, 0, alice.key), 0);
    ASSERT_EQ(zi_cms_signed_ctrl(mine.object, ZI_SIGNED_ADD_SIGNER, 0, part), 0);
    static_cast<void>(zi_cms_signer_free(part));
    Z_CMS_BYTES bytes{0, static_cast<std::uint32_t>(kContent.size()), const_cast<std::uint8_t*>(kContent.data())};
    ASSERT_EQ(zi_cms_signed_set_info(mine.object, ZI_SIGNED_INFO_CONTENT, 0, &bytes), 0);
    ASSERT_EQ(zi_cms_signed_ctrl(mine.object, ZI_SIGNED_SIGN, 0, nullptr), 0);
    const std::string path = file("ours.der", encodedSigned(mine.object));
    for (const bool chain : {true, false}) {
        SCOPED_TRACE(chain ? "-CAfile" : "-noverify");
        std::vector<std::string> args = {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", path,
                                         "-out",    (dir / "v.bin").string()};
        if (chain) args.insert(args.end(), {"-CAfile", caCert, "-purpose", "any"});
        else args.push_back("-noverify");
        const ProcessResult run = runProcess(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(octetsOf(readFile((dir / "v.bin").string())), kContent);
    }
    const ProcessResult read = runProcess(
        {kSystemPython, "-c",
         "import sys\nfrom asn1crypto import cms\n"
         "sd = cms.ContentInfo.load(open(sys.argv[1],'rb').read())['content']\n"
         "si = sd['signer_infos'][0]\n"
         "ct = [a['values'][0].dotted for a in si['signed_attrs'] if a['type'].native == 'content_type']\n"
         "print(sd['encap_content_info']['content_type'].dotted, ct, sd['version'].native)",
         path});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(trimmed(read.out), "1.2.3.4.5 ['1.2.3.4.5'] v3");
}

// Empty content is content (RFC 5652, 5.4): a SignedData over no bytes is made here (content of
// length 0, then operation 116) and openssl verifies it, while asn1crypto finds an eContent of 0
// bytes and a messageDigest that is the digest of no bytes (hashlib); openssl's own message over
// an empty file verifies here with operation 118 and is written back byte for byte.
TEST_F(SignedDataTest, EmptyContentIsSignedAndVerified) {
    const Octets nothing;
    CmsObject mine;
    signHere(mine, nothing, {&alice});
    const std::string ours = file("empty-ours.der", encodedSigned(mine.object));
    const std::string out = (dir / "empty-verified.bin").string();
    const ProcessResult run = runProcess({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", ours,
                                          "-CAfile", caCert, "-purpose", "any", "-out", out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(readFile(out).empty());
    const ProcessResult read = runProcess(
        {kSystemPython, "-c",
         "import sys, hashlib\nfrom asn1crypto import cms\n"
         "sd = cms.ContentInfo.load(open(sys.argv[1],'rb').read())['content']\n"
         "si = sd['signer_infos'][0]\n"
         "md = [a['values'][0].native for a in si['signed_attrs'] if a['type'].native == 'message_digest'][0]\n"
         "name = si['digest_algorithm']['algorithm'].native\n"
         "print(repr(sd['encap_content_info']['content'].native), md == hashlib.new(name, b'').digest())",
         ours});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(trimmed(read.out), "b'' True");

    const Octets theirs = opensslSign(nothing, {"-nodetach", "-signer", alice.certPath, "-inkey", alice.keyPath});
    const ProcessResult checked =
        runProcess({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", file("empty-theirs.der", theirs),
                    "-CAfile", caCert, "-purpose", "any", "-out", out});
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    CmsObject decoded;
    ASSERT_EQ(decode(theirs, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
    Z_CMS_BYTES held{};
    ASSERT_EQ(zi_cms_signed_get_info(decoded.object, ZI_SIGNED_INFO_CONTENT, &held), 0);
    EXPECT_EQ(held.length, 0u);
    std::int32_t result = -1;
    ASSERT_EQ(verifyAll(decoded.object, &result), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(hexOf(encodedSigned(decoded.object)), hexOf(theirs));
    // Against other content the signature is no longer good.
    const Octets other = octetsOf("x");
    Z_CMS_BYTES replaced{0, 1, const_cast<std::uint8_t*>(other.data())};
    ASSERT_EQ(zi_cms_signed_set_info(decoded.object, ZI_SIGNED_INFO_CONTENT, 0, &replaced), 0);
    const int rc = verifyAll(decoded.object, &result);
    EXPECT_TRUE(rc != 0 || result == 0) << rc;
    EXPECT_EQ(result, 0);
}

// Each set of a SignedData has a bounded run of nodes in the tree (85 digest algorithms, 256
// signers, 256 certificates). A message at the bound reads whole: every entry in its own set
// (the set after it not taken in), the signers verifying and the message written back byte for byte (digest algorithms
// that repeat one are kept once). One entry more is refused with 10011, never read with one
// set's entries taken for another's; an object given one more than the bound will not be
// written either.
TEST_F(SignedDataTest, SetsPastTheirNodeRunAreRefused) {
    const std::string source = file(
        "one-signer.der", opensslSign(kContent, {"-nodetach", "-signer", alice.certPath, "-inkey", alice.keyPath}));
    for (const CrowdedCase& c : kCrowdedCases) {
        SCOPED_TRACE(std::string(c.set) + " " + std::to_string(c.count));
        const std::string which = c.set;
        const Octets message = crowdedMessage(source, which, c.count, (dir / "crowded.der").string());
        CmsObject decoded;
        const int rc = decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded);
        if (!c.reads) {
            EXPECT_EQ(rc, Z_ERR_NOT_SUPPORTED);
            continue;
        }
        ASSERT_EQ(rc, 0);
        std::int32_t signers = 0, certificates = 0, crls = -1, digests = 0;
        ASSERT_EQ(zi_cms_signed_get_info(decoded.object, ZI_SIGNED_INFO_SIGNER_COUNT, &signers), 0);
        ASSERT_EQ(zi_cms_signed_get_info(decoded.object, ZI_SIGNED_INFO_CERT_COUNT, &certificates), 0);
        ASSERT_EQ(zi_cms_signed_get_info(decoded.object, ZI_SIGNED_INFO_CRL_COUNT, &crls), 0);
        ASSERT_EQ(zi_cms_signed_get_info(decoded.object, ZI_SIGNED_INFO_DIGEST_COUNT, &digests), 0);
        EXPECT_EQ(signers, which == "signers" ? c.count : 1);
        EXPECT_EQ(certificates, which == "certificates" ? c.count : 1);
        EXPECT_EQ(crls, which == "certificates" ? 1 : 0);
        EXPECT_EQ(digests, 1);
        std::int32_t result = -1;
        ASSERT_EQ(verifyAll(decoded.object, &result), 0);
        EXPECT_EQ(result, 1);
        if (which == "digests") continue;
        EXPECT_TRUE(encodedSigned(decoded.object) == message) << "written back otherwise";
        if (which == "signers") addSigner(ctx, decoded.object, bob);
        else {
            Z_CMS_QUERY added{0, reinterpret_cast<std::uint8_t*>(bob.cert), 0, 0};
            ASSERT_EQ(zi_cms_signed_set_info(decoded.object, ZI_SIGNED_INFO_CERT_OBJECT, 0, &added), 0);
        }
        std::int32_t length = 0;
        EXPECT_EQ(zi_cms_signed_encode(decoded.object, 0, 0, nullptr, &length), Z_ERR_NOT_SUPPORTED);
    }
}

TEST_F(SignedDataTest, Pkcs7StyleContentIsDigestedWithoutItsIdentifierAndLength) {
    for (const char* form : {"short", "long", "indefinite"}) {
        for (const bool overContents : {true, false}) {
            SCOPED_TRACE(std::string(form) + (overContents ? " signed over the contents" : " signed over the element"));
            const std::string path = (dir / "pkcs7.der").string();
            const ProcessResult made = runProcess({kSystemPython, "-c", kPkcs7Style, alice.keyPath, alice.certPath,
                                                   form, overContents ? "contents" : "element", path});
            ASSERT_EQ(made.exitCode, 0) << made.err;
            const Octets message = octetsOf(readFile(path));
            CmsObject decoded;
            ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
            std::int32_t result = -1;
            ASSERT_EQ(verifyAll(decoded.object, &result), 0);
            EXPECT_EQ(result, overContents ? 1 : 0);
            // Written back with the element as it was read (DER for the indefinite form), the
            // message still verifies.
            const Octets again = encodedSigned(decoded.object);
            if (std::string(form) != "indefinite") {
                EXPECT_EQ(hexOf(again), hexOf(message));
            }
            CmsObject reread;
            ASSERT_EQ(decode(again, 0, ZI_CMS_INPUT_CONTENT_INFO, reread), 0);
            ASSERT_EQ(verifyAll(reread.object, &result), 0);
            EXPECT_EQ(result, overContents ? 1 : 0);
        }
    }
}

}  // namespace
}  // namespace zel::test
