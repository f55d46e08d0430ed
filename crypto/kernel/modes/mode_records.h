#pragma once

// Builders of the records of a block cipher in the plain modes (ECB, CBC, CFB, OFB) with B-byte
// blocks (8: DES, triple DES, RC2, RC5; 16: Camellia): what every record of one mode shares,
// filled with one cipher's name, OID, key lengths, state size, key set-up and block table.

#include "base/status.h"
#include "kernel/cipher.h"
#include "kernel/modes/modes.h"

#include <cstdint>
#include <cstring>

namespace zi_mode_records {

using KeySetupFn = ZiStatus (*)(Z_CIPHER_CTX*, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t);

struct Cipher {
    std::uint16_t maxKey;
    std::uint8_t defaultKey;
    std::uint8_t minKey;
    std::uint16_t stateSize;
    std::uint32_t extraFlags;  // the RC5 schedule flag
    ZiStatus (*cleanup)(Z_CIPHER_CTX*);
};

// A complete DER object identifier (tag and length included).
struct Oid {
    std::uint32_t length;
    const std::uint8_t* der;
};
template <std::size_t N>
constexpr Oid oid(const std::uint8_t (&der)[N]) {
    return {N, der};
}

template <unsigned B>
constexpr const std::uint32_t* cbcDescriptor() {
    return B == 8 ? zi_cbc8_descriptor : zi_cbc16_descriptor;
}
template <unsigned B>
constexpr const std::uint32_t* streamDescriptor() {
    return B == 8 ? zi_stream8_descriptor : zi_stream16_descriptor;
}

template <unsigned B>
constexpr Z_CIPHER_METHOD ecbRecord(const char* name, Oid oid, const Cipher& c, KeySetupFn keySetup,
                                    const Z_BLOCK_TABLE* table) {
    return {name, oid.length, oid.der, c.maxKey, c.defaultKey, c.minKey, B, 0, c.stateSize,
            sizeof(ZI_ECB_FEEDBACK), 1, zi_ecb_direction, nullptr, keySetup, nullptr, zi_ecb_update, c.cleanup,
            zi_ecb_control, nullptr, ZI_CIPHER_EXPORTABLE | ZI_CIPHER_MODE_ECB | c.extraFlags, table,
            zi_ecb_descriptor, nullptr};
}

template <unsigned B>
constexpr Z_CIPHER_METHOD cbcRecord(const char* name, Oid oid, const Cipher& c, KeySetupFn keySetup,
                                    const Z_BLOCK_TABLE* table) {
    return {name, oid.length, oid.der, c.maxKey, c.defaultKey, c.minKey, B, B, c.stateSize,
            sizeof(ZI_CBC_FEEDBACK<B>), 1, zi_cbc_direction<B>, zi_cbc_set_iv<B>, keySetup, zi_cbc_reset<B>,
            zi_cbc_update<B>, c.cleanup, zi_cbc_control<B>, nullptr,
            ZI_CIPHER_EXPORTABLE | ZI_CIPHER_MODE_CBC | c.extraFlags, table, cbcDescriptor<B>(), nullptr};
}

template <unsigned B>
constexpr Z_CIPHER_METHOD cfbRecord(const char* name, Oid oid, const Cipher& c, KeySetupFn keySetup,
                                    const Z_BLOCK_TABLE* table) {
    return {name, oid.length, oid.der, c.maxKey, c.defaultKey, c.minKey, 1, B, c.stateSize,
            sizeof(ZI_STREAM_FEEDBACK<B>), 1, zi_stream_direction<B>, zi_stream_set_iv<B>, keySetup,
            zi_stream_reset<B>, zi_cfb_update<B>, c.cleanup, zi_stream_control<B>, nullptr,
            ZI_CIPHER_EXPORTABLE | c.extraFlags, table, streamDescriptor<B>(), nullptr};
}

template <unsigned B>
constexpr Z_CIPHER_METHOD ofbRecord(const char* name, Oid oid, const Cipher& c, KeySetupFn keySetup,
                                    const Z_BLOCK_TABLE* table) {
    return {name, oid.length, oid.der, c.maxKey, c.defaultKey, c.minKey, 1, B, c.stateSize,
            sizeof(ZI_STREAM_FEEDBACK<B>), 1, zi_stream_direction<B>, zi_stream_set_iv<B>, keySetup,
            zi_stream_reset<B>, zi_ofb_update<B>, c.cleanup, zi_stream_control<B>, nullptr,
            ZI_CIPHER_EXPORTABLE | c.extraFlags, table, streamDescriptor<B>(), nullptr};
}

// The many-blocks slot over a one-block function: the input is copied to the output when they
// differ, then each B-byte block is processed in place, four per iteration.
template <unsigned B, void (*One)(std::uint8_t*, const void*)>
void perBlock(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const void* schedule) {
    length -= length % B;
    if (out != in) std::memmove(out, in, length);
    std::uint32_t i = 0;
    for (; i + 4 * B <= length; i += 4 * B) {
        One(out + i, schedule);
        One(out + i + B, schedule);
        One(out + i + 2 * B, schedule);
        One(out + i + 3 * B, schedule);
    }
    for (; i < length; i += B) One(out + i, schedule);
}

// The block table of a cipher whose one-block function serves both directions (the
// direction lies in the schedule), and of the encryption-only modes.
template <unsigned B, void (*Encrypt)(std::uint8_t*, const void*), void (*Decrypt)(std::uint8_t*, const void*)>
inline constexpr Z_BLOCK_TABLE kBlocks = {Encrypt, Decrypt, perBlock<B, Encrypt>, perBlock<B, Decrypt>};
template <unsigned B, void (*Encrypt)(std::uint8_t*, const void*)>
inline constexpr Z_BLOCK_TABLE kEncryptBlocks = {Encrypt, nullptr, perBlock<B, Encrypt>, nullptr};

}  // namespace zi_mode_records
