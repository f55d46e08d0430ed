/*
 * Finds the generator context behind a random object and lends it to the caller in a bridge
 * record; opening fills the record and closing merely clears it, as no context is created here.
 */
#include "provider/ops/random_bridge.h"

#include "base/status.h"
#include "z_cr.h"

namespace {

constexpr std::int32_t kRandomContextInfo = 36103;

}  // namespace

int zi_cr_random_bridge(Z_CR* random, Z_RAND_CTX** out, std::int32_t* created) {
    if (random == nullptr || out == nullptr || created == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    *created = 0;
    Z_RAND_CTX* context = nullptr;
    if (Z_CR_get_info(random, kRandomContextInfo, &context) == 0 && context != nullptr) {
        *out = context;
        return 0;
    }
    // A failed query and a null context end alike: *out null, *created 0.
    return Z_ERR_NOT_SUPPORTED;
}

int zi_random_bridge_open(Z_CR* random, ZI_RANDOM_BRIDGE* bridge) {
    bridge->context = nullptr;
    bridge->created = 0;
    return zi_cr_random_bridge(random, &bridge->context, &bridge->created);
}

void zi_random_bridge_close(ZI_RANDOM_BRIDGE* bridge) {
    bridge->context = nullptr;
    bridge->created = 0;
}
