// Barrett reduction with a reciprocal recomputed for the length of each value reduced, the
// Barrett modular product and the sliding-window exponentiation for even moduli.

#include "base/secure_mem.h"
#include "kernel/mpb/mpb_mod.h"

#include <cstring>

// Reduces numbers modulo a fixed modulus by multiplying with a cached reciprocal instead of
// dividing each time. A record is initialised, given its modulus, used for any number of
// reductions and then freed; products and powers both end in the reduction routine. That routine
// updates the cached reciprocal whenever the bit length of its input changes, so the record is
// written to even while reducing and cannot be shared between concurrent calls without locking.
void zi_mpb_barrett_init(Z_MPB_BARRETT* record, Z_MEM* mem) {
    record->mem = mem;
    zi_mpb_init(&record->modulus, mem);
    zi_mpb_init(&record->reciprocal, mem);
    record->reciprocalBits = 0;
    record->modulusBits = 0;
    record->flags = 0;
}

ZiStatus zi_mpb_barrett_set(Z_MPB_BARRETT* record, const Z_MPB_INT* m, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (ZiStatus rc = zi_mpb_copy(&record->modulus, m, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_set_word(&record->reciprocal, 0, ctx)) return rc;
    // Zero means no reciprocal is cached. A value that gets as far as the length comparison is at
    // least the modulus in magnitude, so it has at least one bit and forces a fresh reciprocal.
    record->reciprocalBits = 0;
    record->modulusBits = zi_mpb_num_bits(m);
    return ZI_ST_OK;
}

void zi_mpb_barrett_free(Z_MPB_BARRETT* record, std::uint32_t flags) {
    if (record == nullptr) return;
    zi_mpb_free(&record->modulus, flags);
    zi_mpb_free(&record->reciprocal, flags);
    // A heap-allocated record would go back to its memory object; library B makes none.
}

ZiStatus zi_mpb_barrett_mu(Z_MPB_INT* reciprocal, const Z_MPB_INT* m, int a, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (m->used == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_DIVISION_BY_ZERO);
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* power = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 1, &power)) return rc;
    if (ZiStatus rc = zi_mpb_set_bit(power, a, ctx)) return rc;
    // Leaves bit a as the only one set, so the dividend is exactly 2^a and the result is 2^a / m
    // rounded down.
    for (int i = 0; i < power->used - 1; ++i) power->words[i] = 0;
    return zi_mpb_div(reciprocal, nullptr, power, m, ctx);
}

ZiStatus zi_mpb_barrett_reduce(Z_MPB_INT* q, Z_MPB_INT* r, const Z_MPB_INT* x, Z_MPB_BARRETT* record, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    const Z_MPB_INT* m = &record->modulus;
    if (m->used == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_DIVISION_BY_ZERO);
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* t = nullptr;
    const int extra = (q == nullptr ? 1 : 0) + (r == nullptr ? 1 : 0);
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 2 + extra, &t)) return rc;
    Z_MPB_INT* estimate = &t[0];
    Z_MPB_INT* product = &t[1];
    Z_MPB_INT* quotient = q != nullptr ? q : &t[2];
    Z_MPB_INT* remainder = r != nullptr ? r : &t[2 + (q == nullptr ? 1 : 0)];
    // Both signs are read before any output is written, because r or q may be x.
    const int signX = x->sign, signQ = x->sign ^ m->sign;
    if (zi_mpb_cmp_mag(x, m, ctx) < 0) {
        // The remainder is copied before the quotient is zeroed, so q may be x here too.
        if (ZiStatus rc = zi_mpb_copy(remainder, x, ctx)) return rc;
        return zi_mpb_set_word(quotient, 0, ctx);
    }
    // Here a >= k, so the later shift by a - k is not negative. For x = 100 and m = 7: a = 7, k =
    // 3, the reciprocal is 128 / 7 = 18, x >> 3 = 12, and 12 * 18 = 216 shifted right by 4 gives
    // 13. Then 100 - 91 = 9, and one correction yields quotient 14, remainder 2.
    const int a = zi_mpb_num_bits(x), k = record->modulusBits;
    if (a != record->reciprocalBits) {
        if (ZiStatus rc = zi_mpb_barrett_mu(&record->reciprocal, m, a, ctx)) return rc;
        record->reciprocalBits = a;
    }
    // q = ((x >> k) mu) >> (a - k); r = x - q m, both on magnitudes.
    if (ZiStatus rc = zi_mpb_rshift(estimate, x, k, ctx)) return rc;
    estimate->sign = 0;
    if (ZiStatus rc = zi_mpb_mul(estimate, estimate, &record->reciprocal, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_rshift(estimate, estimate, a - k, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_mul(product, estimate, m, ctx)) return rc;
    product->sign = 0;
    // x may be the remainder's own number: its sign is kept above.
    if (ZiStatus rc = zi_mpb_copy(remainder, x, ctx)) return rc;
    remainder->sign = 0;
    if (ZiStatus rc = zi_mpb_sub_mag(remainder, remainder, product, ctx)) return rc;
    int corrections = 0;
    while (zi_mpb_cmp_mag(remainder, m, ctx) >= 0) {
        // Each rounding is downwards, so the estimate is never too large and the subtraction above
        // cannot go negative. Together the roundings lose less than 4, so at most three
        // corrections are needed; a fourth means the reciprocal or bit count does not fit the
        // modulus.
        if (corrections == 3) return zi_mpb_fail(ctx, ZI_MPB_ST_OVERFLOW);
        if (ZiStatus rc = zi_mpb_sub_mag(remainder, remainder, m, ctx)) return rc;
        if (ZiStatus rc = zi_mpb_add_word(estimate, 0, 1, ctx)) return rc;
        ++corrections;
    }
    // The comparison returns only an order, so an error it left in ctx is picked up here.
    if (ctx->status) return ctx->status;
    // The remainder follows the sign of x, as in truncating division: -100 by 7 gives -14 and -2.
    remainder->sign = remainder->used != 0 ? signX : 0;
    if (ZiStatus rc = zi_mpb_copy(quotient, estimate, ctx)) return rc;
    quotient->sign = quotient->used != 0 ? signQ : 0;
    return ZI_ST_OK;
}

ZiStatus zi_mpb_barrett_mod_mul(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_BARRETT* record,
                                Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    // Without a second factor this is a plain reduction of a.
    if (b == nullptr) return zi_mpb_barrett_reduce(nullptr, r, a, record, ctx);
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* product = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 1, &product)) return rc;
    if (ZiStatus rc = a == b ? zi_mpb_sqr(product, a, ctx) : zi_mpb_mul(product, a, b, ctx)) return rc;
    return zi_mpb_barrett_reduce(nullptr, r, product, record, ctx);
}

namespace {

int barrettWindow(int bits) {
    // Longer exponents repay a larger table: 128 bits give a window of 4 and 8 stored powers. A
    // window above 5 would overrun the table space reserved in the exponentiation.
    if (bits <= 17) return 1;
    if (bits <= 127) return 3;
    if (bits <= 255) return 4;
    return 5;
}

}  // namespace

ZiStatus zi_mpb_barrett_exp(Z_MPB_INT* r, const Z_MPB_INT* base, const Z_MPB_INT* exponent, Z_MPB_BARRETT* record,
                            Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    const Z_MPB_INT* m = &record->modulus;
    if (m->used == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_DIVISION_BY_ZERO);
    // Tested before the exponent, so 0 to the power 0 gives 0.
    if (base->used == 0) return zi_mpb_set_word(r, 0, ctx);
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* t = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 2, &t)) return rc;
    Z_MPB_INT* acc = &t[0];
    Z_MPB_INT* holder = &t[1];
    if (exponent->used == 0) {
        // Reduced as well, so that modulus 1 gives 0.
        if (ZiStatus rc = zi_mpb_set_word(acc, 1, ctx)) return rc;
        return zi_mpb_mod(r, acc, m, ctx);
    }
    if (exponent->used == 1 && exponent->words[0] == 1) {
        // The base reduced below m (a copy of an unreduced base would not be a residue).
        if (ZiStatus rc = zi_mpb_residue(acc, base, m, ctx)) return rc;
        return zi_mpb_copy(r, acc, ctx);
    }
    const int bits = zi_mpb_num_bits(exponent);
    const int w = barrettWindow(bits);
    const int entries = 1 << (w - 1);
    // The table's number records lie inside the second temporary's word buffer.
    if (ZiStatus rc = zi_mpb_grow(holder, 65, 0, ctx)) return rc;
    static_assert(sizeof(Z_MPB_INT) == 4 * sizeof(ZiWord), "16 number records fit 64 words");
    auto* table = reinterpret_cast<Z_MPB_INT*>(holder->words);
    for (int i = 0; i < entries; ++i) zi_mpb_init(&table[i], record->mem);
    // Every exit from here on must go through this: the entries own word buffers that nothing else
    // frees, and they hold powers of the base. The holder must not be grown before then.
    auto finish = [&](ZiStatus rc) {
        for (int i = 0; i < entries; ++i) zi_mpb_free(&table[i], ZI_MPB_WIPE);
        return rc;
    };

    // Entry i = base^(2i+1) mod m.
    if (ZiStatus rc = zi_mpb_residue(&table[0], base, m, ctx)) return finish(rc);
    if (entries > 1) {
        if (ZiStatus rc = zi_mpb_barrett_mod_mul(acc, &table[0], &table[0], record, ctx)) return finish(rc);
        for (int i = 1; i < entries; ++i) {
            if (ZiStatus rc = zi_mpb_barrett_mod_mul(&table[i], &table[i - 1], acc, record, ctx)) return finish(rc);
        }
    }
    bool started = false;
    if (ZiStatus rc = zi_mpb_set_word(acc, 1, ctx)) return finish(rc);
    for (int i = bits - 1; i >= 0;) {
        if (zi_mpb_test_bit(exponent, i) == 0) {
            if (started) {
                if (ZiStatus rc = zi_mpb_barrett_mod_mul(acc, acc, acc, record, ctx)) return finish(rc);
            }
            --i;
            continue;
        }
        // A window from bit i down to its last one bit, at most w bits.
        int low = i - w + 1 < 0 ? 0 : i - w + 1;
        while (zi_mpb_test_bit(exponent, low) == 0) ++low;
        int value = 0;
        for (int b = i; b >= low; --b) value = (value << 1) | zi_mpb_test_bit(exponent, b);
        if (started) {
            for (int b = i; b >= low; --b) {
                if (ZiStatus rc = zi_mpb_barrett_mod_mul(acc, acc, acc, record, ctx)) return finish(rc);
            }
            if (ZiStatus rc = zi_mpb_barrett_mod_mul(acc, acc, &table[(value - 1) / 2], record, ctx)) return finish(rc);
        } else {
            if (ZiStatus rc = zi_mpb_copy(acc, &table[(value - 1) / 2], ctx)) return finish(rc);
            started = true;
        }
        i = low - 1;
    }
    // Written last, so r may be the base or the exponent.
    if (ZiStatus rc = zi_mpb_copy(r, acc, ctx)) return finish(rc);
    return finish(ZI_ST_OK);
}
