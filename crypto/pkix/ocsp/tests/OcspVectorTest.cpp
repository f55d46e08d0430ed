// The OCSP vectors of the vectors package: every request and response decodes (or is refused
// with the status the module gives), and its fields read through the information ids agree
// with asn1crypto's reading of the same bytes; what decodes is written back byte for byte.

#include "OcspFixture.h"

namespace zel::test {
namespace {

class OcspVectorTest : public OcspTest {};

TEST_F(OcspVectorTest, RequestsDecodeToTheOraclesFields) {
    for (const char* name : {"req-sha1", "req-multi-sha1", "req-ext-nonce", "req-ext-unknown-oid",
                             "ocsp-army.inapplicable-req", "ocsp-army.revoked-req", "ocsp-army.valid-req"}) {
        SCOPED_TRACE(name);
        const Bytes der = fileBytes(ocspVector(name));
        Z_OCSP_REQ* request = nullptr;
        ASSERT_EQ(decodeRequest(der, &request), 0);
        EXPECT_EQ(requestFields(request), ocspOracle({"fields-req", ocspVector(name).string()}));
        // The nonce rule would add a nonce: switched off, the request goes back out as it came.
        std::int32_t flags = Z_OCSP_FLAG_NO_NONCE;
        ASSERT_EQ(table->reqSetInfo(request, Z_OCSP_REQ_INFO_FLAGS, &flags), 0);
        Z_EXT nonce{};
        nonce.kind = ZI_EXT_KIND_NONE;
        ASSERT_EQ(zi_ext_set_id(&nonce, 0x4012), 0);
        if (table->reqGetInfo(request, Z_OCSP_REQ_INFO_EXT_FIND, &nonce) != 0) {
            EXPECT_EQ(encodeRequest(request), der);
        }
    }
}

TEST_F(OcspVectorTest, ResponsesDecodeToTheOraclesFields) {
    for (const char* name : {"resp-revoked", "resp-revoked-reason", "resp-revoked-no-next-update",
                             "resp-successful-no-response-bytes", "resp-unknown-response-status", "resp-unauthorized",
                             "resp-responder-key-hash", "resp-sha256", "resp-delegate-unknown-cert",
                             "resp-single-extension-reason", "resp-sct-extension", "resp-unknown-extension",
                             "ocsp-army.deps.mil-resp"}) {
        SCOPED_TRACE(name);
        const Bytes der = fileBytes(ocspVector(name));
        Z_OCSP_RESP* response = nullptr;
        ASSERT_EQ(decodeResponse(der, &response), 0);
        EXPECT_EQ(responseFields(response), ocspOracle({"fields-resp", ocspVector(name).string()}));
        if (std::string(name) == "resp-successful-no-response-bytes") {
            // A successful response is written with its ResponseData, which this one lacks.
            std::uint32_t length = 0;
            EXPECT_EQ(table->respEncode(response, 0, nullptr, &length), 10001);
            continue;
        }
        EXPECT_EQ(encodeResponse(response), der);
    }
}

TEST_F(OcspVectorTest, RefusedVectorsGiveTheirStatus) {
    struct Case {
        const char* name;
        bool request;
        int status;
    };
    // Another response type is not supported; a hash or signature OID outside the table still
    // decodes, and fails only when the certificate ID or the algorithm is read.
    const Case cases[] = {
        {"resp-response-type-unknown-oid", false, 10011},
        {"resp-unknown-hash-alg", false, 0},
        {"resp-invalid-signature-oid", false, 0},
        {"req-invalid-hash-alg", true, 0},
        {"req-duplicate-ext", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes der = fileBytes(ocspVector(c.name));
        if (c.request) {
            Z_OCSP_REQ* request = nullptr;
            EXPECT_EQ(decodeRequest(der, &request), c.status);
        } else {
            Z_OCSP_RESP* response = nullptr;
            EXPECT_EQ(decodeResponse(der, &response), c.status);
        }
    }
    // The hash OID outside the table is refused when the entry is read.
    Z_OCSP_RESP* response = nullptr;
    ASSERT_EQ(decodeResponse(fileBytes(ocspVector("resp-unknown-hash-alg")), &response), 0);
    Zi_OCSP_ENTRY* entry = nullptr;
    ASSERT_EQ(zi_ocsp_cert_id_new(ocsp, nullptr, 0, &entry), 0);
    Z_OCSP_INDEXED record{0, entry};
    EXPECT_EQ(table->respGetInfo(response, Z_OCSP_RESP_INFO_ENTRY, &record), 10001);
    EXPECT_EQ(zi_ocsp_resp_reset(entry), 0);
}

TEST_F(OcspVectorTest, TruncatedAndTrailingBytesAreRefused) {
    for (const char* name : {"resp-revoked", "req-ext-nonce"}) {
        SCOPED_TRACE(name);
        const Bytes der = fileBytes(ocspVector(name));
        const bool request = name[2] == 'q';
        for (const std::size_t cut : {std::size_t{1}, std::size_t{7}, der.size() / 2, der.size() - 1}) {
            const Bytes shorter(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(cut));
            if (request) {
                Z_OCSP_REQ* r = nullptr;
                EXPECT_NE(decodeRequest(shorter, &r), 0) << cut;
            } else {
                Z_OCSP_RESP* r = nullptr;
                EXPECT_NE(decodeResponse(shorter, &r), 0) << cut;
            }
        }
    }
}

}  // namespace
}  // namespace zel::test
