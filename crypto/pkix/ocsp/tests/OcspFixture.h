/*
 * Gives each test an OCSP context taken from the module's method table, and turns messages into
 * text that can be compared with the oracle's output. A test gets a message from newRequest,
 * newResponse or one of the decode helpers, works on it through the table, and lists its fields or
 * encodes it again. The fixture owns these messages and frees them in TearDown, so tests must not
 * free them. The wording and order of the field lines are a contract with the Python script and
 * have to change on both sides together.
 */
#pragma once

// The OCSP module as a caller finds it (resource 4600 through the library context), its
// messages held by scope, their fields written one per line the way ocsp_oracle.py (beside this
// file) writes them, and the listings through a file stream.

#include "cert/extensions/cert_ext.h"
#include "CertFixture.h"
#include "dispatch/res_item.h"
#include "pkix/ocsp/ocsp_internal.h"
#include "streams/z_bio.h"
#include "z_lib_ctx.h"
#include "z_oid.h"
#include "z_time.h"

#include <sstream>
#include <string>
#include <vector>

#ifndef ZEL_OCSP_TEST_DIR
#error "ZEL_OCSP_TEST_DIR names the folder of ocsp_oracle.py"
#endif

namespace zel::test {

// Two lowercase digits per byte, high half first, so 0x4F becomes "4f". A zero length gives an
// empty string without reading data, which is why callers print "-" themselves for a missing
// value.
inline std::string hexOf(const std::uint8_t* data, std::uint32_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint32_t i = 0; i < length; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

// Runs the script with the given arguments and returns its standard output. A nonzero exit fails
// the test with the script's error text, but the output is still returned, so the caller carries
// on.
inline std::string ocspOracle(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kSystemPython, "-W", "ignore", std::string(ZEL_OCSP_TEST_DIR) + "/ocsp_oracle.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

inline std::filesystem::path ocspVector(const std::string& name) {
    return vectorsRoot() / "x509" / "ocsp" / (name + ".der");
}

// An OID that cannot be converted becomes "?", so it shows up as a difference in the compared text
// instead of stopping the test.
inline std::string dotted(const std::uint8_t* oid, std::uint32_t length) {
    char text[128];
    if (Z_OID_to_string(oid, static_cast<std::int32_t>(length), sizeof text, text) != 0) return "?";
    return text;
}

// lib, the library context used below, comes from CertTest, as do the certificate helpers.
class OcspTest : public CertTest {
protected:
    // The base class goes first because it provides lib. A failed ASSERT leaves this function with
    // ocsp still null, and TearDown allows for that.
    void SetUp() override {
        CertTest::SetUp();
        const Z_RES_ITEM* item = nullptr;
        ASSERT_EQ(Z_LIB_CTX_get_resource(lib, ZI_RES_OCSP, ZI_RES_OCSP_MODULE, 0, nullptr, &item), 0);
        ASSERT_EQ(Z_RES_ITEM_get_data(item, &table), 0);
        ASSERT_EQ(table->ctxNew(lib, item, nullptr, &ocsp), 0);
    }
    // Messages go before the OCSP context they were made from, and the base class is torn down
    // last. If SetUp failed early, both lists are empty and ocsp is null, so table is not used.
    void TearDown() override {
        for (Z_OCSP_REQ* r : requests) static_cast<void>(table->reqFree(r));
        for (Z_OCSP_RESP* r : responses) static_cast<void>(table->respFree(r));
        if (ocsp != nullptr) static_cast<void>(table->ctxFree(ocsp));
        CertTest::TearDown();
    }

    Z_OCSP_REQ* newRequest() {
        Z_OCSP_REQ* r = nullptr;
        EXPECT_EQ(table->reqNew(ocsp, nullptr, nullptr, &r), 0);
        // Only a message that was really created is recorded for TearDown. After a failure the
        // test is marked failed and the caller receives null.
        if (r != nullptr) requests.push_back(r);
        return r;
    }
    Z_OCSP_RESP* newResponse() {
        Z_OCSP_RESP* r = nullptr;
        EXPECT_EQ(table->respNew(ocsp, nullptr, nullptr, &r), 0);
        if (r != nullptr) responses.push_back(r);
        return r;
    }
    // *out is assigned while the arguments are evaluated, so it refers to the new message even
    // when decoding fails. TearDown frees it either way.
    int decodeRequest(const Bytes& der, Z_OCSP_REQ** out) { return decodeInto(*out = newRequest(), table->reqDecode, der); }
    int decodeResponse(const Bytes& der, Z_OCSP_RESP** out) {
        return decodeInto(*out = newResponse(), table->respDecode, der);
    }
    Bytes encodeRequest(Z_OCSP_REQ* r) { return encodeWith(r, table->reqEncode); }
    Bytes encodeResponse(Z_OCSP_RESP* r) { return encodeWith(r, table->respEncode); }

    template <typename Message, typename Decode>
    static int decodeInto(Message* message, Decode decode, const Bytes& der) {
        // Decodes with keep set to 0. On success the whole input must have been consumed, so stray
        // bytes at the end fail the test. On an error, used is not checked, and the code is left
        // for the test to judge.
        std::uint32_t used = 0;
        const int rc = decode(message, 0, static_cast<std::uint32_t>(der.size()), der.data(), &used);
        if (rc == 0) {
            EXPECT_EQ(used, der.size());
        }
        return rc;
    }
    // The DER through a length query and a write.
    template <typename Message, typename Encode>
    static Bytes encodeWith(Message* message, Encode encode) {
        std::uint32_t length = 0;
        EXPECT_EQ(encode(message, 0, nullptr, &length), 0);
        Bytes out(length);
        EXPECT_EQ(encode(message, length, out.data(), &length), 0);
        // The second call may report a different length than the query did, so the result is cut
        // to what was actually written.
        out.resize(length);
        return out;
    }

    // A 1024-bit RSA self-signed certificate made by openssl, and its private key.
    void rsaSigner(const TempDir& dir, ZEL::UniquePtr<Z_CERT>& certificate, ZEL::UniquePtr<Z_PKEY>& key) {
        makeSelfSigned(dir, "rsa:1024", "sha256");
        // ASSERT leaves only this helper, not the test that called it, so after a failure
        // certificate and key may be unset.
        ASSERT_EQ(decode(fileBytes(dir / "cert.der"), certificate), 0);
        privateKey(dir / "key.pem", key);
    }

    // Runs a printer into a temporary file and returns the text. The printer's own return code
    // goes to *status and is not checked here, so failing printers can be tested too.
    template <typename Message, typename Printer>
    std::string listing(Message* message, Printer print, int* status) {
        TempDir dir;
        const std::string path = (dir / "out.txt").string();
        Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
        *status = print(message, out);
        // The stream is released before the file is read, so that everything written has reached
        // it. The read in turn must happen before dir goes out of scope.
        static_cast<void>(Z_BIO_free(out));
        return readFile(path);
    }

    // One line of index, hash OID, name hash, key hash and serial number, for example "entry 0
    // 1.3.14.3.2.26 ..." for SHA-1. It ends without a line break because requestFields appends the
    // entry's extensions to the same line.
    static std::string certIdLine(std::int32_t i, const Zi_OCSP_CERT_ID* id) {
        const std::uint8_t* oid = nullptr;
        std::int32_t oidLength = 0;
        EXPECT_EQ(Z_OID_der_from_index(id->hashAlgorithm, &oid, &oidLength), 0);
        return "entry " + std::to_string(i) + " " + dotted(oid, static_cast<std::uint32_t>(oidLength)) + " " +
               hexOf(id->issuerNameHash.data, id->issuerNameHash.length) + " " +
               hexOf(id->issuerKeyHash.data, id->issuerKeyHash.length) + " " +
               hexOf(id->serialNumber.data, id->serialNumber.length);
    }
    // The node ids are parameters because requests and responses keep these fields under different
    // ones. The three lines are always written, with "-" for an algorithm or signature that is not
    // there.
    static std::string signatureLines(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t algId, std::int32_t sigId,
                                      std::int32_t certs) {
        Z_CERT_ITEM oid{};
        Z_CERT_ITEM signature{};
        std::string out;
        out += "sigalg " + (zi_ocsp_get_field(msg, group, algId, &oid) == 0 ? dotted(oid.data, oid.length) : "-") + "\n";
        out += "signature " +
               (zi_ocsp_get_field(msg, group, sigId, &signature) == 0 ? hexOf(signature.data, signature.length) : "-") +
               "\n";
        out += "certs " + std::to_string(certs) + "\n";
        return out;
    }
    // Missing extensions are expected to succeed with length 0 and print as "-". The caller
    // fetches the nonce, since requests and responses use different table functions for it.
    std::string extensionLines(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, Z_DATA nonce, int nonceRc) {
        Z_CERT_ITEM der{};
        EXPECT_EQ(zi_ocsp_get_extensions_der(msg, group, id, &der), 0);
        return "extensions " + (der.length > 0 ? hexOf(der.data, der.length) : "-") + "\nnonce " +
               (nonceRc == 0 ? hexOf(nonce.data, nonce.length) : "-") + "\n";
    }

    // The request's fields through its information ids, as the oracle writes them.
    std::string requestFields(Z_OCSP_REQ* r) {
        std::ostringstream out;
        // Starts at -1, so a getter that reports success without writing its result is visible in
        // the text.
        std::int32_t version = -1;
        EXPECT_EQ(table->reqGetInfo(r, Z_OCSP_REQ_INFO_VERSION, &version), 0);
        out << "version " << version << "\n";
        Z_CERT_ITEM requestor{};
        out << "requestor "
            << (zi_ocsp_get_field(&r->msg, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_REQUESTOR, &requestor) == 0
                    ? hexOf(requestor.data, requestor.length)
                    : "-")
            << "\n";
        std::int32_t count = -1;
        EXPECT_EQ(table->reqGetInfo(r, Z_OCSP_REQ_INFO_COUNT, &count), 0);
        out << "count " << count << "\n";
        for (std::int32_t i = 0; i < count; ++i) {
            // A fresh entry for each index keeps values of one entry out of the next. The line is
            // written before the entry is freed, as id is reached through it.
            Zi_OCSP_ENTRY* entry = nullptr;
            EXPECT_EQ(zi_ocsp_req_entry_new(ocsp, nullptr, 0, &entry), 0);
            Z_OCSP_INDEXED record{i, entry};
            EXPECT_EQ(table->reqGetInfo(r, Z_OCSP_REQ_INFO_ENTRY, &record), 0);
            Zi_OCSP_CERT_ID* id = nullptr;
            EXPECT_EQ(zi_ocsp_req_entry_get_info(entry, 32976, &id), 0);
            Z_CERT_ITEM single{};
            EXPECT_EQ(zi_ocsp_req_entry_get_info(entry, 32970, &single), 0);
            out << certIdLine(i, id) << " " << (single.length > 0 ? hexOf(single.data, single.length) : "-") << "\n";
            EXPECT_EQ(zi_ocsp_req_entry_free(entry), 0);
        }
        Z_DATA nonce{};
        // The code is passed on rather than expected to be 0, because a message without a nonce is
        // a normal case.
        const int nonceRc = table->reqGetInfo(r, Z_OCSP_REQ_INFO_NONCE, &nonce);
        out << extensionLines(&r->msg, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_EXTENSIONS, nonce, nonceRc);
        std::int32_t certs = 0;
        EXPECT_EQ(table->reqGetInfo(r, Z_OCSP_REQ_INFO_CERT_COUNT, &certs), 0);
        out << signatureLines(&r->msg, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_SIG_ALG, ZI_OCSP_REQ_SIGNATURE, certs);
        return out.str();
    }

    // The reported length can include the terminator. Fifteen characters of time text plus one
    // zero byte give 16, and the loop brings that back to 15 so the text compares equal.
    std::string timeText(const Z_TIME* time) {
        std::uint8_t text[32];
        std::int32_t length = 0;
        EXPECT_EQ(Z_TIME_to_string(time, Z_TIME_FORM_GENERALIZED, text, &length, sizeof text), 0);
        std::string out(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
        while (!out.empty() && out.back() == '\0') out.pop_back();
        return out;
    }

    // The response's fields through its information ids, as the oracle writes them.
    std::string responseFields(Z_OCSP_RESP* r) {
        std::ostringstream out;
        std::int32_t status = -1;
        EXPECT_EQ(table->respGetInfo(r, Z_OCSP_RESP_INFO_STATUS, &status), 0);
        out << "status " << status << "\n";
        Z_CERT_ITEM type{};
        // Without a type there is no basic response, so the listing ends here with "type -" and
        // the later getters are not called.
        if (zi_ocsp_get_field(&r->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_TYPE, &type) != 0) {
            out << "type -\n";
            return out.str();
        }
        out << "type " << dotted(type.data, type.length) << "\n";
        std::int32_t version = -1;
        EXPECT_EQ(table->respGetInfo(r, Z_OCSP_RESP_INFO_VERSION, &version), 0);
        out << "version " << version << "\n";
        Z_OCSP_RESPONDER_ID responder{};
        EXPECT_EQ(table->respGetInfo(r, Z_OCSP_RESP_INFO_RESPONDER, &responder), 0);
        // A name arrives as a new object, so it is encoded for the listing and then freed here. A
        // key is only a pointer into the response and is left alone.
        if (responder.kind == Z_OCSP_RESPONDER_BY_NAME) {
            auto* name = static_cast<Z_CERT_NAME*>(responder.value);
            std::uint32_t length = 0;
            EXPECT_EQ(Z_CERT_NAME_to_binary(name, 0, nullptr, &length), 0);
            Bytes der(length);
            EXPECT_EQ(Z_CERT_NAME_to_binary(name, length, der.data(), &length), 0);
            out << "byname " << hexOf(der.data(), length) << "\n";
            static_cast<void>(Z_CERT_free(name));
        } else {
            out << "bykey " << hexOf(static_cast<std::uint8_t*>(responder.value), static_cast<std::uint32_t>(responder.length))
                << "\n";
        }
        Z_TIME_CTX* times = nullptr;
        EXPECT_EQ(zi_ocsp_ctx_times(ocsp, &times), 0);
        Z_TIME* produced = nullptr;
        // The produced-at getter fills an existing time, so one is made first from the OCSP
        // context's time context and freed after the entries.
        EXPECT_EQ(Z_TIME_new(times, nullptr, 0, &produced), 0);
        EXPECT_EQ(table->respGetInfo(r, Z_OCSP_RESP_INFO_PRODUCED_AT, produced), 0);
        out << "produced " << timeText(produced) << "\n";
        std::int32_t count = -1;
        EXPECT_EQ(table->respGetInfo(r, Z_OCSP_RESP_INFO_COUNT, &count), 0);
        out << "count " << count << "\n";
        for (std::int32_t i = 0; i < count; ++i) {
            Zi_OCSP_ENTRY* entry = nullptr;
            EXPECT_EQ(zi_ocsp_cert_id_new(ocsp, nullptr, 0, &entry), 0);
            Z_OCSP_INDEXED record{i, entry};
            EXPECT_EQ(table->respGetInfo(r, Z_OCSP_RESP_INFO_ENTRY, &record), 0);
            // The getter has filled the entry as a response entry, so this view is needed to reach
            // its status and times.
            auto* single = reinterpret_cast<Zi_OCSP_RESPONSE_ENTRY*>(entry);
            out << certIdLine(i, &entry->certId) << "\n";
            // A status outside the three known values writes no line at all, which then shows as a
            // missing line against the oracle.
            if (single->status == Z_OCSP_STATUS_GOOD) out << "status good\n";
            if (single->status == Z_OCSP_STATUS_UNKNOWN) out << "status unknown\n";
            if (single->status == Z_OCSP_STATUS_REVOKED) {
                out << "status revoked " << timeText(single->revocationTime) << " " << single->revocationReason << "\n";
            }
            out << "this " << timeText(single->thisUpdate) << "\n";
            out << "next " << (single->nextUpdate != nullptr ? timeText(single->nextUpdate) : "-") << "\n";
            Z_CERT_ITEM extensions{};
            EXPECT_EQ(zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_EXTENSIONS_DER, &extensions), 0);
            out << "single " << (extensions.length > 0 ? hexOf(extensions.data, extensions.length) : "-") << "\n";
            // Releases the times that reading the entry created, together with the entry, so it
            // has to follow the last use of single.
            EXPECT_EQ(zi_ocsp_resp_reset(entry), 0);
        }
        Z_TIME_free(produced);
        Z_DATA nonce{};
        const int nonceRc = table->respGetInfo(r, Z_OCSP_RESP_INFO_NONCE, &nonce);
        out << extensionLines(&r->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_EXTENSIONS, nonce, nonceRc);
        std::int32_t certs = 0;
        EXPECT_EQ(table->respGetInfo(r, Z_OCSP_RESP_INFO_CERT_COUNT, &certs), 0);
        out << signatureLines(&r->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_SIG_ALG, ZI_OCSP_RESP_SIGNATURE, certs);
        return out.str();
    }

    // Null until SetUp fills them in. TearDown relies on this for ocsp to tell whether there is a
    // context to free.
    const ZI_OCSP_METHOD* table = nullptr;
    Z_OCSP_CTX* ocsp = nullptr;
    std::vector<Z_OCSP_REQ*> requests;
    std::vector<Z_OCSP_RESP*> responses;
};

}  // namespace zel::test
