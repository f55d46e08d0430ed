#pragma once

// Public-key method chains: nodes of method records that the public-key operation objects
// drive. A chain is built from a null-terminated list of method accessors (the first listed
// ends at the head); information travels by (id, argument) to the head, or down the chain to
// the first node that answers; the four Diffie-Hellman requests go to the head's operation
// entry. Also the exponent-size rule for Diffie-Hellman and DSA parameters and the mapping of
// math library A's statuses.

#include "base/status.h"
#include "kernel/pk/pk_node.h"  // the node and its method record

#include <cstdint>

struct Z_MEM;

// Statuses of the chain calls.
inline constexpr ZiStatus ZI_PK_ST_NO_CHAIN = ZI_ST_NULL_ARG;
inline constexpr ZiStatus ZI_PK_ST_NO_ENTRY = ZI_ST_NOT_PROVIDED;
inline constexpr ZiStatus ZI_PK_ST_NO_MEMORY = ZI_ST_NO_ALLOCATOR;

// Operation codes: the kind in the high nibble of the second byte, the target in the low bits.
enum : std::uint32_t {
    ZI_PK_OP_PARAMGEN = 0x8100,
    ZI_PK_OP_PARAMCHECK = 0x6100,
    ZI_PK_OP_KEYGEN = 0x8040,
    ZI_PK_OP_COMPUTE = 0x4080,
};

// Argument records of the operations.
struct ZI_PK_GENERATE_ARGS {
    std::int32_t value;
    std::int32_t zero[3];
};
struct ZI_PK_CHECK_ARGS {
    std::int32_t* verdict;  // non-zero: valid
    std::int32_t value;
};
struct ZI_PK_COMPUTE_ARGS {
    std::uint8_t* out;
    std::uint32_t capacity;
    const std::uint8_t* peer;
    std::uint32_t peerLength;
    std::int32_t value;
    std::uint32_t produced;  // written by the method
};

ZiStatus zi_pk_chain_build(Z_PK_CHAIN** head, const ZI_PK_METHOD_FN* accessors, Z_MEM* mem);
void zi_pk_chain_free(Z_PK_CHAIN* head);
ZiStatus zi_pk_chain_set_info(Z_PK_CHAIN* head, std::int32_t id, std::int32_t argument, void* pointer);
ZiStatus zi_pk_chain_get_info(Z_PK_CHAIN* head, std::int32_t id, std::int32_t argument, void* pointer);
ZiStatus zi_pk_chain_paramgen(Z_PK_CHAIN* head, std::int32_t value);
ZiStatus zi_pk_chain_paramcheck(Z_PK_CHAIN* head, std::int32_t* verdict, std::int32_t value);
ZiStatus zi_pk_chain_keygen(Z_PK_CHAIN* head, std::int32_t value);
ZiStatus zi_pk_chain_compute(Z_PK_CHAIN* head, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                             const std::uint8_t* peer, std::uint32_t peerLength, std::int32_t value);

// The exponent (or subgroup) size in bits for a prime of `primeBits` bits.
[[nodiscard]] int zi_dh_exponent_bits(std::uint32_t primeBits, std::uint32_t* bits);
// Math library A and elliptic-curve statuses to the public-key layer's codes.
[[nodiscard]] int zi_mpa_status_map(int status);
