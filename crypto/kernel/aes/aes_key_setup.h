#pragma once

// Key set-up of the table implementations: the direction rules every AES record follows.

#include "kernel/aes/aes.h"

namespace zi_aes {

// The tables a schedule records for each direction (they document its form).
struct TableSet {
    const void* encRound;
    const void* encLast;
    const void* decRound;
    const void* decLast;
};

// ECB and CBC: with a key, expand (encryption form); for decryption convert in place once and
// mark the state as its own secondary schedule; encryption without a key turns a converted
// schedule back. No key on a context never keyed: 10010.
int tableKeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t direction,
                  const TableSet& tables);

// CTR, OFB and CFB only ever encrypt.
int tableKeySetupEncryptOnly(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength,
                             const TableSet& tables);

}  // namespace zi_aes
