#pragma once

// DSA domain parameters by FIPS 186-2 and by FIPS 186-3 (probable primes from a seed, the
// verifiable canonical generator), each with its validation. The parameter-generation node
// wraps this state; the functions are here so that the node and its tests share them.

#include "kernel/mpb/mpb_prime.h"
#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_DIGEST_METHOD;
struct Z_RAND_CTX;
struct Z_WORD_SELECTOR;

inline constexpr std::uint32_t ZI_DSA_SEED_MAX = 192;
inline constexpr int ZI_DSA_186_2_SEED_BYTES = 20;
inline constexpr int ZI_DSA_186_2_COUNTER_LIMIT = 4096;
inline constexpr int ZI_DSA_PRIME_TABLE = 1024;
inline constexpr int ZI_DSA_DEFAULT_N = 160;
// The largest prime size a generator accepts: it sizes the buffer W is assembled in.
inline constexpr int ZI_DSA_MAX_L = 16384;

// A digest's length refused: shorter than N bits.
inline constexpr ZiStatus ZI_DSA_ST_DIGEST_TOO_SHORT{10018};

struct ZI_DSA_PARAMS {
    Z_MPB_CTX ctx;
    Z_MPB_PRIME_GEN gen;
    Z_MPB_INT p, q, g, h;
    std::int32_t L;
    std::int32_t N;  // 160 when 0 at preparation
    std::uint8_t seed[ZI_DSA_SEED_MAX];
    std::uint32_t seedLength;
    std::int32_t seedGiven;  // the next generation starts from the stored seed
    std::int32_t counter;
    std::int32_t index;      // the canonical generator's index byte
    std::int32_t qBytes;     // ceil(bits(q)/8) of the last q set, 0 when none
    const Z_DIGEST_METHOD* digest;
    Z_RAND_CTX* random;
    Z_PROGRESS_CB* progress;
    Z_WORD_SELECTOR* selector;
    std::int32_t prepared;
};

void zi_dsa_params_init(ZI_DSA_PARAMS* s, Z_MEM* mem);
void zi_dsa_params_free(ZI_DSA_PARAMS* s);
ZEL_VALUE_INIT(ZI_DSA_PARAMS, zi_dsa_params_init);
ZEL_VALUE_RELEASE(ZI_DSA_PARAMS, zi_dsa_params_free);
// The word method into the context and a prime table of 1024 over the random; once.
[[nodiscard]] ZiStatus zi_dsa_params_prepare(ZI_DSA_PARAMS* s);

// FIPS 186-2: p, q, seed, counter, then g from h = 2, 3, ...
[[nodiscard]] ZiStatus zi_dsa_params_generate_186_2(ZI_DSA_PARAMS* s);
// 1 when seed and counter reproduce q and p (g is not checked).
[[nodiscard]] ZiStatus zi_dsa_params_validate_186_2(ZI_DSA_PARAMS* s, std::int32_t* result);
// FIPS 186-3: p and q from the seed, g by the canonical generator with the stored index.
[[nodiscard]] ZiStatus zi_dsa_params_generate_186_3(ZI_DSA_PARAMS* s);
// 1 when the seed reproduces q and p at the stored counter (a counter of 0 included; no seed is
// 0) and, when g is set, g is the canonical generator of that seed and index.
[[nodiscard]] ZiStatus zi_dsa_params_validate_186_3(ZI_DSA_PARAMS* s, std::int32_t* result);
// The canonical generator of p, q, the seed and the index into g.
[[nodiscard]] ZiStatus zi_dsa_canonical_g(ZI_DSA_PARAMS* s, Z_MPB_INT* g);
// The generator check alone: 1 < g < p, g^q mod p = 1 and g canonical for seed and index.
[[nodiscard]] ZiStatus zi_dsa_check_canonical_g(ZI_DSA_PARAMS* s, std::int32_t* result);
