#pragma once

// CCM (SP 800-38C) as the cipher record "ccm aes tiny": counter mode (inner "aes-ctr C tiny")
// for the encryption and a CBC-MAC (inner "aes-cbc C tiny") for the authentication. CCM must
// know both lengths before the first byte: the parameters are set through the control ids
// 0x10001 to 0x10100 or in one call with zi_ccm_set_params; then the additional data and the
// payload go through update and id 19 gives the tag.

#include "base/status.h"
#include "kernel/cipher.h"

#include <cstdint>

// Parameter bits; the control id of a parameter is its bit plus 0x10000.
enum : std::uint32_t {
    ZI_CCM_PARAM_CTR = 0x01,        // the inner counter-mode record
    ZI_CCM_PARAM_CBC = 0x02,        // the inner CBC record of the CBC-MAC
    ZI_CCM_PARAM_TAG_LENGTH = 0x04, // M: 4, 6, ..., 16
    ZI_CCM_PARAM_L = 0x08,          // the length-field size, 2 to 8 (the nonce has 15 - L bytes)
    ZI_CCM_PARAM_NONCE = 0x10,      // 7 to 13 bytes
    ZI_CCM_PARAM_AAD_LENGTH = 0x20,
    ZI_CCM_PARAM_PAYLOAD_LENGTH = 0x40,
    ZI_CCM_PARAM_KEY = 0x80,
    ZI_CCM_PARAM_DIRECTION = 0x100,
    ZI_CCM_PARAM_ALL = 0x1FF,
};
inline constexpr std::int32_t ZI_CCM_CTRL_BASE = 0x10000;

// The parameters of zi_ccm_set_params; each mask bit takes its field.
struct ZI_CCM_PARAMS {
    const Z_CIPHER_METHOD* ctr;
    const Z_CIPHER_METHOD* cbc;
    std::uint8_t tagLength;
    std::uint8_t l;
    std::uint8_t nonceLength;
    const std::uint8_t* nonce;
    std::uint64_t aadLength;
    std::uint64_t payloadLength;
    const std::uint8_t* key;
    std::uint32_t keyLength;
    std::uint32_t direction;  // bit 0: 1 encrypt
};

// Applies the fields whose bits the mask carries (with or without 0x10000), in the order
// CTR, CBC, M, L, nonce, direction, lengths, key, so that a direction given in the same call
// applies to the key. A context without inner records first receives the block table's two.
ZiStatus zi_ccm_set_params(Z_CIPHER_CTX* ctx, const ZI_CCM_PARAMS* params, std::uint32_t mask);

const Z_CIPHER_METHOD* zi_method_ccm_aes_tiny();
