// A revocation list as text: version, algorithm, issuer, update times, extensions, the revoked
// entries with their extensions, and the signature.

#include "crl_internal.h"
#include "cert/printing/ext_print.h"

#include "asn1/oid.h"
#include "streams/bio_text.h"
#include "objects/time_internal.h"
#include "z_cert.h"
#include "z_err.h"
#include "z_time.h"

namespace {

// Writes a revocation list to a stream as indented text. zi_crl_print goes through the method
// table to zi_crl_print_op, which first makes its certificate and time contexts and then prints
// the header fields, extensions, entries and signature in that order. One status runs through the
// header steps, so the first failure skips the rest; the entry list is best effort and its result
// is dropped. A single text buffer of this size is reused from line to line, and Resources
// releases the helpers on each return path.
constexpr std::int32_t kTextSize = 256;
constexpr const char* kExtensionPrefix = "            ";
constexpr std::int32_t kLineBytes = 16;
constexpr std::int32_t kSerialIndent = 1;
constexpr std::int32_t kSignatureIndent = 8;

// Owns what one print call acquires. The members start out null, so returning halfway through
// set-up is fine. The destructor frees the time and the name before the contexts they were made
// from, and copying is disabled because two owners would free the same handles.
struct Resources {
    Z_CERT_CTX* certs = nullptr;
    Z_TIME_CTX* times = nullptr;
    Z_TIME* time = nullptr;
    Z_CERT_NAME* issuer = nullptr;
    Zi_CRL_ENTRY entry{};
    Resources() = default;
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
    ~Resources() {
        static_cast<void>(zi_crl_entry_clear(&entry));
        if (issuer != nullptr) static_cast<void>(Z_CERT_free(issuer));
        Z_TIME_free(time);
        static_cast<void>(Z_TIME_CTX_free(times));
        static_cast<void>(Z_CERT_CTX_free(certs));
    }
};

// The time's display form, or false when it cannot be converted.
bool display(Z_TIME* time, std::int32_t tag, const std::uint8_t* content, std::uint32_t length, char* text) {
    std::int32_t written = 0;
    // The limit is one below the buffer size to leave room for the terminator: at most 255
    // characters, then the zero at index 255. Callers must therefore pass a buffer of kTextSize.
    if (zi_time_set_from_der(time, tag, content, static_cast<std::int32_t>(length)) != 0 ||
        Z_TIME_to_string(time, Z_TIME_FORM_DISPLAY, reinterpret_cast<std::uint8_t*>(text), &written, kTextSize - 1) !=
            0) {
        return false;
    }
    text[written] = '\0';
    return true;
}

// A print call's result as a status: nothing written is an output failure.
[[nodiscard]] int printLine(int written) { return written > 0 ? 0 : Z_ERR_IO; }

[[nodiscard]] int printEntries(Z_CRL* crl, Z_BIO* stream, Resources& r) {
    const std::int32_t count = zi_crl_count(crl);
    if (count == 0) return printLine(Z_BIO_printf(stream, "No Revoked Certificates\n"));
    Z_BIO_printf(stream, "Revoked Certificates:\n");
    char text[kTextSize];
    for (std::int32_t i = 0; i < count; ++i) {
        // An entry that cannot be read ends the list.
        if (zi_crl_get_entry(crl, i, &r.entry) != 0) break;
        Z_BIO_printf(stream, "    Serial Number:");
        Z_BIO_dump_hex(stream, r.entry.serial, r.entry.serialLength, 0, ':', kSerialIndent, kLineBytes);
        // An unreadable date only costs the entry its date line, while an unreadable update time
        // in the header ends the whole print.
        if (display(r.time, r.entry.dateTag, r.entry.date, r.entry.dateLength, text)) {
            Z_BIO_printf(stream, "        Revocation Date: %s\n", text);
        }
        if (zi_crl_has_extensions(r.entry.extensions)) {
            // The result is dropped so that one entry's extensions cannot stop the entries after
            // it.
            static_cast<void>(zi_ext_list_print(r.entry.extensions, stream, ZI_PRINT_TEXT, kExtensionPrefix));
        }
    }
    return 0;
}

// Serves both the inner and the outer algorithm id. text must hold kTextSize characters and is
// meant to be used only when 0 is returned.
[[nodiscard]] int algorithmName(Z_CRL* crl, std::int32_t id, char* text) {
    std::int32_t algorithm = 0;
    int rc = Z_CRL_get_info(crl, id, &algorithm);
    if (rc == 0) rc = zi_sigalg_to_string(algorithm, kTextSize, text);
    return rc;
}

}  // namespace

int zi_crl_print_op(Z_CRL* crl, Z_BIO* stream) {
    if (crl == nullptr || stream == nullptr) return Z_ERR_NULL_ARG;
    Resources r;
    int rc = Z_CERT_CTX_new_mem(crl->lib, crl->mem, &r.certs);
    if (rc == 0) rc = Z_TIME_CTX_new(crl->lib, crl->mem, &r.times);
    if (rc == 0) rc = Z_TIME_new(r.times, crl->mem, 0, &r.time);
    // Nothing has been written yet, so a failed set-up leaves the stream untouched.
    if (rc != 0) return rc;
    char text[kTextSize];
    rc = printLine(Z_BIO_printf(stream, "Certificate Revocation List (CRL):\n"));
    // The held version is one below the usual name: v2 is held as 1 and prints as "2 (0x1)".
    if (rc == 0) rc = printLine(Z_BIO_printf(stream, "        Version: %d (0x%x)\n", crl->version + 1, crl->version));
    if (rc == 0) rc = algorithmName(crl, Z_CRL_INFO_SIGNATURE_ALG, text);
    if (rc == 0) rc = printLine(Z_BIO_printf(stream, "        Signature algorithm: %s\n", text));
    Z_DATA issuer{};
    if (rc == 0) rc = Z_CRL_get_info(crl, Z_CRL_INFO_ISSUER, &issuer);
    std::uint32_t used = 0;
    // The issuer is stored as encoded bytes, so it is parsed into a name object before it can be
    // turned into text.
    if (rc == 0) rc = Z_CERT_NAME_from_binary(r.certs, crl->mem, 0, issuer.length, issuer.data, &used, &r.issuer);
    if (rc == 0) rc = Z_CERT_NAME_to_string(r.issuer, kTextSize, text);
    if (rc == 0) rc = printLine(Z_BIO_printf(stream, "        Issuer: %s\n", text));
    Z_CRL_TIME_ITEM update{};
    if (rc == 0) rc = Z_CRL_get_info(crl, Z_CRL_INFO_THIS_UPDATE, &update);
    if (rc == 0 && !display(r.time, update.tag, update.data, update.length, text)) rc = Z_ERR_BAD_DATA;
    if (rc == 0) rc = printLine(Z_BIO_printf(stream, "        Last Update: %s\n", text));
    if (rc == 0) {
        // nextUpdate is optional, so failing to get it is taken as absence. When it is present but
        // cannot be converted, the print fails.
        if (Z_CRL_get_info(crl, Z_CRL_INFO_NEXT_UPDATE, &update) != 0) {
            rc = printLine(Z_BIO_printf(stream, "        Next Update: N/A\n"));
        } else if (!display(r.time, update.tag, update.data, update.length, text)) {
            rc = Z_ERR_BAD_DATA;
        } else {
            rc = printLine(Z_BIO_printf(stream, "        Next Update: %s\n", text));
        }
    }
    if (rc == 0) {
        rc = zi_ext_list_print(&crl->extensions, stream, ZI_PRINT_TEXT, kExtensionPrefix);
        // A list without extensions is normal, so "not found" is turned back into success.
        if (rc == Z_ERR_NOT_FOUND) rc = 0;
    }
    if (rc != 0) return rc;
    // Whatever happens in the entries, the outer algorithm and signature still follow.
    static_cast<void>(printEntries(crl, stream, r));
    rc = algorithmName(crl, Z_CRL_INFO_OUTER_SIGNATURE_ALG, text);
    if (rc == 0) rc = printLine(Z_BIO_printf(stream, "    Signature algorithm: %s\n", text));
    Z_DATA signature{};
    if (rc == 0) rc = Z_CRL_get_info(crl, Z_CRL_INFO_SIGNATURE, &signature);
    // Skipped after a failure, because signature would then still be empty.
    if (rc == 0) Z_BIO_dump_hex(stream, signature.data, signature.length, 0, ':', kSignatureIndent, kLineBytes);
    return rc;
}

int zi_crl_print(Z_CRL* crl, Z_BIO* stream) {
    if (crl == nullptr || stream == nullptr) return Z_ERR_NULL_ARG;
    if (crl->method->print == nullptr) return Z_ERR_NOT_SUPPORTED;
    return crl->method->print(crl, stream);
}
