// Octet encodings of points, the checked decoding of outside points and the recovery of y.

#include "kernel/ecp/ecp_octets.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/sha/digest_bytes.h"
#include "kernel/word/word.h"
#include "kernel/mpa/mpa_sqrt.h"

#include <cstring>

namespace zi::ecp {
namespace {

// Moves points between three shapes: the Jacobian form used for arithmetic, octet strings, and
// Z_ECP_POINT records holding plain numbers. Output first brings the point to affine coordinates,
// then takes each coordinate out of field form. Input runs the other way and tests range and curve
// membership before a JPoint is written, with decompressY supplying y when only x and a parity
// were sent. The order test n Q = infinity is not part of decoding; publicPointCheck does it as a
// separate step.
constexpr std::uint8_t kCompressedEven = 0x02;
constexpr std::uint8_t kCompressedOdd = 0x03;
constexpr std::uint8_t kUncompressed = 0x04;
constexpr std::uint8_t kHybridEven = 0x06;
constexpr std::uint8_t kHybridOdd = 0x07;
constexpr ZiStatus kNoMemory{16};

// A coordinate (field form) as fieldBytes big-endian bytes, and its parity.
int writeCoordinate(const Curve& c, const std::uint64_t* v, std::uint8_t* out) {
    std::uint64_t plain[kMaxFieldWords];
    // The bytes and the parity must come from the plain value: the low bit of a Montgomery form
    // says nothing about whether the number is odd.
    fieldOut(c.f, v, plain);
    for (int i = 0; i < c.fieldBytes; ++i) {
        const int byte = c.fieldBytes - 1 - i;
        // Words are least significant first, the output most significant first. With fieldBytes =
        // 66, out[0] is byte 65, taken from plain[8] >> 8, and out[65] is the low byte of
        // plain[0].
        out[i] = static_cast<std::uint8_t>(plain[byte / 8] >> (8 * (byte % 8)));
    }
    return static_cast<int>(plain[0] & 1);
}

int parityOf(const Curve& c, const std::uint64_t* v) {
    std::uint64_t plain[kMaxFieldWords];
    fieldOut(c.f, v, plain);
    return static_cast<int>(plain[0] & 1);
}

}  // namespace

bool coordinateFromBytes(const Curve& c, const std::uint8_t* in, std::uint64_t* v) {
    // Keeps the loads below within the field's words, so that the comparison with p sees every
    // byte read.
    if (c.fieldBytes > 8 * c.f.words) return false;
    // Whole words from the end, the least significant first; the leading bytes of a short top
    // word one by one (tables read every coordinate of every stored point this way).
    std::uint64_t plain[kMaxFieldWords] = {};
    // With 66 bytes, eight loads run from in + 58 down to in + 2 and fill plain[0..7]; then rest =
    // 2 and in[0], in[1] form plain[8]. With 32 bytes, four loads leave nothing for the second
    // loop.
    int rest = c.fieldBytes, w = 0;
    for (; rest >= 8; rest -= 8, ++w) plain[w] = zi_digest_bytes::load_be64(in + rest - 8);
    for (int i = 0; i < rest; ++i) plain[w] = (plain[w] << 8) | in[i];
    // A value of p or more is refused, not reduced, so a coordinate has just one accepted
    // encoding.
    if (zi_word_cmp(plain, c.f.p, c.f.words) >= 0) return false;
    fieldIn(c.f, plain, v);
    return true;
}

ZiStatus pointToOctets(const Curve& c, const JPoint& p, PointForm form, std::uint8_t* buffer, std::size_t capacity,
                       std::size_t* outLength) {
    Element x, y;
    if (!pointToAffine(c, p, x, y)) return ZI_ECP_ST_INFINITY;
    const std::size_t n = static_cast<std::size_t>(c.fieldBytes);
    const std::size_t size = form == PointForm::Compressed ? 1 + n : 1 + 2 * n;
    // Tested before the first write, so a refusal leaves both buffer and outLength untouched. With
    // 32-byte coordinates the sizes are 33 and 65.
    if (capacity < size) return ZI_ECP_ST_BUFFER_TOO_SMALL;
    writeCoordinate(c, x, buffer + 1);
    const int parity = parityOf(c, y);
    switch (form) {
    case PointForm::Compressed: buffer[0] = static_cast<std::uint8_t>(kCompressedEven + parity); break;
    case PointForm::Uncompressed: buffer[0] = kUncompressed; break;
    case PointForm::Hybrid: buffer[0] = static_cast<std::uint8_t>(kHybridEven + parity); break;
    }
    if (form != PointForm::Compressed) writeCoordinate(c, y, buffer + 1 + n);
    *outLength = size;
    return ZI_ST_OK;
}

ZiStatus decompressY(Z_MEM* mem, const Curve& c, const std::uint64_t* x, int parity, std::uint64_t* y) {
    Element rhs, t;
    // Builds x^3 + ax + b in field form; rhs is kept unchanged to the end because the root is
    // checked against it.
    fieldSqr(c.f, x, rhs);
    fieldMul(c.f, rhs, x, rhs);
    fieldMul(c.f, c.a, x, t);
    fieldAdd(c.f, rhs, t, rhs);
    fieldAdd(c.f, rhs, c.b, rhs);
    Z_MPA_INT r{}, prime{}, s{};
    // All three are initialised before anything can fail, so the single exit below can free them
    // on every path.
    zi_mpa_init(mem, &r);
    zi_mpa_init(mem, &prime);
    zi_mpa_init(mem, &s);
    // The root routine works on plain numbers, so rhs leaves field form here and the root
    // re-enters it through fieldFromNumber.
    ZiStatus st = fieldToNumber(c.f, rhs, &r);
    if (st == ZI_ST_OK) st = zi_mpa_ensure_words(c.f.words, &prime);
    if (st == ZI_ST_OK) {
        std::memcpy(prime.words, c.f.p, sizeof(std::uint64_t) * static_cast<std::size_t>(c.f.words));
        prime.length = c.f.words;
        st = zi_mpa_sqrt_mod(&r, &prime, &s);
    }
    if (st == ZI_ST_OK) st = fieldFromNumber(c.f, &s, y);
    if (st == ZI_ST_OK) {
        // The root must square back: a non-residue has none, whatever the root routine says.
        fieldSqr(c.f, y, t);
        // The roots are y and p - y; as p is odd, a nonzero y and its negative differ in parity.
        // For p = 23, the roots 7 and 16 show this, so one negation reaches the requested one.
        if (!fieldEqual(c.f, t, rhs)) st = ZI_ECP_ST_INVALID_POINT;
        else if (parityOf(c, y) != parity) fieldNeg(c.f, y, y);
    }
    zi_mpa_free(&r);
    zi_mpa_free(&prime);
    zi_mpa_free(&s);
    if (st == ZI_ST_OK || st == ZI_MPA_ST_NO_MEMORY) return st;
    return st == ZI_MPA_ST_BAD_MODULUS ? ZI_ECP_ST_BAD_MODULUS : ZI_ECP_ST_INVALID_POINT;
}

ZiStatus pointFromOctets(Z_MEM* mem, const Curve& c, const std::uint8_t* bytes, std::size_t length, JPoint* p) {
    const std::size_t n = static_cast<std::size_t>(c.fieldBytes);
    if (bytes == nullptr || length == 0) return ZI_ECP_ST_INVALID_POINT;
    const std::uint8_t prefix = bytes[0];
    Element x, y;
    if (prefix == kCompressedEven || prefix == kCompressedOdd) {
        // The length is tested first, so the coordinate read stays inside the input.
        if (length != 1 + n || !coordinateFromBytes(c, bytes + 1, x)) return ZI_ECP_ST_INVALID_POINT;
        // No pointOnCurve call is needed on this path: decompressY succeeds only when y squares to
        // the curve's right-hand side.
        const ZiStatus st = decompressY(mem, c, x, prefix - kCompressedEven, y);
        if (st != ZI_ST_OK) return st == ZI_MPA_ST_NO_MEMORY ? st : ZI_ECP_ST_INVALID_POINT;
        pointFromAffine(c, x, y, p);
        return ZI_ST_OK;
    }
    if (prefix != kUncompressed && prefix != kHybridEven && prefix != kHybridOdd) return ZI_ECP_ST_INVALID_POINT;
    if (length != 1 + 2 * n) return ZI_ECP_ST_INVALID_POINT;
    if (!coordinateFromBytes(c, bytes + 1, x) || !coordinateFromBytes(c, bytes + 1 + n, y))
        return ZI_ECP_ST_INVALID_POINT;
    // Prefix 0x06 expects parity 0 and 0x07 parity 1; a hybrid encoding whose prefix disagrees
    // with its own y is refused.
    if (prefix != kUncompressed && parityOf(c, y) != prefix - kHybridEven) return ZI_ECP_ST_INVALID_POINT;
    if (!pointOnCurve(c, x, y)) return ZI_ECP_ST_INVALID_POINT;
    pointFromAffine(c, x, y, p);
    return ZI_ST_OK;
}

ZiStatus publicPointCheck(const Curve& c, const JPoint& q) {
    Element x, y;
    // Infinity must be excluded here, since it would pass the n Q test below trivially.
    if (!pointToAffine(c, q, x, y) || !pointOnCurve(c, x, y)) return ZI_ECP_ST_INVALID_POINT;
    std::uint8_t order[kMaxOrderWords * 8];
    const int bytes = (c.orderBits + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        const int byte = bytes - 1 - i;
        order[i] = static_cast<std::uint8_t>(c.n[byte / 8] >> (8 * (byte % 8)));
    }
    // n Q straight, without reducing n modulo itself.
    JPoint acc;
    pointSetInfinity(&acc);
    for (int i = 0; i < bytes; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            // Double-and-add from the top bit; leading zero bits merely double infinity. For n = 5
            // (binary 101), acc goes Q, 2Q, 4Q, 5Q. With an odd n and a valid Q, the last addition
            // meets acc = -Q, so pointAdd has to yield infinity for opposite points.
            pointDouble(c, acc, &acc);
            if ((order[i] >> bit) & 1) pointAdd(c, acc, q, &acc);
        }
    return pointIsInfinity(c, acc) ? ZI_ST_OK : ZI_ECP_ST_INVALID_POINT;
}

ZiStatus pointNew(Z_MEM* mem, Z_ECP_POINT** out) {
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(Z_ECP_POINT), &block) != 0 || block == nullptr) return kNoMemory;
    auto* p = static_cast<Z_ECP_POINT*>(block);
    // The record remembers its allocator because pointFree receives only the pointer.
    p->memory = mem;
    zi_mpa_init(mem, &p->x);
    zi_mpa_init(mem, &p->y);
    *out = p;
    return ZI_ST_OK;
}

void pointFree(Z_ECP_POINT* p) {
    if (p == nullptr) return;
    // The coordinates go first, as their Z_MPA_INT headers live inside the block that is wiped and
    // released last.
    zi_mpa_free(&p->x);
    zi_mpa_free(&p->y);
    zi_mem_free_wipe(p->memory, p, sizeof *p);
}

ZiStatus pointToRecord(const Curve& c, const JPoint& p, Z_ECP_POINT* r) {
    Element x, y;
    if (!pointToAffine(c, p, x, y)) {
        // Only the flag is set; x and y keep their earlier contents, so readers must look at
        // infinity first.
        r->infinity = 1;
        return ZI_ST_OK;
    }
    ZiStatus st = fieldToNumber(c.f, x, &r->x);
    if (st == ZI_ST_OK) st = fieldToNumber(c.f, y, &r->y);
    // The flag is cleared only after both conversions succeed. On failure it keeps its old value,
    // though x may already be replaced.
    if (st == ZI_ST_OK) r->infinity = 0;
    return st;
}

ZiStatus pointFromRecord(const Curve& c, const Z_ECP_POINT& r, JPoint* p) {
    if (r.infinity != 0) {
        pointSetInfinity(p);
        return ZI_ST_OK;
    }
    Element x, y;
    ZiStatus st = fieldFromNumber(c.f, &r.x, x);
    if (st == ZI_ST_OK) st = fieldFromNumber(c.f, &r.y, y);
    // p is written only when both coordinates have converted. The curve equation is not tested
    // here; publicPointCheck does that on the resulting point.
    if (st == ZI_ST_OK) pointFromAffine(c, x, y, p);
    return st;
}

}  // namespace zi::ecp
