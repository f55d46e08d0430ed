#pragma once

// What the random methods share inside the kernel: their state block viewed as its record,
// and the ways an answer goes back through a get_info pointer.

#include "base/status.h"
#include "kernel/rand/rand_ctx.h"

#include <cstdint>

template <typename State>
State* zi_rand_state(Z_RAND_CTX* ctx) {
    return static_cast<State*>(ctx->state);
}

// A 32-bit answer through the caller's cell.
inline ZiStatus zi_rand_answer(void* answer, std::uint32_t value) {
    if (answer == nullptr) return ZI_ST_NULL_ARG;
    *static_cast<std::uint32_t*>(answer) = value;
    return ZI_ST_OK;
}

// A name text through the caller's pointer cell.
inline ZiStatus zi_rand_answer_text(void* answer, const char* text) {
    if (answer == nullptr) return ZI_ST_NULL_ARG;
    *static_cast<const char**>(answer) = text;
    return ZI_ST_OK;
}

// A 32-bit value given through a set_info pointer.
inline ZiStatus zi_rand_given(const void* value, std::uint32_t* out) {
    if (value == nullptr) return ZI_ST_NULL_ARG;
    *out = *static_cast<const std::uint32_t*>(value);
    return ZI_ST_OK;
}
