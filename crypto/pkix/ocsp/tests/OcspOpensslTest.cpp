// OCSP messages against the openssl command: requests and responses openssl makes (its
// responder mode over an index, RSA, DSA and P-256 ECDSA responder keys) decode and verify
// here; the requests and responses made here are read, and their signatures checked, by openssl.

#include "OcspFixture.h"

#include "z_alg.h"

#include <fstream>

namespace zel::test {
namespace {

// Checks the OCSP module in both directions against the openssl command. The fixture first has
// openssl build a small certificate hierarchy and a responder index in a temporary directory; the
// tests then exchange DER messages through files there. What openssl makes is decoded through the
// function table, compared with the oracle's field listing and verified, then altered by one bit
// to see the verification fail. What the module makes is written out and read back by openssl.
// Keys and certificates must exist before an exchange, and req.der and resp.der are overwritten by
// later ones.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller starts an openssl process that reads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::string upperHex(const std::uint8_t* data, std::uint32_t length) {
    std::string out = hexOf(data, length);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A CA, two certificates it issued (serials 1001 and 1002, the second revoked for key
// compromise in the index) and responder certificates with RSA and DSA keys.
class OcspOpensslTest : public OcspTest {
protected:
    void SetUp() override {
        OcspTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this check keeps
        // the rest from running without a working base fixture.
        if (HasFatalFailure()) return;
        // The CA comes first because issue() signs with ca.key and ca.pem. -nodes leaves the key
        // unencrypted, so no later command stops to ask for a passphrase.
        ossl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"), "-out", path("ca.pem"), "-subj",
              "/CN=Test CA/O=Zel", "-days", "30"});
        issue("leaf1", "rsa:2048", "0x1001");
        issue("leaf2", "rsa:2048", "0x1002");
        issue("rsign", "rsa:2048", "0x2001");
        // DSA and EC keys are generated from a parameter file, which must be written before the
        // issue() call that names it.
        ossl({"dsaparam", "-out", path("dsa.param"), "2048"});
        issue("dsign", "dsa:" + path("dsa.param"), "0x2002");
        ossl({"ecparam", "-name", "prime256v1", "-out", path("ec.param")});
        issue("esign", "ec:" + path("ec.param"), "0x2003");
        std::ofstream index(dir / "index.txt");
        // Fields are separated by tabs: state, expiry, revocation time with an optional reason,
        // serial, file name, subject. A valid entry keeps its empty revocation field, hence the
        // two tabs in a row. The serials are hexadecimal and must equal those given to issue():
        // 0x1001 is listed as 1001. The stream closes when SetUp returns, before a test runs the
        // responder.
        index << "V\t301231000000Z\t\t1001\tunknown\t/CN=leaf1\n"
              << "R\t301231000000Z\t200101000000Z,keyCompromise\t1002\tunknown\t/CN=leaf2\n";
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string ossl(const std::vector<std::string>& args) { return runOpenssl(args); }

    // Makes a new key and a signing request, then has the CA turn the request into a certificate.
    // It leaves name.key, name.csr and name.pem behind for later commands. The 0x prefix makes
    // openssl read the serial as hexadecimal.
    void issue(const std::string& name, const std::string& keySpec, const std::string& serial) {
        ossl({"req", "-newkey", keySpec, "-nodes", "-keyout", path(name + ".key"), "-subj", "/CN=" + name, "-out",
              path(name + ".csr")});
        ossl({"x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"), "-set_serial",
              serial, "-out", path(name + ".pem"), "-days", "30"});
    }

    // Has openssl convert the PEM key to DER in the form used for its type: RSA in its traditional
    // form, EC as unencrypted PKCS#8, DSA as the dsa command writes it. It returns void because
    // ASSERT_EQ can only be used in a void function; the key comes back through holder.
    void loadKey(const std::string& name, std::int32_t type, ZEL::UniquePtr<Z_PKEY>& holder) {
        const std::string form = type == Z_PKEY_RSA ? "rsa" : type == Z_PKEY_EC ? "pkcs8" : "dsa";
        std::vector<std::string> args = {form, "-in", path(name + ".key"), "-outform", "DER"};
        if (type == Z_PKEY_RSA) args.push_back("-traditional");
        if (type == Z_PKEY_EC) {
            args.push_back("-topk8");
            args.push_back("-nocrypt");
        }
        const Bytes der = asBytes(ossl(args));
        ASSERT_EQ(Z_PKEY_from_private_binary(keys, nullptr, 0, type, static_cast<std::uint32_t>(der.size()), der.data(),
                                             nullptr, holder.out()),
                  0);
    }
    void loadCert(const std::string& name, ZEL::UniquePtr<Z_CERT>& holder) {
        ASSERT_EQ(decode(asBytes(ossl({"x509", "-in", path(name + ".pem"), "-outform", "DER"})), holder), 0);
    }

    // openssl's request for both certificates, without a nonce.
    Bytes opensslRequest() {
        // The order of the -cert options fixes the order of the entries: entry 0 asks for serial
        // 1001 and entry 1 for 1002, which later tests rely on when they copy entries by index.
        ossl({"ocsp", "-issuer", path("ca.pem"), "-cert", path("leaf1.pem"), "-cert", path("leaf2.pem"), "-reqout",
              path("req.der"), "-no_nonce"});
        return fileBytes(dir / "req.der");
    }

    // openssl's response to its request, signed by the named responder.
    Bytes opensslResponse(const std::string& signer, const std::vector<std::string>& extra) {
        opensslRequest();
        // With -index and -reqin openssl answers one request from a file, with no server or
        // network involved. -ndays 1 puts nextUpdate one day ahead. The caller's extra options
        // choose the digest and the form of the responder ID.
        std::vector<std::string> args = {"ocsp", "-index", path("index.txt"), "-rsigner", path(signer + ".pem"), "-rkey",
                                         path(signer + ".key"), "-CA", path("ca.pem"), "-reqin", path("req.der"),
                                         "-respout", path("resp.der"), "-ndays", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        ossl(args);
        return fileBytes(dir / "resp.der");
    }

    TempDir dir;
};

TEST_F(OcspOpensslTest, ResponsesOfOpensslsResponderDecodeAndVerify) {
    struct Case {
        const char* signer;
        std::int32_t keyType;
        std::vector<std::string> extra;
        std::int32_t algorithm;
    };
    // -resp_key_id makes openssl name the responder by key hash instead of by subject, so both
    // forms are decoded. The second row gives no -rmd and so expects openssl's default digest,
    // SHA-256.
    const Case cases[] = {
        {"rsign", Z_PKEY_RSA, {"-rmd", "sha1"}, 65},
        {"rsign", Z_PKEY_RSA, {"-resp_key_id"}, Z_ALG_SHA256_RSA},
        {"dsign", Z_PKEY_DSA, {"-rmd", "sha1"}, Z_ALG_SHA1_DSA},
        {"esign", Z_PKEY_EC, {"-rmd", "sha1"}, Z_ALG_SHA1_ECDSA},
        {"esign", Z_PKEY_EC, {"-rmd", "sha256", "-resp_key_id"}, Z_ALG_SHA256_ECDSA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signer) + " " + std::to_string(c.algorithm));
        const Bytes der = opensslResponse(c.signer, c.extra);
        Z_OCSP_RESP* response = nullptr;
        ASSERT_EQ(decodeResponse(der, &response), 0);
        // The oracle reads resp.der, the file der was just read from; another opensslResponse call
        // in between would replace it.
        EXPECT_EQ(responseFields(response), ocspOracle({"fields-resp", path("resp.der")}));
        std::int32_t algorithm = 0;
        ASSERT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_SIG_ALG, &algorithm), 0);
        EXPECT_EQ(algorithm, c.algorithm);
        // The responder's certificate travels in the response; its key verifies the signature.
        Z_OCSP_INDEXED certificate{0, nullptr};
        ASSERT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_CERT, &certificate), 0);
        ZEL::UniquePtr<Z_PKEY> key;
        ASSERT_EQ(Z_CERT_get_public_key(static_cast<Z_CERT*>(certificate.object), nullptr, 0, key.out()), 0);
        // The return code says whether the check could be carried out, and valid says how it came
        // out. Starting at -1 shows up a call that returns 0 without writing a verdict.
        std::int32_t valid = -1;
        ASSERT_EQ(table->respVerify(response, key.get(), &valid), 0);
        EXPECT_EQ(valid, 1);
        // One bit changed in the signed data: the same key refuses it.
        Bytes tampered = der;
        // producedAt (the first GeneralizedTime) lies inside the signed data: its year's last
        // digit moves by one.
        const std::uint8_t producedAt[] = {0x18, 0x0F};
        auto at = std::search(tampered.begin(), tampered.end(), std::begin(producedAt), std::end(producedAt));
        ASSERT_NE(at, tampered.end());
        // Two octets of header and three year digits are skipped, so this is the fourth digit.
        // Flipping the lowest bit swaps neighbours, such as '4' (0x34) with '5' (0x35) or '8' with
        // '9', so the octet stays a digit: the message still decodes and the refusal is left to
        // the signature check.
        at[2 + 3] ^= 0x01;
        Z_OCSP_RESP* changed = nullptr;
        ASSERT_EQ(decodeResponse(tampered, &changed), 0);
        valid = -1;
        ASSERT_EQ(table->respVerify(changed, key.get(), &valid), 0);
        EXPECT_EQ(valid, 0);
        // A signature BIT STRING that claims unused bits is no signature of whole octets.
        Z_CERT_ITEM signature{};
        ASSERT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_SIGNATURE, &signature), 0);
        Bytes unusedBits = der;
        // signature.data starts at the signature's own octets, after the BIT STRING's count of
        // unused bits. Finding them in the encoding therefore places that count at at[-1], which
        // is confirmed to be 0 before it is set to 1.
        at = std::search(unusedBits.begin(), unusedBits.end(), signature.data, signature.data + signature.length);
        ASSERT_NE(at, unusedBits.end());
        ASSERT_EQ(at[-1], 0x00);
        at[-1] = 0x01;
        Z_OCSP_RESP* refused = nullptr;
        EXPECT_EQ(decodeResponse(unusedBits, &refused), Z_ERR_BAD_DATA);
    }
}

// ECDSA on P-256: requests openssl signs verify here with the signer's key (and a changed one
// does not); this module signs only with SHA-1 and RSA or DSA, so an ECDSA signature of its
// own is refused before anything is written.
TEST_F(OcspOpensslTest, EcdsaSignedRequestsVerifyAndEcdsaSigningIsRefused) {
    ZEL::UniquePtr<Z_CERT> signer;
    loadCert("esign", signer);
    ZEL::UniquePtr<Z_PKEY> publicKey;
    ASSERT_EQ(Z_CERT_get_public_key(signer.get(), nullptr, 0, publicKey.out()), 0);
    // openssl signs requests with the key's default digest: ecdsa-with-SHA256.
    ossl({"ocsp", "-issuer", path("ca.pem"), "-cert", path("leaf1.pem"), "-signer", path("esign.pem"), "-signkey",
          path("esign.key"), "-sign_other", path("ca.pem"), "-no_nonce", "-reqout", path("ereq.der")});
    const Bytes der = fileBytes(dir / "ereq.der");
    Z_OCSP_REQ* request = nullptr;
    ASSERT_EQ(decodeRequest(der, &request), 0);
    EXPECT_EQ(requestFields(request), ocspOracle({"fields-req", path("ereq.der")}));
    std::int32_t algorithm = 0;
    ASSERT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_SIG_ALG, &algorithm), 0);
    EXPECT_EQ(algorithm, Z_ALG_SHA256_ECDSA);
    std::int32_t valid = -1;
    ASSERT_EQ(table->reqVerify(request, publicKey.get(), &valid), 0);
    EXPECT_EQ(valid, 1);
    // The serial (the last octet of the certificate ID, inside the signed part) changed.
    Bytes tampered = der;
    const std::uint8_t serial[] = {0x02, 0x02, 0x10, 0x01};
    auto at = std::search(tampered.begin(), tampered.end(), std::begin(serial), std::end(serial));
    ASSERT_NE(at, tampered.end());
    // 0x1001 becomes 0x1000, still a well-formed INTEGER of the same length, so decoding succeeds
    // and the failure is left to reqVerify.
    at[3] ^= 0x01;
    Z_OCSP_REQ* changed = nullptr;
    ASSERT_EQ(decodeRequest(tampered, &changed), 0);
    valid = -1;
    ASSERT_EQ(table->reqVerify(changed, publicKey.get(), &valid), 0);
    EXPECT_EQ(valid, 0);

    ZEL::UniquePtr<Z_PKEY> key;
    loadKey("esign", Z_PKEY_EC, key);
    Z_OCSP_REQ* ours = nullptr;
    ASSERT_EQ(decodeRequest(opensslRequest(), &ours), 0);
    Z_OCSP_RESP* response = newResponse();
    for (std::int32_t ecdsa : {Z_ALG_SHA1_ECDSA, Z_ALG_SHA256_ECDSA}) {
        EXPECT_EQ(table->reqSign(ours, signer.get(), key.get(), ecdsa), 10018) << ecdsa;
        EXPECT_EQ(table->respSign(response, signer.get(), key.get(), ecdsa), 10018) << ecdsa;
    }
    Z_CERT_ITEM signature{};
    // Z_ERR_NOT_FOUND shows that the refused calls left no signature in the request.
    EXPECT_EQ(table->reqGetInfo(ours, Z_OCSP_REQ_INFO_SIGNATURE, &signature), Z_ERR_NOT_FOUND);
}

TEST_F(OcspOpensslTest, RequestsMadeHereParseInOpenssl) {
    Z_OCSP_REQ* theirs = nullptr;
    ASSERT_EQ(decodeRequest(opensslRequest(), &theirs), 0);
    Z_OCSP_REQ* ours = newRequest();
    std::int32_t count = 0;
    ASSERT_EQ(table->reqGetInfo(theirs, Z_OCSP_REQ_INFO_COUNT, &count), 0);
    ASSERT_EQ(count, 2);
    std::vector<std::string> expected;
    for (std::int32_t i = 0; i < count; ++i) {
        Zi_OCSP_ENTRY* entry = nullptr;
        ASSERT_EQ(zi_ocsp_req_entry_new(ocsp, nullptr, 0, &entry), 0);
        // The object goes in here: entry is the structure that reqGetInfo fills with request entry
        // i, unlike the null object used above to fetch a certificate.
        Z_OCSP_INDEXED record{i, entry};
        ASSERT_EQ(table->reqGetInfo(theirs, Z_OCSP_REQ_INFO_ENTRY, &record), 0);
        ASSERT_EQ(table->reqSetInfo(ours, Z_OCSP_REQ_INFO_ADD_ENTRY, entry), 0);
        // The expected lines are built now because they read the entry's octets, which must not be
        // touched after the free at the end of the round. That free also comes before ours is
        // encoded, so the test counts on ours not needing the entry once it is added.
        expected.push_back("Issuer Name Hash: " + upperHex(entry->certId.issuerNameHash.data, entry->certId.issuerNameHash.length));
        expected.push_back("Issuer Key Hash: " + upperHex(entry->certId.issuerKeyHash.data, entry->certId.issuerKeyHash.length));
        expected.push_back("Serial Number: " + upperHex(entry->certId.serialNumber.data, entry->certId.serialNumber.length));
        ASSERT_EQ(zi_ocsp_req_entry_free(entry), 0);
    }
    const Bytes der = encodeRequest(ours);
    // The nonce rule added 20 random bytes, held bare as the extension's value.
    Z_DATA nonce{};
    ASSERT_EQ(table->reqGetInfo(ours, Z_OCSP_REQ_INFO_NONCE, &nonce), 0);
    ASSERT_EQ(nonce.length, 20u);
    // openssl puts the value on the line under its label, so this string spans the line break and
    // the indentation.
    expected.push_back("OCSP Nonce: \n            " + upperHex(nonce.data, nonce.length));
    writeBytes(dir / "ours.der", der);
    const std::string text = ossl({"ocsp", "-reqin", path("ours.der"), "-req_text"});
    for (const std::string& line : expected) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("Signature Algorithm"), std::string::npos);
}

// Has openssl check the signature with its general dgst command, outside its OCSP code. For that
// the signed part, the signature and the public key are each taken out into a file of their own.
TEST_F(OcspOpensslTest, SignedRequestsCheckWithOpensslsDigestVerify) {
    ZEL::UniquePtr<Z_PKEY> key;
    loadKey("rsign", Z_PKEY_RSA, key);
    ZEL::UniquePtr<Z_CERT> signer;
    loadCert("rsign", signer);
    Z_OCSP_REQ* theirs = nullptr;
    ASSERT_EQ(decodeRequest(opensslRequest(), &theirs), 0);
    Z_OCSP_REQ* ours = newRequest();
    Zi_OCSP_ENTRY* entry = nullptr;
    ASSERT_EQ(zi_ocsp_req_entry_new(ocsp, nullptr, 0, &entry), 0);
    Z_OCSP_INDEXED record{0, entry};
    ASSERT_EQ(table->reqGetInfo(theirs, Z_OCSP_REQ_INFO_ENTRY, &record), 0);
    ASSERT_EQ(table->reqSetInfo(ours, Z_OCSP_REQ_INFO_ADD_ENTRY, entry), 0);
    ASSERT_EQ(zi_ocsp_req_entry_free(entry), 0);
    ASSERT_EQ(table->reqSign(ours, signer.get(), key.get(), 65), 0);
    const Bytes der = encodeRequest(ours);
    writeBytes(dir / "signed.der", der);

    // The tbsRequest is the first element inside the outer SEQUENCE: its offset is the outer
    // header's length.
    const std::string layout = ossl({"asn1parse", "-inform", "DER", "-in", path("signed.der")});
    // asn1parse prints one line per element, beginning with its offset and a colon. With an outer
    // header of four octets (tag, 0x82, two length octets) the text cut from the second line is a
    // padded 4.
    const auto second = layout.find('\n') + 1;
    const std::string offset = layout.substr(second, layout.find(':', second) - second);
    // The signature covers the tbsRequest's whole encoding, header included, so the dgst call
    // below succeeds only if tbs.der holds exactly those octets.
    ossl({"asn1parse", "-inform", "DER", "-in", path("signed.der"), "-strparse", offset, "-noout", "-out",
          path("tbs.der")});
    Z_CERT_ITEM signature{};
    ASSERT_EQ(table->reqGetInfo(ours, Z_OCSP_REQ_INFO_SIGNATURE, &signature), 0);
    // dgst wants the bare signature octets, without the BIT STRING header or its count of unused
    // bits.
    writeBytes(dir / "sig.bin", Bytes(signature.data, signature.data + signature.length));
    ossl({"x509", "-in", path("rsign.pem"), "-pubkey", "-noout", "-out", path("rsign.pub")});
    const std::string verified =
        ossl({"dgst", "-sha1", "-verify", path("rsign.pub"), "-signature", path("sig.bin"), path("tbs.der")});
    EXPECT_EQ(verified, "Verified OK\n");

    // openssl reads the whole: the requestor name is the signer's subject, the signer's
    // certificate comes first.
    const std::string text = ossl({"ocsp", "-reqin", path("signed.der"), "-req_text"});
    EXPECT_NE(text.find("Requestor Name: DirName:CN = rsign"), std::string::npos) << text;
    EXPECT_NE(text.find("Signature Algorithm: sha1WithRSAEncryption"), std::string::npos) << text;
    EXPECT_NE(text.find("Subject: CN=rsign"), std::string::npos) << text;
    // And this module verifies its own signature with the signer's public key.
    ZEL::UniquePtr<Z_PKEY> publicKey;
    ASSERT_EQ(Z_CERT_get_public_key(signer.get(), nullptr, 0, publicKey.out()), 0);
    Z_OCSP_REQ* back = nullptr;
    ASSERT_EQ(decodeRequest(der, &back), 0);
    std::int32_t valid = -1;
    ASSERT_EQ(table->reqVerify(back, publicKey.get(), &valid), 0);
    EXPECT_EQ(valid, 1);
}

// Builds a response field by field, signs it and lets openssl judge it. Taking the certificate IDs
// from openssl's own response means the hashes already match what openssl computes for leaf1 and
// leaf2.
TEST_F(OcspOpensslTest, ResponsesMadeHereVerifyInOpenssl) {
    struct Case {
        const char* signer;
        std::int32_t keyType;
        std::int32_t algorithm;
        bool byKey;
    };
    for (const Case& c : {Case{"rsign", Z_PKEY_RSA, 65, false}, Case{"dsign", Z_PKEY_DSA, Z_ALG_SHA1_DSA, true}}) {
        SCOPED_TRACE(c.signer);
        ZEL::UniquePtr<Z_PKEY> key;
        loadKey(c.signer, c.keyType, key);
        ZEL::UniquePtr<Z_CERT> signer;
        loadCert(c.signer, signer);
        // openssl's own response gives the certificate IDs and the responder's key hash.
        Z_OCSP_RESP* theirs = nullptr;
        // The same signer makes this response, and with -resp_key_id, so the key hash read from it
        // below belongs to the key that will sign ours.
        ASSERT_EQ(decodeResponse(opensslResponse(c.signer, {"-resp_key_id", "-rmd", "sha1"}), &theirs), 0);
        Z_OCSP_RESP* ours = newResponse();
        std::int32_t status = 0;
        ASSERT_EQ(table->respSetInfo(ours, Z_OCSP_RESP_INFO_STATUS, &status), 0);
        Z_OCSP_RESPONDER_ID responder{};
        ASSERT_EQ(table->respGetInfo(theirs, Z_OCSP_RESP_INFO_RESPONDER, &responder), 0);
        ASSERT_EQ(responder.kind, Z_OCSP_RESPONDER_BY_KEY);
        ZEL::UniquePtr<Z_CERT_NAME> subject;
        ASSERT_EQ(Z_CERT_get_subject_name(signer.get(), nullptr, 0, subject.out()), 0);
        Z_OCSP_RESPONDER_ID byName{Z_OCSP_RESPONDER_BY_NAME, 0, subject.get()};
        ASSERT_EQ(table->respSetInfo(ours, Z_OCSP_RESP_INFO_RESPONDER, c.byKey ? &responder : &byName), 0);
        Z_TIME_CTX* times = nullptr;
        ASSERT_EQ(zi_ocsp_ctx_times(ocsp, &times), 0);
        Z_TIME* now = nullptr;
        Z_TIME* later = nullptr;
        Z_TIME* revoked = nullptr;
        ASSERT_EQ(Z_TIME_new(times, nullptr, 0, &now), 0);
        ASSERT_EQ(Z_TIME_new(times, nullptr, 0, &later), 0);
        ASSERT_EQ(Z_TIME_new(times, nullptr, 0, &revoked), 0);
        ASSERT_EQ(Z_TIME_set_now(now), 0);
        ASSERT_EQ(Z_TIME_add_seconds(later, now, 86400), 0);
        ASSERT_EQ(Z_TIME_add_seconds(revoked, now, -86400), 0);
        ASSERT_EQ(table->respSetInfo(ours, Z_OCSP_RESP_INFO_PRODUCED_AT, now), 0);
        for (std::int32_t i = 0; i < 2; ++i) {
            Zi_OCSP_ENTRY* entry = nullptr;
            ASSERT_EQ(zi_ocsp_cert_id_new(ocsp, nullptr, 0, &entry), 0);
            Z_OCSP_INDEXED record{i, entry};
            ASSERT_EQ(table->respGetInfo(theirs, Z_OCSP_RESP_INFO_ENTRY, &record), 0);
            auto* single = reinterpret_cast<Zi_OCSP_RESPONSE_ENTRY*>(entry);
            // The entry's own times are set aside while it borrows the three shared ones, and are
            // put back before the reset. Otherwise the reset would work on now, later and revoked,
            // which the second round still uses and which are freed after the loop.
            Z_TIME* held[] = {single->thisUpdate, single->nextUpdate, single->revocationTime};
            single->thisUpdate = now;
            single->nextUpdate = later;
            single->status = i == 0 ? Z_OCSP_STATUS_GOOD : Z_OCSP_STATUS_REVOKED;
            single->revocationTime = revoked;
            // Reason 1 is keyCompromise. Time and reason are set for the good entry too; its
            // status is what has openssl report it as good.
            single->revocationReason = 1;
            ASSERT_EQ(table->respSetInfo(ours, Z_OCSP_RESP_INFO_ADD_ENTRY, entry), 0);
            single->thisUpdate = held[0];
            single->nextUpdate = held[1];
            single->revocationTime = held[2];
            ASSERT_EQ(zi_ocsp_resp_reset(entry), 0);
        }
        // Signing comes after the last field is set, because the signature covers the responder
        // ID, the production time and the entries.
        ASSERT_EQ(table->respSign(ours, signer.get(), key.get(), c.algorithm), 0);
        writeBytes(dir / "ours.der", encodeResponse(ours));
        Z_TIME_free(now);
        Z_TIME_free(later);
        Z_TIME_free(revoked);
        // runProcess gives the exit code and both output streams: the verdict on the signature
        // appears on stderr, the certificate statuses on stdout. -VAfile names the responder's
        // certificate explicitly, which matters because issue() gives it no OCSP signing usage.
        const ProcessResult r = runProcess({"openssl", "ocsp", "-respin", path("ours.der"), "-VAfile", path(std::string(c.signer) + ".pem"),
                                            "-issuer", path("ca.pem"), "-cert", path("leaf1.pem"), "-cert",
                                            path("leaf2.pem"), "-no_nonce"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("Response verify OK"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(path("leaf1.pem") + ": good"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(path("leaf2.pem") + ": revoked"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Reason: keyCompromise"), std::string::npos) << r.out;
        // And the response verifies here with the responder's public key.
        ZEL::UniquePtr<Z_PKEY> publicKey;
        ASSERT_EQ(Z_CERT_get_public_key(signer.get(), nullptr, 0, publicKey.out()), 0);
        Z_OCSP_RESP* back = nullptr;
        ASSERT_EQ(decodeResponse(fileBytes(dir / "ours.der"), &back), 0);
        std::int32_t valid = -1;
        ASSERT_EQ(table->respVerify(back, publicKey.get(), &valid), 0);
        EXPECT_EQ(valid, 1);
    }
}

}  // namespace
}  // namespace zel::test
