// The curve context and the signed-digit fixed-point multiplication: the scalar's w-bit
// chunks become signed digits, each an entry of its row times a class 1 to 4; the entries are
// summed per class and the classes combined as S1 + 2 S2 + 3 S3 + 4 S4.

#include "kernel/nist/nist_curve.h"

#include "ZEL/SecretMemory.h"
#include "base/mem.h"

#include <cstring>
#include <vector>

namespace {

// Digit maps (class limit 4): for each magnitude d = 0 .. 2^(w-1), the entry and the signed
// class; a negative class means d = 2^w - |c| x m_e with a carry to the next position.
constexpr std::int8_t kMap5Entry[17] = {0, 0, 0, 0, 0, 1, 5, 2, 3, 4, 1, 2, 1, 5, 2, 1, 3};
// The magnitudes of class 1 show which multiple each entry of a row holds: 1, 5, 7, 8, 9 and 13 in
// the 5-bit case. The rest are built from these: 15 is entry 1 with class 3 (3 x 5), and 6 is
// entry 5 with class -2 (32 - 2 x 13). The rows of a table must hold their points in this order.
constexpr std::int8_t kMap5Class[17] = {0, 1, 2, 3, 4, 1, -2, 1, 1, 1, 2, -3, -4, 1, 2, 3, 2};
constexpr std::int8_t kMap6Entry[33] = {0, 0, 0, 1, 0, 2, 1, 3, 4, 5, 2, 6, 1, 7, 3, 2, 4,
                                        8, 5, 9, 2, 3, 6, 10, 4, 7, 7, 5, 3, 11, 8, 6, 4};
// The twelve 6-bit multiples are 1, 3, 5, 7, 8, 9, 11, 13, 17, 19, 23 and 29; magnitude 25 is
// entry 7 with class -3, which is 64 - 3 x 13.
constexpr std::int8_t kMap6Class[33] = {0, 1, 2, 1, 4, 1, 2, 1, 1, 1, 2, 1, 4, 1, 2, 3, 2,
                                        1, 2, 1, 4, 3, 2, 1, 3, -3, 2, 3, 4, 1, -2, -3, 4};
constexpr int kClassLimit = 4;
constexpr std::uint8_t kThreeCoordinates = 0x2;

// One scalar position: sign x cls x the point at entry. The position's power of two is already in
// the table row, so digits can be summed in any order.
struct Digit {
    std::int32_t sign;
    std::int32_t cls;  // 0: no contribution
    const std::uint8_t* entry;
};
using Digits = std::vector<Digit, ZEL::WipingAllocator<Digit>>;

}  // namespace

// State of the loaded table. zi_nist_ec_load_point fills the header values and the pointer to the
// bytes; layout derives the maps and sizes from them at the first multiplication.
struct Z_NIST_TABLE_STATE {
    std::int32_t classLimit;
    std::int32_t range;  // 2^w
    std::int32_t threeCoordinates;
    const std::int8_t* mapEntry;
    const std::int8_t* mapClass;
    std::int32_t entries, window, rowBytes, coordBytes, pointBytes;
    // Cleared whenever a table is loaded, so that sizes of the previous table are not used with
    // the new one.
    std::int32_t laidOut;
    const std::uint8_t* bytes;
    std::uint32_t length;
    Z_MEM* mem;
    // Holds the table entry being added; it is kept between multiplications and cleared only with
    // the context.
    Z_MPB_POINT work;
};

namespace {

// Runs once per loaded table. It reads the coordinate length from the context, so the prime must
// be set up before the first multiplication, though not before the table is loaded.
ZiStatus layout(Z_NIST_TABLE_STATE* t, Z_NIST_CURVE_CTX* c) {
    if (t->laidOut) return ZI_ST_OK;
    if (t->bytes == nullptr || t->classLimit != kClassLimit) return ZI_MPB_ST_OVERFLOW;
    if (t->range == 64) {
        t->window = 6;
        t->entries = 12;
        t->mapEntry = kMap6Entry;
        t->mapClass = kMap6Class;
    } else if (t->range == 32) {
        t->window = 5;
        t->entries = 6;
        t->mapEntry = kMap5Entry;
        t->mapClass = kMap5Class;
    } else {
        return ZI_MPB_ST_OVERFLOW;
    }
    t->coordBytes = c->bytes;
    t->pointBytes = (t->threeCoordinates ? 3 : 2) * c->bytes;
    // With 32-byte coordinates, two per point and a 6-bit window, a point takes 64 bytes and a row
    // 12 x 64 = 768.
    t->rowBytes = t->entries * t->pointBytes;
    t->laidOut = 1;
    return ZI_ST_OK;
}

// The w bits of k from bit `at` on (zero past its length).
std::uint32_t chunkAt(const Z_MPB_INT* k, int at, int w) {
    const int word = at / 64, shift = at % 64;
    ZiWord v = word < k->used ? k->words[word] >> shift : 0;
    // The chunk crosses into the next word: at bit 60 with w = 6, four bits come from this word
    // and two from the next, moved up by 4. The shift count stays below 64, because this case
    // needs a shift above 0.
    if (shift + w > 64 && word + 1 < k->used) v |= k->words[word + 1] << (64 - shift);
    return static_cast<std::uint32_t>(v & ((ZiWord{1} << w) - 1));
}

// Recodes k from its lowest chunk up, as each chunk may pass a carry to the next. One more record
// than there are chunks takes the final carry.
ZiStatus digitsOf(const Z_MPB_INT* k, Z_NIST_TABLE_STATE* t, Digits& digits) {
    const int bits = zi_mpb_num_bits(k);
    const int w = t->window;
    const int chunks = (bits + w - 1) / w;
    // The closing record reads the row after the last chunk: the table has one row per chunk
    // of a scalar of the curve's length, then the closing point.
    const std::uint32_t needed = ZI_NIST_TABLE_HEADER + static_cast<std::uint32_t>(chunks * t->rowBytes + t->pointBytes);
    // A 256-bit scalar with w = 6 has 43 chunks; with 768-byte rows and 64-byte points it needs 43
    // x 768 + 64 = 33088 bytes after the header.
    if (needed > t->length) return ZI_MPB_ST_BAD_VALUE;
    digits.assign(static_cast<std::size_t>(chunks) + 1, Digit{1, 0, nullptr});
    const std::uint8_t* cursor = t->bytes + ZI_NIST_TABLE_HEADER;
    const std::uint32_t half = static_cast<std::uint32_t>(t->range / 2);
    int carry = 0;
    for (int j = 0; j < chunks; ++j, cursor += t->rowBytes) {
        const std::uint32_t v = chunkAt(k, j * w, w) + static_cast<std::uint32_t>(carry);
        std::uint32_t d;
        int sign;
        // v runs from 0 to 2^w, the top value being a full chunk plus a carry. Above half, it is
        // written as 2^w - d, so d stays within the maps; v = 2^w gives d = 0, which adds nothing
        // but still carries.
        if (v > half) {
            d = static_cast<std::uint32_t>(t->range) - v;
            sign = -1;
            carry = 1;
        } else {
            d = v;
            sign = 1;
            carry = 0;
        }
        int cls = t->mapClass[d];
        // A negative class swaps both sign and carry. With w = 5, v = 20 first gives d = 12, sign
        // -1 and carry 1; class -4 of entry 1 turns this into +4 x 5 with no carry.
        if (cls < 0) {
            sign = -sign;
            carry = 1 - carry;
            cls = -cls;
        }
        digits[static_cast<std::size_t>(j)] = Digit{sign, cls, cursor + t->mapEntry[d] * t->pointBytes};
    }
    // The cursor now stands one row past the last chunk, whose first point stands for the carry
    // out of the top position.
    digits.back() = carry ? Digit{1, 1, cursor} : Digit{1, 0, nullptr};
    return ZI_ST_OK;
}

ZiStatus loadEntry(Z_MPB_POINT* p, const Digit& digit, Z_NIST_TABLE_STATE* t, Z_NIST_CURVE_CTX* c) {
    Z_MPB_CTX* ctx = &c->ctx;
    const std::uint32_t n = static_cast<std::uint32_t>(t->coordBytes);
    ZiStatus rc = zi_mpb_from_bytes(&p->X, digit.entry, n, ctx);
    if (!rc) rc = zi_mpb_from_bytes(&p->Y, digit.entry + n, n, ctx);
    if (!rc) rc = t->threeCoordinates ? zi_mpb_from_bytes(&p->Z, digit.entry + 2 * n, n, ctx) : zi_mpb_set_word(&p->Z, 1, ctx);
    // The negative of a point has Y replaced by p - Y. Y = 0 is left alone, since p - 0 would not
    // be below p.
    if (!rc && digit.sign < 0 && p->Y.used != 0) rc = zi_mpb_sub(&p->Y, &c->prime, &p->Y, ctx);
    p->infinity = 0;
    if (rc) c->saved = rc;
    return c->saved;
}

// Adds the points of one class without their factor; the caller applies it by the order of its
// doublings. Digits of class 0 match no call, so their entry is never read.
ZiStatus accumulate(Z_MPB_POINT* acc, int cls, const Digits& digits, Z_NIST_TABLE_STATE* t, Z_NIST_CURVE_CTX* c) {
    for (const Digit& digit : digits) {
        if (digit.cls != cls) continue;
        if (ZiStatus rc = loadEntry(&t->work, digit, t, c)) return rc;
        if (ZiStatus rc = c->method->pointAdd(acc, &t->work, c)) return rc;
    }
    return c->saved;
}

ZiStatus setInfinity(Z_MPB_POINT* p, Z_NIST_CURVE_CTX* c) {
    p->infinity = 1;
    ZiStatus rc = zi_mpb_set_word(&p->X, 0, &c->ctx);
    if (!rc) rc = zi_mpb_set_word(&p->Y, 0, &c->ctx);
    if (!rc) rc = zi_mpb_set_word(&p->Z, 1, &c->ctx);
    return rc;
}

}  // namespace

ZiStatus zi_nist_curve_new(Z_NIST_CURVE_CTX** out, Z_MEM* mem) {
    *out = nullptr;
    if (mem == nullptr) return ZI_MPB_ST_NO_MEMORY_OBJECT;
    void* block = nullptr;
    if (ZiStatus rc = zi_mem_call_alloc(&block, sizeof(Z_NIST_CURVE_CTX), mem, ZI_MEM_ZERO)) return rc;
    auto* c = static_cast<Z_NIST_CURVE_CTX*>(block);
    c->mem = mem;
    zi_mpb_ctx_init(&c->ctx, mem);
    zi_mpb_init(&c->prime, mem);
    // Tells zi_nist_curve_free that the structure itself was allocated here and must be released
    // too.
    c->flags = ZI_NIST_CURVE_HEAP;
    *out = c;
    return ZI_ST_OK;
}

// The structure goes last, because its mem is needed to release the table state. A context without
// the heap flag is emptied, but its own storage stays with its owner.
void zi_nist_curve_free(Z_NIST_CURVE_CTX* c) {
    if (c == nullptr) return;
    if (c->table != nullptr) {
        zi_mpb_point_clear(&c->table->work, ZI_MPB_WIPE);
        zi_mem_free_wipe(c->mem, c->table, sizeof(Z_NIST_TABLE_STATE));
        c->table = nullptr;
    }
    zi_mpb_free(&c->prime, ZI_MPB_WIPE);
    zi_mpb_ctx_free(&c->ctx, ZI_MPB_WIPE);
    if (c->flags & ZI_NIST_CURVE_HEAP) zi_mem_free_wipe(c->mem, c, sizeof(Z_NIST_CURVE_CTX));
}

ZiStatus zi_nist_ec_load_point(Z_NIST_CURVE_CTX* c, const Z_NIST_POINT_TABLE* table) {
    if (c->saved) return c->saved;
    if (c->table == nullptr) {
        void* block = nullptr;
        if (zi_mem_call_alloc(&block, sizeof(Z_NIST_TABLE_STATE), c->mem, ZI_MEM_ZERO) != ZI_ST_OK) {
            c->saved = ZI_ST_NO_MEMORY;
            return c->saved;
        }
        c->table = static_cast<Z_NIST_TABLE_STATE*>(block);
        c->table->mem = c->mem;
        zi_mpb_point_init(&c->table->work, c->mem);
    }
    Z_NIST_TABLE_STATE* t = c->table;
    c->fixedPoint = table->fixedPoint;
    // Only the pointer is kept, so the table's bytes must stay valid as long as the context
    // multiplies with them.
    t->bytes = table->bytes();
    t->length = table->length;
    t->laidOut = 0;
    if (t->bytes == nullptr) {
        c->saved = ZI_ST_NO_MEMORY;
        return c->saved;
    }
    const std::uint8_t format = t->bytes[0];
    t->threeCoordinates = (format & kThreeCoordinates) != 0;
    // A first byte of 16 gives limit 4 with two coordinates, and 18 gives limit 4 with three.
    // Other limits are accepted here and refused by layout at the first multiplication.
    t->classLimit = format < 8 ? 2 : format / 4;
    t->range = t->bytes[1];
    return ZI_ST_OK;
}

// The base point argument is ignored: the loaded table decides which point is multiplied.
ZiStatus zi_nist_fixed_point_mul(Z_MPB_POINT* r, const Z_MPB_INT* k, const Z_MPB_POINT*, Z_NIST_CURVE_CTX* c) {
    if (c->saved) return c->saved;
    Z_NIST_TABLE_STATE* t = c->table;
    if (t == nullptr) return c->saved = ZI_MPB_ST_OVERFLOW;
    if (ZiStatus rc = layout(t, c)) return c->saved = rc;
    Digits digits;
    if (ZiStatus rc = digitsOf(k, t, digits)) return rc;
    Z_MPB_POINT acc;
    zi_mpb_point_init(&acc, c->mem);
    ZiStatus rc = setInfinity(&acc, c);
    if (!rc) rc = setInfinity(r, c);
    // No early return here: with the status saved, the point operations below do nothing, and acc
    // is still cleared at the end.
    if (rc) c->saved = rc;
    // T += S4; T = 2T; R += S3; T += R; T += S2; T = 2T; R += T; R += S1.
    static_cast<void>(accumulate(&acc, 4, digits, t, c));
    static_cast<void>(c->method->pointDouble(&acc, c));
    static_cast<void>(accumulate(r, 3, digits, t, c));
    static_cast<void>(c->method->pointAdd(&acc, r, c));
    static_cast<void>(accumulate(&acc, 2, digits, t, c));
    static_cast<void>(c->method->pointDouble(&acc, c));
    // acc is now 4 S4 + 2 S3 + 2 S2 and r is still S3, so this sum gives each of the three classes
    // its full factor, leaving S1 to be added once.
    static_cast<void>(c->method->pointAdd(r, &acc, c));
    static_cast<void>(accumulate(r, 1, digits, t, c));
    static_cast<void>(c->method->toAffine(r, c));
    zi_mpb_point_clear(&acc, ZI_MPB_WIPE);
    return c->saved;
}

ZiStatus zi_nist_point_mul(Z_MPB_POINT* r, const Z_MPB_INT* k, const Z_MPB_POINT* base, Z_NIST_CURVE_CTX* c) {
    if (c->saved) return c->saved;
    // A null base is allowed and means the point of the loaded table.
    if (k->used == 0 || (base != nullptr && base->infinity)) {
        if (ZiStatus rc = setInfinity(r, c)) c->saved = rc;
        return c->saved;
    }
    if (c->fixedPoint == nullptr) return c->saved = ZI_MPB_ST_OVERFLOW;
    return c->fixedPoint(r, k, base, c);
}
