// The text listing of a certificate request: a fixed indent, each field written when it can
// be read, and the extensions under the caller's prefix.

#include "cert_print.h"
#include "cert_print_internal.h"

#include "asn1/oid.h"
#include "streams/bio_text.h"
#include "cert/printing/ext_print.h"
#include "z_err.h"

namespace zi_cert_text {
namespace {

// Writes a certificate request as text and leaves out fields it cannot read. Only the object's
// memory, the version number and the extension printer can make it return an error; the helpers
// print their line or print nothing. Its own lines have a literal four-space indent, and the
// caller's prefix goes to the extension printer alone.
constexpr std::uint32_t kTypeSize = 32;
constexpr std::uint32_t kSubjectSize = 256;
constexpr std::uint32_t kAlgorithmSize = 32;
constexpr const char* kRequestTypeName = "X509_REQ";

void typeLine(Z_BIO* stream, Z_CERT* object) {
    std::int32_t type = 0;
    if (Z_CERT_get_info(object, Z_CERT_INFO_TYPE, &type) != 0 || type != Z_CERT_TYPE_REQUEST) return;
    static_assert(sizeof "X509_REQ" <= kTypeSize);
    Z_BIO_printf(stream, "    Type: %s\n", kRequestTypeName);
}

// The item is read before the heading is written, so a missing field leaves no empty section.
void dumpItem(Z_BIO* stream, Z_CERT* object, std::int32_t id, const char* heading) {
    Z_CERT_ITEM item{};
    if (Z_CERT_get_info(object, id, &item) != 0) return;
    Z_BIO_printf(stream, "%s", heading);
    dump(stream, item.data, item.length, kListingDump);
}

// The line format must take the number first and the name second, unlike the certificate listing,
// which prints a prefix and a name.
void algorithmLine(Z_BIO* stream, Z_CERT* object, std::int32_t id, const char* line,
                   int (*nameOf)(std::int32_t, std::int32_t, char*)) {
    std::int32_t algorithm = 0;
    char name[kAlgorithmSize];
    if (Z_CERT_get_info(object, id, &algorithm) != 0 || nameOf(algorithm, kAlgorithmSize, name) != 0) return;
    Z_BIO_printf(stream, line, algorithm, name);
}

}  // namespace

int printRequestListing(Z_BIO* stream, Z_CERT* object, const char* prefix) {
    Z_MEM* mem = nullptr;
    int rc = memoryOf(object, &mem);
    if (rc != 0) return rc;
    Z_BIO_printf(stream, "Certificate Request\n");
    typeLine(stream, object);
    std::int32_t version = 0;
    // The version number is required, while its text below is optional and drops the line when
    // absent.
    rc = Z_CERT_get_info(object, Z_CERT_INFO_VERSION, &version);
    if (rc != 0) return rc;
    const char* versionText = nullptr;
    if (Z_CERT_get_info(object, Z_CERT_INFO_VERSION_TEXT, &versionText) == 0 && versionText != nullptr) {
        Z_BIO_printf(stream, "    Version: %d (%s)\n", version, versionText);
    }
    char subject[kSubjectSize];
    // A subject that does not fit 256 bytes is left out entirely; there is no partial dump as in
    // the certificate listing.
    if (subjectText(object, mem, kSubjectSize, subject) == 0) Z_BIO_printf(stream, "    Subject: %s\n", subject);
    dumpItem(stream, object, Z_CERT_INFO_PUBLIC_KEY_INFO, "    Public Key Info:\n");
    algorithmLine(stream, object, Z_CERT_INFO_SIGNATURE_ALG_ID, "    Signature Type: %d (%s)\n", zi_sigalg_to_string);
    algorithmLine(stream, object, Z_CERT_INFO_SIGNATURE_DIGEST, "    Signature Digest Type: %d (%s)\n",
                  zi_digest_alg_to_string);
    dumpItem(stream, object, Z_CERT_INFO_SIGNATURE, "    Signature:\n");
    // A null prefix is passed on as it is, since no default is put in here.
    return zi_cert_print_extensions(object, ZI_CERT_PRINT_TEXT, prefix, stream);
}

}  // namespace zi_cert_text
