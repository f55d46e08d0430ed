// The modular context: a modulus with the word method chosen for its size and the Montgomery
// record that method made; its exponentiation of one base and of two; and the word selector
// a library-B context takes its chooser from.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/mpb/word_method.h"

#include <cstring>

// ---- the selector ---------------------------------------------------------------------------

ZiStatus zi_word_selector_new(Z_WORD_SELECTOR** out, Z_MEM* mem) {
    *out = nullptr;
    void* block = nullptr;
    if (ZiStatus rc = zi_mpb_record_alloc(&block, sizeof(Z_WORD_SELECTOR), mem)) return rc;
    auto* selector = static_cast<Z_WORD_SELECTOR*>(block);
    selector->mem = mem;
    selector->owned = 1;
    *out = selector;
    return ZI_ST_OK;
}

ZiStatus zi_word_selector_set(Z_WORD_SELECTOR* selector, ZiWordChooser chooser) {
    selector->chooser = chooser;
    return ZI_ST_OK;
}

void zi_word_selector_free(Z_WORD_SELECTOR* selector) {
    if (selector == nullptr || (selector->owned & 1) == 0) return;
    Z_MEM* mem = selector->mem;
    zi_mem_wipe(selector, sizeof(*selector));
    (void)zi_mem_call_free(selector, mem);
}

// ---- the modular context --------------------------------------------------------------------------

void zi_modulus_init(Z_MOD_CTX* mod, Z_MEM* mem) {
    std::memset(static_cast<void*>(mod), 0, sizeof(*mod));
    mod->mem = mem;
}

ZiStatus zi_modulus_new(Z_MOD_CTX** out, Z_MEM* mem) {
    *out = nullptr;
    void* block = nullptr;
    if (ZiStatus rc = zi_mpb_record_alloc(&block, sizeof(Z_MOD_CTX), mem)) return rc;
    auto* mod = static_cast<Z_MOD_CTX*>(block);
    zi_modulus_init(mod, mem);
    mod->owned = 1;
    *out = mod;
    return ZI_ST_OK;
}

void zi_pk_obj_free(Z_MOD_CTX* mod) {
    if (mod == nullptr) return;
    if (mod->method != nullptr) (void)mod->method->free(mod);
    mod->method = nullptr;
    if ((mod->owned & 1) != 0) {
        Z_MEM* mem = mod->mem;
        zi_mem_wipe(mod, sizeof(*mod));
        (void)zi_mem_call_free(mod, mem);
    }
}

ZiStatus zi_mod_ctx_op(Z_MOD_CTX* mod, std::int32_t operation, const Z_MPB_INT* number, const Z_WORD_METHOD* method,
                       std::uint32_t flags, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (operation == ZI_MOD_CTRL_SET_MODULUS) {
        const Z_WORD_METHOD* chosen = method;
        if (chosen == nullptr) {
            if (number == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_METHOD);
            chosen = mod->method;
            if (mod->method == nullptr || (flags & 1) == 0) {
                Z_WORD_SELECTOR* selector = ctx->selector;
                ZiWordChooser chooser = selector != nullptr && selector->chooser != nullptr
                                            ? selector->chooser
                                            : zi_word_method_default_choose;
                const Z_WORD_METHOD* answer = nullptr;
                if (chooser(selector, &answer, static_cast<std::uint32_t>(zi_mpb_num_bits(number)),
                            ZI_WORD_SIZE_IN_BITS) == 0 &&
                    answer != nullptr) {
                    chosen = answer;
                }
            }
        }
        if (chosen == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_METHOD);
        if (chosen != mod->method) {
            if (mod->method != nullptr) (void)mod->method->free(mod);
            mod->method = chosen;
            if (ZiStatus rc = chosen->create(mod)) {
                mod->method = nullptr;
                return zi_mpb_fail(ctx, rc);
            }
        }
        if (number != nullptr) mod->words = number->used;
    }
    if (mod->method == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_METHOD);
    if (ZiStatus rc = mod->method->control(mod, operation, number, flags, ctx)) return zi_mpb_fail(ctx, rc);
    return ZI_ST_OK;
}

namespace {

bool isZero(const Z_MPB_INT* a) { return a->used == 0 || (a->used == 1 && a->words[0] == 0); }
bool isOne(const Z_MPB_INT* a) { return a->used == 1 && a->words[0] == 1; }

// The modulus as set, without the zero words it was widened with.
Z_MPB_INT modulusOf(const Z_MOD_CTX* mod) {
    Z_MPB_INT m = mod->state->modulus;
    zi_mpb_normalise(&m);
    return m;
}

// A small value reduced modulo the context's modulus: 1 for exponent 0, the base for exponent 1.
ZiStatus reduced(Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* value, Z_MPB_CTX* ctx) {
    if (mod->state == nullptr || mod->state->set == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_METHOD);
    const Z_MPB_INT m = modulusOf(mod);
    return zi_mpb_residue(result, value, &m, ctx);
}

}  // namespace

ZiStatus zi_mpb_mod_exp(Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base, const Z_MPB_INT* exponent,
                        std::uint32_t, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (isZero(base)) return zi_mpb_set_word(result, 0, ctx);
    if (mod->method == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_METHOD);
    if (exponent != nullptr) {
        if (isZero(exponent)) return reduced(mod, result, &zi_mpb_one, ctx);
        // The base reduced modulo m: a copy of an unreduced base would not be a residue.
        if (isOne(exponent)) return reduced(mod, result, base, ctx);
    }
    if ((mod->method->flags & ZI_WORD_METHOD_WINDOWED) == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_METHOD);
    return mod->method->exponentiate(mod, zi_mpb_exp_setup, zi_mpb_exp_table, result, base, nullptr, exponent, nullptr,
                                     0, ctx);
}

ZiStatus zi_mpb_mod_exp_secret(Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base, const Z_MPB_INT* exponent,
                               int bits, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (exponent == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NULL);
    if (isZero(base)) return zi_mpb_set_word(result, 0, ctx);
    if (mod->method == nullptr || (mod->method->flags & ZI_WORD_METHOD_WINDOWED) == 0) {
        return zi_mpb_fail(ctx, ZI_MPB_ST_NO_METHOD);
    }
    // A zero exponent has no words to run: the one case told apart, and never a secret's value.
    if (exponent->used == 0) return reduced(mod, result, &zi_mpb_one, ctx);
    constexpr int kWordBits = 64;
    const int bound = bits > 0 ? (bits + kWordBits - 1) / kWordBits : 1;
    const int words = exponent->used > bound ? exponent->used : bound;
    ZiMpbStackMark mark(ctx);
    Z_MPB_INT* padded = nullptr;
    if (ZiStatus rc = zi_mpb_ctx_take(ctx, 1, &padded)) return rc;
    if (ZiStatus rc = zi_mpb_grow(padded, words, 0, ctx)) return rc;
    // The exponent widened to the bound's words without a branch on its length: each word is
    // read from a valid index and masked to zero above the exponent's own words.
    const int used = exponent->used;
    for (int i = 0; i < words; ++i) {
        const ZiWord inside = ZiWord{0} - (static_cast<ZiWord>(static_cast<std::int64_t>(i) - used) >> 63);
        const auto at = static_cast<std::size_t>(static_cast<ZiWord>(i) & inside);
        padded->words[i] = exponent->words[at] & inside;
    }
    padded->used = words;  // leading zero words stay: they are windows of the schedule too
    padded->sign = 0;
    const ZiStatus rc = mod->method->exponentiate(mod, zi_mpb_exp_setup_fixed, zi_mpb_exp_table_fixed, result, base,
                                                  nullptr, padded, nullptr, ZI_EXP_LOOP_FIXED, ctx);
    // The digits of the exponent stay in neither the temporary nor the record's code buffer.
    zi_mem_wipe(padded->words, static_cast<std::size_t>(words) * sizeof(ZiWord));
    Z_MPB_MODULUS* record = mod->state;
    if (record != nullptr && record->code != nullptr) zi_mem_wipe(record->code, record->codeCapacity);
    return rc;
}

ZiStatus zi_mod_ctx_double_exp(Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base1, const Z_MPB_INT* exponent1,
                               const Z_MPB_INT* base2, const Z_MPB_INT* exponent2, const Z_MPB_INT* modulus,
                               std::uint32_t flags, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (isZero(base1) || isZero(base2)) return zi_mpb_set_word(result, 0, ctx);
    if (exponent1 != nullptr && exponent2 != nullptr) {
        if (isZero(exponent1)) return zi_mpb_mod_exp(mod, result, base2, exponent2, flags, ctx);
        if (isZero(exponent2)) return zi_mpb_mod_exp(mod, result, base1, exponent1, flags, ctx);
    }
    if (mod->method == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_METHOD);
    if ((mod->method->flags & ZI_WORD_METHOD_WINDOWED) == 0) {
        // Two single exponentiations multiplied modulo the given number.
        ZiMpbStackMark mark(ctx);
        Z_MPB_INT* t = nullptr;
        if (ZiStatus rc = zi_mpb_ctx_take(ctx, 2, &t)) return rc;
        if (ZiStatus rc = zi_mpb_mod_exp(mod, &t[0], base1, exponent1, flags, ctx)) return rc;
        if (ZiStatus rc = zi_mpb_mod_exp(mod, &t[1], base2, exponent2, flags, ctx)) return rc;
        return zi_mpb_mod_mul(result, &t[0], &t[1], modulus, ctx);
    }
    return mod->method->exponentiate(mod, zi_mpb_exp_setup_double, zi_mpb_two_base_table, result, base1, base2,
                                     exponent1, exponent2, 0, ctx);
}
