#pragma once

// The PKCS #8 envelope a key carries while it is wrapped or unwrapped: items of class 32,
// reached through info ids 0x3000 + item id, and the password record of info 12343.

#include <cstdint>

enum : std::int32_t {
    ZI_PKEY_CLASS_PKCS8 = 32,
    ZI_PKEY_INFO_PKCS8_FIRST = 0x3000,  // info id = 0x3000 + item id
    ZI_PKCS8_WRAPPING = 4,              // marker while a key is wrapped
    ZI_PKCS8_HELD = 31,                 // PKCS #8 DER waiting to be decoded, or the result of wrapping
    ZI_PKCS8_ENCRYPTED = 54,            // marker: the held DER is encrypted
    ZI_PKCS8_PASSWORD = 55,
    ZI_PKEY_INFO_PASSWORD = 12343,
    ZI_PKEY_INFO_ENCRYPTED = 12342,
    ZI_PKEY_INFO_HELD = 12319,
};

// Password types and the item tags they are kept under.
enum : std::int32_t {
    ZI_PASSWORD_TEXT = 0,    // 8-bit text, tag 27
    ZI_PASSWORD_BMP = 1,     // UTF-16 text with a byte-order mark, tag 30
    ZI_PASSWORD_BYTES = 2,   // bytes as they are, tag 4
};

struct ZI_PKEY_PASSWORD {
    std::int32_t type;
    std::uint32_t length;
    const std::uint8_t* data;
};

// True for the info ids of the envelope items a key stores and answers as byte strings.
constexpr bool zi_pkey_is_envelope_info(std::int32_t id) {
    return id == 12289 || id == 12290 || id == 12291 || id == 12304 || id == 12319 || (id >= 12337 && id <= 12342);
}
