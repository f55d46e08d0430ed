// The nineteen word methods and the size table: the generic method, the Comba methods and the
// Karatsuba methods, each with its modular product, its exponentiation driver and the step
// operations that driver installs for the shared loop; and the create, free and control
// operations all of them share.

#include "base/secure_mem.h"
#include "kernel/mpb/word_method.h"

#include <cstring>

namespace {

// Runs modular products and exponentiations in Montgomery form through one record of function
// pointers per operand size. A context first gets a modulus record from create, then control loads
// the modulus and perhaps an exponent code; products and exponentiations read their widths, R^2
// and inverse from there. A driver lets the set-up it is given fill the state, divides the buffer
// into product, accumulator and scratch, installs its family's steps and hands over to a shared
// loop. The chooser at the end picks a record by size, with the generic one as fallback.
int alwaysAvailable() { return 1; }

Z_MPB_MODULUS* recordOf(Z_MOD_CTX* mod) { return mod->state; }

// ---- shared record operations -------------------------------------------------------------------

ZiStatus createRecord(Z_MOD_CTX* mod) {
    Z_MPB_MODULUS* record = nullptr;
    if (ZiStatus rc = zi_mpb_modulus_new(&record, mod->mem)) return rc;
    mod->state = record;
    return ZI_ST_OK;
}

// Clearing the pointer after the release makes a later control call report ZI_MPB_ST_NO_METHOD
// instead of using a freed record.
ZiStatus freeRecord(Z_MOD_CTX* mod) {
    zi_mpb_modulus_free(mod->state);
    mod->state = nullptr;
    return ZI_ST_OK;
}

// Needs the record that createRecord attached, and a method in mod->method, whose word count
// decides the stored width.
ZiStatus control(Z_MOD_CTX* mod, std::int32_t operation, const Z_MPB_INT* number, std::uint32_t, Z_MPB_CTX* ctx) {
    Z_MPB_MODULUS* record = recordOf(mod);
    if (record == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_METHOD);
    switch (operation) {
    case ZI_MOD_CTRL_SET_MODULUS: {
        if (number == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NULL);
        if (ZiStatus rc = zi_mpb_modulus_set(record, number, ctx)) return rc;
        // Zero for the generic method, which therefore skips the branch below. With an 11-word
        // method and a 10-word modulus, R becomes 2^704 rather than 2^640.
        const int words = static_cast<int>(mod->method->words);
        if (words > record->words) {
            // A method wider than the modulus works with R = 2^(64 words): R^2 is taken for it.
            if (ZiStatus rc = zi_mpb_r_squared(&record->rSquared, &record->modulus, words, ctx)) return rc;
        }
        // The kernels read a fixed number of words however short the value is, so the modulus and
        // R^2 both get the full width, 11 words in that case.
        const int width = words > record->words ? words : record->words;
        if (ZiStatus rc = zi_mpb_widen(&record->modulus, width, ctx)) return rc;
        return zi_mpb_widen(&record->rSquared, width, ctx);
    }
    case ZI_MOD_CTRL_SET_EXPONENT: {
        if (number == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NULL);
        // A zero exponent gets no code. Pointer and capacity are reset together, so no code of an
        // earlier exponent stays attached.
        if (number->used == 0) {
            zi_mpb_exp_code_free(record->code, record->codeCapacity, record->mem);
            record->code = nullptr;
            record->codeCapacity = 0;
            return ZI_ST_OK;
        }
        // Sized by the word count, so a later exponent of as many words reuses the buffer.
        const std::uint32_t size = zi_mpb_exp_code_size(64 * number->used);
        // Must come before the write, which is given no length to check. A 130-bit exponent uses 3
        // words and is sized as 192 bits.
        if (ZiStatus rc = zi_mpb_cache_code(record, size, ctx)) return rc;
        zi_mpb_exp_code_write(number, record->code);
        return ZI_ST_OK;
    }
    default:
        return zi_mpb_fail(ctx, ZI_MPB_ST_UNKNOWN_OPERATION);
    }
}

// ---- step operations of the drivers -----------------------------------------------------------

void reduceGeneric(ZI_EXP_STATE* st, ZiWord* out, ZiWord* p) { zi_word_mont_reduce(out, p, st->modulus, st->s, st->inverse); }
void reduceKernel(ZI_EXP_STATE* st, ZiWord* out, ZiWord* p) { st->kernels->reduce(out, p, st->modulus, st->s, st->inverse); }

// Takes x out of Montgomery form: x becomes the lower half of a 2s-word product with a zero upper
// half, and reducing that multiplies by R^-1 alone, so aR mod m gives a. The product buffer is
// overwritten, so x must not lie in it.
void finishAny(ZI_EXP_STATE* st, ZiWord* out, ZiWord* x) {
    const auto words = static_cast<std::size_t>(st->s);
    std::memcpy(st->product, x, words * sizeof(ZiWord));
    std::memset(st->product + words, 0, words * sizeof(ZiWord));
    if (st->kernels != nullptr) {
        reduceKernel(st, out, st->product);
    } else {
        reduceGeneric(st, out, st->product);
    }
}

void squareGeneric(ZI_EXP_STATE* st, ZiWord* x, int times) {
    // The square kernel needs 2s words of scratch: work buffers 2 and 3.
    for (int i = 0; i < times; ++i) {
        zi_word_square(st->product, x, st->s, st->product + 2 * st->s);
        reduceGeneric(st, x, st->product);
    }
}

// out may be x or y, since it is written only after the whole product has been formed. Neither
// operand may lie in the product buffer.
void multiplyGeneric(ZI_EXP_STATE* st, ZiWord* out, const ZiWord* x, const ZiWord* y) {
    zi_word_mul(st->product, x, st->s, y, st->s);
    reduceGeneric(st, out, st->product);
}

void squareComba(ZI_EXP_STATE* st, ZiWord* x, int times) {
    for (int i = 0; i < times; ++i) {
        st->kernels->square(st->product, x, st->s);
        reduceKernel(st, x, st->product);
    }
}

void multiplyComba(ZI_EXP_STATE* st, ZiWord* out, const ZiWord* x, const ZiWord* y) {
    st->kernels->multiply(st->product, x, y, st->s);
    reduceKernel(st, out, st->product);
}

// The kernels passed on here serve the leaves of the recursion, not all s words: 96 words at depth
// 3 are halved four times and end in 6-word products.
ZI_KARATSUBA descriptorOf(const ZI_EXP_STATE* st) {
    return ZI_KARATSUBA{st->depth, st->s, st->kernels->multiply, st->kernels->square};
}

void squareKaratsuba(ZI_EXP_STATE* st, ZiWord* x, int times) {
    ZI_KARATSUBA k = descriptorOf(st);
    for (int i = 0; i < times; ++i) {
        zi_word_karatsuba_sqr(st->product, x, st->scratch, &k);
        reduceKernel(st, x, st->product);
    }
}

void multiplyKaratsuba(ZI_EXP_STATE* st, ZiWord* out, const ZiWord* x, const ZiWord* y) {
    ZI_KARATSUBA k = descriptorOf(st);
    zi_word_karatsuba_mul(st->product, x, y, st->scratch, &k);
    reduceKernel(st, out, st->product);
}

// ---- drivers --------------------------------------------------------------------------------

enum class Family { Generic, Comba, Karatsuba };

template <Family F>
ZiStatus drive(Z_MOD_CTX* mod, ZiExpSetup setup, ZiExpTable table, Z_MPB_INT* result, const Z_MPB_INT* base1,
               const Z_MPB_INT* base2, const Z_MPB_INT* exponent1, const Z_MPB_INT* exponent2, std::uintptr_t loop,
               Z_MPB_CTX* ctx) {
    // An earlier failure in the context stops the call here. The same status is the return value
    // at the end, which is why the loops' own results are discarded.
    if (ctx->status) return ctx->status;
    ZiMpbStackMark mark(ctx);
    // Counted in units of s words. Karatsuba has its product in 0 and 1, accumulator in 3 and
    // scratch in 5 to 8, hence nine; for 32 words the accumulator starts at word 96, the scratch
    // at 160, and the work buffers end at 288. The other families keep the accumulator in 4, clear
    // of the generic square's scratch.
    constexpr int workBuffers = F == Family::Generic ? 6 : F == Family::Comba ? 8 : 9;
    ZI_EXP_STATE state{};
    if (setup(&state, mod, result, base1, base2, exponent1, exponent2, workBuffers, ctx) == 0) {
        state.product = state.buffer;
        state.accumulator = state.buffer + (F == Family::Karatsuba ? 3 : 4) * state.s;
        state.scratch = state.buffer + 5 * state.s;
        state.kernels = mod->method->kernels;
        state.depth = static_cast<std::int32_t>(mod->method->depth);
        if constexpr (F == Family::Generic) {
            state.square = squareGeneric;
            state.multiply = multiplyGeneric;
        } else if constexpr (F == Family::Comba) {
            state.square = squareComba;
            state.multiply = multiplyComba;
        } else {
            state.square = squareKaratsuba;
            state.multiply = multiplyKaratsuba;
        }
        state.finish = finishAny;
        // Both loops call the steps installed above but read the exponent in different forms, so
        // the set-up and table passed in must belong to the loop chosen.
        if (loop == ZI_EXP_LOOP_FIXED) {
            (void)zi_mpb_exp_loop_fixed(&state, table, result);
        } else {
            (void)zi_mpb_exp_loop(&state, table, result);
        }
        // The work buffers and the table held powers of secret-dependent values.
        zi_mem_wipe(state.buffer, static_cast<std::size_t>(state.workBuffers + state.entries) * state.s * sizeof(ZiWord));
    }
    return ctx->status;
}

// ---- modular products ---------------------------------------------------------------------------

// t = a x b (or a^2, or b with its upper half zeroed, or a x R^2), in the family's way.
template <Family F>
void modMultiply(Z_MOD_CTX* mod, ZiWord* r, const ZiWord* a, const ZiWord* b, ZiWord* t) {
    const Z_MPB_MODULUS* record = mod->state;
    const Z_WORD_METHOD* method = mod->method;
    const int n = method->words != 0 ? static_cast<int>(method->words) : record->words;
    if (a == nullptr) {
        // b is written through a cast, so despite the const parameter it must point to 2n writable
        // words. With the upper half zero, the reduction below yields b x R^-1.
        std::memset(const_cast<ZiWord*>(b) + n, 0, static_cast<std::size_t>(n) * sizeof(ZiWord));
        std::memcpy(t, b, static_cast<std::size_t>(2 * n) * sizeof(ZiWord));
    } else {
        // a x R^2 x R^-1 = a x R, so the common reduction at the end leaves a in Montgomery form.
        if (b == nullptr) b = record->rSquared.words;
        if constexpr (F == Family::Generic) {
            // Compares pointers, so equal values in two buffers still go through the multiply. r
            // is the square's scratch and would overwrite the operand if it were a, so that case
            // takes the multiply too.
            if (a == b && r != a) {
                zi_word_square(t, a, n, r);
            } else {
                zi_word_mul(t, a, n, b, n);
            }
        } else if constexpr (F == Family::Comba) {
            if (a == b) {
                method->kernels->square(t, a, n);
            } else {
                method->kernels->multiply(t, a, b, n);
            }
        } else {
            // r is the recursion's scratch until the reduction writes the result there, hence the
            // 4n words this family asks for.
            ZI_KARATSUBA k{static_cast<std::int32_t>(method->depth), n, method->kernels->multiply, method->kernels->square};
            if (a == b) {
                zi_word_karatsuba_sqr(t, a, r, &k);
            } else {
                zi_word_karatsuba_mul(t, a, b, r, &k);
            }
        }
    }
    if (method->kernels != nullptr) {
        method->kernels->reduce(r, t, record->modulus.words, n, record->inverse);
    } else {
        zi_word_mont_reduce(r, t, record->modulus.words, n, record->inverse);
    }
}

// ---- the records --------------------------------------------------------------------------------

constexpr ZI_WORD_KERNELS kC2{zi_word_comba_mul2, zi_word_comba_sqr2, zi_word_mont_reduce2};
constexpr ZI_WORD_KERNELS kC4{zi_word_comba_mul4, zi_word_comba_sqr4, zi_word_mont_reduce4};
constexpr ZI_WORD_KERNELS kC6{zi_word_comba_mul6, zi_word_comba_sqr6, zi_word_mont_reduce6};
constexpr ZI_WORD_KERNELS kC8{zi_word_comba_mul8, zi_word_comba_sqr8, zi_word_mont_reduce8};
constexpr ZI_WORD_KERNELS kC11{zi_word_comba_mul11, zi_word_comba_sqr11, zi_word_mont_reduce11};
constexpr ZI_WORD_KERNELS kC16{zi_word_comba_mul16, zi_word_comba_sqr16, zi_word_mont_reduce16};
// In the Karatsuba sets the multiply and square handle one leaf, while the reduction covers the
// whole operand: 6-word products here, but reductions of 12, 24, 48 or 96 words.
constexpr ZI_WORD_KERNELS kK6{zi_word_comba_mul6, zi_word_comba_sqr6, zi_word_mont_reduce_4k};
constexpr ZI_WORD_KERNELS kK11{zi_word_comba_mul11, zi_word_comba_sqr11, zi_word_mont_reduce};
constexpr ZI_WORD_KERNELS kK16{zi_word_comba_mul16, zi_word_comba_sqr16, zi_word_mont_reduce_8k};

// Zero words and null kernels go together as the mark of the generic method: control and
// modMultiply rely on the first, finishAny and modMultiply on the second.
constexpr Z_WORD_METHOD generic(const char* name) {
    return {0,       name,         alwaysAvailable, drive<Family::Generic>, modMultiply<Family::Generic>,
            createRecord, freeRecord, control,      0, nullptr, ZI_WORD_METHOD_WINDOWED};
}
constexpr Z_WORD_METHOD comba(const char* name, int words, const ZI_WORD_KERNELS* kernels) {
    return {static_cast<std::uintptr_t>(words), name, alwaysAvailable, drive<Family::Comba>, modMultiply<Family::Comba>,
            createRecord, freeRecord, control, 0, kernels, ZI_WORD_METHOD_WINDOWED};
}
// words must be the leaf width times 2^(depth + 1): 6 x 2 = 12 at depth 0, 16 x 16 = 256 at depth
// 3.
constexpr Z_WORD_METHOD karatsuba(const char* name, int words, int depth, const ZI_WORD_KERNELS* kernels) {
    return {static_cast<std::uintptr_t>(words), name, alwaysAvailable, drive<Family::Karatsuba>,
            modMultiply<Family::Karatsuba>, createRecord, freeRecord, control, depth, kernels, ZI_WORD_METHOD_WINDOWED};
}

const Z_WORD_METHOD kWord = generic("Word");
const Z_WORD_METHOD kWordC2 = comba("word c2", 2, &kC2);
const Z_WORD_METHOD kWordC4 = comba("word c4", 4, &kC4);
const Z_WORD_METHOD kWordC6 = comba("word c6", 6, &kC6);
const Z_WORD_METHOD kWordC8 = comba("word c8", 8, &kC8);
const Z_WORD_METHOD kWordC11 = comba("word c11", 11, &kC11);
const Z_WORD_METHOD kWordC16 = comba("word c16", 16, &kC16);
const Z_WORD_METHOD kWord6r12 = karatsuba("word 6r12", 12, 0, &kK6);
const Z_WORD_METHOD kWord6r24 = karatsuba("word 6r24", 24, 1, &kK6);
const Z_WORD_METHOD kWord6r48 = karatsuba("word 6r48", 48, 2, &kK6);
const Z_WORD_METHOD kWord6r96 = karatsuba("word 6r96", 96, 3, &kK6);
const Z_WORD_METHOD kWord11r22 = karatsuba("word 11r22", 22, 0, &kK11);
const Z_WORD_METHOD kWord11r44 = karatsuba("word 11r44", 44, 1, &kK11);
const Z_WORD_METHOD kWord11r88 = karatsuba("word 11r88", 88, 2, &kK11);
const Z_WORD_METHOD kWord16r32 = karatsuba("word 16r32", 32, 0, &kK16);
const Z_WORD_METHOD kWord16r64 = karatsuba("word 16r64", 64, 1, &kK16);
const Z_WORD_METHOD kWord16r128 = karatsuba("word 16r128", 128, 2, &kK16);
const Z_WORD_METHOD kWord16r256 = karatsuba("word 16r256", 256, 3, &kK16);

template <const Z_WORD_METHOD* Record>
const Z_WORD_METHOD* get() {
    return Record;
}

const Z_WORD_METHOD* const kAll[] = {&kWord,      &kWordC2,    &kWordC4,    &kWordC6,    &kWordC8,
                                     &kWordC11,   &kWordC16,   &kWord6r12,  &kWord6r24,  &kWord6r48,
                                     &kWord6r96,  &kWord11r22, &kWord11r44, &kWord11r88, &kWord16r32,
                                     &kWord16r64, &kWord16r128, &kWord16r256};

// Row order matters. The fallback comes first, so it is noted before the search can stop, and the
// exact rows follow in rising size, because the chooser gives up at the first unmatched row that
// reaches past the size.
const ZI_WORD_METHOD_ROW kTable[] = {
    {get<&kWord>, 1, -1, ZI_WORD_ROW_FALLBACK},
    {get<&kWordC2>, 2, 2, 0},
    {get<&kWordC4>, 4, 4, 0},
    {get<&kWordC6>, 6, 6, 0},
    {get<&kWordC8>, 8, 8, 0},
    {get<&kWordC11>, 11, 11, 0},
    {get<&kWord6r12>, 12, 12, 0},
    {get<&kWordC16>, 16, 16, 0},
    {get<&kWord11r22>, 22, 22, 0},
    {get<&kWord6r24>, 24, 24, 0},
    {get<&kWord16r32>, 32, 32, 0},
    {get<&kWord11r44>, 44, 44, 0},
    {get<&kWord6r48>, 48, 48, 0},
    {get<&kWord16r64>, 64, 64, 0},
    {get<&kWord11r88>, 88, 88, 0},
    {get<&kWord6r96>, 96, 96, 0},
    {get<&kWord16r128>, 128, 128, 0},
    {get<&kWord16r256>, 256, 256, 0},
};

}  // namespace

const Z_WORD_METHOD* zi_word_method_generic() { return &kWord; }

const Z_WORD_METHOD* const* zi_word_methods(int* count) {
    *count = static_cast<int>(sizeof(kAll) / sizeof(kAll[0]));
    return kAll;
}

const ZI_WORD_METHOD_ROW* zi_word_method_table(int* count) {
    *count = static_cast<int>(sizeof(kTable) / sizeof(kTable[0]));
    return kTable;
}

ZiStatus zi_word_method_choose(Z_WORD_SELECTOR*, const Z_WORD_METHOD** method, std::uint32_t size, std::uint32_t flags) {
    const std::int64_t bits = (flags & ZI_WORD_SIZE_IN_BITS) != 0 ? size : static_cast<std::int64_t>(size) * 64;
    const Z_WORD_METHOD* fallback = nullptr;
    for (const ZI_WORD_METHOD_ROW& row : kTable) {
        const bool inBits = (row.flags & ZI_WORD_ROW_BITS) != 0;
        // A row in words covers the bit lengths that need exactly that many words: 6 words become
        // 321 to 384 bits.
        const std::int64_t lower = inBits ? row.lower : row.lower * 64 - 63;
        const std::int64_t upper = row.upper < 0 ? -1 : inBits ? row.upper : row.upper * 64;
        const bool inRange = bits >= lower && (upper < 0 || bits <= upper);
        const Z_WORD_METHOD* record = inRange ? row.get() : nullptr;
        if (record != nullptr && record->available() != 0) {
            // The fallback is only remembered. The continue also skips the stop test below, which
            // an unbounded row would otherwise meet at once.
            if ((row.flags & ZI_WORD_ROW_FALLBACK) != 0) {
                fallback = record;
                continue;
            }
            *method = record;
            return ZI_ST_OK;
        }
        // A row that does not match but reaches past the size ends the search.
        if ((upper < 0 || upper >= bits) && (row.flags & ZI_WORD_ROW_KEEP_SEARCHING) == 0) break;
    }
    // For 5 words (320 bits) the search stops at the 6-word row, which starts at 321, and the
    // generic method is used. Size 0 lies below the fallback row's lower bound of 1 bit, so no
    // fallback is noted and *method stays untouched.
    if (fallback == nullptr) return ZI_MPB_ST_NO_METHOD_FOR_SIZE;
    *method = fallback;
    return ZI_ST_OK;
}

// Ignores the size, so it succeeds even for size 0, which zi_word_method_choose refuses.
ZiStatus zi_word_method_default_choose(Z_WORD_SELECTOR*, const Z_WORD_METHOD** method, std::uint32_t, std::uint32_t) {
    *method = &kWord;
    return ZI_ST_OK;
}
