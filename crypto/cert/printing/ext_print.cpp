// Writing extensions as text: the header line (name or OID, critical), the bodies of the
// kinds with flat values, and the choice of layout; the layouts of names and nested records
// are in ext_print_names.cpp and ext_print_records.cpp. Every value is checked complete
// before it is read.

#include "ext_print.h"

#include "streams/bio_text.h"
#include "asn1/der_cursor.h"
#include "ext_print_bodies.h"
#include "z_err.h"

#include <cstring>

namespace {

using zi_ext_text::kBodyIndent;
using zi_ext_text::kInline;
using zi_ext_text::kLineBytes;
using zi_ext_text::whole;
constexpr const char* kIndent = zi_ext_text::kIndent8;

// Kind codes as Z_EXT_get_info answers them for ZI_EXT_INFO_KIND, matched by the switch in
// zi_ext_print. A kind with no case there has its whole value dumped in hex, so a new layout needs
// an enumerator here and a case there.
enum : std::int32_t {
    kSubjectKeyId = 16384,
    kKeyUsage = 16385,
    kPrivateKeyUsagePeriod = 16386,
    kSubjectAltName = 16387,
    kIssuerAltName = 16388,
    kBasicConstraints = 16389,
    kCrlReason = 16391,
    kHoldInstruction = 16392,
    kInvalidityDate = 16393,
    kCertificateIssuer = 16396,
    kCrlDistributionPoints = 16398,
    kCertificatePolicies = 16399,
    kAuthorityKeyId = 16400,
    kExtendedKeyUsage = 16401,
    kOcspCrl = 16403,
    kOcspNoCheck = 16404,
    kAuthorityInfoAccess = 16405,
    kNetscapeComment = 16406,
    kNetscapeCertType = 16407,
    kOcspResponseTypes = 16408,
};

// Extended key usage purposes: 1.3.6.1.5.5.7.3.n for n from 1 to 9.
constexpr std::uint8_t kPurposeArc[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03};
// Position carries the meaning: entry n - 1 names the purpose whose last OID byte is n. The loop
// in extendedKeyUsage takes its bound from this array, so a new name may only be added at the end.
constexpr const char* kPurposes[] = {"SERVER AUTH",     "CLIENT AUTH",  "CODE SIGNING", "EMAIL PROTECTION", "IPSEC ENDSYSTEM",
                                     "IPSEC TUNNEL",    "IPSEC USER",   "TIME STAMPING", "OCSP SIGNING"};
// Ordered from the top of the flag byte down: entry 0 is bit 7 (0x80) and entry 7 is bit 0 (0x01).
constexpr const char* kNetscapeTypes[] = {"SSL Client", "SSL Server", "S/MIME Clients", "Object Signing",
                                          "(Reserved)", "SSL CA",     "S/MIME CA",      "Object Signing CA"};
// id-pkix-ocsp-basic, 1.3.6.1.5.5.7.48.1.1.
constexpr std::uint8_t kOcspBasic[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01};
constexpr std::uint8_t kIa5String = 0x16;

struct Named {
    std::uint32_t mask;
    const char* name;
};
// The order here is the order of printing. The masks apply to the number keyUsage builds, where
// the second flag byte is moved up by eight bits; that is why the last flag, 0x80 in its own byte,
// appears as 0x8000.
constexpr Named kKeyUsageNames[] = {
    {0x80, "DIGITAL_SIGNATURE"}, {0x40, "NON_REPUDIATION"}, {0x20, "KEY_ENCIPHERMENT"}, {0x10, "DATA_ENCIPHERMENT"},
    {0x08, "KEY_AGREEMENT"},     {0x04, "KEY_CERT_SIGN"},   {0x02, "CRL_SIGN"},         {0x01, "ENCIPHER_ONLY"},
    {0x8000, "DECIPHER_ONLY"},
};
// Indexed directly by the reason number, so the entry for the unassigned 7 has to stay or 8 to 10
// would take the wrong names.
constexpr const char* kReasons[] = {"Unspecified",          "Key Compromise",   "CA Compromise", "Affiliation Changed",
                                    "Superseded",           "Cessation of Operation", "Certificate Hold", "(unused)",
                                    "Remove From CRL",      "Privilege Withdrawn",    "A Compromise"};
// Hold instruction codes: 1.2.840.10040.2.n.
constexpr std::uint8_t kHoldArc[] = {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x02};
// Entry n - 1 belongs to the code whose last OID byte is n.
constexpr const char* kHoldNames[] = {"None", "Call Issuer", "Reject"};

// Reads the BIT STRING by fixed offsets: identifier, length, count of unused bits, then the flags
// from offset 3. For 03 02 05 A0 the mask is 0xA0, which prints
// "DIGITAL_SIGNATURE,KEY_ENCIPHERMENT".
[[nodiscard]] int keyUsage(Z_BIO* stream, const Z_DATA& value) {
    if (value.length < 4) return Z_ERR_BAD_DATA;
    std::uint32_t mask = value.data[3];
    // DER drops trailing zero bits from named flags, so the second byte is there only when the
    // ninth flag is set: 03 03 07 00 80 gives 0x8000.
    if (value.length > 4) mask |= static_cast<std::uint32_t>(value.data[4]) << 8;
    Z_BIO_printf(stream, "%s", kIndent);
    const char* separator = "";
    for (const Named& n : kKeyUsageNames) {
        if ((mask & n.mask) == 0) continue;
        Z_BIO_printf(stream, "%s%s", separator, n.name);
        separator = ",";
    }
    Z_BIO_printf(stream, "\n");
    return 0;
}

// Takes the extension and not its raw value, because the CA flag and the path length come already
// decoded from Z_EXT_get_info.
[[nodiscard]] int basicConstraints(Z_BIO* stream, Z_EXT* extension) {
    std::int32_t ca = 0;
    std::int32_t path = -1;
    int rc = Z_EXT_get_info(extension, ZI_EXT_INFO_CA, &ca);
    if (rc == 0) {
        rc = Z_EXT_get_info(extension, ZI_EXT_INFO_PATH_LENGTH, &path);
        // The path length is optional. Its absence is turned back into success, and -1 keeps it
        // out of the line; 0 is a real limit and is printed.
        if (rc == Z_ERR_NOT_AVAILABLE) {
            path = -1;
            rc = 0;
        }
    }
    if (rc == 0) {
        Z_BIO_printf(stream, "%sCA: %s", kIndent, ca != 0 ? "TRUE" : "FALSE");
        if (path >= 0) Z_BIO_printf(stream, ", Path Length: %d", path);
    }
    // Reached on failure too, so the output still ends in a line break when the code is handed
    // back.
    Z_BIO_printf(stream, "\n");
    return rc;
}

// Prints the name of the reason, or its number when the table has none: content 04 gives
// "Superseded" and 0B gives "11". The line break is written on failure as well.
[[nodiscard]] int crlReason(Z_BIO* stream, const Z_DATA& value) {
    Z_BIO_printf(stream, "%s", kIndent);
    ZiDerElement e;
    int rc = whole(value, ZI_DER_ENUMERATED, &e);
    // An ENUMERATED with no content would leave the read of content[0] below without a byte.
    if (rc == 0 && e.contentLength < 1) rc = Z_ERR_BAD_DATA;
    if (rc == 0) {
        const std::uint8_t n = e.content[0];
        if (n < sizeof kReasons / sizeof kReasons[0]) Z_BIO_printf(stream, "%s", kReasons[n]);
        else Z_BIO_printf(stream, "%d", n);
    }
    Z_BIO_printf(stream, "\n");
    return rc;
}

// A code under kHoldArc with last byte 1 to 3 is printed by name, another OID as colon-separated
// hex of its content bytes.
[[nodiscard]] int holdInstruction(Z_BIO* stream, const Z_DATA& value) {
    Z_BIO_printf(stream, "%s", kIndent);
    ZiDerElement e;
    if (whole(value, ZI_DER_OID, &e) != 0) return Z_ERR_BAD_DATA;
    // The length test has to come first: it guarantees the seven bytes that the comparison and the
    // two reads of the last byte use. A last byte of 2 then selects kHoldNames[1], "Call Issuer".
    const bool known = e.contentLength == sizeof kHoldArc + 1 && std::memcmp(e.content, kHoldArc, sizeof kHoldArc) == 0 &&
                       e.content[sizeof kHoldArc] >= 1 && e.content[sizeof kHoldArc] <= 3;
    if (known) Z_BIO_printf(stream, "%s", kHoldNames[e.content[sizeof kHoldArc] - 1]);
    else Z_BIO_dump_hex(stream, e.content, e.contentLength, 0, ':', 0, kInline);
    Z_BIO_printf(stream, "\n");
    return 0;
}

[[nodiscard]] int invalidityDate(Z_BIO* stream, const Z_DATA& value) {
    ZiDerElement e;
    if (whole(value, ZI_DER_GENERALIZED_TIME, &e) != 0) return Z_ERR_BAD_DATA;
    // The content is not zero-terminated, so the precision bounds the read. The time is shown as
    // encoded, for example 20300101120000Z.
    Z_BIO_printf(stream, "%s%.*s\n", kIndent, static_cast<int>(e.contentLength), reinterpret_cast<const char*>(e.content));
    return 0;
}

// True when the SEQUENCE's run of short elements (one-byte tag and length) holds the OID.
bool holdsOid(const ZiDerElement& sequence, const std::uint8_t* oid, std::uint32_t length) {
    std::uint32_t at = 0;
    while (at + 2 <= sequence.contentLength) {
        const std::uint32_t size = sequence.content[at + 1];
        // An element that claims more bytes than are left ends the search before its content is
        // compared.
        if (at + 2 + size > sequence.contentLength) return false;
        if (sequence.content[at] == ZI_DER_OID && size == length &&
            std::memcmp(sequence.content + at + 2, oid, length) == 0) {
            return true;
        }
        // Moves over the two header bytes and the content, so the position grows even for an empty
        // element and the loop ends. An 8-byte OID at 0 puts the next element at 10.
        at += 2 + size;
    }
    return false;
}

// Looks up each known purpose in the value instead of walking the value once, so names come out in
// table order whatever the order in the extension, and purposes outside the table add nothing to
// the line.
[[nodiscard]] int extendedKeyUsage(Z_BIO* stream, const Z_DATA& value) {
    Z_BIO_printf(stream, "%s", kIndent);
    ZiDerElement sequence;
    const bool complete = whole(value, ZI_DER_SEQUENCE, &sequence) == 0;
    const char* separator = "";
    // A value that is not a complete SEQUENCE skips the loop, since the element must not be read
    // then.
    for (std::uint8_t n = 1; complete && n <= sizeof kPurposes / sizeof kPurposes[0]; ++n) {
        std::uint8_t oid[sizeof kPurposeArc + 1];
        std::memcpy(oid, kPurposeArc, sizeof kPurposeArc);
        // Completes the eight-byte OID: with n = 3 it ends in 03 03 and matches "CODE SIGNING".
        oid[sizeof kPurposeArc] = n;
        if (!holdsOid(sequence, oid, sizeof oid)) continue;
        Z_BIO_printf(stream, "%s%s", separator, kPurposes[n - 1]);
        separator = ",";
    }
    Z_BIO_printf(stream, "\n");
    return 0;
}

// The text is checked as an IA5String and bounded by its content length, because DER strings carry
// no terminating zero. Nothing is written when the check fails.
[[nodiscard]] int netscapeComment(Z_BIO* stream, const Z_DATA& value) {
    ZiDerElement e;
    if (whole(value, kIa5String, &e) != 0) return Z_ERR_BAD_DATA;
    Z_BIO_printf(stream, "%s%.*s\n", kIndent, static_cast<int>(e.contentLength), reinterpret_cast<const char*>(e.content));
    return 0;
}

[[nodiscard]] int netscapeCertType(Z_BIO* stream, const Z_DATA& value) {
    ZiDerElement e;
    // The content must be exactly the count of unused bits and one flag byte, which makes the read
    // of content[1] below valid.
    if (whole(value, ZI_DER_BIT_STRING, &e) != 0 || e.contentLength != 2) return Z_ERR_BAD_DATA;
    Z_BIO_printf(stream, "%s", kIndent);
    const char* separator = "";
    // Walks from the highest bit down so that 7 - bit is the table index: flags 0xA0 print "SSL
    // Client|S/MIME Clients".
    for (int bit = 7; bit >= 0; --bit) {
        if ((e.content[1] & (1u << bit)) == 0) continue;
        Z_BIO_printf(stream, "%s%s", separator, kNetscapeTypes[7 - bit]);
        separator = "|";
    }
    Z_BIO_printf(stream, "\n");
    return 0;
}

// Walks a SEQUENCE of OIDs in encoded order, naming the basic type and showing others in hex. A
// bad element stops it with the types before it already written and no line break after them.
[[nodiscard]] int ocspResponseTypes(Z_BIO* stream, const Z_DATA& value) {
    Z_BIO_printf(stream, "%s", kIndent);
    ZiDerElement sequence;
    if (whole(value, ZI_DER_SEQUENCE, &sequence) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor types(sequence);
    const char* separator = "";
    while (!types.atEnd()) {
        ZiDerElement oid;
        if (types.next(&oid) != 0 || oid.identifier != ZI_DER_OID) return Z_ERR_BAD_DATA;
        Z_BIO_printf(stream, "%s", separator);
        if (oid.contentLength == sizeof kOcspBasic && std::memcmp(oid.content, kOcspBasic, sizeof kOcspBasic) == 0) {
            Z_BIO_printf(stream, "Basic Response");
        } else {
            Z_BIO_dump_hex(stream, oid.content, oid.contentLength, 0, ':', 0, kInline);
        }
        separator = "|";
    }
    Z_BIO_printf(stream, "\n");
    return 0;
}

// The key identifier is the content of the OCTET STRING; its identifier and length bytes are left
// out of the dump.
[[nodiscard]] int subjectKeyId(Z_BIO* stream, const Z_DATA& value) {
    ZiDerElement e;
    if (whole(value, ZI_DER_OCTET_STRING, &e) != 0) return Z_ERR_BAD_DATA;
    Z_BIO_dump_hex(stream, e.content, e.contentLength, 0, ':', kBodyIndent, kLineBytes);
    return 0;
}

}  // namespace

// Writes the header line and then exactly one body. The value, the critical flag and the kind are
// all fetched before the first write, so a failure there leaves the stream untouched; a failure in
// a body comes after the header is already out.
int zi_ext_print(Z_EXT* extension, Z_BIO* stream, std::int32_t format, const char* prefix) {
    if (format != ZI_PRINT_TEXT) return Z_ERR_BAD_VALUE;
    if (extension == nullptr || stream == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA value{};
    std::int32_t critical = 0;
    std::int32_t kind = ZI_EXT_KIND_NONE;
    int rc = Z_EXT_get_info(extension, ZI_EXT_INFO_VALUE, &value);
    if (rc == 0) rc = Z_EXT_get_info(extension, ZI_EXT_INFO_CRITICAL, &critical);
    if (rc == 0) rc = Z_EXT_get_info(extension, ZI_EXT_INFO_KIND, &kind);
    if (rc != 0) return rc;
    if (prefix != nullptr) Z_BIO_printf(stream, "%s", prefix);
    const char* name = nullptr;
    // A kind without a usable name falls back to the OID, as does an extension of no known kind.
    if (kind != ZI_EXT_KIND_NONE && zi_ext_kind_name(kind, &name) == 0 && name != nullptr) {
        Z_BIO_printf(stream, "%s:", name);
    } else {
        Z_DATA oid{};
        // A failed OID lookup is not an error for the caller: the header goes on without a name
        // and the body still follows.
        if (Z_EXT_get_info(extension, ZI_EXT_INFO_OID, &oid) == 0) {
            Z_BIO_printf(stream, "OID: ");
            Z_BIO_dump_hex(stream, oid.data, oid.length, 0, ':', 0, kInline);
        }
    }
    if (critical != 0) Z_BIO_printf(stream, " critical");
    Z_BIO_printf(stream, "\n");
    // This test stands before the switch, so without a prefix the layouts of the kinds are not
    // used at all.
    if (prefix == nullptr) {
        Z_BIO_dump_lines(stream, value.data, value.length);
        return 0;
    }
    switch (kind) {
        case kSubjectKeyId: return subjectKeyId(stream, value);
        case kKeyUsage: return keyUsage(stream, value);
        case kBasicConstraints: return basicConstraints(stream, extension);
        case kCrlReason: return crlReason(stream, value);
        case kHoldInstruction: return holdInstruction(stream, value);
        case kInvalidityDate: return invalidityDate(stream, value);
        case kExtendedKeyUsage: return extendedKeyUsage(stream, value);
        // The value of this extension is a NULL by its standard, so the header line already says
        // everything.
        case kOcspNoCheck: return 0;
        case kNetscapeComment: return netscapeComment(stream, value);
        case kNetscapeCertType: return netscapeCertType(stream, value);
        case kOcspResponseTypes: return ocspResponseTypes(stream, value);
        case kPrivateKeyUsagePeriod: return zi_ext_text::printPrivateKeyUsagePeriod(value, stream);
        // These three kinds share one encoding, GeneralNames, and so one layout.
        case kSubjectAltName:
        case kIssuerAltName:
        case kCertificateIssuer: return zi_ext_text::printAlternativeNames(extension, value, stream);
        case kCrlDistributionPoints: return zi_ext_text::printDistributionPoints(extension, value, stream);
        case kCertificatePolicies: return zi_ext_text::printCertificatePolicies(value, stream);
        case kAuthorityKeyId: return zi_ext_text::printAuthorityKeyId(extension, value, stream);
        case kOcspCrl: return zi_ext_text::printOcspCrl(value, stream);
        case kAuthorityInfoAccess: return zi_ext_text::printAuthorityInfoAccess(extension, stream);
        default:
            Z_BIO_dump_hex(stream, value.data, value.length, 0, ':', kBodyIndent, kLineBytes);
            return 0;
    }
}

// Prints the list in index order and stops at the first failure, with the extensions before it
// already written.
int zi_ext_list_print(Z_NODE_TREE* list, Z_BIO* stream, std::int32_t format, const char* prefix) {
    if (format != ZI_PRINT_TEXT) return Z_ERR_NOT_SUPPORTED;
    if (list == nullptr || stream == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t count = 0;
    int rc = zi_ext_list_count(list, &count);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < count; ++i) {
        Z_EXT extension{};
        extension.kind = ZI_EXT_KIND_NONE;
        extension.index = i;
        rc = zi_ext_list_get(list, 1, &extension);
        if (rc == 0) rc = zi_ext_print(&extension, stream, format, prefix);
        // Released before rc is tested, so that a failed print also gives the extension back; the
        // result of the release is dropped to keep the print's own code.
        static_cast<void>(Z_EXT_free(&extension));
        if (rc != 0) return rc;
    }
    return 0;
}

// Walks the extensions by index through one Z_EXT that is refilled on each pass. The first failure
// ends the loop, and its code is the answer.
int zi_cert_print_extensions(Z_CERT* object, std::int32_t format, const char* prefix, Z_BIO* stream) {
    if (object == nullptr || stream == nullptr) return Z_ERR_NULL_ARG;
    Z_MEM* mem = nullptr;
    // Failing to get the memory object does not stop the print; Z_EXT_new is then given null.
    if (Z_CERT_get_info(object, Z_CERT_INFO_MEM, &mem) != 0) mem = nullptr;
    std::int32_t count = 0;
    int rc = Z_CERT_get_info(object, Z_CERT_INFO_EXTENSION_COUNT, &count);
    if (rc == Z_ERR_NOT_FOUND) return 0;
    // With a count of zero rc is 0 here, so an empty set answers success.
    if (rc != 0 || count <= 0) return rc;
    Z_CERT_CTX* ctx = nullptr;
    Z_LIB_CTX* lib = nullptr;
    rc = Z_CERT_get_info(object, Z_CERT_INFO_CTX, &ctx);
    // The library context is reached through the certificate context, so the two lookups have to
    // run in this order.
    if (rc == 0) rc = Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_LIB_CTX, &lib);
    if (rc != 0) return rc;
    Z_EXT* extension = nullptr;
    rc = Z_EXT_new(lib, mem, 0, &extension);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; rc == 0 && i < count; ++i) {
        // The index must be set before the fetch, because it tells the fetch which extension to
        // put into the object.
        rc = Z_EXT_set_info(extension, ZI_EXT_INFO_INDEX, &i);
        if (rc == 0) rc = Z_CERT_get_info(object, Z_CERT_INFO_EXTENSION_AT, extension);
        if (rc == 0) rc = zi_ext_print(extension, stream, format, prefix);
    }
    // The loop leaves through its condition and not by a return, so this release runs after a
    // failure too.
    static_cast<void>(Z_EXT_free(extension));
    return rc;
}
