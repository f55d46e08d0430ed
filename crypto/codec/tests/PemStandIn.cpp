/*
 * Supplies an in-memory PEM module as resource items: a caller asks an item for its method table,
 * creates a context, writes or reads a block, and releases the context through that table. A
 * context carries the library and memory handles it was created with, and reading allocates the
 * decoded bytes from that memory for the caller. A counter shared by create and release shows a
 * test whether its contexts were given back.
 */
#include "PemStandIn.h"

#include "base/mem.h"
#include "streams/z_bio.h"
#include "codec/base64.h"
#include "z_err.h"

#include <cstring>
#include <string>
#include <vector>

namespace pem_test {
namespace {

// Raised by create and lowered by release without locking, so contexts are to be made and released
// on one thread.
int g_live = 0;

// base must stay the first member: create hands out its address, and the other functions cast that
// address back to StandInCtx.
struct StandInCtx {
    Z_PEM_CTX base;
    Z_LIB_CTX* lib;
    Z_MEM* mem;
};

[[nodiscard]] int create(Z_LIB_CTX* lib, Z_MEM* mem, Z_PEM_CTX** out) {
    void* block = nullptr;
    if (int rc = zi_mem_alloc_zero(mem, sizeof(StandInCtx), &block)) return rc;
    auto* ctx = static_cast<StandInCtx*>(block);
    ctx->lib = lib;
    ctx->mem = mem;
    ++g_live;
    *out = &ctx->base;
    return 0;
}

[[nodiscard]] int release(Z_PEM_CTX* ctx) {
    auto* own = reinterpret_cast<StandInCtx*>(ctx);
    --g_live;
    zi_mem_free(own->mem, own);
    return 0;
}

[[nodiscard]] int getInfo(Z_PEM_CTX* ctx, std::int32_t id, void* out) {
    auto* own = reinterpret_cast<StandInCtx*>(ctx);
    // out must point to a pointer of the kind the id selects, as the cast is unchecked; an unknown
    // id leaves it untouched.
    if (id == 1) *static_cast<Z_LIB_CTX**>(out) = own->lib;
    else if (id == 3) *static_cast<Z_MEM**>(out) = own->mem;
    else return Z_ERR_NOT_SUPPORTED;
    return 0;
}

[[nodiscard]] int writeBlock(Z_PEM_CTX*, Z_BIO* stream, const char* label, const std::uint8_t* data,
                             std::int32_t length, const char* cipher) {
    if (cipher != nullptr) return Z_ERR_NOT_SUPPORTED;
    std::int32_t size = 0;
    // This call has no output buffer and only yields the size; the second one fills the text.
    if (int rc = Z_BASE64_encode(data, length, 2, nullptr, 0, &size)) return rc;
    std::vector<std::uint8_t> text(static_cast<std::size_t>(size));
    std::int32_t chars = 0;
    if (int rc = Z_BASE64_encode(data, length, 2, text.data(), size, &chars)) return rc;
    const std::string begin = std::string("-----BEGIN ") + label + "-----\n";
    const std::string end = std::string("-----END ") + label + "-----\n";
    // The pairs hold bare pointers, so begin, text and end must outlive the loop. A short write
    // gives Z_ERR_IO, and what was written before it stays in the stream.
    for (const auto& [bytes, count] : {std::pair{reinterpret_cast<const std::uint8_t*>(begin.data()), begin.size()},
                                       std::pair{static_cast<const std::uint8_t*>(text.data()), std::size_t(chars)},
                                       std::pair{reinterpret_cast<const std::uint8_t*>(end.data()), end.size()}}) {
        const int n = Z_BIO_write(stream, bytes, static_cast<std::int32_t>(count));
        if (n != static_cast<int>(count)) return Z_ERR_IO;
    }
    return 0;
}

[[nodiscard]] int readBlock(Z_PEM_CTX* ctx, Z_BIO* stream, const char* label, std::uint8_t** data,
                            std::int32_t* length) {
    auto* own = reinterpret_cast<StandInCtx*>(ctx);
    const std::string begin = std::string("-----BEGIN ") + label + "-----";
    char line[256];
    bool inside = false;
    std::string body;
    while (Z_BIO_gets(stream, line, sizeof line) > 0) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!inside) {
            // Lines before the matching BEGIN line are passed over, blocks with other labels
            // included.
            inside = text == begin;
            continue;
        }
        body += text + "\n";
        if (text.rfind("-----END ", 0) == 0) break;
    }
    if (!inside) return Z_ERR_NOT_FOUND;
    ZI_B64_CTX* b64 = zi_b64_ctx_new(own->mem);
    if (b64 == nullptr) return Z_ERR_ALLOC_FAILURE;
    zi_b64_decode_init(b64);
    void* block = nullptr;
    // Four base64 characters give at most three bytes, and the added 3 covers the remainder of the
    // division: a body of 21 characters gets 21 / 4 * 3 + 3 = 18 bytes.
    int rc = zi_mem_alloc_zero(own->mem, static_cast<std::uint32_t>(body.size() / 4 * 3 + 3), &block);
    std::int32_t got = 0, last = 0;
    if (rc == 0) {
        auto* out = static_cast<std::uint8_t*>(block);
        const auto* in = reinterpret_cast<const std::uint8_t*>(body.data());
        if (zi_b64_decode_update(b64, out, &got, in, static_cast<std::int32_t>(body.size())) < 0 ||
            zi_b64_decode_final(b64, out + got, &last) < 0) {
            rc = Z_ERR_BAD_FORMAT;
            zi_mem_free(own->mem, block);
        }
    }
    // The decoder context is freed on success and failure alike; block is freed above only when
    // decoding fails, and otherwise passes to the caller.
    zi_b64_ctx_free(b64);
    if (rc != 0) return rc;
    *data = static_cast<std::uint8_t*>(block);
    *length = got + last;
    return 0;
}

const Z_PEM_METHOD kModule = {ZI_METHOD_HEADER_V1, create, release, getInfo, nullptr, readBlock, writeBlock};
// Contexts made through this table count in g_live too, because it shares create and release.
const Z_PEM_METHOD kEmptySlots = {ZI_METHOD_HEADER_V1, create, release, getInfo, nullptr, nullptr, nullptr};

[[nodiscard]] int getModule(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    if (request != ZI_RES_REQ_DATA) return Z_ERR_NOT_SUPPORTED;
    *static_cast<const void**>(out) = item->data;
    return 0;
}

const Z_PROVIDER kProvider = {1, 13, "PEM STAND-IN", 0};
const Z_RES_ITEM kItem = {ZI_RES_PEM_MODULE, ZI_RES_PEM_MODULE_SUBTYPE, 0, &kProvider, getModule, nullptr, &kModule};
const Z_RES_ITEM kEmptyItem = {ZI_RES_PEM_MODULE, ZI_RES_PEM_MODULE_SUBTYPE, 0, &kProvider, getModule, nullptr,
                               &kEmptySlots};

}  // namespace

const Z_RES_ITEM* standInItem() { return &kItem; }
const Z_RES_ITEM* emptySlotsItem() { return &kEmptyItem; }
int liveContexts() { return g_live; }

}  // namespace pem_test
