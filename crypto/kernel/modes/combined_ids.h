#pragma once

// Control ids the combined modes (GCM, CCM, XTS) answer beyond those of the plain modes.

#include <cstdint>

enum : std::int32_t {
    ZI_CIPHER_CTRL_SET_IV = 10,      // value: IV length; pointer: the IV
    ZI_CIPHER_CTRL_END_AAD = 17,     // GCM: the additional data is complete
    ZI_CIPHER_CTRL_SET_INNER = 18,   // pointer: the inner cipher record to use
    ZI_CIPHER_CTRL_TAG = 19,         // value: the tag length (CCM: the room given); pointer: the tag's buffer
    ZI_CIPHER_CTRL_TAG_LENGTH = 27,  // value: the tag length
    ZI_CIPHER_CTRL_INNER = 31,       // pointer: the inner cipher record
};
