// The request and response listings: vectors against golden files written from the listing's
// layout by a second implementation (ocsp_oracle.py over asn1crypto's reading), the lines the
// layout shares with openssl's own listing, and the cases of the layout's conditions.

#include "OcspFixture.h"

#include "z_alg.h"
#include "z_cert_io.h"

#include <fstream>

namespace zel::test {
namespace {

// Compares the printed form of requests and responses with stored listings and with openssl's own
// output. The fixture class wraps the table's two print functions, which give back the text and a
// status separately, so each test checks both. Messages come mostly from stored vectors; some are
// changed, signed or built in memory to reach further parts of the layout. Printing a request can
// add a random nonce to it, so the tests that compare a whole request listing set the no-nonce
// flag on the context before they print.
std::string golden(const std::string& name) {
    return readFile(std::filesystem::path(ZEL_OCSP_TEST_DIR) / "golden" / (name + ".txt"));
}

class OcspPrintTest : public OcspTest {
protected:
    std::string printResponse(Z_OCSP_RESP* r, int* status) { return listing(r, table->respPrint, status); }
    std::string printRequest(Z_OCSP_REQ* r, int* status) { return listing(r, table->reqPrint, status); }

    // The lines openssl writes the same way: status, type and version whole, certificate
    // statuses up to their name.
    static std::vector<std::string> sharedLines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const auto start = line.find_first_not_of(' ');
            if (start == std::string::npos) continue;
            line = line.substr(start);
            if (line.rfind("OCSP Response Status:", 0) == 0 || line.rfind("Response Type: Basic", 0) == 0 ||
                line.rfind("Version:", 0) == 0) {
                out.push_back(line);
            } else if (line.rfind("Cert Status:", 0) == 0) {
                // Cuts off the numeric code: "Cert Status: good (0x0)" becomes "Cert Status:
                // good". Without a " (" find gives npos and substr keeps the whole line.
                out.push_back(line.substr(0, line.find(" (")));
            }
        }
        return out;
    }
};

TEST_F(OcspPrintTest, ResponsesPrintAsTheirGoldenFiles) {
    struct Case {
        const char* name;
        int status;
    };
    const Case cases[] = {
        {"resp-revoked", 0},           {"resp-responder-key-hash", 0},       {"resp-revoked-no-next-update", 0},
        {"resp-sha256", 0},            {"resp-unauthorized", 0},             {"resp-unknown-response-status", 0},
        {"resp-successful-no-response-bytes", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Z_OCSP_RESP* response = nullptr;
        ASSERT_EQ(decodeResponse(fileBytes(ocspVector(c.name)), &response), 0);
        int status = -1;
        const std::string text = printResponse(response, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(text, golden(c.name));
        // -noverify makes openssl only print, so the vectors need no issuer or responder
        // certificates at hand.
        const ProcessResult theirs =
            runProcess({"openssl", "ocsp", "-respin", ocspVector(c.name).string(), "-resp_text", "-noverify"});
        // openssl lists the fields only of a response that carries them.
        if (theirs.out.find("Response Type:") == std::string::npos) continue;
        // The check goes one way: these lines must occur somewhere in openssl's text, but their
        // order and openssl's additional lines are not looked at.
        for (const std::string& line : sharedLines(text)) {
            EXPECT_NE(theirs.out.find(line), std::string::npos) << line << "\n" << theirs.out;
        }
    }
}

TEST_F(OcspPrintTest, ResponseExtensionsPrintUnderTheRequestLabel) {
    // The label the listing keeps for a response's own extensions is the request's.
    Z_OCSP_RESP* response = nullptr;
    ASSERT_EQ(decodeResponse(fileBytes(ocspVector("resp-revoked")), &response), 0);
    std::uint8_t bytes[20];
    // Fixed octets 1 to 20 take the place of a random nonce, so that the listing can be compared
    // with a golden file.
    for (std::uint8_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    Z_DATA nonce{sizeof bytes, bytes};
    ASSERT_EQ(table->respSetInfo(response, Z_OCSP_RESP_INFO_NONCE, &nonce), 0);
    int status = -1;
    EXPECT_EQ(printResponse(response, &status), golden("resp-revoked-with-nonce"));
    EXPECT_EQ(status, 0);
    // A single response's extensions come under their own label, before the next entry.
    Z_OCSP_RESP* single = nullptr;
    ASSERT_EQ(decodeResponse(fileBytes(ocspVector("resp-single-extension-reason")), &single), 0);
    const std::string text = printResponse(single, &status);
    EXPECT_EQ(status, 0);
    // The heading must follow Next Update directly; the search string spans the line breaks to pin
    // that order and the indentation.
    EXPECT_NE(text.find("          Next Update: 2019:11:17:04:27:49\n        Single Extensions:\n"
                        "            X509v3 CRL Reason Code:\n"),
              std::string::npos)
        << text;
}

TEST_F(OcspPrintTest, AnotherResponseTypePrintsUnsupportedAndStops) {
    // The module refuses to decode it; the listing of a response that holds another type says so.
    Z_OCSP_RESP* response = newResponse();
    const Bytes der = fileBytes(ocspVector("resp-response-type-unknown-oid"));
    std::uint32_t used = 0;
    ASSERT_EQ(table->respDecode(response, 1, static_cast<std::uint32_t>(der.size()), der.data(), &used), 10011);
    std::int32_t zero = 0;
    // The decode was refused, so the status and the response type are set by hand. The type goes
    // straight into the message's nodes with zi_ocsp_put, without passing through the decoder.
    ASSERT_EQ(table->respSetInfo(response, Z_OCSP_RESP_INFO_STATUS, &zero), 0);
    const std::uint8_t other[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x02};
    ASSERT_EQ(zi_ocsp_put(&response->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_TYPE, ZI_OCSP_TAG_OID, other, sizeof other), 0);
    int status = -1;
    EXPECT_EQ(printResponse(response, &status), golden("resp-response-type-unknown-oid"));
    // Text and error come together: the listing up to the unsupported type is kept, and the status
    // carries the same code the decoder gave.
    EXPECT_EQ(status, 10011);
}

TEST_F(OcspPrintTest, RequestsPrintAsTheirGoldenFiles) {
    // Printing runs the nonce rule, and a random nonce could not match a golden file, so the flag
    // is set first.
    std::int32_t noNonce = Z_OCSP_FLAG_NO_NONCE;
    ASSERT_EQ(table->ctxSetInfo(ocsp, Z_OCSP_CTX_INFO_FLAGS, &noNonce), 0);
    for (const char* name : {"req-sha1", "req-multi-sha1"}) {
        SCOPED_TRACE(name);
        Z_OCSP_REQ* request = nullptr;
        ASSERT_EQ(decodeRequest(fileBytes(ocspVector(name)), &request), 0);
        int status = -1;
        EXPECT_EQ(printRequest(request, &status), golden(name));
        EXPECT_EQ(status, 0);
    }
}

// Leaves the no-nonce flag unset, so printing changes the request: the nonce can be read from it
// afterwards.
TEST_F(OcspPrintTest, PrintingARequestRunsTheNonceRule) {
    Z_OCSP_REQ* request = nullptr;
    ASSERT_EQ(decodeRequest(fileBytes(ocspVector("req-sha1")), &request), 0);
    int status = -1;
    const std::string text = printRequest(request, &status);
    EXPECT_EQ(status, 0);
    Z_DATA nonce{};
    ASSERT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_NONCE, &nonce), 0);
    EXPECT_EQ(nonce.length, 20u);
    // The golden listing, then the extensions with the new nonce.
    const std::string head = golden("req-sha1");
    // The ASSERT also guards the next substr, which throws if text is shorter than head. 24 is the
    // length of the heading with its four blanks and line feed; the nonce itself is random and is
    // not compared.
    ASSERT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(head.size(), 24), "    Request Extensions:\n");
}

TEST_F(OcspPrintTest, SignedRequestsPrintTheAlgorithmSignatureAndCertificates) {
    TempDir dir;
    ZEL::UniquePtr<Z_CERT> signer;
    ZEL::UniquePtr<Z_PKEY> key;
    rsaSigner(dir, signer, key);
    std::int32_t noNonce = Z_OCSP_FLAG_NO_NONCE;
    ASSERT_EQ(table->ctxSetInfo(ocsp, Z_OCSP_CTX_INFO_FLAGS, &noNonce), 0);
    Z_OCSP_REQ* request = nullptr;
    ASSERT_EQ(decodeRequest(fileBytes(ocspVector("req-sha1")), &request), 0);
    ASSERT_EQ(table->reqSign(request, signer.get(), key.get(), 65), 0);
    Z_CERT_ITEM signature{};
    ASSERT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_SIGNATURE, &signature), 0);
    // 128 octets are a 1024-bit RSA signature, eight full rows of 16, so the dump built below ends
    // with a line feed.
    ASSERT_EQ(signature.length, 128u);

    // The certificate listing as the item writer gives it.
    TempDir out;
    Z_BIO* stream = Z_BIO_new_file(nullptr, (out / "cert.txt").string().c_str(), "wb");
    ASSERT_EQ(zi_item_write_bio(signer.get(), stream, Z_CERT_FORMAT_TEXT, nullptr), 0);
    static_cast<void>(Z_BIO_free(stream));
    const std::string certificate = readFile(out / "cert.txt");

    std::string dump;
    // Each row is eight blanks, 16 octets as two hex digits and a colon, then a line feed: i = 0
    // opens the first row and i = 15 closes it.
    for (std::uint32_t i = 0; i < signature.length; ++i) {
        if (i % 16 == 0) dump += "        ";
        dump += hexOf(signature.data + i, 1) + ":";
        if (i % 16 == 15) dump += "\n";
    }
    int status = -1;
    const std::string text = printRequest(request, &status);
    EXPECT_EQ(status, 0);
    // The requestor name the signing set is not part of the listing.
    EXPECT_EQ(text, golden("req-sha1") + "    Signature Algorithm: SHA1 with RSA Encryption\n" + dump + certificate);
}

TEST_F(OcspPrintTest, AnAlgorithmWithoutDisplayNamePrintsItsTableName) {
    std::int32_t noNonce = Z_OCSP_FLAG_NO_NONCE;
    ASSERT_EQ(table->ctxSetInfo(ocsp, Z_OCSP_CTX_INFO_FLAGS, &noNonce), 0);
    Z_OCSP_REQ* request = nullptr;
    ASSERT_EQ(decodeRequest(fileBytes(ocspVector("req-sha1")), &request), 0);
    // rsaEncryption names a key, not a signature: it has no display name.
    const std::uint8_t rsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
    // Puts the algorithm into the message's nodes without signing; the three signature octets
    // below are filler, as this test only prints them.
    ASSERT_EQ(zi_ocsp_put(&request->msg, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_SIG_ALG, ZI_OCSP_TAG_OID, rsa, sizeof rsa), 0);
    std::uint8_t bits[] = {0x01, 0x02, 0x03};
    Z_OCSP_BITS signature{0, sizeof bits, bits};
    ASSERT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_SIGNATURE, &signature), 0);
    int status = -1;
    const std::string text = printRequest(request, &status);
    EXPECT_EQ(status, 0);
    const std::string head = golden("req-sha1") + "    Signature Algorithm: ";
    ASSERT_EQ(text.substr(0, head.size()), head);
    const std::string rest = text.substr(head.size());
    const auto end = rest.find('\n');
    ASSERT_NE(end, std::string::npos);
    // Some name must stand before the (Bad Alg) mark; the second check rules out an empty one, and
    // the name itself is left open.
    EXPECT_NE(rest.substr(0, end).find(" (Bad Alg)"), std::string::npos) << rest;
    EXPECT_NE(rest.substr(0, end), " (Bad Alg)");
    EXPECT_EQ(rest.substr(end + 1), "        01:02:03:\n");
}

TEST_F(OcspPrintTest, StatusesPrintTheirOwnLines) {
    // A good and a revoked (key compromise) single response built here.
    Z_OCSP_RESP* theirs = nullptr;
    ASSERT_EQ(decodeResponse(fileBytes(ocspVector("resp-revoked")), &theirs), 0);
    Z_OCSP_RESP* ours = newResponse();
    std::int32_t zero = 0;
    ASSERT_EQ(table->respSetInfo(ours, Z_OCSP_RESP_INFO_STATUS, &zero), 0);
    Z_OCSP_RESPONDER_ID responder{};
    ASSERT_EQ(table->respGetInfo(theirs, Z_OCSP_RESP_INFO_RESPONDER, &responder), 0);
    ASSERT_EQ(table->respSetInfo(ours, Z_OCSP_RESP_INFO_RESPONDER, &responder), 0);
    Zi_OCSP_ENTRY* entry = nullptr;
    ASSERT_EQ(zi_ocsp_cert_id_new(ocsp, nullptr, 0, &entry), 0);
    Z_OCSP_INDEXED record{0, entry};
    ASSERT_EQ(table->respGetInfo(theirs, Z_OCSP_RESP_INFO_ENTRY, &record), 0);
    auto* single = reinterpret_cast<Zi_OCSP_RESPONSE_ENTRY*>(entry);
    // Borrows thisUpdate from the entry just read, so no time has to be created here.
    ASSERT_EQ(table->respSetInfo(ours, Z_OCSP_RESP_INFO_PRODUCED_AT, single->thisUpdate), 0);
    // One entry serves for both additions, with just the status and reason changed between them.
    // The listing must show both, so the test relies on the first addition not following later
    // changes.
    single->status = Z_OCSP_STATUS_GOOD;
    ASSERT_EQ(table->respSetInfo(ours, Z_OCSP_RESP_INFO_ADD_ENTRY, entry), 0);
    single->status = Z_OCSP_STATUS_REVOKED;
    single->revocationReason = 1;
    ASSERT_EQ(table->respSetInfo(ours, Z_OCSP_RESP_INFO_ADD_ENTRY, entry), 0);
    ASSERT_EQ(zi_ocsp_resp_reset(entry), 0);
    TempDir dir;
    makeSelfSigned(dir, "rsa:1024", "sha256");
    ZEL::UniquePtr<Z_PKEY> key;
    privateKey(dir / "key.pem", key);
    ASSERT_EQ(table->respSign(ours, nullptr, key.get(), 65), 0);
    const Bytes der = encodeResponse(ours);
    Z_OCSP_RESP* back = nullptr;
    ASSERT_EQ(decodeResponse(der, &back), 0);
    int status = -1;
    const std::string text = printResponse(back, &status);
    EXPECT_EQ(status, 0);
    // This Update follows the status directly for a good certificate, while a revoked one has time
    // and reason lines in between. The time is the vector's own, as the entry's revocation time
    // was not touched.
    const std::string good = "          Cert Status: good (0x0)\n          This Update: ";
    const std::string revoked = "          Cert Status: revoked (0x1)\n"
                                "              Revocation Time: 2016:09:02:21:28:48\n"
                                "              Revocation Reason: keyCompromise (0x1)\n"
                                "          This Update: ";
    EXPECT_NE(text.find(good), std::string::npos) << text;
    EXPECT_NE(text.find(revoked), std::string::npos) << text;
    EXPECT_NE(text.find("    Signature Algorithm: SHA1 with RSA Encryption\n"), std::string::npos);
}

}  // namespace
}  // namespace zel::test
