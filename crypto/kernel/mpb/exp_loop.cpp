// Windowed exponentiation shared by every word method: the single- and double-exponent set-up
// operations, their tables, and the loop that runs an exponent code over a table.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/mpb/word_method.h"

#include <cstring>

namespace {

// The base below m, widened with zero words to s words, into a reserved temporary.
ZiStatus prepareBase(const ZiWord** out, const Z_MPB_INT* base, const Z_MPB_INT* m, int s, Z_MPB_CTX* ctx) {
    Z_MPB_INT* copy = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 1, &copy)) return rc;
    // The modulus is kept widened; compare its value, not its width.
    Z_MPB_INT modulus = *m;
    // The local record shares the words of the kept modulus but has its own used count, so
    // trimming it leaves the stored width as it was.
    zi_mpb_normalise(&modulus);
    if (ZiStatus rc = zi_mpb_residue(copy, base, &modulus, ctx)) return rc;
    // The word code works on s words at a time, so a shorter residue needs zero words above it.
    // The pointer handed out belongs to a temporary and holds while that temporary stays reserved.
    if (ZiStatus rc = zi_mpb_widen(copy, s, ctx)) return rc;
    *out = copy->words;
    return ZI_ST_OK;
}

// The fields both set-ups fill the same way, and the buffer of work buffers and table.
ZiStatus prepareState(ZI_EXP_STATE* st, Z_MOD_CTX* mod, Z_MPB_INT* result, int workBuffers, Z_MPB_CTX* ctx) {
    Z_MPB_MODULUS* record = mod->state;
    // Without a modulus set there is no record to take the word count, R squared and inverse from.
    if (record == nullptr || record->set == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_EXPONENT_CODE);
    st->mod = mod;
    st->record = record;
    st->ctx = ctx;
    st->result = result;
    st->n = record->words;
    // A method with a fixed word count dictates s; one with 0 follows the modulus. With a 16-word
    // method and a 12-word modulus, n is 12 and s is 16. The reverse, a modulus wider than the
    // method, is refused below.
    st->s = mod->method->words != 0 ? static_cast<int>(mod->method->words) : record->words;
    if (st->s < st->n) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_SIZE);
    st->workBuffers = workBuffers;
    st->modulus = record->modulus.words;
    st->conversion = record->rSquared.words;
    st->inverse = record->inverse;
    return ZI_ST_OK;
}

// The work buffers and a table of `entries` entries.
ZiStatus allocateBuffers(ZI_EXP_STATE* st, Z_MPB_CTX* ctx) {
    Z_MPB_INT* buffer = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 1, &buffer)) return rc;
    // Work buffers and table share one temporary. With 2 work buffers and s = 16, the table starts
    // at word 32.
    if (ZiStatus rc = zi_mpb_grow(buffer, (st->workBuffers + st->entries) * (st->s + 1), 0, ctx)) return rc;
    st->buffer = buffer->words;
    st->table = st->buffer + static_cast<std::ptrdiff_t>(st->workBuffers) * st->s;
    // The result needs s words even when n is smaller, because the word code writes to it
    // directly. Its old value may be dropped here: the base is already in a temporary and the
    // exponent already encoded.
    return zi_mpb_grow(st->result, st->s, 0, ctx);
}

ZiStatus prepareBuffers(ZI_EXP_STATE* st, Z_MPB_CTX* ctx) {
    if (st->record->code == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_EXPONENT_CODE);
    st->code = st->record->code + ZI_EXP_CODE_HEADER;
    // The entry count comes from the header of the code and sizes the buffer, so it is checked
    // against its range before use.
    st->entries = st->record->code[3];
    if (st->entries < 1 || st->entries > ZI_EXP_MAX_ENTRIES) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_ENCODING);
    return allocateBuffers(st, ctx);
}

// out = entry `digit`, reading every entry whole so that which one was wanted leaves no trace
// in the memory touched or the instructions run.
void selectEntry(ZI_EXP_STATE* st, ZiWord* out, std::uint8_t digit) {
    const auto words = static_cast<std::size_t>(st->s);
    for (std::size_t w = 0; w < words; ++w) out[w] = 0;
    // Covers the powers alone. The extra entry behind them is the output slot of the loop, not a
    // candidate.
    for (int e = 0; e < ZI_EXP_FIXED_POWERS; ++e) {
        // For digit 5 and e = 5 the difference is 0, and 0 - 1 wraps to all ones. For e = 4 it is
        // 1; or-ing in its negation sets the top bit, the shift gives 1, and 1 - 1 is 0. The words
        // of the one match are thus or-ed into a cleared output.
        const ZiWord difference = static_cast<ZiWord>(e) ^ digit;
        // All ones when the difference is zero, else zero.
        const ZiWord mask = ((difference | (ZiWord{0} - difference)) >> 63) - 1;
        const ZiWord* entry = zi_exp_entry(st, e);
        for (std::size_t w = 0; w < words; ++w) out[w] |= entry[w] & mask;
    }
}

}  // namespace

ZiStatus zi_mpb_cache_code(Z_MPB_MODULUS* record, std::uint32_t size, Z_MPB_CTX* ctx) {
    if (record->code != nullptr && record->codeCapacity >= size) return ZI_ST_OK;
    zi_mpb_exp_code_free(record->code, record->codeCapacity, record->mem);
    // Cleared before allocating, so that a failed allocation leaves the record with no code and
    // not with a pointer to the freed block.
    record->code = nullptr;
    record->codeCapacity = 0;
    void* block = nullptr;
    if (ZiStatus rc = zi_mem_call_alloc(&block, size, record->mem, 0)) return zi_mpb_fail(ctx, rc);
    record->code = static_cast<std::uint8_t*>(block);
    record->codeCapacity = size;
    return ZI_ST_OK;
}

ZiStatus zi_mpb_exp_setup(ZI_EXP_STATE* st, Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base1,
                          const Z_MPB_INT*, const Z_MPB_INT* exponent1, const Z_MPB_INT*, int workBuffers,
                          Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (ZiStatus rc = prepareState(st, mod, result, workBuffers, ctx)) return rc;
    if (ZiStatus rc = prepareBase(&st->base1, base1, &st->record->modulus, st->s, ctx)) return rc;
    // With no exponent given, the code an earlier set-up left in the record is run again;
    // prepareBuffers fails when there is none.
    if (exponent1 != nullptr) {
        if (exponent1->used == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
        // Sized by the word count, so a later exponent of as many words reuses the buffer.
        if (ZiStatus rc = zi_mpb_cache_code(st->record, zi_mpb_exp_code_size(64 * exponent1->used), ctx)) return rc;
        zi_mpb_exp_code_write(exponent1, st->record->code);
    }
    return prepareBuffers(st, ctx);
}

ZiStatus zi_mpb_exp_setup_fixed(ZI_EXP_STATE* st, Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base1,
                                const Z_MPB_INT*, const Z_MPB_INT* exponent1, const Z_MPB_INT*, int workBuffers,
                                Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (exponent1 == nullptr || exponent1->used <= 0) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    if (ZiStatus rc = prepareState(st, mod, result, workBuffers, ctx)) return rc;
    if (ZiStatus rc = prepareBase(&st->base1, base1, &st->record->modulus, st->s, ctx)) return rc;
    // Every word the exponent has, leading zero words included, gives its windows.
    constexpr int kDigitsPerWord = 64 / ZI_EXP_FIXED_WINDOW_BITS;
    // The digit count follows from the number of words and not from the value, so exponents of
    // equal width take equally many steps in the loop.
    st->digits = kDigitsPerWord * exponent1->used;
    const auto size = static_cast<std::uint32_t>(ZI_EXP_CODE_HEADER + st->digits);
    if (ZiStatus rc = zi_mpb_cache_code(st->record, size, ctx)) return rc;
    std::uint8_t* digit = st->record->code + ZI_EXP_CODE_HEADER;
    // Digits are stored from the most significant window down, the order in which the loop
    // consumes them.
    for (int i = exponent1->used - 1; i >= 0; --i) {
        const ZiWord word = exponent1->words[i];
        for (int shift = 64 - ZI_EXP_FIXED_WINDOW_BITS; shift >= 0; shift -= ZI_EXP_FIXED_WINDOW_BITS) {
            *digit++ = static_cast<std::uint8_t>((word >> shift) & (ZI_EXP_FIXED_POWERS - 1));
        }
    }
    st->code = st->record->code + ZI_EXP_CODE_HEADER;
    // The additional entry is where the loop puts the selected power before multiplying.
    st->entries = ZI_EXP_FIXED_POWERS + 1;
    return allocateBuffers(st, ctx);
}

ZiStatus zi_mpb_exp_table_fixed(ZI_EXP_STATE* st) {
    // Entry 0 = 1 x R, entry 1 = base x R, entry i = entry i-1 x entry 1.
    ZiWord* one = st->accumulator;
    std::memset(one, 0, static_cast<std::size_t>(st->s) * sizeof(ZiWord));
    one[0] = 1;
    // A Montgomery product divides by R, so 1 times R squared yields R, which is one in Montgomery
    // form. Digit 0 can then be multiplied in like the others, without a branch.
    st->multiply(st, zi_exp_entry(st, 0), one, st->conversion);
    st->multiply(st, zi_exp_entry(st, 1), st->base1, st->conversion);
    for (int i = 2; i < ZI_EXP_FIXED_POWERS; ++i) {
        st->multiply(st, zi_exp_entry(st, i), zi_exp_entry(st, i - 1), zi_exp_entry(st, 1));
    }
    return ZI_ST_OK;
}

ZiStatus zi_mpb_exp_loop_fixed(ZI_EXP_STATE* st, ZiExpTable table, Z_MPB_INT* result) {
    // The table is built first because it uses the accumulator as scratch space.
    if (ZiStatus rc = table(st)) return zi_mpb_fail(st->ctx, rc);
    ZiWord* acc = st->accumulator;
    ZiWord* picked = zi_exp_entry(st, ZI_EXP_FIXED_POWERS);
    selectEntry(st, acc, st->code[0]);
    // A zero digit costs the same squarings and multiplication as the rest. With a window of w
    // bits, digits 1 and 3 give base^(2^w) times base^3.
    for (int i = 1; i < st->digits; ++i) {
        st->square(st, acc, ZI_EXP_FIXED_WINDOW_BITS);
        selectEntry(st, picked, st->code[i]);
        st->multiply(st, acc, acc, picked);
    }
    st->finish(st, result->words, acc);
    // Cuts the width from the method's s words back to the modulus's n before the leading zero
    // words are trimmed.
    result->used = st->n;
    result->sign = 0;
    zi_mpb_normalise(result);
    return ZI_ST_OK;
}

// Entry i holds base^(2i + 1), which is why the loop finds an odd digit d at d / 2: digit 5 uses
// entry 2, made as base^3 times base^2.
ZiStatus zi_mpb_exp_table(ZI_EXP_STATE* st) {
    // Entry 0 = base x R; entry i = entry i-1 x (base x R)^2, the odd powers in Montgomery form.
    st->multiply(st, zi_exp_entry(st, 0), st->base1, st->conversion);
    if (st->entries > 1) {
        ZiWord* square = st->accumulator;
        st->multiply(st, square, zi_exp_entry(st, 0), zi_exp_entry(st, 0));
        for (int i = 1; i < st->entries; ++i) st->multiply(st, zi_exp_entry(st, i), zi_exp_entry(st, i - 1), square);
    }
    return ZI_ST_OK;
}

ZiStatus zi_mpb_exp_setup_double(ZI_EXP_STATE* st, Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base1,
                                 const Z_MPB_INT* base2, const Z_MPB_INT* exponent1, const Z_MPB_INT* exponent2,
                                 int workBuffers, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (ZiStatus rc = prepareState(st, mod, result, workBuffers, ctx)) return rc;
    if (ZiStatus rc = prepareBase(&st->base1, base1, &st->record->modulus, st->s, ctx)) return rc;
    if (ZiStatus rc = prepareBase(&st->base2, base2, &st->record->modulus, st->s, ctx)) return rc;
    if (exponent1 != nullptr) {
        static const Z_MPB_INT zero{nullptr, nullptr, 0, 0, 0, ZI_MPB_BORROWED};
        // A missing second exponent is encoded as zero, so the joint code has one form. Both being
        // zero is refused, as that would leave nothing to encode.
        const Z_MPB_INT* e2 = exponent2 != nullptr ? exponent2 : &zero;
        if (exponent1->used == 0 && e2->used == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
        if (ZiStatus rc = zi_mpb_cache_code(st->record, zi_mpb_exp_code_joint_size(exponent1, e2), ctx)) return rc;
        zi_mpb_exp_code_joint_write(exponent1, e2, st->record->code);
    }
    return prepareBuffers(st, ctx);
}

ZiStatus zi_mpb_two_base_table(ZI_EXP_STATE* st) {
    const auto words = static_cast<std::size_t>(st->s);
    // Entry 0, the product of two zeroth powers, is not computed below and stays zero instead of
    // one.
    std::memset(st->table, 0, 16 * words * sizeof(ZiWord));
    auto entry = [st](int i) { return zi_exp_entry(st, i); };
    st->multiply(st, entry(1), st->base1, st->conversion);
    st->multiply(st, entry(2), entry(1), entry(1));
    st->multiply(st, entry(3), entry(2), entry(1));
    st->multiply(st, entry(4), st->base2, st->conversion);
    st->multiply(st, entry(8), entry(4), entry(4));
    st->multiply(st, entry(12), entry(8), entry(4));
    // Entry 4i + j is base2^i times base1^j; entry 6, for instance, is base2 times base1^2. The
    // single powers must be ready before these products.
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) st->multiply(st, entry(4 * i + j), entry(j), entry(4 * i));
    }
    return ZI_ST_OK;
}

// The code is a list of pairs, a digit and the number of squarings after it, and zero squarings
// mark the last pair. The pairs (3, 2) and (1, 0) load base^3, square it twice to base^12, then
// multiply by the base for base^13.
ZiStatus zi_mpb_exp_loop(ZI_EXP_STATE* st, ZiExpTable table, Z_MPB_INT* result) {
    if (ZiStatus rc = table(st)) return zi_mpb_fail(st->ctx, rc);
    const auto words = static_cast<std::size_t>(st->s);
    ZiWord* acc = st->accumulator;
    const std::uint8_t* pair = st->code;
    std::memcpy(acc, zi_exp_entry(st, pair[0] / 2), words * sizeof(ZiWord));
    if (pair[1] != 0) {
        st->square(st, acc, pair[1]);
        for (pair += 2; pair[1] != 0; pair += 2) {
            // A zero digit adds squarings without a multiplication.
            if (pair[0] != 0) st->multiply(st, acc, acc, zi_exp_entry(st, pair[0] / 2));
            st->square(st, acc, pair[1]);
        }
    } else {
        // When the first pair has no squarings, the pair after it still supplies the closing
        // digit, which may be 0.
        pair += 2;
    }
    const int last = pair[0];
    // The accumulator carries one factor R and the plain base none, so the product's division by R
    // removes it. This saves the separate finish step that the other closing digits need.
    if (last == 1) {
        // Multiplying by the base in normal form also leaves Montgomery form.
        st->multiply(st, result->words, acc, st->base1);
    } else {
        if (last != 0) st->multiply(st, acc, acc, zi_exp_entry(st, last / 2));
        st->finish(st, result->words, acc);
    }
    result->used = st->n;
    result->sign = 0;
    zi_mpb_normalise(result);
    return ZI_ST_OK;
}
