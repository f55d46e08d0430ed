#pragma once

// A cursor over one parsed DER or BER value, for code that walks an extension value by hand
// instead of through a template program: parse once, move down, along and up, and copy the
// current element out as a standalone node that borrows the parsed bytes.

#include "ZEL/Scoped.h"
#include "asn1/ber.h"
#include "base/mem.h"

#include <cstdint>

struct Zi_BER_CURSOR {
    Z_BER_ENTRY* current;  // null before the first decode
    Z_BER_NODES nodes;
    Z_MEM* mem;
};

// One element on its own: the element record and the memory an owned content came from.
struct Zi_BER_NODE {
    Z_BER_NODE node;
    Z_MEM* mem;
};

// `mem` may be null: the default memory (10038 when none is installed).
[[nodiscard]] int zi_ber_cursor_new(Z_MEM* mem, Zi_BER_CURSOR** out);
int zi_ber_cursor_free(Zi_BER_CURSOR* cursor);
ZEL_DELETER(Zi_BER_CURSOR, zi_ber_cursor_free);
// Frees what was parsed and leaves the cursor as new, on the same memory.
[[nodiscard]] int zi_ber_cursor_reset(Zi_BER_CURSOR* cursor);
// Parses the first element of the bytes (which must outlive the cursor's use) and makes it
// current; `consumed` receives its size. 10001 for anything the parser refuses.
[[nodiscard]] int zi_ber_cursor_decode(Zi_BER_CURSOR* cursor, std::uint32_t length, const std::uint8_t* bytes,
                                       std::uint32_t* consumed);
[[nodiscard]] int zi_ber_cursor_child_count(Zi_BER_CURSOR* cursor, std::int32_t* count);
// n steps to the first child, the next sibling or the parent: 10022 without a current
// element, 10018 when a step has no target (the cursor then stays where it was).
[[nodiscard]] int zi_ber_cursor_down(Zi_BER_CURSOR* cursor, std::int32_t n);
[[nodiscard]] int zi_ber_cursor_next(Zi_BER_CURSOR* cursor, std::int32_t n);
[[nodiscard]] int zi_ber_cursor_up(Zi_BER_CURSOR* cursor, std::int32_t n);
[[nodiscard]] int zi_ber_cursor_get_node(Zi_BER_CURSOR* cursor, Zi_BER_NODE* node);
// The current element's header and content; a null buffer asks the length, a short one
// answers 10016 with the length needed.
[[nodiscard]] int zi_ber_cursor_copy_tlv(Zi_BER_CURSOR* cursor, std::uint32_t capacity, std::uint8_t* buffer,
                                         std::uint32_t* length);

[[nodiscard]] int zi_ber_node_new(Z_MEM* mem, Zi_BER_NODE** out);
[[nodiscard]] int zi_ber_node_clear(Zi_BER_NODE* node);
int zi_ber_node_free(Zi_BER_NODE* node);
ZEL_DELETER(Zi_BER_NODE, zi_ber_node_free);
// Class as the identifier's top two bits (0x00, 0x40, 0x80, 0xC0) and the tag number.
[[nodiscard]] int zi_ber_node_get_tag(const Zi_BER_NODE* node, std::uint8_t* tagClass, std::uint32_t* number);
[[nodiscard]] int zi_ber_node_get_content(const Zi_BER_NODE* node, std::uint32_t* length, const std::uint8_t** bytes);
// An INTEGER's content as an unsigned number of at most four octets: 10022 for another
// element, 10019 for a longer content.
[[nodiscard]] int zi_ber_node_get_int(const Zi_BER_NODE* node, std::uint32_t* value);
