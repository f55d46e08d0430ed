// The base-point comb of the NIST curves: the table made once per process, and k G from it
// by signed 5-bit digits, every entry read and the wanted one kept by mask.

#include "kernel/ecp/ecp_comb.h"

#include "base/secure_mem.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>

namespace zi::ecp {

namespace {

constexpr int kWordBits = 64;
constexpr int kDigitBits = kBoothBits;
constexpr int kEntries = kBoothEntries;
constexpr std::uint64_t kWindowMask = (1u << (kDigitBits + 1)) - 1;

constexpr int kP256Positions = boothWindows(256);
constexpr int kP384Positions = boothWindows(384);
constexpr int kP521Positions = boothWindows(521);

}  // namespace

struct CombTable {
    const char* name;
    int positions;
    int words;
    std::uint64_t* points;  // [position][entry][x, y], each coordinate `words` words
    Curve curve;            // the curve it was made on: c must match it
    bool ready;
};

namespace {

// The tables' storage: untouched, and so unmapped, until a curve's first use.
std::uint64_t gP256Points[kP256Positions * kEntries * 2 * kP256Words];
std::uint64_t gP384Points[kP384Positions * kEntries * 2 * kP384Words];
std::uint64_t gP521Points[kP521Positions * kEntries * 2 * kP521Words];

CombTable gP256Comb{"P-256", kP256Positions, kP256Words, gP256Points, {}, false};
CombTable gP384Comb{"P-384", kP384Positions, kP384Words, gP384Points, {}, false};
CombTable gP521Comb{"P-521", kP521Positions, kP521Words, gP521Points, {}, false};
std::once_flag gP256Once, gP384Once, gP521Once;

std::uint64_t* entryOf(const CombTable& t, int position, int entry) {
    return t.points + (static_cast<std::size_t>(position) * kEntries + static_cast<std::size_t>(entry)) * 2 *
                          static_cast<std::size_t>(t.words);
}

// Every multiple d 32^i G in Jacobian form, then all of them affine through one inversion
// (each Z's inverse from the running products of the others). G is public: the build may
// branch.
void build(Z_MEM* mem, CombTable* t) {
    const CurveParams* params = namedCurve(t->name);
    if (params == nullptr || curveSetup(mem, *params, &t->curve) != ZI_ST_OK) return;
    const Curve& c = t->curve;
    const Field& f = c.f;
    const int count = t->positions * kEntries;
    std::unique_ptr<JPoint[]> points(new (std::nothrow) JPoint[static_cast<std::size_t>(count)]);
    std::unique_ptr<Element[]> products(new (std::nothrow) Element[static_cast<std::size_t>(count)]);
    if (!points || !products) return;
    JPoint base;
    pointFromAffine(c, c.gx, c.gy, &base);
    for (int i = 0; i < t->positions; ++i) {
        JPoint* row = &points[static_cast<std::size_t>(i) * kEntries];
        row[0] = base;
        for (int d = 1; d < kEntries; ++d) pointAdd(c, row[d - 1], base, &row[d]);
        for (int s = 0; s < kDigitBits; ++s) pointDouble(c, base, &base);
    }
    // No multiple is at infinity: each is d 32^i G with 0 < d <= 16 and a prime order above
    // both factors.
    fieldCopy(f, points[0].z, products[0]);
    for (int i = 1; i < count; ++i) fieldMul(f, products[i - 1], points[i].z, products[i]);
    Element inverse, zi, zi2;
    fieldInv(f, products[count - 1], inverse);
    for (int i = count - 1; i >= 0; --i) {
        if (i > 0) {
            fieldMul(f, inverse, products[i - 1], zi);
            fieldMul(f, inverse, points[i].z, inverse);
        } else {
            fieldCopy(f, inverse, zi);
        }
        fieldSqr(f, zi, zi2);
        std::uint64_t* out = entryOf(*t, i / kEntries, i % kEntries);
        fieldMul(f, points[i].x, zi2, out);
        fieldMul(f, zi2, zi, zi2);
        fieldMul(f, points[i].y, zi2, out + t->words);
    }
    t->ready = true;
}

CombTable* tableFor(FieldKind kind, std::once_flag** once) {
    switch (kind) {
    case FieldKind::P256Montgomery: *once = &gP256Once; return &gP256Comb;
    case FieldKind::P384: *once = &gP384Once; return &gP384Comb;
    case FieldKind::P521: *once = &gP521Once; return &gP521Comb;
    default: return nullptr;
    }
}

bool sameCurve(const Curve& a, const Curve& b) {
    return a.f.kind == b.f.kind && a.orderWords == b.orderWords && fieldEqual(a.f, a.a, b.a) &&
           fieldEqual(a.f, a.b, b.b) &&
           std::memcmp(a.n, b.n, sizeof(std::uint64_t) * static_cast<std::size_t>(a.orderWords)) == 0;
}

// All ones when x is zero, else zero, without a branch.
std::uint64_t zeroMask(const Field& f, const std::uint64_t* x) {
    std::uint64_t any = 0;
    for (int i = 0; i < f.words; ++i) any |= x[i];
    return ((any | (0 - any)) >> 63) - 1;
}

std::uint64_t equalMask(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t diff = a ^ b;
    return ((diff | (0 - diff)) >> 63) - 1;
}

void pointSelect(const Field& f, std::uint64_t take, const JPoint& a, JPoint* r) {
    fieldSelect(f, take, a.x, r->x);
    fieldSelect(f, take, a.y, r->y);
    fieldSelect(f, take, a.z, r->z);
}

}  // namespace

std::uint64_t boothDigit(const std::uint64_t* k, int i, std::uint64_t* negative) {
    // Six bits from bit 5i - 1 (read as zero for i = 0) up; the window's position is public.
    const int low = kDigitBits * i - 1;
    const int start = low < 0 ? 0 : low;
    const int word = start / kWordBits, shift = start % kWordBits;
    std::uint64_t w = k[word] >> shift;
    if (shift != 0 && word + 1 < kMaxOrderWords) w |= k[word + 1] << (kWordBits - shift);
    if (low < 0) w <<= 1;
    w &= kWindowMask;
    // A top bit set means the digit is negative, with magnitude 64 - 1 - w read the same way.
    *negative = 0 - (w >> kDigitBits);
    std::uint64_t d = ((kWindowMask - w) & *negative) | (w & ~*negative);
    return (d >> 1) + (d & 1);
}

const CombTable* baseComb(Z_MEM* mem, const Curve& c, const JPoint& p) {
    std::once_flag* once = nullptr;
    CombTable* t = tableFor(c.f.kind, &once);
    const Field& f = c.f;
    // Only the curve's own base point, in affine form, is worth a table.
    if (t == nullptr || !fieldEqual(f, p.z, f.one) || !fieldEqual(f, p.x, c.gx) || !fieldEqual(f, p.y, c.gy))
        return nullptr;
    std::call_once(*once, [&] { build(mem, t); });
    if (!t->ready || !sameCurve(c, t->curve) || !fieldEqual(f, p.x, t->curve.gx) || !fieldEqual(f, p.y, t->curve.gy))
        return nullptr;
    return t;
}

void combMulSecret(const Curve& c, const CombTable& table, const std::uint64_t* k, JPoint* r) {
    const Field& f = c.f;
    const int n = table.words;
    JPoint acc, sum, doubled;
    pointSetInfinity(&acc);
    Element x, y, negY, h, rr;
    for (int i = 0; i < table.positions; ++i) {
        std::uint64_t negative = 0;
        const std::uint64_t d = boothDigit(k, i, &negative);
        // Both coordinates of every entry of the window, the wanted one kept by mask.
        std::uint64_t xy[2 * kMaxFieldWords] = {};
        const std::uint64_t* row = entryOf(table, i, 0);
        for (int e = 0; e < kEntries; ++e, row += 2 * n) {
            const std::uint64_t take = equalMask(static_cast<std::uint64_t>(e + 1), d);
            for (int w = 0; w < 2 * n; ++w) xy[w] |= row[w] & take;
        }
        std::memset(x, 0, sizeof x);
        std::memset(y, 0, sizeof y);
        std::memcpy(x, xy, sizeof(std::uint64_t) * static_cast<std::size_t>(n));
        std::memcpy(y, xy + n, sizeof(std::uint64_t) * static_cast<std::size_t>(n));
        zi_mem_wipe(xy, sizeof xy);
        fieldNeg(f, y, negY);
        fieldSelect(f, negative & 1, negY, y);
        pointAddAffineCore(c, acc, x, y, &sum, h, rr);
        const std::uint64_t accInfinite = zeroMask(f, acc.z), noDigit = equalMask(d, 0);
        // The accumulator holds sum(d_j 32^j, j < i) G, below 32^i (16/31) G in size, and the
        // entry is at least 32^i G: they can meet (equal or opposite) only where 17 32^i passes
        // the order, in the last window; that window also weighs the doubling.
        if (i == table.positions - 1) {
            pointDouble(c, acc, &doubled);
            const std::uint64_t both = ~accInfinite & ~noDigit & zeroMask(f, h);
            const std::uint64_t equal = both & zeroMask(f, rr);
            pointSelect(f, equal & 1, doubled, &sum);
            JPoint infinity;
            pointSetInfinity(&infinity);
            pointSelect(f, both & ~equal & 1, infinity, &sum);
        }
        JPoint entry;
        pointFromAffine(c, x, y, &entry);
        pointSelect(f, accInfinite & 1, entry, &sum);
        pointSelect(f, noDigit & 1, acc, &sum);
        acc = sum;
        zi_mem_wipe(&entry, sizeof entry);
    }
    *r = acc;
    zi_mem_wipe(&acc, sizeof acc);
    zi_mem_wipe(&sum, sizeof sum);
    zi_mem_wipe(&doubled, sizeof doubled);
    for (std::uint64_t* secret : {x, y, negY, h, rr}) zi_mem_wipe(secret, sizeof(Element));
}

void combMulPublic(const Curve& c, const CombTable& table, const std::uint64_t* k, JPoint* r) {
    const Field& f = c.f;
    JPoint acc;
    pointSetInfinity(&acc);
    Element negY;
    for (int i = 0; i < table.positions; ++i) {
        std::uint64_t negative = 0;
        const std::uint64_t d = boothDigit(k, i, &negative);
        if (d == 0) continue;
        const std::uint64_t* x = entryOf(table, i, static_cast<int>(d) - 1);
        const std::uint64_t* y = x + table.words;
        if (negative != 0) {
            fieldNeg(f, y, negY);
            y = negY;
        }
        pointAddAffine(c, acc, x, y, &acc);
    }
    *r = acc;
}

}  // namespace zi::ecp
