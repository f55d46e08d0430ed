// Verifying and signing certificates and requests, against the openssl command and Python's
// cryptography on the same bytes.

#include "CertFixture.h"

#include "z_alg.h"

#include <algorithm>
#include <sstream>

namespace zel::test {
namespace {

// Python's verdict on a certificate or request's signature with a public key (PEM file).
bool pythonVerifies(const std::filesystem::path& der, const std::filesystem::path& publicKey, bool request = false) {
    // The script takes the DER file, the PEM public key and a flag that is "1" for a request.
    // Files are read and parsed outside the try block, so unreadable input ends the script with a
    // non-zero exit code, while a failed signature check ends normally and prints "bad". The
    // padding is PKCS#1 v1.5, so this helper judges RSA signatures only.
    const std::string script = R"PY(
import sys
from cryptography import x509
from cryptography.hazmat.primitives.serialization import load_pem_public_key
from cryptography.hazmat.primitives.asymmetric import padding
data = open(sys.argv[1], "rb").read()
obj = x509.load_der_x509_csr(data) if sys.argv[3] == "1" else x509.load_der_x509_certificate(data)
key = load_pem_public_key(open(sys.argv[2], "rb").read())
tbs = obj.tbs_certrequest_bytes if sys.argv[3] == "1" else obj.tbs_certificate_bytes
try:
    key.verify(obj.signature, tbs, padding.PKCS1v15(), obj.signature_hash_algorithm)
    print("good")
except Exception as e:
    print("bad")
)PY";
    // The arguments after the script arrive as sys.argv[1] to sys.argv[3], and their order must
    // match the script's use of them.
    const ProcessResult r =
        runProcess({kSystemPython, "-c", script, der.string(), publicKey.string(), request ? "1" : "0"});
    // A script that broke down is reported here with its error text, so that it isn't mistaken for
    // a plain "bad" verdict.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Python's print adds the newline, so the comparison has to include it.
    return r.out == "good\n";
}

// The certificate is given both as the one to check and as the authority file, because it is its
// own issuer. Without -check_ss_sig openssl doesn't check the signature on a self-signed root, and
// the answer would say little about the signature.
bool opensslVerifiesSelfSigned(const std::filesystem::path& pem) {
    const ProcessResult r = runProcess({"openssl", "verify", "-check_ss_sig", "-CAfile", pem.string(), pem.string()});
    return r.exitCode == 0;
}

// The octets go through asText because writeFile is the same helper that writes text files; the
// DER has to reach the disk unchanged for the outside tools to judge the same bytes.
void writeDer(const std::filesystem::path& path, const Bytes& der) { writeFile(path, asText(der)); }

class CertSignatureTest : public CertTest {
protected:
    // Returns the call's own status. The verdict on the signature comes back separately through
    // valid, so the tests check both.
    [[nodiscard]] int verify(Z_CERT* cert, Z_PKEY* key, std::int32_t* valid) {
        return Z_CERT_verify_signature(cert, key, valid);
    }
};

// Both sides judge the same two encodings for each digest: the certificate as openssl made it,
// which must pass, and a copy with one changed character, which must fail.
TEST_F(CertSignatureTest, VerifyAgreesWithOpensslOnGoodAndTamperedCertificates) {
    for (const std::string digest : {"sha1", "sha224", "sha256", "sha384", "sha512"}) {
        SCOPED_TRACE(digest);
        TempDir dir;
        makeSelfSigned(dir, "rsa:2048", digest);
        const Bytes der = fileBytes(dir / "cert.der");
        ZEL::UniquePtr<Z_CERT> holder;
        ASSERT_EQ(decode(der, holder), 0);
        ZEL::UniquePtr<Z_PKEY> key;
        // The certificate is self-signed, so the key it carries is also the key that has to verify
        // it.
        ASSERT_EQ(Z_CERT_get_public_key(holder.get(), nullptr, 0, key.out()), 0);
        EXPECT_EQ(Z_PKEY_get_type(key.get()), Z_PKEY_RSA);
        // Starting from -1 shows that the call really wrote its verdict, since it reports 0 or 1.
        std::int32_t valid = -1;
        ASSERT_EQ(verify(holder.get(), key.get(), &valid), 0);
        EXPECT_EQ(valid, 1);

        // One character of the subject's common name changed inside the signed part.
        Bytes tampered = der;
        // This text has to occur in the name that makeSelfSigned gives the certificate. If the
        // fixture's name changes, the assertion on the search result stops the test before
        // anything is overwritten.
        const std::string marker = "Tavolix test";
        auto at = std::search(tampered.begin(), tampered.end(), marker.begin(), marker.end());
        ASSERT_NE(at, tampered.end());
        *at = 'X';
        writeDer(dir / "tampered.der", tampered);
        // Converting to PEM doesn't check the signature, so the tampered certificate passes
        // through this step and is refused only by the verify command.
        runOpenssl({"x509", "-inform", "DER", "-in", (dir / "tampered.der").string(), "-out",
                    (dir / "tampered.pem").string()});
        EXPECT_FALSE(opensslVerifiesSelfSigned(dir / "tampered.pem"));
        ZEL::UniquePtr<Z_CERT> bad;
        // One letter was swapped for another, so the DER lengths and the structure still hold.
        // Decoding must therefore succeed, and the damage shows only when the signature is
        // checked.
        ASSERT_EQ(decode(tampered, bad), 0);
        valid = -1;
        // The key of the untouched certificate is used again. A signature that doesn't match is a
        // normal outcome: the status is 0 and the verdict is 0.
        ASSERT_EQ(verify(bad.get(), key.get(), &valid), 0);
        EXPECT_EQ(valid, 0);
        // This is the control for the openssl helper: the same command accepts the untouched
        // certificate, so its refusal above came from the changed character.
        EXPECT_TRUE(opensslVerifiesSelfSigned(dir / "cert.pem"));
    }
}

// Two certificates are made with the same settings but with keys of their own. Key type and size
// fit, so the check runs to its end and has to answer with status 0 and verdict 0, not with an
// error.
TEST_F(CertSignatureTest, AnotherKeyGivesZero) {
    TempDir one;
    TempDir two;
    makeSelfSigned(one, "rsa:2048", "sha256");
    makeSelfSigned(two, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_CERT> first;
    ZEL::UniquePtr<Z_CERT> second;
    ASSERT_EQ(decode(fileBytes(one / "cert.der"), first), 0);
    ASSERT_EQ(decode(fileBytes(two / "cert.der"), second), 0);
    ZEL::UniquePtr<Z_PKEY> otherKey;
    ASSERT_EQ(Z_CERT_get_public_key(second.get(), nullptr, 0, otherKey.out()), 0);
    std::int32_t valid = -1;
    ASSERT_EQ(verify(first.get(), otherKey.get(), &valid), 0);
    EXPECT_EQ(valid, 0);
}

// Each turn decodes the same certificate afresh, signs it with one more algorithm and hands the
// encoding to Python, to openssl where its policy allows, and then back to our own decoder and
// verifier.
TEST_F(CertSignatureTest, WhatWeSignPassesOpensslAndPython) {
    struct Case {
        std::int32_t algorithm;
        bool opensslChecks;  // OpenSSL's default security level refuses MD5 and SHA-1 signatures
    };
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    // Python's check needs the public key as a separate PEM file. The certificate is signed again
    // with the key that belongs to it, so this one file serves all the turns.
    runOpenssl({"pkey", "-in", (dir / "key.pem").string(), "-pubout", "-out", (dir / "pub.pem").string()});
    ZEL::UniquePtr<Z_PKEY> privateKeyHolder;
    // The private key is loaded once and used for all six signatures, so signing must leave it
    // usable.
    privateKey(dir / "key.pem", privateKeyHolder);
    for (const Case& c : {Case{Z_ALG_MD5_RSA, false}, Case{Z_ALG_SHA1_RSA, false}, Case{Z_ALG_SHA224_RSA, true},
                         Case{Z_ALG_SHA256_RSA, true}, Case{Z_ALG_SHA384_RSA, true}, Case{Z_ALG_SHA512_RSA, true}}) {
        SCOPED_TRACE(c.algorithm);
        ZEL::UniquePtr<Z_CERT> holder;
        // Starting from the original file keeps the turns independent: no signature or algorithm
        // identifier is carried over from the turn before.
        ASSERT_EQ(decode(fileBytes(dir / "cert.der"), holder), 0);
        ASSERT_EQ(Z_CERT_sign(holder.get(), privateKeyHolder.get(), c.algorithm), 0);
        // The encoding is taken after signing, so it has to carry the new signature and the new
        // algorithm identifier. Python picks the hash from that identifier, and a stale one would
        // make its check fail.
        const Bytes signedDer = encoded(holder.get());
        ASSERT_FALSE(signedDer.empty());
        writeDer(dir / "signed.der", signedDer);
        EXPECT_TRUE(pythonVerifies(dir / "signed.der", dir / "pub.pem"));
        // For MD5 and SHA-1 the Python check above is the outside evidence, as a refusal by
        // openssl would come from its policy and not from the signature.
        if (c.opensslChecks) {
            runOpenssl({"x509", "-inform", "DER", "-in", (dir / "signed.der").string(), "-out",
                        (dir / "signed.pem").string()});
            EXPECT_TRUE(opensslVerifiesSelfSigned(dir / "signed.pem"));
        }
        // Zero is not the expected identifier in these cases, so a call that reports success
        // without writing the value would be noticed.
        std::int32_t algorithm = 0;
        ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_SIGNATURE_ALG_ID, &algorithm), 0);
        EXPECT_EQ(algorithm, c.algorithm);
        // Our own verify agrees, and a fresh decode of what we wrote does too.
        ZEL::UniquePtr<Z_PKEY> publicKey;
        // The public key is read from the object that was signed and used on the copy decoded
        // below, which shows that signing left the key in place and that the signature survived
        // encoding.
        ASSERT_EQ(Z_CERT_get_public_key(holder.get(), nullptr, 0, publicKey.out()), 0);
        ZEL::UniquePtr<Z_CERT> again;
        ASSERT_EQ(decode(signedDer, again), 0);
        std::int32_t valid = -1;
        ASSERT_EQ(verify(again.get(), publicKey.get(), &valid), 0);
        EXPECT_EQ(valid, 1);
        // Decoding and encoding again must give the same bytes, because a signature covers exact
        // octets and a changed encoding would no longer match it.
        EXPECT_EQ(encoded(again.get()), signedDer);
    }
}

// The request is signed a second time with its own key but with SHA-384, then checked by openssl
// and by Python.
TEST_F(CertSignatureTest, SigningARequestPassesOpensslReqVerify) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    runOpenssl({"req", "-new", "-key", (dir / "key.pem").string(), "-subj", "/CN=request", "-outform", "DER",
                "-out", (dir / "req.der").string()});
    ZEL::UniquePtr<Z_PKEY> privateKeyHolder;
    privateKey(dir / "key.pem", privateKeyHolder);
    ZEL::UniquePtr<Z_CERT> holder;
    // The type has to be passed because a request has a different structure from a certificate,
    // and decode is told which one to expect.
    ASSERT_EQ(decode(fileBytes(dir / "req.der"), holder, Z_CERT_TYPE_REQUEST), 0);
    // Before anything is signed, the request must come back byte for byte. That way a later
    // failure points to signing and not to the decoder or encoder.
    EXPECT_EQ(encoded(holder.get()), fileBytes(dir / "req.der"));
    ASSERT_EQ(Z_CERT_sign(holder.get(), privateKeyHolder.get(), Z_ALG_SHA384_RSA), 0);
    writeDer(dir / "signed.der", encoded(holder.get()));
    // A request carries its own public key, so openssl needs no key file to check the signature on
    // it.
    const ProcessResult r =
        runProcess({"openssl", "req", "-verify", "-noout", "-inform", "DER", "-in", (dir / "signed.der").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    runOpenssl({"pkey", "-in", (dir / "key.pem").string(), "-pubout", "-out", (dir / "pub.pem").string()});
    // The last argument makes the script load a request and check the signature over the request's
    // signed part instead of a certificate's.
    EXPECT_TRUE(pythonVerifies(dir / "signed.der", dir / "pub.pem", true));
}

// The two refusals leave different traces, so their order matters. The unknown identifier is tried
// first, while the object still holds its original encoding to compare with; after the ECDSA
// attempt the signature can no longer be read.
TEST_F(CertSignatureTest, WrongKeyTypeAndUnknownAlgorithm) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_PKEY> privateKeyHolder;
    privateKey(dir / "key.pem", privateKeyHolder);
    const Bytes der = fileBytes(dir / "cert.der");
    ZEL::UniquePtr<Z_CERT> holder;
    ASSERT_EQ(decode(der, holder), 0);
    // An id outside the table changes nothing.
    EXPECT_EQ(Z_CERT_sign(holder.get(), privateKeyHolder.get(), 12345), 10001);
    // The bytes are compared at once, before the next attempt touches the object.
    EXPECT_EQ(encoded(holder.get()), der);
    // An RSA key cannot make an ECDSA signature: nothing is signed.
    EXPECT_EQ(Z_CERT_sign(holder.get(), privateKeyHolder.get(), Z_ALG_SHA256_ECDSA), 10018);
    // The status starts at 0 so that the expected 10008 can only come from the query. It shows
    // that the old signature isn't offered as if it belonged to the failed attempt.
    int status = 0;
    typedInfo(holder.get(), Z_CERT_INFO_SIGNATURE, &status);
    EXPECT_EQ(status, 10008);
}

// A second reference makes the object shared. Signing and setting a field are both refused with
// 10025 until that reference is given back, so a holder doesn't see the certificate change under
// it.
TEST_F(CertSignatureTest, SharedObjectsRefuseSigning) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_PKEY> privateKeyHolder;
    privateKey(dir / "key.pem", privateKeyHolder);
    ZEL::UniquePtr<Z_CERT> holder;
    ASSERT_EQ(decode(fileBytes(dir / "cert.der"), holder), 0);
    ASSERT_EQ(Z_CERT_reference(holder.get()), 0);
    EXPECT_EQ(Z_CERT_sign(holder.get(), privateKeyHolder.get(), Z_ALG_SHA256_RSA), 10025);
    // The value itself is not what is tested: a plain field change must meet the same refusal as
    // signing.
    std::int32_t version = 2;
    EXPECT_EQ(Z_CERT_set_info(holder.get(), Z_CERT_INFO_VERSION, &version), 10025);
    // This drops the extra reference and not the object, which holder still owns. Leaving it out
    // would keep the object shared and the next signing refused.
    EXPECT_EQ(Z_CERT_free(holder.get()), 0);
    // The same call with the same arguments now succeeds, so the refusal came from the sharing
    // alone.
    EXPECT_EQ(Z_CERT_sign(holder.get(), privateKeyHolder.get(), Z_ALG_SHA256_RSA), 0);
}

// A certificate openssl signed with ECDSA verifies through the ECDSA operation object.
TEST_F(CertSignatureTest, DsaAndEcdsaCertificatesFromOpenssl) {
    for (const std::string kind : {"ec", "dsa"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        // Both kinds need a parameter file before a key can be made: a named curve for EC, and
        // freshly generated 2048-bit parameters for DSA.
        if (kind == "ec") {
            runOpenssl({"ecparam", "-name", "prime256v1", "-out", (dir / "p.pem").string()});
        } else {
            runOpenssl({"dsaparam", "-out", (dir / "p.pem").string(), "2048"});
        }
        // The key argument becomes the kind, a colon and the path of the parameter file, for
        // example "ec:" followed by the path of p.pem.
        makeSelfSigned(dir, kind + ":" + (dir / "p.pem").string(), "sha256");
        ZEL::UniquePtr<Z_CERT> holder;
        ASSERT_EQ(decode(fileBytes(dir / "cert.der"), holder), 0);
        ZEL::UniquePtr<Z_PKEY> key;
        const int keyStatus = Z_CERT_get_public_key(holder.get(), nullptr, 0, key.out());
        // The key and the verdict are checked for the EC certificate. For DSA this test asks only
        // that the certificate decodes; its key is compared with Python's numbers in a test below.
        if (kind == "ec") {
            ASSERT_EQ(keyStatus, 0);
            EXPECT_EQ(Z_PKEY_get_type(key.get()), Z_PKEY_EC);
            std::int32_t valid = -1;
            EXPECT_EQ(verify(holder.get(), key.get(), &valid), 0);
            EXPECT_EQ(valid, 1);
        }
    }
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// The big-endian number without leading zero octets, in hex.
std::string numberHex(const std::uint8_t* data, std::uint32_t length) {
    while (length > 1 && data[0] == 0) {
        ++data;
        --length;
    }
    return toHex(data, length);
}

// DSA and DH keys come out of certificates with the numbers Python reads from the same bytes.
TEST_F(CertSignatureTest, DsaAndDhPublicKeysCarryPythonsNumbers) {
    TempDir dir;
    runOpenssl({"dsaparam", "-out", (dir / "dsap.pem").string(), "2048"});
    runOpenssl({"req", "-x509", "-newkey", "dsa:" + (dir / "dsap.pem").string(), "-nodes", "-keyout",
                (dir / "dsa.key").string(), "-subj", "/CN=dsa", "-days", "2", "-outform", "DER", "-out",
                (dir / "dsa.der").string()});
    // A Diffie-Hellman key can't sign, so the DH certificates need another key to sign them. This
    // RSA key does that.
    runOpenssl({"genpkey", "-algorithm", "RSA", "-out", (dir / "ca.pem").string()});
    struct Made {
        std::string name;
        std::vector<std::string> genpkey;
    };
    // The two entries cover both encodings of a Diffie-Hellman key, "DH" and "DHX", which carry
    // different algorithm identifiers and parameter structures.
    for (const Made& m : {Made{"dh", {"-algorithm", "DH", "-pkeyopt", "group:ffdhe2048"}},
                          Made{"dhx", {"-algorithm", "DHX", "-pkeyopt", "dh_rfc5114:2"}}}) {
        std::vector<std::string> args = {"genpkey"};
        args.insert(args.end(), m.genpkey.begin(), m.genpkey.end());
        args.insert(args.end(), {"-out", (dir / (m.name + ".key")).string()});
        runOpenssl(args);
        runOpenssl({"pkey", "-in", (dir / (m.name + ".key")).string(), "-pubout", "-out",
                    (dir / (m.name + ".pub")).string()});
        // The -force_pubkey option places the DH public key in the certificate while the RSA key
        // makes the signature.
        runOpenssl({"x509", "-new", "-subj", "/CN=" + m.name, "-key", (dir / "ca.pem").string(), "-force_pubkey",
                    (dir / (m.name + ".pub")).string(), "-outform", "DER", "-out", (dir / (m.name + ".der")).string()});
    }
    // One line is printed for each path, in the order given: the public value, then the prime.
    // Python's "x" format drops leading zeros, so a number can have an odd count of digits.
    const char* script = R"PY(
import sys
from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import dh
for path in sys.argv[1:]:
    cert = x509.load_der_x509_certificate(open(path, "rb").read())
    numbers = cert.public_key().public_numbers()
    p = numbers.parameter_numbers.p
    print(format(numbers.y, "x"), format(p, "x"))
)PY";
    // The order of these paths must match the order of the expectations below, because the output
    // lines are matched to them by position alone.
    const ProcessResult r = runProcess({kSystemPython, "-c", script, (dir / "dsa.der").string(),
                                        (dir / "dh.der").string(), (dir / "dhx.der").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    // Names the certificate file, the key type to expect and the item numbers under which
    // Z_PKEY_get_info gives the public value and the prime.
    struct Expect {
        std::string file;
        std::int32_t type;
        std::int32_t valueItem;
        std::int32_t primeItem;
    };
    // DH and DHX share one key type and one pair of item numbers; DSA has its own.
    for (const Expect& e : {Expect{"dsa.der", Z_PKEY_DSA, 35, 32}, Expect{"dh.der", Z_PKEY_DH, 3, 1},
                            Expect{"dhx.der", Z_PKEY_DH, 3, 1}}) {
        SCOPED_TRACE(e.file);
        std::string y, p;
        lines >> y >> p;
        // Brings Python's hex to whole octets, as our side prints two digits for each octet: "abc"
        // becomes "0abc", and "abcd" stays as it is.
        auto stripped = [](std::string hex) {
            if (hex.size() % 2) hex = "0" + hex;
            return hex;
        };
        ZEL::UniquePtr<Z_CERT> cert;
        ASSERT_EQ(decode(fileBytes(dir / e.file), cert), 0);
        ZEL::UniquePtr<Z_PKEY> key;
        ASSERT_EQ(Z_CERT_get_public_key(cert.get(), nullptr, 0, key.out()), 0);
        EXPECT_EQ(Z_PKEY_get_type(key.get()), e.type);
        Z_DATA value{};
        ASSERT_EQ(Z_PKEY_get_info(key.get(), e.valueItem, &value), 0);
        EXPECT_EQ(numberHex(value.data, value.length), stripped(y));
        Z_DATA prime{};
        ASSERT_EQ(Z_PKEY_get_info(key.get(), e.primeItem, &prime), 0);
        EXPECT_EQ(numberHex(prime.data, prime.length), stripped(p));
        // Verifying a DSA signature waits for its operation object: a code, never a result.
        if (e.type == Z_PKEY_DSA) {
            // The verdict must be overwritten with 0 even though the call fails, so a caller who
            // overlooks the status doesn't read a stale value as a good signature.
            std::int32_t valid = -1;
            EXPECT_NE(Z_CERT_verify_signature(cert.get(), key.get(), &valid), 0);
            EXPECT_EQ(valid, 0);
        }
    }
}

}  // namespace
}  // namespace zel::test
