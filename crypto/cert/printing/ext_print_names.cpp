// The layouts of the extensions that carry names: alternative names and a CRL entry's
// certificate issuer, CRL distribution points, the authority key identifier and authority
// information access. Values are walked where they lie; each element is checked complete
// before it is read.

#include "ext_print_bodies.h"

#include "base/mem.h"
#include "streams/bio_text.h"
#include "cert/extensions/cert_ext.h"
#include "cert/extensions/cert_general_names.h"
#include "z_cert_io.h"
#include "z_err.h"
#include "z_oid.h"

#include <cstring>

namespace zi_ext_text {
namespace {

// Size of the text buffers, terminator included. nameText receives a bare pointer and passes this
// size on, so a buffer handed to it must have at least this many bytes.
constexpr std::uint32_t kNameTextSize = 256;
constexpr std::uint32_t kMaxAttributeValue = 255;
constexpr std::int32_t kGeneralNamesState = 1;
constexpr std::uint8_t kPrintableString = 0x13;
constexpr std::uint8_t kFullName = 0;
// Sizes the table of names and bounds the loop in printReasons, so the two cannot drift apart.
constexpr std::uint32_t kReasonBits = 9;
constexpr std::uint8_t kFirstBit = 0x80;
// Room for the label and the terminator around a location. The longest label composed is
// "CA_ISSUER - RFC822 Name=", 24 characters, so a longer method or type name has to be weighed
// against this.
constexpr std::uint32_t kComposeSlack = 100;

constexpr const char* kReasonFlags[kReasonBits] = {
    "(unused)", "Key Compromise", "CA Compromise", "Affiliation Changed", "Superseded", "Cessation of Operation",
    "Certificate Hold", "Privilege Withdrawn", "AA Compromise"};

// Access methods in the order they are printed: id-ad-ocsp and id-ad-caIssuers.
struct AccessMethod {
    // The lookup is given the full size of this array as the OID's length, so each entry must fill
    // all eight bytes.
    std::uint8_t oid[8];
    const char* name;
};
constexpr AccessMethod kAccessMethods[] = {
    {{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01}, "OCSP"},
    {{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x02}, "CA_ISSUER"},
};
constexpr const char* kLocationTypes[] = {"Directory Name", "RFC822 Name", "URI"};

// An empty value makes no write call. The result of the write is dropped, so the answer is 0 in
// either case.
[[nodiscard]] int writeBytes(Z_BIO* stream, const std::uint8_t* data, std::uint32_t length) {
    if (length == 0) return 0;
    static_cast<void>(Z_BIO_write(stream, data, static_cast<std::int32_t>(length)));
    return 0;
}

// Memory taken for one print and given back on every path; empty when none could be had.
class Scratch {
public:
    Scratch(Z_MEM* mem, std::uint32_t size) : block_(mem) {
        // A size of zero is asked for as one byte, so that a null pointer from bytes() means
        // failure and not an empty request. Callers test bytes() before use, as the constructor
        // reports nothing.
        static_cast<void>(block_.allocate(size == 0 ? 1 : size, 0));
    }
    std::uint8_t* bytes() { return block_.get<std::uint8_t>(); }

private:
    ZiMemBlock block_;
};

// The extension's own memory object when it has one, otherwise the library's default.
Z_MEM* memoryOf(Z_EXT* extension) {
    Z_MEM* mem = nullptr;
    if (Z_EXT_get_info(extension, ZI_EXT_INFO_MEM, &mem) != 0 || mem == nullptr) {
        static_cast<void>(zi_mem_get_default(&mem));
    }
    return mem;
}

// The name's one-line text through a certificate context made for it; false when it does not
// decode or its text does not fit.
bool nameText(Z_LIB_CTX* lib, const std::uint8_t* der, std::uint32_t length, char* text) {
    // The name goes before the context it was made in.
    ZEL::UniquePtr<Z_CERT_CTX> ctx;
    ZEL::UniquePtr<Z_CERT_NAME> name;
    std::uint32_t used = 0;
    // Each step needs the object the one before it produced, and && stops at the first failure.
    // Whatever was made by then is released by the two holders.
    return Z_CERT_CTX_new(lib, 0, 0, ctx.out()) == 0 &&
           Z_CERT_NAME_from_binary(ctx.get(), nullptr, 0, length, der, &used, name.out()) == 0 &&
           Z_CERT_NAME_to_string(name.get(), kNameTextSize, text) == 0;
}

// The first attribute of each RelativeDistinguishedName, an OID and a PrintableString, as
// "type=value" joined by "+"; what a name the name module cannot read still shows.
[[nodiscard]] int walkName(const std::uint8_t* der, std::uint32_t length, Z_BIO* stream, std::int32_t indent) {
    ZiDerElement name;
    // Z_DATA holds a pointer to mutable bytes, hence the cast; the name is only read here.
    if (whole(Z_DATA{length, const_cast<std::uint8_t*>(der)}, ZI_DER_SEQUENCE, &name) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor rdns(name);
    const char* separator = "";
    while (!rdns.atEnd()) {
        ZiDerElement rdn;
        ZiDerElement attribute;
        ZiDerElement type;
        ZiDerElement value;
        if (rdns.expect(ZI_DER_SET, &rdn) != 0) return Z_ERR_BAD_DATA;
        ZiDerCursor attributes(rdn);
        if (attributes.expect(ZI_DER_SEQUENCE, &attribute) != 0) return Z_ERR_BAD_DATA;
        ZiDerCursor parts(attribute);
        // The value must be a PrintableString: another string type, UTF8String for one, ends the
        // walk with an error, and attributes written before it stay without a line break.
        if (parts.expect(ZI_DER_OID, &type) != 0 || parts.expect(kPrintableString, &value) != 0) return Z_ERR_BAD_DATA;
        char oidText[kNameTextSize];
        if (Z_OID_to_string(type.content, static_cast<std::int32_t>(type.contentLength), kNameTextSize, oidText) != 0) {
            return Z_ERR_BAD_DATA;
        }
        // The indent goes out with the first attribute, once it has been read in full, so a name
        // that fails at once writes nothing.
        if (*separator == '\0') Z_BIO_printf(stream, "%*s", indent, "");
        Z_BIO_printf(stream, "%s%s=", separator, oidText);
        // Values are cut at 255 bytes. The length is passed along because the content has no
        // terminating zero.
        static_cast<void>(writeBytes(stream, value.content,
                                     value.contentLength < kMaxAttributeValue ? value.contentLength : kMaxAttributeValue));
        separator = "+";
    }
    // The separator changes only after an attribute was written, so an empty name gives no blank
    // line.
    if (*separator != '\0') Z_BIO_printf(stream, "\n");
    return 0;
}

// Flags are numbered from the top bit of the first flag byte. Content 01 06 has bits 5 and 6 set
// and prints "Cessation of Operation|Certificate Hold"; bit 8 is the 0x80 of content byte 2.
[[nodiscard]] int printReasons(const ZiDerElement& reasons, Z_BIO* stream) {
    Z_BIO_printf(stream, "%sReasons: ", kIndent8);
    const char* separator = "";
    for (std::uint32_t bit = 0; bit < kReasonBits; ++bit) {
        // The first content byte counts the unused bits; the flags follow it.
        const std::uint32_t at = 1 + bit / 8;
        // DER leaves out trailing zero bytes, so a flag beyond the content counts as not set.
        if (at >= reasons.contentLength) continue;
        if ((reasons.content[at] & (kFirstBit >> (bit % 8))) == 0) continue;
        Z_BIO_printf(stream, "%s%s", separator, kReasonFlags[bit]);
        separator = "|";
    }
    Z_BIO_printf(stream, "\n");
    return 0;
}

// distributionPoint [0]: a full name as general names, a name relative to the issuer (a SET of
// attributes) read as a Name under a SEQUENCE identifier.
[[nodiscard]] int printPointName(Z_EXT* extension, const ZiDerElement& pointName, Z_BIO* stream) {
    ZiDerElement inner;
    // The content of [0] is itself a tagged element, and its tag number makes the choice between
    // the two forms.
    if (zi_der_read(pointName.content, pointName.contentLength, &inner) != 0) return Z_ERR_BAD_DATA;
    if (inner.tag == kFullName) return printGeneralNames(extension, inner, stream, kBodyIndent);
    // The identifier is about to be replaced, so the work is done on a copy and the extension's
    // own bytes stay as they are. The copy takes the header along with the content.
    Scratch copy(memoryOf(extension), pointName.contentLength);
    if (copy.bytes() == nullptr) return Z_ERR_ALLOC_FAILURE;
    std::memcpy(copy.bytes(), pointName.content, pointName.contentLength);
    // Only the one-byte identifier changes; the length and content after it stay valid as they
    // are.
    copy.bytes()[0] = ZI_DER_SEQUENCE;
    return printName(extension, copy.bytes(), pointName.contentLength, stream, kBodyIndent);
}

// Prints the fields of one point in the order they lie. When a field is not context-specific it
// sets `ended`, and printDistributionPoints then stops the whole list and answers 0; the flag is
// left alone otherwise.
[[nodiscard]] int printDistributionPoint(Z_EXT* extension, const ZiDerElement& point, Z_BIO* stream, bool* ended) {
    ZiDerCursor fields(point);
    while (!fields.atEnd()) {
        ZiDerElement field;
        if (fields.next(&field) != 0) return Z_ERR_BAD_DATA;
        if (field.tagClass() != ZI_DER_CONTEXT) {
            *ended = true;
            return 0;
        }
        int rc = 0;
        switch (field.tag) {
            case 0: rc = printPointName(extension, field, stream); break;
            case 1: rc = printReasons(field, stream); break;
            case 2:
                // The heading goes out before the names are checked, so it remains in the output
                // when they turn out to be bad.
                Z_BIO_printf(stream, "%sIssuer:", kIndent8);
                rc = printGeneralNames(extension, field, stream, kNestedIndent);
                break;
            default: return Z_ERR_BAD_DATA;
        }
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

int whole(const Z_DATA& value, std::uint8_t identifier, ZiDerElement* out) {
    // The whole identifier byte is compared, class and constructed bit included, not just the tag
    // number. The read comes first because it fills `out`.
    if (zi_der_read(value.data, value.length, out) != 0 || out->identifier != identifier) return Z_ERR_BAD_DATA;
    return 0;
}

int printGeneralNames(Z_EXT* extension, const ZiDerElement& names, Z_BIO* stream, std::int32_t indent) {
    // With implicit tagging a context-specific identifier stands in place of the SEQUENCE one and
    // the content is the same, so both are accepted.
    if (!names.constructed() || (names.identifier != ZI_DER_SEQUENCE && names.tagClass() != ZI_DER_CONTEXT)) {
        return Z_ERR_BAD_DATA;
    }
    ZEL::UniquePtr<Zi_GENERAL_NAMES> held;
    int rc = zi_general_names_new(extension->lib, nullptr, held.out());
    if (rc != 0) return rc;
    // Only the content is handed over, without the identifier and length, which is what lets the
    // two kinds of tagging share this path. `held` lives until after the print and is released on
    // every return.
    Z_DATA encoding{names.contentLength, const_cast<std::uint8_t*>(names.content)};
    std::int32_t state = kGeneralNamesState;
    rc = zi_general_names_set_info(held.get(), ZI_GN_INFO_ENCODING, &encoding);
    if (rc == 0) rc = zi_general_names_set_info(held.get(), ZI_GN_INFO_STATE, &state);
    if (rc == 0) rc = zi_general_names_print(held.get(), stream, indent);
    return rc;
}

// Tries the forms in order: a hex dump when there is no library context to decode with, then the
// one-line text, then walkName, whose code is the answer when the text cannot be made.
int printName(Z_EXT* extension, const std::uint8_t* der, std::uint32_t length, Z_BIO* stream, std::int32_t indent) {
    if (extension->lib == nullptr) {
        static_cast<void>(Z_BIO_dump_hex(stream, der, length, 0, ':', indent, kLineBytes));
        return 0;
    }
    char text[kNameTextSize];
    if (nameText(extension->lib, der, length, text)) {
        Z_BIO_printf(stream, "%*s%s\n", indent, "", text);
        return 0;
    }
    return walkName(der, length, stream, indent);
}

int printAlternativeNames(Z_EXT* extension, const Z_DATA& value, Z_BIO* stream) {
    ZiDerElement names;
    // The identifier is not compared here; printGeneralNames rejects what it cannot take.
    if (zi_der_read(value.data, value.length, &names) != 0) return Z_ERR_BAD_DATA;
    return printGeneralNames(extension, names, stream, kBodyIndent);
}

int printDistributionPoints(Z_EXT* extension, const Z_DATA& value, Z_BIO* stream) {
    ZiDerElement list;
    if (whole(value, ZI_DER_SEQUENCE, &list) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor points(list);
    while (!points.atEnd()) {
        ZiDerElement point;
        if (points.next(&point) != 0) return Z_ERR_BAD_DATA;
        bool ended = false;
        const int rc = printDistributionPoint(extension, point, stream, &ended);
        // A failure and an early end both leave here; in the second case rc is 0.
        if (rc != 0 || ended) return rc;
    }
    return 0;
}

// Fields are printed as they come and none is required, so an empty SEQUENCE writes nothing and
// answers 0.
int printAuthorityKeyId(Z_EXT* extension, const Z_DATA& value, Z_BIO* stream) {
    ZiDerElement identifier;
    if (whole(value, ZI_DER_SEQUENCE, &identifier) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor fields(identifier);
    while (!fields.atEnd()) {
        ZiDerElement field;
        if (fields.next(&field) != 0) return Z_ERR_BAD_DATA;
        // An element of another class ends the print without an error, with the fields before it
        // written.
        if (field.tagClass() != ZI_DER_CONTEXT) return 0;
        switch (field.tag) {
            case 0:
                Z_BIO_printf(stream, "%sKey Id:\n", kIndent8);
                static_cast<void>(Z_BIO_dump_hex(stream, field.content, field.contentLength, 0, ':', kNestedIndent,
                                                 kLineBytes));
                break;
            case 1: {
                Z_BIO_printf(stream, "%sAuth Issuer:\n", kIndent8);
                const int rc = printGeneralNames(extension, field, stream, kNestedIndent);
                if (rc != 0) return rc;
                break;
            }
            case 2:
                Z_BIO_printf(stream, "%sAuth Serial:  ", kIndent8);
                // The serial is dumped as its content bytes on one line, so a leading 00 that
                // keeps the number positive is shown too.
                static_cast<void>(Z_BIO_dump_hex(stream, field.content, field.contentLength, 0, ':', 0, kLongInline));
                Z_BIO_printf(stream, "\n");
                break;
            default: return Z_ERR_BAD_DATA;
        }
    }
    return 0;
}

// Asks for each method in the table in turn, so the output follows the table and not the order in
// the extension. An absent method is skipped; any other failure ends the print.
int printAuthorityInfoAccess(Z_EXT* extension, Z_BIO* stream) {
    for (const AccessMethod& method : kAccessMethods) {
        Z_ACCESS_LOCATION location{};
        // Without a certificate context the lookup answers a directory name's bytes as they lie.
        int rc = zi_ext_seq_find_oid(extension, nullptr, method.oid, sizeof method.oid, &location);
        if (rc == Z_ERR_NOT_FOUND) continue;
        if (rc != 0) return rc;
        const auto* bytes = static_cast<const std::uint8_t*>(location.data);
        const auto length = static_cast<std::uint32_t>(location.length);
        // A directory name is DER and not text, so it goes to printName; the other kinds are
        // composed as one string below.
        if (location.kind == Z_ACCESS_DIRECTORY) {
            Z_BIO_printf(stream, "            DirName:\n");
            rc = printName(extension, bytes, length, stream, kDeepIndent);
            if (rc != 0) return rc;
            continue;
        }
        // Only RFC822 is told apart here; what remains is labelled "URI".
        const char* type = kLocationTypes[location.kind == Z_ACCESS_RFC822 ? 1 : 2];
        const std::uint32_t size = length + kComposeSlack;
        Scratch text(memoryOf(extension), size);
        if (text.bytes() == nullptr) return Z_ERR_ALLOC_FAILURE;
        char* out = reinterpret_cast<char*>(text.bytes());
        const std::size_t head = std::strlen(method.name) + std::strlen(" - ") + std::strlen(type) + std::strlen("=");
        // `size` is a 32-bit sum and can wrap: a length of 0xFFFFFFF0 gives 84. With a 64-bit
        // size_t the left side does not wrap, so such a length is refused before anything is
        // copied.
        if (head + length + 1 > size) return Z_ERR_BUFFER_TOO_SMALL;
        std::strcpy(out, method.name);
        std::strcat(out, " - ");
        std::strcat(out, type);
        std::strcat(out, "=");
        // The location is placed by offset and length because it need not end in a zero byte;
        // `head` is exactly the length of the label built above, for example 11 for "OCSP - URI=".
        if (length > 0) std::memcpy(out + head, bytes, length);
        out[head + length] = '\0';
        Z_BIO_printf(stream, "%s%s\n", kIndent8, out);
    }
    return 0;
}

}  // namespace zi_ext_text
