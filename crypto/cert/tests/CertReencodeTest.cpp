// Rebuilding changed certificates, requests and attribute certificates: each kind finds its own
// re-encoding, and what is rebuilt and signed again reads back in openssl, Python's cryptography
// and asn1crypto with the values that were set.

#include "CertFixture.h"

#include "cert/cert_internal.h"
#include "cert/names/cert_name.h"
#include "cert/codec/cert_reencode.h"
#include "dispatch/providers.h"
#include "dispatch/res_item.h"
#include "z_alg.h"

#include <sstream>

namespace zel::test {
namespace {

// The subject (RFC 4514), the public key (SubjectPublicKeyInfo hex) and whether the signature
// verifies with the given public key, as Python's cryptography reads a certificate or request.
const char* kReadBack = R"PY(
import sys
from cryptography import x509
from cryptography.hazmat.primitives.serialization import load_pem_public_key, Encoding, PublicFormat
from cryptography.hazmat.primitives.asymmetric import padding
data = open(sys.argv[1], "rb").read()
request = sys.argv[3] == "1"
obj = x509.load_der_x509_csr(data) if request else x509.load_der_x509_certificate(data)
signer = load_pem_public_key(open(sys.argv[2], "rb").read())
tbs = obj.tbs_certrequest_bytes if request else obj.tbs_certificate_bytes
try:
    signer.verify(obj.signature, tbs, padding.PKCS1v15(), obj.signature_hash_algorithm)
    verdict = "good"
except Exception:
    verdict = "bad"
print(obj.subject.rfc4514_string())
print(obj.public_key().public_bytes(Encoding.DER, PublicFormat.SubjectPublicKeyInfo).hex())
print(verdict)
)PY";

std::vector<std::string> readBack(const std::filesystem::path& der, const std::filesystem::path& signer,
                                  bool request) {
    const ProcessResult r =
        runProcess({kSystemPython, "-c", kReadBack, der.string(), signer.string(), request ? "1" : "0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

class CertReencodeTest : public CertTest {
protected:
    // The public key of another openssl key, as a key object and as openssl's SPKI DER hex.
    void otherKey(const TempDir& dir, ZEL::UniquePtr<Z_PKEY>& key, std::string* spkiHex) {
        makeSelfSigned(dir, "rsa:2048", "sha256");
        ZEL::UniquePtr<Z_CERT> other;
        ASSERT_EQ(decode(fileBytes(dir / "cert.der"), other), 0);
        ASSERT_EQ(Z_CERT_get_public_key(other.get(), nullptr, 0, key.out()), 0);
        *spkiHex = toHex(asBytes(runOpenssl({"pkey", "-in", (dir / "key.pem").string(), "-pubout", "-outform",
                                             "DER"})));
    }
    void setSubject(Z_CERT* cert, const std::string& text) {
        ZEL::UniquePtr<Z_CERT_NAME> subject;
        ASSERT_EQ(zi_cert_name_from_text(ctx, nullptr, text.c_str(), subject.out()), 0);
        ASSERT_EQ(Z_CERT_set_info(cert, Z_CERT_INFO_SUBJECT_NAME, subject.get()), 0);
    }
};

TEST_F(CertReencodeTest, EveryKindFindsItsOwnReencoding) {
    struct Case {
        std::int32_t type;
        const ZI_CERT_METHOD* expected;
    };
    for (const Case& c : {Case{Z_CERT_TYPE_X509, zi_cert_reencode_x509()},
                          Case{Z_CERT_TYPE_ATTRIBUTE, zi_cert_reencode_attribute()},
                          Case{Z_CERT_TYPE_REQUEST, zi_cert_reencode_request()}}) {
        SCOPED_TRACE(c.type);
        const void* found = nullptr;
        ASSERT_EQ(zi_cert_ctx_get_method(ctx, ZI_CERT_M_REENCODE, c.type, &found), 0);
        EXPECT_EQ(found, c.expected);
        for (int op = 0; op < 3; ++op) EXPECT_NE(zi_cert_op<ZI_SLOT>(found, op), nullptr);
    }
    // Each kind encodes its own to-be-signed part.
    EXPECT_NE(zi_cert_reencode_x509()->helper, zi_cert_reencode_attribute()->helper);
    EXPECT_NE(zi_cert_reencode_x509()->helper, zi_cert_reencode_request()->helper);
}

// A decoded certificate given a new subject and public key and signed again: Python reads the
// new subject and key, and the signature verifies with the signer's key.
TEST_F(CertReencodeTest, CertificateTakesNewSubjectAndKey) {
    TempDir dir;
    TempDir otherDir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    runOpenssl({"pkey", "-in", (dir / "key.pem").string(), "-pubout", "-out", (dir / "pub.pem").string()});
    ZEL::UniquePtr<Z_PKEY> newKey;
    std::string newKeyHex;
    otherKey(otherDir, newKey, &newKeyHex);
    ZEL::UniquePtr<Z_PKEY> signer;
    privateKey(dir / "key.pem", signer);

    ZEL::UniquePtr<Z_CERT> holder;
    ASSERT_EQ(decode(fileBytes(dir / "cert.der"), holder), 0);
    setSubject(holder.get(), "CN=Rebuilt,O=Zel,C=US");
    ASSERT_EQ(Z_CERT_set_info(holder.get(), Z_CERT_INFO_PKEY, newKey.get()), 0);
    // Changed and not yet signed: the signature is gone.
    int status = 0;
    typedInfo(holder.get(), Z_CERT_INFO_SIGNATURE, &status);
    EXPECT_EQ(status, Z_ERR_NOT_FOUND);
    ASSERT_EQ(Z_CERT_sign(holder.get(), signer.get(), Z_ALG_SHA256_RSA), 0);
    const Bytes der = encoded(holder.get());
    writeFile(dir / "rebuilt.der", asText(der));
    EXPECT_EQ(readBack(dir / "rebuilt.der", dir / "pub.pem", false),
              (std::vector<std::string>{"CN=Rebuilt,O=Zel,C=US", newKeyHex, "good"}));
    // The length query answers the bytes written.
    std::uint32_t length = 0;
    ASSERT_EQ(Z_CERT_to_binary(holder.get(), 0, nullptr, &length), 0);
    EXPECT_EQ(length, der.size());
}

// The unique identifiers travel as [1] and [2] IMPLICIT BIT STRING: certificates holding one,
// given a new subject, signed again and written, read back in asn1crypto with the same
// identifiers (and the new subject), and openssl reads them.
TEST_F(CertReencodeTest, UniqueIdentifiersKeepTheirContextTags) {
    const char* kUniqueIds = R"PY(
import sys
from asn1crypto import x509
t = x509.Certificate.load(open(sys.argv[1], "rb").read())["tbs_certificate"]
def uid(v):
    return "-" if v.native is None else v.contents.hex()
print(uid(t["issuer_unique_id"]), uid(t["subject_unique_id"]), t["subject"].human_friendly)
)PY";
    auto uniqueIds = [&](const std::filesystem::path& der) {
        const ProcessResult r = runProcess({kSystemPython, "-c", kUniqueIds, der.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    TempDir dir;
    runOpenssl(
        {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", (dir / "key.pem").string()});
    ZEL::UniquePtr<Z_PKEY> signer;
    privateKey(dir / "key.pem", signer);
    for (const char* file : {"x509/PKITS_data/certs/UIDCACert.crt", "x509/PKITS_data/certs/ValidNameUIDsTest6EE.crt"}) {
        SCOPED_TRACE(file);
        const std::string original = uniqueIds(vectorsRoot() / file);
        ASSERT_NE(original.rfind("- -", 0), 0u) << "the file holds no unique identifier";
        ZEL::UniquePtr<Z_CERT> holder;
        ASSERT_EQ(decode(fileBytes(vectorsRoot() / file), holder), 0);
        setSubject(holder.get(), "CN=Rebuilt,O=Zel,C=US");
        ASSERT_EQ(Z_CERT_sign(holder.get(), signer.get(), Z_ALG_SHA256_RSA), 0);
        const Bytes der = encoded(holder.get());
        writeFile(dir / "rebuilt.der", asText(der));
        const std::string rebuilt = uniqueIds(dir / "rebuilt.der");
        EXPECT_EQ(rebuilt.substr(0, rebuilt.find(' ', rebuilt.find(' ') + 1)),
                  original.substr(0, original.find(' ', original.find(' ') + 1)));
        EXPECT_NE(rebuilt.find("Common Name: Rebuilt"), std::string::npos) << rebuilt;
        const ProcessResult read = runProcess(
            {"openssl", "x509", "-inform", "DER", "-in", (dir / "rebuilt.der").string(), "-noout", "-subject"});
        EXPECT_EQ(read.exitCode, 0) << read.err;
    }
}

// A request given a new subject and the key it is then signed with passes openssl req -verify.
TEST_F(CertReencodeTest, RequestTakesNewSubjectAndKey) {
    TempDir dir;
    TempDir otherDir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    runOpenssl({"req", "-new", "-key", (dir / "key.pem").string(), "-subj", "/CN=old", "-outform", "DER", "-out",
                (dir / "req.der").string()});
    ZEL::UniquePtr<Z_PKEY> newKey;
    std::string newKeyHex;
    otherKey(otherDir, newKey, &newKeyHex);
    runOpenssl({"pkey", "-in", (otherDir / "key.pem").string(), "-pubout", "-out", (otherDir / "pub.pem").string()});
    ZEL::UniquePtr<Z_PKEY> newSigner;
    privateKey(otherDir / "key.pem", newSigner);

    ZEL::UniquePtr<Z_CERT> holder;
    ASSERT_EQ(decode(fileBytes(dir / "req.der"), holder, Z_CERT_TYPE_REQUEST), 0);
    setSubject(holder.get(), "CN=new request,OU=Tokens");
    ASSERT_EQ(Z_CERT_set_info(holder.get(), Z_CERT_INFO_PKEY, newKey.get()), 0);
    ASSERT_EQ(Z_CERT_sign(holder.get(), newSigner.get(), Z_ALG_SHA256_RSA), 0);
    writeFile(dir / "rebuilt.der", asText(encoded(holder.get())));
    const ProcessResult verified =
        runProcess({"openssl", "req", "-verify", "-noout", "-inform", "DER", "-in", (dir / "rebuilt.der").string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(readBack(dir / "rebuilt.der", otherDir / "pub.pem", true),
              (std::vector<std::string>{"CN=new request,OU=Tokens", newKeyHex, "good"}));
}

// An attribute certificate whose holder is an objectDigestInfo, built by asn1crypto.
const char* kBuildDigestHolder = R"PY(
import sys
from asn1crypto import x509, cms, core, algos
issuer = x509.Name.build({"common_name": "AA"})
info = cms.AttributeCertificateInfoV2({
    "version": "v2",
    "holder": {"object_digest_info": {"digested_object_type": "public_key",
                                      "digest_algorithm": {"algorithm": "sha1"},
                                      "object_digest": core.OctetBitString(bytes(range(20)))}},
    "issuer": cms.AttCertIssuer(name="v2_form", value={
        "issuer_name": [x509.GeneralName(name="directory_name", value=issuer)]}),
    "signature": {"algorithm": "sha256_rsa", "parameters": core.Null()},
    "serial_number": 9,
    "att_cert_validity_period": {"not_before_time": core.GeneralizedTime.load(bytes.fromhex("180f32303236303130313030303030305a")),
                                 "not_after_time": core.GeneralizedTime.load(bytes.fromhex("180f32303330303130313030303030305a"))},
    "attributes": [{"type": "role", "values": [{"role_name": x509.GeneralName(name="uniform_resource_identifier", value="urn:role:one")}]}],
})
cert = cms.AttributeCertificateV2({"ac_info": info, "signature_algorithm": {"algorithm": "sha256_rsa"},
                                   "signature": core.OctetBitString(b"\x00" * 256)})
open(sys.argv[1], "wb").write(cert.dump())
)PY";

// The holder's digest fields, the attribute count and whether the signature verifies.
const char* kReadDigestHolder = R"PY(
import sys
from asn1crypto import cms
from cryptography.hazmat.primitives.serialization import load_pem_public_key
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives import hashes
cert = cms.AttributeCertificateV2.load(open(sys.argv[1], "rb").read())
info = cert["ac_info"]
digest = info["holder"]["object_digest_info"]
key = load_pem_public_key(open(sys.argv[2], "rb").read())
try:
    key.verify(cert["signature"].native, info.dump(), padding.PKCS1v15(), hashes.SHA256())
    verdict = "good"
except Exception:
    verdict = "bad"
print(digest["digested_object_type"].native, digest["digest_algorithm"]["algorithm"].dotted,
      len(info["attributes"]), info["attributes"][1]["type"].dotted, verdict)
)PY";

TEST_F(CertReencodeTest, AttributeCertificateWritesItsDigestHolderAndAttributes) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    runOpenssl({"pkey", "-in", (dir / "key.pem").string(), "-pubout", "-out", (dir / "pub.pem").string()});
    const ProcessResult built = runProcess({kSystemPython, "-c", kBuildDigestHolder, (dir / "ac.der").string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ZEL::UniquePtr<Z_CERT> ac;
    ASSERT_EQ(decode(fileBytes(dir / "ac.der"), ac, Z_CERT_TYPE_ATTRIBUTE), 0);
    std::int32_t value = 0;
    ASSERT_EQ(Z_CERT_get_info(ac.get(), Z_CERT_INFO_DIGEST_ALG, &value), 0);
    EXPECT_EQ(value, 64);

    // The holder's type becomes publicKeyCert (1), its digest SHA-256 (162), and one attribute
    // is added.
    std::int32_t objectType = 1;
    ASSERT_EQ(Z_CERT_set_info(ac.get(), Z_CERT_INFO_DIGESTED_TYPE_NUMBER, &objectType), 0);
    std::int32_t digest = 162;
    ASSERT_EQ(Z_CERT_set_info(ac.get(), Z_CERT_INFO_DIGEST_ALG, &digest), 0);
    const Bytes clearance = fromHex("3012060355040c310b0c09636c656172616e6365");  // title "clearance"
    Z_CERT_ATTRIBUTE added{-1, const_cast<std::uint8_t*>(clearance.data()),
                           static_cast<std::uint32_t>(clearance.size())};
    ASSERT_EQ(Z_CERT_set_info(ac.get(), Z_CERT_INFO_ATTRIBUTE, &added), 0);
    ZEL::UniquePtr<Z_PKEY> signer;
    privateKey(dir / "key.pem", signer);
    ASSERT_EQ(Z_CERT_sign(ac.get(), signer.get(), Z_ALG_SHA256_RSA), 0);
    writeFile(dir / "ours.der", asText(encoded(ac.get())));
    const ProcessResult parsed =
        runProcess({kSystemPython, "-c", kReadDigestHolder, (dir / "ours.der").string(), (dir / "pub.pem").string()});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "public_key_cert 2.16.840.1.101.3.4.2.1 2 2.5.4.12 good\n");
}

// A digest id outside the table, or a digested object type beyond one octet, cannot be written:
// the object keeps the fields it last rebuilt, and is rebuilt the same once the value is mended.
TEST_F(CertReencodeTest, UnwritableHolderValuesLeaveTheObjectAsItWas) {
    TempDir dir;
    const ProcessResult built = runProcess({kSystemPython, "-c", kBuildDigestHolder, (dir / "ac.der").string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ZEL::UniquePtr<Z_CERT> ac;
    ASSERT_EQ(decode(fileBytes(dir / "ac.der"), ac, Z_CERT_TYPE_ATTRIBUTE), 0);
    // The to-be-signed part the object holds, read without rebuilding it.
    auto heldBody = [&ac]() {
        const Z_ITEM* held = zi_cert_field(ac.get(), Z_CERT_INFO_TO_BE_SIGNED);
        return held != nullptr ? Bytes(held->data, held->data + held->length) : Bytes();
    };
    constexpr std::int32_t kNotADigest = 7;  // a signature algorithm's id, not a digest's
    struct Case {
        std::int32_t id;
        std::int32_t bad;
        std::int32_t good;
        int status;
    };
    for (const Case& c : {Case{Z_CERT_INFO_DIGEST_ALG, kNotADigest, 64, Z_ERR_FAILED},
                          Case{Z_CERT_INFO_DIGESTED_TYPE_NUMBER, 300, 0, Z_ERR_BAD_VALUE}}) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(Z_CERT_set_info(ac.get(), c.id, const_cast<std::int32_t*>(&c.good)), 0);
        int status = -1;
        const Bytes body = typedInfo(ac.get(), Z_CERT_INFO_TO_BE_SIGNED, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(Z_CERT_set_info(ac.get(), c.id, const_cast<std::int32_t*>(&c.bad)), 0);
        typedInfo(ac.get(), Z_CERT_INFO_TO_BE_SIGNED, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(heldBody(), body);
        ASSERT_EQ(Z_CERT_set_info(ac.get(), c.id, const_cast<std::int32_t*>(&c.good)), 0);
        EXPECT_EQ(typedInfo(ac.get(), Z_CERT_INFO_TO_BE_SIGNED, &status), body);
        EXPECT_EQ(status, 0);
    }
}

// A kind whose re-encoding record has no entry has nothing to rebuild: reading the encoding
// succeeds with the fields as they stand. A record with an entry but no encoder cannot rebuild.
TEST(CertReencodeOverrideTest, EmptyEntryCountsAsSuccessMissingEncoderDoesNot) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    const Bytes der = fileBytes(dir / "cert.der");
    static const ZI_CERT_METHOD kEmpty{ZI_METHOD_HEADER_V1, nullptr, nullptr, nullptr};
    static const ZI_CERT_METHOD kNoEncoder{ZI_METHOD_HEADER_V1, zi_cert_reencode_x509()->entry, nullptr,
                                           zi_cert_reencode_x509()->helper2};
    struct Case {
        const ZI_CERT_METHOD* record;
        int status;
    };
    for (const Case& c : {Case{&kEmpty, 0}, Case{&kNoEncoder, Z_ERR_NOT_AVAILABLE}}) {
        // The override stands before the default list, so certificates find it first.
        const Z_RES_ITEM override{ZI_RES_CERT, ZI_CERT_M_REENCODE, ZI_CERT_BIT_X509, &ZI_PROVIDER_DEFAULT,
                                  zi_res_get_plain, nullptr, c.record};
        std::vector<const Z_RES_ITEM*> list = {&override};
        for (Z_RES_LIST item = Z_RES_LIST_get_default(); *item != nullptr; ++item) list.push_back(*item);
        list.push_back(nullptr);
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        Z_LIB_CTX* lib = nullptr;
        Z_CERT_CTX* ctx = nullptr;
        ASSERT_EQ(Z_LIB_CTX_new(list.data(), 0, &lib), 0);
        ASSERT_EQ(Z_CERT_CTX_new(lib, 0, 0, &ctx), 0);
        {
            ZEL::UniquePtr<Z_CERT> holder;
            std::uint32_t used = 0;
            ASSERT_EQ(Z_CERT_from_binary(ctx, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(der.size()), der.data(),
                                         &used, holder.out()),
                      0);
            const Bytes body = typedInfo(holder.get(), Z_CERT_INFO_TO_BE_SIGNED);
            std::int32_t version = 1;
            ASSERT_EQ(Z_CERT_set_info(holder.get(), Z_CERT_INFO_VERSION, &version), 0);
            int status = -1;
            const Bytes after = typedInfo(holder.get(), Z_CERT_INFO_TO_BE_SIGNED, &status);
            EXPECT_EQ(status, c.status);
            if (c.status == 0) {
                EXPECT_EQ(after, body);
            }
        }
        static_cast<void>(Z_CERT_CTX_free(ctx));
        static_cast<void>(Z_LIB_CTX_free(lib));
        Z_GLOBAL_cleanup();
    }
}

}  // namespace
}  // namespace zel::test
