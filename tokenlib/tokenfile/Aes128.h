#pragma once

// The AES-128 layer of the token files over the crypto toolkit's direct primitives: one context per
// operation, keyed once, that encrypts single 16-byte blocks (FIPS 197). The fields after the
// keyed flag carry a CBC-MAC's state for the MAC functions of the token files.

#include <cstdint>

struct Z_DIRECT_CIPHER;

struct Aes128Context {
    Z_DIRECT_CIPHER* cipher;  // AES-128-ECB in the encryption direction, on the kernel's chosen record
    int keyed;             // 1 once a key is set
    std::uint8_t iv[16];
    std::uint8_t block[16];
    std::uint8_t chainingValue[16];
    int pending;
};

// Clears the cipher slot (it releases nothing: the context may hold garbage before its first
// init), makes the cipher context, keyed = 0. -1 null context, -6
// toolkit failure; IV, block, chaining value and pending are left as they were.
int Aes128Init(Aes128Context* ctx);

// On an unkeyed context sets the 16-byte key (keyed = 1); on a keyed one does nothing and
// returns 0: the first key stays. -1 null argument or an uninitialised context, -6 toolkit failure.
int Aes128SetKey(Aes128Context* ctx, const std::uint8_t key[16]);

// Encrypts the block in place. -1 null argument, -3 not keyed, -6 toolkit failure.
int Aes128EncryptBlock(Aes128Context* ctx, std::uint8_t block[16]);

// Releases what Aes128Init and Aes128SetKey made (the key schedule wiped) and clears the
// slots; a null context is accepted.
void Aes128Free(Aes128Context* ctx);
