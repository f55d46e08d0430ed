// Attribute certificates built by asn1crypto and signed by openssl dgst: they decode to their
// fields, write back byte for byte, verify, and what we sign again asn1crypto parses.

#include "CertFixture.h"

#include <sstream>

namespace zel::test {
namespace {

// Writes info.der (the AttributeCertificateInfo) and prints its fields; then, given the
// signature, the whole attribute certificate.
const char* kBuildInfo = R"PY(
import sys
from asn1crypto import x509, cms, core
name = x509.Name.build({"common_name": "Holder CA", "organization_name": "Zel"})
issuer = x509.Name.build({"common_name": "AA"})
info = cms.AttributeCertificateInfoV2({
    "version": "v2",
    "holder": {"base_certificate_id": {"issuer": [x509.GeneralName(name="directory_name", value=name)],
                                       "serial": 4660}},
    "issuer": cms.AttCertIssuer(name="v2_form", value={
        "issuer_name": [x509.GeneralName(name="directory_name", value=issuer)]}),
    "signature": {"algorithm": "sha256_rsa", "parameters": core.Null()},
    "serial_number": 77,
    "att_cert_validity_period": {"not_before_time": core.GeneralizedTime.load(bytes.fromhex("180f32303236303130313030303030305a")),
                                 "not_after_time": core.GeneralizedTime.load(bytes.fromhex("180f32303531303130313030303030305a"))},
    "attributes": [{"type": "role", "values": [{"role_name": x509.GeneralName(name="uniform_resource_identifier", value="urn:role:admin")}]},
                   {"type": "role", "values": [{"role_name": x509.GeneralName(name="uniform_resource_identifier", value="urn:role:audit")}]}],
})
open(sys.argv[1], "wb").write(info.dump())
print(name.dump().hex(), issuer.dump().hex())
)PY";

// Takes info.der, the raw signature and the output path. It loads the saved info and does not
// rebuild it, so the octets openssl signed are the ones that end up inside the certificate.
const char* kAssemble = R"PY(
import sys
from asn1crypto import cms
info = cms.AttributeCertificateInfoV2.load(open(sys.argv[1], "rb").read())
signature = open(sys.argv[2], "rb").read()
cert = cms.AttributeCertificateV2({"ac_info": info, "signature_algorithm": {"algorithm": "sha256_rsa"},
                                   "signature": signature})
open(sys.argv[3], "wb").write(cert.dump())
)PY";

// Prints one line of four words: the serial number, the attribute count, the type of the first
// attribute and the signature algorithm. The test compares that line whole, so a change to the
// print needs the same change there.
const char* kParse = R"PY(
import sys
from asn1crypto import cms
cert = cms.AttributeCertificateV2.load(open(sys.argv[1], "rb").read())
info = cert["ac_info"]
print(int(info["serial_number"]), len(info["attributes"]), info["attributes"][0]["type"].native,
      cert["signature_algorithm"]["algorithm"].native)
)PY";

class CertAttributeTest : public CertTest {};

// The certificate is made in three steps that must keep this order: Python writes the info,
// openssl signs that file, and Python joins the two. Only then does our code decode it, check it,
// extend it and sign it again.
TEST_F(CertAttributeTest, BuiltBySomeoneElseDecodesVerifiesAndComesBack) {
    TempDir dir;
    // One RSA key plays the signer throughout: key.pem signs for openssl and later for us, and
    // cert.der supplies the public key for both verifications.
    makeSelfSigned(dir, "rsa:2048", "sha256");
    const ProcessResult built = runProcess({kSystemPython, "-c", kBuildInfo, (dir / "info.der").string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    std::istringstream names(built.out);
    std::string holderHex, issuerHex;
    // The order matches the script's print: the holder's name first, then the issuer's, both as
    // the hex of the complete DER name.
    names >> holderHex >> issuerHex;
    // dgst hashes info.der and signs the digest with the RSA key using PKCS #1 v1.5 padding, which
    // is the scheme the sha256_rsa identifier names.
    runOpenssl({"dgst", "-sha256", "-sign", (dir / "key.pem").string(), "-out", (dir / "signature.bin").string(),
                (dir / "info.der").string()});
    const ProcessResult assembled = runProcess({kSystemPython, "-c", kAssemble, (dir / "info.der").string(),
                                                (dir / "signature.bin").string(), (dir / "ac.der").string()});
    ASSERT_EQ(assembled.exitCode, 0) << assembled.err;
    const Bytes der = fileBytes(dir / "ac.der");
    Bytes padded = der;
    // One octet beyond the value shows that decoding stops at the declared length: consumed must
    // be the size of der, not of padded.
    padded.push_back(0);
    ZEL::UniquePtr<Z_CERT> ac;
    std::uint32_t consumed = 0;
    ASSERT_EQ(decode(padded, ac, Z_CERT_TYPE_ATTRIBUTE, &consumed), 0);
    EXPECT_EQ(consumed, der.size());
    EXPECT_EQ(encoded(ac.get()), der);
    // The signature covers exactly these octets, so the info must come back as it was signed,
    // outer header included.
    EXPECT_EQ(typedInfo(ac.get(), Z_CERT_INFO_TO_BE_SIGNED), fileBytes(dir / "info.der"));
    EXPECT_EQ(toHex(typedInfo(ac.get(), Z_CERT_INFO_HOLDER_ISSUER)), holderHex);
    EXPECT_EQ(toHex(typedInfo(ac.get(), Z_CERT_INFO_ISSUER)), issuerHex);
    Z_DATA serial{};
    ASSERT_EQ(Z_CERT_get_info(ac.get(), Z_CERT_INFO_SERIAL, &serial), 0);
    // The serial comes back as bare content octets: 77 is 0x4d, and the holder's 4660 below is
    // 0x1234.
    EXPECT_EQ(toHex(serial.data, serial.length), "4d");
    ASSERT_EQ(Z_CERT_get_info(ac.get(), Z_CERT_INFO_HOLDER_SERIAL, &serial), 0);
    EXPECT_EQ(toHex(serial.data, serial.length), "1234");
    EXPECT_EQ(asText(typedInfo(ac.get(), Z_CERT_INFO_NOT_AFTER)), "20510101000000Z");
    std::int32_t count = 0;
    ASSERT_EQ(Z_CERT_get_info(ac.get(), Z_CERT_INFO_ATTRIBUTE_COUNT, &count), 0);
    EXPECT_EQ(count, 2);
    std::int32_t version = 0;
    ASSERT_EQ(Z_CERT_get_info(ac.get(), Z_CERT_INFO_VERSION, &version), 0);
    // Versions count from one here, while the encoding counts from zero: v2 is stored as the
    // integer 1 and read as 2.
    EXPECT_EQ(version, 2);

    // The signature openssl made verifies with the signer's key.
    ZEL::UniquePtr<Z_CERT> signer;
    ASSERT_EQ(decode(fileBytes(dir / "cert.der"), signer), 0);
    ZEL::UniquePtr<Z_PKEY> publicKey;
    ASSERT_EQ(Z_CERT_get_public_key(signer.get(), nullptr, 0, publicKey.out()), 0);
    // Starting from -1, a call that returned 0 without setting the result could not pass for a
    // good signature.
    std::int32_t valid = -1;
    ASSERT_EQ(Z_CERT_verify_signature(ac.get(), publicKey.get(), &valid), 0);
    EXPECT_EQ(valid, 1);

    // A third attribute added and the certificate signed again: asn1crypto reads it.
    const Bytes clearance = fromHex("3012060355040c310b0c09636c656172616e6365");
    // The cast is needed because the struct's data pointer is not const.
    Z_CERT_ATTRIBUTE added{-1, const_cast<std::uint8_t*>(clearance.data()), static_cast<std::uint32_t>(clearance.size())};
    ASSERT_EQ(Z_CERT_set_info(ac.get(), Z_CERT_INFO_ATTRIBUTE, &added), 0);
    ZEL::UniquePtr<Z_PKEY> privateKeyHolder;
    privateKey(dir / "key.pem", privateKeyHolder);
    // The new attribute is part of the signed info, so openssl's signature no longer fits and the
    // certificate has to be signed again before it is written out.
    ASSERT_EQ(Z_CERT_sign(ac.get(), privateKeyHolder.get(), 130), 0);
    writeFile(dir / "ours.der", asText(encoded(ac.get())));
    const ProcessResult parsed = runProcess({kSystemPython, "-c", kParse, (dir / "ours.der").string()});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    // The serial is still 77, the two attributes have become three, and the first is still a role,
    // so the added one did not go in front.
    EXPECT_EQ(parsed.out, "77 3 role sha256_rsa\n");
    // The variable still holds 1 from the first verification, so it is reset to keep a stale
    // result from passing.
    valid = -1;
    ASSERT_EQ(Z_CERT_verify_signature(ac.get(), publicKey.get(), &valid), 0);
    EXPECT_EQ(valid, 1);
}

}  // namespace
}  // namespace zel::test
