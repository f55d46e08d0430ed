#pragma once

// Key-type methods 8 and 9: a key's DER armoured as PEM under the label of its type, format
// and public flag, encrypted under the key context's passphrase when a cipher is named.

#include "dispatch/res_item.h"

#include <cstdint>

struct Z_BIO;
struct Z_MEM;
struct Z_PKEY;
struct Z_PKEY_CTX;

inline constexpr std::int32_t ZI_PKEY_PEM_PKCS8 = 1;  // format 1: the PKCS #8 labels

// The labels of the table (10017 null buffer, 10016 size 0 or a label cut to fit, 10018
// another type).
[[nodiscard]] int zi_pkey_legacy_label(std::int32_t type, std::uint32_t size, char* buffer);
[[nodiscard]] int zi_pkey_public_label(std::int32_t type, std::uint32_t size, char* buffer);
// Format 1 gives the PKCS #8 labels ("ENCRYPTED PRIVATE KEY" for a key holding encrypted
// PKCS #8, or with no key); other formats the legacy or public label.
[[nodiscard]] int zi_pkey_pem_label_private(Z_PKEY* key, std::int32_t type, std::int32_t format, std::uint32_t size,
                                            char* buffer);
[[nodiscard]] int zi_pkey_pem_label_public(Z_PKEY* key, std::int32_t type, std::int32_t format, std::uint32_t size,
                                           char* buffer);

[[nodiscard]] int zi_pkey_pem_write(Z_PKEY* key, Z_BIO* stream, std::int32_t format, const char* cipher,
                                    std::int32_t isPublic, const std::uint8_t* data, std::int32_t length);
// The DER of the first matching block, allocated from `mem` (the caller frees it there).
[[nodiscard]] int zi_pkey_pem_read(Z_PKEY_CTX* ctx, Z_BIO* stream, std::int32_t type, std::int32_t format,
                                   std::int32_t isPublic, Z_MEM* mem, std::uint8_t** data, std::int32_t* length);

const Z_RES_ITEM* zi_pkey_pem_item(int index);  // null past the last
