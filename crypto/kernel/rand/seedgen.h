#pragma once

// The seed generator: a counter-and-offset construction over caller operations (update and
// final), which expands a seed deterministically into as many bytes as asked for. After
// set-up the first two seeds give X = H(seed1 || seed2), every later seed after an output
// gives X = H(X || seed); output blocks are H(X), H(X + step), ... where the step is 1 before
// the second seed and C = H("") with its lowest bit set after it. The digest random and the
// parameter generators of the math libraries run over it.

#include "base/status.h"
#include <cstdint>

struct Z_MEM;
struct Z_SEEDGEN;
struct Z_DIGEST_METHOD;

struct ZI_SEEDGEN_OPS {
    ZiStatus (*update)(Z_SEEDGEN* generator, const std::uint8_t* bytes, std::uint32_t length);
    ZiStatus (*final)(Z_SEEDGEN* generator, std::uint8_t* out);  // L bytes; the next update starts afresh
};

// Adapters place their own data after the record.
struct Z_SEEDGEN {
    std::uint32_t pending;  // seeding pending: X comes from the next final
    std::uint32_t phase;    // 2 after set-up, 0 after the second seed
    std::uint32_t length;   // L
    std::uint8_t* X;        // the three blocks of L bytes lie in the caller's buffer
    std::uint8_t* C;
    std::uint8_t* block;    // the output block
    std::uint32_t unread;   // bytes at the end of the output block not handed out yet
    ZI_SEEDGEN_OPS ops;
    Z_MEM* mem;
};

// The buffer holds 3 x L bytes: X, the output block, C. X starts at zero.
void zi_seedgen_init(Z_SEEDGEN* generator, Z_MEM* mem, std::uint32_t length, std::uint8_t* buffer);
ZiStatus zi_seedgen_seed(Z_SEEDGEN* generator, const std::uint8_t* bytes, std::uint32_t length);
ZiStatus zi_seedgen_output(Z_SEEDGEN* generator, std::uint8_t* out, std::uint32_t length);

// The digest adapter: update feeds a digest context, final finishes it (which starts it
// again). L is the digest's length (math library A sets it up over a 16-byte digest).
ZiStatus zi_seedgen_digest_new(Z_MEM* mem, const Z_DIGEST_METHOD* digest, Z_SEEDGEN** out);
void zi_seedgen_digest_free(Z_SEEDGEN* generator);
