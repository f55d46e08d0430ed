/*
 * Builds the constant method records for AES in ECB, CBC, CFB, OFB and CTR. An implementation
 * passes its name, key set-up, update function and block table, and the builder adds the sizes,
 * callbacks and descriptor of the mode. The builders are constexpr, so a record can be a
 * compile-time constant. Fields are filled by position, so their order must match the declaration
 * of Z_CIPHER_METHOD; two swapped integers would still compile.
 */
#pragma once

// Builders of the AES method records: what every record of one mode shares (the mode
// layer: sizes, slots, flags, descriptors), filled with one implementation's key set-up,
// block table and update.

#include "base/status.h"
#include "kernel/aes/aes.h"
#include "kernel/modes/modes.h"

namespace zi_aes {

// DER object identifiers: AES-128 ECB, CBC, OFB, CFB (2.16.840.1.101.3.4.1.1 to .4); the
// CTR records carry 06 03 51 01 01.
inline constexpr std::uint8_t kOidEcb[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x01};
inline constexpr std::uint8_t kOidCbc[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02};
inline constexpr std::uint8_t kOidOfb[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x03};
inline constexpr std::uint8_t kOidCfb[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x04};
inline constexpr std::uint8_t kOidCtr[] = {0x06, 0x03, 0x51, 0x01, 0x01};

using KeySetupFn = ZiStatus (*)(Z_CIPHER_CTX*, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t);
using UpdateFn = ZiStatus (*)(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t, void*);

inline constexpr std::uint32_t kExportable = ZI_CIPHER_EXPORTABLE;

// ECB has no chaining value, so the IV and reset slots are null and a 0 stands where the other
// builders give 16.
constexpr Z_CIPHER_METHOD ecbRecord(const char* name, KeySetupFn keySetup, UpdateFn update, const void* table,
                                    std::uint32_t extraFlags, Z_CIPHER_INFO_FN info) {
    return {name, sizeof kOidEcb, kOidEcb, 32, 16, 16, 16, 0, ZI_AES_STATE_SIZE, sizeof(ZI_ECB_FEEDBACK), 1,
            zi_ecb_direction, nullptr, keySetup, nullptr, update, nullptr, zi_ecb_control, info,
            kExportable | ZI_CIPHER_MODE_ECB | extraFlags, table, zi_ecb_descriptor, nullptr};
}

// The template argument 16 must agree across the feedback size and all the callbacks, because they
// work on the same feedback structure.
constexpr Z_CIPHER_METHOD cbcRecord(const char* name, KeySetupFn keySetup, UpdateFn update, const void* table,
                                    std::uint32_t extraFlags, Z_CIPHER_INFO_FN info) {
    return {name, sizeof kOidCbc, kOidCbc, 32, 16, 16, 16, 16, ZI_AES_STATE_SIZE, sizeof(ZI_CBC_FEEDBACK<16>), 1,
            zi_cbc_direction<16>, zi_cbc_set_iv<16>, keySetup, zi_cbc_reset<16>, update, nullptr,
            zi_cbc_control<16>, info, kExportable | ZI_CIPHER_MODE_CBC | extraFlags, table, zi_cbc16_descriptor,
            nullptr};
}

constexpr Z_CIPHER_METHOD streamRecord(const char* name, const std::uint8_t* oid, KeySetupFn keySetup,
                                       UpdateFn update, const void* table) {
    // The identifier arrives as a bare pointer, so its size is written out: oid must point to 11
    // bytes, as kOidOfb and kOidCfb do. The 5-byte kOidCtr would not fit here.
    return {name, 11, oid, 32, 16, 16, 1, 16, ZI_AES_STATE_SIZE, sizeof(ZI_STREAM_FEEDBACK<16>), 1,
            zi_stream_direction<16>, zi_stream_set_iv<16>, keySetup, zi_stream_reset<16>, update, nullptr,
            zi_stream_control<16>, nullptr, kExportable, table, zi_stream16_descriptor, nullptr};
}

constexpr Z_CIPHER_METHOD ctrRecord(const char* name, KeySetupFn keySetup, UpdateFn update, const void* table,
                                    std::uint32_t extraFlags, Z_CIPHER_INFO_FN info) {
    // CTR gives 1 where ECB and CBC give 16, like the stream modes, but also carries a mode flag
    // of its own.
    return {name, sizeof kOidCtr, kOidCtr, 32, 16, 16, 1, 16, ZI_AES_STATE_SIZE, sizeof(ZI_CTR_FEEDBACK), 1,
            zi_ctr_direction, zi_ctr_set_iv, keySetup, zi_ctr_reset, update, nullptr, zi_ctr_control, info,
            kExportable | ZI_CIPHER_MODE_CTR | extraFlags, table, zi_ctr_descriptor, nullptr};
}

}  // namespace zi_aes
