// The elliptic-curve key-type module. The key object is the standard module's record with
// the EC setting (flag 0x10) and an information table of its own for the EC items of class
// 24; reference counting, freeing and copying are the standard module's. Encodings are built
// and read here as DER: every length, count and position of outside data is checked before it
// is used, and a binary field's degree or term above 4096 is refused before anything is
// sized. Buffers that hold a private value are wiped when they go.

#include "keys/ec_keys.h"

#include "ZEL/SecretMemory.h"
#include "asn1/ec_encoding.h"
#include "dispatch/providers.h"
#include "keys/ec_curve_table.h"
#include "keys/ec_params.h"
#include "keys/pkey_codec_util.h"
#include "keys/pkey_envelope.h"
#include "keys/pkey_std.h"
#include "z_lib_ctx.h"

#include <cstring>
#include <iterator>
#include <new>

namespace {

using Der = ZEL::SecretBytes;

// ---- item ids of class 24 ---------------------------------------------------------------

constexpr std::int32_t kClass = 24;
// Ids 2021 to 2026 must stay consecutive and in this order: setNamedCurve, domainOfKey and
// storeDomain compute an id as kFieldInfo + i for field info, a, b, base point, order and
// cofactor. The removal and comparison loops run over the same span.
enum : std::int32_t {
    kBits = 2007,
    kFieldType = 2020,
    kFieldInfo = 2021,
    kA = 2022,
    kB = 2023,
    kBase = 2024,
    kOrder = 2025,
    kCofactor = 2026,
    kPublic = 2027,
    kX = 2028,
    kY = 2029,
    kPrivate = 2030,
    kNamedCurve = 2031,
    kEcSetting = 2032,
    kPrecomputed = 2033,
    kPublicTable = 2035,
    kMethod = 2037,
    kCallback = 2038,
    kKeptFirst = 2039,
    kKeptLast = 2041,
};
constexpr std::uint32_t kEcFlag = 0x10;
constexpr std::int32_t kTagBytes = 256;
constexpr std::int32_t kTagInteger = 257;
// The copy matters for the pointer items, where ecSetInfo passes the address of its own parameter.
constexpr std::int32_t kStoreFlags = ZI_ITEM_COPY | ZI_ITEM_MARK_WIPE | ZI_ITEM_REPLACE;
// What an OID search leaves when it finds no curve. setNamedCurve refuses it, and compareCurves
// does not take it as proof that two curves are the same.
constexpr std::int32_t kUnknownCurve = 12203;
// Limits the size of the polynomial that decodeBinaryField builds: at degree 4096 it takes (4096 +
// 8) / 8 = 513 octets.
constexpr std::uint32_t kMaxBinaryDegree = 4096;

// Object identifiers (contents).
constexpr std::uint8_t kIdEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
// Under this identifier decodePrivate takes the inner octets as the bare private value; under
// kIdEcPublicKey it expects an ECPrivateKey structure in them.
constexpr std::uint8_t kIdEcPrivateValue[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x02};
// One octet short of a full field type: decodeField compares these six and reads the seventh as
// the kind, 1 for prime and 2 for binary.
constexpr std::uint8_t kFieldTypeArc[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01};  // 1.2.840.10045.1
constexpr std::uint8_t kPrimeField[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x01};
constexpr std::uint8_t kBinaryField[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x02};
// gnBasis, tpBasis, ppBasis: 1.2.840.10045.1.2.3.1 to .3
constexpr std::uint8_t kBasisArc[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x02, 0x03};

enum : std::uint8_t { kInteger = 0x02, kBitString = 0x03, kOctetString = 0x04, kNull = 0x05, kOid = 0x06, kSequence = 0x30 };

// ---- DER writing -----------------------------------------------------------------------

void putLength(Der& out, std::size_t length) {
    // Below 128 the length is its own single octet. A longer one follows an octet of 0x80 plus the
    // count of its octets, most significant first: 200 becomes 81 C8 and 300 becomes 82 01 2C.
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    std::uint8_t bytes[4];
    int n = 0;
    // The octets are gathered from the low end, which is why the loop that writes them runs
    // backwards.
    for (std::size_t v = length; v != 0; v >>= 8) bytes[n++] = static_cast<std::uint8_t>(v);
    out.push_back(static_cast<std::uint8_t>(0x80 | n));
    while (n > 0) out.push_back(bytes[--n]);
}

Der tlv(std::uint8_t tag, const std::uint8_t* content, std::size_t length) {
    Der out;
    out.push_back(tag);
    putLength(out, length);
    // With length 0 the content pointer is not used, so it may be null.
    if (length != 0) out.insert(out.end(), content, content + length);
    return out;
}
Der tlv(std::uint8_t tag, const Der& content) { return tlv(tag, content.data(), content.size()); }

// An unsigned number as INTEGER: leading zero octets dropped, one put back before a top bit.
Der uintDer(const std::uint8_t* data, std::size_t length) {
    // Stops at one octet, so that zero keeps a digit.
    while (length > 1 && data[0] == 0) {
        ++data;
        --length;
    }
    Der content;
    // The top bit of an INTEGER is its sign, so 80 has to be written as 02 02 00 80 to stay
    // positive. An empty number comes out as zero, 02 01 00.
    if (length == 0 || (data[0] & 0x80)) content.push_back(0);
    content.insert(content.end(), data, data + length);
    return tlv(kInteger, content);
}
Der uintDer(std::uint32_t value) {
    // Spread over four octets, most significant first; the other overload drops the leading zeros,
    // so 163 gives 02 02 00 A3 and 1 gives 02 01 01.
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return uintDer(bytes, 4);
}

void append(Der& out, const Der& part) { out.insert(out.end(), part.begin(), part.end()); }

// ---- DER reading -----------------------------------------------------------------------

struct Element {
    std::uint8_t tag = 0;
    // Points into the caller's data, as whole does; nothing is copied, so an element is usable
    // only as long as that data is.
    const std::uint8_t* content = nullptr;
    std::uint32_t length = 0;
    // The element together with its tag and length octets, for handing it on as a unit, as
    // decodeDomain does with a curve's OID.
    const std::uint8_t* whole = nullptr;
    std::uint32_t wholeLength = 0;
};

// One definite-length element at the start of the data.
bool readElement(const std::uint8_t* data, std::uint32_t length, Element* e) {
    if (data == nullptr || length < 2) return false;
    std::uint32_t pos = 2;
    std::uint32_t content = data[1];
    if (content & 0x80) {
        const std::uint32_t n = content & 0x7F;
        // A count of 0 is the indefinite form; more than four octets would not fit into content.
        // Both are refused, and so is a count that reaches past the data.
        if (n == 0 || n > 4 || length - 2 < n) return false;
        content = 0;
        for (std::uint32_t i = 0; i < n; ++i) content = content << 8 | data[pos++];
    }
    // Five low bits all set announce a tag number in further octets, which this reader does not
    // take. The content length is compared with what is left, not added to pos first, so a huge
    // length cannot wrap: 30 05 followed by four octets fails because 5 > 4.
    if ((data[0] & 0x1F) == 0x1F || content > length - pos) return false;
    *e = {data[0], data + pos, content, data, pos + content};
    return true;
}

// The elements of a constructed element's contents, in order.
class Children {
public:
    // Walks a borrowed range. m_data and m_left move together, and m_left is the count of octets
    // not yet read.
    Children(const std::uint8_t* data, std::uint32_t length) : m_data(data), m_left(length) {}
    bool next(Element* e) {
        // A failed read leaves the position where it was.
        if (m_left == 0 || !readElement(m_data, m_left, e)) return false;
        m_data += e->wholeLength;
        m_left -= e->wholeLength;
        return true;
    }
    // The element is used up even when its tag is not the wanted one, so callers treat false as
    // the end of the decoding. For an optional element, peek shows the tag without moving.
    bool nextTagged(std::uint8_t tag, Element* e) { return next(e) && e->tag == tag; }
    bool peek(std::uint8_t* tag) const {
        if (m_left == 0) return false;
        *tag = m_data[0];
        return true;
    }
    // Asked after the last expected element; this is how the decoders refuse extra ones.
    bool done() const { return m_left == 0; }

private:
    const std::uint8_t* m_data;
    std::uint32_t m_left;
};

// A positive INTEGER's magnitude, leading zero octets dropped.
bool unsignedOf(const Element& e, const std::uint8_t** data, std::uint32_t* length) {
    // A set top bit would make the number negative. Zero does pass, as the single octet 00, so a
    // caller that cannot use it has to test for it.
    if (e.tag != kInteger || e.length == 0 || (e.content[0] & 0x80)) return false;
    *data = e.content;
    *length = e.length;
    while (*length > 1 && (*data)[0] == 0) {
        ++*data;
        --*length;
    }
    return true;
}

// A small positive INTEGER (at most four octets once leading zeros go).
bool smallOf(const Element& e, std::uint32_t* value) {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    // The length is tested once the zeros are gone: 00 FF FF FF FF is five octets but passes as
    // four, which just fill value.
    if (!unsignedOf(e, &data, &length) || length > 4) return false;
    *value = 0;
    for (std::uint32_t i = 0; i < length; ++i) *value = *value << 8 | data[i];
    return true;
}

// ---- the domain of a curve ----------------------------------------------------------------

struct Domain {
    // Tells what field holds: 0 a prime modulus, 1 the degree of a binary field in normal basis, 2
    // the reduction polynomial of a binary field in polynomial basis.
    std::int32_t fieldType = 0;
    Der field, a, b, base, order, cofactor;
    // The bit length of the modulus, or the degree of a binary field.
    std::int32_t bits = 0;
    // 0 for a base point that begins with 04, 1 for one that begins with 06 or 07.
    std::int32_t pointForm = 0;
    // Other than 0 when the curve came as an OID; decodeDomain then leaves the other members at
    // their defaults.
    std::int32_t namedCurve = 0;
};

std::int32_t bitLength(const Der& number) {
    std::size_t i = 0;
    while (i < number.size() && number[i] == 0) ++i;
    // A number made of zeros must leave here, since the loop below would never meet a set bit.
    if (i == number.size()) return 0;
    // Counts the octets from the first nonzero one, then takes off the clear bits above its
    // highest set bit: 01 FF gives 16 - 7 = 9.
    std::int32_t bits = static_cast<std::int32_t>((number.size() - i) * 8);
    for (std::uint8_t top = number[i]; (top & 0x80) == 0; top = static_cast<std::uint8_t>(top << 1)) --bits;
    return bits;
}

Der bytesOf(const std::uint8_t* data, std::uint32_t length) { return Der(data, data + length); }

// fieldID of a binary field: Characteristic-two { m, basis, parameters }.
bool decodeBinaryField(const Element& parameters, Domain* d) {
    if (parameters.tag != kSequence) return false;
    Children c(parameters.content, parameters.length);
    Element m, basis, basisParameters;
    std::uint32_t degree = 0;
    if (!c.next(&m) || !smallOf(m, &degree) || degree == 0 || degree > kMaxBinaryDegree) return false;
    // The basis OID has nine octets: the eight of kBasisArc and a last one that tells the kind of
    // basis.
    if (!c.nextTagged(kOid, &basis) || basis.length != sizeof kBasisArc + 1 ||
        std::memcmp(basis.content, kBasisArc, sizeof kBasisArc) != 0 || !c.next(&basisParameters) || !c.done()) {
        return false;
    }
    const std::uint8_t kind = basis.content[sizeof kBasisArc];
    if (kind == 1) {
        // Normal basis: the parameters are exactly NULL; the field info is m.
        if (basisParameters.tag != kNull || basisParameters.length != 0) return false;
        d->fieldType = 1;
        // The degree takes as few octets as it needs: 163 is stored as A3 and 283 as 01 1B.
        d->field = degree > 0xFF ? Der{static_cast<std::uint8_t>(degree >> 8), static_cast<std::uint8_t>(degree)}
                                 : Der{static_cast<std::uint8_t>(degree)};
        d->bits = static_cast<std::int32_t>(degree);
        return true;
    }
    std::uint32_t terms[3] = {};
    std::size_t count = 0;
    if (kind == 2) {
        // A trinomial has one middle exponent, given as a bare INTEGER.
        if (!smallOf(basisParameters, &terms[0])) return false;
        count = 1;
    } else if (kind == 3) {
        if (basisParameters.tag != kSequence) return false;
        Children p(basisParameters.content, basisParameters.length);
        // A pentanomial has three middle exponents in a SEQUENCE; fewer fail in the loop and more
        // fail at done.
        for (auto& term : terms) {
            Element k;
            if (!p.next(&k) || !smallOf(k, &term)) return false;
        }
        if (!p.done()) return false;
        count = 3;
    } else {
        return false;
    }
    // Bits 0 to degree, most significant octet first. Degree 163 takes (163 + 8) / 8 = 21 octets;
    // with the terms 3, 6 and 7 the first octet is 08 and the last is C9.
    Der polynomial((degree + 8) / 8, 0);
    auto setBit = [&](std::uint32_t bit) { polynomial[polynomial.size() - 1 - bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8)); };
    setBit(degree);
    setBit(0);
    for (std::size_t i = 0; i < count; ++i) {
        // A term of 0 or of the degree would repeat a bit that is already set, and a larger one
        // could index outside the polynomial.
        if (terms[i] >= degree || terms[i] == 0) return false;
        setBit(terms[i]);
    }
    d->fieldType = 2;
    d->field = std::move(polynomial);
    d->bits = static_cast<std::int32_t>(degree);
    return true;
}

bool decodeField(const Element& fieldId, Domain* d) {
    if (fieldId.tag != kSequence) return false;
    Children c(fieldId.content, fieldId.length);
    Element type, parameters;
    if (!c.nextTagged(kOid, &type) || !c.next(&parameters) || !c.done()) return false;
    // The field type lies under 1.2.840.10045.1 and is seven octets long.
    if (type.length != sizeof kPrimeField || std::memcmp(type.content, kFieldTypeArc, sizeof kFieldTypeArc) != 0) return false;
    const std::uint8_t kind = type.content[sizeof kFieldTypeArc];
    if (kind == 1) {
        const std::uint8_t* p = nullptr;
        std::uint32_t length = 0;
        // unsignedOf lets zero pass, so a modulus of zero has to be refused here.
        if (!unsignedOf(parameters, &p, &length) || (length == 1 && p[0] == 0)) return false;
        d->fieldType = 0;
        d->field = bytesOf(p, length);
        d->bits = bitLength(d->field);
        return true;
    }
    // The kind is tested first, so an unknown field type fails without its parameters being read.
    return kind == 2 && decodeBinaryField(parameters, d);
}

// ECParameters: a named curve, or a specified domain.
bool decodeDomain(const std::uint8_t* data, std::uint32_t length, Domain* d, std::uint32_t* used) {
    Element outer;
    // Octets behind the element are no error here. used tells where it ended, and a caller that
    // wants nothing after it has to compare.
    if (!readElement(data, length, &outer)) return false;
    *used = outer.wholeLength;
    if (outer.tag == kOid) {
        std::int32_t id = 0;
        // The search compares whole elements, so the tag and length octets go along. An OID that
        // matches no known curve fails the decoding.
        if (zi_ec_curve_id_from_oid(outer.whole, outer.wholeLength, &id) != 0) return false;
        d->namedCurve = id;
        return true;
    }
    // What is neither an OID nor a SEQUENCE is refused, including the NULL that stands for an
    // inherited curve.
    if (outer.tag != kSequence) return false;
    Children c(outer.content, outer.length);
    Element version, fieldId, curve, base, order, cofactor;
    std::uint32_t versionValue = 0;
    if (!c.next(&version) || !smallOf(version, &versionValue) || versionValue != 1) return false;
    if (!c.next(&fieldId) || !decodeField(fieldId, d)) return false;
    if (!c.nextTagged(kSequence, &curve)) return false;
    Children k(curve.content, curve.length);
    Element a, b, seed;
    if (!k.nextTagged(kOctetString, &a) || !k.nextTagged(kOctetString, &b)) return false;
    if (!k.done() && (!k.nextTagged(kBitString, &seed) || !k.done())) return false;  // the seed is skipped
    if (!c.nextTagged(kOctetString, &base) || base.length == 0) return false;
    // The base point has to carry both coordinates, so the compressed forms 02 and 03 fail.
    const std::uint8_t form = base.content[0];
    if (form != 0x04 && form != 0x06 && form != 0x07) return false;
    const std::uint8_t* n = nullptr;
    std::uint32_t nLength = 0;
    if (!c.next(&order) || !unsignedOf(order, &n, &nLength)) return false;
    // The cofactor is optional; a single zero octet stands for one that was left out.
    d->cofactor = Der{0};
    if (!c.done()) {
        const std::uint8_t* h = nullptr;
        std::uint32_t hLength = 0;
        if (!c.next(&cofactor) || !unsignedOf(cofactor, &h, &hLength) || !c.done()) return false;
        d->cofactor = bytesOf(h, hLength);
    }
    // These members are filled after the last check, but decodeField has written its part by then,
    // so d is of no use after a failure.
    d->a = bytesOf(a.content, a.length);
    d->b = bytesOf(b.content, b.length);
    d->base = bytesOf(base.content, base.length);
    d->order = bytesOf(n, nLength);
    d->pointForm = form != 0x04 ? 1 : 0;
    d->namedCurve = 0;
    return true;
}

int polyTerms(const std::uint8_t* poly, std::uint32_t length, std::int32_t* k1, std::int32_t* k2, std::int32_t* k3) {
    // The scan goes from the top bit down, so found holds the exponents in falling order. For
    // x^163 + x^7 + x^6 + x^3 + 1 it is 163, 7, 6, 3, 0, which gives k3 = 7, k2 = 6 and k1 = 3.
    std::int32_t found[5];
    int count = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            if ((poly[i] >> bit) & 1) {
                // A sixth term ends the scan before it could be written past the array.
                if (count == 5) return -1;
                found[count++] = static_cast<std::int32_t>((length - 1 - i) * 8 + static_cast<std::uint32_t>(bit));
            }
        }
    }
    // The last exponent has to be 0, the constant term. A trinomial leaves k1 and k2 at 0, and
    // encodeField tells the two forms apart by k2.
    if (count == 3 && found[2] == 0) {
        *k3 = found[1];
        *k2 = 0;
        *k1 = 0;
        return 0;
    }
    if (count == 5 && found[4] == 0) {
        *k3 = found[1];
        *k2 = found[2];
        *k1 = found[3];
        return 0;
    }
    return -1;
}

// fieldID of the domain; false for a field type or polynomial that has no encoding.
bool encodeField(const Domain& d, Der* out) {
    if (d.fieldType == 0) {
        Der content = tlv(kOid, kPrimeField, sizeof kPrimeField);
        append(content, uintDer(d.field.data(), d.field.size()));
        *out = tlv(kSequence, content);
        return true;
    }
    if (d.fieldType != 1 && d.fieldType != 2) return false;
    Der basisOid(kBasisArc, kBasisArc + sizeof kBasisArc);
    Der parameters;
    if (d.fieldType == 1) {
        basisOid.push_back(1);
        // The NULL element 05 00, the one parameter value decodeBinaryField accepts for a normal
        // basis.
        parameters = Der{kNull, 0};
    } else {
        std::int32_t k1 = 0, k2 = 0, k3 = 0;
        if (zi_ec_poly_terms(d.field.data(), static_cast<std::uint32_t>(d.field.size()), &k1, &k2, &k3) != 0) return false;
        if (k2 == 0) {
            basisOid.push_back(2);
            parameters = uintDer(static_cast<std::uint32_t>(k3));
        } else {
            // The exponents go out smallest first, so middle terms 7, 6 and 3 are written as 3, 6,
            // 7.
            basisOid.push_back(3);
            Der terms = uintDer(static_cast<std::uint32_t>(k1));
            append(terms, uintDer(static_cast<std::uint32_t>(k2)));
            append(terms, uintDer(static_cast<std::uint32_t>(k3)));
            parameters = tlv(kSequence, terms);
        }
    }
    // The degree is taken from bits and not from the polynomial, so the two have to agree in d.
    Der c2 = uintDer(static_cast<std::uint32_t>(d.bits));
    append(c2, tlv(kOid, basisOid));
    append(c2, parameters);
    Der content = tlv(kOid, kBinaryField, sizeof kBinaryField);
    append(content, tlv(kSequence, c2));
    *out = tlv(kSequence, content);
    return true;
}

// ECParameters: the named curve's OID when it has one, else the specified domain (no seed).
bool encodeDomain(Z_MEM* mem, const Domain& d, Der* out) {
    ZI_DER_VALUE oid{};
    // An id for which no OID can be had is not a failure: the explicit fields are encoded instead.
    if (d.namedCurve != 0 && zi_ec_curve_oid_from_id(mem, &oid, d.namedCurve) == 0) {
        *out = bytesOf(oid.data, oid.length);
        // The OID's octets came from mem and go back to it once they are copied.
        zi_mem_free(mem, const_cast<std::uint8_t*>(oid.data));
        return true;
    }
    Der fieldId;
    if (!encodeField(d, &fieldId)) return false;
    // The version, 1, which is also the one value decodeDomain accepts.
    Der content = uintDer(1);
    append(content, fieldId);
    Der curve = tlv(kOctetString, d.a);
    append(curve, tlv(kOctetString, d.b));
    append(content, tlv(kSequence, curve));
    append(content, tlv(kOctetString, d.base));
    append(content, uintDer(d.order.data(), d.order.size()));
    append(content, uintDer(d.cofactor.data(), d.cofactor.size()));
    *out = tlv(kSequence, content);
    return true;
}

// ---- the key object ----------------------------------------------------------------------

ZI_STD_PKEY* asKey(Z_PKEY* key) { return reinterpret_cast<ZI_STD_PKEY*>(key); }
bool isEcType(std::int32_t type) { return type == Z_PKEY_EC || type == Z_PKEY_EC_PARAMS; }

int findItem(Z_PKEY* key, std::int32_t id, Z_ITEM** item) {
    return zi_node_tree_find(asKey(key)->items, kClass, id, nullptr, item, 0);
}
int storeBytes(Z_PKEY* key, std::int32_t id, const std::uint8_t* data, std::size_t length) {
    // The item table takes a signed 32-bit length; without this test the cast could turn a large
    // one negative.
    if (length > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    return zi_node_tree_add(asKey(key)->items, kClass, id, kTagBytes, data, static_cast<std::int32_t>(length), kStoreFlags);
}
int storeInteger(Z_PKEY* key, std::int32_t id, std::int32_t value) {
    // The number itself is passed as the length, with no data behind it, and readInteger reads it
    // back from item->length.
    return zi_node_tree_add(asKey(key)->items, kClass, id, kTagInteger, nullptr, value, ZI_ITEM_REPLACE);
}
int readBytes(Z_PKEY* key, std::int32_t id, Der* out) {
    Z_ITEM* item = nullptr;
    const int rc = findItem(key, id, &item);
    if (rc != 0) return rc;
    *out = bytesOf(item->data, static_cast<std::uint32_t>(item->length));
    return 0;
}
int readInteger(Z_PKEY* key, std::int32_t id, std::int32_t* out) {
    Z_ITEM* item = nullptr;
    const int rc = findItem(key, id, &item);
    if (rc == 0) *out = item->length;
    return rc;
}

// The provider's record of a named curve, or null.
const Z_EC_CURVE_RECORD* curveRecord(Z_PKEY* key, std::int32_t id) {
    // Goes from the key through its key context to the library context that holds the provider's
    // curves. A missing link gives null, the same answer as for a curve the provider does not
    // know.
    Z_LIB_CTX* lib = nullptr;
    Z_PKEY_CTX* ctx = asKey(key)->ctx;
    if (ctx == nullptr || ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_LIB_CTX, &lib) != 0 || lib == nullptr) return nullptr;
    const Z_RES_ITEM* item = nullptr;
    if (Z_LIB_CTX_get_resource(lib, ZI_RES_EC_CURVES, id, ZI_EC_CURVE_RECORD_FLAG, nullptr, &item) != 0) return nullptr;
    const Z_EC_CURVE_RECORD* record = nullptr;
    return Z_RES_ITEM_get_data(item, &record) == 0 ? record : nullptr;
}

// Setting 2031: the curve's fields from the provider (when it has the curve), then the id.
int setNamedCurve(Z_PKEY* key, std::int32_t id) {
    // 0 marks explicit fields and kUnknownCurve names no curve, so neither can be set as one.
    if (id == 0 || id == kUnknownCurve) return Z_ERR_BAD_DATA;
    for (std::int32_t item = kFieldType; item <= kCofactor; ++item) {
        // An item may well be absent, so the results are dropped.
        static_cast<void>(zi_node_tree_remove(asKey(key)->items, kClass, item));
    }
    // When the provider has no record the key still gets the id, without the fields 2020 to 2026;
    // compareCurves can match such keys by id.
    if (const Z_EC_CURVE_RECORD* record = curveRecord(key, id)) {
        const Z_EC_CURVE_PART& c = record->curve;
        int rc = storeInteger(key, kFieldType, c.fieldType);
        if (rc == 0) rc = storeInteger(key, kBits, c.bits);
        const ZI_EC_BYTES* strings[] = {&c.field, &c.a, &c.b, &c.base, &c.order, &c.cofactor};
        // The index gives the id: i = 0 is the field info 2021 and i = 5 the cofactor 2026. The
        // loop stops at the first failure.
        for (std::int32_t i = 0; rc == 0 && i < 6; ++i) rc = storeBytes(key, kFieldInfo + i, strings[i]->data, strings[i]->length);
        if (rc == 0 && record->precomputed.length != 0) {
            rc = storeBytes(key, kPrecomputed, record->precomputed.data, record->precomputed.length);
        }
        if (rc != 0) return rc;
    }
    return storeInteger(key, kNamedCurve, id);
}

// The curve of the key as a domain (fields and named-curve id).
int domainOfKey(Z_PKEY* key, Domain* d) {
    // An absent id, field type or bit count is read as 0. An absent string leaves d's member
    // unchanged, so callers pass a fresh Domain.
    int rc = readInteger(key, kNamedCurve, &d->namedCurve);
    if (rc != 0 && rc != Z_ERR_NOT_FOUND) return rc;
    if (rc != 0) d->namedCurve = 0;
    if (readInteger(key, kFieldType, &d->fieldType) != 0) d->fieldType = 0;
    if (readInteger(key, kBits, &d->bits) != 0) d->bits = 0;
    Der* strings[] = {&d->field, &d->a, &d->b, &d->base, &d->order, &d->cofactor};
    for (std::int32_t i = 0; i < 6; ++i) {
        rc = readBytes(key, kFieldInfo + i, strings[i]);
        if (rc != 0 && rc != Z_ERR_NOT_FOUND) return rc;
    }
    return 0;
}

// A decoded curve into the key: the named curve (which loads its fields), else the fields.
int storeDomain(Z_PKEY* key, const Domain& d) {
    if (d.namedCurve != 0) return setNamedCurve(key, d.namedCurve);
    // Writing 0 replaces the id of an earlier named curve, so the key does not go on naming it
    // beside explicit fields.
    int rc = storeInteger(key, kNamedCurve, 0);
    if (rc == 0) rc = storeInteger(key, kFieldType, d.fieldType);
    if (rc == 0) rc = storeInteger(key, kBits, d.bits);
    const Der* strings[] = {&d.field, &d.a, &d.b, &d.base, &d.order, &d.cofactor};
    for (std::int32_t i = 0; rc == 0 && i < 6; ++i) rc = storeBytes(key, kFieldInfo + i, strings[i]->data(), strings[i]->size());
    return rc;
}

// A coordinate cut from the public point: 04, 06 or 07, then x and y of (bits + 7) / 8 octets.
int coordinate(Z_PKEY* key, std::int32_t id, void* out) {
    Z_ITEM* point = nullptr;
    std::int32_t bits = 0;
    if (findItem(key, kPublic, &point) != 0) return Z_ERR_NOT_FOUND;
    if (readInteger(key, kBits, &bits) != 0 || bits <= 0) return Z_ERR_FAILED;
    // 256 bits give 32 octets, so the point must have at least 65: x from octet 1, y from octet
    // 33.
    const auto size = static_cast<std::uint32_t>((bits + 7) / 8);
    const auto length = static_cast<std::uint32_t>(point->length);
    // An empty point fails on its length before its first octet is read. The sum is formed in 64
    // bits so that it cannot wrap for a large size.
    if (length < 1 || (point->data[0] != 0x04 && point->data[0] != 0x06 && point->data[0] != 0x07) ||
        length < 2 * std::uint64_t{size} + 1) {
        return Z_ERR_FAILED;
    }
    const std::uint8_t* start = point->data + 1 + (id == kY ? size : 0);
    // The cut coordinate becomes an item of the key, so out can refer to memory that outlives this
    // call.
    const int rc = storeBytes(key, id, start, size);
    if (rc != 0) return rc;
    Z_ITEM* stored = nullptr;
    if (findItem(key, id, &stored) != 0) return Z_ERR_FAILED;
    *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(stored->length), stored->data};
    return 0;
}

bool pointerItem(std::int32_t id) { return id == kMethod || id == kCallback; }

// Three kinds of answers leave through out: an int32, a raw pointer for items 2037 and 2038, or a
// Z_DATA that refers to the key's own octets. For x, y and the precomputed data, a break in the
// switch means the item exists and is read by the range test below.
int ecGetInfo(Z_PKEY* object, std::int32_t id, void* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    ZI_STD_PKEY* key = asKey(object);
    const bool parameters = key->type == Z_PKEY_EC_PARAMS;
    switch (id) {
    case 2004:
    case 2008:
    case 2009: return Z_ERR_BAD_VALUE;
    case kBits:
    case kFieldType:
    case kNamedCurve: return readInteger(object, id, static_cast<std::int32_t*>(out));
    case kEcSetting: *static_cast<std::int32_t*>(out) = (key->flags & kEcFlag) ? 1 : 0; return 0;
    case kPrecomputed: {
        Z_ITEM* item = nullptr;
        if (findItem(object, id, &item) == 0) break;
        std::int32_t named = 0;
        const int rc = readInteger(object, kNamedCurve, &named);
        if (rc != 0) return rc;
        // Precomputed curve data come with the EC algorithms; until then there are none.
        return Z_ERR_NOT_FOUND;
    }
    case kX:
    case kY: {
        if (parameters) return Z_ERR_BAD_TYPE;
        Z_ITEM* item = nullptr;
        if (findItem(object, id, &item) == 0) break;
        return coordinate(object, id, out);
    }
    default: break;
    }
    if (pointerItem(id)) {
        Z_ITEM* item = nullptr;
        const int rc = findItem(object, id, &item);
        if (rc != 0) return rc;
        // The copy below takes a full pointer, so an item of another size is refused.
        if (item->length != sizeof(void*)) return Z_ERR_BAD_DATA;
        std::memcpy(out, item->data, sizeof(void*));
        return 0;
    }
    if ((id >= kFieldInfo && id <= kPrivate) || id == kPrecomputed || id == kPublicTable ||
        (id >= kKeptFirst && id <= kKeptLast)) {
        if (parameters && (id == kPublic || id == kPrivate)) return Z_ERR_BAD_TYPE;
        Z_ITEM* item = nullptr;
        const int rc = findItem(object, id, &item);
        if (rc != 0) return rc;
        *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(item->length), item->data};
        return 0;
    }
    // Reached for 2034 and 2036, the ids in this span that no branch above takes; Z_PKEY_INFO_MEM
    // goes on to the standard module.
    if (id >= 2020 && id <= 2041 && id != Z_PKEY_INFO_MEM) return Z_ERR_BAD_VALUE;
    // The ids every key answers: the standard module's.
    return zi_pkey_std_key_methods()->getInfo(object, id, out);
}

// Checks depend on the id: items 2037 and 2038 take value itself, null included, while the other
// EC items need the address of an int32 or of a Z_DATA.
int ecSetInfo(Z_PKEY* object, std::int32_t id, void* value) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    ZI_STD_PKEY* key = asKey(object);
    const bool parameters = key->type == Z_PKEY_EC_PARAMS;
    if (id == 2008 || id == 18688) return Z_ERR_BAD_VALUE;
    // Stores the octets of the pointer, not what it points to; ecGetInfo copies them back into a
    // pointer.
    if (pointerItem(id)) return storeBytes(object, id, reinterpret_cast<const std::uint8_t*>(&value), sizeof value);
    if (id == kEcSetting) {
        std::int32_t on = 0;
        if (value == nullptr) return Z_ERR_NULL_ARG;
        std::memcpy(&on, value, sizeof on);
        key->flags = on != 0 ? (key->flags | kEcFlag) : (key->flags & ~kEcFlag);
        return 0;
    }
    if (id == kBits || id == kFieldType || id == kNamedCurve) {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        // Copied with memcpy, so value need not be aligned for an integer.
        std::int32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        // A curve id also replaces the curve's fields, so it cannot be stored as a plain integer.
        return id == kNamedCurve ? setNamedCurve(object, v) : storeInteger(object, id, v);
    }
    if ((id >= kFieldInfo && id <= kPrivate) || id == kPrecomputed || id == kPublicTable ||
        (id >= kKeptFirst && id <= kKeptLast)) {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        if (parameters && id >= kPublic && id <= kPrivate) return Z_ERR_BAD_TYPE;
        const auto* data = static_cast<const Z_DATA*>(value);
        // The two tables may not be empty, while other byte items may be stored with no octets.
        if ((id == kPrecomputed || id == kPublicTable) && data->length == 0) return Z_ERR_BAD_DATA;
        if (data->length != 0 && data->data == nullptr) return Z_ERR_BAD_VALUE;
        return storeBytes(object, id, data->data, data->length);
    }
    if (id >= 2020 && id <= 2041 && id != Z_PKEY_INFO_MEM) return Z_ERR_BAD_VALUE;
    // Envelope, password, filter, attached and application items: as the standard module.
    return zi_pkey_std_key_methods()->setInfo(object, id, value);
}

// Declared ahead because ecMethods lists it, and its body in turn needs ecMethods.
int ecCreate(Z_PKEY_CTX* ctx, const Z_RES_ITEM* item, Z_MEM* mem, std::int32_t type, Z_PKEY** out);

// The callback sees the items in table order, and a nonzero answer stops the walk and is returned
// as it is. An integer item arrives with its number in the length field, so the callback has to
// know by the id which kind it gets.
int ecIterate(Z_PKEY* object, int (*callback)(void*, std::int32_t, const Z_DATA*), void* user) {
    ZI_STD_PKEY* key = asKey(object);
    if (callback == nullptr) return Z_ERR_NULL_ARG;
    if (!isEcType(key->type)) return Z_ERR_NOT_SUPPORTED;
    if (key->items == nullptr) return 0;
    for (std::int32_t i = 0; i < key->items->count; ++i) {
        const Z_ITEM* item = key->items->items[i];
        if (key->type == Z_PKEY_EC_PARAMS && (item->id == kPublic || item->id == kPrivate)) continue;
        const Z_DATA value{static_cast<std::uint32_t>(item->length), item->data};
        if (const int answer = callback(user, item->id, &value); answer != 0) return answer;
    }
    return 0;
}

int compareBytes(const Z_ITEM* a, const Z_ITEM* b) {
    // A difference in length gives 1 and says nothing about order.
    if (a->length != b->length) return 1;
    return a->length == 0 ? 0 : std::memcmp(a->data, b->data, static_cast<std::size_t>(a->length));
}

// Curves are equal when both name the same known curve, or their fields are the same.
int compareCurves(Z_PKEY* a, Z_PKEY* b) {
    // Ids that differ decide at once, and so does one real id shared by both. When an id is
    // missing, or both are 0 or both kUnknownCurve, the field type and the six byte fields have to
    // agree.
    std::int32_t ia = 0, ib = 0;
    const int ra = readInteger(a, kNamedCurve, &ia);
    const int rb = readInteger(b, kNamedCurve, &ib);
    if ((ra != 0 && ra != Z_ERR_NOT_FOUND) || (rb != 0 && rb != Z_ERR_NOT_FOUND)) return 1;
    if (ra == 0 && rb == 0) {
        if (ia != ib) return 1;
        if (ia != 0 && ia != kUnknownCurve) return 0;
    }
    std::int32_t fa = 0, fb = 0;
    // Without a field type on both sides there is nothing to compare, so the curves count as
    // different.
    if (readInteger(a, kFieldType, &fa) != 0 || readInteger(b, kFieldType, &fb) != 0 || fa != fb) return 1;
    for (std::int32_t id = kFieldInfo; id <= kCofactor; ++id) {
        Z_ITEM* x = nullptr;
        Z_ITEM* y = nullptr;
        if (findItem(a, id, &x) != 0 || findItem(b, id, &y) != 0 || x->length != y->length) return 1;
        if (const int c = compareBytes(x, y); c != 0) return std::memcmp(x->data, y->data, static_cast<std::size_t>(x->length));
    }
    return 0;
}

// Zero means equal and a null key comes before a real one. Other results mark a difference and are
// not a reliable order, since several branches simply return 1.
int ecCompare(Z_PKEY* a, Z_PKEY* b) {
    if (a == nullptr) return b != nullptr ? -1 : 0;
    if (b == nullptr) return 1;
    if (asKey(a)->type != asKey(b)->type || !isEcType(asKey(a)->type)) return 1;
    if (const int c = compareCurves(a, b); c != 0) return c;
    if (asKey(a)->type == Z_PKEY_EC_PARAMS) return 0;
    for (std::int32_t id : {static_cast<std::int32_t>(kPublic), static_cast<std::int32_t>(kPrivate)}) {
        Z_ITEM* x = nullptr;
        if (findItem(a, id, &x) != 0) continue;
        Z_ITEM* y = nullptr;
        // Takes the place of an item b does not have; with length 0 it equals just an empty item
        // of a.
        static Z_ITEM empty{};
        if (findItem(b, id, &y) != 0) y = &empty;
        if (x->length != y->length) return 1;
        if (const int c = compareBytes(x, y); c != 0) return std::memcmp(x->data, y->data, static_cast<std::size_t>(x->length));
    }
    return 0;
}

int ecComparePublic(Z_PKEY* a, Z_PKEY* b) {
    if (a == nullptr) return b != nullptr ? -1 : 0;
    if (b == nullptr) return 1;
    if (asKey(a)->type != Z_PKEY_EC || asKey(b)->type != Z_PKEY_EC) return 1;
    if (const int c = compareCurves(a, b); c != 0) return c;
    Z_ITEM* x = nullptr;
    Z_ITEM* y = nullptr;
    // A missing point returns the lookup's nonzero code, which a caller reads as a difference.
    if (const int rc = findItem(a, kPublic, &x); rc != 0) return rc;
    if (const int rc = findItem(b, kPublic, &y); rc != 0) return rc;
    if (x->length != y->length) return 1;
    return x->length == 0 ? 0 : std::memcmp(x->data, y->data, static_cast<std::size_t>(x->length));
}

const Z_PKEY_METHOD& ecMethods() {
    // A function-local static is built on the first call and keeps its address, and that address
    // is what isEcKey tests.
    static const Z_PKEY_METHOD kMethods = {
        ZI_METHOD_HEADER_V1,         ecCreate,
        zi_pkey_std_key_methods()->free,
        ecGetInfo,                   ecSetInfo,
        zi_pkey_std_key_methods()->control,
        zi_pkey_std_key_methods()->copy,
        ecIterate,                   ecCompare,
        ecComparePublic};
    return kMethods;
}

int ecCreate(Z_PKEY_CTX* ctx, const Z_RES_ITEM*, Z_MEM* mem, std::int32_t type, Z_PKEY** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    const int rc = zi_pkey_std_key_methods()->create(ctx, nullptr, mem, type, out);
    if (rc != 0) return rc;
    // These two lines make an EC key of the standard record: the table routes later calls here,
    // and the flag is what item 2032 reports.
    asKey(*out)->method = &ecMethods();
    asKey(*out)->flags |= kEcFlag;
    return 0;
}

bool isEcKey(Z_PKEY* key) { return key != nullptr && key->method == &ecMethods(); }

// ---- encoders ----------------------------------------------------------------------------

// Copies an encoding out: a null buffer measures; a short buffer fails like every EC encoder.
int answer(const Der& der, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (buffer != nullptr) {
        // A short buffer leaves length unwritten; a caller learns the size needed by calling with
        // a null buffer, where size is not looked at.
        if (size < der.size()) return Z_ERR_FAILED;
        std::memcpy(buffer, der.data(), der.size());
    }
    *length = static_cast<std::uint32_t>(der.size());
    return 0;
}

Z_MEM* memOf(Z_PKEY* key) { return asKey(key)->mem; }

bool algorithmIdentifier(Z_PKEY* key, Der* out) {
    Domain d;
    Der parameters;
    // Fails when the key's curve has neither an OID nor fields that can be encoded, and the
    // encoders pass that on as Z_ERR_FAILED.
    if (domainOfKey(key, &d) != 0 || !encodeDomain(memOf(key), d, &parameters)) return false;
    Der content = tlv(kOid, kIdEcPublicKey, sizeof kIdEcPublicKey);
    append(content, parameters);
    *out = tlv(kSequence, content);
    return true;
}

int encodePublic(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (key == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (!isEcKey(key) || asKey(key)->type != Z_PKEY_EC) return Z_ERR_NOT_SUPPORTED;
    // The buffers can throw std::bad_alloc, and callers of this slot expect a code.
    try {
        Der algorithm, point;
        if (!algorithmIdentifier(key, &algorithm) || readBytes(key, kPublic, &point) != 0) return Z_ERR_FAILED;
        // The first octet of a BIT STRING counts the unused bits at its end; a point is whole
        // octets, so it is 0.
        Der bits{0};
        append(bits, point);
        Der content = algorithm;
        append(content, tlv(kBitString, bits));
        return answer(tlv(kSequence, content), size, buffer, length);
    } catch (const std::bad_alloc&) {
        return Z_ERR_FAILED;
    }
}

int encodePrivate(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (key == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (!isEcKey(key)) return Z_ERR_NOT_SUPPORTED;
    // Z_ERR_NOT_FOUND is the one answer that lets the encoding go on. Success has already served
    // the caller, and other codes become Z_ERR_FAILED.
    const int held = zi_pkey_held_pkcs8(key, size, buffer, length);
    if (held != Z_ERR_NOT_FOUND) return held == 0 ? 0 : Z_ERR_FAILED;
    try {
        if (asKey(key)->type == Z_PKEY_EC_PARAMS) {
            // A parameters object has no key to wrap, so its encoding is the bare ECParameters,
            // the same form decodePrivate reads for this type.
            Domain d;
            Der parameters;
            if (domainOfKey(key, &d) != 0 || !encodeDomain(memOf(key), d, &parameters)) return Z_ERR_FAILED;
            return answer(parameters, size, buffer, length);
        }
        Der algorithm, secret, point;
        if (!algorithmIdentifier(key, &algorithm) || readBytes(key, kPrivate, &secret) != 0) return Z_ERR_FAILED;
        // The inner structure: version 1, the private value, and the public point under [1] when
        // the key has one. The curve stands in the algorithm identifier alone, since
        // decodeEcPrivateKey refuses a [0] field.
        Der inner = uintDer(1);
        append(inner, tlv(kOctetString, secret));
        if (readBytes(key, kPublic, &point) == 0) {
            Der bits{0};
            append(bits, point);
            append(inner, tlv(0xA1, tlv(kBitString, bits)));
        }
        // The outer version is 0, which decodePrivate demands.
        Der content = uintDer(0u);
        append(content, algorithm);
        append(content, tlv(kOctetString, tlv(kSequence, inner)));
        return answer(tlv(kSequence, content), size, buffer, length);
    } catch (const std::bad_alloc&) {
        return Z_ERR_FAILED;
    }
}

// ---- decoders ----------------------------------------------------------------------------

// The AlgorithmIdentifier of an EC key: a seven-octet OID and the ECParameters.
bool decodeAlgorithm(const Element& algorithm, Der* oid, Domain* d) {
    if (algorithm.tag != kSequence) return false;
    Children c(algorithm.content, algorithm.length);
    Element type, parameters;
    // Fixing the length here lets callers compare all seven octets without a length test of their
    // own. Which identifier is acceptable is for them to decide.
    if (!c.nextTagged(kOid, &type) || type.length != sizeof kIdEcPublicKey || !c.next(&parameters) || !c.done()) return false;
    std::uint32_t used = 0;
    // The parameters have to be exactly one curve encoding with nothing behind it.
    if (!decodeDomain(parameters.whole, parameters.wholeLength, d, &used) || used != parameters.wholeLength) return false;
    *oid = bytesOf(type.content, type.length);
    return true;
}

int checkDecode(Z_PKEY_CTX* ctx, std::uint32_t length, const std::uint8_t* data, Z_PKEY* key, std::int32_t type,
                bool untypedToo) {
    if (const int rc = zi_pkey_check_decode_args(ctx, length, data, key); rc != 0) return rc;
    const std::int32_t keyType = asKey(key)->type;
    // A key of no type yet (made by the standard module) may become an EC key.
    const bool untyped = untypedToo && keyType == Z_PKEY_ANY && (isEcKey(key) || zi_pkey_is_std(key));
    // The key must be of this module and already have the wanted type, unless the untyped
    // exception holds. decodePrivate asks for that exception; decodePublic does not.
    if (!untyped && (!isEcKey(key) || keyType != type)) return Z_ERR_NOT_SUPPORTED;
    // Tested last, so a key of the wrong kind is reported ahead of empty data.
    return length == 0 ? Z_ERR_BAD_DATA : 0;
}

int finish(Z_PKEY_CTX* ctx, Z_PKEY* key, std::int32_t type, std::uint32_t used, std::uint32_t* consumed) {
    if (zi_pkey_std_finish_decode(ctx, key, type, static_cast<std::int32_t>(used), consumed) != 0) return Z_ERR_FAILED;
    // A key that the standard module made untyped becomes an EC key here; from now on isEcKey
    // accepts it.
    asKey(key)->method = &ecMethods();
    asKey(key)->flags |= kEcFlag;
    return 0;
}

// A failed decode leaves the key with no items.
int fail(Z_PKEY* key) {
    static_cast<void>(zi_pkey_std_reset_items(key));
    return Z_ERR_FAILED;
}

int decodePublic(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                 std::uint32_t* consumed, Z_PKEY* key) {
    if (const int rc = checkDecode(ctx, length, data, key, Z_PKEY_EC, false); rc != 0) return rc;
    if (type != Z_PKEY_EC) return Z_ERR_NOT_SUPPORTED;
    try {
        Element outer, algorithm, bits;
        if (!readElement(data, length, &outer) || outer.tag != kSequence) return fail(key);
        Children c(outer.content, outer.length);
        Der oid;
        Domain d;
        // The BIT STRING must start with 0 unused bits, because the point is taken as whole octets
        // after it. The length test comes first so that an empty string is not read.
        if (!c.next(&algorithm) || !decodeAlgorithm(algorithm, &oid, &d) || !c.nextTagged(kBitString, &bits) ||
            !c.done() || bits.length < 1 || bits.content[0] != 0) {
            return fail(key);
        }
        // Any key algorithm under 1.2.840.10045.2.
        if (std::memcmp(oid.data(), kIdEcPublicKey, sizeof kIdEcPublicKey - 1) != 0) return fail(key);
        // The point is stored without the octet that counts unused bits. Its form is not examined
        // here; coordinate does that when x or y is asked for.
        if (storeDomain(key, d) != 0 || storeBytes(key, kPublic, bits.content + 1, bits.length - 1) != 0) return fail(key);
        // Data may follow the outer element; the length handed to finish ends with that element.
        return finish(ctx, key, Z_PKEY_EC, outer.wholeLength, consumed);
    } catch (const std::bad_alloc&) {
        return fail(key);
    }
}

// ECPrivateKey { 1, privateKey, [1] publicKey }: a [0] parameters field is refused.
bool decodeEcPrivateKey(const std::uint8_t* data, std::uint32_t length, Der* secret, Der* point, bool* hasPoint) {
    Element outer, version, octets, tagged;
    std::uint32_t v = 0;
    // The structure has to fill its octets exactly.
    if (!readElement(data, length, &outer) || outer.tag != kSequence || outer.wholeLength != length) return false;
    Children c(outer.content, outer.length);
    if (!c.next(&version) || !smallOf(version, &v) || v != 1 || !c.nextTagged(kOctetString, &octets)) return false;
    *secret = bytesOf(octets.content, octets.length);
    *hasPoint = false;
    // The public point is optional; without it hasPoint stays false and point is not touched.
    if (c.done()) return true;
    // A1 is the constructed tag of field [1]. It has to be the last element.
    if (!c.next(&tagged) || tagged.tag != 0xA1 || !c.done()) return false;
    Element bits;
    // The field must hold one BIT STRING that fills it, again with 0 unused bits.
    if (!readElement(tagged.content, tagged.length, &bits) || bits.tag != kBitString || bits.wholeLength != tagged.length ||
        bits.length < 1 || bits.content[0] != 0) {
        return false;
    }
    *point = bytesOf(bits.content + 1, bits.length - 1);
    *hasPoint = true;
    return true;
}

int decodePrivate(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                  std::uint32_t* consumed, Z_PKEY** keyAddress) {
    if (keyAddress == nullptr || *keyAddress == nullptr) return Z_ERR_NULL_ARG;
    Z_PKEY* key = *keyAddress;
    if (!isEcType(type)) return Z_ERR_NOT_SUPPORTED;
    // By now type is one of the two EC types; an untyped key is let through as well, and finish
    // passes on the type it was decoded as.
    if (const int rc = checkDecode(ctx, length, data, key, type, true); rc != 0) return rc;
    try {
        if (type == Z_PKEY_EC_PARAMS) {
            // Parameters are a bare curve encoding without any wrapper, so the length consumed is
            // what decodeDomain reports.
            Domain d;
            std::uint32_t used = 0;
            if (!decodeDomain(data, length, &d, &used) || storeDomain(key, d) != 0) return fail(key);
            return finish(ctx, key, type, used, consumed);
        }
        Element outer, version, algorithm, octets;
        std::uint32_t v = 0;
        if (!readElement(data, length, &outer) || outer.tag != kSequence) return fail(key);
        Children c(outer.content, outer.length);
        Der oid, secret, point;
        Domain d;
        bool hasPoint = false;
        // The tests run left to right, each taking the next element: version 0, the algorithm with
        // its curve, then the octets that hold the key.
        if (!c.next(&version) || !smallOf(version, &v) || v != 0 || !c.next(&algorithm) ||
            !decodeAlgorithm(algorithm, &oid, &d) || !c.nextTagged(kOctetString, &octets)) {
            return fail(key);
        }
        std::uint8_t next = 0;
        // The one thing allowed after the key is the attributes field [0], tag A0. It is stepped
        // over and its contents are not kept.
        if (c.peek(&next)) {
            Element attributes;
            if (next != 0xA0 || !c.next(&attributes) || !c.done()) return fail(key);
        }
        // The identifier decides how the inner octets are read. decodeAlgorithm has fixed its
        // length at seven, so both comparisons stay within the constants.
        if (std::memcmp(oid.data(), kIdEcPublicKey, oid.size()) == 0) {
            if (!decodeEcPrivateKey(octets.content, octets.length, &secret, &point, &hasPoint)) return fail(key);
        } else if (std::memcmp(oid.data(), kIdEcPrivateValue, oid.size()) == 0) {
            secret = bytesOf(octets.content, octets.length);
        } else {
            return fail(key);
        }
        // The private value is stored as it was encoded, leading zeros included. The public point
        // is stored only when the encoding had one.
        if (storeDomain(key, d) != 0 || storeBytes(key, kPrivate, secret.data(), secret.size()) != 0 ||
            (hasPoint && storeBytes(key, kPublic, point.data(), point.size()) != 0)) {
            return fail(key);
        }
        return finish(ctx, key, Z_PKEY_EC, outer.wholeLength, consumed);
    } catch (const std::bad_alloc&) {
        return fail(key);
    }
}

// Method 10: does the other key's public point equal this key's?
int match(Z_PKEY* key, Z_PKEY* other, std::int32_t* result) {
    if (key == nullptr || other == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    *result = 0;
    Z_ITEM* theirs = nullptr;
    const int rc = findItem(other, kPublic, &theirs);
    // A key without a point to offer is bad input here, whereas a missing point on this key is
    // passed on as the lookup's own code.
    if (rc == Z_ERR_NOT_FOUND) return Z_ERR_BAD_DATA;
    if (rc != 0) return rc;
    Z_ITEM* mine = nullptr;
    // Without a point of its own the key's would be derived by EC key generation, which the
    // EC algorithms bring; until then the lookup's failure is the answer.
    if (const int own = findItem(key, kPublic, &mine); own != 0) return own;
    *result = compareBytes(mine, theirs) == 0 ? 1 : 0;
    return 0;
}

constexpr std::uint64_t kEcBit = 0x20;
// Contains kEcBit and one bit more. The comparison row below carries kEcBit alone, the other rows
// carry both.
constexpr std::uint64_t kEcTypes = 0x60;
constexpr std::uint64_t kOwnForm = 0x10000;
constexpr std::uint64_t kSpkiForm = 0x80000;

// The cast drops the function's signature, so whoever calls through the slot must cast back to the
// exact type. A changed parameter list would still compile here.
template <typename Fn>
ZI_PKEY_MODULE module(Fn fn) {
    return {nullptr, reinterpret_cast<ZI_SLOT>(fn)};
}
// These objects stand at namespace scope because the resource table keeps their addresses.
const ZI_PKEY_MODULE kEncodePublic = module(encodePublic);
const ZI_PKEY_MODULE kEncodePrivate = module(encodePrivate);
const ZI_PKEY_MODULE kDecodePublic = module(decodePublic);
const ZI_PKEY_MODULE kDecodePrivate = module(decodePrivate);
const ZI_PKEY_MODULE kMatch = module(match);

const Z_RES_ITEM* itemAt(int index) {
    // Each row joins an operation, its form and type bits, and the object that serves it. The
    // table is built on the first call, when ecMethods can supply its address.
    static const Z_RES_ITEM kItems[] = {
        {ZI_RES_PKEY, ZI_PKEY_OP_NEW, kEcTypes, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &ecMethods()},
        {ZI_RES_PKEY, ZI_PKEY_OP_ENCODE_PUBLIC, kOwnForm | kSpkiForm | kEcTypes, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
         &kEncodePublic},
        {ZI_RES_PKEY, ZI_PKEY_OP_ENCODE, kOwnForm | kEcTypes, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kEncodePrivate},
        {ZI_RES_PKEY, ZI_PKEY_OP_DECODE, kOwnForm | kSpkiForm | kEcTypes, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
         &kDecodePublic},
        {ZI_RES_PKEY, ZI_PKEY_OP_DECODE_PRIVATE, kOwnForm | kEcTypes, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
         &kDecodePrivate},
        {ZI_RES_PKEY, ZI_PKEY_OP_COMPARE, kOwnForm | kEcBit, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kMatch},
    };
    // An index outside the table gives null, so a caller can count up from 0 until it meets one.
    return index >= 0 && index < static_cast<int>(std::size(kItems)) ? &kItems[index] : nullptr;
}

}  // namespace

int zi_ec_curve_id_from_oid(const std::uint8_t* oid, std::uint32_t length, std::int32_t* id) {
    if (oid == nullptr || id == nullptr) return 1;
    *id = kUnknownCurve;
    // From here on a failure leaves kUnknownCurve in id, so the caller has a definite value even
    // when the result is 1.
    Z_MEM* mem = nullptr;
    if (zi_mem_get_default(&mem) != 0) return 1;
    // Encodes the OID of one candidate after another and compares it with the wanted one; an id
    // without an OID is passed over. oid must be the whole element with tag and length, as that is
    // the form of the known ones.
    for (std::int32_t candidate = ZI_EC_CURVE_FIRST; candidate <= ZI_EC_CURVE_LAST; ++candidate) {
        ZI_DER_VALUE known{};
        // The one table of curve object identifiers serves both directions.
        if (zi_ec_curve_oid_from_id(mem, &known, candidate) != 0) continue;
        // The length comparison comes first and keeps memcmp within both buffers.
        const bool same = known.length == length && std::memcmp(known.data, oid, length) == 0;
        // Freed before the answer is acted on, so a match does not leave the loop with it still
        // allocated.
        zi_mem_free(mem, const_cast<std::uint8_t*>(known.data));
        if (same) {
            *id = candidate;
            return 0;
        }
    }
    return 1;
}

int zi_ec_poly_terms(const std::uint8_t* polynomial, std::uint32_t length, std::int32_t* k1, std::int32_t* k2,
                     std::int32_t* k3) {
    // An empty polynomial is refused along with null arguments; encodeField comes through here, so
    // a domain without a field fails instead of being encoded.
    if (polynomial == nullptr || length == 0 || k1 == nullptr || k2 == nullptr || k3 == nullptr) return -1;
    return polyTerms(polynomial, length, k1, k2, k3);
}

const Z_RES_ITEM* zi_pkey_ec_item(int index) { return itemAt(index); }

// ---- ECParameters of the EC records, through the module's own codec -----------------------

namespace {

// A null string becomes an empty buffer, whatever its length says.
Der stringOf(const ZI_EC_BYTES& s) { return s.data != nullptr ? bytesOf(s.data, s.length) : Der{}; }

int copyOut(Z_MEM* mem, const Der& from, ZI_EC_BYTES* to) {
    const ZI_EC_BYTES source{from.data(), static_cast<std::uint32_t>(from.size())};
    return zi_mem_item_dup(mem, &source, to);
}

}  // namespace

int zi_ec_params_der_encode(Z_MEM* mem, const Z_EC_DOMAIN* domain, std::uint8_t* buffer, std::uint32_t size,
                            std::uint32_t* length) {
    if (domain == nullptr || length == nullptr) return ZI_EC_ST_NULL;
    const Z_EC_CURVE_PART& c = domain->curve.curve;
    // The curve's own memory context is preferred, and the passed one serves when it has none; one
    // of them has to be there.
    Z_MEM* own = c.mem != nullptr ? c.mem : mem;
    if (own == nullptr) return ZI_EC_ST_NULL;
    try {
        Domain d;
        d.fieldType = c.fieldType;
        d.bits = c.bits;
        d.pointForm = c.pointForm;
        d.namedCurve = domain->namedCurve;
        d.field = stringOf(c.field);
        d.a = stringOf(c.a);
        d.b = stringOf(c.b);
        d.base = stringOf(c.base);
        d.order = stringOf(c.order);
        d.cofactor = stringOf(c.cofactor);
        Der der;
        if (!encodeDomain(own, d, &der)) return ZI_EC_ST_BAD_PARAMETERS;
        if (buffer != nullptr) {
            // length is left unwritten here. To learn the size, call with a null buffer.
            if (size < der.size()) return ZI_EC_ST_TOO_SMALL;
            std::memcpy(buffer, der.data(), der.size());
        }
        *length = static_cast<std::uint32_t>(der.size());
        return 0;
    } catch (const std::bad_alloc&) {
        return ZI_EC_ST_NO_MEMORY;
    }
}

int zi_ec_params_der_decode(Z_MEM* mem, Z_EC_DOMAIN* domain, const std::uint8_t* data, std::uint32_t length,
                            std::uint32_t* used) {
    if (domain == nullptr || data == nullptr || used == nullptr || mem == nullptr) return ZI_EC_ST_NULL;
    try {
        Domain d;
        std::uint32_t whole = 0;
        // Decoded into a local domain first, so a bad encoding leaves the caller's structure as it
        // was.
        if (!decodeDomain(data, length, &d, &whole)) return ZI_EC_ST_BAD_PARAMETERS;
        Z_EC_CURVE_PART& c = domain->curve.curve;
        // The old curve is cleared before new values go in, so nothing of it is left beside the
        // new ones.
        if (int rc = zi_ec_params_clear(mem, &c)) return rc;
        domain->namedCurve = d.namedCurve;
        // For a named curve the id is the whole result: the curve part stays as the clearing left
        // it, and the fields are not looked up here.
        if (d.namedCurve == 0) {
            c.domainForm = 1;
            c.fieldType = d.fieldType;
            c.bits = d.bits;
            c.pointForm = d.pointForm;
            const Der* strings[] = {&d.field, &d.a, &d.b, &d.base, &d.order, &d.cofactor};
            ZI_EC_BYTES* targets[] = {&c.field, &c.a, &c.b, &c.base, &c.order, &c.cofactor};
            for (std::size_t i = 0; i < std::size(strings); ++i) {
                // A failed copy wipes the fields copied so far, so the caller does not get half a
                // curve; used is not written then.
                if (int rc = copyOut(mem, *strings[i], targets[i])) {
                    zi_ec_params_wipe_fields(&c);
                    return rc;
                }
            }
        }
        *used = whole;
        return 0;
    } catch (const std::bad_alloc&) {
        return ZI_EC_ST_NO_MEMORY;
    }
}
