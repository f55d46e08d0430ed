// A name from one line of text (method 13): components are taken from the end of the text, so
// the last one written becomes the first entry in DER order, each its own RDN.

#include "cert_name.h"

#include "asn1/oid.h"
#include "asn1/der_cursor.h"
#include "z_err.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kUtf8String = 12;
constexpr std::uint8_t kPrintableString = 19;
constexpr std::uint8_t kIa5String = 22;
// One identifier octet, the length octet 0x84 and four octets of length: 1 + 1 + 4 = 6.
constexpr std::size_t kLongestHexHeader = 6;
constexpr std::size_t kShortestHexValue = 4;  // digits of the smallest element, a two-octet header

// The attributes whose values have a fixed string type, by the names the text may give them
// besides the OID table's short names.
struct Preferred {
    const char* name;
    // Octets of oid in use; the rest of the array is zero, so comparisons and copies must stop
    // here.
    std::uint8_t length;
    std::uint8_t oid[10];
    std::uint8_t tag;
};
// Serves twice: typeOid searches it by name when the OID table has no match, and chooseTag
// searches it by OID for the tag, so a row added here changes both.
constexpr Preferred kPreferred[] = {
    {"countryName", 3, {0x55, 0x04, 0x06}, kPrintableString},
    {"serialNumber", 3, {0x55, 0x04, 0x05}, kPrintableString},
    {"domainComponent", 10, {0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x19}, kIa5String},
    {"userID", 10, {0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x01}, kIa5String},
    {"emailAddress", 9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}, kIa5String},
};

bool sameIgnoringCase(const std::string& text, const char* name) {
    if (text.size() != std::strlen(name)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // std::tolower is defined only for unsigned char values and EOF, so a negative char has to
        // be converted first.
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(name[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bound is tested first, so callers may ask about a position at the end of the text and simply
// get false.
bool isHexPair(const std::string& text, std::size_t at) {
    return at + 1 < text.size() && hexDigit(text[at]) >= 0 && hexDigit(text[at + 1]) >= 0;
}

bool printableStringChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr(" '()+,-./:=?", c) != nullptr;
}

std::string trimSpaces(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    return text.substr(begin, end - begin);
}

// The separator that starts the last component, scanning from the end; npos when the whole
// text is one component. '+' (a multi-valued RDN) cannot be written in text.
[[nodiscard]] int findSeparator(const std::string& text, std::size_t* at) {
    // Scanning backwards, the closing quote turns the flag on and the opening one turns it off. In
    // O="A, B",C=US the first call stops at the comma before C; the next one passes over the
    // quoted comma and finds no separator.
    bool quoted = false;
    for (std::size_t j = text.size(); j-- > 0;) {
        const char c = text[j];
        const bool escaped = j > 0 && text[j - 1] == '\\';
        if (escaped) continue;
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ',' || c == ';')) {
            *at = j;
            return 0;
        } else if (!quoted && c == '+') {
            return Z_ERR_BAD_DATA;
        }
    }
    *at = std::string::npos;
    return 0;
}

// The type's OID content: "oid." dropped, dotted decimal or a name of the OID table.
[[nodiscard]] int typeOid(const std::string& typeText, Z_MEM* mem, std::vector<std::uint8_t>* oid) {
    std::string type = typeText;
    // The prefix is dropped in any mix of case, but only with something after it: OID.2.5.4.3
    // becomes 2.5.4.3.
    if (type.size() > 4 && (type[0] == 'o' || type[0] == 'O') && (type[1] == 'i' || type[1] == 'I') &&
        (type[2] == 'd' || type[2] == 'D') && type[3] == '.') {
        type = type.substr(4);
    }
    if (type.empty()) return Z_ERR_BAD_DATA;
    if (type[0] >= '0' && type[0] <= '9') {
        // Starting as if a dot had just been read lets one flag refuse empty arcs: 2..5 fails at
        // the second dot, 2.5. after the loop.
        bool lastDot = true;
        for (char c : type) {
            if (c == '.') {
                if (lastDot) return Z_ERR_BAD_DATA;
                lastDot = true;
            } else if (c >= '0' && c <= '9') {
                lastDot = false;
            } else {
                return Z_ERR_BAD_DATA;
            }
        }
        if (lastDot) return Z_ERR_BAD_DATA;
        std::uint8_t* bytes = nullptr;
        std::int32_t length = 0;
        int rc = zi_oid_from_dotted(type.data(), static_cast<std::int32_t>(type.size()), &bytes, &length, mem);
        if (rc != 0) return Z_ERR_BAD_DATA;
        // The converted octets were made from mem and go back to it once copied; those of the name
        // lookup below are not freed.
        oid->assign(bytes, bytes + length);
        zi_mem_free(mem, bytes);
        return 0;
    }
    const std::uint8_t* bytes = nullptr;
    std::int32_t length = 0;
    if (zi_oid_from_name(type.data(), static_cast<std::int32_t>(type.size()), &bytes, &length) == 0 &&
        bytes != nullptr && length > 0) {
        oid->assign(bytes, bytes + length);
        return 0;
    }
    // The attribute names of the preferred-tag table, which the OID table knows by short
    // names only (emailAddress as EMAIL, serialNumber as SERIAL, and so on).
    for (const Preferred& p : kPreferred) {
        if (!sameIgnoringCase(type, p.name)) continue;
        oid->assign(p.oid, p.oid + p.length);
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

// '#' followed by the hex of exactly one DER element: its content and identifier octet.
[[nodiscard]] int hexValue(const std::string& hex, std::vector<std::uint8_t>* value, std::uint8_t* tag) {
    // An odd digit would leave half an octet. The shortest accepted value is 0500, tag 5 with no
    // content.
    if (hex.size() % 2 != 0 || hex.size() < kShortestHexValue) return Z_ERR_BAD_DATA;
    std::vector<std::uint8_t> der;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (!isHexPair(hex, i)) return Z_ERR_BAD_DATA;
        der.push_back(static_cast<std::uint8_t>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1])));
    }
    ZiDerElement element;
    // The element must end with the last octet, so trailing data is refused. Its tag number must
    // fit one identifier octet, the only one an entry keeps; low bits of 0x1F would announce more.
    // For 1303414243 the tag is 0x13 and the value is 41 42 43.
    if (zi_der_read(der.data(), static_cast<std::uint32_t>(der.size()), &element) != 0 ||
        element.total() != der.size() || element.headerLength > kLongestHexHeader ||
        (element.identifier & 0x1F) == 0x1F) {
        return Z_ERR_BAD_DATA;
    }
    value->assign(element.content, element.content + element.contentLength);
    *tag = element.identifier;
    return 0;
}

// A string value with its escapes read: \HH gives that octet, \c gives c.
[[nodiscard]] int stringValue(const std::string& text, std::vector<std::uint8_t>* value) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            value->push_back(static_cast<std::uint8_t>(text[i]));
            continue;
        }
        if (i + 1 >= text.size()) return Z_ERR_BAD_DATA;
        // Two hex digits win over the single-character reading: \2C is one octet, the comma, while
        // \, takes the character as it stands. The test also proves that i + 2 lies inside the
        // text.
        if (isHexPair(text, i + 1)) {
            value->push_back(static_cast<std::uint8_t>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else {
            value->push_back(static_cast<std::uint8_t>(text[i + 1]));
            i += 1;
        }
    }
    return 0;
}

// An attribute with a fixed type gets it without a look at the value. Otherwise the context's flag
// decides, and only when it is clear are the octets examined: Smith becomes PrintableString, a@b
// UTF8String, an empty value PrintableString.
std::uint8_t chooseTag(const std::vector<std::uint8_t>& oid, const std::vector<std::uint8_t>& value, bool utf8Default) {
    for (const Preferred& p : kPreferred) {
        if (p.length == oid.size() && std::memcmp(p.oid, oid.data(), p.length) == 0) return p.tag;
    }
    if (utf8Default) return kUtf8String;
    for (std::uint8_t c : value) {
        if (!printableStringChar(c)) return kUtf8String;
    }
    return kPrintableString;
}

// type '=' value.
[[nodiscard]] int parseEntry(Z_CERT_NAME* name, const std::string& component, Z_CERT_NAME_ENTRY* entry) {
    std::size_t equals = std::string::npos;
    bool quoted = false;
    // Stops at the first '=' outside quotes and escapes, so later ones belong to the value: CN=a=b
    // splits into CN and a=b.
    for (std::size_t i = 0; i < component.size(); ++i) {
        const char c = component[i];
        if (c == '\\') {
            // Together with the loop's own step this passes the backslash and two hex digits, or
            // the backslash and one character.
            i += isHexPair(component, i + 1) ? 2 : 1;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '=' && !quoted) {
            equals = i;
            break;
        }
    }
    if (equals == std::string::npos) return Z_ERR_BAD_DATA;
    const std::string typeText = trimSpaces(component.substr(0, equals));
    const std::string valueText = trimSpaces(component.substr(equals + 1));
    std::vector<std::uint8_t> oid;
    int rc = typeOid(typeText, name->mem, &oid);
    if (rc != 0) return rc;
    std::vector<std::uint8_t> value;
    std::uint8_t tag = 0;
    // Only a bare # selects the hex form; a value written \# starts with a backslash and is read
    // as a string, which is how the standard text form marks it.
    if (!valueText.empty() && valueText[0] == '#') {
        rc = hexValue(valueText.substr(1), &value, &tag);
    } else {
        rc = stringValue(valueText, &value);
        tag = chooseTag(oid, value, (name->ctx->flags & ZI_CERT_CTX_UTF8_DEFAULT) != 0);
    }
    if (rc != 0) return rc;
    // Both items borrow the local vectors, which must stay unchanged until the two setInfo calls
    // are done.
    const Z_CERT_ITEM typeItem{ZI_TAG_OID, static_cast<std::uint32_t>(oid.size()), oid.data()};
    const Z_CERT_ITEM valueItem{tag, static_cast<std::uint32_t>(value.size()), value.data()};
    rc = entry->method->setInfo(entry, ZI_NAME_ENTRY_TYPE, &typeItem);
    if (rc == 0) rc = entry->method->setInfo(entry, ZI_NAME_ENTRY_VALUE, &valueItem);
    return rc;
}

// The index counts up while the text is eaten from its end: for CN=a,C=US the first pass inserts C
// at 0, the second CN at 1. Text ending in a separator gives an empty component first, which
// parseEntry refuses for want of an '='.
[[nodiscard]] int parseInto(Z_CERT_NAME* name, std::string remaining) {
    for (std::int32_t index = 0; !remaining.empty(); ++index) {
        std::size_t separator = 0;
        int rc = findSeparator(remaining, &separator);
        if (rc != 0) return rc;
        const std::string component =
            separator == std::string::npos ? remaining : remaining.substr(separator + 1);
        remaining = separator == std::string::npos ? std::string() : remaining.substr(0, separator);
        Z_CERT_NAME_ENTRY* entry = nullptr;
        rc = name->method->newEntry(name, nullptr, &entry);
        if (rc != 0) return rc;
        rc = parseEntry(name, component, entry);
        if (rc == 0) rc = zi_cert_name_insert(name, index, entry);
        // The entry only carries type and value to the insert, so it is freed on success and
        // failure alike, before rc is looked at.
        static_cast<void>(entry->method->free(entry));
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

// The name reaches the caller through out only on success; a failure after its creation frees it
// here and leaves out untouched. Empty text is accepted and gives a name with no entries.
int zi_cert_name_from_text(Z_CERT_CTX* ctx, Z_MEM* mem, const char* text, Z_CERT_NAME** out) {
    if (ctx == nullptr || text == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    void* made = nullptr;
    int rc = ctx->method->newName(ctx, mem, &made);
    if (rc != 0) return rc;
    auto* name = static_cast<Z_CERT_NAME*>(made);
    // A name with no entries still has its count, so removing from it is a bad index.
    rc = zi_cert_put_int(name->entries, ZI_NAME_NODES, ZI_NAME_COUNT, 0, 0);
    if (rc == 0) {
        // Building the std::string from text and growing the vectors can throw; the catch turns
        // that into a code, so the name is still freed below.
        try {
            rc = parseInto(name, text);
        } catch (const std::bad_alloc&) {
            rc = Z_ERR_ALLOC_FAILURE;
        }
    }
    if (rc != 0) {
        static_cast<void>(name->method->free(name));
        return rc;
    }
    *out = name;
    return 0;
}
