#pragma once

// What the discrete-logarithm nodes share: the random exponent in [1, q - 2] and the prepared
// modular context for p.

#include "kernel/mpb/word_method.h"

// k = (`bytes` random bytes as a number) + 1, drawn again while k >= q - 1; a short random
// output is ZI_MPB_ST_OVERFLOW. The scratch buffer is wiped before return.
[[nodiscard]] ZiStatus zi_dl_random_exponent(Z_MPB_INT* k, const Z_MPB_INT* q, int bytes, Z_RAND_CTX* random,
                                             Z_MPB_CTX* ctx);

// Frees the context (null accepted) and makes a new one for the modulus p, choosing the word
// method through the library-B context's selector.
[[nodiscard]] ZiStatus zi_dl_mod_prepare(Z_MOD_CTX** mod, const Z_MPB_INT* p, Z_MPB_CTX* ctx);
void zi_dl_mod_release(Z_MOD_CTX** mod);

// The five numbers of a DSA key and its domain, by their class-40 ids 1 (p) to 5 (x).
struct ZI_DL_NUMBERS {
    Z_MPB_INT p, q, g, y, x;
};
void zi_dl_numbers_init(ZI_DL_NUMBERS* n, Z_MEM* mem);
void zi_dl_numbers_free(ZI_DL_NUMBERS* n);  // wiped
Z_MPB_INT* zi_dl_number_of(ZI_DL_NUMBERS* n, std::int32_t id);  // null for another id

// The attachments of class 1 (random, progress callback, word selector); a new selector
// un-prepares. False for an id that is not one of them.
struct ZI_DL_ATTACHED {
    Z_RAND_CTX* random;
    Z_PROGRESS_CB* progress;
    Z_WORD_SELECTOR* selector;
    std::int32_t prepared;
};
bool zi_dl_attach(ZI_DL_ATTACHED* a, std::int32_t id, void* value);

// Sets a number from a class-40/41/50 Z_DATA value (empty: zero).
[[nodiscard]] ZiStatus zi_dl_number_set(Z_MPB_INT* number, const void* value, Z_MPB_CTX* ctx);
