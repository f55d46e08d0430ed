// The PEM module's context and table: a context holds its library context, memory object and,
// once one is needed, a passphrase object; reading and writing a block are its last two
// operations.

#include "keys/pem_internal.h"

#include "base/mem.h"
#include "dispatch/providers.h"
#include "z_err.h"
#include "z_lib_ctx.h"

#include <cstring>

namespace {

// Implements the PEM context's life cycle and its block operations, which callers reach through
// the method table at the end. The public Z_PEM_CTX is the first member of ZI_PEM_CONTEXT, so
// create hands out its address and this cast recovers the whole record; base must stay first.
// Reading passes over blocks with other labels and decrypts when headers are present, while
// writing encrypts only when a cipher is named. Both use the context's memory object, and
// encrypted blocks share its passphrase object.
ZI_PEM_CONTEXT* own(Z_PEM_CTX* ctx) { return reinterpret_cast<ZI_PEM_CONTEXT*>(ctx); }

[[nodiscard]] int create(Z_LIB_CTX* lib, Z_MEM* mem, Z_PEM_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) {
        int rc = Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_MEM, &mem);
        if (rc != 0) return rc;
    }
    void* block = nullptr;
    // Zeroed memory leaves passphrase null, which deriveKey and release both take to mean that
    // none has been made yet.
    int rc = zi_mem_alloc_zero(mem, sizeof(ZI_PEM_CONTEXT), &block);
    if (rc != 0) return rc;
    auto* ctx = static_cast<ZI_PEM_CONTEXT*>(block);
    // Taken after the allocation, so that a failure here has only the block to give back.
    rc = Z_LIB_CTX_reference(lib);
    if (rc != 0) {
        zi_mem_free(mem, block);
        return rc;
    }
    ctx->lib = lib;
    ctx->mem = mem;
    *out = &ctx->base;
    return 0;
}

// Needs a non-null context. Failures of the inner frees are ignored, and the record goes last
// because its fields name what has to be released.
[[nodiscard]] int release(Z_PEM_CTX* base) {
    ZI_PEM_CONTEXT* ctx = own(base);
    if (ctx->passphrase != nullptr) static_cast<void>(zi_passphrase_free(ctx->passphrase));
    static_cast<void>(Z_LIB_CTX_free(ctx->lib));
    zi_mem_free(ctx->mem, ctx);
    return 0;
}

// Pointers are handed out without an added reference, so they stay the context's. The passphrase
// is null until one has been set or first needed.
[[nodiscard]] int getInfo(Z_PEM_CTX* base, std::int32_t id, void* out) {
    if (base == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    ZI_PEM_CONTEXT* ctx = own(base);
    switch (id) {
    case ZI_PEM_INFO_LIB_CTX: *static_cast<Z_LIB_CTX**>(out) = ctx->lib; return 0;
    case ZI_PEM_INFO_PASSPHRASE: *static_cast<Z_PASSPHRASE**>(out) = ctx->passphrase; return 0;
    case ZI_PEM_INFO_MEM: *static_cast<Z_MEM**>(out) = ctx->mem; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// Only the passphrase can be replaced. A null value drops the current object, and deriveKey makes
// a new one at the next encrypted block.
[[nodiscard]] int setInfo(Z_PEM_CTX* base, std::int32_t id, void* value) {
    if (base == nullptr) return Z_ERR_NULL_ARG;
    ZI_PEM_CONTEXT* ctx = own(base);
    if (id == ZI_PEM_INFO_LIB_CTX) return Z_ERR_DENIED;
    if (id != ZI_PEM_INFO_PASSPHRASE) return Z_ERR_BAD_VALUE;
    auto* passphrase = static_cast<Z_PASSPHRASE*>(value);
    if (passphrase != nullptr) {
        if (passphrase->method == nullptr || passphrase->method->control == nullptr) return Z_ERR_NULL_ARG;
        // Called before the old object is released, so a refusal leaves the context as it was.
        int rc = passphrase->method->control(passphrase, 1, nullptr);
        if (rc != 0) return rc;
    }
    if (ctx->passphrase != nullptr) static_cast<void>(zi_passphrase_free(ctx->passphrase));
    ctx->passphrase = passphrase;
    return 0;
}

// Owns the parts of one block and frees them on every way out of readBlock; the body is wiped
// because it may be a decrypted key.
struct BlockParts {
    Z_MEM* mem;
    char* label = nullptr;
    char* headers = nullptr;
    std::uint8_t* body = nullptr;
    std::int32_t length = 0;
    explicit BlockParts(Z_MEM* m) : mem(m) {}
    BlockParts(const BlockParts&) = delete;
    BlockParts& operator=(const BlockParts&) = delete;
    void dropText() {
        if (label != nullptr) zi_mem_free(mem, label);
        if (headers != nullptr) zi_mem_free(mem, headers);
        // Nulling both lets the destructor call dropText again without a double free.
        label = headers = nullptr;
    }
    ~BlockParts() {
        dropText();
        if (body != nullptr) zi_mem_free_wipe(mem, body, static_cast<std::size_t>(length));
    }
};

// The label found may stand for the label asked.
bool labelMatches(const char* found, const char* wanted) {
    if (std::strcmp(found, wanted) == 0) return true;
    // Each pair is {found, wanted} and works in that direction only, one step deep: a found "RSA
    // PRIVATE KEY" serves for "PRIVATE KEY" but not for "ENCRYPTED PRIVATE KEY".
    static const char* const kAliases[][2] = {
        {"RSA PRIVATE KEY", "PRIVATE KEY"},
        {"PRIVATE KEY", "ENCRYPTED PRIVATE KEY"},
        {"DSA PRIVATE KEY", "PRIVATE KEY"},
        {"X509 CERTIFICATE", "CERTIFICATE"},
        {"NEW CERTIFICATE REQUEST", "CERTIFICATE REQUEST"},
    };
    for (const auto& alias : kAliases) {
        if (std::strcmp(found, alias[0]) == 0 && std::strcmp(wanted, alias[1]) == 0) return true;
    }
    return false;
}

[[nodiscard]] int readBlock(Z_PEM_CTX* base, Z_BIO* stream, const char* label, std::uint8_t** data,
                            std::int32_t* length) {
    if (base == nullptr || stream == nullptr || label == nullptr || data == nullptr || length == nullptr) {
        return Z_ERR_NULL_ARG;
    }
    ZI_PEM_CONTEXT* ctx = own(base);
    for (;;) {
        // Made anew on each pass, so continue frees the block that did not match.
        BlockParts block(ctx->mem);
        int rc = zi_pem_read_next_block(ctx->mem, stream, &block.label, &block.headers, &block.body, &block.length);
        // This also ends the search: running out of stream is an error here, and so is a malformed
        // block ahead of the wanted one.
        if (rc != 0) return rc;
        if (!labelMatches(block.label, label)) continue;
        // Without header lines the text is empty and the decoded body is returned as it is.
        // Headers other than the encryption pair make the read fail in zi_pem_check_proc_type.
        if (block.headers != nullptr && block.headers[0] != '\0' && block.headers[0] != '\n') {
            const char* dekInfo = nullptr;
            rc = zi_pem_check_proc_type(block.headers, &dekInfo);
            if (rc == 0) rc = zi_pem_decrypt_body(ctx, dekInfo, block.body, &block.length);
            if (rc != 0) return rc;
        }
        block.dropText();
        *data = block.body;
        *length = block.length;
        // Ownership has passed to the caller; without this the destructor would wipe and free the
        // returned body.
        block.body = nullptr;
        return 0;
    }
}

[[nodiscard]] int writeBlock(Z_PEM_CTX* base, Z_BIO* stream, const char* label, const std::uint8_t* data,
                             std::int32_t length, const char* cipher) {
    if (base == nullptr || stream == nullptr || label == nullptr || data == nullptr || length < 0) {
        return Z_ERR_NULL_ARG;
    }
    ZI_PEM_CONTEXT* ctx = own(base);
    // The empty header text makes the armour leave out the blank line as well, and the data is
    // written unencrypted.
    if (cipher == nullptr) return zi_pem_write_armor(ctx->mem, stream, label, "", data, length);
    char headers[1024] = {};
    std::uint8_t* ciphertext = nullptr;
    std::int32_t cipherLength = 0;
    int rc = zi_pem_encrypt_body(ctx, cipher, data, length, headers, sizeof headers, &ciphertext, &cipherLength);
    if (rc == 0) rc = zi_pem_write_armor(ctx->mem, stream, label, headers, ciphertext, cipherLength);
    // Still null if encryption failed, but set when only the armour failed, so the test covers
    // both.
    if (ciphertext != nullptr) zi_mem_free(ctx->mem, ciphertext);
    return rc;
}

// Filled by position, so the order must follow the fields of Z_PEM_METHOD.
constexpr Z_PEM_METHOD kMethods = {ZI_METHOD_HEADER_V1, create, release, getInfo, setInfo, readBlock, writeBlock};
constexpr Z_RES_ITEM kItem = {ZI_RES_PEM_MODULE, ZI_RES_PEM_MODULE_SUBTYPE, 0, &ZI_PROVIDER_DEFAULT,
                              zi_res_get_plain, nullptr, &kMethods};

}  // namespace

const Z_RES_ITEM* zi_pem_module_item() { return &kItem; }
