// The curve domain of the EC keys as ECParameters, read through the DER cursor and written
// through the DER builder. A binary field's degree or term above 4096 is refused before
// anything is sized.

#include "keys/ec_domain.h"

#include "asn1/ec_encoding.h"
#include "keys/ec_keys.h"
#include "keys/ec_params.h"

#include <cstring>
#include <iterator>
#include <new>

namespace zi::eckey {
namespace {

// With this cap a reduction polynomial takes at most (4096 + 8) / 8 = 513 bytes, and the degree of
// a normal basis fits the two bytes decodeBinaryField writes for it.
constexpr std::uint32_t kMaxBinaryDegree = 4096;
constexpr std::uint32_t kSpecifiedVersion = 1;
constexpr std::uint8_t kUncompressed = 0x04;
constexpr std::uint8_t kHybrid = 0x06;
constexpr std::uint8_t kHybridOdd = 0x07;
// The octet that follows kBasisArc in a basis OID; decodeBinaryField branches on it and
// encodeField appends it.
enum : std::uint8_t { kNormalBasis = 1, kTrinomialBasis = 2, kPentanomialBasis = 3 };
enum : std::uint8_t { kPrimeFieldKind = 1, kBinaryFieldKind = 2 };

constexpr std::uint8_t kFieldTypeArc[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01};  // 1.2.840.10045.1
constexpr std::uint8_t kPrimeField[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x01};
constexpr std::uint8_t kBinaryField[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x02};
// gnBasis, tpBasis, ppBasis: 1.2.840.10045.1.2.3.1 to .3
constexpr std::uint8_t kBasisArc[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x02, 0x03};

Bytes bytesOf(const std::uint8_t* data, std::uint32_t length) { return Bytes(data, data + length); }

// Counts the significant bits of a big-endian number: zero bytes in front are skipped, then one
// bit comes off for each zero bit above the top set one. {0x00, 0x1F, 0xFF} starts at 16 and loses
// 3, giving 13. An empty or all-zero number gives 0 before number[i] is read, and the shift loop
// ends because that byte is not zero.
std::int32_t bitLength(const Bytes& number) {
    std::size_t i = 0;
    while (i < number.size() && number[i] == 0) ++i;
    if (i == number.size()) return 0;
    std::int32_t bits = static_cast<std::int32_t>((number.size() - i) * 8);
    for (std::uint8_t top = number[i]; (top & 0x80) == 0; top = static_cast<std::uint8_t>(top << 1)) --bits;
    return bits;
}

// The last arc of an OID under `arc` whose content is one octet longer than the arc.
template <std::size_t N>
bool lastArcUnder(const ZiDerElement& oid, const std::uint8_t (&arc)[N], std::uint8_t* last) {
    // The length is tested first, so memcmp stays inside the element and octet N exists. A last
    // arc of 128 or more takes two octets in an OID and therefore does not match.
    if (oid.contentLength != N + 1 || std::memcmp(oid.content, arc, N) != 0) return false;
    *last = oid.content[N];
    return true;
}

// fieldID parameters of a binary field: Characteristic-two { m, basis, parameters }.
bool decodeBinaryField(ZiDerCursor& fieldId, Domain* d) {
    ZiDerElement parameters, basis;
    std::uint32_t degree = 0;
    std::uint8_t kind = 0;
    if (fieldId.expect(ZI_DER_SEQUENCE, &parameters) != 0) return false;
    ZiDerCursor c(parameters);
    // A degree of 0 is refused as well as one above the cap. The octet left in kind then decides
    // which form the rest of the sequence must have.
    if (c.expectUint32(&degree) != 0 || degree == 0 || degree > kMaxBinaryDegree || c.expect(ZI_DER_OID, &basis) != 0 ||
        !lastArcUnder(basis, kBasisArc, &kind)) {
        return false;
    }
    std::uint32_t terms[3] = {};
    std::size_t count = 0;
    if (kind == kNormalBasis) {
        // Normal basis: the parameters are exactly NULL; the field info is m.
        ZiDerElement null;
        if (c.expect(ZI_DER_NULL, &null) != 0 || null.contentLength != 0 || c.finish() != 0) return false;
        d->fieldType = 1;
        // The degree as a big-endian number with no zero byte in front: 233 becomes {0xE9}, 283
        // becomes {0x01, 0x1B}.
        d->field = degree > 0xFF ? Bytes{static_cast<std::uint8_t>(degree >> 8), static_cast<std::uint8_t>(degree)}
                                 : Bytes{static_cast<std::uint8_t>(degree)};
        d->bits = static_cast<std::int32_t>(degree);
        return true;
    }
    if (kind == kTrinomialBasis) {
        if (c.expectUint32(&terms[0]) != 0) return false;
        count = 1;
    } else if (kind == kPentanomialBasis) {
        ZiDerElement pentanomial;
        if (c.expect(ZI_DER_SEQUENCE, &pentanomial) != 0) return false;
        ZiDerCursor p(pentanomial);
        for (auto& term : terms) {
            if (p.expectUint32(&term) != 0) return false;
        }
        if (p.finish() != 0) return false;
        count = 3;
    } else {
        return false;
    }
    if (c.finish() != 0) return false;
    // One bit for each power from x^0 to x^m, highest first, so m + 1 bits rounded up to bytes.
    // For m = 233 that is 30 bytes, and bit 233 lands in byte 30 - 1 - 29 = 0 as 0x02.
    Bytes polynomial((degree + 8) / 8, 0);
    auto setBit = [&](std::uint32_t bit) { polynomial[polynomial.size() - 1 - bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8)); };
    setBit(degree);
    setBit(0);
    for (std::size_t i = 0; i < count; ++i) {
        // A middle term must lie strictly between 0 and m, since those two bits are already set;
        // the upper bound also keeps the index in setBit inside the polynomial.
        if (terms[i] >= degree || terms[i] == 0) return false;
        setBit(terms[i]);
    }
    d->fieldType = 2;
    d->field = std::move(polynomial);
    d->bits = static_cast<std::int32_t>(degree);
    return true;
}

// Reads fieldID and sets the field type, the field and its bit count. A binary field is passed on
// with the same cursor: decodeBinaryField consumes the parameters, and the check that nothing
// follows them in fieldID is made here.
bool decodeField(ZiDerCursor& domain, Domain* d) {
    ZiDerElement fieldId, type;
    std::uint8_t kind = 0;
    if (domain.expect(ZI_DER_SEQUENCE, &fieldId) != 0) return false;
    ZiDerCursor c(fieldId);
    // The field type lies under 1.2.840.10045.1 and is seven octets long.
    if (c.expect(ZI_DER_OID, &type) != 0 || !lastArcUnder(type, kFieldTypeArc, &kind)) return false;
    if (kind == kPrimeFieldKind) {
        const std::uint8_t* p = nullptr;
        std::uint32_t length = 0;
        if (c.expectUnsigned(&p, &length) != 0 || c.finish() != 0 || (length == 1 && p[0] == 0)) return false;
        d->fieldType = 0;
        d->field = bytesOf(p, length);
        d->bits = bitLength(d->field);
        return true;
    }
    return kind == kBinaryFieldKind && decodeBinaryField(c, d) && c.finish() == 0;
}

// Walks the bits from the highest power down, so found is in descending order and found[0] is the
// degree. Three or five set bits with x^0 as the last are accepted, anything else gives -1. For
// x^163 + x^7 + x^6 + x^3 + 1, found is {163, 7, 6, 3, 0}, hence k1 = 3, k2 = 6 and k3 = 7.
int polyTerms(const std::uint8_t* poly, std::uint32_t length, std::int32_t* k1, std::int32_t* k2, std::int32_t* k3) {
    std::int32_t found[5];
    int count = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            if ((poly[i] >> bit) & 1) {
                // A sixth set bit ends the walk before it could be written past the end of found.
                if (count == 5) return -1;
                found[count++] = static_cast<std::int32_t>((length - 1 - i) * 8 + static_cast<std::uint32_t>(bit));
            }
        }
    }
    // The one middle term of a trinomial goes into k3: x^233 + x^74 + 1 gives k3 = 74. A k2 of 0
    // marks this form for encodeField, because in a pentanomial k2 is at least 2.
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
bool encodeField(const Domain& d, ZiDerBuilder* out) {
    ZiDerBuilder fieldId;
    if (d.fieldType == 0) {
        static_cast<void>(out->open(ZI_DER_SEQUENCE, &fieldId));
        static_cast<void>(fieldId.addElement(ZI_DER_OID, kPrimeField, sizeof kPrimeField));
        static_cast<void>(fieldId.addUnsigned(d.field.data(), d.field.size()));
        return zi_der_ok(fieldId.close());  // a failure of any step stays in the status
    }
    if (d.fieldType != 1 && d.fieldType != 2) return false;
    std::uint8_t basisOid[sizeof kBasisArc + 1];
    std::memcpy(basisOid, kBasisArc, sizeof kBasisArc);
    std::int32_t k1 = 0, k2 = 0, k3 = 0;
    if (d.fieldType == 1) {
        basisOid[sizeof kBasisArc] = kNormalBasis;
    } else {
        // The terms are worked out before fieldID is opened, so a polynomial that has no encoding
        // adds nothing to the builder here.
        if (zi_ec_poly_terms(d.field.data(), static_cast<std::uint32_t>(d.field.size()), &k1, &k2, &k3) != 0) return false;
        basisOid[sizeof kBasisArc] = k2 == 0 ? kTrinomialBasis : kPentanomialBasis;
    }
    ZiDerBuilder twoField, terms;
    static_cast<void>(out->open(ZI_DER_SEQUENCE, &fieldId));
    static_cast<void>(fieldId.addElement(ZI_DER_OID, kBinaryField, sizeof kBinaryField));
    static_cast<void>(fieldId.open(ZI_DER_SEQUENCE, &twoField));
    // The degree is taken from bits, as the term search does not return it; bits and field must
    // therefore describe the same field.
    static_cast<void>(twoField.addUint32(static_cast<std::uint32_t>(d.bits)));
    static_cast<void>(twoField.addElement(ZI_DER_OID, basisOid, sizeof basisOid));
    if (d.fieldType == 1) {
        static_cast<void>(twoField.addElement(ZI_DER_NULL, nullptr, 0));
    } else if (k2 == 0) {
        static_cast<void>(twoField.addUint32(static_cast<std::uint32_t>(k3)));
    } else {
        static_cast<void>(twoField.open(ZI_DER_SEQUENCE, &terms));
        // The terms go out in ascending order, as polyTerms delivers them, whatever order they had
        // when the domain was decoded.
        static_cast<void>(terms.addUint32(static_cast<std::uint32_t>(k1)));
        static_cast<void>(terms.addUint32(static_cast<std::uint32_t>(k2)));
        static_cast<void>(terms.addUint32(static_cast<std::uint32_t>(k3)));
        static_cast<void>(terms.close());
    }
    static_cast<void>(twoField.close());
    return zi_der_ok(fieldId.close());
}

}  // namespace

// Accepts either an OID for a named curve or a SEQUENCE for a specified domain. With an OID just
// namedCurve is set and the other members of d stay as they were. After false, d may be partly
// filled and *used may be set, so the caller must drop both.
bool decodeDomain(const std::uint8_t* data, std::uint32_t length, Domain* d, std::uint32_t* used) {
    ZiDerElement outer;
    if (zi_der_read(data, length, &outer) != 0) return false;
    *used = outer.total();
    if (outer.identifier == ZI_DER_OID) {
        std::int32_t id = 0;
        // The lookup compares whole encodings, so it is given the element from its tag octet on,
        // header included, and not the bare content.
        if (zi_ec_curve_id_from_oid(outer.start, outer.total(), &id) != 0) return false;
        d->namedCurve = id;
        return true;
    }
    if (outer.identifier != ZI_DER_SEQUENCE) return false;
    ZiDerCursor c(outer);
    ZiDerElement curveElement, a, b, seed, base;
    const std::uint8_t* n = nullptr;
    const std::uint8_t* h = nullptr;
    std::uint32_t nLength = 0, hLength = 0;
    std::uint32_t version = 0;
    if (c.expectUint32(&version) != 0 || version != kSpecifiedVersion || !decodeField(c, d)) return false;
    if (c.expect(ZI_DER_SEQUENCE, &curveElement) != 0) return false;
    ZiDerCursor curve(curveElement);
    if (curve.expect(ZI_DER_OCTET_STRING, &a) != 0 || curve.expect(ZI_DER_OCTET_STRING, &b) != 0) return false;
    static_cast<void>(curve.nextIs(ZI_DER_BIT_STRING, &seed));  // a seed, when there, is skipped
    if (curve.finish() != 0) return false;
    if (c.expect(ZI_DER_OCTET_STRING, &base) != 0 || base.contentLength == 0) return false;
    const std::uint8_t form = base.content[0];
    // Compressed points, which begin with 0x02 or 0x03, are refused, and so is the single 0x00
    // that stands for the point at infinity.
    if (form != kUncompressed && form != kHybrid && form != kHybridOdd) return false;
    if (c.expectUnsigned(&n, &nLength) != 0) return false;
    // The cofactor may be left out at the end of the sequence; the domain then holds the single
    // byte 0 in its place.
    d->cofactor = Bytes{0};
    if (!c.atEnd()) {
        if (c.expectUnsigned(&h, &hLength) != 0 || c.finish() != 0) return false;
        d->cofactor = bytesOf(h, hLength);
    }
    d->a = bytesOf(a.content, a.contentLength);
    d->b = bytesOf(b.content, b.contentLength);
    d->base = bytesOf(base.content, base.contentLength);
    d->order = bytesOf(n, nLength);
    d->pointForm = form != kUncompressed ? 1 : 0;
    d->namedCurve = 0;
    return true;
}

// When the curve id has an OID, that OID is the whole output and the other members of d are not
// read. With an id of 0, or one the table has no OID for, the explicit form is built, which needs
// the field, curve, base, order and cofactor filled in.
bool encodeDomain(Z_MEM* mem, const Domain& d, ZiDerBuilder* out) {
    ZI_DER_VALUE oid{};
    if (d.namedCurve != 0 && zi_ec_curve_oid_from_id(mem, &oid, d.namedCurve) == 0) {
        // The table's value is already a complete element, so it is appended as raw bytes. The
        // result is kept in a variable so that the value can be freed whether or not the append
        // worked.
        const bool added = zi_der_ok(out->addBytes(oid.data, oid.length));
        zi_mem_free(mem, const_cast<std::uint8_t*>(oid.data));
        return added;
    }
    ZiDerBuilder specified, curve;
    if (!zi_der_ok(out->open(ZI_DER_SEQUENCE, &specified))) return false;
    static_cast<void>(specified.addUint32(kSpecifiedVersion));
    if (!encodeField(d, &specified)) return false;
    static_cast<void>(specified.open(ZI_DER_SEQUENCE, &curve));
    static_cast<void>(curve.addElement(ZI_DER_OCTET_STRING, d.a.data(), d.a.size()));
    static_cast<void>(curve.addElement(ZI_DER_OCTET_STRING, d.b.data(), d.b.size()));
    static_cast<void>(curve.close());
    static_cast<void>(specified.addElement(ZI_DER_OCTET_STRING, d.base.data(), d.base.size()));
    static_cast<void>(specified.addUnsigned(d.order.data(), d.order.size()));
    static_cast<void>(specified.addUnsigned(d.cofactor.data(), d.cofactor.size()));
    return zi_der_ok(specified.close());
}

}  // namespace zi::eckey

using zi::eckey::Bytes;
using zi::eckey::Domain;

// Turns the id-to-OID lookup round by trying the ids of the range one after another. The input is
// the whole encoded OID. Once the pointers are checked, *id holds kUnknownCurve, so a return of 1
// from there on leaves 12203 in it.
int zi_ec_curve_id_from_oid(const std::uint8_t* oid, std::uint32_t length, std::int32_t* id) {
    if (oid == nullptr || id == nullptr) return 1;
    *id = zi::eckey::kUnknownCurve;
    Z_MEM* mem = nullptr;
    if (zi_mem_get_default(&mem) != 0) return 1;
    for (std::int32_t candidate = ZI_EC_CURVE_FIRST; candidate <= ZI_EC_CURVE_LAST; ++candidate) {
        ZI_DER_VALUE known{};
        // The one table of curve object identifiers serves both directions.
        if (zi_ec_curve_oid_from_id(mem, &known, candidate) != 0) continue;
        // Equal lengths are required before memcmp, which keeps it inside both buffers. The
        // looked-up value is freed before the result is acted on, so a match and a mismatch both
        // release it.
        const bool same = known.length == length && std::memcmp(known.data, oid, length) == 0;
        zi_mem_free(mem, const_cast<std::uint8_t*>(known.data));
        if (same) {
            *id = candidate;
            return 0;
        }
    }
    return 1;
}

// The checked entry to polyTerms for callers outside this namespace. The three outputs are written
// just when it returns 0.
int zi_ec_poly_terms(const std::uint8_t* polynomial, std::uint32_t length, std::int32_t* k1, std::int32_t* k2,
                     std::int32_t* k3) {
    if (polynomial == nullptr || length == 0 || k1 == nullptr || k2 == nullptr || k3 == nullptr) return -1;
    return zi::eckey::polyTerms(polynomial, length, k1, k2, k3);
}

// ---- ECParameters of the EC records, through the module's own codec -----------------------

namespace {

// A null pointer counts as an empty string, whatever length stands beside it.
Bytes stringOf(const ZI_EC_BYTES& s) { return s.data != nullptr ? Bytes(s.data, s.data + s.length) : Bytes{}; }

// The record needs bytes of its own from mem, because the Domain they come from is gone when the
// decoder returns.
[[nodiscard]] int copyOut(Z_MEM* mem, const Bytes& from, ZI_EC_BYTES* to) {
    const ZI_EC_BYTES source{from.data(), static_cast<std::uint32_t>(from.size())};
    return zi_mem_item_dup(mem, &source, to);
}

}  // namespace

// Copies the record into a Domain and encodes that. A null buffer measures, so a caller can ask
// for the length first and then call again with room for it; a buffer that is too small gives
// ZI_EC_ST_TOO_SMALL and leaves *length unchanged.
int zi_ec_params_der_encode(Z_MEM* mem, const Z_EC_DOMAIN* domain, std::uint8_t* buffer, std::uint32_t size,
                            std::uint32_t* length) {
    if (domain == nullptr || length == nullptr) return ZI_EC_ST_NULL;
    const Z_EC_CURVE_PART& c = domain->curve.curve;
    // The record's own memory context comes before the argument, and the call fails when both are
    // null.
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
        ZiDerBuilder builder;
        Bytes der;
        if (!zi::eckey::encodeDomain(own, d, &builder) || !zi_der_ok(builder.finish(&der))) return ZI_EC_ST_BAD_PARAMETERS;
        if (buffer != nullptr) {
            if (size < der.size()) return ZI_EC_ST_TOO_SMALL;
            std::memcpy(buffer, der.data(), der.size());
        }
        *length = static_cast<std::uint32_t>(der.size());
        return 0;
    } catch (const std::bad_alloc&) {
        return ZI_EC_ST_NO_MEMORY;
    }
}

// Parses into a local Domain first, so data that is refused leaves the caller's record as it was.
// More bytes may follow the ECParameters: their own length goes into *used, which is written on
// success alone.
int zi_ec_params_der_decode(Z_MEM* mem, Z_EC_DOMAIN* domain, const std::uint8_t* data, std::uint32_t length,
                            std::uint32_t* used) {
    if (domain == nullptr || data == nullptr || used == nullptr || mem == nullptr) return ZI_EC_ST_NULL;
    try {
        Domain d;
        std::uint32_t whole = 0;
        if (!zi::eckey::decodeDomain(data, length, &d, &whole)) return ZI_EC_ST_BAD_PARAMETERS;
        Z_EC_CURVE_PART& c = domain->curve.curve;
        if (int rc = zi_ec_params_clear(mem, &c)) return rc;
        domain->namedCurve = d.namedCurve;
        // For a named curve the id is all that is stored; the strings stay as zi_ec_params_clear
        // left them.
        if (d.namedCurve == 0) {
            c.domainForm = 1;
            c.fieldType = d.fieldType;
            c.bits = d.bits;
            c.pointForm = d.pointForm;
            // The two arrays are paired by position, so a new string must go into both at the same
            // place. When one copy fails, the fields are wiped before the error is returned.
            const Bytes* strings[] = {&d.field, &d.a, &d.b, &d.base, &d.order, &d.cofactor};
            ZI_EC_BYTES* targets[] = {&c.field, &c.a, &c.b, &c.base, &c.order, &c.cofactor};
            for (std::size_t i = 0; i < std::size(strings); ++i) {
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
