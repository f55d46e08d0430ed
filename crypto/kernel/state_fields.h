#pragma once

// Flat serialisation of running digest and cipher states. A state descriptor is an array of
// 32-bit words, ended by a word whose low four bits are 0; each word describes one field of
// the state (its kind, widths, offset and element count). A saved state is the
// concatenation of its fields, each a 2-byte big-endian byte count and the bytes.

#include "base/status.h"
#include <cstddef>
#include <cstdint>

struct Z_MEM;

enum : std::uint32_t {
    ZI_FIELD_ARRAY = 1,          // array stored in place
    ZI_FIELD_NUMBERS = 2,        // numbers, written big-endian; the last sets the implicit count
    ZI_FIELD_ARRAY_PTR = 3,      // pointer to an array (null counts as 0 elements)
    ZI_FIELD_OWNED_PTR = 4,      // pointer to an owned array, reallocated on restore
    ZI_FIELD_ENTER_PTR = 5,      // the pointer in the field becomes the current record
    ZI_FIELD_NUMBERS_SHR2 = 6,   // numbers shifted right by 2 when saved
    ZI_FIELD_NUMBERS_SHR3 = 7,   // numbers shifted right by 3 when saved
    ZI_FIELD_DIGEST_CTX = 8,     // pointer to a digest context saved in place
    ZI_FIELD_CIPHER_CTX = 9,     // pointer to a cipher context saved in place
    ZI_FIELD_ENTER_HERE = 10,    // the field's own address becomes the current record
};

// Bit 10 of a descriptor word: the offset counts from the current record, not the base.
inline constexpr std::uint32_t ZI_FIELD_RELATIVE = 1u << 10;

// One descriptor word. storedWidth and memoryWidth are bytes per element (1..8 and 1, 2,
// 4 or 8); count 0 means "the last number read".
constexpr std::uint32_t zi_field(std::uint32_t kind, std::uint32_t storedWidth,
                                 std::uint32_t memoryWidth, std::uint32_t offset,
                                 std::uint32_t count, bool relative = false) {
    return kind | (storedWidth - 1) << 4 | (memoryWidth - 1) << 7 |
           (relative ? ZI_FIELD_RELATIVE : 0u) | offset << 11 | count << 23;
}

// Saves the fields of `base` described by `descriptor` into out (null: length only). When the
// capacity runs out it goes on counting, returns ZI_ST_BUFFER_TOO_SMALL and reports the full
// length.
ZiStatus zi_state_copy_fields(const std::uint32_t* descriptor, const void* base, std::uint8_t* out,
                              std::uint32_t capacity, std::uint32_t* length);

// Restores the fields into `base`; owned arrays are reallocated from mem. Returns
// ZI_ST_BUFFER_TOO_SMALL when a count does not fit the input, ZI_ST_BAD_DATA when a count is
// neither 0 nor the field's size.
ZiStatus zi_state_load_fields(const std::uint32_t* descriptor, void* base, const std::uint8_t* in,
                              std::uint32_t length, std::uint32_t* consumed, Z_MEM* mem);

// Wipes and frees every owned array (kind 4) of the record that `descriptor` describes, each
// for the length its fields record, and leaves its pointer null. A state restored afterwards
// then holds only arrays the restore made itself, each exactly as long as its count.
void zi_state_release_owned(const std::uint32_t* descriptor, void* base, Z_MEM* mem);
