// Entropy random: a random context over an entropy-source chain. A generate asks the chain
// to credit the bits wanted (128 unless set) into the caller's buffer.

#include "kernel/rand/entropy_source.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"

namespace {

// The bits wanted are kept apart from the byte count of a request: the first is what the chain is
// asked to credit, the second only bounds the buffer.
struct EntropyState {
    Z_ENTROPY_SOURCE* chain;  // not owned
    std::uint32_t bitsWanted;
};

constexpr std::uint32_t kDefaultBits = 128;

EntropyState* stateOf(Z_RAND_CTX* ctx) { return zi_rand_state<EntropyState>(ctx); }

ZiStatus entropyInit(Z_RAND_CTX* ctx) {
    stateOf(ctx)->bitsWanted = kDefaultBits;
    return ZI_ST_OK;
}

ZiStatus entropyGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    EntropyState* s = stateOf(ctx);
    std::uint32_t bytes = 0, bits = 0;
    // While the chain is null, this answers ZI_ST_NULL_ARG and both counts stay 0. The credited
    // bits go no further than here: the caller sees the byte count and the status.
    ZiStatus rc = zi_entropy_source_collect(s->chain, s->bitsWanted, out, wanted, &bytes, &bits);
    if (outLength != nullptr) *outLength = bytes;
    return rc;
}

// Seed bytes are accepted and ignored, as output comes from the chain alone.
ZiStatus entropySeed(Z_RAND_CTX*, const std::uint8_t*, std::uint32_t) { return ZI_ST_OK; }

ZiStatus entropyCtrl(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t, void* pointer) {
    if (id == ZI_RAND_CTRL_SET_SOURCES) stateOf(ctx)->chain = static_cast<Z_ENTROPY_SOURCE*>(pointer);
    return ZI_ST_OK;
}

ZiStatus entropySetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void*) {
    // The setting holds for later generates too: for a 112-bit seed a caller sets 112 here, then
    // asks for 14 bytes.
    if (id == ZI_RAND_SET_STRENGTH) stateOf(ctx)->bitsWanted = static_cast<std::uint32_t>(argument);
    return ZI_ST_OK;
}

constexpr Z_RAND_METHOD kEntropy = {
    entropyInit, nullptr, entropyGenerate, entropySeed, entropyCtrl, nullptr, entropySetInfo, nullptr,
    sizeof(EntropyState),
};

}  // namespace

const Z_RAND_METHOD* zi_rand_entropy_method() { return &kEntropy; }
