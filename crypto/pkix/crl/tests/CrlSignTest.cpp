// Signing revocation lists with RSA keys and verifying them against the openssl command and
// Python; finding revoked certificates against Python; duplicates; the ECDSA buffer size.

#include "CrlFixture.h"

#include "asn1/oid.h"
#include "streams/z_bio.h"
#include "pkix/crl/crl_signature_size.h"
#include "z_alg.h"
#include "z_err.h"

#include <algorithm>

namespace zel::test {
namespace {

// Holds one CA certificate and key, filled by makeCa. Tests then build an unsigned list with
// buildList or decode a finished one, sign or verify it with that CA, and let openssl or the
// oracle judge the bytes.
class CrlSignTest : public CrlTest {
protected:
    // The CA's certificate and key go before the library they were made in.
    void TearDown() override {
        // Left to the members' own destructors, these would be released only after TearDown had
        // finished, which is too late.
        ca.reset();
        caKey.reset();
        CrlTest::TearDown();
    }
    // An RSA CA made by openssl: key.pem, cert.pem, cert.der.
    void makeCa(const TempDir& dir) {
        makeSelfSigned(dir, "rsa:2048", "sha256");
        certificate(fileBytes(dir / "cert.der"), ca);
        privateKey(dir / "key.pem", caKey);
    }
    // A list with two entries, built field by field.
    void buildList(ZEL::UniquePtr<Z_CRL>& holder, std::int32_t version, bool nextUpdate = true) {
        // No issuer is set here: signing takes it from the CA certificate, which is why the signed
        // list verifies against that certificate.
        ASSERT_EQ(zi_crl_new(lib, nullptr, 0, holder.out()), 0);
        // -1 leaves the version unset, and signing then writes version 2. The stored value is one
        // less than the version's name, so 0 asks for version 1.
        if (version != -1) {
            ASSERT_EQ(Z_CRL_set_info(holder.get(), Z_CRL_INFO_VERSION, &version), 0);
        }
        // Static storage keeps the texts valid after this helper returns, so the list may refer to
        // them later.
        static std::uint8_t thisUpdate[] = "261214120000Z";
        static std::uint8_t nextUpdateText[] = "261221120000Z";
        // Tag 23 is UTCTime, and 13 counts the characters of YYMMDDHHMMSSZ without the terminating
        // zero.
        Z_CRL_TIME_ITEM t{23, 13, thisUpdate};
        ASSERT_EQ(Z_CRL_set_info(holder.get(), Z_CRL_INFO_THIS_UPDATE, &t), 0);
        if (nextUpdate) {
            Z_CRL_TIME_ITEM n{23, 13, nextUpdateText};
            ASSERT_EQ(Z_CRL_set_info(holder.get(), Z_CRL_INFO_NEXT_UPDATE, &n), 0);
        }
        // Serials are given as INTEGER content. FF has its top bit set and would read as negative,
        // so the second one needs the leading 00; openssl prints it as FF01.
        static std::uint8_t serials[2][3] = {{0x01, 0x23, 0x45}, {0x00, 0xFF, 0x01}};
        for (auto& serial : serials) {
            Zi_CRL_ENTRY entry{};
            entry.serial = serial;
            entry.serialLength = 3;
            entry.dateTag = 23;
            entry.date = thisUpdate;
            entry.dateLength = 13;
            // Setting an entry adds to the list and does not replace the one before: both serials
            // show up in the signed list.
            ASSERT_EQ(Z_CRL_set_info(holder.get(), Z_CRL_INFO_ENTRY, &entry), 0);
        }
    }
    bool opensslVerifies(const TempDir& dir, const Bytes& der) {
        writeFile(dir / "list.der", asText(der));
        const ProcessResult r = runProcess({"openssl", "crl", "-inform", "DER", "-in", (dir / "list.der").string(),
                                            "-CAfile", (dir / "cert.pem").string(), "-noout"});
        // The exit code alone is not enough, because openssl can end with 0 although the signature
        // did not verify. The verdict is looked for in both output streams.
        return r.exitCode == 0 && (r.out + r.err).find("verify OK") != std::string::npos;
    }
    std::string opensslText(const TempDir& dir, const Bytes& der) {
        writeFile(dir / "text.der", asText(der));
        return runOpenssl({"crl", "-inform", "DER", "-in", (dir / "text.der").string(), "-noout", "-text"});
    }

    ZEL::UniquePtr<Z_CERT> ca;
    ZEL::UniquePtr<Z_PKEY> caKey;
};

// Signs a new list for each RSA algorithm id and has it judged from outside first, then by the
// library's own verifier, so that an error shared by signing and verifying would still show.
TEST_F(CrlSignTest, ListsSignedWithEachRsaIdPassOpensslAndPython) {
    TempDir dir;
    makeCa(dir);
    for (std::int32_t algorithm : {Z_ALG_SHA1_RSA, Z_ALG_SHA224_RSA, Z_ALG_SHA256_RSA, Z_ALG_SHA384_RSA,
                                   Z_ALG_SHA512_RSA, Z_ALG_MD5_RSA}) {
        SCOPED_TRACE(algorithm);
        ZEL::UniquePtr<Z_CRL> holder;
        buildList(holder, -1);
        ASSERT_EQ(zi_crl_sign(holder.get(), ca.get(), caKey.get(), algorithm), 0);
        const Bytes der = encodedCrl(holder.get());
        // The MD5 list skips the openssl check and relies on the oracle and the library's
        // verifier.
        if (algorithm != Z_ALG_MD5_RSA) {
            EXPECT_TRUE(opensslVerifies(dir, der));
        }
        writeFile(dir / "py.der", asText(der));
        EXPECT_EQ(crlOracle({"verify", (dir / "py.der").string(), (dir / "cert.pem").string()}), "good\n");
        // NULL parameters in both algorithm identifiers.
        EXPECT_EQ(toHex(info(holder.get(), Z_CRL_INFO_SIGNATURE_PARAMS)), "0500");
        // 05 00 is a DER NULL. The identifier inside the signed part and the one next to the
        // signature have to agree, so both are checked.
        EXPECT_EQ(toHex(info(holder.get(), Z_CRL_INFO_OUTER_SIGNATURE_PARAMS)), "0500");
        // Our own verifier agrees, and the list decodes back to the same bytes.
        std::int32_t result = -1;
        // The return code says whether the check could be carried out, and result holds the
        // verdict, 0 for a match. Starting from -1 shows that the call really wrote it.
        ASSERT_EQ(zi_crl_verify(holder.get(), ca.get(), &result), 0);
        EXPECT_EQ(result, 0);
        ZEL::UniquePtr<Z_CRL> again;
        ASSERT_EQ(decodeCrl(der, again), 0);
        EXPECT_EQ(encodedCrl(again.get()), der);
        const std::string text = opensslText(dir, der);
        EXPECT_NE(text.find("Version 2 (0x1)"), std::string::npos);
        EXPECT_NE(text.find("Serial Number: 012345"), std::string::npos) << text;
        EXPECT_NE(text.find("Serial Number: FF01"), std::string::npos) << text;
    }
}

// Reads a list the library did not write, then makes two altered copies: one with a changed
// issuer, one with a changed signature. They fail at different stages and with different return
// codes.
TEST_F(CrlSignTest, PythonBuiltListsWithExtensionsReadVerifyAndDetectTampering) {
    TempDir dir;
    makeCa(dir);
    crlOracle({"build", (dir / "key.pem").string(), (dir / "cert.pem").string(), (dir / "py.der").string()});
    const Bytes der = fileBytes(dir / "py.der");
    ZEL::UniquePtr<Z_CRL> holder;
    ASSERT_EQ(decodeCrl(der, holder), 0);
    EXPECT_EQ(encodedCrl(holder.get()), der);
    std::int32_t result = -1;
    ASSERT_EQ(zi_crl_verify(holder.get(), ca.get(), &result), 0);
    EXPECT_EQ(result, 0);
    std::int32_t count = 0;
    ASSERT_EQ(Z_CRL_get_info(holder.get(), Z_CRL_INFO_EXTENSION_COUNT, &count), 0);
    EXPECT_EQ(count, 4);
    Zi_CRL_ENTRY entry{};
    for (std::int32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(zi_crl_get_entry(holder.get(), i, &entry), 0);
        // Extensions of an entry are counted apart from those of the list: each of these three
        // entries has one, while the list has four.
        ASSERT_EQ(zi_crl_entry_get_info(&entry, Z_CRL_ENTRY_EXTENSION_COUNT, &count), 0);
        EXPECT_EQ(count, 1);
    }
    static_cast<void>(zi_crl_entry_clear(&entry));

    // One byte of the issuer's name changed inside the signed part.
    Bytes tampered = der;
    const std::string marker = "Tavolix test";
    auto at = std::search(tampered.begin(), tampered.end(), marker.begin(), marker.end());
    ASSERT_NE(at, tampered.end());
    ZEL::UniquePtr<Z_CRL> bad;
    *at = 'X';
    // One letter replaced by another leaves all DER lengths right, so decoding still succeeds and
    // only verification can notice the change.
    ASSERT_EQ(decodeCrl(tampered, bad), 0);
    // The issuer no longer matches the certificate: refused before any verification.
    result = 0;
    // result was set to 0, the value of a good signature, so this also proves that a refused call
    // overwrites the verdict.
    EXPECT_EQ(zi_crl_verify(bad.get(), ca.get(), &result), Z_ERR_BAD_VALUE);
    EXPECT_EQ(result, Z_CRL_SIGNATURE_MISMATCH);
    // A changed signature byte is a mismatch.
    Bytes badSignature = der;
    // The signature is the last element of a list, so the fifth byte from the end lies inside it.
    // Flipping one bit keeps the structure readable.
    badSignature[badSignature.size() - 5] ^= 0x01;
    ZEL::UniquePtr<Z_CRL> forged;
    ASSERT_EQ(decodeCrl(badSignature, forged), 0);
    result = 0;
    // Unlike the issuer case, the call itself succeeds here. A caller that looks only at the
    // return code would take this list for a good one.
    ASSERT_EQ(zi_crl_verify(forged.get(), ca.get(), &result), 0);
    EXPECT_EQ(result, Z_CRL_SIGNATURE_MISMATCH);
    writeFile(dir / "forged.der", asText(badSignature));
    // The oracle exits with 0 for a bad signature too, since crlOracle expects that, and gives its
    // verdict as text.
    EXPECT_EQ(crlOracle({"verify", (dir / "forged.der").string(), (dir / "cert.pem").string()}), "bad\n");
}

TEST_F(CrlSignTest, VersionOneRulesAndDuplicatesKeepTheVersion) {
    TempDir dir;
    makeCa(dir);
    {
        ZEL::UniquePtr<Z_CRL> holder;
        buildList(holder, 0, false);
        // Version 1 without a next update is refused. The same list with one is signed just below,
        // so the missing date is what makes the difference.
        EXPECT_EQ(zi_crl_sign(holder.get(), ca.get(), caKey.get(), Z_ALG_SHA256_RSA), Z_ERR_NOT_SUPPORTED);
    }
    ZEL::UniquePtr<Z_CRL> holder;
    buildList(holder, 0);
    ASSERT_EQ(zi_crl_sign(holder.get(), ca.get(), caKey.get(), Z_ALG_SHA256_RSA), 0);
    const Bytes v1 = encodedCrl(holder.get());
    EXPECT_TRUE(opensslVerifies(dir, v1));
    EXPECT_NE(opensslText(dir, v1).find("Version 1 (0x0)"), std::string::npos);

    ZEL::UniquePtr<Z_CRL> decoded;
    ASSERT_EQ(decodeCrl(v1, decoded), 0);
    ZEL::UniquePtr<Z_CRL> copy;
    ASSERT_EQ(zi_crl_duplicate(decoded.get(), nullptr, 0, copy.out()), 0);
    // A list with no version set would come out as version 2, so the text check below shows that
    // the copy took over the explicit version 1. The other hash makes the new signature differ
    // from the old one.
    ASSERT_EQ(zi_crl_sign(copy.get(), ca.get(), caKey.get(), Z_ALG_SHA384_RSA), 0);
    const Bytes resigned = encodedCrl(copy.get());
    EXPECT_TRUE(opensslVerifies(dir, resigned));
    EXPECT_NE(opensslText(dir, resigned).find("Version 1 (0x0)"), std::string::npos);
    // Signing the copy must leave the source list as it was, down to its encoded bytes.
    EXPECT_EQ(encodedCrl(decoded.get()), v1);
}

TEST_F(CrlSignTest, OpensslCaVersionOneListsReadBackAndVerify) {
    TempDir dir;
    makeCa(dir);
    // A minimal CA folder: one revoked certificate in the index, no list extensions (v1).
    writeFile(dir / "index.txt", "R\t301231235959Z\t261201000000Z\t0A1B\tunknown\t/CN=gone\n");
    // The configuration names no crl_extensions, and openssl then writes a version 1 list; the
    // version is checked below.
    writeFile(dir / "ca.cnf", "[ca]\ndefault_ca = own\n[own]\ndatabase = " + (dir / "index.txt").string() +
                                  "\ncertificate = " + (dir / "cert.pem").string() + "\nprivate_key = " +
                                  (dir / "key.pem").string() + "\ndefault_md = sha256\ndefault_crl_days = 7\n");
    runOpenssl({"ca", "-gencrl", "-config", (dir / "ca.cnf").string(), "-out", (dir / "v1.pem").string()});
    runOpenssl({"crl", "-in", (dir / "v1.pem").string(), "-outform", "DER", "-out", (dir / "v1.der").string()});
    const Bytes der = fileBytes(dir / "v1.der");
    ZEL::UniquePtr<Z_CRL> holder;
    ASSERT_EQ(decodeCrl(der, holder), 0);
    EXPECT_EQ(encodedCrl(holder.get()), der);
    // -5 is not a version the list could hold, so a call that wrote nothing would be noticed.
    std::int32_t version = -5;
    ASSERT_EQ(Z_CRL_get_info(holder.get(), Z_CRL_INFO_VERSION, &version), 0);
    EXPECT_EQ(version, 0);
    std::int32_t result = -1;
    ASSERT_EQ(zi_crl_verify(holder.get(), ca.get(), &result), 0);
    EXPECT_EQ(result, 0);
    Zi_CRL_ENTRY entry{};
    ASSERT_EQ(zi_crl_get_entry(holder.get(), 0, &entry), 0);
    // The top bit of 0A is clear, so this serial has no leading zero byte.
    EXPECT_EQ(toHex(entry.serial, entry.serialLength), "0a1b");
    static_cast<void>(zi_crl_entry_clear(&entry));
    // A v1 list cannot carry extensions: signing it with one is refused.
    Z_EXT* number = nullptr;
    ASSERT_EQ(Z_EXT_new(lib, nullptr, 0, &number), 0);
    std::int32_t kind = 16390;
    // A DER INTEGER with the value 7: tag 02, length 1, content 07.
    std::uint8_t value[] = {0x02, 0x01, 0x07};
    Z_DATA bytes{sizeof value, value};
    ASSERT_EQ(Z_EXT_set_info(number, 32772, &kind), 0);
    ASSERT_EQ(Z_EXT_set_info(number, 32770, &bytes), 0);
    ASSERT_EQ(Z_CRL_set_info(holder.get(), Z_CRL_INFO_EXTENSION_AT, number), 0);
    static_cast<void>(Z_EXT_free(number));
    // The list was accepted by the verifier before the extension was added, so the refusal comes
    // from the extension together with version 0.
    EXPECT_EQ(zi_crl_sign(holder.get(), ca.get(), caKey.get(), Z_ALG_SHA256_RSA), Z_ERR_NOT_SUPPORTED);
}

// Looks up certificates in a large list and compares each answer with the oracle's: serials from
// the front, middle and end of the list, and two fixed ones.
TEST_F(CrlSignTest, FindRevokedAgreesWithPythonOnTheTenThousandList) {
    TempDir dir;
    const std::string list = (vectorsRoot() / "x509/custom/crl_almost_10k.pem").string();
    const std::vector<std::string> w = words(crlOracle({"describe", list}));
    ASSERT_EQ(w.size(), 10u);
    ZEL::UniquePtr<Z_CRL> holder;
    // Of the ten words describe prints, the third is the list's DER in hex and the eighth its
    // serials joined by commas.
    ASSERT_EQ(decodeCrl(fromHex(w[2]), holder), 0);
    const std::vector<std::string> serials = splitOn(w[7], ',');
    // This must stay an assertion: front and back below are undefined for an empty vector.
    ASSERT_GT(serials.size(), 9000u);
    const std::vector<std::string> asked = {serials.front(), serials[serials.size() / 2], serials.back(), "7fabcdef01",
                                           "01ffee"};
    for (const std::string& serial : asked) {
        SCOPED_TRACE(serial);
        // The lookup takes a certificate and not a bare serial, so the oracle first writes one
        // that carries the serial in question.
        crlOracle({"cert", list, serial, (dir / "c.der").string()});
        ZEL::UniquePtr<Z_CERT> cert;
        certificate(fileBytes(dir / "c.der"), cert);
        const std::string expected = crlOracle({"find", list, serial});
        // Zeroed because the entry is cleared at the end of each round, also after a lookup that
        // found nothing.
        Zi_CRL_ENTRY entry{};
        const int rc = zi_crl_find_revoked(holder.get(), cert.get(), &entry);
        EXPECT_EQ(rc == 0 ? "revoked\n" : "absent\n", expected);
        if (rc == 0) EXPECT_EQ(toHex(entry.serial, entry.serialLength), serial);
        else EXPECT_EQ(rc, Z_ERR_NOT_FOUND);
        static_cast<void>(zi_crl_entry_clear(&entry));
    }
    // A certificate from another issuer is not looked up.
    makeSelfSigned(dir, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_CERT> other;
    certificate(fileBytes(dir / "cert.der"), other);
    // The entry pointer may be null when only the answer matters. A foreign issuer gives the same
    // code as an unlisted serial, so the caller cannot tell the two apart.
    EXPECT_EQ(zi_crl_find_revoked(holder.get(), other.get(), nullptr), Z_ERR_NOT_FOUND);
}

TEST_F(CrlSignTest, PrintedListMatchesTheLayoutWrittenFromItsRules) {
    TempDir dir;
    makeCa(dir);
    char name[256];
    ASSERT_EQ(zi_sigalg_to_string(Z_ALG_SHA256_RSA, sizeof name, name), 0);
    // The algorithm's name comes from the library and is handed to the oracle, so this comparison
    // covers the layout but not the spelling of that name.
    const std::string expected = crlOracle({"golden", (dir / "key.pem").string(), (dir / "cert.pem").string(),
                                            (dir / "golden.der").string(), name});
    ZEL::UniquePtr<Z_CRL> holder;
    ASSERT_EQ(decodeCrl(fileBytes(dir / "golden.der"), holder), 0);
    const std::string path = (dir / "printed.txt").string();
    // Binary mode keeps line ends as they are printed, as the text is compared byte for byte.
    Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zi_crl_print(holder.get(), out), 0);
    // The file is closed before it is read back, so that no output is still held in a buffer.
    static_cast<void>(Z_BIO_free(out));
    EXPECT_EQ(readFile(path), expected);

    // Without entries: the list says so and goes on to the signature.
    ZEL::UniquePtr<Z_CRL> empty;
    ASSERT_EQ(zi_crl_new(lib, nullptr, 0, empty.out()), 0);
    static std::uint8_t thisUpdate[] = "261214120000Z";
    Z_CRL_TIME_ITEM t{23, 13, thisUpdate};
    ASSERT_EQ(Z_CRL_set_info(empty.get(), Z_CRL_INFO_THIS_UPDATE, &t), 0);
    // This list has no next update either, yet it is signed, because its version was left unset
    // and the version 1 rule does not apply.
    ASSERT_EQ(zi_crl_sign(empty.get(), ca.get(), caKey.get(), Z_ALG_SHA256_RSA), 0);
    out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zi_crl_print(empty.get(), out), 0);
    static_cast<void>(Z_BIO_free(out));
    const std::string text = readFile(path);
    // The lines are searched as one piece, which also fixes their order and shows that nothing
    // stands between them.
    EXPECT_NE(text.find("        Next Update: N/A\nNo Revoked Certificates\n    Signature algorithm: " + std::string(name) +
                        "\n"),
              std::string::npos)
        << text;
}

TEST_F(CrlSignTest, EcdsaSignatureBufferIsTheLongestDerForTheOrder) {
    for (const std::string curve : {"P-256", "P-384", "P-521"}) {
        const std::vector<std::string> w = words(crlOracle({"ecdsa-max", curve}));
        ASSERT_EQ(w.size(), 2u);
        // The first word is the argument and the second the expected size. For P-256, r and s take
        // up to 32 bytes plus a leading zero and a two-byte header, 35 each, and the outer header
        // makes 72. For P-521 the top byte holds one bit, so no zero is added: 68 each, 136
        // together, and a three-byte header makes 139.
        EXPECT_EQ(zi_crl_ecdsa_max_der(static_cast<std::uint32_t>(std::stoul(w[0]))), std::stoul(w[1])) << curve;
    }
}

}  // namespace
}  // namespace zel::test
