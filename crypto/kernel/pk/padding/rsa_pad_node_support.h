#pragma once

// What the padding nodes share: the modulus length taken from the key numbers, the digest a
// node runs, random bytes from the chain's random, and the trip of a block through the nodes
// below as a number.

#include "base/mem.h"
#include "base/status.h"
#include "kernel/pk/padding/rsa_pad.h"
#include "kernel/pk/pk_node.h"

#include <cstdint>

struct Z_DIGEST_CTX;
struct Z_MEM;
struct Z_DIGEST_METHOD;
struct Z_MPB_INT;
struct Z_RAND_CTX;

// The modulus length in bytes (leading zero bytes not counted) and the significant bits of
// its top byte; both 0 for an empty modulus.
struct ZI_RSA_MODULUS_SIZE {
    std::uint32_t k;
    std::uint32_t topBits;
};
[[nodiscard]] ZI_RSA_MODULUS_SIZE zi_rsa_pad_modulus_size(const Z_DATA* modulus);

// A digest context of the node over a method; a new method replaces the old context.
[[nodiscard]] ZiStatus zi_rsa_pad_digest_set(Z_PK_CHAIN* node, Z_DIGEST_CTX** ctx, const Z_DIGEST_METHOD* method);
void zi_rsa_pad_digest_free(Z_DIGEST_CTX** ctx);
[[nodiscard]] std::uint32_t zi_rsa_pad_digest_length(const Z_DIGEST_CTX* ctx);

// A random source over the chain's random context, for the block encoders.
[[nodiscard]] ZI_RSA_PAD_RANDOM zi_rsa_pad_random(Z_RAND_CTX* random);

// The block (k bytes, or fewer for a raw input) as a number down the chain with the raw
// operation; the result written into exactly k bytes with leading zeros. A result of more
// than k bytes is ZI_PK_ST_WRONG_OPERATION. The number's words are read without branching
// on the value, so a private result's leading zeros do not change the steps taken.
[[nodiscard]] ZiStatus zi_rsa_pad_raw_fixed(Z_PK_CHAIN* node, const std::uint8_t* block, std::uint32_t length,
                                            std::uint32_t operation, std::uint8_t* out, std::uint32_t k);
// The same, the result in its minimal length (capacity checked: ZI_ST_BUFFER_TOO_SMALL).
[[nodiscard]] ZiStatus zi_rsa_pad_raw_minimal(Z_PK_CHAIN* node, const std::uint8_t* block, std::uint32_t length,
                                              std::uint32_t operation, std::uint8_t* out, std::uint32_t capacity,
                                              std::uint32_t* outLength);

// A buffer of secret bytes from the node's memory, zero-filled, wiped when it goes (a secret
// block of the memory object); not ok when it could not be allocated.
class ZiPadBuffer {
public:
    ZiPadBuffer(Z_MEM* mem, std::uint32_t size)
        : m_block(mem, ZiMemBlock::Contents::Secret), m_allocated(m_block.allocate(size == 0 ? 1 : size)) {}
    std::uint8_t* get() const { return m_block.get<std::uint8_t>(); }
    bool ok() const { return m_allocated == ZI_ST_OK; }

private:
    ZiMemBlock m_block;
    ZiStatus m_allocated;
};

// The block a verification starts from: the signature sent down with the remove operation,
// recovered into `block` (the signature's length of room); the verify record's pointers are
// checked first.
[[nodiscard]] ZiStatus zi_rsa_pad_recover_block(Z_PK_CHAIN* node, const ZI_PK_VERIFY_ARGS* args, const ZiPadBuffer& block,
                                                std::uint32_t* length);

// Minimal big-endian bytes of a k-byte block: where they start.
[[nodiscard]] std::uint32_t zi_rsa_pad_leading_zeros(const std::uint8_t* block, std::uint32_t k);
