#pragma once

// Key set-up of the AES records: the direction rules every record follows, over the
// schedule steps of its own implementation.

#include "base/status.h"
#include "kernel/aes/aes.h"

namespace zi_aes {

// ECB and CBC: with a key, expand (encryption form); for decryption convert in place once and mark
// the state as its own secondary schedule; encryption without a key turns a converted schedule
// back. No key on a context never keyed (`keyed` false): ZI_ST_NOT_READY. `expand` returns 0 or the
// failure; `toDecrypt` and `toEncrypt` convert the schedule in place.
template <typename Expand, typename ToDecrypt, typename ToEncrypt>
ZiStatus keySetupByDirection(Z_CIPHER_CTX* ctx, bool withKey, bool keyed, std::uint32_t direction, Expand expand,
                             ToDecrypt toDecrypt, ToEncrypt toEncrypt) {
    if (withKey) {
        if (ZiStatus rc = expand()) return rc;
        ctx->secondary = nullptr;
        if (direction & 1) return ZI_ST_OK;
    } else if (!keyed) {
        return ZI_ST_NOT_READY;
    }
    if (!(direction & 1)) {
        if (ctx->secondary != nullptr) return ZI_ST_OK;
        toDecrypt();
        ctx->secondary = ctx->state;
        return ZI_ST_OK;
    }
    if (ctx->secondary != nullptr) {
        toEncrypt();
        ctx->secondary = nullptr;
    }
    return ZI_ST_OK;
}

// CTR, OFB and CFB only ever encrypt.
template <typename Expand>
ZiStatus keySetupEncryptOnly(Z_CIPHER_CTX* ctx, bool withKey, bool keyed, Expand expand) {
    if (!withKey) return keyed ? ZI_ST_OK : ZI_ST_NOT_READY;
    if (ZiStatus rc = expand()) return rc;
    ctx->secondary = nullptr;
    return ZI_ST_OK;
}

// The tables a schedule of the table implementations records for each direction (they
// document its form).
struct TableSet {
    const void* encRound;
    const void* encLast;
    const void* decRound;
    const void* decLast;
};

// The rules above over ZI_AES_SCHEDULE, for the table implementations.
ZiStatus tableKeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t direction,
                       const TableSet& tables);
ZiStatus tableKeySetupEncryptOnly(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength,
                                  const TableSet& tables);

// The key set-up slots of a table implementation's records.
template <const TableSet& Tables>
ZiStatus tableKeySetupSlot(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t direction,
                           std::uint32_t) {
    return tableKeySetup(ctx, key, keyLength, direction, Tables);
}
template <const TableSet& Tables>
ZiStatus tableKeySetupEncryptSlot(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t,
                                  std::uint32_t) {
    return tableKeySetupEncryptOnly(ctx, key, keyLength, Tables);
}

}  // namespace zi_aes
