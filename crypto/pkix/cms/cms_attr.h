#pragma once

// Attribute lists: the signed and unsigned attributes of a signer, kept as records in insertion
// order and converted to and from the DER of an implicitly tagged SET OF Attribute.

#include "asn1/attr.h"
#include "asn1/stack.h"
#include "base/mem.h"
#include "ZEL/Scoped.h"

#include <cstddef>
#include <cstdint>

struct Z_ATTR_LIST {
    Z_STACK* records;  // of Z_ATTR
    Z_MEM* mem;        // owns the records and the bytes they own
};

// Flags of zi_attr_list_add and zi_attr_list_decode.
inline constexpr std::uint32_t ZI_ATTR_SHARE = 0x1;      // keep the caller's bytes (borrowed)
inline constexpr std::uint32_t ZI_ATTR_REPLACE = 0x100;  // reuse the n-th record of the same type
inline constexpr std::uint32_t ZI_ATTR_UNSIGNED = 0x80;  // decoded records belong to the unsigned list

[[nodiscard]] int zi_attr_list_new(Z_MEM* mem, Z_ATTR_LIST** out);
void zi_attr_list_free(Z_ATTR_LIST* list);
ZEL_DELETER(Z_ATTR_LIST, zi_attr_list_free);
void zi_attr_list_clear(Z_ATTR_LIST* list);
std::int32_t zi_attr_list_count(const Z_ATTR_LIST* list);
[[nodiscard]] int zi_attr_list_get(Z_ATTR_LIST* list, std::int32_t position, Z_ATTR** out);
[[nodiscard]] int zi_attr_list_find_oid(Z_ATTR_LIST* list, std::int32_t occurrence, const std::uint8_t* type,
                                        std::int32_t typeLength, Z_ATTR** out);
[[nodiscard]] int zi_attr_list_find_index(Z_ATTR_LIST* list, std::int32_t index, Z_ATTR** out);
[[nodiscard]] int zi_attr_list_count_oid(Z_ATTR_LIST* list, const std::uint8_t* type, std::int32_t typeLength,
                                         std::int32_t* count);
// Adds a copy of the caller's record (its first eight fields) with the index given (-1: the
// list count), which is written back into the caller's index field.
[[nodiscard]] int zi_attr_list_add(Z_ATTR_LIST* list, std::int32_t index, std::int32_t occurrence,
                                   std::uint32_t flags, Z_ATTR* record);
// The order DER fixes for the members of a SET OF (X.690, 11.6): negative when `a` comes first.
// Bytes are compared over the shorter length; when those are equal the shorter comes first.
int zi_der_set_order(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength);

// DER of the list as [tagNumber] IMPLICIT SET OF Attribute, in list order or, with `sort`, in
// the order DER fixes for a SET OF. A null buffer asks the length.
[[nodiscard]] int zi_attr_list_encode(Z_ATTR_LIST* list, Z_MEM* mem, std::uint8_t* buffer, std::int32_t* length,
                                      bool sort, std::int32_t tagNumber);
// Appends one record per Attribute of a SET OF Attribute; what was added before a failure stays.
[[nodiscard]] int zi_attr_list_decode(const std::uint8_t* der, std::int32_t length, Z_MEM* mem,
                                      std::uint32_t flags, Z_ATTR_LIST* list);
