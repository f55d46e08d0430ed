// Certificates signed with md2WithRSAEncryption. Neither openssl nor Python's cryptography
// digests with MD2 any more, so nettle digests the to-be-signed bytes, Python builds the
// DigestInfo from the MD2 prefix of PKCS #1 (RFC 8017, section 9.2), and openssl's raw PKCS #1
// v1.5 signature operations sign and check that DigestInfo.

#include "CertFixture.h"

#include "z_alg.h"

#include <nettle/md2.h>

#include <algorithm>


namespace zel::test {
namespace {

// Modes of one Python helper over asn1crypto:
//   split CERT TBS SIG: writes the to-be-signed bytes and the signature, prints the DER of
//     both algorithm identifiers;
//   digestinfo MD2HEX OUT: writes the DigestInfo of an MD2 digest;
//   md2tbs CERT TBS: writes the certificate's to-be-signed part naming md2WithRSAEncryption;
//   assemble TBS SIG OUT: writes the certificate of that part and signature.
const char* kHelper = R"PY(
import sys
from asn1crypto import x509, core
MD2_PREFIX = bytes.fromhex("3020300c06082a864886f70d020205000410")
MD2_RSA = "1.2.840.113549.1.1.2"
mode = sys.argv[1]
if mode == "split":
    cert = x509.Certificate.load(open(sys.argv[2], "rb").read())
    tbs = cert["tbs_certificate"]
    open(sys.argv[3], "wb").write(tbs.dump())
    open(sys.argv[4], "wb").write(cert["signature_value"].native)
    print(cert["signature_algorithm"].dump().hex(), tbs["signature"].dump().hex())
elif mode == "digestinfo":
    open(sys.argv[3], "wb").write(MD2_PREFIX + bytes.fromhex(sys.argv[2]))
elif mode == "md2tbs":
    cert = x509.Certificate.load(open(sys.argv[2], "rb").read())
    tbs = cert["tbs_certificate"].copy()
    tbs["signature"] = {"algorithm": MD2_RSA, "parameters": core.Null()}
    open(sys.argv[3], "wb").write(tbs.dump(force=True))
elif mode == "assemble":
    tbs = x509.TbsCertificate.load(open(sys.argv[2], "rb").read())
    cert = x509.Certificate({"tbs_certificate": tbs,
                             "signature_algorithm": {"algorithm": MD2_RSA, "parameters": core.Null()},
                             "signature_value": open(sys.argv[3], "rb").read()})
    open(sys.argv[4], "wb").write(cert.dump())
)PY";

std::string helper(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kSystemPython, "-c", kHelper};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string md2Hex(const Bytes& data) {
    md2_ctx ctx;
    md2_init(&ctx);
    md2_update(&ctx, data.size(), data.data());
    std::uint8_t digest[MD2_DIGEST_SIZE];
    md2_digest(&ctx, sizeof digest, digest);
    return toHex(digest, sizeof digest);
}

// The DigestInfo of the file's MD2 digest, written to `out`.
void writeDigestInfo(const std::filesystem::path& signedBytes, const std::filesystem::path& out) {
    helper({"digestinfo", md2Hex(fileBytes(signedBytes)), out.string()});
}

bool opensslVerifiesRaw(const TempDir& dir, const std::filesystem::path& digestInfo,
                        const std::filesystem::path& signature) {
    const ProcessResult r = runProcess({"openssl", "pkeyutl", "-verify", "-pubin", "-inkey", (dir / "pub.pem").string(),
                                        "-pkeyopt", "rsa_padding_mode:pkcs1", "-in", digestInfo.string(), "-sigfile",
                                        signature.string()});
    return r.exitCode == 0;
}

class CertMd2Test : public CertTest {
protected:
    void SetUp() override {
        CertTest::SetUp();
        makeSelfSigned(dir, "rsa:2048", "sha256");
        runOpenssl({"pkey", "-in", (dir / "key.pem").string(), "-pubout", "-out", (dir / "pub.pem").string()});
    }
    TempDir dir;
};

TEST_F(CertMd2Test, WhatWeSignIsTheDigestInfoOpensslChecks) {
    ZEL::UniquePtr<Z_PKEY> signer;
    privateKey(dir / "key.pem", signer);
    ZEL::UniquePtr<Z_CERT> holder;
    ASSERT_EQ(decode(fileBytes(dir / "cert.der"), holder), 0);
    ASSERT_EQ(Z_CERT_sign(holder.get(), signer.get(), Z_ALG_MD2_RSA), 0);
    writeFile(dir / "ours.der", asText(encoded(holder.get())));

    const std::string algorithms =
        helper({"split", (dir / "ours.der").string(), (dir / "tbs.der").string(), (dir / "sig.bin").string()});
    // md2WithRSAEncryption with NULL parameters (RFC 3279), outside and inside the signed part.
    EXPECT_EQ(algorithms, "300d06092a864886f70d0101020500 300d06092a864886f70d0101020500\n");
    writeDigestInfo(dir / "tbs.der", dir / "digestinfo.bin");
    EXPECT_TRUE(opensslVerifiesRaw(dir, dir / "digestinfo.bin", dir / "sig.bin"));
    // The same signature does not pass for the DigestInfo of other bytes.
    Bytes other = fileBytes(dir / "tbs.der");
    other.back() ^= 1;
    writeFile(dir / "other.der", asText(other));
    writeDigestInfo(dir / "other.der", dir / "other.bin");
    EXPECT_FALSE(opensslVerifiesRaw(dir, dir / "other.bin", dir / "sig.bin"));

    std::int32_t algorithm = 0;
    ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_SIGNATURE_ALG_ID, &algorithm), 0);
    EXPECT_EQ(algorithm, Z_ALG_MD2_RSA);
    std::int32_t digest = 0;
    ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_SIGNATURE_DIGEST, &digest), 0);
    EXPECT_EQ(digest, Z_ALG_MD2);
}

// A certificate signed with MD2 by openssl's raw signature over Python's DigestInfo verifies;
// one byte changed in its signed part does not; another key gives 0.
TEST_F(CertMd2Test, CertificatesSignedElsewhereVerify) {
    helper({"md2tbs", (dir / "cert.der").string(), (dir / "tbs.der").string()});
    writeDigestInfo(dir / "tbs.der", dir / "digestinfo.bin");
    runOpenssl({"pkeyutl", "-sign", "-inkey", (dir / "key.pem").string(), "-pkeyopt", "rsa_padding_mode:pkcs1", "-in",
                (dir / "digestinfo.bin").string(), "-out", (dir / "sig.bin").string()});
    helper({"assemble", (dir / "tbs.der").string(), (dir / "sig.bin").string(), (dir / "md2.der").string()});
    const Bytes der = fileBytes(dir / "md2.der");

    ZEL::UniquePtr<Z_CERT> holder;
    ASSERT_EQ(decode(der, holder), 0);
    EXPECT_EQ(encoded(holder.get()), der);
    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(Z_CERT_get_public_key(holder.get(), nullptr, 0, key.out()), 0);
    std::int32_t valid = -1;
    ASSERT_EQ(Z_CERT_verify_signature(holder.get(), key.get(), &valid), 0);
    EXPECT_EQ(valid, 1);

    Bytes tampered = der;
    const std::string marker = "Tavolix test";
    auto at = std::search(tampered.begin(), tampered.end(), marker.begin(), marker.end());
    ASSERT_NE(at, tampered.end());
    *at = 'X';
    ZEL::UniquePtr<Z_CERT> bad;
    ASSERT_EQ(decode(tampered, bad), 0);
    valid = -1;
    ASSERT_EQ(Z_CERT_verify_signature(bad.get(), key.get(), &valid), 0);
    EXPECT_EQ(valid, 0);

    TempDir otherDir;
    makeSelfSigned(otherDir, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_CERT> other;
    ASSERT_EQ(decode(fileBytes(otherDir / "cert.der"), other), 0);
    ZEL::UniquePtr<Z_PKEY> otherKey;
    ASSERT_EQ(Z_CERT_get_public_key(other.get(), nullptr, 0, otherKey.out()), 0);
    valid = -1;
    ASSERT_EQ(Z_CERT_verify_signature(holder.get(), otherKey.get(), &valid), 0);
    EXPECT_EQ(valid, 0);
}

}  // namespace
}  // namespace zel::test
