#pragma once

// The AES-128 layer of the token files over the crypto toolkit's direct primitives: one context per
// operation, keyed once, that encrypts single 16-byte blocks (FIPS 197), with counter mode and
// the format's own CBC-MAC on top. The cipher context keeps its key schedule for the whole
// operation, so a derivation of thousands of blocks sets the key up once.

#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_DIRECT_CIPHER;

struct Aes128Context {
    Z_DIRECT_CIPHER* cipher;  // AES-128-ECB in the encryption direction, on the kernel's chosen record
    int keyed;             // 1 once a key is set
    std::uint8_t iv[16];
    std::uint8_t block[16];          // pending MAC input; after each block, the last cipher block
    std::uint8_t chainingValue[16];
    int pending;                     // valid bytes in block, 0 to 16
};

// Clears the cipher slot (it releases nothing: the context may hold garbage before its first
// init), makes the cipher context, keyed = 0. -1 null context, -6
// toolkit failure; IV, block, chaining value and pending are left as they were.
[[nodiscard]] int Aes128Init(Aes128Context* ctx);

// On an unkeyed context sets the 16-byte key (keyed = 1); on a keyed one does nothing and
// returns 0: the first key stays. -1 null argument or an uninitialised context, -6 toolkit failure.
[[nodiscard]] int Aes128SetKey(Aes128Context* ctx, const std::uint8_t key[16]);

// Encrypts the block in place. -1 null argument, -3 not keyed, -6 toolkit failure.
[[nodiscard]] int Aes128EncryptBlock(Aes128Context* ctx, std::uint8_t block[16]);

// IV of the CBC-MAC: the 16 bytes, or zero for null. -1 null context.
[[nodiscard]] int Aes128SetIv(Aes128Context* ctx, const std::uint8_t* iv);

// Starts a CBC-MAC: nothing pending, chaining value = IV. -1 null context.
[[nodiscard]] int Aes128Reset(Aes128Context* ctx);

// Counter mode in place over `length` bytes (encryption and decryption alike). The counter
// is a 128-bit big-endian number, advanced after every full block (also the last one) and
// not after a final partial block. -1 null argument, or the first failing block's code.
[[nodiscard]] int Aes128Ctr(Aes128Context* ctx, std::uint8_t* buffer, int length, std::uint8_t counter[16]);

// Feeds bytes to the CBC-MAC. The format's rule: when the pending bytes and the new ones
// fill no more than one block, the block becomes the new bytes followed by zeros and the
// bytes that were pending are dropped. -1 null context, -2 null bytes, -5 negative length;
// a failing block re-initialises the context (unkeyed) and returns its code.
[[nodiscard]] int Aes128MacUpdate(Aes128Context* ctx, const std::uint8_t* bytes, int length);

// Zero-pads and encrypts the pending block into `out`. With nothing pending (nothing fed
// since the reset) `out` is the chaining value. -1 null context, -2 null output.
[[nodiscard]] int Aes128MacFinal(Aes128Context* ctx, std::uint8_t out[16]);

// Key, IV (null: zero), reset, one update and the final step. -1 null context, -2 null output
// or bytes, -3 null key; a failure before the final step re-initialises the context.
[[nodiscard]] int Aes128Mac(Aes128Context* ctx, std::uint8_t out[16], const std::uint8_t* bytes, int length,
                            const std::uint8_t key[16], const std::uint8_t* iv);

// Releases what Aes128Init and Aes128SetKey made (the key schedule wiped) and clears the
// slots; a null context is accepted.
void Aes128Free(Aes128Context* ctx);
// A context held in place starts zeroed, which the free takes as empty.
ZEL_VALUE_RELEASE(Aes128Context, Aes128Free);

// Init, set key, and free on every path: the guard owns one AES context for one operation.
class Aes128Scope : public ZEL::Scoped<Aes128Context> {
public:
    // Init and key in one step; 0 or the failing step's code.
    [[nodiscard]] int start(const std::uint8_t key[16]);
};
