// Scalar multiplication on binary curves: the signed binary method, the fixed-base table
// methods, the top level that chooses between them, and the table locator.

#include "kernel/ec2m/ec2m_mul.h"

#include "kernel/ec2m/ec2m_field_ops.h"

using zi::ec2m::elemInField;
using zi::ec2m::elemIsZero;
using zi::ec2m::elemSetOne;
using zi::ec2m::elemSetZero;
using zi::ec2m::FieldChain;

namespace {

// Computes kP on a binary curve and finds the stored tables that speed it up. zi_gf2m_scalar_mul
// is the entry: it returns infinity for k = 0, walks a table if one is given, and otherwise
// doubles and adds over the digits of 3k and k. With a table, TableWalk recodes k into signed
// digits, and each digit's point is read, checked and added to a running sum. Field steps share
// the scratch elements in w->t and overwrite them, so running sums and points live in PointHolder
// objects instead. zi_ec_precomp_locate returns a pointer and length in the form the table
// routines take.
constexpr int kWordBits = 64;

// Owns the elements of one affine and one projective point for a function's length.
class PointHolder {
public:
    // Every element is initialised here, before any allocation, so the destructor can free the
    // holder even when alloc fails halfway or is never called.
    explicit PointHolder(Z_MEM* mem) {
        affine_.infinity = 1;
        affine_.mem = mem;
        zi_gf2m_elem_init(mem, &affine_.x);
        zi_gf2m_elem_init(mem, &affine_.y);
        zi_gf2m_point_init(mem, &projective_);
    }
    ~PointHolder() {
        zi_gf2m_elem_free(&affine_.x);
        zi_gf2m_elem_free(&affine_.y);
        zi_gf2m_point_free(&projective_);
    }
    // A copy would hold the same element buffers, and both destructors would free them.
    PointHolder(const PointHolder&) = delete;
    PointHolder& operator=(const PointHolder&) = delete;

    [[nodiscard]] ZiStatus alloc(std::int32_t m) {
        if (ZiStatus rc = zi_gf2m_affine_point_alloc(m, &affine_)) return rc;
        return zi_gf2m_point_alloc(m, &projective_);
    }
    Z_GF2M_AFFINE_POINT* affine() { return &affine_; }
    Z_GF2M_POINT* projective() { return &projective_; }

private:
    Z_GF2M_AFFINE_POINT affine_{};
    Z_GF2M_POINT projective_{};
};

int bitOf(const Z_MPA_INT* a, std::int32_t i) {
    // Positions past the used words read as 0. The signed binary loop needs this because 3k can be
    // a word longer than k: a 64-bit k has a 3k of 65 or 66 bits, and bit 64 of k must read as 0.
    if (i / kWordBits >= a->length) return 0;
    return static_cast<int>((a->words[i / kWordBits] >> (i % kWordBits)) & 1);
}

// The projective routines recognise infinity by Z = 0 alone; X and Y are set to one so that all
// three coordinates hold defined values.
void setProjectiveInfinity(const Z_GF2M_WORK* w, Z_GF2M_POINT* r) {
    elemSetOne(w->arith, &r->x);
    elemSetOne(w->arith, &r->y);
    elemSetZero(&r->z);
}

ZiStatus affineToProjective(const Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p, Z_GF2M_POINT* r) {
    if (p->infinity) {
        setProjectiveInfinity(w, r);
        return ZI_ST_OK;
    }
    if (ZiStatus rc = zi_gf2m_elem_copy(&p->x, &r->x)) return rc;
    if (ZiStatus rc = zi_gf2m_elem_copy(&p->y, &r->y)) return rc;
    // Z = 1 lets zi_gf2m_proj_add_mixed skip scaling the other operand when this point is its
    // second one.
    elemSetOne(w->arith, &r->z);
    return ZI_ST_OK;
}

// (X Z^-2, Y Z^-3), or the point at infinity for Z = 0.
ZiStatus projectiveToAffine(Z_GF2M_WORK* w, const Z_GF2M_POINT* p, Z_GF2M_AFFINE_POINT* r) {
    if (elemIsZero(&p->z)) {
        r->infinity = 1;
        return ZI_ST_OK;
    }
    Z_GF2M_ELEM* t = w->t;
    FieldChain f(w->arith);
    // One inversion serves both coordinates: t[0] = Z^-1, t[1] = Z^-2, then t[0] becomes Z^-3.
    // p->y is read after both are written, so p must not lie in those temporaries.
    f.inv(&p->z, &t[0]);
    f.sqr(&t[0], &t[1]);
    f.mul(&p->x, &t[1], &r->x);
    f.mul(&t[1], &t[0], &t[0]);
    f.mul(&p->y, &t[0], &r->y);
    // The flag is cleared only once both coordinates are computed; after a failure r may hold a
    // new x beside an old y.
    if (!f.rc) r->infinity = 0;
    return f.rc;
}

// The window recoding of k for the table's header, and the table's point reader.
class TableWalk {
public:
    // The walk borrows w and the table, so both must outlive it. recode has to succeed before
    // positions, type or read is used, because it fills in the header, the coordinate size and the
    // digits they depend on.
    TableWalk(Z_GF2M_WORK* w, const std::uint8_t* table, std::size_t tableLength)
        : w_(w), table_(table), tableLength_(tableLength), recoding_(w->mem) {}
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;

    [[nodiscard]] ZiStatus recode(const Z_MPA_INT* k) {
        if (table_ == nullptr || tableLength_ < 1) return ZI_EC_ST_BAD_TABLE;
        header_ = table_[0];
        std::uint32_t width = 0, count = 0;
        if (ZiStatus rc = zi_ec_precomp_header_parse(header_, &width, &count)) return rc;
        coordinateBytes_ = static_cast<std::uint32_t>(zi_gf2m_bytes_for_bits(w_->arith->m));
        if (ZiStatus rc = zi_ec_recode(k, header_, recoding_)) return rc;
        // Every point the digits name must lie inside the table.
        for (std::int32_t p = 0; p < recoding_->positions; ++p) {
            if (recoding_->types[p] == 0) continue;
            // A point is x followed by y, each coordinateBytes_ long. With 21-byte coordinates, a
            // point at offset 43 ends at 85, so the table must have at least 85 bytes. read uses
            // the same offset without a check of its own and relies on this loop.
            const std::size_t end = zi_ec_precomp_point_offset(header_, coordinateBytes_, static_cast<std::uint32_t>(p),
                                                               static_cast<std::uint32_t>(recoding_->indices[p])) +
                                    2 * static_cast<std::size_t>(coordinateBytes_);
            if (end > tableLength_) return ZI_EC_ST_BAD_TABLE;
        }
        return ZI_ST_OK;
    }
    std::int32_t positions() const { return recoding_->positions; }
    std::int32_t type(std::int32_t p) const { return recoding_->types[p]; }

    // The stored point of position p, negated for a negative digit, checked on the curve.
    [[nodiscard]] ZiStatus read(std::int32_t p, Z_GF2M_AFFINE_POINT* out) {
        const std::size_t at = zi_ec_precomp_point_offset(header_, coordinateBytes_, static_cast<std::uint32_t>(p),
                                                          static_cast<std::uint32_t>(recoding_->indices[p]));
        if (ZiStatus rc = zi_gf2m_elem_from_bytes(table_ + at, coordinateBytes_, &out->x)) return rc;
        if (ZiStatus rc = zi_gf2m_elem_from_bytes(table_ + at + coordinateBytes_, coordinateBytes_, &out->y)) return rc;
        out->infinity = 0;
        bool good = false;
        // The range check comes before the curve equation, so field arithmetic never sees bits at
        // or above the degree. The equation is tested on the stored point, before any negation,
        // and overwrites w->t[0..2].
        if (!elemInField(&out->x) || !elemInField(&out->y)) return ZI_EC2M_ST_BAD_POINT;
        if (ZiStatus rc = zi::ec2m::pointOnCurve(w_, out, &good)) return rc;
        if (!good) return ZI_EC2M_ST_BAD_POINT;
        if (recoding_->types[p] < 0) (void)zi_gf2m_elem_add(&out->x, &out->y, &out->y);  // -P = (x, x + y)
        return ZI_ST_OK;
    }

private:
    Z_GF2M_WORK* w_;
    const std::uint8_t* table_;
    std::size_t tableLength_;
    std::uint32_t header_ = 0;
    std::uint32_t coordinateBytes_ = 0;
    ZEL::Scoped<Z_EC_RECODING> recoding_;
};

// h = 3k.
ZiStatus tripled(const Z_MPA_INT* k, Z_MPA_INT* h) {
    // h must be a different object from k, since k is read again after h has been written.
    if (ZiStatus rc = zi_mpa_add(k, k, h)) return rc;
    return zi_mpa_add_to(k, h);
}

}  // namespace

// Bit i of h = 3k minus bit i of k gives a digit of 1, 0 or -1, and the digits together make 3k -
// k = 2k. Leaving out position 0 halves that to k. For k = 3, h = 1001 and k = 0011 in binary: i =
// 3 adds P, i = 2 doubles to 2P, i = 1 doubles to 4P and subtracts P, giving 3P.
ZiStatus zi_gf2m_mul_signed_binary(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p, const Z_MPA_INT* k,
                                   const Z_MPA_INT* h, std::int32_t hBits, Z_GF2M_POINT* r) {
    const std::int32_t m = w->arith->m;
    PointHolder plus(w->mem), minus(w->mem);
    if (ZiStatus rc = plus.alloc(m)) return rc;
    if (ZiStatus rc = minus.alloc(m)) return rc;
    if (ZiStatus rc = affineToProjective(w, p, plus.projective())) return rc;
    // minus begins as a copy of P and then gets x + y as its Y, which is -P because Z is 1.
    if (ZiStatus rc = affineToProjective(w, p, minus.projective())) return rc;
    (void)zi_gf2m_elem_add(&p->x, &p->y, &minus.projective()->y);
    setProjectiveInfinity(w, r);
    // Bit 0 needs no step: 3k and k have the same parity, so that digit is 0. Doubling the initial
    // infinity leaves it at infinity.
    for (std::int32_t i = hBits - 1; i >= 1; --i) {
        if (ZiStatus rc = zi_gf2m_proj_double(w, r, r)) return rc;
        const int hi = bitOf(h, i), ki = bitOf(k, i);
        if (hi == 1 && ki == 0) {
            if (ZiStatus rc = zi_gf2m_proj_add_mixed(w, r, plus.projective(), r)) return rc;
        } else if (hi == 0 && ki == 1) {
            if (ZiStatus rc = zi_gf2m_proj_add_mixed(w, r, minus.projective(), r)) return rc;
        }
    }
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_mul_table_affine(Z_GF2M_WORK* w, const Z_MPA_INT* k, Z_GF2M_AFFINE_POINT* r,
                                  const std::uint8_t* table, std::size_t tableLength) {
    TableWalk walk(w, table, tableLength);
    if (ZiStatus rc = walk.recode(k)) return rc;
    PointHolder sum(w->mem), point(w->mem);
    if (ZiStatus rc = sum.alloc(w->arith->m)) return rc;
    if (ZiStatus rc = point.alloc(w->arith->m)) return rc;
    Z_GF2M_AFFINE_POINT* t = sum.affine();
    // R starts at infinity here, while T relies on the infinity flag set by the PointHolder
    // constructor.
    r->infinity = 1;
    // R = 2 (type-2 points) + (type-1 points): T gathers the type-2 points, R takes T, then T
    // gathers the type-1 points too and R takes it again.
    for (int type = 2; type >= 1; --type) {
        for (std::int32_t p = 0; p < walk.positions(); ++p) {
            // Digits of both signs share a pass, since read has already negated the point of a
            // negative one. A zero digit matches neither pass, so its point, which recode did not
            // bounds-check, is not read.
            if (walk.type(p) != type && walk.type(p) != -type) continue;
            if (ZiStatus rc = walk.read(p, point.affine())) return rc;
            if (ZiStatus rc = zi_gf2m_affine_add(w, t, point.affine(), t)) return rc;
        }
        // With A the type-2 sum and B the type-1 sum, R is A after the first pass and A + (A + B)
        // = 2A + B after the second. If there are no type-1 digits, T still equals R, and
        // zi_gf2m_affine_add turns the sum into a doubling.
        if (ZiStatus rc = zi_gf2m_affine_add(w, r, t, r)) return rc;
    }
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_mul_table_proj(Z_GF2M_WORK* w, const Z_MPA_INT* k, Z_GF2M_POINT* r, const std::uint8_t* table,
                                std::size_t tableLength) {
    TableWalk walk(w, table, tableLength);
    if (ZiStatus rc = walk.recode(k)) return rc;
    PointHolder sum(w->mem), point(w->mem);
    if (ZiStatus rc = sum.alloc(w->arith->m)) return rc;
    if (ZiStatus rc = point.alloc(w->arith->m)) return rc;
    Z_GF2M_POINT* t = sum.projective();
    // Both sums need Z = 0 written explicitly, because projective points have no infinity flag to
    // start from.
    setProjectiveInfinity(w, t);
    setProjectiveInfinity(w, r);
    for (int type = 2; type >= 1; --type) {
        for (std::int32_t p = 0; p < walk.positions(); ++p) {
            if (walk.type(p) != type && walk.type(p) != -type) continue;
            if (ZiStatus rc = walk.read(p, point.affine())) return rc;
            if (ZiStatus rc = affineToProjective(w, point.affine(), point.projective())) return rc;
            if (ZiStatus rc = zi_gf2m_proj_add_mixed(w, t, point.projective(), t)) return rc;
        }
        // T generally has Z other than one here, so this addition takes the full scaling path,
        // unlike the additions of table points above.
        if (ZiStatus rc = zi_gf2m_proj_add_mixed(w, r, t, r)) return rc;
    }
    return ZI_ST_OK;
}

// r is written only after the last read of p, so the two may be the same point. With a table p is
// not read at all, and the result is the multiple of the table's own point.
ZiStatus zi_gf2m_scalar_mul(Z_GF2M_WORK* w, const Z_GF2M_AFFINE_POINT* p, const Z_MPA_INT* k,
                            Z_GF2M_AFFINE_POINT* r, const std::uint8_t* table, std::size_t tableLength) {
    Z_MPA_INT h;
    zi_mpa_init(w->mem, &h);
    ZiStatus rc = tripled(k, &h);
    // The library gives zero one bit; h has no bits when it is zero.
    const bool hZero = !rc && h.length <= 1 && (h.words == nullptr || h.words[0] == 0);
    // h is not measured if the tripling failed. From here on rc guards each step, and every exit
    // frees h.
    const std::int32_t hBits = rc ? 0 : zi_mpa_num_bits(&h);
    if (!rc && (hZero || (table == nullptr && p->infinity))) {
        // k = 0 (or P at infinity without a table): the point at infinity, written.
        r->infinity = 1;
        zi_mpa_free(&h);
        return ZI_ST_OK;
    }
    const std::int32_t kind = w->arith->kind;
    // Trinomial and pentanomial fields sum the table points in affine form; the other kinds use
    // projective form and convert once at the end.
    if (!rc && table != nullptr && (kind == ZI_GF2M_KIND_TRINOMIAL || kind == ZI_GF2M_KIND_PENTANOMIAL)) {
        PointHolder acc(w->mem);
        rc = acc.alloc(w->arith->m);
        if (!rc) rc = zi_gf2m_mul_table_affine(w, k, acc.affine(), table, tableLength);
        if (!rc) rc = zi_gf2m_affine_point_copy(acc.affine(), r);
        zi_mpa_free(&h);
        return rc;
    }
    PointHolder acc(w->mem);
    if (!rc) rc = acc.alloc(w->arith->m);
    if (!rc) {
        rc = table != nullptr ? zi_gf2m_mul_table_proj(w, k, acc.projective(), table, tableLength)
                              : zi_gf2m_mul_signed_binary(w, p, k, &h, hBits, acc.projective());
    }
    if (!rc) rc = projectiveToAffine(w, acc.projective(), r);
    zi_mpa_free(&h);
    return rc;
}

// The result points into the caller's buffer or the curve's stored data, so it owns nothing and
// lives only as long as they do. Null comes with a length of 0.
const std::uint8_t* zi_ec_precomp_locate(const Z_EC_PRECOMP_CURVE* curve, const std::uint8_t* buffer,
                                         std::size_t bufferLength, int which, std::size_t* tableLength) {
    constexpr std::uint8_t kOneTable = 1;
    constexpr std::uint8_t kTwoTables = 2;
    *tableLength = 0;
    if (which != ZI_EC_PRECOMP_PUBLIC) {
        // Stored data wins over the buffer here, while the public table search below tries the
        // buffer first. The length handed back runs to the end of the data, so it also covers a
        // second table if there is one.
        const std::uint8_t* data = curve->stored != nullptr ? curve->stored : buffer;
        const std::size_t length = curve->stored != nullptr ? curve->storedLength : bufferLength;
        if (data == nullptr || length < 2 || (data[0] != kOneTable && data[0] != kTwoTables)) return nullptr;
        *tableLength = length - 1;
        return data + 1;
    }
    const std::uint32_t coordinateBytes = static_cast<std::uint32_t>(zi_gf2m_bytes_for_bits(
        static_cast<std::int32_t>(curve->fieldBits)));
    const std::uint8_t* candidates[2] = {buffer, curve->stored};
    const std::size_t lengths[2] = {bufferLength, curve->storedLength};
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t* data = candidates[i];
        // Only data of the two-table kind has a public table. A candidate that fails this or a
        // later test is passed over, so the stored data still gets its turn after an unusable
        // buffer.
        if (data == nullptr || lengths[i] < 2 || data[0] != kTwoTables) continue;
        std::size_t firstSize = 0;
        if (zi_ec_precomp_size(data[1], curve->orderBits, coordinateBytes, &firstSize)) continue;
        // The kind byte, then the base table (its header byte and points).
        const std::size_t at = 1 + firstSize;
        // at is the index of the second table's header byte: a first table of 100 bytes puts it at
        // 101, so at least 102 bytes are needed. Only the header is checked here;
        // TableWalk::recode checks the points against the returned length.
        if (at + 1 > lengths[i]) continue;
        std::uint32_t width = 0, count = 0;
        if (zi_ec_precomp_header_parse(data[at], &width, &count)) continue;
        *tableLength = lengths[i] - at;
        return data + at;
    }
    return nullptr;
}
