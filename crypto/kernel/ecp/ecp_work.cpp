// The point slots of the curve method tables over the record's field slots.

#include "kernel/ecp/ecp_work.h"

#include "base/mem.h"

#include <cstring>
#include <utility>

namespace {

// Point arithmetic on an accumulator X, Y, Z that stands for the affine point (X/Z^2, Y/Z^3), so
// doubling and adding need no field inverse and only the way back to affine does. A record is
// made, then set up with the field and base point, then loaded, doubled and added to, and freed at
// the end. accumulatorSet at 0 means infinity, whatever the coordinates hold. The six numbers in t
// are scratch shared by the point functions, so nothing in them outlives a call. Statuses are
// chained, and the first failure skips the remaining steps and is returned.
constexpr std::uint8_t kUncompressed = 0x04;
constexpr std::int32_t kPrimeField = 0;
constexpr std::int32_t kMinFieldBits = 64;
constexpr std::int32_t kMaxFieldBits = 521;
constexpr int kWorkNumbers = 20;

// Every number of the record, for its life cycle.
void forEachNumber(Z_ECP_WORK_RECORD* w, void (*visit)(Z_ECP_WORK_RECORD*, Z_MPA_INT*)) {
    // A number added to the record must be listed here too, or it would be neither initialised by
    // zi_ecp_work_new nor released by zi_ecp_work_free. The array's last slot is null and is
    // passed over by the loop.
    Z_MPA_INT* numbers[kWorkNumbers] = {&w->p,    &w->one,  &w->gx,   &w->gy,   &w->cx,   &w->cy, &w->nx,
                                        &w->ny,   &w->nz,   &w->x,    &w->y,    &w->z,    &w->a,  &w->t[0],
                                        &w->t[1], &w->t[2], &w->t[3], &w->t[4], &w->t[5], nullptr};
    for (Z_MPA_INT* n : numbers)
        if (n != nullptr) visit(w, n);
}

// The field slots of the record's table.
struct FieldOps {
    // Only p and nInv come from the record, so both must be set before these are called. The point
    // functions write each result to a number that is not also an operand of the same step.
    Z_ECP_WORK_RECORD* w;
    ZiStatus sqr(const Z_MPA_INT* a, Z_MPA_INT* r) const { return w->table->fieldSqr(a, &w->p, w->nInv, r); }
    ZiStatus mul(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* r) const {
        return w->table->fieldMulPoint(a, b, &w->p, w->nInv, r);
    }
    ZiStatus add(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* r) const {
        return w->table->fieldAdd(a, b, &w->p, r);
    }
    ZiStatus sub(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* r) const {
        return w->table->fieldSub(a, b, &w->p, r);
    }
    // r = a^-1 in field form: out of field form, the inverse modulo p, back in.
    ZiStatus inverse(const Z_MPA_INT* a, Z_MPA_INT* scratch, Z_MPA_INT* r) const {
        ZiStatus st = w->table->fieldOut(a, &w->p, w->nInv, scratch);
        if (st == ZI_ST_OK) st = w->table->inverse(scratch, &w->p, r);
        if (st == ZI_ST_OK) st = w->table->fieldIn(r, &w->p, scratch);
        // fieldIn wrote its result to scratch, so it is copied over the plain inverse left in r.
        // Both numbers are overwritten by the call.
        if (st == ZI_ST_OK) st = w->table->copy(scratch, r);
        return st;
    }
    // Zero, or p itself, which a lazily reduced value may be.
    bool isZero(const Z_MPA_INT* a) const {
        // Missing the value p here would send the addition of a point to itself down the general
        // path, where H = 0 makes the new Z zero.
        return (a->length == 1 && a->words[0] == 0) || w->table->cmp(a, &w->p) == 0;
    }
    bool equal(const Z_MPA_INT* a, const Z_MPA_INT* b, Z_MPA_INT* scratch) const {
        // The difference is tested rather than the words, so p and 0 count as the same value. A
        // failed subtraction answers false.
        return sub(a, b, scratch) == ZI_ST_OK && isZero(scratch);
    }
};

ZiStatus setSmall(const Z_EC_METHOD_TABLE* table, std::uint8_t value, Z_MPA_INT* r) {
    return table->fromBytes(&value, 1, r);
}

// A coordinate of the encoded base point into field form; 502 when it is not below p.
ZiStatus loadCoordinate(Z_ECP_WORK_RECORD* w, const std::uint8_t* bytes, Z_MPA_INT* scratch, Z_MPA_INT* r) {
    ZiStatus st = w->table->fromBytes(bytes, w->fieldBytes, scratch);
    if (st != ZI_ST_OK) return st;
    // The comparison is made on the plain integer, before fieldIn changes its representation.
    if (w->table->cmp(scratch, &w->p) >= 0) return ZI_ECP_ST_INVALID_POINT;
    return w->table->fieldIn(scratch, &w->p, r);
}

}  // namespace

ZiStatus zi_ecp_work_new(Z_MEM* memory, const Z_EC_METHOD_TABLE* table, Z_ECP_WORK_RECORD** out) {
    if (*out != nullptr) return ZI_ECP_ST_WORK_EXISTS;
    void* block = nullptr;
    if (zi_mem_alloc_zero(memory, sizeof(Z_ECP_WORK_RECORD), &block) != 0 || block == nullptr)
        return ZI_ECP_ST_NO_MEMORY;
    auto* w = static_cast<Z_ECP_WORK_RECORD*>(block);
    w->memory = memory;
    w->table = table;
    // The general kind and term stand until zi_ecp_work_setup classifies the curve's a.
    w->aKind = kZiEcpAGeneral;
    w->dblTerm = zi_ecp_dbl_term_general;
    // The visitor reads the table and memory from the record, so both are stored before this line.
    // *out is written only after it, and a failed allocation leaves *out null.
    forEachNumber(w, [](Z_ECP_WORK_RECORD* r, Z_MPA_INT* n) { r->table->init(r->memory, n); });
    *out = w;
    return ZI_ST_OK;
}

void zi_ecp_work_free(Z_ECP_WORK_RECORD* work) {
    if (work == nullptr) return;
    // The numbers go first because the table that frees them is reached through the record, which
    // is wiped and released next.
    forEachNumber(work, [](Z_ECP_WORK_RECORD* r, Z_MPA_INT* n) { r->table->free(n); });
    zi_mem_free_wipe(work->memory, work, sizeof *work);
}

ZiStatus zi_ecp_work_setup(Z_ECP_WORK_RECORD* w, const std::uint8_t* p, std::uint32_t pLength, std::uint32_t bits,
                           const std::uint8_t* a, std::uint32_t aLength, const std::uint8_t* base,
                           std::uint32_t baseLength, const std::uint8_t* second, std::uint32_t secondLength) {
    const Z_EC_METHOD_TABLE* t = w->table;
    const FieldOps f{w};
    // Rounds up to whole bytes: 521 bits give (521 + 7) / 8 = 66, so the encoded base point must
    // have 1 + 132 = 133 bytes.
    w->fieldBytes = (bits + 7) / 8;
    w->encodedBytes = 2 * w->fieldBytes;
    w->accumulatorSet = 0;
    ZiStatus st = t->fromBytes(p, pLength, &w->p);
    // nInv is derived from p and is an argument of each later fieldIn, so this comes before the
    // one, the coordinates and a are converted.
    if (st == ZI_ST_OK) st = t->fieldPrepare(&w->p, &w->nInv);
    if (st == ZI_ST_OK) st = setSmall(t, 1, &w->t[0]);
    if (st == ZI_ST_OK) st = t->fieldIn(&w->t[0], &w->p, &w->one);
    if (st != ZI_ST_OK) return st;
    // The length is settled before loadCoordinate runs, since that reads fieldBytes bytes for each
    // coordinate without a check of its own.
    if (base == nullptr || baseLength != 1 + w->encodedBytes || base[0] != kUncompressed)
        return ZI_ECP_ST_INVALID_POINT;
    st = loadCoordinate(w, base + 1, &w->t[0], &w->gx);
    if (st == ZI_ST_OK) st = loadCoordinate(w, base + 1 + w->fieldBytes, &w->t[0], &w->gy);
    if (st == ZI_ST_OK) st = t->copy(&w->gx, &w->cx);
    if (st == ZI_ST_OK) st = t->copy(&w->gy, &w->cy);
    if (st == ZI_ST_OK) st = t->copy(&w->gx, &w->nx);
    // The negated base point is (gx, 0 - gy, one). The zero needs no fieldIn, as it is the same in
    // field form.
    if (st == ZI_ST_OK) st = setSmall(t, 0, &w->t[0]);
    if (st == ZI_ST_OK) st = f.sub(&w->t[0], &w->gy, &w->ny);
    if (st == ZI_ST_OK) st = t->copy(&w->one, &w->nz);
    // classifyA works on the raw bytes of a and p and picks the dblTerm that zi_ecp_work_double
    // calls.
    if (st == ZI_ST_OK) st = t->classifyA(a, aLength, p, pLength, &w->aKind, &w->dblTerm);
    // a in field form (a number not below p is reduced first).
    if (st == ZI_ST_OK) st = t->fromBytes(a, aLength, &w->t[0]);
    if (st == ZI_ST_OK) st = t->mod(&w->t[0], &w->p, &w->t[1]);
    if (st == ZI_ST_OK) st = t->fieldIn(&w->t[1], &w->p, &w->a);
    if (st != ZI_ST_OK) return st;
    // The comparison comes last, so the record is completely set up for the base point even when
    // ZI_ECP_ST_OTHER_POINT is returned. Unequal lengths are caught before memcmp reads either
    // buffer.
    if (second != nullptr && (secondLength != baseLength || std::memcmp(second, base, baseLength) != 0))
        return ZI_ECP_ST_OTHER_POINT;
    return ZI_ST_OK;
}

ZiStatus zi_ecp_work_double(Z_ECP_WORK_RECORD* w) {
    const FieldOps f{w};
    Z_MPA_INT* t = w->t;
    if (w->accumulatorSet == 0) return ZI_ST_OK;
    // A point with y = 0 is its own negative, so its double is infinity.
    if (f.isZero(&w->y)) {
        w->accumulatorSet = 0;
        return ZI_ST_OK;
    }
    // M = 3X^2 + aZ^4 reads Z and so must be formed before the swap below replaces it. On y^2 =
    // x^3 + 2x + 3 modulo 97, doubling (3, 6) with Z = 1 gives M = 29, Z' = 12, S = 44, X' = 74
    // and Y' = 14, which is the affine point (80, 10).
    ZiStatus st = w->dblTerm(w, &w->x, nullptr, &w->z, w->table, &t[0]);  // M
    if (st == ZI_ST_OK) st = f.mul(&w->y, &w->z, &t[1]);
    if (st == ZI_ST_OK) st = f.add(&t[1], &t[1], &t[2]);
    if (st != ZI_ST_OK) return st;
    std::swap(w->z, t[2]);     // Z' = 2YZ
    st = f.sqr(&w->y, &t[1]);  // Y^2
    if (st == ZI_ST_OK) st = f.mul(&w->x, &t[1], &t[2]);
    if (st == ZI_ST_OK) st = f.add(&t[2], &t[2], &t[3]);
    if (st == ZI_ST_OK) st = f.add(&t[3], &t[3], &t[2]);  // S = 4XY^2
    if (st == ZI_ST_OK) st = f.sqr(&t[0], &t[3]);
    if (st == ZI_ST_OK) st = f.sub(&t[3], &t[2], &t[4]);
    if (st == ZI_ST_OK) st = f.sub(&t[4], &t[2], &t[3]);  // X' = M^2 - 2S
    if (st == ZI_ST_OK) st = f.sub(&t[2], &t[3], &t[4]);
    if (st == ZI_ST_OK) st = f.mul(&t[0], &t[4], &t[5]);  // M (S - X')
    // t[1] still holds Y^2; its square doubled three times gives 8Y^4.
    if (st == ZI_ST_OK) st = f.sqr(&t[1], &t[0]);
    if (st == ZI_ST_OK) st = f.add(&t[0], &t[0], &t[1]);
    if (st == ZI_ST_OK) st = f.add(&t[1], &t[1], &t[0]);
    if (st == ZI_ST_OK) st = f.add(&t[0], &t[0], &t[1]);  // 8Y^4
    if (st == ZI_ST_OK) st = f.sub(&t[5], &t[1], &t[0]);  // Y'
    if (st != ZI_ST_OK) return st;
    std::swap(w->x, t[3]);
    std::swap(w->y, t[0]);
    return ZI_ST_OK;
}

ZiStatus zi_ecp_work_add(Z_ECP_WORK_RECORD* w, const Z_MPA_INT* x2, const Z_MPA_INT* y2, const Z_MPA_INT* z2,
                         int affine) {
    const FieldOps f{w};
    const Z_EC_METHOD_TABLE* table = w->table;
    Z_MPA_INT* t = w->t;
    // z2 is read only when affine is 0, here and in the branches below.
    if (affine == 0 && f.isZero(z2)) return ZI_ST_OK;
    if (w->accumulatorSet == 0) {
        ZiStatus st = table->copy(x2, &w->x);
        if (st == ZI_ST_OK) st = table->copy(y2, &w->y);
        if (st == ZI_ST_OK) st = table->copy(affine != 0 ? &w->one : z2, &w->z);
        if (st == ZI_ST_OK) w->accumulatorSet = 1;
        return st;
    }
    // Both points are brought to a common denominator, U = X times the other Z^2 and S = Y times
    // the other Z^3, so they can be compared without dividing.
    ZiStatus st = f.sqr(&w->z, &t[0]);
    if (st == ZI_ST_OK) st = f.mul(x2, &t[0], &t[1]);  // U2
    if (st == ZI_ST_OK) st = f.mul(&t[0], &w->z, &t[2]);
    if (st == ZI_ST_OK) st = f.mul(y2, &t[2], &t[0]);  // S2
    if (st == ZI_ST_OK && affine != 0) {
        // With Z2 = 1 the accumulator's own X and Y already are U1 and S1, which saves four field
        // operations.
        st = table->copy(&w->x, &t[3]);                      // U1
        if (st == ZI_ST_OK) st = table->copy(&w->y, &t[2]);  // S1
    } else if (st == ZI_ST_OK) {
        st = f.sqr(z2, &t[2]);
        if (st == ZI_ST_OK) st = f.mul(&w->x, &t[2], &t[3]);
        if (st == ZI_ST_OK) st = f.mul(&t[2], z2, &t[4]);
        if (st == ZI_ST_OK) st = f.mul(&w->y, &t[4], &t[2]);
    }
    if (st == ZI_ST_OK) st = f.sub(&t[1], &t[3], &t[4]);  // H
    if (st == ZI_ST_OK) st = f.sub(&t[0], &t[2], &t[5]);  // R
    if (st != ZI_ST_OK) return st;
    // H = 0 means equal x. With R = 0 the points are the same, and the formulas below would give Z
    // = 0, so the doubling takes over while the accumulator is still unchanged. Otherwise they are
    // opposite and the sum is infinity.
    if (f.isZero(&t[4])) {
        if (f.isZero(&t[5])) return zi_ecp_work_double(w);
        w->accumulatorSet = 0;
        return ZI_ST_OK;
    }
    st = f.sqr(&t[4], &t[0]);                             // H^2
    if (st == ZI_ST_OK) st = f.mul(&t[0], &t[4], &t[1]);  // H^3
    if (st == ZI_ST_OK) st = f.mul(&t[3], &t[0], &w->x);  // V = U1 H^2 (X1 is spent)
    if (st == ZI_ST_OK) st = f.sqr(&t[5], &t[0]);
    if (st == ZI_ST_OK) st = f.sub(&t[0], &t[1], &t[3]);
    if (st == ZI_ST_OK) st = f.add(&w->x, &w->x, &t[0]);
    // Y1 can be overwritten because S1 is kept in t[2]. Adding (80, 10) to (3, 6) modulo 97 gives
    // H = 77, R = 4, V = 36, X3 = 87, Y3 = 72 and Z3 = 77, which is (80, 87).
    if (st == ZI_ST_OK) st = f.sub(&t[3], &t[0], &w->y);  // X3 = R^2 - H^3 - 2V
    if (st == ZI_ST_OK) st = f.sub(&w->x, &w->y, &t[3]);
    if (st == ZI_ST_OK) st = f.mul(&t[5], &t[3], &t[0]);
    if (st == ZI_ST_OK) st = f.mul(&t[2], &t[1], &t[3]);
    if (st == ZI_ST_OK) st = f.sub(&t[0], &t[3], &w->x);  // Y3 = R (V - X3) - S1 H^3
    if (st == ZI_ST_OK && affine != 0) {
        st = f.mul(&w->z, &t[4], &t[0]);
    } else if (st == ZI_ST_OK) {
        st = f.mul(&w->z, z2, &t[3]);
        if (st == ZI_ST_OK) st = f.mul(&t[3], &t[4], &t[0]);
    }
    if (st != ZI_ST_OK) return st;
    // X3 was built in y and Y3 in x, so the two change places.
    std::swap(w->x, w->y);
    std::swap(w->z, t[0]);
    return ZI_ST_OK;
}

ZiStatus zi_ecp_work_add_affine(Z_ECP_WORK_RECORD* w, const Z_ECP_POINT* a, const Z_ECP_POINT* b, Z_ECP_POINT* r) {
    if (a->infinity != 0) return zi_ecp_point_copy(b, r);
    if (b->infinity != 0) return zi_ecp_point_copy(a, r);
    const FieldOps f{w};
    // Only the scratch numbers are used, so the accumulator keeps its value.
    Z_MPA_INT* t = w->t;
    ZiStatus st = ZI_ST_OK;
    if (f.equal(&a->x, &b->x, &t[0])) {
        // Equal points double (slope (3x^2 + a) / 2y); opposite ones, or y = 0, give infinity.
        if (!f.equal(&a->y, &b->y, &t[0]) || f.isZero(&a->y)) {
            r->infinity = 1;
            return ZI_ST_OK;
        }
        st = f.sqr(&a->x, &t[0]);
        if (st == ZI_ST_OK) st = f.add(&t[0], &t[0], &t[1]);
        if (st == ZI_ST_OK) st = f.add(&t[1], &t[0], &t[2]);
        if (st == ZI_ST_OK) st = f.add(&t[2], &w->a, &t[1]);  // numerator
        if (st == ZI_ST_OK) st = f.add(&a->y, &a->y, &t[2]);  // denominator
    } else {
        st = f.sub(&b->y, &a->y, &t[1]);
        if (st == ZI_ST_OK) st = f.sub(&b->x, &a->x, &t[2]);
    }
    // The denominator is not zero here: it is 2y with y not zero, or a difference of unequal x, so
    // the inverse exists.
    if (st == ZI_ST_OK) st = f.inverse(&t[2], &t[3], &t[4]);
    if (st == ZI_ST_OK) st = f.mul(&t[1], &t[4], &t[0]);  // slope
    if (st == ZI_ST_OK) st = f.sqr(&t[0], &t[1]);
    if (st == ZI_ST_OK) st = f.sub(&t[1], &a->x, &t[2]);
    if (st == ZI_ST_OK) st = f.sub(&t[2], &b->x, &t[5]);  // x3
    if (st == ZI_ST_OK) st = f.sub(&a->x, &t[5], &t[1]);
    if (st == ZI_ST_OK) st = f.mul(&t[0], &t[1], &t[2]);
    if (st == ZI_ST_OK) st = f.sub(&t[2], &a->y, &t[3]);  // y3
    // r is written only once both coordinates are finished.
    if (st == ZI_ST_OK) st = w->table->copy(&t[5], &r->x);
    if (st == ZI_ST_OK) st = w->table->copy(&t[3], &r->y);
    if (st == ZI_ST_OK) r->infinity = 0;
    return st;
}

ZiStatus zi_ecp_work_to_affine(Z_ECP_WORK_RECORD* w, Z_ECP_POINT* out) {
    if (w->accumulatorSet == 0) {
        out->infinity = 1;
        return ZI_ST_OK;
    }
    const FieldOps f{w};
    Z_MPA_INT* t = w->t;
    // The single inverse of the conversion; the other powers come from multiplying it. The
    // accumulator is only read and can be used further.
    ZiStatus st = f.inverse(&w->z, &t[0], &t[1]);         // Z^-1
    if (st == ZI_ST_OK) st = f.sqr(&t[1], &t[2]);         // Z^-2
    if (st == ZI_ST_OK) st = f.mul(&t[2], &t[1], &t[3]);  // Z^-3
    if (st == ZI_ST_OK) st = f.mul(&w->x, &t[2], &out->x);
    if (st == ZI_ST_OK) st = f.mul(&w->y, &t[3], &out->y);
    if (st == ZI_ST_OK) out->infinity = 0;
    return st;
}

ZiStatus zi_ecp_work_load_affine(Z_ECP_WORK_RECORD* w, const Z_ECP_POINT* in) {
    if (in->infinity != 0) {
        w->accumulatorSet = 0;
        return ZI_ST_OK;
    }
    ZiStatus st = w->table->copy(&in->x, &w->x);
    if (st == ZI_ST_OK) st = w->table->copy(&in->y, &w->y);
    if (st == ZI_ST_OK) st = w->table->copy(&w->one, &w->z);
    // The flag is raised only after all three coordinates are in place.
    if (st == ZI_ST_OK) w->accumulatorSet = 1;
    return st;
}

ZiStatus zi_ecp_curve_check(std::int32_t fieldType, std::int32_t bits) {
    if (fieldType != kPrimeField) return ZI_ECP_ST_NOT_PRIME_CURVE;
    // Both limits are themselves accepted.
    if (bits < kMinFieldBits || bits > kMaxFieldBits) return ZI_ECP_ST_BAD_FIELD_SIZE;
    return ZI_ST_OK;
}
