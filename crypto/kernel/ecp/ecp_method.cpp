// The six curve method tables: library A's number operations in slots 0 to 12 and 19 to 21,
// the field slots over each NIST prime's fast reduction or over Montgomery form, the doubling
// terms and their selector, and the point record helpers.

#include "kernel/ecp/ecp_method.h"

#include "kernel/ecp/ecp_work.h"

#include "base/secure_mem.h"

#include <cstring>
#include <utility>

namespace {

using zi::ecp::Field;
using zi::ecp::FieldKind;

// Serves only as the starting carry when zi_ecp_dbl_term_select tests whether a + 3 equals p byte
// by byte.
constexpr std::uint64_t kThree = 3;
constexpr std::int32_t kNoRecord{15};  // a source or target missing

// ---- NIST field slots ----------------------------------------------------------------------

Field makeNistField(FieldKind kind) {
    Field f;
    f.kind = kind;
    const std::uint64_t* p = nullptr;
    switch (kind) {
    case FieldKind::P192:
        f.words = zi::ecp::kP192Words;
        p = zi::ecp::kP192;
        break;
    case FieldKind::P224:
        f.words = zi::ecp::kP224Words;
        p = zi::ecp::kP224;
        break;
    case FieldKind::P256:
        f.words = zi::ecp::kP256Words;
        p = zi::ecp::kP256;
        break;
    case FieldKind::P384:
        f.words = zi::ecp::kP384Words;
        p = zi::ecp::kP384;
        break;
    // The table for the 521-bit prime is built on this kind. Plain P521 falls into the group
    // below, which has no prime here.
    case FieldKind::P521Words:
        f.words = zi::ecp::kP521Words;
        p = zi::ecp::kP521;
        break;
    // These kinds leave p null and the word count unset, so the copy after the switch must not be
    // reached with them. The template arguments used for the tables at the end name only the five
    // kinds handled above.
    case FieldKind::P521:
    case FieldKind::Montgomery:
    case FieldKind::P256Montgomery: break;
    }
    std::memcpy(f.p, p, sizeof(std::uint64_t) * static_cast<std::size_t>(f.words));
    // Elements are the plain numbers, so one is simply 1, without a Montgomery factor.
    f.one[0] = 1;
    return f;
}

// Each kind gets its own instance, built on the first call and kept until the program ends, so the
// reference stays valid. C++ makes the first initialisation of a local static safe across threads.
template <FieldKind K>
const Field& nistField() {
    static const Field f = makeNistField(K);
    return f;
}

// A number as an element: reduced modulo p first when it is not below p.
template <FieldKind K>
ZiStatus load(const Z_MPA_INT* a, std::uint64_t* w) {
    const Field& f = nistField<K>();
    // The comparison below reads all f.words words, so the words above a->length must already be
    // zero.
    std::memset(w, 0, sizeof(std::uint64_t) * zi::ecp::kMaxFieldWords);
    bool below = a->length <= f.words;
    if (below) {
        std::memcpy(w, a->words, sizeof(std::uint64_t) * static_cast<std::size_t>(a->length));
        // The highest word that differs decides. When all words match, a equals p, which is not
        // below it, so a takes the reduction path and becomes 0.
        for (int i = f.words - 1; i >= 0; --i) {
            if (w[i] != f.p[i]) {
                below = w[i] < f.p[i];
                break;
            }
            if (i == 0) below = false;
        }
    }
    if (below) return ZI_ST_OK;
    // The slow path turns p into a number of its own, because zi_mpa_mod takes numbers and not
    // word arrays.
    Z_MPA_INT prime{}, reduced{};
    zi_mpa_init(a->memory, &prime);
    zi_mpa_init(a->memory, &reduced);
    ZiStatus st = zi_mpa_ensure_words(f.words, &prime);
    if (st == ZI_ST_OK) {
        std::memcpy(prime.words, f.p, sizeof(std::uint64_t) * static_cast<std::size_t>(f.words));
        prime.length = f.words;
        st = zi_mpa_normalize(f.words - 1, &prime);
    }
    if (st == ZI_ST_OK) st = zi_mpa_mod(a, &prime, &reduced);
    if (st == ZI_ST_OK) {
        // The fast path may have copied a itself into w before finding it too large. If the
        // remainder has fewer words, the old upper words would survive without this second
        // clearing.
        std::memset(w, 0, sizeof(std::uint64_t) * zi::ecp::kMaxFieldWords);
        std::memcpy(w, reduced.words, sizeof(std::uint64_t) * static_cast<std::size_t>(reduced.length));
    }
    // Both numbers were initialised before the first step that can fail, so every path that gets
    // this far can free them here.
    zi_mpa_free(&prime);
    zi_mpa_free(&reduced);
    return st;
}

// Writes the full field width first and then lets the normalisation trim high zero words, so an
// element with a small value gets the short length the number routines expect.
template <FieldKind K>
ZiStatus store(const std::uint64_t* w, Z_MPA_INT* r) {
    const Field& f = nistField<K>();
    ZiStatus st = zi_mpa_ensure_words(f.words, r);
    if (st != ZI_ST_OK) return st;
    std::memcpy(r->words, w, sizeof(std::uint64_t) * static_cast<std::size_t>(f.words));
    r->length = f.words;
    return zi_mpa_normalize(f.words - 1, r);
}

using Binary = void (*)(const Field&, const std::uint64_t*, const std::uint64_t*, std::uint64_t*);

// Adapts a field routine on word arrays to the slots that work on numbers. Both operands are
// copied into local elements and r is written last, so r may be the same number as x or y. If
// loading fails, r is left untouched. The modulus comes from K, not from a caller's p.
template <FieldKind K, Binary op>
ZiStatus binary(const Z_MPA_INT* x, const Z_MPA_INT* y, Z_MPA_INT* r) {
    zi::ecp::Element a, b, out;
    ZiStatus st = load<K>(x, a);
    if (st == ZI_ST_OK) st = load<K>(y, b);
    if (st == ZI_ST_OK) {
        op(nistField<K>(), a, b, out);
        st = store<K>(out, r);
    }
    // The stack copies of the operands and the result are wiped on the failure paths as well.
    zi_mem_wipe(a, sizeof a);
    zi_mem_wipe(b, sizeof b);
    zi_mem_wipe(out, sizeof out);
    return st;
}

// The unnamed modulus and Montgomery constant are there only to fit slot 16, which the generic
// table fills with a Montgomery squaring that needs them.
template <FieldKind K>
ZiStatus nistSqr(const Z_MPA_INT* x, const Z_MPA_INT*, std::uint64_t, Z_MPA_INT* r) {
    zi::ecp::Element a, out;
    ZiStatus st = load<K>(x, a);
    if (st == ZI_ST_OK) {
        zi::ecp::fieldSqr(nistField<K>(), a, out);
        st = store<K>(out, r);
    }
    zi_mem_wipe(a, sizeof a);
    zi_mem_wipe(out, sizeof out);
    return st;
}
// Does the same work as nistMul below; the two differ only in signature, since slot 17 carries the
// Montgomery constant and slot 18 does not.
template <FieldKind K>
ZiStatus nistMulPoint(const Z_MPA_INT* x, const Z_MPA_INT* y, const Z_MPA_INT*, std::uint64_t, Z_MPA_INT* r) {
    return binary<K, zi::ecp::fieldMul>(x, y, r);
}
template <FieldKind K>
ZiStatus nistMul(const Z_MPA_INT* x, const Z_MPA_INT* y, const Z_MPA_INT*, Z_MPA_INT* r) {
    return binary<K, zi::ecp::fieldMul>(x, y, r);
}
template <FieldKind K>
ZiStatus nistSub(const Z_MPA_INT* x, const Z_MPA_INT* y, const Z_MPA_INT*, Z_MPA_INT* r) {
    return binary<K, zi::ecp::fieldSub>(x, y, r);
}
template <FieldKind K>
ZiStatus nistAdd(const Z_MPA_INT* x, const Z_MPA_INT* y, const Z_MPA_INT*, Z_MPA_INT* r) {
    return binary<K, zi::ecp::fieldAdd>(x, y, r);
}

// The NIST slots ignore the Montgomery constant, so a 0 stored here and passed along has no
// effect.
ZiStatus nistPrepare(const Z_MPA_INT*, std::uint64_t* nInv) {
    *nInv = 0;
    return ZI_ST_OK;
}
// Elements of the NIST tables are the numbers themselves.
ZiStatus fieldInCopy(const Z_MPA_INT* x, const Z_MPA_INT*, Z_MPA_INT* r) { return zi_mpa_copy(x, r); }
ZiStatus fieldOutCopy(const Z_MPA_INT* x, const Z_MPA_INT*, std::uint64_t, Z_MPA_INT* r) { return zi_mpa_copy(x, r); }

// The NIST tables' slot 29: every NIST curve has a = p - 3.
ZiStatus nistClassify(const std::uint8_t*, std::uint32_t, const std::uint8_t*, std::uint32_t, std::int32_t* kind,
                      ZiEcpDblTerm* term) {
    *kind = kZiEcpAMinusThree;
    *term = zi_ecp_dbl_term_am3;
    // The bytes of a are never looked at. A curve over a NIST prime with another a must not be run
    // through these tables, or its doublings would use the wrong term.
    return ZI_ST_OK;
}

// Gives slot 32 a callable function that does nothing and succeeds, rather than a null pointer.
ZiStatus slotNothing() { return ZI_ST_OK; }

}  // namespace

// ---- point records ----------------------------------------------------------------------------

ZiStatus zi_ecp_point_write_at(void*, const Z_ECP_POINT* point, std::uint32_t end, std::uint32_t* outLength,
                               std::uint8_t* buffer, std::uint32_t xAt, std::uint32_t yAt) {
    // x fills the bytes from xAt up to yAt and y those from yAt up to end. For a 65-byte encoding
    // with 32-byte coordinates, xAt is 1, yAt 33 and end 65. Bytes before xAt, such as a form
    // byte, are left to the caller.
    if (xAt > yAt || yAt > end) return ZI_MPA_ST_OUT_OF_RANGE;
    std::uint32_t written = 0;
    ZiStatus st = zi_mpa_to_bytes_fixed(&point->x, yAt - xAt, yAt - xAt, &written, buffer + xAt);
    if (st == ZI_ST_OK) st = zi_mpa_to_bytes_fixed(&point->y, end - yAt, end - yAt, &written, buffer + yAt);
    // The length counts from the start of the buffer, so the example gives 65 and not 64. It is
    // set only when both coordinates went in; if y fails, x is already in the buffer.
    if (st == ZI_ST_OK) *outLength = end;
    return st;
}

ZiStatus zi_ecp_point_read_at(void*, const std::uint8_t* buffer, std::uint32_t end, std::uint32_t xAt,
                              std::uint32_t yAt, Z_ECP_POINT* point) {
    // Unlike the writer, the reader also refuses an empty range for either coordinate. It does not
    // test the point against a curve, and it leaves the infinity flag as it was, so both are up to
    // the caller.
    if (xAt >= yAt || yAt >= end) return ZI_MPA_ST_EMPTY_INPUT;
    const ZiStatus st = zi_mpa_from_bytes(buffer + xAt, yAt - xAt, &point->x);
    return st == ZI_ST_OK ? zi_mpa_from_bytes(buffer + yAt, end - yAt, &point->y) : st;
}

// The parts are copied in turn, so a failure can leave the target with the new x and its old y and
// flag. A target must not be used after a failed copy.
ZiStatus zi_ecp_point_copy(const Z_ECP_POINT* source, Z_ECP_POINT* target) {
    ZiStatus st = zi_mpa_copy(&source->x, &target->x);
    if (st == ZI_ST_OK) st = zi_mpa_copy(&source->y, &target->y);
    if (st == ZI_ST_OK) target->infinity = source->infinity;
    return st;
}

// Slot 37 of the NIST tables. The generic table puts zi_ecp_point_to_mont there, so through this
// slot a caller brings a point into field form without knowing which form the table uses.
ZiStatus zi_ecp_point_copy_slot(Z_ECP_WORK_RECORD*, const Z_ECP_POINT* source, Z_ECP_POINT* target) {
    return zi_ecp_point_copy(source, target);
}

// The record's prime must be loaded before the call. Unlike the copy that fills this slot in the
// NIST tables, the conversion does not carry over the infinity flag, so a caller has to set it.
ZiStatus zi_ecp_point_to_mont(Z_ECP_WORK_RECORD* work, const Z_ECP_POINT* source, Z_ECP_POINT* target) {
    if (work == nullptr || source == nullptr || target == nullptr) return ZiStatus{kNoRecord};
    const ZiStatus st = zi_mpa_to_mont(&source->x, &work->p, &target->x);
    return st == ZI_ST_OK ? zi_mpa_to_mont(&source->y, &work->p, &target->y) : st;
}

// ---- doubling terms ---------------------------------------------------------------------------

namespace {

// 3 v into out through the sum slot; out differs from v, t is scratch.
ZiStatus triple(const Z_EC_METHOD_TABLE* table, const Z_MPA_INT* v, const Z_MPA_INT* p, Z_MPA_INT* t, Z_MPA_INT* out) {
    // v is read again by the second sum, so t must not be v either.
    ZiStatus st = table->fieldAdd(v, v, p, t);
    return st == ZI_ST_OK ? table->fieldAdd(t, v, p, out) : st;
}

// 3X^2 into out through the square and sum slots, on scratch t2 and t3.
ZiStatus threeXSquared(Z_ECP_WORK_RECORD* w, const Z_MPA_INT* x, const Z_EC_METHOD_TABLE* table, Z_MPA_INT* out) {
    // t2 receives X^2 and t3 then 2X^2. Whatever a caller kept in these two is lost.
    ZiStatus st = table->fieldSqr(x, &w->p, w->nInv, &w->t[2]);
    return st == ZI_ST_OK ? triple(table, &w->t[2], &w->p, &w->t[3], out) : st;
}

// 3X^2 + e for e in t4, on scratch t2, t3 and t5.
ZiStatus threeXSquaredPlusT4(Z_ECP_WORK_RECORD* w, const Z_MPA_INT* x, const Z_EC_METHOD_TABLE* table, Z_MPA_INT* out) {
    // The first part overwrites t2 and t3 but not t4, which is why callers leave the extra term
    // there and why 3X^2 is gathered in t5.
    const ZiStatus st = threeXSquared(w, x, table, &w->t[5]);
    return st == ZI_ST_OK ? table->fieldAdd(&w->t[5], &w->t[4], &w->p, out) : st;
}

}  // namespace

// The terms use the record's scratch numbers t2 to t5 only; out must be none of them.
ZiStatus zi_ecp_dbl_term_general(Z_ECP_WORK_RECORD* w, const Z_MPA_INT* x, const Z_MPA_INT*, const Z_MPA_INT* z,
                                 const Z_EC_METHOD_TABLE* table, Z_MPA_INT* out) {
    // Squares Z twice to get Z^4 in t3, then puts a Z^4 in t4. With p = 23, X = 2, Z = 3 and a =
    // 5: Z^4 = 81 = 12, a Z^4 = 60 = 14, 3X^2 = 12, and the result is 26 = 3. The record's a must
    // be loaded in field form.
    ZiStatus st = table->fieldSqr(z, &w->p, w->nInv, &w->t[2]);
    if (st == ZI_ST_OK) st = table->fieldSqr(&w->t[2], &w->p, w->nInv, &w->t[3]);
    if (st == ZI_ST_OK) st = table->fieldMulPoint(&w->t[3], &w->a, &w->p, w->nInv, &w->t[4]);
    return st == ZI_ST_OK ? threeXSquaredPlusT4(w, x, table, out) : st;
}

// With a = 0 the Z^4 part vanishes, so z is not read.
ZiStatus zi_ecp_dbl_term_a0(Z_ECP_WORK_RECORD* w, const Z_MPA_INT* x, const Z_MPA_INT*, const Z_MPA_INT*,
                            const Z_EC_METHOD_TABLE* table, Z_MPA_INT* out) {
    return threeXSquared(w, x, table, out);
}

// With a = 1 the product by a drops out, so the second squaring goes straight into t4, where the
// final sum expects it.
ZiStatus zi_ecp_dbl_term_a1(Z_ECP_WORK_RECORD* w, const Z_MPA_INT* x, const Z_MPA_INT*, const Z_MPA_INT* z,
                            const Z_EC_METHOD_TABLE* table, Z_MPA_INT* out) {
    ZiStatus st = table->fieldSqr(z, &w->p, w->nInv, &w->t[2]);
    if (st == ZI_ST_OK) st = table->fieldSqr(&w->t[2], &w->p, w->nInv, &w->t[4]);
    return st == ZI_ST_OK ? threeXSquaredPlusT4(w, x, table, out) : st;
}

// Since 3X^2 - 3Z^4 = 3(X + Z^2)(X - Z^2), one squaring and one product replace the general term's
// three squarings and one product. With p = 23, X = 5 and Z = 2: Z^2 = 4, the factors are 9 and 1,
// and three times 9 is 27 = 4. Z^2 is no longer needed at the end, so t2 serves as scratch for the
// tripling.
ZiStatus zi_ecp_dbl_term_am3(Z_ECP_WORK_RECORD* w, const Z_MPA_INT* x, const Z_MPA_INT*, const Z_MPA_INT* z,
                             const Z_EC_METHOD_TABLE* table, Z_MPA_INT* out) {
    ZiStatus st = table->fieldSqr(z, &w->p, w->nInv, &w->t[2]);
    if (st == ZI_ST_OK) st = table->fieldAdd(x, &w->t[2], &w->p, &w->t[3]);
    if (st == ZI_ST_OK) st = table->fieldSub(x, &w->t[2], &w->p, &w->t[4]);
    if (st == ZI_ST_OK) st = table->fieldMulPoint(&w->t[3], &w->t[4], &w->p, w->nInv, &w->t[5]);
    return st == ZI_ST_OK ? triple(table, &w->t[5], &w->p, &w->t[2], out) : st;
}

// Starts from the general term and replaces it only when a short form is proven. The general term
// holds for every a, so an a that is not recognised costs extra work but does not change the
// result.
ZiStatus zi_ecp_dbl_term_select(const std::uint8_t* a, std::uint32_t aLength, const std::uint8_t* p,
                                std::uint32_t pLength, std::int32_t* kind, ZiEcpDblTerm* term) {
    *kind = kZiEcpAGeneral;
    *term = zi_ecp_dbl_term_general;
    if (aLength == 0) return ZI_ST_OK;
    bool leadingZeros = true;
    // Writing the bound as i + 1 keeps the last byte out of the test. A one-byte a has nothing
    // before it and is decided by that byte alone.
    for (std::uint32_t i = 0; i + 1 < aLength; ++i) leadingZeros = leadingZeros && a[i] == 0;
    if (leadingZeros) {
        if (a[aLength - 1] == 0) {
            *kind = kZiEcpAZero;
            *term = zi_ecp_dbl_term_a0;
        } else if (a[aLength - 1] == 1) {
            *kind = kZiEcpAOne;
            *term = zi_ecp_dbl_term_a1;
        }
        // A small a other than 0 and 1 stops here with the general term, even if p is so small
        // that a equals p - 3.
        return ZI_ST_OK;
    }
    // The byte comparison needs both strings aligned, so an a given without its leading zeros
    // stays general.
    if (aLength != pLength) return ZI_ST_OK;
    // a = p - 3 as byte strings: a + 3 = p, carried from the last byte up.
    std::uint32_t carry = kThree;
    // For a = 01 FE and p = 02 01, FE + 3 = 101 matches the low byte 01 and carries 1; then 01 + 1
    // = 02 matches with no carry, so a is p - 3. The first byte that differs ends the test.
    for (std::uint32_t i = aLength; i-- > 0;) {
        const std::uint32_t sum = a[i] + carry;
        if ((sum & 0xFF) != p[i]) return ZI_ST_OK;
        carry = sum >> 8;
    }
    // A carry left over means a + 3 outgrew the length of p. FF FE + 3 matches 00 01 in every
    // byte, yet is not equal to it.
    if (carry != 0) return ZI_ST_OK;
    *kind = kZiEcpAMinusThree;
    *term = zi_ecp_dbl_term_am3;
    return ZI_ST_OK;
}

// ---- the tables -------------------------------------------------------------------------------

namespace {

// Wraps the shared point allocator as a function of exactly the slot's type; the next one does the
// same for freeing.
ZiStatus pointNewSlot(Z_MEM* memory, Z_ECP_POINT** out) { return zi::ecp::pointNew(memory, out); }
void pointFreeSlot(Z_ECP_POINT* point) { zi::ecp::pointFree(point); }

// Builds one table per prime. The inverse is passed separately from K, so the caller must pair a
// kind with an inverse that is right for the same prime.
template <FieldKind K>
constexpr Z_EC_METHOD_TABLE nistTable(ZiStatus (*inverse)(const Z_MPA_INT*, const Z_MPA_INT*, Z_MPA_INT*)) {
    // The order of the entries is the slot numbering in the header. Several neighbours share a
    // type, for example subtraction and addition in slots 22 and 23, so swapping them would
    // compile and give wrong results.
    return {zi_mpa_init,
            zi_mpa_free,
            zi_mpa_from_bytes,
            zi_mpa_to_bytes,
            zi_mpa_copy,
            zi_mpa_cmp,
            zi_mpa_num_bits,
            zi_mpa_test_bit,
            zi_mpa_rshift,
            zi_mpa_add,
            zi_mpa_add_to,
            zi_mpa_sub,
            zi_mpa_sub_from,
            nistPrepare,
            fieldInCopy,
            fieldOutCopy,
            nistSqr<K>,
            nistMulPoint<K>,
            nistMul<K>,
            zi_mpa_mod_mul,
            inverse,
            zi_mpa_mod,
            nistSub<K>,
            nistAdd<K>,
            zi_ecp_work_new,
            zi_ecp_work_free,
            zi_ecp_work_setup,
            zi_ecp_point_write_at,
            zi_ecp_point_read_at,
            nistClassify,
            pointNewSlot,
            pointFreeSlot,
            slotNothing,
            zi_ecp_work_double,
            zi_ecp_work_add,
            zi_ecp_work_add_affine,
            zi_ecp_point_copy,
            zi_ecp_point_copy_slot,
            zi_ecp_work_to_affine,
            zi_ecp_work_load_affine,
            zi_ecp_curve_check,
            nullptr};
}

}  // namespace

const Z_EC_METHOD_TABLE kZiEcpMethodP192 = nistTable<FieldKind::P192>(zi_mpa_inverse_p192);
// This table takes the general inverse, while the other NIST tables take one made for their prime.
const Z_EC_METHOD_TABLE kZiEcpMethodP224 = nistTable<FieldKind::P224>(zi_mpa_inverse);
const Z_EC_METHOD_TABLE kZiEcpMethodP256 = nistTable<FieldKind::P256>(zi_mpa_inverse_p256);
const Z_EC_METHOD_TABLE kZiEcpMethodP384 = nistTable<FieldKind::P384>(zi_mpa_inverse_p384);
// The kind must be P521Words, because makeNistField sets no prime for P521.
const Z_EC_METHOD_TABLE kZiEcpMethodP521 = nistTable<FieldKind::P521Words>(zi_mpa_inverse_p521);

// Elements here are in Montgomery form, so slots 14 and 15 really convert and slots 16 and 17 use
// the constant from slot 13. Slot 18 is a plain modular product: on two Montgomery elements it
// would leave an extra Montgomery factor, so point code has to multiply through slot 17, as the
// doubling terms do. Addition and subtraction are the same in both forms. Slot 29 examines a
// instead of assuming p - 3.
const Z_EC_METHOD_TABLE kZiEcpMethodGeneric = {zi_mpa_init,           zi_mpa_free,
                                               zi_mpa_from_bytes,     zi_mpa_to_bytes,
                                               zi_mpa_copy,           zi_mpa_cmp,
                                               zi_mpa_num_bits,       zi_mpa_test_bit,
                                               zi_mpa_rshift,         zi_mpa_add,
                                               zi_mpa_add_to,         zi_mpa_sub,
                                               zi_mpa_sub_from,       zi_mpa_mont_setup,
                                               zi_mpa_to_mont,        zi_mpa_mont_reduce,
                                               zi_mpa_mont_sqr,       zi_mpa_mont_mul,
                                               zi_mpa_mod_mul,        zi_mpa_mod_mul,
                                               zi_mpa_inverse,        zi_mpa_mod,
                                               zi_mpa_mod_sub,        zi_mpa_mod_add,
                                               zi_ecp_work_new,       zi_ecp_work_free,
                                               zi_ecp_work_setup,     zi_ecp_point_write_at,
                                               zi_ecp_point_read_at,  zi_ecp_dbl_term_select,
                                               pointNewSlot,          pointFreeSlot,
                                               slotNothing,           zi_ecp_work_double,
                                               zi_ecp_work_add,       zi_ecp_work_add_affine,
                                               zi_ecp_point_copy,     zi_ecp_point_to_mont,
                                               zi_ecp_work_to_affine, zi_ecp_work_load_affine,
                                               zi_ecp_curve_check,    nullptr};
