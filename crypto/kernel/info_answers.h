#pragma once

// How the info and control slots of the digest and cipher records hand an answer back: a
// number through the caller's 32-bit cell, an address through its pointer cell. A missing
// cell is a null argument.

#include "base/status.h"

#include <cstdint>

inline ZiStatus zi_answer_number(std::int32_t* value, std::int64_t number) {
    if (value == nullptr) return ZI_ST_NULL_ARG;
    *value = static_cast<std::int32_t>(number);
    return ZI_ST_OK;
}

inline ZiStatus zi_answer_pointer(void** pointer, const void* p) {
    if (pointer == nullptr) return ZI_ST_NULL_ARG;
    *pointer = const_cast<void*>(p);
    return ZI_ST_OK;
}

// An id with nothing to tell: success, value 0 and a null pointer, in the cells given.
inline ZiStatus zi_answer_nothing(std::int32_t* value, void** pointer) {
    if (value != nullptr) *value = 0;
    if (pointer != nullptr) *pointer = nullptr;
    return ZI_ST_OK;
}
