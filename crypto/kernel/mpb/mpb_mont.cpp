// The Montgomery modulus record, Montgomery multiplication, the self-contained Montgomery
// exponentiation and the general modular exponentiation for any modulus.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/mpb/mpb_mod.h"

#include <cstring>

namespace {

// A zero number has no used words, so the first test keeps words[0] from being read and zero
// counts as not odd.
bool isOdd(const Z_MPB_INT* m) { return m->used > 0 && (m->words[0] & 1) != 0; }

}  // namespace

// For a fresh record only: the memset drops whatever pointers the record held without freeing
// them. Zeroing also leaves owned at 0 and code null, the state in which zi_mpb_modulus_free
// releases just the numbers of a record on the stack.
void zi_mpb_modulus_init(Z_MPB_MODULUS* record, Z_MEM* mem) {
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    record->mem = mem;
    zi_mpb_init(&record->rSquared, mem);
    zi_mpb_init(&record->modulus, mem);
    zi_mpb_init(&record->spare, mem);
}

ZiStatus zi_mpb_modulus_new(Z_MPB_MODULUS** out, Z_MEM* mem) {
    *out = nullptr;
    void* block = nullptr;
    if (ZiStatus rc = zi_mpb_record_alloc(&block, sizeof(Z_MPB_MODULUS), mem)) return rc;
    auto* record = static_cast<Z_MPB_MODULUS*>(block);
    zi_mpb_modulus_init(record, mem);
    // Set after the init call, which zeroes the whole record and would clear the mark again.
    record->owned = 1;
    *out = record;
    return ZI_ST_OK;
}

void zi_mpb_modulus_free(Z_MPB_MODULUS* record) {
    if (record == nullptr) return;
    zi_mpb_free(&record->rSquared, ZI_MPB_WIPE);
    zi_mpb_free(&record->modulus, ZI_MPB_WIPE);
    zi_mpb_free(&record->spare, ZI_MPB_WIPE);
    zi_mpb_exp_code_free(record->code, record->codeCapacity, record->mem);
    record->code = nullptr;
    record->codeCapacity = 0;
    if ((record->owned & 1) != 0) {
        // The memory context has to be read out first, because the wipe clears the field that
        // holds it.
        Z_MEM* mem = record->mem;
        zi_mem_wipe(record, sizeof(*record));
        (void)zi_mem_call_free(record, mem);
    }
}

ZiStatus zi_mpb_r_squared(Z_MPB_INT* r, const Z_MPB_INT* m, int words, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* power = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 1, &power)) return rc;
    // R is 2^(64 words), so R^2 has its one bit at position 128 words: for two words that is bit
    // 256, in the fifth word.
    if (ZiStatus rc = zi_mpb_set_bit(power, 128 * words, ctx)) return rc;
    // Clears the words below the top one, so that nothing left in the temporary's buffer gets into
    // the dividend.
    for (int i = 0; i < power->used - 1; ++i) power->words[i] = 0;
    if (ZiStatus rc = zi_mpb_mod(r, power, m, ctx)) return rc;
    // The remainder can be shorter than the modulus, yet the exponentiation reads a full n words
    // of R^2, so the upper words must exist and be zero.
    return zi_mpb_widen(r, words, ctx);
}

ZiStatus zi_mpb_modulus_set(Z_MPB_MODULUS* record, const Z_MPB_INT* m, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (m->used == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_DIVISION_BY_ZERO);
    if (!isOdd(m)) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    if (ZiStatus rc = zi_mpb_copy(&record->modulus, m, ctx)) return rc;
    record->modulus.sign = 0;
    record->words = m->used;
    // The lowest word is enough because the inverse is taken modulo 2^64. It exists only for an
    // odd word, hence the parity check above.
    record->inverse = zi_word_neg_inverse(m->words[0]);
    if (ZiStatus rc = zi_mpb_r_squared(&record->rSquared, &record->modulus, record->words, ctx)) return rc;
    record->set = 1;
    return ZI_ST_OK;
}

// The operands' signs are ignored and the result is non-negative. r is written only once the
// double-length product is complete, so it may be the same number as a or b.
ZiStatus zi_mpb_mont_mul(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, Z_MPB_MODULUS* record, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (a->used == 0 || b->used == 0) return zi_mpb_set_word(r, 0, ctx);
    const int n = record->words;
    if (a->used > n || b->used > n) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    Z_MPB_INT* product = zi_mpb_ctx_peek(ctx, 0);
    Z_MPB_INT* scratch = zi_mpb_ctx_peek(ctx, 1);
    if (scratch == nullptr) return ctx->status;
    if (ZiStatus rc = zi_mpb_grow(product, 2 * n, 0, ctx)) return rc;
    // Squaring is chosen by identity, not by value: two separate numbers that happen to be equal
    // take the general product.
    if (a == b) {
        if (ZiStatus rc = zi_mpb_grow(scratch, 2 * a->used, 0, ctx)) return rc;
        zi_word_square(product->words, a->words, a->used, scratch->words);
    } else {
        zi_word_mul(product->words, a->words, a->used, b->words, b->used);
    }
    // The reduction works on 2n words, but short operands fill fewer. With n = 4 and operands of
    // one and two words, words 3 to 7 are zeroed here.
    for (int i = a->used + b->used; i < 2 * n; ++i) product->words[i] = 0;
    if (ZiStatus rc = zi_mpb_grow(r, n, 0, ctx)) return rc;
    zi_word_mont_reduce(r->words, product->words, record->modulus.words, n, record->inverse);
    r->used = n;
    r->sign = 0;
    zi_mpb_normalise(r);
    return ZI_ST_OK;
}

namespace {

// The n-word Montgomery steps of the self-contained exponentiation.
struct MontSteps {
    const Z_MPB_MODULUS* record;
    int n;
    // Both buffers are overwritten by the steps, so no operand or result may lie in them.
    ZiWord* product;  // 2n words
    ZiWord* scratch;  // 2n words

    void square(ZiWord* x) {
        zi_word_square(product, x, n, scratch);
        zi_word_mont_reduce(x, product, record->modulus.words, n, record->inverse);
    }
    // out may be x or y, since it is written only after the whole product has been formed.
    void multiply(ZiWord* out, const ZiWord* x, const ZiWord* y) {
        zi_word_mul(product, x, n, y, n);
        zi_word_mont_reduce(out, product, record->modulus.words, n, record->inverse);
    }
    // Divides by R modulo m, which takes a number out of Montgomery form: x is extended with n
    // zero words and reduced as if it were a product.
    void reduce(ZiWord* out, const ZiWord* x) {
        std::memcpy(product, x, static_cast<std::size_t>(n) * sizeof(ZiWord));
        std::memset(product + n, 0, static_cast<std::size_t>(n) * sizeof(ZiWord));
        zi_word_mont_reduce(out, product, record->modulus.words, n, record->inverse);
    }
};

bool cancelled(const Z_MPB_CTX* ctx) { return (ctx->flags & ZI_MPB_CTX_CANCEL) != 0; }

}  // namespace

ZiStatus zi_mpb_mont_exp(Z_MPB_INT* r, const Z_MPB_INT* base, const Z_MPB_INT* exponent, Z_MPB_MODULUS* record,
                         Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    const Z_MPB_INT* m = &record->modulus;
    if (!isOdd(m)) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    if (base->used == 0) return zi_mpb_set_word(r, 0, ctx);
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* t = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 4, &t)) return rc;
    Z_MPB_INT *table = &t[0], *work = &t[1], *b = &t[2], *codeHolder = &t[3];
    if (exponent->used == 0) {
        // 1 reduced modulo m (0 for m = 1).
        if (ZiStatus rc = zi_mpb_set_word(b, 1, ctx)) return rc;
        return zi_mpb_mod(r, b, m, ctx);
    }
    // The base reduced below m, even for the exponent 1 (a copy of an unreduced base would not
    // be a residue).
    if (ZiStatus rc = zi_mpb_residue(b, base, m, ctx)) return rc;
    if (exponent->used == 1 && exponent->words[0] == 1) return zi_mpb_copy(r, b, ctx);
    // A base that is a multiple of m ends here, such as 14 modulo 7.
    if (b->used == 0) return zi_mpb_set_word(r, 0, ctx);

    // The code lives in a temporary's buffer, so a warmed-up context allocates nothing.
    const std::uint32_t codeSize = zi_mpb_exp_code_size(zi_mpb_num_bits(exponent));
    // Rounds the byte count up to whole 8-byte words. A 17-bit exponent needs 6 + 2 * (17 + 0 + 4)
    // = 48 bytes, which is 6 words.
    if (ZiStatus rc = zi_mpb_grow(codeHolder, static_cast<int>((codeSize + 7) / 8), 0, ctx)) return rc;
    auto* code = reinterpret_cast<std::uint8_t*>(codeHolder->words);
    zi_mpb_exp_code_write(exponent, code);

    const int n = record->words;
    const int entries = code[3];
    if (ZiStatus rc = zi_mpb_widen(b, n, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_grow(table, entries * n, 0, ctx)) return rc;
    // One buffer holds the product (2n words), the squaring scratch (2n), the accumulator (n) and
    // the squared base (n). All growing is done before pointers into the buffers are taken, as
    // growing may move them.
    if (ZiStatus rc = zi_mpb_grow(work, 6 * n, 0, ctx)) return rc;
    if (ZiStatus rc = zi_mpb_grow(r, n, 0, ctx)) return rc;
    MontSteps steps{record, n, work->words, work->words + 2 * n};
    ZiWord* acc = work->words + 4 * n;
    ZiWord* square = work->words + 5 * n;
    auto entry = [&](int i) { return table->words + static_cast<std::ptrdiff_t>(i) * n; };

    // Entry i = b^(2i+1) x R mod m.
    steps.multiply(entry(0), b->words, record->rSquared.words);
    // Windows have odd values, so only odd powers are stored, each being the previous one times
    // b^2. Eight entries hold b^1, b^3 and so on up to b^15.
    if (entries > 1) {
        std::memcpy(square, entry(0), static_cast<std::size_t>(n) * sizeof(ZiWord));
        steps.square(square);
        for (int i = 1; i < entries; ++i) steps.multiply(entry(i), entry(i - 1), square);
    }

    const std::uint8_t* pair = code + ZI_EXP_CODE_HEADER;
    std::memcpy(acc, entry(pair[0] / 2), static_cast<std::size_t>(n) * sizeof(ZiWord));
    ZiStatus rc = ZI_ST_OK;
    // Polls for cancellation after each squaring, since a single pair can ask for 255 of them.
    auto squareTimes = [&](int k) {
        for (int i = 0; i < k; ++i) {
            steps.square(acc);
            if (cancelled(ctx)) return false;
        }
        return true;
    };
    if (pair[1] != 0) {
        if (!squareTimes(pair[1])) rc = ZI_MPB_ST_CANCELLED;
        pair += 2;
        // Exponent 13 is coded (1,1), (1,2), (1,0): start at b, square to b^2, multiply to b^3,
        // square twice to b^12, and the closing pair multiplies to b^13. A multiplier of 0 only
        // continues a long run: 300 squarings after v are coded (v,45), (0,255).
        while (rc == 0 && pair[1] != 0) {
            if (pair[0] != 0) {
                steps.multiply(acc, acc, entry(pair[0] / 2));
                if (cancelled(ctx)) rc = ZI_MPB_ST_CANCELLED;
            }
            if (rc == 0 && !squareTimes(pair[1])) rc = ZI_MPB_ST_CANCELLED;
            if (rc == 0) pair += 2;
        }
    } else {
        pair += 2;
    }
    if (rc == 0) {
        const int last = pair[0];
        // The accumulator carries one factor R and the plain base none, so the R^-1 of this
        // product cancels it and no separate reduction is needed.
        if (last == 1) {
            // Multiplying by the plain base also leaves Montgomery form.
            steps.multiply(r->words, acc, b->words);
        } else {
            // A closing multiplier of 0 means the exponent is even, so the squarings already
            // finished the power. Exponent 6 runs b, b^2, b^3, b^6 and is then just reduced.
            if (last != 0) steps.multiply(acc, acc, entry(last / 2));
            steps.reduce(r->words, acc);
        }
        if (cancelled(ctx)) rc = ZI_MPB_ST_CANCELLED;
    }
    // Finished and cancelled runs both arrive here, which is why the loop records a status instead
    // of returning: the code reveals the exponent, and the table and work words derive from the
    // base.
    zi_mem_wipe(code, codeSize);
    zi_mem_wipe(work->words, static_cast<std::size_t>(6 * n) * sizeof(ZiWord));
    zi_mem_wipe(table->words, static_cast<std::size_t>(entries * n) * sizeof(ZiWord));
    if (rc) return zi_mpb_fail(ctx, rc);
    r->used = n;
    r->sign = 0;
    zi_mpb_normalise(r);
    return ZI_ST_OK;
}

ZiStatus zi_mpb_mod_exp_any(Z_MPB_INT* r, const Z_MPB_INT* base, const Z_MPB_INT* exponent, const Z_MPB_INT* m,
                            Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (m->used == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_DIVISION_BY_ZERO);
    // Montgomery reduction needs an inverse of m modulo 2^64, which an even m lacks, so even
    // moduli go to Barrett.
    if (isOdd(m)) {
        Z_MPB_MODULUS record;
        zi_mpb_modulus_init(&record, ctx->mem);
        ZiStatus rc = zi_mpb_modulus_set(&record, m, ctx);
        if (rc == 0) rc = zi_mpb_mont_exp(r, base, exponent, &record, ctx);
        // Runs whether or not the steps before it succeeded, as the numbers may already hold
        // buffers. The record itself is on the stack and not marked owned, so it is not freed.
        zi_mpb_modulus_free(&record);
        return rc;
    }
    Z_MPB_BARRETT record;
    zi_mpb_barrett_init(&record, ctx->mem);
    ZiStatus rc = zi_mpb_barrett_set(&record, m, ctx);
    if (rc == 0) rc = zi_mpb_barrett_exp(r, base, exponent, &record, ctx);
    zi_mpb_barrett_free(&record, ZI_MPB_WIPE);
    return rc;
}
