// Library-B arithmetic: signed and magnitude addition and subtraction, single-word
// operations, product, square and random numbers.

#include "base/secure_mem.h"
#include "kernel/mpb/mpb.h"
#include "kernel/rand/rand_ctx.h"

#include <cstring>
#include <utility>

// Does signed arithmetic on numbers kept as a sign and 64-bit words, least significant first. The
// signed sums go through addSigned, which picks magnitude addition or subtraction and then sets
// the sign; the two magnitude routines leave the sign of a nonzero result to their caller. A
// status already set in ctx stops the public functions at once, so one failure halts a chain of
// calls. Sums work in place, while an aliased product or square is built in context scratch and
// copied back.
ZiStatus zi_mpb_add_mag(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (a->used < b->used) std::swap(a, b);
    const int long_ = a->used, short_ = b->used;
    // One more word for the carry; the spare word of a growth means it never needs a second.
    if (ZiStatus rc = zi_mpb_grow(r, long_ + 1, r == a || r == b ? 1 : 0, ctx)) return rc;
    ZiWord carry = short_ > 0 ? zi_word_add(r->words, a->words, b->words, short_) : 0;
    for (int i = short_; i < long_; ++i) {
        // Wraps only for an all-ones word with carry 1: w is then 0, below carry, so the carry
        // moves on. Otherwise the carry ends here.
        const ZiWord w = a->words[i] + carry;
        carry = w < carry ? 1 : 0;
        r->words[i] = w;
    }
    r->words[long_] = carry;
    r->used = long_ + static_cast<int>(carry);
    zi_mpb_normalise(r);
    return ZI_ST_OK;
}

// Needs |a| >= |b|. Only the word counts are checked and a borrow left at the end is dropped, so
// callers must compare first, as addSigned does.
ZiStatus zi_mpb_sub_mag(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (a->used < b->used) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    const int long_ = a->used, short_ = b->used;
    if (ZiStatus rc = zi_mpb_grow(r, long_ > 0 ? long_ : 1, r == a || r == b ? 1 : 0, ctx)) return rc;
    ZiWord borrow = short_ > 0 ? zi_word_sub(r->words, a->words, b->words, short_) : 0;
    for (int i = short_; i < long_; ++i) {
        const ZiWord w = a->words[i];
        r->words[i] = w - borrow;
        borrow = w < borrow ? 1 : 0;
    }
    r->used = long_;
    zi_mpb_normalise(r);
    if (r->used == 0) r->sign = 0;
    return ZI_ST_OK;
}

namespace {

// r = sign(sa) |a| + sign(sb) |b| for the signs given (b's sign already flipped for a subtraction).
ZiStatus addSigned(Z_MPB_INT* r, const Z_MPB_INT* a, int signA, const Z_MPB_INT* b, int signB, Z_MPB_CTX* ctx) {
    // For 5 - 7 the signs arrive as 0 and 1; 7 is the larger magnitude, so 7 - 5 = 2 takes signB
    // and gives -2. A zero result gets sign 0, so no negative zero arises.
    if (signA == signB) {
        if (ZiStatus rc = zi_mpb_add_mag(r, a, b, ctx)) return rc;
        r->sign = r->used != 0 ? signA : 0;
        return ZI_ST_OK;
    }
    // The larger magnitude minus the smaller, with the larger's sign.
    if (zi_mpb_cmp_mag(a, b, ctx) >= 0) {
        if (ZiStatus rc = zi_mpb_sub_mag(r, a, b, ctx)) return rc;
        r->sign = r->used != 0 ? signA : 0;
    } else {
        if (ZiStatus rc = zi_mpb_sub_mag(r, b, a, ctx)) return rc;
        r->sign = r->used != 0 ? signB : 0;
    }
    return ZI_ST_OK;
}

}  // namespace

ZiStatus zi_mpb_add(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    return addSigned(r, a, a->sign, b, b->sign, ctx);
}

ZiStatus zi_mpb_sub(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    return addSigned(r, a, a->sign, b, b->sign ^ 1, ctx);
}

ZiStatus zi_mpb_double(Z_MPB_INT* r, const Z_MPB_INT* a, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    // Read before the addition, since r may be a.
    const int sign = a->sign;
    if (ZiStatus rc = zi_mpb_add_mag(r, a, a, ctx)) return rc;
    r->sign = r->used != 0 ? sign : 0;
    return ZI_ST_OK;
}

ZiStatus zi_mpb_add_word(Z_MPB_INT* a, int subtract, ZiWord w, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    ZiWord word = w;
    // Wraps w as a one-word number on the stack, with no used words when w is 0. It is only ever
    // an operand, never the result, so it is not grown.
    Z_MPB_INT operand{nullptr, &word, w != 0 ? 1 : 0, 1, 0, ZI_MPB_BORROWED};
    return addSigned(a, a, a->sign, &operand, subtract != 0 ? 1 : 0, ctx);
}

ZiStatus zi_mpb_mod_word(ZiWord* out, const Z_MPB_INT* a, ZiWord divisor, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (divisor == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_DIVISION_BY_ZERO);
    if (divisor >> 32 != 0) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    // Half a word at a time, so the running remainder times 2^32 never overflows.
    ZiWord remainder = 0;
    // Runs from the top word down and ignores the sign of a. For words {5, 1}, which is 2^64 + 5,
    // and divisor 7 the remainder goes 0, 1, 4, 0.
    for (int i = a->used - 1; i >= 0; --i) {
        remainder = ((remainder << 32) | (a->words[i] >> 32)) % divisor;
        remainder = ((remainder << 32) | (a->words[i] & 0xffffffffu)) % divisor;
    }
    *out = remainder;
    return ZI_ST_OK;
}

ZiStatus zi_mpb_mul(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (a->used == 0 || b->used == 0) return zi_mpb_set_word(r, 0, ctx);
    const int sign = a->sign ^ b->sign;
    Z_MPB_INT* out = r;
    // The output is grown without keeping its old words and then overwritten, so an aliased result
    // needs scratch. Peeking reserves nothing: the next call that peeks may reuse the same number.
    if (r == a || r == b) {
        out = zi_mpb_ctx_peek(ctx, 0);
        if (out == nullptr) return ctx->status;
    }
    if (a->used < b->used) std::swap(a, b);
    const int words = a->used + b->used;
    if (ZiStatus rc = zi_mpb_grow(out, words, 0, ctx)) return rc;
    zi_word_mul(out->words, a->words, a->used, b->words, b->used);
    out->used = words;
    out->sign = sign;
    zi_mpb_normalise(out);
    if (out != r) return zi_mpb_copy(r, out, ctx);
    return ZI_ST_OK;
}

ZiStatus zi_mpb_sqr(Z_MPB_INT* r, const Z_MPB_INT* a, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (a->used == 0) return zi_mpb_set_word(r, 0, ctx);
    const int n = a->used;
    Z_MPB_INT* scratch = zi_mpb_ctx_peek(ctx, 0);
    if (scratch == nullptr) return ctx->status;
    Z_MPB_INT* out = r;
    // Slot 0 is already working space for the squaring, so an in-place square puts its result in
    // slot 1.
    if (r == a) {
        out = zi_mpb_ctx_peek(ctx, 1);
        if (out == nullptr) return ctx->status;
    }
    if (ZiStatus rc = zi_mpb_grow(scratch, 2 * n, 0, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_grow(out, 2 * n, 0, ctx)) return rc;
    zi_word_square(out->words, a->words, n, scratch->words);
    out->used = 2 * n;
    out->sign = 0;
    zi_mpb_normalise(out);
    if (out != r) return zi_mpb_copy(r, out, ctx);
    return ZI_ST_OK;
}

ZiStatus zi_mpb_random_bits(Z_MPB_INT* r, Z_RAND_CTX* random, int bits, int top, int odd, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (random == nullptr) random = ctx->random;
    if (random == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_RANDOM);
    if (bits <= 0) return zi_mpb_set_word(r, 0, ctx);
    const int bytes = (bits + 7) / 8;
    Z_MPB_INT* scratch = zi_mpb_ctx_peek(ctx, 0);
    if (scratch == nullptr) return ctx->status;
    if (ZiStatus rc = zi_mpb_grow(scratch, (bytes + 1 + 7) / 8, 0, ctx)) return rc;
    auto* buffer = reinterpret_cast<std::uint8_t*>(scratch->words);
    std::uint32_t got = 0;
    if (ZiStatus rc = zi_rand_ctx_generate(random, buffer, &got, static_cast<std::uint32_t>(bytes + 1))) {
        // The scratch words belong to the context and outlive this call, so the random bytes are
        // wiped on failure as well.
        zi_mem_wipe(buffer, static_cast<std::size_t>(bytes + 1));
        return zi_mpb_fail(ctx, rc);
    }
    if (got < static_cast<std::uint32_t>(bytes + 1)) {
        zi_mem_wipe(buffer, static_cast<std::size_t>(bytes + 1));
        return zi_mpb_fail(ctx, ZI_MPB_ST_OVERFLOW);
    }
    // Position of the highest wanted bit in buffer[0], the most significant byte. For 13 bits
    // there are 2 bytes and s = 4; the mask (2 << 4) - 1 = 31 keeps 5 bits, and 5 + 8 = 13.
    const int s = (bits - 1) % 8;
    if (top == 0) {
        buffer[0] &= static_cast<std::uint8_t>((2u << s) - 1);
    } else if (s > 0) {
        // Setting the top two bits makes the value at least 3/4 of 2^bits, so two such numbers of
        // equal length multiply to the full double length (9/16 > 1/2).
        buffer[0] |= static_cast<std::uint8_t>(3u << (s - 1));
        buffer[0] &= static_cast<std::uint8_t>((2u << s) - 1);
    } else {
        // Here the first byte holds a single bit, so the second-highest bit is the top of the next
        // byte. A 1-bit number is just 1.
        buffer[0] = 1;
        if (bytes > 1) buffer[1] |= 0x80;
    }
    if (odd != 0) buffer[bytes - 1] |= 1;
    ZiStatus rc = zi_mpb_from_bytes(r, buffer, static_cast<std::uint32_t>(bytes), ctx);
    zi_mem_wipe(buffer, static_cast<std::size_t>(bytes + 1));
    return rc;
}
