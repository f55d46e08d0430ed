#pragma once

// Pieces the mode slots share: the block table of a record, and the answers of the control
// slots common to every mode.

#include "core/status.h"
#include "kernel/cipher.h"

#include <cstdint>

namespace zi_modes {

inline const Z_BLOCK_TABLE* blockTable(const Z_CIPHER_CTX* ctx) {
    return static_cast<const Z_BLOCK_TABLE*>(ctx->method->blockTable);
}

// Any control id a mode does not know: success, value 0 and a null pointer.
inline int answerNothing(std::int32_t* value, void** pointer) {
    if (value != nullptr) *value = 0;
    if (pointer != nullptr) *pointer = nullptr;
    return 0;
}

inline int answerNumber(std::int32_t* value, std::int32_t number) {
    if (value == nullptr) return ZI_ST_NULL_ARG;
    *value = number;
    return 0;
}

inline int answerPointer(void** pointer, void* p) {
    if (pointer == nullptr) return ZI_ST_NULL_ARG;
    *pointer = p;
    return 0;
}

inline constexpr std::uint32_t kDirectionQuery = 0x8;
inline constexpr std::uint32_t kResetNothing = 0x2;
inline constexpr std::uint32_t kResetSaveChain = 0x1;

}  // namespace zi_modes
