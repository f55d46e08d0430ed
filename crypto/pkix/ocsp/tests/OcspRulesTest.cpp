// The module's rules: context information, the nonce rule, requestor-name kinds (read back by
// openssl), the certificate list, entry lists, signatures and the response fields' edge cases.

#include "OcspFixture.h"

#include "z_alg.h"
#include "cert/cert_dispatch.h"
#include "z_cert_io.h"
#include "z_ocsp.h"

#include <fstream>

namespace zel::test {
namespace {

// Tests of the module's rules, run through the method table `table` against the fixture's context
// `ocsp`. A test decodes or makes a message, changes it through the information ids, and then
// looks at the result through the same ids, through the node tree in `msg`, or in the encoded
// bytes as openssl or the oracle reads them. Statuses are compared as plain numbers, with 0 for
// success. Order matters in several tests, because a request takes its nonce flag from the context
// when it is made, and nonces, certificates and extensions reach the tree only when they are
// written.
class OcspRulesTest : public OcspTest {
protected:
    // Each call decodes the vector again, so changes to one request do not reach the next. The
    // check is an EXPECT because the fatal gtest assertions need a function that returns void;
    // after a failed decode the caller gets whatever pointer was left, null if none was written.
    Z_OCSP_REQ* sha1Request() {
        Z_OCSP_REQ* request = nullptr;
        EXPECT_EQ(decodeRequest(fileBytes(ocspVector("req-sha1")), &request), 0);
        return request;
    }
    // Copies the nonce out, so the result does not depend on later changes to the request. An
    // empty result alone is ambiguous, which is why the status goes back separately: 10008 there
    // means that the request holds no nonce.
    static Bytes nonceOf(const ZI_OCSP_METHOD* table, Z_OCSP_REQ* request, int* status) {
        Z_DATA nonce{};
        *status = table->reqGetInfo(request, Z_OCSP_REQ_INFO_NONCE, &nonce);
        return *status == 0 ? Bytes(nonce.data, nonce.data + nonce.length) : Bytes{};
    }
    std::int32_t count(Z_OCSP_REQ* request, std::int32_t group) {
        std::int32_t n = 0;
        // The tree is a flat array in which a node names its parent by id, so this finds direct
        // children only. The comparison adds 1 for a match and 0 otherwise.
        for (std::int32_t i = 0; i < request->msg.tree.count; ++i) n += request->msg.tree.items[i]->parentId == group;
        return n;
    }
};

TEST_F(OcspRulesTest, ContextInformation) {
    struct Case {
        std::int32_t id;
        std::int32_t value;
        int status;
    };
    // The rows pin the edges of the accepted values: flags 15 passes while 16 and -1 are refused,
    // and the value id takes 7 but not -1. The library and memory ids can be read but not set, and
    // get the same 10018 as an unknown id.
    const Case cases[] = {
        {Z_OCSP_CTX_INFO_HASH_ALG, 165, 10018}, {Z_OCSP_CTX_INFO_HASH_ALG, 3, 10018},
        {Z_OCSP_CTX_INFO_HASH_ALG, 163, 0},     {Z_OCSP_CTX_INFO_HASH_ALG, 4, 0},
        {Z_OCSP_CTX_INFO_FLAGS, 16, 10018},     {Z_OCSP_CTX_INFO_FLAGS, -1, 10018},
        {Z_OCSP_CTX_INFO_FLAGS, 15, 0},         {Z_OCSP_CTX_INFO_VALUE, -1, 10018},
        {Z_OCSP_CTX_INFO_VALUE, 7, 0},          {Z_OCSP_CTX_INFO_LIB_CTX, 0, 10018},
        {Z_OCSP_CTX_INFO_MEM, 0, 10018},        {12345, 0, 10018},
    };
    // Read before the loop, because the accepted hash rows below replace the default.
    std::int32_t hash = 0;
    ASSERT_EQ(table->ctxGetInfo(ocsp, Z_OCSP_CTX_INFO_HASH_ALG, &hash), 0);
    EXPECT_EQ(hash, Z_ALG_SHA1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value));
        // The number ids; the others answer pointers.
        const bool number = c.id >= Z_OCSP_CTX_INFO_HASH_ALG && c.id <= Z_OCSP_CTX_INFO_FLAGS;
        // The range test relies on the number ids being consecutive. Ids that answer pointers must
        // stay out of these reads, since a pointer would not fit the four-byte integer.
        std::int32_t before = 0;
        if (number) {
            ASSERT_EQ(table->ctxGetInfo(ocsp, c.id, &before), 0);
        }
        std::int32_t value = c.value;
        EXPECT_EQ(table->ctxSetInfo(ocsp, c.id, &value), c.status);
        std::int32_t after = 0;
        if (!number) continue;
        ASSERT_EQ(table->ctxGetInfo(ocsp, c.id, &after), 0);
        // A refused set must leave the old value in place. The rows share one context, so `before`
        // is whatever the last accepted row left: 163 is stored, and the next row then starts from
        // 163 and ends at 4.
        EXPECT_EQ(after, c.status == 0 ? c.value : before);
    }
    Z_LIB_CTX* libOut = nullptr;
    ASSERT_EQ(table->ctxGetInfo(ocsp, Z_OCSP_CTX_INFO_LIB_CTX, &libOut), 0);
    EXPECT_EQ(libOut, lib);
    Z_CERT_CTX* certs = nullptr;
    ASSERT_EQ(table->ctxGetInfo(ocsp, Z_OCSP_CTX_INFO_CERT_CTX, &certs), 0);
    EXPECT_NE(certs, nullptr);
    std::int32_t unknown = 0;
    EXPECT_EQ(table->ctxGetInfo(ocsp, 12345, &unknown), 10018);
    // Entries made without a memory object find the context's through its query slot.
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_obj_query(ocsp, Z_OCSP_CTX_INFO_MEM, &mem), 0);
    Zi_OCSP_ENTRY* entry = nullptr;
    ASSERT_EQ(zi_ocsp_cert_id_new(ocsp, nullptr, 0, &entry), 0);
    EXPECT_EQ(entry->mem, mem);
    // An entry from zi_ocsp_cert_id_new is given back with zi_ocsp_resp_reset, whereas one from
    // zi_ocsp_req_entry_new goes to zi_ocsp_req_entry_free.
    EXPECT_EQ(zi_ocsp_resp_reset(entry), 0);
}

TEST_F(OcspRulesTest, NonceRule) {
    const Bytes preset = {0xAB, 0xCD, 0xEF};
    struct Case {
        const char* what;
        std::int32_t moduleFlags;     // before the request is made
        int requestFlags;             // -1: as made
        bool presetNonce;
        std::int32_t expectLength;    // 0: no nonce after encoding
        bool expectPreset;
    };
    // The request's own flag decides, and the context only supplies its starting value. In the
    // fifth row the context says no nonce, the request is set back to 0, and encoding adds 20
    // bytes. In the last row the context allows a nonce, but the request's flag removes the three
    // preset bytes.
    const Case cases[] = {
        {"none, rule on: 20 random bytes", 0, -1, false, 20, false},
        {"present, rule on: unchanged", 0, -1, true, 3, true},
        {"present, module off: removed", Z_OCSP_FLAG_NO_NONCE, -1, true, 0, false},
        {"none, module off: none", Z_OCSP_FLAG_NO_NONCE, -1, false, 0, false},
        {"request turned back on", Z_OCSP_FLAG_NO_NONCE, 0, false, 20, false},
        {"request turned off", 0, Z_OCSP_FLAG_NO_NONCE, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int32_t flags = c.moduleFlags;
        ASSERT_EQ(table->ctxSetInfo(ocsp, Z_OCSP_CTX_INFO_FLAGS, &flags), 0);
        // Must come after the context's flags are set, since the request copies the no-nonce bit
        // as it is made.
        Z_OCSP_REQ* request = sha1Request();
        std::int32_t made = -1;
        ASSERT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_FLAGS, &made), 0);
        EXPECT_EQ(made, c.moduleFlags & Z_OCSP_FLAG_NO_NONCE);
        if (c.requestFlags >= 0) {
            std::int32_t requestFlags = c.requestFlags;
            ASSERT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_FLAGS, &requestFlags), 0);
        }
        if (c.presetNonce) {
            Z_DATA value{static_cast<std::uint32_t>(preset.size()), const_cast<std::uint8_t*>(preset.data())};
            ASSERT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_NONCE, &value), 0);
        }
        const Bytes first = encodeRequest(request);
        const Bytes second = encodeRequest(request);
        EXPECT_EQ(first, second);  // one nonce, the same in both encodings
        int status = 0;
        // Read after the encodings, because encoding applies the rule: it may add a nonce or take
        // away the one preset above.
        const Bytes nonce = nonceOf(table, request, &status);
        if (c.expectLength == 0) {
            EXPECT_EQ(status, 10008);
            // Comparing with the vector's bytes also shows that a removed nonce leaves no empty
            // extensions element behind.
            EXPECT_EQ(first, fileBytes(ocspVector("req-sha1")));
        } else {
            ASSERT_EQ(status, 0);
            EXPECT_EQ(nonce.size(), static_cast<std::size_t>(c.expectLength));
            if (c.expectPreset) {
                EXPECT_EQ(nonce, preset);
            }
            // The outside view: the value is held bare, as the extension's octets.
            TempDir dir;
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete before the oracle opens it.
            std::ofstream(dir / "r.der", std::ios::binary)
                .write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size()));
            const std::string fields = ocspOracle({"fields-req", (dir / "r.der").string()});
            EXPECT_NE(fields.find("nonce " + hexOf(nonce.data(), static_cast<std::uint32_t>(nonce.size())) + "\n"),
                      std::string::npos)
                << fields;
        }
    }
    // A nonce of no bytes cannot be set.
    std::int32_t on = 0;
    // The request made next takes its rule from the context, so the flag has to be 0 for the nonce
    // expected below to appear.
    ASSERT_EQ(table->ctxSetInfo(ocsp, Z_OCSP_CTX_INFO_FLAGS, &on), 0);
    Z_OCSP_REQ* request = newRequest();
    Z_DATA empty{0, nullptr};
    EXPECT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_NONCE, &empty), 10022);
    // The extensions' DER of a request with none holds the nonce the rule adds.
    Z_CERT_ITEM der{};
    // Nothing has encoded this request yet; asking for the extensions' DER is enough to make the
    // rule add its nonce. The count is read afterwards and therefore includes it.
    ASSERT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_EXTENSIONS, &der), 0);
    std::int32_t extensions = 0;
    ASSERT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_EXT_COUNT, &extensions), 0);
    EXPECT_EQ(extensions, 1);
    // 16 is the ASN.1 tag number of SEQUENCE; in the encoding it appears as 0x30, with the
    // constructed bit set.
    ASSERT_EQ(der.type, 16);
    ASSERT_GT(der.length, 20u);
    int status = 0;
    const Bytes nonce = nonceOf(table, request, &status);
    ASSERT_EQ(status, 0);
    // SEQUENCE { SEQUENCE { OID id-pkix-ocsp-nonce, OCTET STRING { the 20 bytes } } }
    EXPECT_EQ(hexOf(der.data, der.length),
              "3023302106092b06010505073001020414" + hexOf(nonce.data(), static_cast<std::uint32_t>(nonce.size())));
}

TEST_F(OcspRulesTest, RequestorNameKinds) {
    ZEL::UniquePtr<Z_CERT> subject;
    TempDir dir;
    makeSelfSigned(dir, "rsa:1024", "sha256");
    ASSERT_EQ(decode(fileBytes(dir / "cert.der"), subject), 0);
    ZEL::UniquePtr<Z_CERT_NAME> name;
    ASSERT_EQ(Z_CERT_get_subject_name(subject.get(), nullptr, 0, name.out()), 0);
    const std::string email = "ops@zel.example";
    const std::string host = "ocsp.zel.example";
    const std::string uri = "http://ocsp.zel.example/";
    // The first content octet packs two arcs: 0x2A is 42, or 40 * 1 + 2, which gives 1.2, and 3
    // and 4 follow as they are.
    const Bytes registeredId = {0x88, 0x03, 0x2A, 0x03, 0x04};  // [8] 1.2.3.4
    struct Case {
        std::int32_t kind;
        std::int32_t length;
        void* value;
        int status;
        std::string identifier;  // first octet of the stored element, hex
        std::string openssl;     // openssl's reading of the request
    };
    // The identifiers are context tags: 0x81 is tag 1 with primitive content, while 0xa4 is tag 4
    // with the constructed bit, because a directory name wraps a whole Name. The last three rows
    // are refused, a null value with 10022 and an unknown kind with 10018.
    const Case cases[] = {
        {Z_OCSP_NAME_RFC822, static_cast<std::int32_t>(email.size()), const_cast<char*>(email.data()), 0, "81",
         "Requestor Name: email:" + email},
        {Z_OCSP_NAME_DNS, static_cast<std::int32_t>(host.size()), const_cast<char*>(host.data()), 0, "82",
         "Requestor Name: DNS:" + host},
        {Z_OCSP_NAME_URI, static_cast<std::int32_t>(uri.size()), const_cast<char*>(uri.data()), 0, "86",
         "Requestor Name: URI:" + uri},
        {Z_OCSP_NAME_DIRECTORY, 0, name.get(), 0, "a4", "Requestor Name: DirName:CN = Tavolix test, O = Zel"},
        {Z_OCSP_NAME_OTHER, static_cast<std::int32_t>(registeredId.size()), const_cast<std::uint8_t*>(registeredId.data()),
         0, "88", "Requestor Name: Registered ID:1.2.3.4"},
        {Z_OCSP_NAME_RFC822, 3, nullptr, 10022, "", ""},
        {Z_OCSP_NAME_DIRECTORY, 0, nullptr, 10022, "", ""},
        {3, 3, const_cast<char*>("abc"), 10018, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Z_OCSP_REQ* request = sha1Request();
        Z_OCSP_GENERAL_NAME in{c.kind, c.length, c.value};
        ASSERT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_REQUESTOR, &in), c.status);
        Z_OCSP_GENERAL_NAME out{};
        if (c.status != 0) {
            // A refused set must not leave half a name behind, so the request still answers that
            // it has none.
            EXPECT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_REQUESTOR, &out), 10008);
            continue;
        }
        Z_CERT_ITEM stored{};
        // Goes to the tree directly, because the tag octet is visible there, while the information
        // id turns it into a kind.
        ASSERT_EQ(zi_ocsp_get_field(&request->msg, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_REQUESTOR, &stored), 0);
        EXPECT_EQ(hexOf(stored.data, 1), c.identifier);
        ASSERT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_REQUESTOR, &out), 0);
        EXPECT_EQ(out.kind, c.kind);
        if (c.kind == Z_OCSP_NAME_DIRECTORY) {
            EXPECT_EQ(Z_CERT_NAME_is_equal(static_cast<Z_CERT_NAME*>(out.value), name.get()), 1);
            // A directory name is handed out as an object that the caller releases; the other
            // kinds give a pointer and a length, which are not freed here.
            static_cast<void>(Z_CERT_free(out.value));
        } else {
            // For the mail, DNS and URI kinds the length covers the text alone. For the other kind
            // it covers the whole element: the registered ID goes in and comes out as 5 octets,
            // including its tag and length octets 88 03.
            ASSERT_EQ(out.length, c.length);
            EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(out.value), static_cast<std::uint8_t*>(out.value) + out.length),
                      Bytes(static_cast<std::uint8_t*>(c.value), static_cast<std::uint8_t*>(c.value) + c.length));
        }
        // Keeps the random nonce out of the encoded request.
        std::int32_t noNonce = Z_OCSP_FLAG_NO_NONCE;
        ASSERT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_FLAGS, &noNonce), 0);
        const Bytes der = encodeRequest(request);
        std::ofstream(dir / "r.der", std::ios::binary)
            .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
        const std::string text = runOpenssl({"ocsp", "-reqin", (dir / "r.der").string(), "-req_text"});
        EXPECT_NE(text.find(c.openssl), std::string::npos) << text;
        // Kind -1 with no bytes removes the name.
        Z_OCSP_GENERAL_NAME none{Z_OCSP_NAME_OTHER, 0, nullptr};
        ASSERT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_REQUESTOR, &none), 0);
        EXPECT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_REQUESTOR, &out), 10008);
    }
}

TEST_F(OcspRulesTest, SigningRules) {
    TempDir dir;
    ZEL::UniquePtr<Z_CERT> signer;
    ZEL::UniquePtr<Z_PKEY> key;
    rsaSigner(dir, signer, key);
    Z_OCSP_REQ* request = sha1Request();
    // Signing a request needs the signer's certificate, and so does signing the new response
    // below. A decoded response is different: the certificate list test signs one with a null
    // certificate.
    EXPECT_EQ(table->reqSign(request, nullptr, key.get(), Z_ALG_SHA256_RSA), 10018);
    Z_OCSP_RESP* response = newResponse();
    EXPECT_EQ(table->respSign(response, nullptr, key.get(), Z_ALG_SHA256_RSA), 10018);

    // A name set before signing stays; without one, the signer's subject becomes it.
    const std::string host = "requestor.example";
    Z_OCSP_GENERAL_NAME dns{Z_OCSP_NAME_DNS, static_cast<std::int32_t>(host.size()), const_cast<char*>(host.data())};
    ASSERT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_REQUESTOR, &dns), 0);
    ASSERT_EQ(table->reqSign(request, signer.get(), key.get(), 65), 0);
    Z_OCSP_GENERAL_NAME out{};
    ASSERT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_REQUESTOR, &out), 0);
    EXPECT_EQ(out.kind, Z_OCSP_NAME_DNS);

    // Every signature has the key's length, also the ones whose value starts with a zero octet:
    // the nonce makes each signing's data new, so a few hundred signings meet such a value.
    ZEL::UniquePtr<Z_PKEY> publicKey;
    ASSERT_EQ(Z_CERT_get_public_key(signer.get(), nullptr, 0, publicKey.out()), 0);
    bool leadingZero = false;
    // An RSA value below a 1024-bit modulus starts with a zero octet at least once in 256 times.
    // Missing that in 3000 signings has a chance of about (255/256)^3000, less than 1 in 100,000,
    // so the bound ends a hopeless loop without making the test flaky.
    for (int round = 0; round < 3000 && !leadingZero; ++round) {
        Z_OCSP_REQ* fresh = sha1Request();
        ASSERT_EQ(table->reqSign(fresh, signer.get(), key.get(), 65), 0);
        Z_CERT_ITEM signature{};
        ASSERT_EQ(table->reqGetInfo(fresh, Z_OCSP_REQ_INFO_SIGNATURE, &signature), 0);
        // 128 octets are the 1024 bits of the key. A number written without its leading zeros
        // would come out as 127 octets or fewer in the case this loop waits for.
        ASSERT_EQ(signature.length, 128u);
        // These requests had no requestor name before signing, so the first round is enough to
        // check that the signer's subject was filled in as a directory name.
        if (round == 0) {
            Z_OCSP_GENERAL_NAME name{};
            ASSERT_EQ(table->reqGetInfo(fresh, Z_OCSP_REQ_INFO_REQUESTOR, &name), 0);
            ASSERT_EQ(name.kind, Z_OCSP_NAME_DIRECTORY);
            ZEL::UniquePtr<Z_CERT_NAME> subject;
            ASSERT_EQ(Z_CERT_get_subject_name(signer.get(), nullptr, 0, subject.out()), 0);
            EXPECT_EQ(Z_CERT_NAME_is_equal(static_cast<Z_CERT_NAME*>(name.value), subject.get()), 1);
            static_cast<void>(Z_CERT_free(name.value));
        }
        if (signature.data[0] == 0) {
            leadingZero = true;
            std::int32_t valid = -1;
            ASSERT_EQ(table->reqVerify(fresh, publicKey.get(), &valid), 0);
            EXPECT_EQ(valid, 1);
        }
        static_cast<void>(table->reqFree(fresh));
        // The request decoded last is the last one in the fixture's list. Its pointer has to leave
        // the list together with the object, or a freed request would stay in it.
        requests.pop_back();
    }
    // Without this check, a run that never met a leading zero would pass without having tested it.
    EXPECT_TRUE(leadingZero);

    // Verifying without signature fields.
    std::int32_t valid = -1;
    EXPECT_EQ(table->reqVerify(sha1Request(), publicKey.get(), &valid), 10008);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(table->respVerify(response, publicKey.get(), &valid), 10008);
}

TEST_F(OcspRulesTest, CertificateListKeepsTreePositionsAlignedWithSlots) {
    TempDir dir;
    std::vector<ZEL::UniquePtr<Z_CERT>> certs;
    for (int k = 0; k < 3; ++k) {
        TempDir one;
        // Different subjects make the three certificates distinguishable, which the order check at
        // the end depends on.
        makeSelfSigned(one, "rsa:1024", "sha256", {"-subj", "/CN=cert " + std::to_string(k)});
        certs.emplace_back();
        ASSERT_EQ(decode(fileBytes(one / "cert.der"), certs.back()), 0);
    }
    ZEL::UniquePtr<Z_PKEY> key;
    TempDir signerDir;
    makeSelfSigned(signerDir, "rsa:1024", "sha256");
    privateKey(signerDir / "key.pem", key);
    Z_OCSP_RESP* built = nullptr;
    ASSERT_EQ(decodeResponse(fileBytes(ocspVector("resp-revoked")), &built), 0);
    for (int k = 0; k < 2; ++k) {
        Z_OCSP_CERT_RECORD record{Z_OCSP_CERT_APPEND, certs[static_cast<std::size_t>(k)].get()};
        ASSERT_EQ(table->respSetInfo(built, Z_OCSP_RESP_INFO_ADD_CERT, &record), 0);
    }
    // Signed without a certificate, so the list holds just the two appended above.
    ASSERT_EQ(table->respSign(built, nullptr, key.get(), 65), 0);
    Z_OCSP_RESP* response = nullptr;
    // A round trip through DER gives a response whose two certificates have tree nodes from
    // decoding, the state that the insertion below must handle.
    ASSERT_EQ(decodeResponse(encodeResponse(built), &response), 0);
    std::int32_t slots = 0;
    ASSERT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_CERT_COUNT, &slots), 0);
    ASSERT_EQ(slots, 2);
    // Indexes start at 0, so with two certificates 2 is the first one past the end.
    Z_OCSP_INDEXED past{2, nullptr};
    EXPECT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_CERT, &past), 10008);
    Z_OCSP_CERT_RECORD bad{2, certs[2].get()};
    EXPECT_EQ(table->respSetInfo(response, Z_OCSP_RESP_INFO_ADD_CERT, &bad), 10018);
    Z_OCSP_CERT_RECORD none{Z_OCSP_CERT_FIRST, nullptr};
    EXPECT_EQ(table->respSetInfo(response, Z_OCSP_RESP_INFO_ADD_CERT, &none), 10022);
    Z_OCSP_CERT_RECORD first{Z_OCSP_CERT_FIRST, certs[2].get()};
    ASSERT_EQ(table->respSetInfo(response, Z_OCSP_RESP_INFO_ADD_CERT, &first), 0);
    // Inserting in front must move the decoded nodes along with their slots, from positions 0 and
    // 1 to 1 and 2. Position 0 stays without a node until the certificates are encoded, while its
    // slot already holds the object. If the nodes stayed put, the new certificate would be paired
    // with another one's DER.
    EXPECT_EQ(zi_ocsp_node(&response->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_CERT_BASE), nullptr);
    EXPECT_NE(zi_ocsp_node(&response->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_CERT_BASE + 1), nullptr);
    EXPECT_NE(zi_ocsp_node(&response->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_CERT_BASE + 2), nullptr);
    EXPECT_EQ(response->msg.certs[0] != nullptr, true);
    // Gives the new certificate its node, so the tree's count reaches 3 only after this call.
    ASSERT_EQ(zi_ocsp_encode_certs(&response->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_CERT_COUNT), 0);
    EXPECT_EQ(zi_ocsp_list_count(&response->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_CERT_COUNT), 3);
    // In order: the new one, then the two it came with.
    for (std::int32_t k = 0; k < 3; ++k) {
        Z_OCSP_INDEXED record{k, nullptr};
        ASSERT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_CERT, &record), 0);
        // Maps the position to the index in `certs`: 0 to 2, 1 to 0 and 2 to 1.
        const std::size_t expected = k == 0 ? 2 : static_cast<std::size_t>(k - 1);
        EXPECT_EQ(Z_CERT_is_equal(static_cast<Z_CERT*>(record.object), certs[expected].get()), 1) << k;
    }
}

TEST_F(OcspRulesTest, EntryListsAndFields) {
    Z_OCSP_REQ* request = nullptr;
    ASSERT_EQ(decodeRequest(fileBytes(ocspVector("req-multi-sha1")), &request), 0);
    Zi_OCSP_ENTRY* entry = nullptr;
    // One scratch entry is filled from entry 0 and added again as a duplicate, which is accepted.
    // It is freed before the request is used further, so the request must not depend on it; the
    // vector's two entries and this one make three.
    ASSERT_EQ(zi_ocsp_req_entry_new(ocsp, nullptr, 0, &entry), 0);
    Z_OCSP_INDEXED record{0, entry};
    ASSERT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_ENTRY, &record), 0);
    ASSERT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_ADD_ENTRY, entry), 0);
    ASSERT_EQ(zi_ocsp_req_entry_free(entry), 0);
    std::int32_t n = 0;
    ASSERT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_COUNT, &n), 0);
    ASSERT_EQ(n, 3);
    // Has to be taken before the clearing. The nodes of all entries hang under one group id, so
    // this is the total over the three entries.
    const std::int32_t before = count(request, ZI_OCSP_ENTRY_NODES);
    std::int32_t any = 0;
    ASSERT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_CLEAR_ENTRIES, &any), 0);
    ASSERT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_COUNT, &n), 0);
    EXPECT_EQ(n, 0);
    // Four CertID nodes each, and the hash parameters of the two decoded ones: all gone.
    EXPECT_EQ(before, 3 * 4 + 2);
    EXPECT_EQ(count(request, ZI_OCSP_ENTRY_NODES), 0);
    // Only v1.
    std::int32_t version = 1;
    EXPECT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_VERSION, &version), 10018);
    version = 0;
    EXPECT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_VERSION, &version), 0);
    EXPECT_EQ(table->reqGetInfo(request, 32892, &version), 10018);
    Z_CERT_ITEM signature{};
    EXPECT_EQ(table->reqGetInfo(request, Z_OCSP_REQ_INFO_SIGNATURE, &signature), 10008);

    // Removing the last extension removes the extensions node when they are written.
    Z_OCSP_REQ* withNonce = nullptr;
    ASSERT_EQ(decodeRequest(fileBytes(ocspVector("req-ext-nonce")), &withNonce), 0);
    // The node has to exist at first, or finding it gone at the end would prove nothing.
    ASSERT_NE(zi_ocsp_node(&withNonce->msg, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_EXTENSIONS), nullptr);
    // Only the id is filled in, because the object serves as the key for the extension to remove
    // and needs no value.
    Z_EXT nonce{};
    nonce.kind = ZI_EXT_KIND_NONE;
    ASSERT_EQ(zi_ext_set_id(&nonce, 0x4012), 0);
    ASSERT_EQ(table->reqSetInfo(withNonce, Z_OCSP_REQ_INFO_EXT_REMOVE, &nonce), 0);
    ASSERT_EQ(zi_ocsp_encode_extensions(&withNonce->msg, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_EXTENSIONS), 0);
    EXPECT_EQ(zi_ocsp_node(&withNonce->msg, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_EXTENSIONS), nullptr);
}

TEST_F(OcspRulesTest, ResponseFields) {
    Z_OCSP_RESP* response = newResponse();
    std::int32_t status = -1;
    // A new response already has its type node but no status, and reading the status fails until
    // one is set.
    EXPECT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_STATUS, &status), 10001);
    EXPECT_NE(zi_ocsp_node(&response->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_TYPE), nullptr);
    std::int32_t tryLater = 3;
    ASSERT_EQ(table->respSetInfo(response, Z_OCSP_RESP_INFO_STATUS, &tryLater), 0);
    ASSERT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_STATUS, &status), 0);
    EXPECT_EQ(status, 3);

    // byKey after byName keeps both; byName answers.
    Z_OCSP_RESP* named = nullptr;
    ASSERT_EQ(decodeResponse(fileBytes(ocspVector("resp-revoked-reason")), &named), 0);
    // The octets not listed are zero; the 20 octets match the length of a SHA-1 key hash.
    const std::uint8_t hash[20] = {1, 2, 3};
    Z_OCSP_RESPONDER_ID byKey{Z_OCSP_RESPONDER_BY_KEY, sizeof hash, const_cast<std::uint8_t*>(hash)};
    ASSERT_EQ(table->respSetInfo(named, Z_OCSP_RESP_INFO_RESPONDER, &byKey), 0);
    EXPECT_NE(zi_ocsp_node(&named->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_BY_NAME), nullptr);
    Z_OCSP_RESPONDER_ID out{};
    ASSERT_EQ(table->respGetInfo(named, Z_OCSP_RESP_INFO_RESPONDER, &out), 0);
    EXPECT_EQ(out.kind, Z_OCSP_RESPONDER_BY_NAME);
    static_cast<void>(Z_CERT_free(out.value));
    // An unknown responder kind is refused with 10022, unlike an unknown requestor name kind,
    // which gives 10018.
    Z_OCSP_RESPONDER_ID badKind{2, 1, const_cast<std::uint8_t*>(hash)};
    EXPECT_EQ(table->respSetInfo(named, Z_OCSP_RESP_INFO_RESPONDER, &badKind), 10022);

    // Single responses: status 3 and a missing thisUpdate are refused; a revoked one with
    // reason 0 carries no reason and reads back 0.
    Zi_OCSP_ENTRY* entry = nullptr;
    ASSERT_EQ(zi_ocsp_cert_id_new(ocsp, nullptr, 0, &entry), 0);
    Z_OCSP_INDEXED record{0, entry};
    ASSERT_EQ(table->respGetInfo(named, Z_OCSP_RESP_INFO_ENTRY, &record), 0);
    // The cast needs the response entry to begin with the same layout as Zi_OCSP_ENTRY, and the
    // object from zi_ocsp_cert_id_new to have room for the response fields.
    auto* single = reinterpret_cast<Zi_OCSP_RESPONSE_ENTRY*>(entry);
    EXPECT_EQ(single->revocationReason, 4);
    single->status = 3;
    EXPECT_EQ(table->respSetInfo(response, Z_OCSP_RESP_INFO_ADD_ENTRY, entry), 10022);
    single->status = Z_OCSP_STATUS_REVOKED;
    single->revocationReason = 0;
    // The time is only set aside, and goes back before the add that must succeed and the reset
    // that ends the entry's use.
    Z_TIME* thisUpdate = single->thisUpdate;
    single->thisUpdate = nullptr;
    EXPECT_EQ(table->respSetInfo(response, Z_OCSP_RESP_INFO_ADD_ENTRY, entry), 10022);
    single->thisUpdate = thisUpdate;
    ASSERT_EQ(table->respSetInfo(response, Z_OCSP_RESP_INFO_ADD_ENTRY, entry), 0);
    // Reason 0 is left out of the tree, so an absent node and a reason of 0 mean the same to a
    // reader.
    EXPECT_EQ(zi_ocsp_node(&response->msg, ZI_OCSP_ENTRY_NODES, zi_ocsp_entry_base(0) + ZI_OCSP_E_REASON), nullptr);
    // A deliberately wrong value: the 0 read back below must then have been written by the getter
    // and cannot be left over from before.
    single->revocationReason = 9;
    ASSERT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_ENTRY, &record), 0);
    EXPECT_EQ(single->status, Z_OCSP_STATUS_REVOKED);
    EXPECT_EQ(single->revocationReason, 0);
    ASSERT_EQ(zi_ocsp_resp_reset(entry), 0);
    EXPECT_EQ(zi_ocsp_resp_reset(nullptr), 10017);

    // A tryLater response goes out without responseBytes and comes back without responses.
    Z_OCSP_RESP* back = nullptr;
    // The response still holds the entry added above, so the count of 0 after the round trip shows
    // that a status other than successful keeps the entries out of the encoding.
    ASSERT_EQ(decodeResponse(encodeResponse(response), &back), 0);
    std::int32_t n = -1;
    ASSERT_EQ(table->respGetInfo(back, Z_OCSP_RESP_INFO_COUNT, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(zi_ocsp_node(&back->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_TYPE), nullptr);
}

TEST_F(OcspRulesTest, DispatchersReachTheModulesSlots) {
    Z_OCSP_REQ* request = sha1Request();
    std::int32_t flags = Z_OCSP_FLAG_NO_NONCE;
    ASSERT_EQ(zi_ocsp_set_info(request, Z_OCSP_REQ_INFO_FLAGS, &flags), 0);
    std::int32_t count = -1;
    ASSERT_EQ(zi_ocsp_get_info(request, Z_OCSP_REQ_INFO_COUNT, &count), 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(zi_ocsp_get_info(request, Z_OCSP_REQ_INFO_FLAGS, &flags), 0);
    EXPECT_EQ(flags, Z_OCSP_FLAG_NO_NONCE);
    EXPECT_EQ(zi_ocsp_get_info(nullptr, Z_OCSP_REQ_INFO_COUNT, &count), 10017);
    EXPECT_EQ(zi_ocsp_get_info(request, Z_OCSP_REQ_INFO_COUNT, nullptr), 10017);
    Z_OCSP_RESP* response = nullptr;
    ASSERT_EQ(decodeResponse(fileBytes(ocspVector("resp-unauthorized")), &response), 0);
    std::int32_t status = -1;
    ASSERT_EQ(Z_OCSP_RESP_get_info(response, Z_OCSP_RESP_INFO_STATUS, &status), 0);
    // 6 is the unauthorized status of the OCSP response.
    EXPECT_EQ(status, 6);

    // The public set-info entry point reaches slot 16: the status written reads back.
    Z_OCSP_RESP* fresh = newResponse();
    std::int32_t tryLater = 3;
    ASSERT_EQ(Z_OCSP_RESP_set_info(fresh, Z_OCSP_RESP_INFO_STATUS, &tryLater), 0);
    ASSERT_EQ(Z_OCSP_RESP_get_info(fresh, Z_OCSP_RESP_INFO_STATUS, &status), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(Z_OCSP_RESP_set_info(nullptr, Z_OCSP_RESP_INFO_STATUS, &tryLater), 10017);
    EXPECT_EQ(Z_OCSP_RESP_set_info(fresh, Z_OCSP_RESP_INFO_STATUS, nullptr), 10017);
    EXPECT_EQ(Z_OCSP_RESP_set_info(fresh, 1, &tryLater), 10018);
    // A module whose table lacks the operation.
    ZI_OCSP_METHOD without = *ocsp->method;
    without.respSetInfo = nullptr;
    const ZI_OCSP_METHOD* own = ocsp->method;
    ocsp->method = &without;
    EXPECT_EQ(Z_OCSP_RESP_set_info(fresh, Z_OCSP_RESP_INFO_STATUS, &tryLater), 10011);
    // The copy lives on the stack, so the context must get its own table back before the test
    // returns. The check above is an EXPECT, so this line is reached even when it fails.
    ocsp->method = own;
}

TEST_F(OcspRulesTest, ItemOutputOfAResponsesCertificate) {
    Z_OCSP_RESP* response = nullptr;
    ASSERT_EQ(decodeResponse(fileBytes(ocspVector("resp-revoked-reason")), &response), 0);
    Z_OCSP_INDEXED record{0, nullptr};
    ASSERT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_CERT, &record), 0);
    auto* certificate = static_cast<Z_CERT*>(record.object);
    TempDir dir;
    // Every call uses the same path, and opening with "wb" empties it, so no output carries over
    // to the next call. The stream is freed before the file is read, so that everything written
    // has reached it.
    auto written = [&](std::int32_t form, const std::int32_t* option, int* status) {
        const std::string path = (dir / "out").string();
        Z_BIO* stream = Z_BIO_new_file(nullptr, path.c_str(), "wb");
        *status = zi_item_write_bio(certificate, stream, form, option);
        static_cast<void>(Z_BIO_free(stream));
        return readFile(path);
    };
    int status = -1;
    // An unknown form is refused before anything is written, so the file is empty.
    EXPECT_EQ(written(1, nullptr, &status), "");
    EXPECT_EQ(status, 10010);
    const std::string der = written(Z_CERT_FORMAT_DER, nullptr, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(asBytes(der), encoded(certificate));
    const std::int32_t two = 2;
    const std::string withTwo = written(Z_CERT_FORMAT_BASE64, &two, &status);
    ASSERT_EQ(status, 0);
    // A null option must give the same base64 output as the option 2.
    EXPECT_EQ(written(Z_CERT_FORMAT_BASE64, nullptr, &status), withTwo);
    EXPECT_EQ(status, 0);
    // The PEM block openssl reads as the same certificate.
    std::ofstream(dir / "cert.pem") << written(Z_CERT_FORMAT_PEM, nullptr, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(asBytes(runOpenssl({"x509", "-in", (dir / "cert.pem").string(), "-outform", "DER"})), asBytes(der));
    EXPECT_EQ(zi_item_write_bio(nullptr, nullptr, Z_CERT_FORMAT_DER, nullptr), 10017);
}

TEST_F(OcspRulesTest, DsaSignaturesAreStoredAsProduced) {
    TempDir dir;
    runOpenssl({"dsaparam", "-out", (dir / "p.pem").string(), "1024"});
    makeSelfSigned(dir, "dsa:" + (dir / "p.pem").string(), "sha256");
    const Bytes der = asBytes(runOpenssl({"dsa", "-in", (dir / "key.pem").string(), "-outform", "DER"}));
    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(Z_PKEY_from_private_binary(keys, nullptr, 0, Z_PKEY_DSA, static_cast<std::uint32_t>(der.size()), der.data(),
                                         nullptr, key.out()),
              0);
    // DSA signatures differ in length from one signing to the next, because an INTEGER gains a
    // zero octet when its top bit is set and loses leading zeros. Repeating the signing lets
    // several lengths occur.
    for (int round = 0; round < 20; ++round) {
        Z_OCSP_RESP* response = nullptr;
        ASSERT_EQ(decodeResponse(fileBytes(ocspVector("resp-revoked")), &response), 0);
        ASSERT_EQ(table->respSign(response, nullptr, key.get(), Z_ALG_SHA1_DSA), 0);
        Z_CERT_ITEM signature{};
        ASSERT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_SIGNATURE, &signature), 0);
        // A DER SEQUENCE of r and s, exactly as long as it says.
        ASSERT_GE(signature.length, 8u);
        EXPECT_EQ(signature.data[0], 0x30);
        // Reads the length from a single octet, which holds for contents below 128 octets. With r
        // and s of 20 octets and both top bits set, each INTEGER takes 23 octets, the length octet
        // is 46 and the whole signature 48. Padding to a fixed size would break the equality.
        EXPECT_EQ(signature.data[1] + 2u, signature.length);
    }
}

}  // namespace
}  // namespace zel::test
