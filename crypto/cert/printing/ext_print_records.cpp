// The layouts of the extensions that hold small nested records: the private key usage
// period, certificate policies with their qualifiers and user notices, and the OCSP CrlID.

#include "ext_print_bodies.h"

#include "streams/bio_text.h"
#include "z_err.h"
#include "z_oid.h"

#include <cstring>

namespace zi_ext_text {
namespace {

// Size of the dotted policy OID's buffer, terminator included; an identifier whose text cannot be
// made is refused in printPolicy.
constexpr std::int32_t kPolicyTextSize = 100;
constexpr const char* kIndent12 = "            ";
constexpr const char* kIndent16 = "                ";
// The most bytes smallSigned can hold in its 32-bit result.
constexpr std::uint32_t kMaxIntegerBytes = 4;

constexpr std::uint8_t kUtf8String = 0x0C;
constexpr std::uint8_t kIa5String = 0x16;
constexpr std::uint8_t kVisibleString = 0x1A;
constexpr std::uint8_t kBmpString = 0x1E;

// Policy qualifier ids, 1.3.6.1.5.5.7.2.1 (CPS pointer) and .2.2 (user notice).
constexpr std::uint8_t kQualifierCps[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x02, 0x01};
constexpr std::uint8_t kQualifierNotice[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x02, 0x02};

// Writes the content by length, since it has no terminating zero; an empty element makes no write
// call.
void writeBytes(Z_BIO* stream, const ZiDerElement& element) {
    if (element.contentLength == 0) return;
    static_cast<void>(Z_BIO_write(stream, element.content, static_cast<std::int32_t>(element.contentLength)));
}

// The four string types that the standard allows as DisplayText. Their bytes are later written as
// they lie, without conversion between character sets.
bool isDisplayText(const ZiDerElement& element) {
    return element.identifier == kUtf8String || element.identifier == kIa5String ||
           element.identifier == kVisibleString || element.identifier == kBmpString;
}

// The array reference fixes the size at compile time, so an id of another length cannot be passed
// by mistake. The length test keeps the comparison inside the OID's content.
bool oidIs(const ZiDerElement& oid, const std::uint8_t (&expected)[sizeof kQualifierCps]) {
    return oid.contentLength == sizeof expected && std::memcmp(oid.content, expected, sizeof expected) == 0;
}

// An INTEGER of one to four content bytes as a signed number.
bool smallSigned(const ZiDerElement& element, std::int32_t* value) {
    if (element.identifier != ZI_DER_INTEGER || element.contentLength < 1 || element.contentLength > kMaxIntegerBytes) {
        return false;
    }
    // Starting from all ones for a negative number extends its sign: FF 38 becomes 0xFFFFFF38,
    // which is -200, while 00 C8 becomes 200. The shifts are done unsigned because bits leave at
    // the top.
    std::uint32_t bits = (element.content[0] & 0x80) != 0 ? 0xFFFFFFFFu : 0u;
    for (std::uint32_t i = 0; i < element.contentLength; ++i) bits = (bits << 8) | element.content[i];
    *value = static_cast<std::int32_t>(bits);
    return true;
}

// Reads the organization and then the list of notice numbers, in that fixed order and both
// required. Each label is written as its part is reached, so a failure leaves the part before it
// in the output.
[[nodiscard]] int printNoticeReference(const ZiDerElement& reference, Z_BIO* stream) {
    ZiDerCursor parts(reference);
    ZiDerElement organization;
    ZiDerElement numbers;
    Z_BIO_printf(stream, "%sOrganization: ", kIndent16);
    if (parts.next(&organization) != 0 || !isDisplayText(organization)) return Z_ERR_BAD_DATA;
    writeBytes(stream, organization);
    Z_BIO_printf(stream, "\n");
    if (parts.expect(ZI_DER_SEQUENCE, &numbers) != 0) return Z_ERR_BAD_DATA;
    Z_BIO_printf(stream, "%sNumber: ", kIndent16);
    ZiDerCursor run(numbers);
    const char* separator = "";
    while (!run.atEnd()) {
        ZiDerElement number;
        std::int32_t value = 0;
        // A number of more than four content bytes fails here as well, not only a malformed one.
        if (run.next(&number) != 0 || !smallSigned(number, &value)) {
            // A number that cannot be read ends the line and the notice.
            Z_BIO_printf(stream, "\n");
            return Z_ERR_BAD_DATA;
        }
        // The cast makes the argument match %ld, since the width of long differs between
        // platforms.
        Z_BIO_printf(stream, "%s%ld", separator, static_cast<long>(value));
        separator = ", ";
    }
    Z_BIO_printf(stream, "\n");
    return 0;
}

// Both parts of a notice are optional and are told apart by identifier: a string is the explicit
// text and a SEQUENCE is the notice reference. An empty notice prints only its heading.
[[nodiscard]] int printUserNotice(const ZiDerElement& notice, Z_BIO* stream) {
    Z_BIO_printf(stream, "%sUser Notice:\n", kIndent12);
    if (notice.identifier != ZI_DER_SEQUENCE) return Z_ERR_BAD_DATA;
    ZiDerCursor parts(notice);
    while (!parts.atEnd()) {
        ZiDerElement part;
        if (parts.next(&part) != 0) return Z_ERR_BAD_DATA;
        if (isDisplayText(part)) {
            Z_BIO_printf(stream, "%s", kIndent16);
            writeBytes(stream, part);
            Z_BIO_printf(stream, "\n");
        } else if (part.identifier == ZI_DER_SEQUENCE) {
            const int rc = printNoticeReference(part, stream);
            if (rc != 0) return rc;
        } else {
            return Z_ERR_BAD_DATA;
        }
    }
    return 0;
}

// A qualifier is an id and a body whose type depends on that id, so the body is read without an
// expected identifier and checked in the branch that uses it.
[[nodiscard]] int printQualifier(const ZiDerElement& qualifier, Z_BIO* stream) {
    ZiDerCursor parts(qualifier);
    ZiDerElement id;
    ZiDerElement body;
    if (parts.expect(ZI_DER_OID, &id) != 0 || parts.next(&body) != 0) return Z_ERR_BAD_DATA;
    if (oidIs(id, kQualifierCps)) {
        if (body.identifier != kIa5String) return Z_ERR_BAD_DATA;
        Z_BIO_printf(stream, "%sCPS: ", kIndent12);
        writeBytes(stream, body);
        Z_BIO_printf(stream, "\n");
        return 0;
    }
    if (oidIs(id, kQualifierNotice)) return printUserNotice(body, stream);
    // An unknown qualifier is shown and not refused: its id on one line, then the body's content
    // in hex without its identifier and length.
    Z_BIO_printf(stream, "%sQualifier Id: ", kIndent12);
    static_cast<void>(Z_BIO_dump_hex(stream, id.content, id.contentLength, 0, ':', 0, kLongInline));
    Z_BIO_printf(stream, "\n");
    static_cast<void>(Z_BIO_dump_hex(stream, body.content, body.contentLength, 0, ':', kDeepIndent, kLineBytes));
    return 0;
}

// Prints the policy's OID in text form, followed by its qualifiers if there are any.
[[nodiscard]] int printPolicy(const ZiDerElement& policy, Z_BIO* stream) {
    ZiDerCursor parts(policy);
    ZiDerElement id;
    if (parts.expect(ZI_DER_OID, &id) != 0) return Z_ERR_BAD_DATA;
    char text[kPolicyTextSize];
    // Converted before the label is written, so a policy whose OID has no text adds nothing to the
    // output.
    if (Z_OID_to_string(id.content, static_cast<std::int32_t>(id.contentLength), kPolicyTextSize, text) != 0) {
        return Z_ERR_BAD_DATA;
    }
    Z_BIO_printf(stream, "%sPolicy Id: ", kIndent8);
    Z_BIO_printf(stream, "%s\n", text);
    // Qualifiers are optional, and a policy that ends after its id is complete.
    if (parts.atEnd()) return 0;
    ZiDerElement qualifiers;
    // When the list of qualifiers is present it must hold at least one, so an empty SEQUENCE is an
    // error and not the same as leaving it out.
    if (parts.expect(ZI_DER_SEQUENCE, &qualifiers) != 0 || qualifiers.contentLength == 0) return Z_ERR_BAD_DATA;
    ZiDerCursor run(qualifiers);
    while (!run.atEnd()) {
        ZiDerElement qualifier;
        if (run.expect(ZI_DER_SEQUENCE, &qualifier) != 0) return Z_ERR_BAD_DATA;
        const int rc = printQualifier(qualifier, stream);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

// The times are implicitly tagged: the context tag replaces the time's own identifier, so the
// field's content is already the text and is written directly. Either time may be missing.
int printPrivateKeyUsagePeriod(const Z_DATA& value, Z_BIO* stream) {
    ZiDerElement period;
    if (whole(value, ZI_DER_SEQUENCE, &period) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor times(period);
    while (!times.atEnd()) {
        ZiDerElement time;
        if (times.next(&time) != 0) return Z_ERR_BAD_DATA;
        // An element of another class ends the print with 0; a context tag other than 0 or 1 is an
        // error.
        if (time.tagClass() != ZI_DER_CONTEXT) return 0;
        if (time.tag == 0) {
            Z_BIO_printf(stream, "%sNot Before: ", kIndent8);
        } else if (time.tag == 1) {
            Z_BIO_printf(stream, "%sNot After:  ", kIndent8);
        } else {
            return Z_ERR_BAD_DATA;
        }
        writeBytes(stream, time);
        Z_BIO_printf(stream, "\n");
    }
    return 0;
}

// Each policy is printed before the next one is read, so a bad one later in the list leaves those
// before it in the output.
int printCertificatePolicies(const Z_DATA& value, Z_BIO* stream) {
    ZiDerElement policies;
    if (whole(value, ZI_DER_SEQUENCE, &policies) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor run(policies);
    while (!run.atEnd()) {
        ZiDerElement policy;
        if (run.expect(ZI_DER_SEQUENCE, &policy) != 0) return Z_ERR_BAD_DATA;
        const int rc = printPolicy(policy, stream);
        if (rc != 0) return rc;
    }
    return 0;
}

// Unlike the private key usage period, a field here wraps a complete element, so it is opened once
// more before its type is checked. All three fields are optional.
int printOcspCrl(const Z_DATA& value, Z_BIO* stream) {
    ZiDerElement crlId;
    if (whole(value, ZI_DER_SEQUENCE, &crlId) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor fields(crlId);
    while (!fields.atEnd()) {
        ZiDerElement field;
        ZiDerElement inner;
        if (fields.next(&field) != 0) return Z_ERR_BAD_DATA;
        if (field.tagClass() != ZI_DER_CONTEXT) return 0;
        // Explicit tagging: each field holds one element.
        if (zi_der_read(field.content, field.contentLength, &inner) != 0) return Z_ERR_BAD_DATA;
        std::int32_t number = 0;
        // Each branch asks for the tag and the type that belongs to it together, so a known tag
        // with the wrong type, or a number of more than four bytes, falls through to the error.
        // `number` is printed only after smallSigned has set it.
        if (field.tag == 0 && inner.identifier == kIa5String) {
            Z_BIO_printf(stream, "%sURL: ", kIndent8);
            writeBytes(stream, inner);
            Z_BIO_printf(stream, "\n");
        } else if (field.tag == 1 && smallSigned(inner, &number)) {
            Z_BIO_printf(stream, "%sNumber: %d\n", kIndent8, number);
        } else if (field.tag == 2 && inner.identifier == ZI_DER_GENERALIZED_TIME) {
            Z_BIO_printf(stream, "%sIssued Time: ", kIndent8);
            writeBytes(stream, inner);
            Z_BIO_printf(stream, "\n");
        } else {
            return Z_ERR_BAD_DATA;
        }
    }
    return 0;
}

}  // namespace zi_ext_text
