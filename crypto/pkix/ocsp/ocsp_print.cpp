// The text listings of OCSP requests and responses. The layout is an output format: labels,
// indentation, order and the conditions of each line stay as they are.

#include "ocsp_internal.h"

#include "asn1/oid.h"
#include "cert/extensions/cert_ext.h"
#include "cert/printing/ext_print.h"
#include "ocsp_der.h"
#include "streams/bio_text.h"
#include "z_cert_io.h"
#include "z_err.h"
#include "z_oid.h"
#include "z_time.h"

#include <cstring>

namespace {

// Writes a readable listing of an OCSP response or request to a stream, working down from the
// message header through the certificate entries, the extensions and the signature to the attached
// certificates. The two public functions fetch values by id through the message's get-info call
// and hand shared parts to the helpers here. Where a part is optional, a failed query leaves its
// line out, while a value that is found but cannot be turned into text can end the listing with
// its error. Lines already written then stay in the stream, so a failed call can leave a partial
// listing.
constexpr std::int32_t kTextSize = 256;
constexpr std::int32_t kExtensionForm = 4096;
constexpr std::int32_t kHexNoPrefix = 0;
constexpr char kSeparator = ':';
constexpr std::int32_t kFieldIndent = 12;
constexpr std::int32_t kSignatureIndent = 8;
constexpr std::int32_t kBytesPerLine = 16;
// Wide enough to keep a responder key hash on the line that starts with its label: a 20-byte hash
// fits in one row of 128, where rows of 16 would need two.
constexpr std::int32_t kKeyBytesPerLine = 128;
constexpr const char* kEntryPrefix = "            ";
constexpr const char* kBadData = "<bad data>";

// The position in the table is the status value, so the unassigned value 4 needs its placeholder:
// without it, 5 would no longer give sigRequired.
const char* const kResponseStatus[] = {"successful", "malformedRequest", "internalError", "tryLater",
                                       "<unused>",   "sigRequired",      "unauthorized"};
const char* const kCertStatus[] = {"good", "revoked", "unknown"};
// Indexed by the reason code in the same way; the placeholder at 7 keeps removeFromCRL at 8 and
// aACompromise at 10.
const char* const kReasons[] = {"unspecified",          "keyCompromise",   "cACompromise", "affiliationChanged",
                                "superseded",           "cessationOfOperation", "certificateHold", "<unused>",
                                "removeFromCRL",        "privilegeWithdrawn",   "aACompromise"};

// Takes the table by reference so that its length N comes from the type and the bound cannot drift
// from the contents. Negative values are ruled out before the cast to an unsigned type. With the
// three certificate states, 1 gives revoked, while 3 and -1 both give the bad data text.
template <std::size_t N>
const char* nameOf(const char* const (&names)[N], std::int32_t value) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : kBadData;
}

void dump(Z_BIO* stream, const Z_DATA& bytes, std::int32_t indent, std::int32_t perLine) {
    static_cast<void>(Z_BIO_dump_hex(stream, bytes.data, bytes.length, kHexNoPrefix, kSeparator, indent, perLine));
}

// Writes the time as a terminated string. The text buffer must hold kTextSize bytes: the converter
// is offered 255 of them, which leaves room for the zero byte that goes in at the returned length.
// On failure the buffer must not be printed.
[[nodiscard]] int timeText(const Z_TIME* time, char* text) {
    std::int32_t length = 0;
    const int rc = Z_TIME_to_string(time, Z_TIME_FORM_DISPLAY, reinterpret_cast<std::uint8_t*>(text), &length,
                                    kTextSize - 1);
    if (rc != 0) return rc;
    text[length] = '\0';
    return 0;
}

// Shared by both listings. The algorithm name is resolved before the first line goes out, so a
// failure there leaves no half-printed identifier. The two hashes and the serial number are dumped
// as raw bytes, sixteen to a row.
[[nodiscard]] int printCertId(Z_BIO* stream, const Zi_OCSP_CERT_ID* id) {
    char digest[kTextSize];
    const int rc = zi_digest_alg_to_string(id->hashAlgorithm, kTextSize, digest);
    if (rc != 0) return rc;
    Z_BIO_printf(stream, "          Hash Algorithm: %s\n", digest);
    Z_BIO_printf(stream, "          Issuer Name Hash:\n");
    dump(stream, id->issuerNameHash, kFieldIndent, kBytesPerLine);
    Z_BIO_printf(stream, "          Issuer Key Hash:\n");
    dump(stream, id->issuerKeyHash, kFieldIndent, kBytesPerLine);
    Z_BIO_printf(stream, "          Serial Number:\n");
    dump(stream, id->serialNumber, kFieldIndent, kBytesPerLine);
    return 0;
}

// Prints one response entry that the caller has already filled. The time object is borrowed
// scratch space: revocation time, this update and next update are read into it in turn, and each
// is printed before the next read replaces it. Fields that cannot be read are skipped, but a
// failing text conversion returns at once.
[[nodiscard]] int printSingle(Z_BIO* stream, Zi_OCSP_ENTRY* entry, Z_TIME* time) {
    Zi_OCSP_CERT_ID* id = nullptr;
    if (zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_CERT_ID, &id) == 0) {
        const int rc = printCertId(stream, id);
        if (rc != 0) return rc;
    }
    std::int32_t status = 0;
    if (zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_STATUS, &status) == 0) {
        Z_BIO_printf(stream, "          Cert Status: %s (0x%x)\n", nameOf(kCertStatus, status),
                     static_cast<unsigned>(status));
        char text[kTextSize];
        // Revocation details are looked up only for a revoked certificate, and the reason only
        // once the time was read, so a reason never appears without its time.
        if (status == Z_OCSP_STATUS_REVOKED && zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_REVOCATION_TIME, time) == 0) {
            const int rc = timeText(time, text);
            if (rc != 0) return rc;
            Z_BIO_printf(stream, "              Revocation Time: %s\n", text);
            std::int32_t reason = 0;
            if (zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_REVOCATION_REASON, &reason) == 0) {
                Z_BIO_printf(stream, "              Revocation Reason: %s (0x%x)\n", nameOf(kReasons, reason),
                             static_cast<unsigned>(reason));
            }
        }
    }
    char text[kTextSize];
    if (zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_THIS_UPDATE, time) == 0) {
        const int rc = timeText(time, text);
        if (rc != 0) return rc;
        Z_BIO_printf(stream, "          This Update: %s\n", text);
    }
    if (zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_NEXT_UPDATE, time) == 0) {
        const int rc = timeText(time, text);
        if (rc != 0) return rc;
        Z_BIO_printf(stream, "          Next Update: %s\n", text);
    }
    std::int32_t extensions = 0;
    if (zi_ext_list_count(&entry->singleExtensions, &extensions) == 0 && extensions > 0) {
        Z_BIO_printf(stream, "        Single Extensions:\n");
        return zi_ext_list_print(&entry->singleExtensions, stream, kExtensionForm, kEntryPrefix);
    }
    return 0;
}

[[nodiscard]] int printMessageExtensions(Z_BIO* stream, Zi_OCSP_MSG* msg) {
    std::int32_t count = 0;
    const int rc = zi_ocsp_get_extension_count(msg, &count);
    if (rc != 0) return rc;
    if (count <= 0) return 0;
    Z_BIO_printf(stream, "    Request Extensions:\n");
    return zi_ext_list_print(&msg->extensions, stream, kExtensionForm, kEntryPrefix);
}

void printSignature(Z_BIO* stream, const Z_CERT_ITEM& signature) {
    dump(stream, Z_DATA{signature.length, signature.data}, kSignatureIndent, kBytesPerLine);
}

}  // namespace

int zi_ocsp_resp_print(Z_OCSP_RESP* response, Z_BIO* stream) {
    if (response == nullptr || stream == nullptr) return Z_ERR_NULL_ARG;
    Z_BIO_printf(stream, "OCSP Response Data:\n");
    std::int32_t status = 0;
    if (zi_ocsp_resp_get_info(response, Z_OCSP_RESP_INFO_STATUS, &status) == 0) {
        Z_BIO_printf(stream, "    OCSP Response Status: %s (0x%x)\n", nameOf(kResponseStatus, status),
                     static_cast<unsigned>(status));
    }
    const Z_ITEM* type = zi_ocsp_node(&response->msg, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_TYPE);
    if (type != nullptr) {
        // Compares the encoded object identifier byte for byte. The length test comes first and
        // keeps memcmp from reading past a shorter value. A response with no type node skips the
        // whole check and carries on.
        const bool basic = type->length == static_cast<std::int32_t>(sizeof ZI_OCSP_BASIC_OID) &&
                           std::memcmp(type->data, ZI_OCSP_BASIC_OID, sizeof ZI_OCSP_BASIC_OID) == 0;
        if (!basic) {
            Z_BIO_printf(stream, "    Response Type: <unsupported>\n");
            return Z_ERR_NOT_SUPPORTED;
        }
        Z_BIO_printf(stream, "    Response Type: Basic OCSP Response\n");
    }
    Z_TIME_CTX* times = nullptr;
    int rc = zi_ocsp_ctx_times(response->ctx, &times);
    ZEL::UniquePtr<Z_TIME> time;
    if (rc == 0) rc = Z_TIME_new(times, response->mem, 0, time.out());
    if (rc != 0) return rc;
    std::int32_t version = 0;
    if (zi_ocsp_resp_get_info(response, Z_OCSP_RESP_INFO_VERSION, &version) != 0) version = 0;
    // The encoded version counts from zero: 0 prints as Version: 1 (0x0). A version that cannot be
    // read is shown the same way, since DER leaves out a default value.
    Z_BIO_printf(stream, "    Version: %d (0x%x)\n", version + 1, static_cast<unsigned>(version));
    Z_OCSP_RESPONDER_ID responder{};
    if (zi_ocsp_resp_get_info(response, Z_OCSP_RESP_INFO_RESPONDER, &responder) == 0) {
        Z_BIO_printf(stream, "    Responder Id: ");
        if (responder.kind == Z_OCSP_RESPONDER_BY_NAME) {
            char text[kTextSize];
            auto* name = static_cast<Z_CERT_NAME*>(responder.value);
            rc = Z_CERT_NAME_to_string(name, kTextSize, text);
            // A responder given by name arrives as an object that this function must free; doing
            // so before rc is tested covers a failed conversion too. The text sits in a local
            // buffer and stays usable.
            static_cast<void>(Z_CERT_free(name));
            if (rc != 0) return rc;
            Z_BIO_printf(stream, "%s", text);
        } else if (responder.kind == Z_OCSP_RESPONDER_BY_KEY) {
            dump(stream, Z_DATA{static_cast<std::uint32_t>(responder.length), static_cast<std::uint8_t*>(responder.value)},
                 0, kKeyBytesPerLine);
        } else {
            return Z_ERR_BAD_DATA;
        }
        Z_BIO_printf(stream, "\n");
    }
    if (zi_ocsp_resp_get_info(response, Z_OCSP_RESP_INFO_PRODUCED_AT, time.get()) == 0) {
        char text[kTextSize];
        rc = timeText(time.get(), text);
        if (rc != 0) return rc;
        Z_BIO_printf(stream, "    Produced At: %s\n", text);
    }
    std::int32_t count = 0;
    rc = zi_ocsp_resp_get_info(response, Z_OCSP_RESP_INFO_COUNT, &count);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < count; ++i) {
        if (i == 0) Z_BIO_printf(stream, "    Response List:\n");
        Zi_OCSP_ENTRY* entry = nullptr;
        rc = zi_ocsp_cert_id_new(response->ctx, response->mem, 0, &entry);
        if (rc != 0) return rc;
        Z_BIO_printf(stream, "        Certificate ID:\n");
        // The record carries the index in and names the entry to be filled. If the query fails, rc
        // is still 0 from the creation call, so the entry shows only its heading and the loop goes
        // on.
        Z_OCSP_INDEXED record{i, entry};
        if (zi_ocsp_resp_get_info(response, Z_OCSP_RESP_INFO_ENTRY, &record) == 0) {
            rc = printSingle(stream, entry, time.get());
        }
        static_cast<void>(zi_ocsp_resp_reset(entry));
        if (rc != 0) return rc;
    }
    rc = printMessageExtensions(stream, &response->msg);
    if (rc != 0) return rc;
    std::int32_t algorithm = 0;
    rc = zi_ocsp_resp_get_info(response, Z_OCSP_RESP_INFO_SIG_ALG, &algorithm);
    if (rc == 0) {
        Z_CERT_ITEM signature{};
        // Once an algorithm is present the signature must be there as well: a missing one is
        // returned as an error, which the request listing would tolerate. Only a missing algorithm
        // means that there is no signature to print.
        rc = zi_ocsp_resp_get_info(response, Z_OCSP_RESP_INFO_SIGNATURE, &signature);
        if (rc != 0) return rc;
        char name[kTextSize];
        rc = zi_sigalg_to_string(algorithm, kTextSize, name);
        if (rc != 0) return rc;
        Z_BIO_printf(stream, "    Signature Algorithm: %s\n", name);
        printSignature(stream, signature);
    } else if (rc != Z_ERR_NOT_FOUND) {
        return rc;
    }
    std::int32_t certs = 0;
    rc = zi_ocsp_resp_get_info(response, Z_OCSP_RESP_INFO_CERT_COUNT, &certs);
    if (rc != 0) return rc;
    for (std::int32_t j = 0; j < certs; ++j) {
        Z_OCSP_INDEXED record{j, nullptr};
        if (zi_ocsp_resp_get_info(response, Z_OCSP_RESP_INFO_CERT, &record) != 0) continue;
        rc = zi_item_write_bio(static_cast<Z_CERT*>(record.object), stream, Z_CERT_FORMAT_TEXT, nullptr);
        if (rc != 0) return rc;
    }
    return 0;
}

int zi_ocsp_req_print(Z_OCSP_REQ* request, Z_BIO* stream) {
    if (request == nullptr || stream == nullptr) return Z_ERR_NULL_ARG;
    // Listing a request can change it: the nonce rule is applied first, so a missing nonce is
    // added, or an unwanted one removed, before the extensions are printed.
    int rc = zi_ocsp_req_add_nonce(request);
    if (rc != 0) return rc;
    Z_BIO_printf(stream, "OCSP Request Data:\n");
    std::int32_t version = 0;
    rc = zi_ocsp_req_get_info(request, Z_OCSP_REQ_INFO_VERSION, &version);
    if (rc != 0) return rc;
    Z_BIO_printf(stream, "    Version: %d (0x%x)\n", version + 1, static_cast<unsigned>(version));
    std::int32_t count = 0;
    rc = zi_ocsp_req_get_info(request, Z_OCSP_REQ_INFO_COUNT, &count);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < count; ++i) {
        if (i == 0) Z_BIO_printf(stream, "    Requestor List:\n");
        Zi_OCSP_ENTRY* entry = nullptr;
        rc = zi_ocsp_req_entry_new(request->ctx, request->mem, 0, &entry);
        if (rc != 0) return rc;
        Z_BIO_printf(stream, "        Certificate ID:\n");
        Z_OCSP_INDEXED record{i, entry};
        if (zi_ocsp_req_get_info(request, Z_OCSP_REQ_INFO_ENTRY, &record) == 0) {
            Zi_OCSP_CERT_ID* id = nullptr;
            rc = zi_ocsp_req_entry_get_info(entry, 32976, &id);
            if (rc == 0) rc = printCertId(stream, id);
            std::int32_t extensions = 0;
            if (rc == 0) rc = zi_ext_list_count(&entry->singleExtensions, &extensions);
            if (rc == 0 && extensions > 0) {
                Z_BIO_printf(stream, "        Single Extensions:\n");
                rc = zi_ext_list_print(&entry->singleExtensions, stream, kExtensionForm, kEntryPrefix);
            }
        }
        static_cast<void>(zi_ocsp_req_entry_free(entry));
        if (rc != 0) return rc;
    }
    rc = printMessageExtensions(stream, &request->msg);
    if (rc != 0) return rc;
    std::int32_t algorithm = 0;
    rc = zi_ocsp_req_get_info(request, Z_OCSP_REQ_INFO_SIG_ALG, &algorithm);
    if (rc == 0) {
        char name[kTextSize];
        rc = zi_sigalg_to_string(algorithm, kTextSize, name);
        if (rc == 0) {
            Z_BIO_printf(stream, "    Signature Algorithm: %s\n", name);
        } else if (rc == Z_ERR_BAD_VALUE) {
            // No display name: the OID table's own name for it.
            const std::uint8_t* oid = nullptr;
            std::int32_t oidLength = 0;
            const char* tableName = nullptr;
            rc = Z_OID_der_from_index(algorithm, &oid, &oidLength);
            if (rc == 0) rc = zi_oid_name_from_der(oid, oidLength, &tableName);
            if (rc != 0) return rc;
            Z_BIO_printf(stream, "    Signature Algorithm: %s (Bad Alg)\n", tableName);
        } else {
            return rc;
        }
        Z_CERT_ITEM signature{};
        // A request may name an algorithm and still lack a signature, in which case only the
        // algorithm line appears.
        rc = zi_ocsp_req_get_info(request, Z_OCSP_REQ_INFO_SIGNATURE, &signature);
        if (rc == 0) {
            printSignature(stream, signature);
        } else if (rc != Z_ERR_NOT_FOUND) {
            return rc;
        }
    } else if (rc != Z_ERR_NOT_FOUND) {
        return rc;
    }
    std::int32_t certs = 0;
    rc = zi_ocsp_req_get_info(request, Z_OCSP_REQ_INFO_CERT_COUNT, &certs);
    if (rc != 0) return rc;
    for (std::int32_t j = 0; j < certs; ++j) {
        Z_OCSP_INDEXED record{j, nullptr};
        rc = zi_ocsp_req_get_info(request, Z_OCSP_REQ_INFO_CERT, &record);
        if (rc != 0) {
            // With three certificates, a failed query at index 0 or 1 is passed over, while one at
            // index 2 becomes the result of the listing.
            if (j == certs - 1) return rc;
            continue;
        }
        rc = zi_item_write_bio(static_cast<Z_CERT*>(record.object), stream, Z_CERT_FORMAT_TEXT, nullptr);
        if (rc != 0) return rc;
    }
    return 0;
}
