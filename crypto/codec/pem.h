#pragma once

// The toolkit's entry points to the PEM module: the module (block markers, labels, encrypted
// headers, the passphrase prompt) belongs to the key code and stands in the resource list as
// resource 1700, subtype 1; these calls find it, create and free its contexts, and read and
// write one block through a stream. The passphrase callback is process-wide.

#include "base/object_model.h"
#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_BIO;
struct Z_LIB_CTX;
struct Z_MEM;
struct Z_PEM_CTX;

inline constexpr std::int32_t ZI_RES_PEM_MODULE = 1700;
inline constexpr std::int32_t ZI_RES_PEM_MODULE_SUBTYPE = 1;

// The module's table: the version word, then new, free, get info, set info, read and write.
// Info ids: 1 library context, 2 passphrase object, 3 memory object. The write takes the
// name of the cipher that protects the body ("DES-CBC", "DES-EDE3-CBC", "AES-256-CBC"), or
// null for a block in clear.
struct Z_PEM_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_LIB_CTX* lib, Z_MEM* mem, Z_PEM_CTX** out);
    int (*free)(Z_PEM_CTX* ctx);
    int (*getInfo)(Z_PEM_CTX* ctx, std::int32_t id, void* out);
    int (*setInfo)(Z_PEM_CTX* ctx, std::int32_t id, void* value);
    int (*readBlock)(Z_PEM_CTX* ctx, Z_BIO* stream, const char* label, std::uint8_t** data, std::int32_t* length);
    int (*writeBlock)(Z_PEM_CTX* ctx, Z_BIO* stream, const char* label, const std::uint8_t* data, std::int32_t length,
                      const char* cipher);
};

// Every PEM context begins with its module's table; the module's own fields follow.
struct Z_PEM_CTX {
    const Z_PEM_METHOD* method;
};

[[nodiscard]] int Z_PEM_CTX_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t reserved, Z_PEM_CTX** out);
int Z_PEM_CTX_free(Z_PEM_CTX* ctx);
ZEL_DELETER(Z_PEM_CTX, Z_PEM_CTX_free);
[[nodiscard]] int zi_pem_read_block(Z_PEM_CTX* ctx, Z_BIO* stream, const char* label, std::uint8_t** data, std::int32_t* length);
[[nodiscard]] int zi_pem_write_block(Z_PEM_CTX* ctx, Z_BIO* stream, const char* label, const std::uint8_t* data,
                                    std::int32_t length, const char* cipher);

using ZI_PEM_PASSPHRASE_FN = int (*)(char* buffer, std::int32_t size, const char* prompt, std::int32_t verify);
// Installs the process-wide passphrase callback (null removes it) and returns the one before.
ZI_PEM_PASSPHRASE_FN zi_pem_set_passphrase_callback(ZI_PEM_PASSPHRASE_FN callback);
// The callback's answer, or 10009 when none is installed.
[[nodiscard]] int zi_pem_passphrase_call(char* buffer, std::int32_t size, const char* prompt, std::int32_t verify);
