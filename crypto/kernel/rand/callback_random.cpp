// Callback random: turns a pair of caller functions into a random context, so a random
// crypto object can sit inside a context stack.

#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"

#include <cstring>

namespace {

// The context's state is a ZI_RAND_CALLBACK record: callbackSetInfo copies it in, and generate and
// seed requests then go to its two functions together with its argument. A function left null
// turns its request into a success that does nothing.
ZI_RAND_CALLBACK* recordOf(Z_RAND_CTX* ctx) { return zi_rand_state<ZI_RAND_CALLBACK>(ctx); }

ZiStatus callbackGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    ZI_RAND_CALLBACK* r = recordOf(ctx);
    // The output is left unwritten here, so the length of 0, not the status, tells the caller that
    // no bytes came.
    if (r->generate == nullptr) {
        if (outLength != nullptr) *outLength = 0;
        return ZI_ST_OK;
    }
    return r->generate(r->argument, out, outLength, wanted);
}

ZiStatus callbackSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    ZI_RAND_CALLBACK* r = recordOf(ctx);
    return r->seed == nullptr ? ZI_ST_OK : r->seed(r->argument, bytes, length);
}

// Serves as both the control and the query entry, so a query succeeds without its answer being
// written.
ZiStatus nothing(Z_RAND_CTX*, std::int32_t, std::int32_t, void*) { return ZI_ST_OK; }

// Other ids and arguments are accepted without effect. The record is copied whole, so it may go
// away after the call, but whatever its argument points to must stay valid while the context is
// used.
ZiStatus callbackSetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    if (id != ZI_RAND_SET_CALLBACK || argument != 1) return ZI_ST_OK;
    if (value == nullptr) return ZI_ST_NULL_ARG;
    std::memcpy(recordOf(ctx), value, sizeof(ZI_RAND_CALLBACK));
    return ZI_ST_OK;
}

constexpr Z_RAND_METHOD kCallback = {
    nullptr, nullptr, callbackGenerate, callbackSeed, nothing, nothing, callbackSetInfo, nullptr,
    sizeof(ZI_RAND_CALLBACK),
};

}  // namespace

const Z_RAND_METHOD* zi_rand_callback_method() { return &kCallback; }
