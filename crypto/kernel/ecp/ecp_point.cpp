// Jacobian point arithmetic and the two scalar multiplications.

#include "kernel/ecp/ecp_point.h"

#include "base/secure_mem.h"
#include "kernel/ecp/ecp_comb.h"
#include "kernel/ecp/ecp_p256.h"
#include "kernel/ecp/ecp_p521.h"
#include "kernel/word/word.h"

#include <cstring>
#include <string>

namespace zi::ecp {
namespace {

constexpr int kWordBits = 64;

const CurveParams kNamedCurves[] = {
    {"P-192", "fffffffffffffffffffffffffffffffeffffffffffffffff", "fffffffffffffffffffffffffffffffefffffffffffffffc",
     "64210519e59c80e70fa7e9ab72243049feb8deecc146b9b1", "188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012",
     "7192b95ffc8da78631011ed6b24cdd573f977a11e794811", "ffffffffffffffffffffffff99def836146bc9b1b4d22831"},
    {"P-224", "ffffffffffffffffffffffffffffffff000000000000000000000001",
     "fffffffffffffffffffffffffffffffefffffffffffffffffffffffe",
     "b4050a850c04b3abf54132565044b0b7d7bfd8ba270b39432355ffb4",
     "b70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21",
     "bd376388b5f723fb4c22dfe6cd4375a05a07476444d5819985007e34",
     "ffffffffffffffffffffffffffff16a2e0b8f03e13dd29455c5c2a3d"},
    {"P-256", "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
     "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc",
     "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
     "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
     "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
     "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"},
    {"P-384", "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff",
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000fffffffc",
     "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef",
     "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
     "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f",
     "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973"},
    {"P-521",
     "1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffff",
     "1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "fffffffffffffffffc",
     "51953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652c0bd3bb1bf073573df883d2c34f"
     "1ef451fd46b503f00",
     "c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3c1856a429"
     "bf97e7e31c2e5bd66",
     "11839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353c7086a272c2"
     "4088be94769fd16650",
     "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47"
     "aebb6fb71e91386409"},
};

// A number from hexadecimal text.
ZiStatus numberOfHex(const char* hex, Z_MPA_INT* a) {
    std::string digits(hex);
    if (digits.size() % 2 != 0) digits = "0" + digits;
    std::uint8_t bytes[2 * kMaxOrderWords * 8];
    const std::size_t count = digits.size() / 2;
    if (count == 0 || count > sizeof bytes) return ZI_MPA_ST_TOO_WIDE;
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
    return zi_mpa_from_bytes(bytes, static_cast<std::uint32_t>(count), a);
}

ZiStatus elementOfHex(const Curve& c, const char* hex, Z_MPA_INT* scratch, std::uint64_t* x) {
    ZiStatus st = numberOfHex(hex, scratch);
    if (st == ZI_ST_OK) st = fieldFromNumber(c.f, scratch, x);
    return st;
}

int bitLength(const std::uint64_t* w, int words) {
    for (int i = words - 1; i >= 0; --i)
        if (w[i] != 0) return i * kWordBits + kWordBits - __builtin_clzll(w[i]);
    return 0;
}

// All ones when x is zero, else zero, without a branch.
std::uint64_t zeroMask(const Field& f, const std::uint64_t* x) {
    std::uint64_t any = 0;
    for (int i = 0; i < f.words; ++i) any |= x[i];
    return ((any | (0 - any)) >> 63) - 1;
}

// r = a when `take` is 1, unchanged when 0, by mask (in line: the table scans call it for
// every entry of every window).
void pointSelect(const Field& f, std::uint64_t take, const JPoint& a, JPoint* r) {
    const std::uint64_t mask = 0 - take;
    for (int i = 0; i < f.words; ++i) {
        r->x[i] = (a.x[i] & mask) | (r->x[i] & ~mask);
        r->y[i] = (a.y[i] & mask) | (r->y[i] & ~mask);
        r->z[i] = (a.z[i] & mask) | (r->z[i] & ~mask);
    }
}

// Two words at a time: the compiler's generic vectors (plain SSE2 on x86-64, its base).
using WordPair = std::uint64_t __attribute__((vector_size(16)));
constexpr int kPairsInElement = kMaxFieldWords / 2;  // 4 pairs and the ninth word
constexpr int kCoordinates = 3;
static_assert(kMaxFieldWords == 2 * kPairsInElement + 1);

// pick = table[digit - 1] of kBoothEntries points of nine-word coordinates (P-521's limbs),
// or the point at infinity (zero words) for digit 0: every entry is read whole, masked with all
// ones for the wanted one and zero for the others, and the masked words are joined by OR (at
// most one entry passes), two words at a time in registers that hold the pick until the end.
void tableReadNine(const JPoint* table, std::uint64_t digit, JPoint* pick) {
    WordPair pairs[kCoordinates][kPairsInElement] = {};
    std::uint64_t last[kCoordinates] = {};
    for (int i = 0; i < kBoothEntries; ++i) {
        const std::uint64_t diff = static_cast<std::uint64_t>(i + 1) ^ digit;
        const std::uint64_t mask = ((diff | (0 - diff)) >> 63) - 1;
        const WordPair masks = {mask, mask};
        const std::uint64_t* coordinates[kCoordinates] = {table[i].x, table[i].y, table[i].z};
#pragma GCC unroll 3
        for (int c = 0; c < kCoordinates; ++c) {
#pragma GCC unroll 4
            for (int j = 0; j < kPairsInElement; ++j) {
                WordPair words;
                std::memcpy(&words, coordinates[c] + 2 * j, sizeof words);
                pairs[c][j] |= words & masks;
            }
            last[c] |= coordinates[c][kMaxFieldWords - 1] & mask;
        }
    }
    *pick = JPoint{};
    std::uint64_t* out[kCoordinates] = {pick->x, pick->y, pick->z};
    for (int c = 0; c < kCoordinates; ++c) {
        std::memcpy(out[c], pairs[c], sizeof pairs[c]);
        out[c][kMaxFieldWords - 1] = last[c];
    }
    zi_mem_wipe(pairs, sizeof pairs);
    zi_mem_wipe(last, sizeof last);
}

// pick = table[digit - 1], or the point at infinity for digit 0, reading every entry.
void tableRead(const Field& f, const JPoint* table, std::uint64_t digit, JPoint* pick) {
    if (f.words == kMaxFieldWords) {
        tableReadNine(table, digit, pick);
        return;
    }
    pointSetInfinity(pick);
    for (int i = 0; i < kBoothEntries; ++i) {
        const std::uint64_t diff = static_cast<std::uint64_t>(i + 1) ^ digit;
        pointSelect(f, ((diff | (0 - diff)) >> 63) ^ 1, table[i], pick);
    }
}

// r = K a (K = 3, 4 or 8) by sums, for the fields with no kernel of their own: a doubling and
// a sum for 3a, doublings for 4a and 8a. r may alias a.
template <int K, class F>
__attribute__((always_inline)) inline void timesByAdding(const F& f, const std::uint64_t* a, std::uint64_t* r) {
    static_assert(K == 3 || K == 4 || K == 8);
    if constexpr (K == 3) {
        Element twice;
        f.add(a, a, twice);
        f.add(a, twice, r);
    } else {
        f.add(a, a, r);
        for (int k = 2; k < K; k *= 2) f.add(r, r, r);
    }
}

// The field operations the point formulas run on: the field's own calls on any curve, or
// P-256's or P-521's in line (the same values; the formulas below are written once for all).
struct AnyField {
    const Field& f;
    void mul(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) const { fieldMul(f, a, b, r); }
    void sqr(const std::uint64_t* a, std::uint64_t* r) const { fieldSqr(f, a, r); }
    void add(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) const { fieldAdd(f, a, b, r); }
    void sub(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) const { fieldSub(f, a, b, r); }
    void copy(const std::uint64_t* a, std::uint64_t* r) const { fieldCopy(f, a, r); }
    template <int K>
    void times(const std::uint64_t* a, std::uint64_t* r) const {
        timesByAdding<K>(*this, a, r);
    }
};

struct P256Field {
    __attribute__((always_inline)) void mul(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) const {
        p256::mulMod(a, b, r);
    }
    __attribute__((always_inline)) void sqr(const std::uint64_t* a, std::uint64_t* r) const { p256::sqrMod(a, r); }
    __attribute__((always_inline)) void add(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) const {
        p256::addMod(a, b, r);
    }
    __attribute__((always_inline)) void sub(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) const {
        p256::subMod(a, b, r);
    }
    __attribute__((always_inline)) void copy(const std::uint64_t* a, std::uint64_t* r) const {
#pragma GCC unroll 4
        for (int i = 0; i < kP256Words; ++i) r[i] = a[i];
    }
    template <int K>
    __attribute__((always_inline)) void times(const std::uint64_t* a, std::uint64_t* r) const {
        timesByAdding<K>(*this, a, r);
    }
};

// P-521's product and square, one copy each: the 81 products of the limb kernels written out
// at every step of the formulas would leave the instruction cache too small for them.
__attribute__((noinline)) void p521Mul(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) {
    p521::mulLimbs(a, b, r);
}

__attribute__((noinline)) void p521Sqr(const std::uint64_t* a, std::uint64_t* r) { p521::sqrLimbs(a, r); }

// P-521's limb form (FieldKind::P521): the limb kernels, each of which wipes its own
// temporaries, as the field's calls do; the sums and differences in line.
struct P521Field {
    __attribute__((always_inline)) void mul(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) const {
        p521Mul(a, b, r);
    }
    __attribute__((always_inline)) void sqr(const std::uint64_t* a, std::uint64_t* r) const { p521Sqr(a, r); }
    // The formulas double by adding a value to itself: that sum needs no look for p (the
    // operands' addresses, never their values, choose).
    __attribute__((always_inline)) void add(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) const {
        if (a == b) p521::doubleLimbs(a, r);
        else p521::addLimbs(a, b, r);
    }
    __attribute__((always_inline)) void sub(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* r) const {
        p521::subLimbs(a, b, r);
    }
    __attribute__((always_inline)) void copy(const std::uint64_t* a, std::uint64_t* r) const {
#pragma GCC unroll 9
        for (int i = 0; i < p521::kLimbs; ++i) r[i] = a[i];
    }
    // One pass and one carry, where sums would carry at every step.
    template <int K>
    __attribute__((always_inline)) void times(const std::uint64_t* a, std::uint64_t* r) const {
        p521::timesLimbs<K>(a, r);
    }
};

// Runs `body` with the curve's field operations: P-256's or P-521's in line, else the field's
// calls.
template <class Body>
__attribute__((always_inline)) inline void withField(const Curve& c, Body body) {
    if (c.f.kind == FieldKind::P256Montgomery) body(P256Field{});
    else if (c.f.kind == FieldKind::P521) body(P521Field{});
    else body(AnyField{c.f});
}

// X3 = R^2 - H^3 - 2 U1 H^2 and Y3 = R (U1 H^2 - X3) - S1 H^3, the sum's coordinates but Z.
template <class F>
__attribute__((always_inline)) inline void sumFromTerms(const F& f, const std::uint64_t* u1, const std::uint64_t* s1,
                                                        const std::uint64_t* h, const std::uint64_t* rr,
                                                        std::uint64_t* x3, std::uint64_t* y3) {
    Element hh, hhh, v, t;
    f.sqr(h, hh);
    f.mul(hh, h, hhh);
    f.mul(u1, hh, v);
    f.sqr(rr, x3);
    f.sub(x3, hhh, x3);
    f.add(v, v, t);
    f.sub(x3, t, x3);
    f.sub(v, x3, t);
    f.mul(rr, t, y3);
    f.mul(s1, hhh, t);
    f.sub(y3, t, y3);
}

// The Jacobian sum of two finite points, no special cases; h and rr report H and R so the
// callers can see the equal and opposite cases.
template <class F>
void addCoreWith(const F& f, const JPoint& p, const JPoint& q, JPoint* out, std::uint64_t* h, std::uint64_t* rr) {
    Element z1z1, z2z2, u1, u2, s1, s2;
    f.sqr(p.z, z1z1);
    f.sqr(q.z, z2z2);
    f.mul(p.x, z2z2, u1);
    f.mul(q.x, z1z1, u2);
    f.mul(p.y, q.z, s1);
    f.mul(s1, z2z2, s1);
    f.mul(q.y, p.z, s2);
    f.mul(s2, z1z1, s2);
    f.sub(u2, u1, h);
    f.sub(s2, s1, rr);
    Element x3, y3, z3;
    sumFromTerms(f, u1, s1, h, rr, x3, y3);
    f.mul(p.z, q.z, z3);
    f.mul(z3, h, z3);
    // Written last: out may be p or q.
    f.copy(x3, out->x);
    f.copy(y3, out->y);
    f.copy(z3, out->z);
}

void addCore(const Curve& c, const JPoint& p, const JPoint& q, JPoint* out, std::uint64_t* h, std::uint64_t* rr) {
    withField(c, [&](const auto& f) { addCoreWith(f, p, q, out, h, rr); });
}

template <class F>
void doubleWith(const F& f, const Curve& c, const JPoint& p, JPoint* r) {
    Element m{}, s, t, yy, zz;  // m set by every case below, which the compiler cannot see
    f.sqr(p.y, yy);
    f.sqr(p.z, zz);
    switch (c.aKind) {
    case CoefficientA::MinusThree:
        f.sub(p.x, zz, m);
        f.add(p.x, zz, t);
        f.mul(m, t, m);
        f.template times<3>(m, m);
        break;
    case CoefficientA::Zero:
        f.sqr(p.x, m);
        f.template times<3>(m, m);
        break;
    case CoefficientA::General:
        f.sqr(p.x, m);
        f.template times<3>(m, m);
        f.sqr(zz, t);
        f.mul(t, c.a, t);
        f.add(m, t, m);
        break;
    }
    Element x3, y3, z3;
    f.mul(p.y, p.z, z3);
    f.add(z3, z3, z3);
    f.mul(p.x, yy, s);
    f.template times<4>(s, s);  // S = 4XY^2
    f.sqr(m, x3);
    f.sub(x3, s, x3);
    f.sub(x3, s, x3);
    f.sub(s, x3, t);
    f.mul(m, t, y3);
    f.sqr(yy, t);
    f.template times<8>(t, t);  // 8Y^4
    f.sub(y3, t, y3);
    // Written last: r may be p.
    f.copy(x3, r->x);
    f.copy(y3, r->y);
    f.copy(z3, r->z);
}

template <class F>
void addAffineCoreWith(const F& f, const JPoint& p, const std::uint64_t* x, const std::uint64_t* y, JPoint* r,
                       std::uint64_t* h, std::uint64_t* rr) {
    // The sum with Z2 = 1: U1 = X1 and S1 = Y1, which saves five products of the full sum.
    Element z1z1, u2, s2, x3, y3, z3;
    f.sqr(p.z, z1z1);
    f.mul(x, z1z1, u2);
    f.mul(y, p.z, s2);
    f.mul(s2, z1z1, s2);
    f.sub(u2, p.x, h);
    f.sub(s2, p.y, rr);
    sumFromTerms(f, p.x, p.y, h, rr, x3, y3);
    f.mul(p.z, h, z3);
    // Written last: r may be p.
    f.copy(x3, r->x);
    f.copy(y3, r->y);
    f.copy(z3, r->z);
}

}  // namespace

ZiStatus scalarReduce(const Curve& c, const std::uint8_t* k, std::size_t kLength, std::uint64_t* out) {
    // Horner's rule byte by byte, r = 256 r + byte, with r brought below n after each byte by
    // masked subtractions of 128n, 64n, .., n: the steps depend on the byte count only, and a
    // scalar shorter than the order is read as if zero-padded to the order's width.
    constexpr int kByteBits = 8;
    const int words = c.orderWords + 1;
    std::uint64_t multiples[kByteBits][kMaxOrderWords + 1] = {};
    for (int s = 0; s < kByteBits; ++s)
        for (int i = 0; i < words; ++i) {
            const std::uint64_t here = i < c.orderWords ? c.n[i] : 0, lower = i > 0 ? c.n[i - 1] : 0;
            multiples[s][i] = s == 0 ? here : (here << s) | (lower >> (kWordBits - s));
        }
    const std::size_t orderBytes = static_cast<std::size_t>((c.orderBits + 7) / 8);
    // Even the set-up is free of branches on the length: padding = max(orderBytes - kLength, 0),
    // and the padding bytes read k[0] (or a zero of our own for an empty scalar) and mask it
    // out, so that they cost what a scalar byte costs.
    const std::uint64_t shortBy = static_cast<std::uint64_t>(orderBytes) - kLength;
    const std::size_t padding = shortBy & ((shortBy >> 63) - 1);
    const std::uint8_t none = 0;
    const std::uint64_t empty = 0 - (((kLength | (0 - static_cast<std::uint64_t>(kLength))) >> 63) ^ 1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>((reinterpret_cast<std::uintptr_t>(k) & ~empty) |
                                                              (reinterpret_cast<std::uintptr_t>(&none) & empty));
    std::uint64_t r[kMaxOrderWords + 1] = {};
    for (std::size_t i = 0; i < padding + kLength; ++i) {
        const std::uint64_t index = static_cast<std::uint64_t>(i) - padding;
        const std::uint64_t inScalar = (index >> 63) ^ 1;  // 0 for a padding byte (index wrapped)
        const std::uint64_t byte = bytes[index & (0 - inScalar)] & (0 - inScalar);
        for (int w = words - 1; w > 0; --w) r[w] = (r[w] << kByteBits) | (r[w - 1] >> (kWordBits - kByteBits));
        r[0] = (r[0] << kByteBits) | byte;
        for (int s = kByteBits - 1; s >= 0; --s) subtractIfNotBelow(r, multiples[s], words);
    }
    std::memset(out, 0, sizeof(std::uint64_t) * kMaxOrderWords);
    std::memcpy(out, r, sizeof(std::uint64_t) * static_cast<std::size_t>(c.orderWords));
    zi_mem_wipe(r, sizeof r);
    return ZI_ST_OK;
}

const CurveParams* namedCurve(const char* name) {
    for (const CurveParams& params : kNamedCurves)
        if (std::strcmp(params.name, name) == 0) return &params;
    return nullptr;
}

ZiStatus curveSetup(Z_MEM* mem, const CurveParams& params, Curve* c) {
    *c = Curve{};
    Z_MPA_INT number{};
    zi_mpa_init(mem, &number);
    ZiStatus st = numberOfHex(params.p, &number);
    if (st == ZI_ST_OK) st = fieldSetup(&number, &c->f);
    if (st == ZI_ST_OK) c->fieldBytes = (zi_mpa_num_bits(&number) + 7) / 8;
    if (st == ZI_ST_OK) st = elementOfHex(*c, params.a, &number, c->a);
    if (st == ZI_ST_OK) st = elementOfHex(*c, params.b, &number, c->b);
    if (st == ZI_ST_OK) st = elementOfHex(*c, params.gx, &number, c->gx);
    if (st == ZI_ST_OK) st = elementOfHex(*c, params.gy, &number, c->gy);
    if (st == ZI_ST_OK) st = numberOfHex(params.n, &number);
    if (st == ZI_ST_OK && number.length > kMaxOrderWords) st = ZI_MPA_ST_TOO_WIDE;
    if (st == ZI_ST_OK) {
        c->orderWords = number.length;
        c->orderBits = zi_mpa_num_bits(&number);
        std::memcpy(c->n, number.words, sizeof(std::uint64_t) * static_cast<std::size_t>(number.length));
        // Classify a: -3 and 0 have shorter doublings.
        Element three{}, minusThree;
        const std::uint64_t plainThree[kMaxFieldWords] = {3};
        fieldIn(c->f, plainThree, three);
        fieldNeg(c->f, three, minusThree);
        if (fieldEqual(c->f, c->a, minusThree)) c->aKind = CoefficientA::MinusThree;
        else if (fieldIsZero(c->f, c->a)) c->aKind = CoefficientA::Zero;
        else c->aKind = CoefficientA::General;
    }
    zi_mpa_free(&number);
    return st;
}

namespace {

std::string hexOfBytes(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out.empty() ? std::string("00") : out;
}

}  // namespace

ZiStatus curveSetupFromBytes(Z_MEM* mem, const CurveBytes& bytes, Curve* c) {
    const std::string p = hexOfBytes(bytes.p, bytes.pLength), a = hexOfBytes(bytes.a, bytes.aLength),
                      b = hexOfBytes(bytes.b, bytes.bLength), n = hexOfBytes(bytes.n, bytes.nLength);
    const CurveParams params{"", p.c_str(), a.c_str(), b.c_str(), "00", "00", n.c_str()};
    return curveSetup(mem, params, c);
}

bool pointIsInfinity(const Curve& c, const JPoint& p) { return fieldIsZero(c.f, p.z); }

void pointSetInfinity(JPoint* p) { *p = JPoint{}; }

void pointFromAffine(const Curve& c, const std::uint64_t* x, const std::uint64_t* y, JPoint* p) {
    *p = JPoint{};
    fieldCopy(c.f, x, p->x);
    fieldCopy(c.f, y, p->y);
    fieldCopy(c.f, c.f.one, p->z);
}

void pointDouble(const Curve& c, const JPoint& p, JPoint* r) {
    // Runs the same steps for the point at infinity (Z = 0 gives Z' = 0) so that the
    // constant-time road can double without looking.
    withField(c, [&](const auto& f) { doubleWith(f, c, p, r); });
}

void pointAdd(const Curve& c, const JPoint& p, const JPoint& q, JPoint* r) {
    // Both operands are tested for infinity: a sum with infinity on either side is the other.
    if (pointIsInfinity(c, p)) {
        *r = q;
        return;
    }
    if (pointIsInfinity(c, q)) {
        *r = p;
        return;
    }
    Element h, rr;
    JPoint sum;
    addCore(c, p, q, &sum, h, rr);
    if (fieldIsZero(c.f, h)) {
        if (fieldIsZero(c.f, rr)) pointDouble(c, p, r);
        else pointSetInfinity(r);
        return;
    }
    *r = sum;
}

void pointAddAffineCore(const Curve& c, const JPoint& p, const std::uint64_t* x, const std::uint64_t* y, JPoint* r,
                        std::uint64_t* h, std::uint64_t* rr) {
    withField(c, [&](const auto& f) { addAffineCoreWith(f, p, x, y, r, h, rr); });
}

void pointAddAffine(const Curve& c, const JPoint& p, const std::uint64_t* x, const std::uint64_t* y, JPoint* r) {
    if (pointIsInfinity(c, p)) {
        pointFromAffine(c, x, y, r);
        return;
    }
    Element h, rr;
    JPoint sum;
    pointAddAffineCore(c, p, x, y, &sum, h, rr);
    if (fieldIsZero(c.f, h)) {
        if (fieldIsZero(c.f, rr)) pointDouble(c, p, r);
        else pointSetInfinity(r);
        return;
    }
    *r = sum;
}

namespace {

// The conversion itself, kept out of line so that the burn after it starts where its frames did.
[[gnu::noinline]] void affineOf(const Curve& c, const JPoint& p, std::uint64_t* x, std::uint64_t* y) {
    Element zi, zi2;
    fieldInv(c.f, p.z, zi);
    fieldSqr(c.f, zi, zi2);
    fieldMul(c.f, p.x, zi2, x);
    fieldMul(c.f, zi2, zi, zi2);
    fieldMul(c.f, p.y, zi2, y);
}

// The stack the conversion uses, with a margin of a third: the inversion's frames (1.9 KB for
// the generic field, the P-521 divsteps below it) and the products, 3.0 KB at most, measured
// on P-256, P-384, P-521 and a generic prime by painting the stack below the caller, converting
// and finding the lowest word that changed, as the test EcpStackBurn does.
constexpr std::size_t kAffineStackBytes = 4 * 1024;

}  // namespace

bool pointToAffine(const Curve& c, const JPoint& p, std::uint64_t* x, std::uint64_t* y) {
    if (pointIsInfinity(c, p)) return false;
    affineOf(c, p, x, y);
    // The point may be a secret road's result, whose projective Z tells of the scalar: Z, its
    // inverse and the inversion's state are not left behind.
    zi_stack_burn<kAffineStackBytes>();
    return true;
}

bool pointOnCurve(const Curve& c, const std::uint64_t* x, const std::uint64_t* y) {
    Element lhs, rhs, t;
    withField(c, [&](const auto& f) {
        f.sqr(y, lhs);
        f.sqr(x, rhs);
        f.mul(rhs, x, rhs);
        if (c.aKind == CoefficientA::MinusThree) {
            // a x = -3x: two additions instead of a product.
            f.add(x, x, t);
            f.add(t, x, t);
            f.sub(rhs, t, rhs);
        } else {
            f.mul(c.a, x, t);
            f.add(rhs, t, rhs);
        }
        f.add(rhs, c.b, rhs);
    });
    return fieldEqual(c.f, lhs, rhs);
}

ZiStatus scalarReducePublic(const Curve& c, const std::uint8_t* k, std::size_t kLength, std::uint64_t* out) {
    constexpr std::size_t kByteBits = 8;
    if (kByteBits * kLength > static_cast<std::size_t>(c.orderBits)) return scalarReduce(c, k, kLength, out);
    std::memset(out, 0, sizeof(std::uint64_t) * kMaxOrderWords);
    for (std::size_t i = 0; i < kLength; ++i) {
        const std::size_t byte = kLength - 1 - i;
        out[byte / sizeof(std::uint64_t)] |= static_cast<std::uint64_t>(k[i])
                                             << (kByteBits * (byte % sizeof(std::uint64_t)));
    }
    // Below 2^bits(n), so below 2n: one subtraction at most.
    if (zi_word_cmp(out, c.n, c.orderWords) >= 0) zi_word_sub(out, out, c.n, c.orderWords);
    return ZI_ST_OK;
}

namespace {

// The public road's signed digits: width 5, each non-zero digit odd and below 16 in size and
// followed by at least four zeros, so about one sum per six doublings.
constexpr int kNafWidth = 5;
constexpr int kNafModulus = 1 << kNafWidth;
constexpr int kNafMultiples = 1 << (kNafWidth - 2);  // P, 3P, .., 15P
constexpr int kNafWords = kMaxOrderWords + 1;
constexpr int kNafMaxDigits = kWordBits * kNafWords;

// The digits of k (kNafWords words), least significant first; returns their count, the last
// one non-zero (none for k = 0).
int nafDigits(const std::uint64_t* k, std::int8_t* digits) {
    std::uint64_t d[kNafWords];
    std::memcpy(d, k, sizeof d);
    int count = 0;
    while (bitLength(d, kNafWords) != 0) {
        int digit = 0;
        if ((d[0] & 1) != 0) {
            // d less the digit clears d's low five bits.
            digit = static_cast<int>(d[0] & (kNafModulus - 1));
            if (digit >= kNafModulus / 2) digit -= kNafModulus;
            const std::uint64_t size[kNafWords] = {static_cast<std::uint64_t>(digit < 0 ? -digit : digit)};
            if (digit > 0) zi_word_sub(d, d, size, kNafWords);
            else zi_word_add(d, d, size, kNafWords);
        }
        digits[count++] = static_cast<std::int8_t>(digit);
        for (int w = 0; w < kNafWords; ++w) d[w] = (d[w] >> 1) | (w + 1 < kNafWords ? d[w + 1] << (kWordBits - 1) : 0);
    }
    return count;
}

}  // namespace

ZiStatus scalarMulPublic(Z_MEM* /*mem*/, const Curve& c, const std::uint8_t* k, std::size_t kLength, const JPoint& p,
                         JPoint* r) {
    std::uint64_t kw[kNafWords] = {};
    ZiStatus st = scalarReducePublic(c, k, kLength, kw);
    if (st != ZI_ST_OK) return st;
    pointSetInfinity(r);
    if (bitLength(kw, kMaxOrderWords) == 0 || pointIsInfinity(c, p)) return ZI_ST_OK;
    std::int8_t digits[kNafMaxDigits];
    const int count = nafDigits(kw, digits);
    JPoint odd[kNafMultiples], twice;
    odd[0] = p;
    pointDouble(c, p, &twice);
    for (int i = 1; i < kNafMultiples; ++i) pointAdd(c, odd[i - 1], twice, &odd[i]);
    // An affine P (Z = one) takes the shorter mixed sum for the digits of size 1; P is public,
    // so the choice may branch.
    const bool affine = fieldEqual(c.f, p.z, c.f.one);
    JPoint acc = odd[digits[count - 1] / 2];  // the top digit is positive
    for (int i = count - 2; i >= 0; --i) {
        pointDouble(c, acc, &acc);
        const int digit = digits[i];
        if (digit == 0) continue;
        JPoint term = odd[(digit < 0 ? -digit : digit) / 2];
        if (digit < 0) fieldNeg(c.f, term.y, term.y);
        if (affine && (digit == 1 || digit == -1)) pointAddAffine(c, acc, term.x, term.y, &acc);
        else pointAdd(c, acc, term, &acc);
    }
    *r = acc;
    return ZI_ST_OK;
}

namespace {

// The window table made affine (Z = 1) with one inversion, Montgomery's trick: the prefix
// products of the Zs, the inverse of the last, and each Z's inverse taken back out of it. The
// table holds multiples of the public point, so nothing here is secret. False, with the table
// as it was, when some entry is at infinity (a point of small order on a curve with a
// cofactor): its Z of 0 has no inverse.
bool tableToAffine(const Curve& c, JPoint* table) {
    const Field& f = c.f;
    Element prefix[kBoothEntries], inverse, zInverse, zz;
    fieldCopy(f, table[0].z, prefix[0]);
    for (int i = 1; i < kBoothEntries; ++i) fieldMul(f, prefix[i - 1], table[i].z, prefix[i]);
    if (fieldIsZero(f, prefix[kBoothEntries - 1])) return false;
    fieldInv(f, prefix[kBoothEntries - 1], inverse);
    for (int i = kBoothEntries - 1; i >= 0; --i) {
        // inverse = (Z_0 .. Z_i)^-1 here.
        if (i > 0) {
            fieldMul(f, inverse, prefix[i - 1], zInverse);
            fieldMul(f, inverse, table[i].z, inverse);
        } else {
            fieldCopy(f, inverse, zInverse);
        }
        fieldSqr(f, zInverse, zz);
        fieldMul(f, table[i].x, zz, table[i].x);
        fieldMul(f, zz, zInverse, zz);
        fieldMul(f, table[i].y, zz, table[i].y);
        fieldCopy(f, f.one, table[i].z);
    }
    return true;
}

// The secret road itself, kept out of line so that the burn after it starts where its frames
// did.
[[gnu::noinline]] ZiStatus multiplySecret(Z_MEM* mem, const Curve& c, const std::uint8_t* k, std::size_t kLength,
                                          const JPoint& p, JPoint* r) {
    std::uint64_t kw[kMaxOrderWords + 1] = {};
    ZiStatus st = scalarReduce(c, k, kLength, kw);
    if (st != ZI_ST_OK) return st;
    // A NIST curve's own base point takes its comb: no doublings.
    if (const CombTable* comb = baseComb(mem, c, p)) {
        combMulSecret(c, *comb, kw, r);
        zi_mem_wipe(kw, sizeof kw);
        return ZI_ST_OK;
    }
    // Multiples 1 P .. 16 P of the (public) point, for the signed digits' magnitudes.
    // The even ones by doubling, which costs less than a sum.
    JPoint table[kBoothEntries];
    table[0] = p;
    for (int i = 1; i < kBoothEntries; ++i) {
        if (i % 2 == 1) pointDouble(c, table[i / 2], &table[i]);
        else pointAdd(c, table[i - 1], p, &table[i]);
    }
    // On P-521 the table is made affine, so that every window takes the mixed sum (8M + 3S
    // against 12M + 4S), which repays the inversion and the table's 93 products several times
    // over. The choice follows the curve alone.
    const bool affineTable = c.f.kind == FieldKind::P521 && tableToAffine(c, table);
    const Field& f = c.f;
    JPoint acc, pick, sum, doubled, infinity;
    pointSetInfinity(&acc);
    pointSetInfinity(&infinity);
    const int windows = boothWindows(c.orderBits);
    Element h, rr, negY;
    for (int wi = windows - 1; wi >= 0; --wi) {
        for (int d = 0; d < kBoothBits; ++d) pointDouble(c, acc, &acc);
        std::uint64_t negative = 0;
        const std::uint64_t digit = boothDigit(kw, wi, &negative);
        // Every entry is read; the wanted one is kept by mask, and negated by mask.
        tableRead(f, table, digit, &pick);
        fieldNeg(f, pick.y, negY);
        fieldSelect(f, negative & 1, negY, pick.y);
        if (affineTable) pointAddAffineCore(c, acc, pick.x, pick.y, &sum, h, rr);
        else addCore(c, acc, pick, &sum, h, rr);
        // Before the last window acc is 32 m P with 0 < 32 m below the order and the pick at
        // most 16 P from it, so they never meet. In the last window they can (k = n - 2 d with
        // a negative last digit d makes acc = d P): its sum also weighs the doubling and the
        // opposite case.
        const std::uint64_t accInfinite = zeroMask(f, acc.z);
        const std::uint64_t keepAcc = (((digit | (0 - digit)) >> 63) - 1) | zeroMask(f, pick.z);
        if (wi == 0) {
            pointDouble(c, acc, &doubled);
            const std::uint64_t meet = ~accInfinite & ~keepAcc & zeroMask(f, h);
            const std::uint64_t equal = meet & zeroMask(f, rr);
            pointSelect(f, equal & 1, doubled, &sum);
            pointSelect(f, meet & ~equal & 1, infinity, &sum);
        }
        // An accumulator at infinity takes the pick; a zero digit (or a pick at infinity) keeps
        // acc.
        pointSelect(f, accInfinite & 1, pick, &sum);
        pointSelect(f, keepAcc & 1, acc, &sum);
        acc = sum;
    }
    *r = acc;
    zi_mem_wipe(kw, sizeof kw);
    zi_mem_wipe(&pick, sizeof pick);
    zi_mem_wipe(&sum, sizeof sum);
    zi_mem_wipe(&doubled, sizeof doubled);
    zi_mem_wipe(negY, sizeof negY);
    zi_mem_wipe(table, sizeof table);
    return ZI_ST_OK;
}

// The stack the secret road uses, with a margin of a fifth: its own frame (6.3 KB, most of it
// the window's table of 16 points, there on the comb road too) and its deepest calls (the
// comb's or the window's point formulas, on P-521 the table's inversion) reach 9.8 KB at most
// (P-384's comb). Measured at -O2 (gcc 12) on every NIST curve and a generic prime, on both
// roads, by painting the stack below the caller, multiplying, and finding the lowest word that
// changed, as the test EcpStackBurn does; gcc's -fstack-usage gives the same frames.
constexpr std::size_t kSecretRoadStackBytes = 12 * 1024;

}  // namespace

ZiStatus scalarMulSecret(Z_MEM* mem, const Curve& c, const std::uint8_t* k, std::size_t kLength, const JPoint& p,
                         JPoint* r) {
    const ZiStatus st = multiplySecret(mem, c, k, kLength, p, r);
    // What the road's frames held (the accumulator, the formulas' temporaries, the compiler's
    // spills of the scalar's windows and of the coordinates) is gone on every path.
    zi_stack_burn<kSecretRoadStackBytes>();
    return st;
}

}  // namespace zi::ecp
