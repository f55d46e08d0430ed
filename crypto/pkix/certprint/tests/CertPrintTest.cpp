// Method 9 over certificates openssl makes and the vectors' certificates: the listings and the
// C-source forms against texts a second implementation writes from the printer rules over
// Python's values (print_oracle.py, and ext_oracle.py for the extension lines); the attribute
// certificate's chosen behaviour; formats outside the five.

#include "CertFixture.h"

#include "streams/z_bio.h"
#include "pkix/certprint/cert_print.h"
#include "z_cert_io.h"
#include "z_err.h"

#include <cstring>

namespace zel::test {
namespace {

// Checks method 9 by writing decoded objects to a file and comparing the whole text with what
// Python scripts print for the same input. The objects come from openssl, the vectors or inline
// Python scripts, and reach the printer through load() or decode() and then write(). oracle()
// records a failure when its script exits with an error but still returns the output, so the
// comparison runs as well. A certificate listing is compared with two outputs joined: the fields
// first, then the extensions.
std::string oracle(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kSystemPython, "-W", "ignore", script};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string printOracle(const std::vector<std::string>& args) {
    return oracle(std::string(ZEL_CERTPRINT_TEST_DIR) + "/print_oracle.py", args);
}

// The prefix has no default here, so callers spell out the four spaces.
std::string extensionOracle(const std::filesystem::path& pem, const std::string& prefix) {
    return oracle(ZEL_EXT_ORACLE, {pem.string(), prefix});
}

// Keeps the status beside the text, so a test can check what reached the stream before an error.
struct Written {
    int status;
    std::string text;
};

class CertPrintTest : public CertTest {
protected:
    // Converts a PEM file to DER with openssl and decodes it into holder. A failed ASSERT returns
    // from this function only and does not stop the test that called it.
    void load(const std::filesystem::path& pem, ZEL::UniquePtr<Z_CERT>& holder, std::int32_t type = Z_CERT_TYPE_X509) {
        // Every type but a request goes to the x509 command, so an attribute certificate has to be
        // decoded without this helper.
        const std::string kind = type == Z_CERT_TYPE_REQUEST ? "req" : "x509";
        const Bytes der = asBytes(runOpenssl({kind, "-in", pem.string(), "-outform", "DER"}));
        ASSERT_EQ(decode(der, holder, type), 0);
    }
    // What method 9 writes through the stream writer.
    static Written write(Z_CERT* object, std::int32_t format, const char* text) {
        // A new directory for each call keeps the output of one format from being read as that of
        // another.
        TempDir dir;
        const std::string path = (dir / "out.txt").string();
        Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
        Written w{zi_cert_write_bio(object, format, text, out), ""};
        // Freed before the file is read, since reading earlier could miss output the stream still
        // holds.
        static_cast<void>(Z_BIO_free(out));
        w.text = readFile(path);
        return w;
    }
    static std::vector<std::string> args(const std::string& form, const std::filesystem::path& file,
                                         const char* text) {
        std::vector<std::string> out = {form, file.string()};
        // A null text is left out instead of passed as an empty string, so the script can tell
        // that no name or prefix was given.
        if (text != nullptr) out.emplace_back(text);
        return out;
    }
};

// The listing of openssl's and the vectors' certificates, with the default and a given
// prefix: the fields from Python's values, the extensions from the extension oracle.
TEST_F(CertPrintTest, CertificateListingMatchesTheRules) {
    TempDir dir;
    // The serial has 18 bytes after the leading zero, more than the 16 that the listing puts on a
    // line, so its dump has to wrap.
    makeSelfSigned(dir, "rsa:2048", "sha256",
                   {"-addext", "subjectAltName=DNS:listing.example", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-set_serial", "0x00c0ffee0102030405060708090a0b0c0d0e0f"});
    std::vector<std::filesystem::path> files = {dir / "cert.pem"};
    for (const char* name : {"san_dirname", "cp_user_notice_with_notice_reference", "aia_ocsp_ca_issuers"}) {
        files.push_back(vectorsRoot() / "x509" / "custom" / (std::string(name) + ".pem"));
    }
    for (const auto& pem : files) {
        // The cast gives both list entries the type const char*; a bare nullptr beside a string
        // literal would not compile here.
        for (const char* prefix : {static_cast<const char*>(nullptr), "  > "}) {
            SCOPED_TRACE(pem.string() + (prefix != nullptr ? " with a prefix" : " default prefix"));
            ZEL::UniquePtr<Z_CERT> cert;
            load(pem, cert);
            const Written w = write(cert.get(), ZI_CERT_PRINT_TEXT, prefix);
            EXPECT_EQ(w.status, 0);
            // The printer's output holds fields and extensions in one text, so the two expected
            // parts are joined in that order.
            const std::string want = printOracle(args("listing", pem, prefix)) +
                                     extensionOracle(pem, prefix != nullptr ? prefix : "    ");
            EXPECT_EQ(w.text, want);
        }
    }
}

// Names whose text does not fit the 512-byte work buffer print what fitted and a mark, and the
// listing goes on.
TEST_F(CertPrintTest, LongNamesArePartlyDumped) {
    TempDir dir;
    std::string subject = "/CN=long";
    // Ten units of 60 letters make 600 characters of values alone, well over the 512-byte buffer,
    // while each unit stays below the usual limit of 64 characters.
    for (int i = 0; i < 10; ++i) subject += "/OU=" + std::string(60, static_cast<char>('a' + i));
    // The certificate is self-signed, so the issuer is the same long name and both lines are cut.
    runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", (dir / "key.pem").string(), "-out",
                (dir / "cert.pem").string(), "-subj", subject, "-days", "30", "-sha256"});
    ZEL::UniquePtr<Z_CERT> cert;
    load(dir / "cert.pem", cert);
    const Written w = write(cert.get(), ZI_CERT_PRINT_TEXT, nullptr);
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.text, printOracle(args("listing", dir / "cert.pem", nullptr)) + extensionOracle(dir / "cert.pem", "    "));
    // Validity follows the issuer line, so this finds the mark of the cut issuer and shows that
    // the listing went on after it.
    EXPECT_NE(w.text.find("  ...... (partial dump)\n    Validity:\n"), std::string::npos);
}

// The C-source forms of a certificate and of a request, with default and given names.
TEST_F(CertPrintTest, SourceFormsMatchTheRules) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256", {"-addext", "keyUsage=digitalSignature"});
    // Signs the request with the key already in key.pem, so no second key is generated.
    runOpenssl({"req", "-new", "-key", (dir / "key.pem").string(), "-subj", "/CN=Request/O=Zel/C=US", "-out",
                (dir / "req.pem").string()});
    struct Form {
        std::int32_t format;
        const char* name;
    };
    // The names are the form arguments of the script; for requests the loop puts "request-" in
    // front of them.
    const Form forms[] = {{ZI_CERT_PRINT_C_FUNCTION, "function"},
                          {ZI_CERT_PRINT_C_ARRAYS, "arrays"},
                          {ZI_CERT_PRINT_C_DECLARATION, "declaration"},
                          {ZI_CERT_PRINT_C_ELEMENTS, "elements"}};
    ZEL::UniquePtr<Z_CERT> cert;
    load(dir / "cert.pem", cert);
    ZEL::UniquePtr<Z_CERT> request;
    load(dir / "req.pem", request, Z_CERT_TYPE_REQUEST);
    for (const Form& form : forms) {
        // printSource uses the text only for the function and array forms, so "mine" must change
        // nothing in the other two.
        for (const char* text : {static_cast<const char*>(nullptr), "mine"}) {
            SCOPED_TRACE(std::string(form.name) + (text != nullptr ? " named" : " default"));
            Written w = write(cert.get(), form.format, text);
            EXPECT_EQ(w.status, 0);
            EXPECT_EQ(w.text, printOracle(args(form.name, dir / "cert.pem", text)));
            w = write(request.get(), form.format, text);
            EXPECT_EQ(w.status, 0);
            EXPECT_EQ(w.text, printOracle(args(std::string("request-") + form.name, dir / "req.pem", text)));
        }
    }
}

// A request listing without extensions ends after the signature dump with 0.
TEST_F(CertPrintTest, RequestListingMatchesTheRules) {
    TempDir dir;
    runOpenssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", (dir / "key.pem").string(), "-subj",
                "/CN=Listed request/O=Zel", "-out", (dir / "req.pem").string()});
    ZEL::UniquePtr<Z_CERT> request;
    load(dir / "req.pem", request, Z_CERT_TYPE_REQUEST);
    // The prefix reaches only the extension lines and this request asks for no extensions, so both
    // rounds expect the same text and the script is given no prefix.
    for (const char* text : {static_cast<const char*>(nullptr), "  "}) {
        const Written w = write(request.get(), ZI_CERT_PRINT_TEXT, text);
        EXPECT_EQ(w.status, 0);
        EXPECT_EQ(w.text, printOracle({"request-listing", (dir / "req.pem").string()}));
    }
}

// An attribute certificate shares the certificate's item: its listing stops after the heading
// (its type has no name), the function and array forms stop at its missing subject, the data
// arrays are written.
TEST_F(CertPrintTest, AttributeCertificateForms) {
    TempDir dir;
    // Builds a version 2 attribute certificate with a holder, an issuer and one role attribute,
    // and writes its DER to the path given as argument. The signature is 64 zero bytes, which is
    // enough here because the test only decodes and prints the object.
    const char* build = R"PY(
import sys
from asn1crypto import x509, cms, core
holder = x509.Name.build({"common_name": "Holder CA"})
issuer = x509.Name.build({"common_name": "AA"})
info = cms.AttributeCertificateInfoV2({
    "version": "v2",
    "holder": {"base_certificate_id": {"issuer": [x509.GeneralName(name="directory_name", value=holder)], "serial": 9}},
    "issuer": cms.AttCertIssuer(name="v2_form", value={"issuer_name": [x509.GeneralName(name="directory_name", value=issuer)]}),
    "signature": {"algorithm": "sha256_rsa", "parameters": core.Null()},
    "serial_number": 5,
    "att_cert_validity_period": {"not_before_time": core.GeneralizedTime.load(bytes.fromhex("180f32303236303130313030303030305a")),
                                 "not_after_time": core.GeneralizedTime.load(bytes.fromhex("180f32303531303130313030303030305a"))},
    "attributes": [{"type": "role", "values": [{"role_name": x509.GeneralName(name="uniform_resource_identifier", value="urn:role:a")}]}],
})
cert = cms.AttributeCertificateV2({"ac_info": info, "signature_algorithm": {"algorithm": "sha256_rsa"}, "signature": bytes(64)})
open(sys.argv[1], "wb").write(cert.dump())
)PY";
    const std::filesystem::path path = dir / "ac.der";
    const ProcessResult built = runProcess({kSystemPython, "-c", build, path.string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ZEL::UniquePtr<Z_CERT> ac;
    // Decoded directly, as load() only knows openssl's x509 and req commands.
    ASSERT_EQ(decode(fileBytes(path), ac, Z_CERT_TYPE_ATTRIBUTE), 0);

    Written w = write(ac.get(), ZI_CERT_PRINT_TEXT, nullptr);
    EXPECT_EQ(w.status, Z_ERR_BAD_VALUE);
    EXPECT_EQ(w.text, "Certificate\n");
    // Both forms ask for the subject in nameComments before their first write, which is why the
    // text stays empty. The exact error code is left open.
    for (std::int32_t format : {ZI_CERT_PRINT_C_FUNCTION, ZI_CERT_PRINT_C_ARRAYS}) {
        w = write(ac.get(), format, nullptr);
        EXPECT_NE(w.status, 0) << format;
        EXPECT_EQ(w.text, "") << format;
    }
    // This form and the next never read a name, so the missing subject does not stop them.
    w = write(ac.get(), ZI_CERT_PRINT_C_DECLARATION, nullptr);
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.text, printOracle({"declaration", path.string()}));
    w = write(ac.get(), ZI_CERT_PRINT_C_ELEMENTS, nullptr);
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.text, printOracle({"elements", path.string()}));
}

// A subject whose text is longer than the whole DER (an attribute of a non-string type is shown
// as '#' and the hex of its encoding) does not fit the DER-sized buffer: the function and array
// forms end with 10016 before writing anything.
TEST_F(CertPrintTest, SubjectTextLongerThanTheEncodingEndsTheSourceForms) {
    TempDir dir;
    // Assembles the certificate from raw tag, length and value pieces. The only subject attribute
    // holds 700 zero bytes under tag 0x04, which encode to 704 bytes with their four-byte head.
    // Shown as '#' and hex, that is over 1400 characters, while the whole certificate stays under
    // 1000 bytes.
    const char* build = R"PY(
import sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
def tlv(tag, content):
    n = len(content)
    head = bytes([n]) if n < 128 else bytes([0x82, n >> 8, n & 255])
    return bytes([tag]) + head + content
S = lambda *parts: tlv(0x30, b"".join(parts))
key = ec.generate_private_key(ec.SECP256R1())
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
spki = key.public_key().public_bytes(Encoding.DER, PublicFormat.SubjectPublicKeyInfo)
alg = S(tlv(0x06, bytes.fromhex("2a8648ce3d040302")))
issuer = S(tlv(0x31, S(tlv(0x06, bytes.fromhex("550403")), tlv(0x0c, b"AA"))))
subject = S(tlv(0x31, S(tlv(0x06, bytes.fromhex("2a0304")), tlv(0x04, bytes(700)))))
validity = S(tlv(0x17, b"260101000000Z"), tlv(0x17, b"270101000000Z"))
tbs = S(tlv(0xa0, tlv(0x02, b"\x02")), tlv(0x02, b"\x05"), alg, issuer, validity, subject, spki)
signature = key.sign(tbs, ec.ECDSA(hashes.SHA256()))
open(sys.argv[1], "wb").write(S(tbs, alg, tlv(0x03, b"\x00" + signature)))
)PY";
    const ProcessResult built = runProcess({kSystemPython, "-c", build, (dir / "cert.der").string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const Bytes der = fileBytes(dir / "cert.der");
    ZEL::UniquePtr<Z_CERT> cert;
    ASSERT_EQ(decode(der, cert), 0);
    // Large enough for the whole text, so the length compared below is the real one and not a cut
    // one.
    char text[4096];
    ASSERT_EQ(Z_CERT_subject_to_string(cert.get(), sizeof text, text), 0);
    // Confirms the condition the test depends on: the source forms use a buffer the size of the
    // DER, and this text must not fit into it.
    ASSERT_GT(std::strlen(text), der.size());
    for (std::int32_t format : {ZI_CERT_PRINT_C_FUNCTION, ZI_CERT_PRINT_C_ARRAYS}) {
        const Written w = write(cert.get(), format, nullptr);
        EXPECT_EQ(w.status, Z_ERR_BUFFER_TOO_SMALL) << format;
        EXPECT_EQ(w.text, "") << format;
    }
    // The element form prints no names, so the same certificate is written without an error.
    EXPECT_EQ(write(cert.get(), ZI_CERT_PRINT_C_ELEMENTS, nullptr).status, 0);
}

// Formats outside the five write nothing and answer 10010; null arguments 10017; the general
// writer reaches the listing with its defaults.
TEST_F(CertPrintTest, OtherFormatsAndNullArguments) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_CERT> cert;
    load(dir / "cert.pem", cert);
    // The numbers directly below and above the valid range of 4096 to 4100.
    for (std::int32_t format : {4095, 4101}) {
        const Written w = write(cert.get(), format, nullptr);
        EXPECT_EQ(w.status, Z_ERR_NOT_IMPLEMENTED) << format;
        EXPECT_EQ(w.text, "") << format;
    }
    EXPECT_EQ(zi_cert_print(nullptr, cert.get(), ZI_CERT_PRINT_TEXT, nullptr), Z_ERR_NULL_ARG);
    // A certificate can stand in for a request here, because the null stream is refused before the
    // object is looked at.
    EXPECT_EQ(zi_cert_req_print(nullptr, cert.get(), ZI_CERT_PRINT_TEXT, nullptr), Z_ERR_NULL_ARG);
    const std::string path = (dir / "general.txt").string();
    Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
    // Goes through the general item writer instead of the certificate one, and the result must
    // equal the same element text.
    EXPECT_EQ(zi_item_write_bio(cert.get(), out, ZI_CERT_PRINT_C_ELEMENTS, nullptr), 0);
    static_cast<void>(Z_BIO_free(out));
    EXPECT_EQ(readFile(path), printOracle({"elements", (dir / "cert.pem").string()}));
}

}  // namespace
}  // namespace zel::test
