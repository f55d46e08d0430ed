// Random crypto objects inside random context stacks (the callback bridge, and the bridge
// held for one call by the paddings and chains), and the seed generator over a random object.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_cr.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/seedgen.h"
#include "kernel/rand/rand_ctx.h"
#include "provider/random/random_bridge.h"
#include "provider/random/random_glue.h"

#include <cstring>

namespace {

constexpr std::uint32_t kSeedgenLength = 20;

// The callback record is the kernel's: its answers are kernel statuses, so a failure of the
// random object is told as "nothing new" rather than by its library code.
ZiStatus bridgeGenerate(void* argument, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    std::uint32_t written = 0;
    int rc = Z_CR_random_generate(static_cast<Z_CR*>(argument), wanted, out, &written);
    if (outLength != nullptr) *outLength = rc == 0 ? written : 0;
    return rc == 0 ? ZI_ST_OK : ZI_RAND_ST_NOTHING_NEW;
}

ZiStatus bridgeSeed(void* argument, const std::uint8_t* bytes, std::uint32_t length) {
    return Z_CR_random_seed(static_cast<Z_CR*>(argument), bytes, length) == 0 ? ZI_ST_OK : ZI_RAND_ST_NOTHING_NEW;
}

// The seed generator's adapter: the random object after the generator record.
struct SeedgenRandom {
    Z_SEEDGEN generator;
    Z_CR* random;
    std::uint8_t* blocks;  // 3 x L bytes
};

SeedgenRandom* adapterOf(Z_SEEDGEN* generator) { return reinterpret_cast<SeedgenRandom*>(generator); }

// The seed generator is the kernel's too: a failure of the random object is a failed call.
ZiStatus seedgenUpdate(Z_SEEDGEN* generator, const std::uint8_t* bytes, std::uint32_t length) {
    return Z_CR_random_seed(adapterOf(generator)->random, bytes, length) == Z_OK ? ZI_ST_OK : ZI_ST_FAILED;
}

ZiStatus seedgenFinal(Z_SEEDGEN* generator, std::uint8_t* out) {
    std::uint32_t written = 0;
    const int rc = Z_CR_random_generate(adapterOf(generator)->random, generator->length, out, &written);
    return rc == Z_OK && written == generator->length ? ZI_ST_OK : ZI_ST_FAILED;
}

}  // namespace

int zi_cr_random_bridge_new(Z_CR* random, Z_MEM* mem, Z_RAND_CTX** out) {
    if (random == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_RAND_CTX* ctx = nullptr;
    ZiStatus rc = zi_rand_ctx_new(&ctx, zi_rand_callback_method(), mem);
    if (rc != ZI_ST_OK) return zi_err_map_status(rc);
    ZI_RAND_CALLBACK record = {random, bridgeGenerate, bridgeSeed};
    rc = zi_rand_ctx_set_info(ctx, ZI_RAND_SET_CALLBACK, 1, &record);
    if (rc != ZI_ST_OK) {
        zi_release_done(zi_rand_ctx_free(ctx));
        return zi_err_map_status(rc);
    }
    *out = ctx;
    return 0;
}

int zi_seedgen_random_new(Z_CR* random, Z_SEEDGEN** out) {
    if (random == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_MEM* mem = random->mem;
    void* record = nullptr;
    void* blocks = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(SeedgenRandom), &record);
    if (rc == 0) rc = zi_mem_alloc_zero(mem, 3 * kSeedgenLength, &blocks);
    if (rc != 0) {
        zi_mem_free(mem, record);
        return rc;
    }
    auto* adapter = static_cast<SeedgenRandom*>(record);
    adapter->random = random;
    adapter->blocks = static_cast<std::uint8_t*>(blocks);
    zi_seedgen_init(&adapter->generator, mem, kSeedgenLength, adapter->blocks);
    adapter->generator.ops = {seedgenUpdate, seedgenFinal};
    *out = &adapter->generator;
    return 0;
}

void zi_seedgen_random_free(Z_CR*, Z_SEEDGEN* generator) {
    if (generator == nullptr) return;
    SeedgenRandom* adapter = adapterOf(generator);
    Z_MEM* mem = generator->mem;
    zi_mem_free_wipe(mem, adapter->blocks, 3 * kSeedgenLength);
    zi_mem_wipe(adapter, sizeof *adapter);
    zi_mem_free(mem, adapter);
}

int zi_rand_fixed_entropy_new(Z_CR* object, Z_CR** holder) {
    constexpr std::int32_t kFixedEntropy = 100005;
    constexpr std::int32_t kCommonFlags = static_cast<std::int32_t>(0x80000000u);
    if (object == nullptr || holder == nullptr) return Z_ERR_NULL_ARG;
    Z_CR_free(*holder);
    *holder = nullptr;
    Z_CR_CTX* ctx = nullptr;
    int rc = Z_CR_get_info(object, Z_CR_INFO_CONTEXT, &ctx);
    if (rc != 0) return rc;
    return Z_CR_new(ctx, Z_CR_KIND_RANDOM, kFixedEntropy, kCommonFlags, holder);
}

int zi_cr_random_bridge(Z_CR* random, Z_RAND_CTX** out, std::int32_t* created) {
    if (random == nullptr || out == nullptr || created == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    *created = 0;
    Z_RAND_CTX* context = nullptr;
    if (Z_CR_get_info(random, ZI_RANDOM_INFO_TOP, &context) == 0 && context != nullptr) {
        *out = context;
        return 0;
    }
    // A random object without a context stack of its own is reached through a callback context.
    int rc = zi_cr_random_bridge_new(random, random->mem, &context);
    if (rc != 0) return rc;
    *out = context;
    *created = 1;
    return 0;
}

int zi_random_bridge_open(Z_CR* random, ZI_RANDOM_BRIDGE* bridge) {
    bridge->context = nullptr;
    bridge->created = 0;
    return zi_cr_random_bridge(random, &bridge->context, &bridge->created);
}

void zi_random_bridge_close(ZI_RANDOM_BRIDGE* bridge) {
    if (bridge->created != 0 && bridge->context != nullptr) zi_release_done(zi_rand_ctx_free(bridge->context));
    bridge->context = nullptr;
    bridge->created = 0;
}
