#pragma once

// The structure filters of the template engine: "OP encode" wraps what is written to it in
// the structure a template program builds and writes that to the next stream; "OP decode"
// reads a structure from the next stream and hands out its streamed content. Command 200's
// data is the node tree the program fills or reads; command 148 sets the program. Both set
// the stream flag 0x20 when a part of the structure (header, content, trailer) is complete.
// The resource items of the filters (type 3100: cipher filters 522, structure filters 548)
// stand here as well.

#include "streams/bio_filters.h"
#include "dispatch/res_item.h"

#include <cstdint>

// Commands of the structure filters.
enum : std::int32_t {
    ZI_BIO_CTRL_READ_HEADER = 101,
    ZI_BIO_CTRL_SET_TREE = 146,
    ZI_BIO_CTRL_SET_PROGRAM = 148,
    ZI_BIO_CTRL_TMPL_FINISH = 151,
    // A filter above is told whether it sits inside a ContentInfo. The coder writes and reads
    // whatever program it is given, so either way suits it: it answers 1 and keeps nothing.
    ZI_BIO_CTRL_CONTENT_INFO = 161,
};

// Stream flag of a complete part.
inline constexpr std::int32_t ZI_BIO_FLAG_PART_DONE = 0x20;

// Resource subtypes and item flags of the filters.
inline constexpr std::int32_t ZI_BIO_SUBTYPE_CIPHER = 522;
inline constexpr std::uint32_t ZI_BIO_CIPHER_WRITE_FLAGS = 0x8;
inline constexpr std::uint32_t ZI_BIO_CIPHER_READ_FLAGS = 0x10;
inline constexpr std::uint32_t ZI_BIO_DECODE_FLAGS = 0x5;
inline constexpr std::uint32_t ZI_BIO_ENCODE_FLAGS = 0x6;
inline constexpr std::uint32_t ZI_BIO_CONVERTER_FLAGS = 0x10;
inline constexpr std::uint32_t ZI_BIO_TEMPLATE_SELECTION = 0x4;  // both template filters

const Z_BIO_METHOD* zi_bio_tmpl_encode_method();
const Z_BIO_METHOD* zi_bio_tmpl_decode_method();
// The converter as the resource list hands it out: its state names come through the list.
const Z_BIO_METHOD* zi_bio_listed_converter_method();

// Command 152 of the structure filters: names the state with the function found under
// resource 3100/548 with `selection`. 1 when the name fit, else 0.
std::int64_t zi_bio_state_name_by_lookup(Z_LIB_CTX* lib, std::uint32_t selection, std::int64_t state,
                                         void* argument);

// The five filter items, in resource-list order: cipher write, cipher read, decode, encode,
// converter.
const Z_RES_ITEM* zi_bio_filter_item(std::int32_t index);
inline constexpr std::int32_t ZI_BIO_FILTER_ITEMS = 5;
