#pragma once

// What the three RSA key-generation nodes share: the context, the prime-search record, the
// attachments (random, progress callback, word selector), the requested size and public
// exponent, and the settings and answers they handle alike.

#include "kernel/mpb/mpb_prime.h"
#include "kernel/pk/pk_node.h"

struct ZI_RSA_KEYGEN_COMMON {
    Z_MPB_CTX ctx;
    Z_MPB_PRIME_GEN gen;
    Z_MPB_INT e;  // 65537 unless set
    Z_RAND_CTX* random;
    Z_PROGRESS_CB* progress;
    Z_WORD_SELECTOR* selector;
    std::int32_t bits;
    std::int32_t prepared;
};

void zi_rsa_keygen_common_init(ZI_RSA_KEYGEN_COMMON* c, Z_MEM* mem);
void zi_rsa_keygen_common_free(ZI_RSA_KEYGEN_COMMON* c);
// Class 1 ids 2, 3, 4 and class 35 ids 2 and 3; ZI_PK_ST_NO_DISPATCH (10019) for anything
// else, which the node handles or forwards.
[[nodiscard]] ZiStatus zi_rsa_keygen_common_set(ZI_RSA_KEYGEN_COMMON* c, std::int32_t cls, std::int32_t id, void* value);
// Prepares once (the word selector into the context, a prime table of 4096) and checks the
// size and the exponent (odd, at least 3): ZI_MPB_ST_BAD_VALUE otherwise. The context's
// status is cleared first: the node owns it.
[[nodiscard]] ZiStatus zi_rsa_keygen_common_begin(ZI_RSA_KEYGEN_COMMON* c, int minimumBits);
// Reports a finished prime to the progress callback (phase 3, index); a non-zero answer stops.
[[nodiscard]] ZiStatus zi_rsa_keygen_progress(ZI_RSA_KEYGEN_COMMON* c, std::int32_t index);

// The number a class-33 get asks for, or null for an id the node does not answer (the node
// then answers 1).
using ZiRsaKeygenNumberFn = Z_MPB_INT* (*)(void* state, std::int32_t id);
[[nodiscard]] ZiStatus zi_rsa_keygen_get(void* state, ZI_RSA_KEYGEN_COMMON* c, ZiRsaKeygenNumberFn numberOf,
                                         Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value);
inline constexpr ZiStatus ZI_RSA_KEYGEN_UNKNOWN_ITEM{1};
