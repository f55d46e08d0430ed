#pragma once

// The PEM module (resource 1700/1) and the passphrase module (resource 2000/1): their object
// records and the steps their operations share.

#include "codec/pem.h"
#include "dispatch/res_item.h"

#include <cstdint>

struct Z_CR;
struct Z_CR_CTX;
struct Z_PASSPHRASE;

struct ZI_PEM_CONTEXT {
    Z_PEM_CTX base;
    Z_LIB_CTX* lib;            // one reference
    Z_PASSPHRASE* passphrase;  // one reference, or null until first needed
    Z_MEM* mem;
};

// ---- passphrase objects --------------------------------------------------------------------

// Callback forms: 0 with a NUL-terminated passphrase in the buffer, anything else a failure.
using ZI_PASSPHRASE_CB_A = int (*)(void* reserved, char* buffer, std::int32_t size, const char* prompt, std::int32_t verify);
using ZI_PASSPHRASE_CB_B = int (*)(char* buffer, std::int32_t size, const char* prompt, std::int32_t verify);
using ZI_PASSPHRASE_CB_C = int (*)(char* buffer, std::int32_t size, std::int32_t verify);

struct Z_PASSPHRASE_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_LIB_CTX* lib, Z_MEM* mem, Z_PASSPHRASE** out);
    int (*free)(Z_PASSPHRASE* object);
    int (*control)(Z_PASSPHRASE* object, std::int32_t command, void* argument);
    int (*getInfo)(Z_PASSPHRASE* object, std::int32_t id, void* out);
    int (*setInfo)(Z_PASSPHRASE* object, std::int32_t id, void* value);
    int (*getPassphrase)(Z_PASSPHRASE* object, std::int32_t verify, std::int32_t size, char* buffer, std::int32_t* length);
};

struct Z_PASSPHRASE {
    const Z_PASSPHRASE_METHOD* method;
    Z_LIB_CTX* lib;  // shared view, one reference
    Z_MEM* mem;
    char* prompt;  // null: the default prompt
    std::int32_t promptMode;  // 1: the object owns a copy of the prompt
    std::int32_t minimumLength;
    std::int32_t references;
    ZI_PASSPHRASE_CB_A callbackA;
    ZI_PASSPHRASE_CB_B callbackB;
    ZI_PASSPHRASE_CB_C callbackC;
};

// Set info 2 of a passphrase object: {mode, text}; mode bit 0 asks for a copy.
struct ZI_PASSPHRASE_PROMPT {
    std::int32_t mode;
    const char* text;
};

enum : std::int32_t {
    ZI_RES_PASSPHRASE = 2000,
    ZI_PASSPHRASE_INFO_LIB_CTX = 1,
    ZI_PASSPHRASE_INFO_PROMPT = 2,
    ZI_PASSPHRASE_INFO_MINIMUM = 3,
    ZI_PASSPHRASE_INFO_MEM = 4,
    ZI_PASSPHRASE_INFO_CB_A = 5,
    ZI_PASSPHRASE_INFO_CB_B = 6,
    ZI_PASSPHRASE_INFO_CB_C = 7,
    ZI_PEM_INFO_LIB_CTX = 1,
    ZI_PEM_INFO_PASSPHRASE = 2,
    ZI_PEM_INFO_MEM = 3,
};

[[nodiscard]] int zi_passphrase_new(Z_LIB_CTX* lib, Z_MEM* mem, Z_PASSPHRASE** out);
[[nodiscard]] int zi_passphrase_get(Z_PASSPHRASE* object, std::int32_t verify, std::int32_t size, char* buffer,
                                    std::int32_t* length);
int zi_passphrase_free(Z_PASSPHRASE* object);

const Z_RES_ITEM* zi_pem_module_item();
const Z_RES_ITEM* zi_passphrase_module_item();

// ---- the steps of reading and writing -------------------------------------------------------

// The next block of the stream: label, header text and decoded body, each allocated from mem.
[[nodiscard]] int zi_pem_read_next_block(Z_MEM* mem, Z_BIO* stream, char** label, char** headers, std::uint8_t** body,
                                         std::int32_t* bodyLength);
// The header pair "Proc-Type: 4,ENCRYPTED" then "DEK-Info: ": the DEK-Info value, or 10022.
[[nodiscard]] int zi_pem_check_proc_type(const char* headers, const char** dekInfo);
// Decrypts the body in place under the DEK-Info's cipher and IV and the context's passphrase.
[[nodiscard]] int zi_pem_decrypt_body(ZI_PEM_CONTEXT* ctx, const char* dekInfo, std::uint8_t* body, std::int32_t* length);
// Encrypts data under the named cipher: the header text and a new ciphertext from the context's memory.
[[nodiscard]] int zi_pem_encrypt_body(ZI_PEM_CONTEXT* ctx, const char* cipher, const std::uint8_t* data,
                                      std::int32_t length, char* headers, std::uint32_t headersSize,
                                      std::uint8_t** ciphertext, std::int32_t* cipherLength);
// The armour: BEGIN line, headers and blank line, base64 body of 64-character lines, END line.
[[nodiscard]] int zi_pem_write_armor(Z_MEM* mem, Z_BIO* stream, const char* label, const char* headers,
                                     const std::uint8_t* body, std::int32_t length);
