// Reading and writing certificates, requests and revocation lists through file streams in DER,
// base64 and PEM, against the openssl command's own forms of the same objects.

#include "CrlFixture.h"

#include "streams/z_bio.h"
#include "z_cert_io.h"
#include "z_err.h"
#include "z_time.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// A file stream, closed when its owner goes.
ZEL::UniquePtr<Z_BIO> openFile(const fs::path& path, const char* mode) {
    // The result holds null when the file cannot be opened, so callers have to check it or pass it
    // to a function that refuses null.
    return ZEL::UniquePtr<Z_BIO>(Z_BIO_new_file(nullptr, path.string().c_str(), mode));
}

// Adds one-line reading and writing through real files to the list fixture, so that each test can
// compare results with what openssl or Python makes of the same object.
class CertIoTest : public CrlTest {
protected:
    [[nodiscard]] int readCert(const fs::path& path, std::int32_t format, ZEL::UniquePtr<Z_CERT>& holder,
                               std::int32_t type = Z_CERT_TYPE_X509) {
        const ZEL::UniquePtr<Z_BIO> in = openFile(path, "rb");
        EXPECT_NE(in.get(), nullptr);
        // A null stream only records a failure above and the test goes on. The reader then answers
        // Z_ERR_NULL_ARG, which the caller's own check reports too.
        return zi_cert_read_bio(ctx, nullptr, in.get(), type, format, holder.out());
    }
    // Writes to a file named "written" in dir and returns its contents, replacing what an earlier
    // call left there. Passing status hands the result code to the caller. Without it, any code
    // but 0 fails the test.
    std::string writeCert(Z_CERT* cert, std::int32_t format, const TempDir& dir, int* status = nullptr,
                          const std::int32_t* option = nullptr) {
        const fs::path out = dir / "written";
        ZEL::UniquePtr<Z_BIO> stream = openFile(out, "wb");
        const int rc = zi_item_write_bio(cert, stream.get(), format, option);
        // The stream is closed before the file is read back, so that no output is still held in
        // it.
        stream.reset();
        if (status != nullptr) *status = rc;
        else EXPECT_EQ(rc, 0);
        return readFile(out);
    }
};

// One certificate is read in three forms and each result must encode to the DER openssl produced.
// Comparing with openssl's bytes, not just with each other, catches an error that all three paths
// share.
TEST_F(CertIoTest, PemDerAndBase64ReadTheSameCertificateAndWriteOpensslsForms) {
    TempDir dir;
    TempDir other;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    // The second certificate has its own key and another digest, so its DER differs. The
    // comparison after reading two.pem would fail if the second block were picked.
    makeSelfSigned(other, "rsa:2048", "sha1");
    const Bytes der = fileBytes(dir / "cert.der");
    // Two certificates in one PEM stream: the first is read.
    writeFile(dir / "two.pem", readFile(dir / "cert.pem") + readFile(other / "cert.pem"));
    ZEL::UniquePtr<Z_CERT> fromPem;
    ASSERT_EQ(readCert(dir / "two.pem", Z_CERT_FORMAT_PEM, fromPem), 0);
    EXPECT_EQ(encoded(fromPem.get()), der);
    ZEL::UniquePtr<Z_CERT> fromDer;
    ASSERT_EQ(readCert(dir / "cert.der", Z_CERT_FORMAT_DER, fromDer), 0);
    EXPECT_EQ(encoded(fromDer.get()), der);
    // The openssl command breaks its base64 into lines, so this also covers line ends within the
    // text.
    writeFile(dir / "cert.b64", runOpenssl({"base64", "-in", (dir / "cert.der").string()}));
    ZEL::UniquePtr<Z_CERT> fromBase64;
    ASSERT_EQ(readCert(dir / "cert.b64", Z_CERT_FORMAT_BASE64, fromBase64), 0);
    EXPECT_EQ(encoded(fromBase64.get()), der);
    EXPECT_EQ(zi_cert_cmp(fromPem.get(), fromDer.get()), 0);

    // Written back: PEM as openssl writes it, DER as it came, base64 that openssl decodes.
    EXPECT_EQ(writeCert(fromPem.get(), Z_CERT_FORMAT_PEM, dir),
              runOpenssl({"x509", "-in", (dir / "cert.der").string(), "-inform", "DER", "-outform", "PEM"}));
    EXPECT_EQ(asBytes(writeCert(fromPem.get(), Z_CERT_FORMAT_DER, dir)), der);
    const std::string text = writeCert(fromPem.get(), Z_CERT_FORMAT_BASE64, dir);
    // Base64 is compared after openssl decodes it, which leaves the line layout of the default
    // mode open.
    EXPECT_EQ(asBytes(runOpenssl({"base64", "-d"}, text)), der);
    int status = 0;
    // Format 1 is neither a text format nor one of the three encodings, so it falls through to the
    // refusal. Passing status keeps writeCert from failing the test over the expected error.
    static_cast<void>(writeCert(fromPem.get(), 1, dir, &status));
    EXPECT_EQ(status, Z_ERR_NOT_IMPLEMENTED);

    // Through the file reader.
    ZEL::UniquePtr<Z_CERT> fromFile;
    ASSERT_EQ(Z_CERT_read_file(ctx, nullptr, (dir / "cert.pem").string().c_str(), Z_CERT_TYPE_X509, Z_CERT_FORMAT_PEM,
                               fromFile.out()),
              0);
    EXPECT_EQ(encoded(fromFile.get()), der);
    ZEL::UniquePtr<Z_CERT> missing;
    EXPECT_EQ(Z_CERT_read_file(ctx, nullptr, (dir / "absent.pem").string().c_str(), Z_CERT_TYPE_X509,
                               Z_CERT_FORMAT_PEM, missing.out()),
              Z_ERR_NOT_FOUND);
}

// When the length is a multiple of 256, the last data read is full and the stream's end shows only
// in the next read, which brings nothing. That read must neither add bytes nor turn into an error.
TEST_F(CertIoTest, DerEndingOnAChunkBoundaryIsOneObject) {
    // A certificate whose DER is a whole number of 256-byte chunks, made by Python.
    TempDir dir;
    const std::string script = R"PY(
import datetime, sys
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
# RSA signatures have one length whatever the key, so each longer name adds exactly one byte.
key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
now = datetime.datetime(2026, 1, 1)
for n in range(1, 400):
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "c" * min(n, 64)),
                      x509.NameAttribute(NameOID.ORGANIZATION_NAME, "o" * max(1, n - 64))])
    c = (x509.CertificateBuilder().issuer_name(name).subject_name(name).serial_number(n + 1)
         .not_valid_before(now).not_valid_after(now + datetime.timedelta(days=1)).public_key(key.public_key())
         .sign(key, hashes.SHA256()))
    der = c.public_bytes(serialization.Encoding.DER)
    if len(der) % 256 == 0:
        open(sys.argv[1], "wb").write(der)
        break
)PY";
    runProcess({kSystemPython, "-c", script, (dir / "c.der").string()});
    const Bytes der = fileBytes(dir / "c.der");
    // The script may try every name without reaching a suitable length. An empty result would
    // still pass the next check, since 0 % 256 is 0, so emptiness is tested on its own.
    ASSERT_FALSE(der.empty());
    ASSERT_EQ(der.size() % 256, 0u);
    ZEL::UniquePtr<Z_CERT> holder;
    ASSERT_EQ(readCert(dir / "c.der", Z_CERT_FORMAT_DER, holder), 0);
    EXPECT_EQ(encoded(holder.get()), der);
}

// Covers the label lookup at its limits, a kind that has no PEM form, the ordering of certificates
// and names including null, and the text form of a name.
TEST_F(CertIoTest, EdgeCasesOfLabelsFormatsAndComparisons) {
    char label[40];
    EXPECT_EQ(zi_pem_label_for_kind(Z_CERT_TYPE_X509, sizeof label, label), 0);
    EXPECT_STREQ(label, "CERTIFICATE");
    // Five bytes hold four letters and the terminating zero, so the truncated label must be "CERT"
    // and still be a valid string.
    char small[5];
    EXPECT_EQ(zi_pem_label_for_kind(Z_CERT_TYPE_X509, sizeof small, small), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(small, "CERT");
    EXPECT_EQ(zi_pem_label_for_kind(Z_CERT_TYPE_REQUEST, sizeof label, label), Z_ERR_BAD_VALUE);
    // With size 0 there is no room even for the terminating zero, so this is refused before the
    // kind is considered.
    EXPECT_EQ(zi_pem_label_for_kind(Z_CERT_TYPE_X509, 0, label), Z_ERR_BUFFER_TOO_SMALL);
    // The null buffer is reported ahead of any complaint about the size of 4, which is also too
    // small.
    EXPECT_EQ(zi_pem_label_for_kind(Z_CERT_TYPE_X509, 4, nullptr), Z_ERR_NULL_ARG);

    TempDir dir;
    runOpenssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", (dir / "k.pem").string(), "-subj", "/CN=r",
                "-out", (dir / "req.pem").string()});
    ZEL::UniquePtr<Z_CERT> request;
    // The file is a valid request. The refusal comes from the label lookup, before the stream is
    // read, and the output stays null.
    EXPECT_EQ(readCert(dir / "req.pem", Z_CERT_FORMAT_PEM, request, Z_CERT_TYPE_REQUEST), Z_ERR_BAD_VALUE);
    EXPECT_EQ(request.get(), nullptr);

    TempDir a;
    TempDir b;
    makeSelfSigned(a, "rsa:2048", "sha256");
    // The extra extension makes this DER longer than the other, which gives the two certificates a
    // known order.
    makeSelfSigned(b, "rsa:2048", "sha256", {"-addext", "subjectAltName=DNS:a.example"});
    ZEL::UniquePtr<Z_CERT> shorter;
    ZEL::UniquePtr<Z_CERT> longer;
    ASSERT_EQ(readCert(a / "cert.der", Z_CERT_FORMAT_DER, shorter), 0);
    ASSERT_EQ(readCert(b / "cert.der", Z_CERT_FORMAT_DER, longer), 0);
    // The order checks below rest on the first encoding being the shorter one, so the test stops
    // here if openssl ever makes them otherwise.
    ASSERT_LT(fileBytes(a / "cert.der").size(), fileBytes(b / "cert.der").size());
    EXPECT_LT(zi_cert_cmp(shorter.get(), longer.get()), 0);
    EXPECT_GT(zi_cert_cmp(longer.get(), shorter.get()), 0);
    EXPECT_EQ(zi_cert_cmp(longer.get(), longer.get()), 0);
    // Null sorts before any certificate, and the results here are exactly 1 and -1. For two real
    // certificates only the sign is checked. Two nulls compare as equal.
    EXPECT_EQ(zi_cert_cmp(longer.get(), nullptr), 1);
    EXPECT_EQ(zi_cert_cmp(nullptr, longer.get()), -1);
    EXPECT_EQ(zi_cert_cmp(nullptr, nullptr), 0);

    Z_CERT_NAME* issuer = nullptr;
    Z_CERT_NAME* subject = nullptr;
    // The certificate is self-signed, so issuer and subject carry the same name and must compare
    // as equal although they are fetched separately.
    ASSERT_EQ(zi_cert_get_name(shorter.get(), nullptr, Z_CERT_INFO_ISSUER, 0, &issuer), 0);
    ASSERT_EQ(zi_cert_get_name(shorter.get(), nullptr, Z_CERT_INFO_SUBJECT, 0, &subject), 0);
    EXPECT_EQ(zi_cert_name_cmp(issuer, subject), 0);
    EXPECT_EQ(zi_cert_name_cmp(issuer, nullptr), 1);
    EXPECT_EQ(zi_cert_name_cmp(nullptr, subject), -1);
    char text[256];
    ASSERT_EQ(Z_CERT_NAME_to_string(subject, sizeof text, text), 0);
    EXPECT_NE(std::string(text).find("CN=Tavolix test"), std::string::npos) << text;
    // Both names were handed out to the test, which has to release them. Names go through the same
    // Z_CERT_free as certificates.
    static_cast<void>(Z_CERT_free(issuer));
    static_cast<void>(Z_CERT_free(subject));
}

// Python prints both validity times in the display form on one line, and the test builds the same
// line from the library's output, so a wrong field, order or digit shows as a text difference.
TEST_F(CertIoTest, ValidityTimesAgreeWithPython) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_CERT> cert;
    ASSERT_EQ(readCert(dir / "cert.der", Z_CERT_FORMAT_DER, cert), 0);
    const std::string script = R"PY(
import sys
from cryptography import x509
c = x509.load_der_x509_certificate(open(sys.argv[1], "rb").read())
print(c.not_valid_before.strftime("%Y:%m:%d:%H:%M:%S"), c.not_valid_after.strftime("%Y:%m:%d:%H:%M:%S"))
)PY";
    const ProcessResult py = runProcess({kSystemPython, "-W", "ignore", "-c", script, (dir / "cert.der").string()});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    Z_TIME_CTX* times = nullptr;
    Z_TIME* time = nullptr;
    ASSERT_EQ(Z_TIME_CTX_new(lib, nullptr, &times), 0);
    ASSERT_EQ(Z_TIME_new(times, nullptr, 0, &time), 0);
    std::string both;
    // The order matters, since the script prints the start of validity first and the end second.
    // The same time object is refilled for each field.
    for (std::int32_t field : {Z_CERT_INFO_NOT_BEFORE, Z_CERT_INFO_NOT_AFTER}) {
        ASSERT_EQ(zi_cert_get_time(cert.get(), field, time), 0);
        std::uint8_t text[64];
        std::int32_t length = 0;
        ASSERT_EQ(Z_TIME_to_string(time, Z_TIME_FORM_DISPLAY, text, &length, sizeof text), 0);
        // The written length counts the terminating zero.
        ASSERT_GT(length, 0);
        // The last counted byte is the terminating zero, so it is left out of the string. A
        // separating space goes in front of the second value only.
        both += (both.empty() ? "" : " ") + std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length - 1));
    }
    // Python's print ends its line with a line feed, which the built string lacks.
    EXPECT_EQ(both + "\n", py.out);
    // The subject is a valid field of a certificate but not a time, so it is refused by value,
    // while a missing certificate is refused as a null argument.
    EXPECT_EQ(zi_cert_get_time(cert.get(), Z_CERT_INFO_SUBJECT, time), Z_ERR_BAD_VALUE);
    EXPECT_EQ(zi_cert_get_time(nullptr, Z_CERT_INFO_NOT_BEFORE, time), Z_ERR_NULL_ARG);
    Z_TIME_free(time);
    static_cast<void>(Z_TIME_CTX_free(times));
}

// Looks up access descriptions by their method and checks both kinds of location, a method that is
// absent, and a damaged list. The script also prints the directory name's DER in hex as the
// expected value.
TEST_F(CertIoTest, AccessLocationsFoundByMethod) {
    // A certificate made by Python whose authority information access holds an OCSP URI and a
    // CA-issuers directory name, and one whose access descriptions are not all complete.
    TempDir dir;
    const std::string script = R"PY(
import datetime, sys
from cryptography import x509
from cryptography.x509.oid import NameOID, AuthorityInformationAccessOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
key = ec.generate_private_key(ec.SECP256R1())
now = datetime.datetime(2026, 1, 1)
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "aia")])
ca = x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Zel"), x509.NameAttribute(NameOID.COMMON_NAME, "Issuer CA")])
aia = x509.AuthorityInformationAccess([
    x509.AccessDescription(AuthorityInformationAccessOID.OCSP, x509.UniformResourceIdentifier("http://ocsp.example")),
    x509.AccessDescription(AuthorityInformationAccessOID.CA_ISSUERS, x509.DirectoryName(ca))])
c = (x509.CertificateBuilder().issuer_name(name).subject_name(name).serial_number(9)
     .not_valid_before(now).not_valid_after(now + datetime.timedelta(days=1)).public_key(key.public_key())
     .add_extension(aia, False).sign(key, hashes.SHA256()))
open(sys.argv[1], "wb").write(c.public_bytes(serialization.Encoding.DER))
print(ca.public_bytes().hex())
)PY";
    const ProcessResult py = runProcess({kSystemPython, "-W", "ignore", "-c", script, (dir / "aia.der").string()});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    ZEL::UniquePtr<Z_CERT> cert;
    ASSERT_EQ(readCert(dir / "aia.der", Z_CERT_FORMAT_DER, cert), 0);
    // Methods are given as the content bytes of the object identifier, without tag and length. The
    // three differ only in the last byte, so a lookup that compared only a prefix would return the
    // wrong entry.
    const std::uint8_t ocsp[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01};
    const std::uint8_t caIssuers[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x02};
    const std::uint8_t timeStamping[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x03};
    Z_ACCESS_LOCATION location{};
    ASSERT_EQ(zi_cert_find_access_location(cert.get(), ocsp, sizeof ocsp, &location), 0);
    EXPECT_EQ(location.kind, Z_ACCESS_URI);
    // The URI is taken with its length, without relying on a terminating zero.
    EXPECT_EQ(std::string(static_cast<char*>(location.data), static_cast<std::size_t>(location.length)),
              "http://ocsp.example");
    ASSERT_EQ(zi_cert_find_access_location(cert.get(), caIssuers, sizeof caIssuers, &location), 0);
    EXPECT_EQ(location.kind, Z_ACCESS_DIRECTORY);
    // For a directory location data is a name object, not bytes. The test releases it with
    // Z_CERT_free once its DER has been compared.
    auto* name = static_cast<Z_CERT_NAME*>(location.data);
    std::uint32_t length = 0;
    ASSERT_EQ(Z_CERT_NAME_to_binary(name, 0, nullptr, &length), 0);
    Bytes der(length);
    ASSERT_EQ(Z_CERT_NAME_to_binary(name, length, der.data(), &length), 0);
    EXPECT_EQ(toHex(der) + "\n", py.out);
    static_cast<void>(Z_CERT_free(name));
    // The extension is present and well formed but has no entry for this method, which is a
    // different answer from the Z_ERR_BAD_DATA expected for the damaged list below.
    EXPECT_EQ(zi_cert_find_access_location(cert.get(), timeStamping, sizeof timeStamping, &location), Z_ERR_NOT_FOUND);

    // Malformed descriptions: a location that runs past its description.
    Z_EXT* extension = nullptr;
    ASSERT_EQ(Z_EXT_new(lib, nullptr, 0, &extension), 0);
    Bytes bad = fromHex("300d300b06082b06010505073001860a");
    Z_DATA value{static_cast<std::uint32_t>(bad.size()), bad.data()};
    ASSERT_EQ(Z_EXT_set_info(extension, 32770, &value), 0);
    // The search runs on the extension directly, without a certificate around it, so the damaged
    // bytes reach the parser without having to pass certificate decoding first.
    EXPECT_EQ(zi_ext_seq_find_oid(extension, nullptr, ocsp, sizeof ocsp, &location), Z_ERR_BAD_DATA);
    static_cast<void>(Z_EXT_free(extension));
}

// The same list is read from PEM and from the DER openssl converts it to, and both results must
// encode to that DER. Written back as PEM, it must match openssl's text.
TEST_F(CertIoTest, RevocationListsReadFromPemAndDerAndWriteOpensslsPem) {
    TempDir dir;
    const fs::path pem = vectorsRoot() / "x509/custom/crl_all_reasons.pem";
    runOpenssl({"crl", "-in", pem.string(), "-outform", "DER", "-out", (dir / "l.der").string()});
    const Bytes der = fileBytes(dir / "l.der");
    ZEL::UniquePtr<Z_CRL> fromPem;
    ASSERT_EQ(Z_CRL_read_file(lib, nullptr, pem.string().c_str(), Z_CERT_FORMAT_PEM, 0, fromPem.out()), 0);
    EXPECT_EQ(encodedCrl(fromPem.get()), der);
    ZEL::UniquePtr<Z_CRL> fromDer;
    ASSERT_EQ(Z_CRL_read_file(lib, nullptr, (dir / "l.der").string().c_str(), Z_CERT_FORMAT_DER, 0, fromDer.out()), 0);
    EXPECT_EQ(encodedCrl(fromDer.get()), der);
    ZEL::UniquePtr<Z_CRL> refused;
    // The file exists and opens, so the error comes from the format check in the stream reader and
    // not from the file.
    EXPECT_EQ(Z_CRL_read_file(lib, nullptr, pem.string().c_str(), Z_CERT_FORMAT_BASE64, 0, refused.out()),
              Z_ERR_NOT_IMPLEMENTED);
    // For lists a missing file is Z_ERR_BAD_DATA, where the certificate reader answers
    // Z_ERR_NOT_FOUND.
    EXPECT_EQ(Z_CRL_read_file(lib, nullptr, (dir / "absent").string().c_str(), Z_CERT_FORMAT_PEM, 0, refused.out()),
              Z_ERR_BAD_DATA);
    // One holder serves both refused calls, so this shows that neither of them left an object
    // behind.
    EXPECT_EQ(refused.get(), nullptr);

    {
        // The inner block ends the stream's life, which closes the file before it is read back for
        // the comparison.
        const ZEL::UniquePtr<Z_BIO> out = openFile(dir / "w.pem", "wb");
        ASSERT_EQ(zi_crl_write_bio(fromPem.get(), out.get(), Z_CERT_FORMAT_PEM), 0);
    }
    EXPECT_EQ(readFile(dir / "w.pem"), runOpenssl({"crl", "-in", pem.string(), "-outform", "PEM"}));
}

}  // namespace
}  // namespace zel::test
