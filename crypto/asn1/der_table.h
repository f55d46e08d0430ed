#pragma once

// The table-driven DER encoder: a template is a flat array of entries (identifier octet and
// flags, optional decode and encode callbacks, value slot, name), values travel in a vector
// of (data, length) records indexed by slot. Used for elliptic-curve key material. The
// decoder half belongs to the keys module. Results are the codec's status codes below.

#include "base/mem.h"

#include <cstdint>

// Codec status codes.
enum : std::int32_t {
    ZI_DER_OK = 0,
    ZI_DER_SCRATCH_MEMORY = 600,
    ZI_DER_SHORT_INPUT = 2048,
    ZI_DER_BAD_VALUE = 2049,
    ZI_DER_OVERFLOW = 2050,       // a length overflows 32 bits, or the output is too small
    ZI_DER_NO_MEMORY = 2051,
    ZI_DER_BAD_ARGUMENT = 2052,   // a value set twice, or an argument missing
    ZI_DER_STRUCTURE_FIRST = 2053,
    ZI_DER_STRUCTURE_LAST = 2056,
    ZI_DER_MISSING_VALUE = 2057,
};

// Reason codes of the EC and key modules the codec's statuses map to.
enum : std::int32_t {
    ZI_EC_REASON_MEMORY = 518,
    ZI_EC_REASON_ARGUMENT = 520,
    ZI_EC_REASON_FORMAT = 524,
    ZI_EC_REASON_SHORT = 525,
    ZI_EC_REASON_LENGTH = 536,
};

// Descriptor bits of a template entry.
enum : std::uint32_t {
    ZI_DER_IDENTIFIER = 0xFF,
    ZI_DER_RAW = 0x100,          // a complete encoding, written without a header of its own
    ZI_DER_OPTIONAL = 0x200,
    ZI_DER_REPEATED = 0x400,     // SEQUENCE OF / SET OF, members from the encode callback
    ZI_DER_CONTINUES = 0x800,    // the pushed bytes begin the content of the next pushed part
    ZI_DER_GROUP = 0x1000,       // the constructed entry has members of its own
    ZI_DER_SET_ORDER = 0x2000,   // with ZI_DER_GROUP and 0x20: members written in DER SET order
    ZI_DER_INDEFINITE = 0x4000,
    ZI_DER_END = 0x103,          // ends the members of the nearest open group
};

struct ZI_DER_VALUE {
    const std::uint8_t* data;
    std::uint32_t length;
};

struct ZI_DER_ENCODER;
struct ZI_DER_ENTRY;

// Encode callback: (state, descriptor without ZI_DER_OPTIONAL, member index, the slot's value
// or null). A repeated entry's callback answers ZI_DER_MEMBERS_DONE when there is no member
// at that index.
using ZiDerEncodeFn = int (*)(ZI_DER_ENCODER* state, std::uint32_t descriptor, std::int32_t index,
                              const ZI_DER_VALUE* value);
// Decode callback (the keys module's decoder calls it): (content, length, output record).
using ZiDerDecodeFn = int (*)(const std::uint8_t* content, std::uint32_t length, ZI_DER_VALUE* out, Z_MEM* mem);
inline constexpr int ZI_DER_MEMBERS_DONE = 1;

struct ZI_DER_ENTRY {
    std::uint32_t descriptor;
    ZiDerDecodeFn decode;
    ZiDerEncodeFn encode;
    std::int32_t slot;  // -1: none
    const char* name;
};

struct ZI_DER_PART {
    const std::uint8_t* data;
    std::uint32_t length;
    std::uint32_t descriptor;
    const std::uint8_t* extraTag;  // subsequent tag octets for tag number 31
};

struct ZI_DER_SCRATCH {
    void* block;
    std::uint32_t length;
    void (*release)(void* block);
};

using ZiDerSink = int (*)(void* user, std::uint8_t* encoding, std::uint32_t length);

struct ZI_DER_ENCODER {
    Z_MEM* mem;
    ZI_DER_PART** parts;   // each part record allocated once and reused
    std::int32_t partCapacity;
    std::int32_t partCount;
    std::uint8_t* output;
    std::uint32_t outputSize;
    ZI_DER_SCRATCH* scratch;
    std::int32_t scratchCapacity;
    std::int32_t scratchCount;
    ZiDerSink sink;
    void* sinkUser;
    char errorPath[128];
};

// Parts whose descriptor is one of these mark the structure of the pushed list.
inline constexpr std::uint32_t ZI_DER_PART_OPEN = 0x10000;    // with the identifier in the low byte
inline constexpr std::uint32_t ZI_DER_PART_SORTED = 0x20000;  // on an end marker: sort the group

[[nodiscard]] int zi_tmpl_encoder_init(Z_MEM* mem, ZI_DER_ENCODER* state, ZiDerSink sink, void* user);
void zi_tmpl_encoder_cleanup(ZI_DER_ENCODER* state);
[[nodiscard]] int zi_tmpl_push(ZI_DER_ENCODER* state, std::uint32_t descriptor, const std::uint8_t* extraTag,
                               const std::uint8_t* data, std::uint32_t length);
[[nodiscard]] int zi_tmpl_push_copy(ZI_DER_ENCODER* state, std::uint32_t descriptor, const std::uint8_t* extraTag,
                                    const std::uint8_t* data, std::uint32_t length);
[[nodiscard]] int zi_tmpl_walk(ZI_DER_ENCODER* state, const ZI_DER_ENTRY* entries, const ZI_DER_VALUE* const* values,
                               const char** errorPath);
// One DER header (and the content when given) into output, or only its size when output is null.
[[nodiscard]] int zi_der_write_header(std::uint8_t* output, std::uint32_t* size, std::uint32_t capacity,
                                      std::uint8_t identifier, const std::uint8_t* extraTag,
                                      const std::uint8_t* content, std::uint32_t contentLength);
// Encodes the values with the template into a new block handed to `out` (freed with zi_mem_free).
[[nodiscard]] int zi_tmpl_encode_alloc(Z_MEM* mem, const ZI_DER_ENTRY* entries, const void* ignored,
                                       const ZI_DER_VALUE* const* values, ZI_DER_VALUE* out);

// The recursive decoder of the table-driven codec belongs to the keys module, which defines
// it: decodes BER data against the template, giving each slot that the value vector names
// the element's whole encoding (or what its decode callback makes of it), and the bytes
// used. Results point into the data. Codes 0 and 2048 to 2057.
[[nodiscard]] int zi_asn1_tmpl_decode_len(const ZI_DER_ENTRY* entries, std::uint32_t flags, const std::uint8_t* data,
                                          std::uint32_t length, std::uint32_t* consumed, ZI_DER_VALUE* const* values);

std::int32_t zi_asn1_map_status(std::int32_t status);
std::int32_t zi_tmpl_status_to_code(std::int32_t status);

// Primitive encode callbacks (push parts) and decode callbacks (fill an output record).
int zi_tmpl_enc_bytes(ZI_DER_ENCODER* state, std::uint32_t descriptor, std::int32_t index, const ZI_DER_VALUE* value);
int zi_tmpl_enc_bitstring(ZI_DER_ENCODER* state, std::uint32_t descriptor, std::int32_t index, const ZI_DER_VALUE* value);
int zi_tmpl_enc_uint(ZI_DER_ENCODER* state, std::uint32_t descriptor, std::int32_t index, const ZI_DER_VALUE* value);
int zi_tmpl_enc_int16(ZI_DER_ENCODER* state, std::uint32_t descriptor, std::int32_t index, const ZI_DER_VALUE* value);
int zi_tmpl_dec_bytes(const std::uint8_t* content, std::uint32_t length, ZI_DER_VALUE* out, Z_MEM* mem);
int zi_tmpl_dec_bitstring(const std::uint8_t* content, std::uint32_t length, ZI_DER_VALUE* out, Z_MEM* mem);
int zi_tmpl_dec_uint(const std::uint8_t* content, std::uint32_t length, ZI_DER_VALUE* out, Z_MEM* mem);
int zi_tmpl_dec_int16(const std::uint8_t* content, std::uint32_t length, ZI_DER_VALUE* out, Z_MEM* mem);
int zi_tmpl_dec_int16_expect(const std::uint8_t* content, std::uint32_t length, std::uint16_t expected);

// Helpers of the decoders: entries of one entry with its members; one BER element's length,
// nested indefinite lengths included (0 when malformed or cut short); error paths.
std::int32_t zi_tmpl_skip_entry(const ZI_DER_ENTRY* entry);
std::uint32_t zi_ber_element_span(const std::uint8_t* data, std::uint32_t length);
void zi_tmpl_error_path(char* out, std::uint32_t size, const char* name, std::int32_t index, const char* inner);
void zi_tmpl_path_pop(char* path);
