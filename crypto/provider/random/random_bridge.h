#pragma once

// The random bridge: a random crypto object seen as a random context, for the kernel code
// (paddings, chains) that draws from random contexts.

#include "dispatch/cr_impl.h"

struct Z_RAND_CTX;

// When the random object answers info 36103 with its own random context, that context is
// used and nothing is made (*created 0). Otherwise a random context with the callback
// method is made whose generate and seed call the random object (their failures become
// 10021); *created is 1 and the caller owns it.
[[nodiscard]] int zi_cr_random_bridge(Z_CR* random, Z_RAND_CTX** out, std::int32_t* created);

// A bridge held for one call: open, use `context`, close.
struct ZI_RANDOM_BRIDGE {
    Z_RAND_CTX* context;
    std::int32_t created;
};
[[nodiscard]] int zi_random_bridge_open(Z_CR* random, ZI_RANDOM_BRIDGE* bridge);
void zi_random_bridge_close(ZI_RANDOM_BRIDGE* bridge);
