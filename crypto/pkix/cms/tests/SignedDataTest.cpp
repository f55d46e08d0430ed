// SignedData against the openssl command: messages it signs decode, verify and are written back
// byte for byte; messages we sign verify with it; the signed attributes are checked with
// asn1crypto and python3-cryptography; the version rule and the refusals of tampered messages.

#include "SignedDataFixture.h"

namespace zel::test {
namespace {

// Passes SignedData messages between this library and outside tools and checks that both sides
// agree. In one direction opensslSign produces a message, decode fills a CmsObject, and verifyAll
// or verifyPaths judges it; in the other, signHere builds and signs an object, encodedSigned turns
// it into octets, and a child process reads them from a file. A verification gives two answers, a
// return code and a result of 1 or 0; many failing cases start the result at -1 to show that it
// was written. Detached content has to be handed over before verifying, and a validated path
// decides which certificate a later signature check uses.
struct OpensslCase {
    const char* name;
    std::vector<std::string> args;  // the signer arguments ({alice} and {bob} replaced)
    // True when the message is signed without its content inside; the test then supplies kContent
    // itself before verifying.
    bool detached;
    // Number of signers the decoded message must report.
    std::int32_t signers;
};

TEST_F(SignedDataTest, OpensslMessagesDecodeVerifyAndWriteBackByteForByte) {
    const std::vector<OpensslCase> cases = {
        {"attributes", {"-nodetach", "-signer", "{alice}", "-inkey", "{alice.key}"}, false, 1},
        {"noattr", {"-nodetach", "-noattr", "-signer", "{alice}", "-inkey", "{alice.key}"}, false, 1},
        {"keyid", {"-nodetach", "-keyid", "-signer", "{alice}", "-inkey", "{alice.key}"}, false, 1},
        {"sha1", {"-nodetach", "-md", "sha1", "-signer", "{alice}", "-inkey", "{alice.key}"}, false, 1},
        {"sha384", {"-nodetach", "-md", "sha384", "-signer", "{alice}", "-inkey", "{alice.key}"}, false, 1},
        {"sha512", {"-nodetach", "-md", "sha512", "-signer", "{alice}", "-inkey", "{alice.key}"}, false, 1},
        {"detached", {"-signer", "{alice}", "-inkey", "{alice.key}"}, true, 1},
        {"two signers",
         {"-nodetach", "-signer", "{alice}", "-inkey", "{alice.key}", "-signer", "{bob}", "-inkey", "{bob.key}"},
         false,
         2},
        {"two digests",
         {"-nodetach", "-signer", "{alice}", "-inkey", "{alice.key}", "-md", "sha1", "-signer", "{bob}", "-inkey",
          "{bob.key}"},
         false,
         2},
    };
    for (const OpensslCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        // A placeholder is replaced only when it is the whole argument, so "{alice.key}" is not
        // mistaken for "{alice}", and options such as "sha1" pass through unchanged.
        for (const std::string& a : c.args) {
            if (a == "{alice}") args.push_back(alice.certPath);
            else if (a == "{alice.key}") args.push_back(alice.keyPath);
            else if (a == "{bob}") args.push_back(bob.certPath);
            else if (a == "{bob.key}") args.push_back(bob.keyPath);
            else args.push_back(a);
        }
        const Octets message = opensslSign(kContent, args);
        ASSERT_FALSE(message.empty());
        CmsObject decoded;
        ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
        std::int32_t count = 0;
        ASSERT_EQ(zi_cms_signed_get_info(decoded.object, ZI_SIGNED_INFO_SIGNER_COUNT, &count), 0);
        EXPECT_EQ(count, c.signers);
        if (c.detached) {
            Z_CMS_BYTES held{};
            // A detached message must say that it has no content, not return an empty one.
            EXPECT_EQ(zi_cms_signed_get_info(decoded.object, ZI_SIGNED_INFO_CONTENT, &held), Z_ERR_NOT_FOUND);
            Z_CMS_BYTES detached{0, static_cast<std::uint32_t>(kContent.size()),
                                 const_cast<std::uint8_t*>(kContent.data())};
            // The signature can't be checked until the content is known, so this has to come
            // before verifyAll.
            ASSERT_EQ(zi_cms_signed_set_info(decoded.object, ZI_SIGNED_INFO_DETACHED, 0, &detached), 0);
        } else {
            EXPECT_EQ(content(decoded.object), kContent);
        }
        std::int32_t result = 0;
        ASSERT_EQ(verifyAll(decoded.object, &result), 0);
        EXPECT_EQ(result, 1);
        // Encoding comes last so that it also covers what verification did to the object. In the
        // detached case it shows that content handed over for checking is not written into the
        // message: the original has none, and the two must be equal.
        EXPECT_EQ(hexOf(encodedSigned(decoded.object)), hexOf(message));
    }
}

// Streamed messages (indefinite lengths, the content in pieces) decode and verify; they are
// written back in DER.
TEST_F(SignedDataTest, OpensslStreamedMessagesVerify) {
    // The second content is 3000 letters, a to z repeated; the last is 'j', since 2999 % 26 = 9.
    Octets large;
    for (int i = 0; i < 3000; ++i) large.push_back(static_cast<std::uint8_t>('a' + i % 26));
    // The cast gives both list elements the type const Octets*; without it the two pointers have
    // different types and the list's type can't be deduced.
    for (const Octets* signedContent : {&kContent, static_cast<const Octets*>(&large)}) {
        const Octets message = opensslSign(
            *signedContent, {"-nodetach", "-stream", "-indef", "-signer", alice.certPath, "-inkey", alice.keyPath});
        ASSERT_GE(message.size(), 2u);
        // 0x80 right after the outer tag is BER's mark for an indefinite length. If openssl wrote
        // a definite length here, the test would pass without having tried a streamed message.
        ASSERT_EQ(message[1], 0x80);
        CmsObject decoded;
        std::int32_t consumed = 0;
        ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded, &consumed), 0);
        // The closing end-of-contents octets count as consumed too; a decoder that stopped at the
        // end of the inner data would report less than the message's size.
        EXPECT_EQ(consumed, static_cast<std::int32_t>(message.size()));
        EXPECT_EQ(content(decoded.object), *signedContent);
        std::int32_t result = 0;
        ASSERT_EQ(verifyAll(decoded.object, &result), 0);
        EXPECT_EQ(result, 1);
        const std::string path = file("rewritten.der", encodedSigned(decoded.object));
        // The rewritten message has definite lengths and so can't be compared with the streamed
        // one octet by octet; openssl judges it instead. -binary keeps openssl from converting
        // line ends, and -purpose any lifts its default demand for an S/MIME signing certificate.
        const ProcessResult run = runProcess({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", path,
                                              "-CAfile", caCert, "-purpose", "any", "-out", (dir / "s.bin").string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
}

// Each part damages one thing and leaves the rest whole. The first two work on a fresh copy of the
// same openssl message, the third on an object signed here.
TEST_F(SignedDataTest, TamperedContentAttributeOrSignerCertificateFails) {
    const Octets message = opensslSign(kContent, {"-nodetach", "-signer", alice.certPath, "-inkey", alice.keyPath});
    // The content: one byte of it changed where it sits in the message.
    {
        Octets tampered = message;
        // The content is not streamed, so it sits in the message in one piece and can be found by
        // search. Flipping a bit of its first octet leaves every length as it was, which is why
        // the decode below still has to succeed.
        const auto at = std::search(tampered.begin(), tampered.end(), kContent.begin(), kContent.end());
        ASSERT_NE(at, tampered.end());
        *at ^= 0x01;
        CmsObject decoded;
        ASSERT_EQ(decode(tampered, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
        std::int32_t result = -1;
        const int rc = verifyAll(decoded.object, &result);
        // Either an error or a plain "not valid" is accepted here, but the result must be 0 in
        // both cases: a caller who reads only the result must not find the -1 it started with, or
        // a 1.
        EXPECT_TRUE(rc != 0 || result == 0);
        EXPECT_EQ(result, 0);
    }
    // A signed attribute: the signing time's last digit.
    {
        Octets tampered = message;
        const Octets signingTime = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05, 0x31};
        // The pattern ends with the SET tag, so the position after it is the SET's length. One
        // step passes that, two pass the time's tag and length, and 11 more reach the twelfth
        // digit. The replacement always differs from the old digit and leaves a valid time:
        // seconds 59 become 50, and 30 become 31.
        const auto at = std::search(tampered.begin(), tampered.end(), signingTime.begin(), signingTime.end());
        ASSERT_NE(at, tampered.end());
        // 31 len 17 len YYMMDDhhmmssZ: the seconds' last digit.
        auto digit = at + static_cast<std::ptrdiff_t>(signingTime.size()) + 1 + 2 + 11;
        *digit = *digit == '0' ? '1' : '0';
        CmsObject decoded;
        ASSERT_EQ(decode(tampered, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
        std::int32_t result = -1;
        // Unlike the content case, the return code must be 0: attributes that are well formed but
        // don't match the signature are an answer, not an error.
        ASSERT_EQ(verifyAll(decoded.object, &result), 0);
        EXPECT_EQ(result, 0);
    }
    // The signer's certificate replaced by bob's (the identifiers point at bob's, the signature is alice's).
    {
        CmsObject mine;
        signHere(mine, kContent, {&alice});
        std::int32_t result = -1;
        // Verified once before the swap, so that the failure afterwards can only come from the
        // other certificate.
        ASSERT_EQ(verifyAll(mine.object, &result), 0);
        EXPECT_EQ(result, 1);
        void* signer = nullptr;
        // The signer returned here is the message's own: what is set on it takes effect in the
        // next verifyAll, and it is not freed, unlike parts made with zi_cms_part_create.
        ASSERT_EQ(zi_cms_get_item(mine.object, 0, &signer), 0);
        // No path has been validated on this object, so the signature check uses the certificate
        // set here. SignatureIsCheckedWithTheHeadOfTheValidatedPath makes the same swap after a
        // path check and expects the opposite result.
        ASSERT_EQ(zi_cms_signer_part_set_info(signer, ZI_SIGNER_CERTIFICATE, 0, bob.cert), 0);
        ASSERT_EQ(verifyAll(mine.object, &result), 0);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(SignedDataTest, WhatWeSignVerifiesWithOpenssl) {
    struct Case {
        const char* name;
        std::vector<Signer*> signers;
        // Digest algorithm passed to signHere; 0 leaves the choice to the signer's key.
        std::int32_t digest;
        // True to leave the content out of the encoding; openssl then gets it through -content.
        bool detached;
    };
    const std::vector<Case> cases = {
        {"sha256 chosen from the key", {&alice}, 0, false},
        {"sha1", {&alice}, 64, false},
        {"sha384", {&alice}, 163, false},
        {"sha512", {&alice}, 164, false},
        {"detached", {&alice}, 0, true},
        {"two signers", {&alice, &bob}, 0, false},
    };
    const std::string contentPath = file("content.bin", kContent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmsObject mine;
        signHere(mine, kContent, c.signers, c.digest);
        // The object is signed with its content in either case; the flag affects what is written,
        // not what was signed.
        const Octets der = encodedSigned(mine.object, c.detached ? ZI_CMS_ENCODE_NO_CONTENT : 0);
        const std::string path = file("ours.der", der);
        // With the CA, and the signature alone (-noverify).
        for (const bool chain : {true, false}) {
            SCOPED_TRACE(chain ? "-CAfile" : "-noverify");
            std::vector<std::string> args = {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", path};
            // -noverify skips the certificate chain but still checks the signature. If the -CAfile
            // run fails and this one passes, the fault lies in the certificates or the path and
            // not in the signature.
            if (chain) args.insert(args.end(), {"-CAfile", caCert, "-purpose", "any"});
            else args.push_back("-noverify");
            if (c.detached) args.insert(args.end(), {"-content", contentPath});
            const std::string out = (dir / "verified.bin").string();
            args.insert(args.end(), {"-out", out});
            const ProcessResult run = runProcess(args);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            // An exit code of 0 says that the signature holds; comparing the output also shows
            // that openssl read the same content we signed.
            EXPECT_EQ(octetsOf(readFile(out)), kContent);
        }
    }
}

// The signed attributes we write, read by asn1crypto: contentType id-data and the SHA-256 of
// the content, in the order DER fixes for a SET OF, as openssl orders its own; and the signature
// over their DER verifies with python3-cryptography.
TEST_F(SignedDataTest, SignedAttributesMatchAnIndependentReading) {
    CmsObject mine;
    signHere(mine, kContent, {&alice});
    const std::string ours = file("ours.der", encodedSigned(mine.object));
    // openssl signs the same content with the same key and certificate, which gives the script an
    // attribute order to compare ours with.
    const std::string theirs =
        file("theirs.der", opensslSign(kContent, {"-nodetach", "-signer", alice.certPath, "-inkey", alice.keyPath}));
    // Each check is an assert or a call that raises, so "ok" is printed only if they all hold. DER
    // orders a SET OF by the encoded octets, hence the comparison with sorted(encoded). openssl
    // may add attributes that we don't write, so its list is first cut down to our types. In the
    // message the attributes carry the tag [0], but the signature is made over them as a SET OF;
    // the script therefore puts 0x31 in place of the first octet before verifying.
    const std::string script = R"PY(
import sys, hashlib
from asn1crypto import cms
from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding
content = open(sys.argv[3], 'rb').read()
def attrs(path):
    info = cms.ContentInfo.load(open(path, 'rb').read())
    sd = info['content']
    si = sd['signer_infos'][0]
    return sd, si
sd, si = attrs(sys.argv[1])
_, theirs = attrs(sys.argv[2])
types = [a['type'].dotted for a in si['signed_attrs']]
encoded = [a.dump() for a in si['signed_attrs']]
assert encoded == sorted(encoded), 'not in DER order'
their = [a['type'].dotted for a in theirs['signed_attrs']]
order = [t for t in their if t in types]
assert order == types, (order, types)
values = {a['type'].native: a['values'][0].native for a in si['signed_attrs']}
assert values['content_type'] == 'data', values
assert values['message_digest'] == hashlib.sha256(content).digest()
# New signers name themselves by subject key identifier: version 3 for both (RFC 5652, 5.1, 5.3).
assert sd['version'].native == 'v3', sd['version'].native
assert si['version'].native == 'v3'
cert = x509.load_der_x509_certificate(sd['certificates'][0].chosen.dump())
ski = cert.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest
assert si['sid'].chosen.native == ski
signed = si['signed_attrs'].dump()
signed = b'\x31' + signed[1:]
cert.public_key().verify(si['signature'].native, signed, padding.PKCS1v15(), hashes.SHA256())
print('ok')
)PY";
    // With -c, sys.argv[0] is "-c" itself, so our message is argv[1], openssl's is argv[2] and the
    // content is argv[3].
    const ProcessResult run = runProcess({kSystemPython, "-c", script, ours, theirs, file("content.bin", kContent)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(trimmed(run.out), "ok");
}

// The version of a SignedData: 1 for id-data (content type 0 or 1) with version-1 signers, 3
// for another content type or a signer identified by key identifier (RFC 5652, 5.1).
TEST_F(SignedDataTest, VersionTable) {
    struct Case {
        std::int32_t contentType;
        bool keyId;
        const char* expected;
    };
    const Case cases[] = {
        {0, false, "v1"}, {1, false, "v1"}, {0, true, "v3"}, {static_cast<std::int32_t>(ZI_CMS_TST_INFO), false, "v3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.contentType) + (c.keyId ? " key id" : ""));
        CmsObject mine;
        // Built step by step rather than with signHere, because the content type and the kind of
        // signer identifier have to be chosen before signing.
        ASSERT_EQ(zi_cms_ctx_new_content(ctx, ZI_CMS_SIGNED_DATA, nullptr, &mine.object), 0);
        ASSERT_EQ(zi_cms_signed_set_info(mine.object, ZI_SIGNED_INFO_CONTENT_TYPE, 0,
                                         const_cast<std::int32_t*>(&c.contentType)),
                  0);
        void* part = nullptr;
        ASSERT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_SIGNER, &part), 0);
        ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_CERTIFICATE, 0, alice.cert), 0);
        ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_PRIVATE_KEY, 0, alice.key), 0);
        // Set in both cases, also to 0: a new signer names itself by key identifier, which would
        // make the message version 3 and spoil the "v1" rows.
        std::int32_t keyId = c.keyId ? 1 : 0;
        ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_USE_KEY_ID, 0, &keyId), 0);
        ASSERT_EQ(zi_cms_signed_ctrl(mine.object, ZI_SIGNED_ADD_SIGNER, 0, part), 0);
        // Released right after it was added, before signing: the message must not depend on the
        // caller's handle to the part.
        static_cast<void>(zi_cms_signer_free(part));
        Z_CMS_BYTES bytes{0, static_cast<std::uint32_t>(kContent.size()), const_cast<std::uint8_t*>(kContent.data())};
        // The content has to be in place before ZI_SIGNED_SIGN, which signs over it.
        ASSERT_EQ(zi_cms_signed_set_info(mine.object, ZI_SIGNED_INFO_CONTENT, 0, &bytes), 0);
        ASSERT_EQ(zi_cms_signed_ctrl(mine.object, ZI_SIGNED_SIGN, 0, nullptr), 0);
        const std::string path = file("v.der", encodedSigned(mine.object));
        // Reads the version of the SignedData itself, not that of its signer.
        const ProcessResult run =
            runProcess({kSystemPython, "-c",
                        "import sys\nfrom asn1crypto import cms\n"
                        "print(cms.ContentInfo.load(open(sys.argv[1],'rb').read())['content']['version'].native)",
                        path});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(trimmed(run.out), c.expected);
    }
}

// A signer whose signed attributes carry a messageDigest but no contentType: never signed, and
// never verified over the bare content digest, although the signature is exactly that.
TEST_F(SignedDataTest, SignedAttributesWithoutContentTypeAreRefused) {
    // Starts from a message without attributes, whose signature is made directly over the content.
    // It verifies first, so the later refusal is due to the attributes put on it.
    const Octets message =
        opensslSign(kContent, {"-nodetach", "-noattr", "-signer", alice.certPath, "-inkey", alice.keyPath});
    CmsObject decoded;
    ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
    std::int32_t result = 0;
    ASSERT_EQ(verifyAll(decoded.object, &result), 0);
    ASSERT_EQ(result, 1);
    // [0] { Attribute { messageDigest, SET { OCTET STRING sha256(content) } } }
    const Octets digest = octetsOf(runOpenssl({"dgst", "-sha256", "-binary", file("c.bin", kContent)}));
    // The lengths written out below hold for a 32-octet digest and no other.
    ASSERT_EQ(digest.size(), 32u);
    // The lengths nest from the inside out: the digest takes 2 + 32 = 34 octets (0x22), the SET 2
    // + 34 = 36, the type 2 + 9 = 11, the Attribute's body 11 + 36 = 47 (0x2F), and the outer body
    // 2 + 47 = 49 (0x31). The 19 octets here and the 32 of the digest make the full 51.
    Octets attrs = {0xA0, 0x31, 0x30, 0x2F, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                    0xF7, 0x0D, 0x01, 0x09, 0x04, 0x31, 0x22, 0x04, 0x20};
    attrs.insert(attrs.end(), digest.begin(), digest.end());
    void* signer = nullptr;
    ASSERT_EQ(zi_cms_get_item(decoded.object, 0, &signer), 0);
    // Points into attrs and is used again for the second signer below, so attrs must stay
    // unchanged until then.
    ZI_SIGNER_BYTES der{static_cast<std::int32_t>(attrs.size()), attrs.data()};
    ASSERT_EQ(zi_cms_signer_part_set_info(signer, ZI_SIGNER_SIGNED_DER, 0, &der), 0);
    result = -1;
    // An error is required, not just result 0. A changed attribute gives return code 0 and result
    // 0; attributes without contentType must be turned down as malformed, and the result still has
    // to be written as 0.
    EXPECT_NE(verifyAll(decoded.object, &result), 0);
    EXPECT_EQ(result, 0);

    // Signing such a signer is refused too.
    void* part = nullptr;
    ASSERT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_SIGNER, &part), 0);
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_PRIVATE_KEY, 0, alice.key), 0);
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_SIGNED_DER, 0, &der), 0);
    // This part belongs to no message that could supply a content digest, so the digest is passed
    // with the signing call.
    const ZI_SIGNER_DIGEST_REC record{static_cast<std::int32_t>(digest.size()), digest.data()};
    // The key and a digest of the right length are both given, which leaves the attributes as the
    // reason for the refusal.
    EXPECT_EQ(zi_cms_signer_ctrl(part, ZI_SIGNER_SIGN, 0, const_cast<ZI_SIGNER_DIGEST_REC*>(&record)), Z_ERR_BAD_DATA);
    static_cast<void>(zi_cms_signer_free(part));
}

// Checks the rules a signer part applies by itself, before it belongs to any message.
TEST_F(SignedDataTest, SignerTables) {
    void* part = nullptr;
    ASSERT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_SIGNER, &part), 0);
    // Digest chosen from the key: SHA-256 for a 1024-bit key.
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_PRIVATE_KEY, 0, bob.key), 0);
    std::int32_t digest = 0;
    // No digest has been set at this point; the private key alone decides the answer.
    ASSERT_EQ(zi_cms_signer_part_get_info(part, ZI_SIGNER_DIGEST_ALG, &digest), 0);
    EXPECT_EQ(digest, 162);
    // A signature algorithm given as digest stores its digest (SHA-1 with RSA: SHA-1).
    std::int32_t sha1Rsa = 65;
    ASSERT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_DIGEST_ALG, 0, &sha1Rsa), 0);
    ASSERT_EQ(zi_cms_signer_part_get_info(part, ZI_SIGNER_DIGEST_ALG, &digest), 0);
    EXPECT_EQ(digest, 64);
    // Refused attribute types.
    std::uint8_t md[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
    std::uint8_t cs[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x06};
    std::uint8_t value[] = {1, 2, 3};
    Z_ATTR messageDigest{};
    messageDigest.type = md;
    messageDigest.typeLength = 9;
    messageDigest.valueTag = 4;
    messageDigest.value = value;
    messageDigest.valueLength = 3;
    // Copied after every field is filled in, so the two attributes differ in their type and
    // nothing else.
    Z_ATTR countersignature = messageDigest;
    countersignature.type = cs;
    // Each attribute is tried on the side where CMS forbids it: messageDigest must be signed, and
    // a countersignature must be unsigned.
    EXPECT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_ADD_UNSIGNED, 0, &messageDigest), Z_ERR_BAD_TYPE);
    EXPECT_EQ(zi_cms_signer_part_set_info(part, ZI_SIGNER_ADD_SIGNED, 0, &countersignature), Z_ERR_BAD_TYPE);
    // Without signed attributes there is no DER of them.
    ZI_SIGNER_BYTES der{};
    // Also shows that the refused countersignature left nothing behind among the signed
    // attributes.
    EXPECT_EQ(zi_cms_signer_part_get_info(part, ZI_SIGNER_SIGNED_DER, &der), Z_ERR_NOT_FOUND);
    static_cast<void>(zi_cms_signer_free(part));
}

// An EC signer (P-256, ECDSA with SHA-256) signed by openssl, with and without attributes.
TEST_F(SignedDataTest, OpensslEcSignerVerifies) {
    const std::string key = (dir / "ec.key").string(), cert = (dir / "ec.pem").string();
    const std::string csr = (dir / "ec.csr").string();
    // The certificate is issued by the fixture's CA and not self-signed, so that openssl can later
    // verify our message with -CAfile.
    static_cast<void>(runOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                  "-keyout", key, "-out", csr, "-subj", "/CN=ec signer"}));
    static_cast<void>(runOpenssl(
        {"x509", "-req", "-in", csr, "-CA", caCert, "-CAkey", caKey, "-CAcreateserial", "-out", cert, "-days", "2"}));
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-noattr"}}) {
        std::vector<std::string> args = {"-nodetach", "-signer", cert, "-inkey", key};
        args.insert(args.end(), extra.begin(), extra.end());
        const Octets message = opensslSign(kContent, args);
        CmsObject decoded;
        ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
        std::int32_t result = 0;
        ASSERT_EQ(verifyAll(decoded.object, &result), 0);
        EXPECT_EQ(result, 1);
        // ECDSA signatures normally differ from one signing to the next, so the comparison is with
        // the very message that was decoded, not with a second signing.
        EXPECT_EQ(hexOf(encodedSigned(decoded.object)), hexOf(message));
    }
    // The same key signing here; openssl verifies it against the CA.
    Z_PKEY_CTX* ecCtx = nullptr;
    ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_EC, &ecCtx), 0);
    Signer ec;
    ec.certPath = cert;
    // openssl keeps the key and certificate as PEM; both are converted to DER for the binary
    // import calls below.
    const Octets pkcs8 = octetsOf(runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-in", key, "-outform", "DER"}));
    const Octets certDer = octetsOf(runOpenssl({"x509", "-in", cert, "-outform", "DER"}));
    ASSERT_EQ(Z_PKEY_from_private_binary(ecCtx, nullptr, 0, Z_PKEY_EC, static_cast<std::uint32_t>(pkcs8.size()),
                                         pkcs8.data(), nullptr, &ec.key),
              0);
    ASSERT_EQ(Z_CERT_from_binary_mem(certs, nullptr, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(certDer.size()),
                                     certDer.data(), nullptr, &ec.cert),
              0);
    {
        // The inner scope ends the message's life before the certificate and key it was signed
        // with are released.
        CmsObject mine;
        signHere(mine, kContent, {&ec});
        const std::string path = file("ec-ours.der", encodedSigned(mine.object));
        const std::string out = (dir / "ec-verified.bin").string();
        const ProcessResult run = runProcess({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", path,
                                              "-CAfile", caCert, "-purpose", "any", "-out", out});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(octetsOf(readFile(out)), kContent);
    }
    // The key was made from ecCtx, so the context is released last.
    static_cast<void>(Z_CERT_free(ec.cert));
    static_cast<void>(Z_PKEY_free(ec.key));
    static_cast<void>(Z_PKEY_CTX_free(ecCtx));
}

// Validation leaves the caller's parameters as they were: the options it needs go on a copy.
TEST_F(SignedDataPathTest, ValidationWorksOnACopyOfTheCallersParameters) {
    const Octets message = opensslSign(kContent, {"-nodetach", "-signer", alice.certPath, "-inkey", alice.keyPath});
    CmsObject decoded;
    ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
    // The run's own copy gets the bits 0x300 added to its flags, as SignedDataStoreTest.cpp
    // checks. If they were set on params instead, the two values read here would differ.
    std::uint32_t before = 0, after = 0;
    ASSERT_EQ(zi_verify_params_get_flags(params, &before), 0);
    std::int32_t result = -1;
    ASSERT_EQ(verifyPaths(decoded.object, &result), 0);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(zi_verify_params_get_flags(params, &after), 0);
    EXPECT_EQ(after, before);
    // Twice: the context made the first time is run again.
    ASSERT_EQ(verifyPaths(decoded.object, &result), 0);
    EXPECT_EQ(result, 1);
    // A signature check after the path checks must still succeed on the same object; by then it
    // uses the certificate from the validated path.
    ASSERT_EQ(verifyAll(decoded.object, &result), 0);
    EXPECT_EQ(result, 1);
}

// An untrusted signer's path does not validate.
TEST_F(SignedDataPathTest, SignerOutsideTheTrustedCaFails) {
    const std::string key = (dir / "self.key").string(), cert = (dir / "self.pem").string();
    static_cast<void>(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                  "-subj", "/CN=self", "-days", "2"}));
    // The self-signed certificate travels in the message, so the signer's certificate is found;
    // what is missing is a trusted issuer for it.
    const Octets message = opensslSign(kContent, {"-nodetach", "-signer", cert, "-inkey", key});
    CmsObject decoded;
    ASSERT_EQ(decode(message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
    std::int32_t result = -1;
    const int rc = verifyPaths(decoded.object, &result);
    EXPECT_TRUE(rc != 0 || result == 0);
    // Required even if verifyPaths returns an error, so that a caller who looks at the result
    // alone does not take the path for valid.
    EXPECT_EQ(result, 0);
}

// A path check that finds no signer to check validates nothing: a certificates-only SignedData
// (openssl crl2pkcs7 -nocrl, no signers at all) and a signer that is not the message's both give
// result 0, whatever certificates the message carries.
TEST_F(SignedDataPathTest, NoSignerToCheckIsNoValidPath) {
    // Two PEM certificates one after the other, alice's and the CA's; crl2pkcs7 puts both in the
    // message.
    const std::string bundle = file("bundle.pem", octetsOf(readFile(alice.certPath) + readFile(caCert)));
    const Octets certsOnly = opensslOut({"crl2pkcs7", "-nocrl", "-certfile", bundle, "-outform", "DER"});
    const Octets signedOne = opensslSign(kContent, {"-nodetach", "-signer", alice.certPath, "-inkey", alice.keyPath});
    CmsObject other;
    signHere(other, kContent, {&bob});
    void* stranger = nullptr;
    // The stranger belongs to other, which therefore has to outlive the loop that uses it.
    ASSERT_EQ(zi_cms_get_item(other.object, 0, &stranger), 0);
    struct Case {
        const char* name;
        const Octets* message;
        void* signer;  // null: every signer
    };
    for (const Case& c :
         {Case{"certificates only", &certsOnly, nullptr}, Case{"another message's signer", &signedOne, stranger}}) {
        SCOPED_TRACE(c.name);
        CmsObject decoded;
        ASSERT_EQ(decode(*c.message, 0, ZI_CMS_INPUT_CONTENT_INFO, decoded), 0);
        std::int32_t count = 0;
        ASSERT_EQ(zi_cms_signed_get_info(decoded.object, ZI_SIGNED_INFO_CERT_COUNT, &count), 0);
        // Makes sure that certificates are present, so that result 0 comes from having no signer
        // to check and not from an empty message.
        EXPECT_GT(count, 0);
        std::int32_t result = -1;
        // The record is filled in by hand because a single signer has to be named here; a null
        // signer asks for all of them.
        ZI_CMS_VERIFY_PATH record{store, params, c.signer, &result};
        const int rc = zi_cms_signed_ctrl(decoded.object, ZI_SIGNED_VERIFY_PATH, 0, &record);
        EXPECT_TRUE(rc != 0 || result == 0) << rc;
        EXPECT_EQ(result, 0);
    }
}

// Once a signer's path is validated, its signature is checked with the certificate at the head
// of that path, not with another certificate the signer was given since.
TEST_F(SignedDataPathTest, SignatureIsCheckedWithTheHeadOfTheValidatedPath) {
    CmsObject mine;
    signHere(mine, kContent, {&alice});
    std::int32_t result = -1;
    // This call has to come before the certificate is replaced: it fixes alice's certificate as
    // the head of the path.
    ASSERT_EQ(verifyPaths(mine.object, &result), 0);
    ASSERT_EQ(result, 1);
    void* signer = nullptr;
    ASSERT_EQ(zi_cms_get_item(mine.object, 0, &signer), 0);
    // Without the validated path this swap makes the check fail, as the tampering test above
    // shows. Here the result stays 1, because alice's signature is still checked with alice's
    // certificate.
    ASSERT_EQ(zi_cms_signer_part_set_info(signer, ZI_SIGNER_CERTIFICATE, 0, bob.cert), 0);
    ASSERT_EQ(verifyAll(mine.object, &result), 0);
    EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace zel::test
