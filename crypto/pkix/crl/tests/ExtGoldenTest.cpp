// Extension lines of whole certificates against texts written from the printer rules by a
// second implementation over Python's parsed values (ext_oracle.py): the vectors' certificates
// with names, policies, distribution points and access descriptions, and certificates openssl
// makes with the remaining kinds.

#include "CrlFixture.h"

#include "streams/z_bio.h"
#include "cert/printing/ext_print.h"

namespace zel::test {
namespace {

// Checks the extension printer by producing the same text twice and comparing the strings whole. A
// certificate on disk goes through printed(), which has openssl turn it into DER, decodes it and
// prints its extensions, and through expected(), which hands the same path and prefix to the
// Python script. The prefix must be the same on both sides, since it is part of the text. The
// second test also patches the script's text for four kinds before it compares.
class ExtGoldenTest : public CrlTest {
protected:
    std::string printed(const std::filesystem::path& pem, const char* prefix, int* status) {
        const Bytes der = asBytes(runOpenssl({"x509", "-in", pem.string(), "-outform", "DER"}));
        ZEL::UniquePtr<Z_CERT> holder;
        EXPECT_EQ(decode(der, holder), 0);
        // The directory has to live until the text has been read back; the text is returned by
        // value, so nothing needs the file afterwards.
        TempDir dir;
        const std::string path = (dir / "out.txt").string();
        Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
        *status = zi_cert_print_extensions(holder.get(), ZI_PRINT_TEXT, prefix, out);
        // The BIO is released before the file is read, since output it still buffers would be
        // missing from the text.
        static_cast<void>(Z_BIO_free(out));
        return readFile(path);
    }
    static std::string expected(const std::filesystem::path& pem, const std::string& prefix) {
        return extOracle({pem.string(), prefix});
    }
    static std::string extOracle(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kSystemPython, "-W", "ignore", std::string(ZEL_CRL_TEST_DIR) + "/ext_oracle.py"};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult r = runProcess(argv);
        // This check does not stop the test, so after a failed script the caller still compares
        // whatever reached standard output.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
};

TEST_F(ExtGoldenTest, VectorCertificatesPrintEveryExtension) {
    const char* const files[] = {
        "aia_ca_issuers",   "aia_ocsp",         "aia_ocsp_ca_issuers",  "cdp_all_reasons",
        "cdp_crl_issuer",   "cdp_fullname_reasons_crl_issuer",          "cdp_reason_aa_compromise",
        "cp_cps_uri",       "cp_user_notice_no_explicit_text",          "cp_user_notice_with_explicit_text",
        "cp_user_notice_with_notice_reference",                         "ian_uri",
        "ocsp_nocheck",     "san_dirname",      "san_email_dns_ip_dirname_uri",
        "san_ipaddr",       "san_other_name",   "san_registered_id",    "san_uri_with_port",
        "san_rfc822_names", "nc_permitted",     "policy_constraints_explicit", "inhibit_any_policy_5",
        "freshestcrl",
    };
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const std::filesystem::path pem = vectorsRoot() / "x509" / "custom" / (std::string(name) + ".pem");
        // Starting at -1 keeps a status that was never written from passing as success.
        int status = -1;
        const std::string text = printed(pem, "    ", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(text, expected(pem, "    "));
    }
}

// Kinds no vector carries, made by openssl from raw values: the private key usage period, the
// OCSP CrlID, a Netscape comment and certificate type, and an extension of no known kind.
TEST_F(ExtGoldenTest, OpensslCertificatesWithTheOtherKinds) {
    // Both printed() and expected() read cert.pem from this directory, so it must outlive both
    // calls.
    TempDir dir;
    // The DER: values are complete elements whose lengths must match their bytes. The usage
    // period's 0x22 is 34, two fields of 2 + 15 octets; the CrlID's 0x27 is 39, fields of 15, 5
    // and 19 octets.
    makeSelfSigned(dir, "rsa:2048", "sha256",
                   {"-addext", "subjectAltName=DNS:a.example,email:b@example.com,IP:10.1.2.3,URI:http://c.example/",
                    "-addext", "issuerAltName=DNS:issuer.example",
                    "-addext", "keyUsage=critical,digitalSignature,keyCertSign,decipherOnly,keyAgreement",
                    "-addext", "extendedKeyUsage=clientAuth,serverAuth,timeStamping,1.2.3.4",
                    "-addext", "basicConstraints=critical,CA:TRUE,pathlen:2",
                    "-addext", "nsComment=a comment",
                    "-addext", "nsCertType=client,email,objsign",
                    "-addext", "2.5.29.16=DER:3022800f32303236303130313030303030305a810f32303237303130313030303030305a",
                    "-addext", "1.3.6.1.5.5.7.48.1.3=DER:3027a00d160b687474703a2f2f63726c2fa103020107a211180f3230323630"
                               "3130313030303030305a",
                    "-addext", "1.2.3.4.5=critical,DER:0500"});
    const std::filesystem::path pem = dir / "cert.pem";
    int status = -1;
    const std::string text = printed(pem, "  ", &status);
    EXPECT_EQ(status, 0);
    // The layouts the second implementation leaves to hex are written here from the rules.
    std::string want = expected(pem, "  ");
    const std::string S8 = "        ";
    // Swaps the lines below a header for the given body. The body runs as long as lines start with
    // eight blanks; the next header has only the two blanks of the prefix and so ends it. A
    // missing header leaves only the lambda, and the test goes on to the comparison.
    auto replaceBody = [&want](const std::string& header, const std::string& body) {
        const std::size_t at = want.find(header);
        ASSERT_NE(at, std::string::npos) << header;
        const std::size_t start = at + header.size();
        std::size_t end = start;
        while (end < want.size() && want.compare(end, 8, "        ") == 0) end = want.find('\n', end) + 1;
        want.replace(start, end - start, body);
    };
    replaceBody("  Netscape Comment:\n", S8 + "a comment\n");
    replaceBody("  Netscape Certificate Extension:\n", S8 + "SSL Client|S/MIME Clients|Object Signing\n");
    replaceBody("  X509v3 Private Key Usage Period:\n",
                S8 + "Not Before: 20260101000000Z\n" + S8 + "Not After:  20270101000000Z\n");
    replaceBody("  OCSP CRL:\n", S8 + "URL: http://crl/\n" + S8 + "Number: 7\n" + S8 + "Issued Time: 20260101000000Z\n");
    EXPECT_EQ(text, want);
    // Checked apart from the script's text: 1.2.3.4.5 encodes its first two arcs as 1 * 40 + 2 =
    // 42, which is 2a, and the value 0500 appears as plain bytes.
    EXPECT_NE(text.find("  OID: 2a:03:04:05: critical\n" + S8 + "05:00:\n"), std::string::npos);
}

}  // namespace
}  // namespace zel::test
