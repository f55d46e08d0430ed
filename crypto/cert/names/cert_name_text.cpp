// The text forms of a name (method 12): the standard one-line form, last entry first with
// RFC 2253 escapes, and the semicolon form, first entry first without escapes.

#include "cert_name.h"

#include "asn1/der_cursor.h"
#include "asn1/oid.h"
#include "z_err.h"

#include <cstring>

namespace {

// Identifier octets of the string types the text forms convert.
enum : std::int32_t {
    kUtf8String = 12,
    kNumericString = 18,
    kPrintableString = 19,
    kT61String = 20,
    kIa5String = 22,
    kUtcTime = 23,
    kGeneralizedTime = 24,
    kVisibleString = 26,
    kUniversalString = 28,
    kBmpString = 30,
};
// Form 2 is the semicolon form; every other form number asks for the standard form.
constexpr int kSemicolonForm = 2;
constexpr std::uint32_t kLongestDotted = 256;

// The tag is the whole identifier octet, so only primitive universal strings match: a constructed
// UTF8String, 0x2C, is not among them and prints as hex.
bool isStringTag(std::int32_t tag) {
    switch (tag) {
    case kUtf8String:
    case kNumericString:
    case kPrintableString:
    case kT61String:
    case kIa5String:
    case kUtcTime:
    case kGeneralizedTime:
    case kVisibleString:
    case kUniversalString:
    case kBmpString: return true;
    default: return false;
    }
}

// Writes into the caller's buffer, always leaving room for the terminator; the first piece
// that does not fit stops the output with Z_ERR_BUFFER_TOO_SMALL, what fitted staying.
class TextOut {
public:
    TextOut(char* buffer, std::uint32_t size) : buffer_(buffer), size_(size) { terminate(); }
    void put(char c) {
        // The first error sticks and later pieces are dropped, so callers can write a whole run
        // and ask status() once at the end.
        if (status_ != 0) return;
        // One place is kept for the terminator: a buffer of 4 takes three characters and refuses
        // the fourth.
        if (position_ + 1 >= size_) {
            status_ = Z_ERR_BUFFER_TOO_SMALL;
            return;
        }
        buffer_[position_++] = c;
        terminate();
    }
    void put(const char* text) {
        for (; *text != '\0' && status_ == 0; ++text) put(*text);
    }
    void hexOctet(std::uint8_t octet, bool upper) {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        put(digits[octet >> 4]);
        put(digits[octet & 0xF]);
    }
    void fail(int status) {
        if (status_ == 0) status_ = status;
    }
    [[nodiscard]] int status() const { return status_; }

private:
    void terminate() {
        if (size_ > 0) buffer_[position_ < size_ ? position_ : size_ - 1] = '\0';
    }
    char* buffer_;
    std::uint32_t size_;
    std::uint32_t position_ = 0;
    int status_ = 0;
};

void putUtf8(TextOut& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.put(static_cast<char>(cp));
        return;
    }
    // One to six octets, as the original UTF-8 allowed.
    int octets = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp < 0x200000 ? 4 : cp < 0x4000000 ? 5 : 6;
    // Lead marks indexed by the octet count, entries 0 and 1 being padding. U+20AC needs three
    // octets: 0xE0 | 2, then 0x80 | 0x02 and 0x80 | 0x2C, giving E2 82 AC.
    static constexpr std::uint8_t kLead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    out.put(static_cast<char>(kLead[octets] | (cp >> (6 * (octets - 1)))));
    for (int i = octets - 2; i >= 0; --i) out.put(static_cast<char>(0x80 | ((cp >> (6 * i)) & 0x3F)));
}

void putEscapedByte(TextOut& out, std::uint8_t octet) {
    out.put('\\');
    out.put('x');
    out.hexOctet(octet, true);
}

bool isPrintableAscii(std::uint32_t c) { return c >= 0x20 && c < 0x7F; }

// One character below 128 of the value: escaped where the standard form needs it.
void putAscii(TextOut& out, std::uint32_t c, bool escapes, bool first, bool last, bool oneOctetUnits) {
    // Applies whether or not escapes is set, so a line feed prints as \x0A in the semicolon form
    // too. It also keeps zero away from strchr below, which would match the end of its list.
    if (!isPrintableAscii(c)) {
        putEscapedByte(out, static_cast<std::uint8_t>(c));
        return;
    }
    if (escapes) {
        const bool special = std::strchr("\"+,;<=>\\", static_cast<int>(c)) != nullptr;
        const bool edgeSpace = c == ' ' && (last || (first && oneOctetUnits));
        const bool leadingHash = c == '#' && first && oneOctetUnits;
        if (special || edgeSpace || leadingHash) out.put('\\');
    }
    out.put(static_cast<char>(c));
}

// A string value converted to UTF-8.
void putString(TextOut& out, std::int32_t tag, const std::uint8_t* data, std::uint32_t length, bool escapes) {
    const std::uint32_t width = tag == kUniversalString ? 4 : tag == kBmpString ? 2 : 1;
    // Octets that make up no whole character are left to the loop at the end: 5 octets of
    // BMPString give two characters and one octet over.
    const std::uint32_t whole = length - length % width;
    for (std::uint32_t at = 0; at < whole; at += width) {
        std::uint32_t cp = 0;
        for (std::uint32_t k = 0; k < width; ++k) cp = (cp << 8) | data[at + k];
        std::uint32_t next = at + width;
        // A high and a low half join into one character beyond 16 bits: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. The bound on whole keeps the read of the second half
        // inside the data.
        if (tag == kBmpString && cp >= 0xD800 && cp <= 0xDBFF && next + 2 <= whole) {
            const std::uint32_t low = (static_cast<std::uint32_t>(data[next]) << 8) | data[next + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                next += 2;
            }
        }
        const bool first = at == 0;
        // Measured against length, not whole: with leftover octets still to come, no character
        // counts as the last and a space there stays bare.
        const bool last = next >= length;
        if (cp < 0x80) {
            putAscii(out, cp, escapes, first, last, width == 1);
        } else if (tag == kUtf8String) {
            out.put(static_cast<char>(cp));  // UTF-8 octets pass unchanged
        } else {
            // The unit is taken as the code point itself, so the T61String octet 0xE9 comes out as
            // C3 A9.
            putUtf8(out, cp);
        }
        // The loop adds width again and so lands on next, which lies past both halves of a joined
        // pair.
        at = next - width;
    }
    // A partial character at the end is shown octet by octet.
    for (std::uint32_t at = whole; at < length; ++at) putEscapedByte(out, data[at]);
}

// The OID table's short name is preferred, and dotted decimal stands in for a type the table does
// not name. An error is recorded in out, not returned, so the caller's final status() carries it.
void putType(TextOut& out, const Z_ITEM* type) {
    const char* shortName = nullptr;
    if (zi_oid_name_from_der(type->data, type->length, &shortName) == 0 && shortName != nullptr) {
        out.put(shortName);
        return;
    }
    char dotted[kLongestDotted];
    if (Z_OID_to_string(type->data, type->length, sizeof dotted, dotted) != 0) {
        out.fail(Z_ERR_BAD_DATA);
        return;
    }
    out.put(dotted);
}

// '#' and the lower-case hex of the value's DER.
void putHexDer(TextOut& out, const Z_ITEM* value) {
    if (value->length < 0) {
        out.fail(Z_ERR_BAD_LENGTH);
        return;
    }
    const auto length = static_cast<std::uint32_t>(value->length);
    std::uint8_t header[ZI_DER_MAX_SHORT_HEADER];
    // The item holds the content only, so the header is rebuilt from its tag and length: an
    // INTEGER 5 prints as #020105, which the parser's hexValue reads back.
    const std::uint32_t headerLength = zi_der_write_header(static_cast<std::uint8_t>(value->tag), length, header);
    out.put('#');
    for (std::uint32_t i = 0; i < headerLength; ++i) out.hexOctet(header[i], false);
    for (std::uint32_t i = 0; i < length; ++i) out.hexOctet(value->data[i], false);
}

// Walks down from the last entry, mirroring the parser, which makes the last component written
// entry 0. A name with no entries gives an empty string and success.
[[nodiscard]] int standardForm(const Z_CERT_NAME* name, TextOut& out) {
    const std::int32_t count = zi_cert_name_count(name);
    std::int32_t previousRdn = 0;
    for (std::int32_t i = count - 1; i >= 0 && out.status() == 0; --i) {
        const Z_ITEM* type = zi_cert_name_node(name, zi_name_type_id(i));
        const Z_ITEM* value = zi_cert_name_node(name, zi_name_value_id(i));
        const Z_ITEM* rdn = zi_cert_name_node(name, zi_name_rdn_id(i));
        if (type == nullptr || value == nullptr || rdn == nullptr) return Z_ERR_NOT_SUPPORTED;
        // Neighbours with the same RDN number belong to one SET and are joined by '+': with
        // numbers 0, 1, 1 entry 2 is followed by '+' and entry 1, then by ',' and entry 0. The
        // number is an integer item, read from its length field.
        if (i != count - 1) out.put(rdn->length == previousRdn ? '+' : ',');
        previousRdn = rdn->length;
        putType(out, type);
        out.put('=');
        if (isStringTag(value->tag)) {
            putString(out, value->tag, value->data, static_cast<std::uint32_t>(value->length), true);
        } else {
            putHexDer(out, value);
        }
    }
    return out.status();
}

struct ShortName {
    std::uint8_t length;
    std::uint8_t oid[9];
    const char* name;
};
// Spellings of the semicolon form alone; the standard form takes its names from the OID table, so
// a change here does not reach it.
constexpr ShortName kShortNames[] = {
    {3, {0x55, 0x04, 0x03}, "CN"},  {3, {0x55, 0x04, 0x04}, "SN"},  {3, {0x55, 0x04, 0x06}, "C"},
    {3, {0x55, 0x04, 0x07}, "L"},   {3, {0x55, 0x04, 0x08}, "ST"},  {3, {0x55, 0x04, 0x09}, "STREET"},
    {3, {0x55, 0x04, 0x0A}, "O"},   {3, {0x55, 0x04, 0x0B}, "OU"},
    {9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}, "EmailAddress"},
};

void putHexList(TextOut& out, const std::uint8_t* data, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) {
        if (i > 0) out.put(':');
        out.hexOctet(data[i], true);
    }
}

// RDN numbers are not read, so entries that share a SET are parted by ';' just like separate ones.
[[nodiscard]] int semicolonForm(const Z_CERT_NAME* name, TextOut& out) {
    const std::int32_t count = zi_cert_name_count(name);
    for (std::int32_t i = 0; i < count && out.status() == 0; ++i) {
        const Z_ITEM* type = zi_cert_name_node(name, zi_name_type_id(i));
        const Z_ITEM* value = zi_cert_name_node(name, zi_name_value_id(i));
        if (type == nullptr || value == nullptr) return Z_ERR_NOT_SUPPORTED;
        // Entries are joined by ';': the last one's is the terminator.
        if (i > 0) out.put(';');
        const char* shortName = nullptr;
        for (const ShortName& known : kShortNames) {
            if (known.length == type->length && std::memcmp(known.oid, type->data, known.length) == 0) {
                shortName = known.name;
            }
        }
        if (shortName != nullptr) {
            out.put(shortName);
        } else {
            // A type outside the table prints as its OID octets: serialNumber gives 55:04:05.
            putHexList(out, type->data, static_cast<std::uint32_t>(type->length));
        }
        out.put('=');
        if (isStringTag(value->tag)) {
            putString(out, value->tag, value->data, static_cast<std::uint32_t>(value->length), false);
        } else {
            // Content octets alone, with no tag or length: an INTEGER 5 prints as 05.
            putHexList(out, value->data, static_cast<std::uint32_t>(value->length));
        }
    }
    return out.status();
}

}  // namespace

int zi_cert_name_to_text(Z_CERT_NAME* name, std::int32_t form, std::uint32_t size, char* buffer) {
    if (name == nullptr || buffer == nullptr) return Z_ERR_NULL_ARG;
    if (size == 0) return Z_ERR_BUFFER_TOO_SMALL;
    TextOut out(buffer, size);
    return form == kSemicolonForm ? semicolonForm(name, out) : standardForm(name, out);
}

// Prints a single value the way the standard form would, escaped for string tags and as # with hex
// for others. Null data is allowed with a length of 0, since neither path reads an octet then.
int zi_cert_name_value_to_text(std::int32_t tag, const std::uint8_t* data, std::uint32_t length, std::uint32_t size,
                               char* buffer) {
    if (buffer == nullptr || (data == nullptr && length > 0)) return Z_ERR_NULL_ARG;
    if (size == 0) return Z_ERR_BUFFER_TOO_SMALL;
    TextOut out(buffer, size);
    if (isStringTag(tag)) {
        putString(out, tag, data, length, true);
    } else {
        Z_ITEM value{};
        value.tag = tag;
        value.data = const_cast<std::uint8_t*>(data);
        // A length above INT32_MAX turns negative here, and putHexDer answers it with
        // Z_ERR_BAD_LENGTH.
        value.length = static_cast<std::int32_t>(length);
        putHexDer(out, &value);
    }
    return out.status();
}
