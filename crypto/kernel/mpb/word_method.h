#pragma once

// Word methods: constant records that implement Montgomery multiplication and windowed
// exponentiation for one operand size (a generic method for any size, Comba methods for 2 to
// 16 words, Karatsuba methods for 12 to 256 words), the size table that chooses among them,
// the selector a library-B context takes its chooser from, and the modular context that
// holds a chosen method with its Montgomery record.

#include "kernel/mpb/mpb_mod.h"

#include <cstdint>

struct Z_MOD_CTX;
struct Z_WORD_METHOD;
struct Z_WORD_SELECTOR;
struct ZI_EXP_STATE;

// ---- the selector ---------------------------------------------------------------------------

// Given an operand size (words, or bits with flag ZI_WORD_SIZE_IN_BITS), the method to use.
using ZiWordChooser = ZiStatus (*)(Z_WORD_SELECTOR* selector, const Z_WORD_METHOD** method, std::uint32_t size,
                                   std::uint32_t flags);
inline constexpr std::uint32_t ZI_WORD_SIZE_IN_BITS = 0x2;

struct Z_WORD_SELECTOR {
    Z_MEM* mem;
    ZiWordChooser chooser;
    Z_PROGRESS_CB* progress;
    Z_RAND_CTX* random;
    std::uint32_t owned;  // bit 0
};

[[nodiscard]] ZiStatus zi_word_selector_new(Z_WORD_SELECTOR** out, Z_MEM* mem);
[[nodiscard]] ZiStatus zi_word_selector_set(Z_WORD_SELECTOR* selector, ZiWordChooser chooser);
void zi_word_selector_free(Z_WORD_SELECTOR* selector);  // owned selectors only; null accepted

// The size chooser over the method table: an exact row wins, else the fallback row ("Word").
ZiStatus zi_word_method_choose(Z_WORD_SELECTOR* selector, const Z_WORD_METHOD** method, std::uint32_t size,
                               std::uint32_t flags);
// The provider's default chooser: "Word" for every size.
ZiStatus zi_word_method_default_choose(Z_WORD_SELECTOR* selector, const Z_WORD_METHOD** method, std::uint32_t size,
                                       std::uint32_t flags);

// ---- the method record -----------------------------------------------------------------------

// The set-up builds the exponentiation state for a driver with `workBuffers` buffers; the
// table operation fills the table entries in Montgomery form.
using ZiExpSetup = ZiStatus (*)(ZI_EXP_STATE* state, Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base1,
                                const Z_MPB_INT* base2, const Z_MPB_INT* exponent1, const Z_MPB_INT* exponent2,
                                int workBuffers, Z_MPB_CTX* ctx);
using ZiExpTable = ZiStatus (*)(ZI_EXP_STATE* state);

struct ZI_WORD_KERNELS {
    ZiWordMulKernel multiply;
    ZiWordSqrKernel square;
    ZiWordReduceKernel reduce;
};

inline constexpr std::uintptr_t ZI_WORD_METHOD_WINDOWED = 0x1;

struct Z_WORD_METHOD {
    std::uintptr_t words;  // 0 for the generic method
    const char* name;
    int (*available)();
    ZiStatus (*exponentiate)(Z_MOD_CTX* mod, ZiExpSetup setup, ZiExpTable table, Z_MPB_INT* result,
                             const Z_MPB_INT* base1, const Z_MPB_INT* base2, const Z_MPB_INT* exponent1,
                             const Z_MPB_INT* exponent2, std::uintptr_t ignored, Z_MPB_CTX* ctx);
    // r = a x b x R^-1 mod m; b null: a into Montgomery form; a null: b (2n words, upper half
    // zeroed here) out of it. t holds the product (the Karatsuba family also needs r of 4n words).
    void (*modMultiply)(Z_MOD_CTX* mod, ZiWord* r, const ZiWord* a, const ZiWord* b, ZiWord* t);
    ZiStatus (*create)(Z_MOD_CTX* mod);
    ZiStatus (*free)(Z_MOD_CTX* mod);
    ZiStatus (*control)(Z_MOD_CTX* mod, std::int32_t operation, const Z_MPB_INT* number, std::uint32_t flags,
                        Z_MPB_CTX* ctx);
    std::intptr_t depth;  // Karatsuba recursion depth below the top split
    const ZI_WORD_KERNELS* kernels;
    std::uintptr_t flags;
};

// Operations of the control entry.
enum : std::int32_t {
    ZI_MOD_CTRL_SET_MODULUS = 1,
    ZI_MOD_CTRL_SET_EXPONENT = 3,
};

// The records (one per name) and the eighteen-row table.
const Z_WORD_METHOD* zi_word_method_generic();  // "Word"
const Z_WORD_METHOD* const* zi_word_methods(int* count);
struct ZI_WORD_METHOD_ROW {
    const Z_WORD_METHOD* (*get)();
    std::int64_t lower;
    std::int64_t upper;  // -1: unbounded
    std::uint32_t flags;
};
inline constexpr std::uint32_t ZI_WORD_ROW_FALLBACK = 0x1;
inline constexpr std::uint32_t ZI_WORD_ROW_BITS = 0x2;
inline constexpr std::uint32_t ZI_WORD_ROW_KEEP_SEARCHING = 0x4;
const ZI_WORD_METHOD_ROW* zi_word_method_table(int* count);

// ---- the modular context --------------------------------------------------------------------------

struct Z_MOD_CTX {
    Z_MEM* mem;
    const Z_WORD_METHOD* method;
    std::int32_t words;       // the modulus's word count
    Z_MPB_MODULUS* state;     // the Montgomery record the method created
    std::uint32_t owned;      // bit 0
    std::uint32_t reserved;
    std::uint64_t spare[3];
};
static_assert(sizeof(Z_MOD_CTX) == 64, "the modular context is a 64-byte record");

void zi_modulus_init(Z_MOD_CTX* mod, Z_MEM* mem);
[[nodiscard]] ZiStatus zi_modulus_new(Z_MOD_CTX** out, Z_MEM* mem);
// Runs the method's clean-up and frees the record when owned; null accepted.
void zi_pk_obj_free(Z_MOD_CTX* mod);
// Operation 1 sets the modulus (choosing the method through the context's selector unless
// one is given, or flag bit 0 keeps the installed one); every operation then goes to the
// method's control. The result also becomes the sticky status.
[[nodiscard]] ZiStatus zi_mod_ctx_op(Z_MOD_CTX* mod, std::int32_t operation, const Z_MPB_INT* number,
                                     const Z_WORD_METHOD* method, std::uint32_t flags, Z_MPB_CTX* ctx);
// result = base^exponent mod m; a null exponent means the code attached by operation 3.
[[nodiscard]] ZiStatus zi_mpb_mod_exp(Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base,
                                      const Z_MPB_INT* exponent, std::uint32_t flags, Z_MPB_CTX* ctx);
// result = base^exponent mod m for a secret exponent (a private key, a signing nonce): the
// exponent is run in fixed windows over at least `bits` bits (a public bound: the bits of q, or
// the private-value length), every window multiplies by an entry read in constant time (each
// entry touched), so the operations and memory reads do not depend on the exponent's bits.
// An exponent longer than the bound runs over its own word count. Results are those of
// zi_mpb_mod_exp.
[[nodiscard]] ZiStatus zi_mpb_mod_exp_secret(Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base,
                                             const Z_MPB_INT* exponent, int bits, Z_MPB_CTX* ctx);
// result = base1^exponent1 x base2^exponent2 mod m.
[[nodiscard]] ZiStatus zi_mod_ctx_double_exp(Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base1,
                                             const Z_MPB_INT* exponent1, const Z_MPB_INT* base2,
                                             const Z_MPB_INT* exponent2, const Z_MPB_INT* modulus,
                                             std::uint32_t flags, Z_MPB_CTX* ctx);

// ---- the exponentiation state and its operations ------------------------------------------------

inline constexpr int ZI_EXP_MAX_ENTRIES = 16;
// The fixed-window schedule of secret exponents: windows of 4 bits over a table of all 16
// powers, with one more entry the selected power is read into.
inline constexpr int ZI_EXP_FIXED_WINDOW_BITS = 4;
inline constexpr int ZI_EXP_FIXED_POWERS = 16;
// The loop a method's exponentiate runs (its last but one argument): the exponent code, or
// the fixed windows.
inline constexpr std::uintptr_t ZI_EXP_LOOP_CODE = 0;
inline constexpr std::uintptr_t ZI_EXP_LOOP_FIXED = 1;

struct ZI_EXP_STATE {
    Z_MOD_CTX* mod;
    Z_MPB_MODULUS* record;
    Z_MPB_CTX* ctx;
    Z_MPB_INT* result;
    int n;        // modulus words
    int s;        // stride: the method's words, or n for the generic method
    int entries;  // table entries
    int workBuffers;
    const std::uint8_t* code;    // the code's pairs
    const ZiWord* modulus;       // s words
    const ZiWord* conversion;    // R^2 mod m, s words
    ZiWord inverse;
    const ZiWord* base1;         // normal form, s words
    const ZiWord* base2;
    ZiWord* buffer;              // the work buffers, then the table
    ZiWord* product;             // work buffers 0-1
    ZiWord* accumulator;
    ZiWord* scratch;             // the Karatsuba recursion's (work buffers 5 to 8)
    ZiWord* table;               // entry i at table + i s
    const ZI_WORD_KERNELS* kernels;
    std::int32_t depth;
    void (*square)(ZI_EXP_STATE* state, ZiWord* x, int times);
    void (*multiply)(ZI_EXP_STATE* state, ZiWord* out, const ZiWord* x, const ZiWord* y);
    void (*finish)(ZI_EXP_STATE* state, ZiWord* out, ZiWord* x);
    int digits;  // the fixed schedule's windows (code holds one digit an octet, the top first)
};

inline ZiWord* zi_exp_entry(ZI_EXP_STATE* state, int i) { return state->table + static_cast<std::ptrdiff_t>(i) * state->s; }

// The single-exponent set-up and table, and the double-exponent ones (the double table is the
// two-base table).
ZiStatus zi_mpb_exp_setup(ZI_EXP_STATE* state, Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base1,
                          const Z_MPB_INT* base2, const Z_MPB_INT* exponent1, const Z_MPB_INT* exponent2,
                          int workBuffers, Z_MPB_CTX* ctx);
ZiStatus zi_mpb_exp_table(ZI_EXP_STATE* state);
ZiStatus zi_mpb_exp_setup_double(ZI_EXP_STATE* state, Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base1,
                                 const Z_MPB_INT* base2, const Z_MPB_INT* exponent1, const Z_MPB_INT* exponent2,
                                 int workBuffers, Z_MPB_CTX* ctx);
// Entry 4i + j = base1^j x base2^i in Montgomery form; entry 0 stays zero. Always 0.
ZiStatus zi_mpb_two_base_table(ZI_EXP_STATE* state);
// Makes the record's cached code buffer hold at least `size` bytes, reusing it when it does.
[[nodiscard]] ZiStatus zi_mpb_cache_code(Z_MPB_MODULUS* record, std::uint32_t size, Z_MPB_CTX* ctx);
// Runs the code over the table into the result; shared by every driver.
ZiStatus zi_mpb_exp_loop(ZI_EXP_STATE* state, ZiExpTable table, Z_MPB_INT* result);
// The fixed-window schedule: its set-up (the exponent's words, all of them, become the digits),
// its table (the powers 0 to 15 in Montgomery form) and its loop.
ZiStatus zi_mpb_exp_setup_fixed(ZI_EXP_STATE* state, Z_MOD_CTX* mod, Z_MPB_INT* result, const Z_MPB_INT* base1,
                                const Z_MPB_INT* base2, const Z_MPB_INT* exponent1, const Z_MPB_INT* exponent2,
                                int workBuffers, Z_MPB_CTX* ctx);
ZiStatus zi_mpb_exp_table_fixed(ZI_EXP_STATE* state);
ZiStatus zi_mpb_exp_loop_fixed(ZI_EXP_STATE* state, ZiExpTable table, Z_MPB_INT* result);
