// The digest of an object's DER, by which certificate stores compare certificates.

#include "cert_digest.h"

#include "cert_internal.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"

namespace {

constexpr std::int32_t kEncodingInfo = 32771;
constexpr std::uint32_t kMd5Length = 16;
constexpr std::uint32_t kSha1Length = 20;

}  // namespace

// The algorithm sets *length before the buffer is looked at, so a null buffer gets 16 or 20 back
// without info or size being examined.
int zi_obj_digest(Z_CERT* object, std::int32_t info, std::int32_t digest, std::uint32_t size, std::uint8_t* buffer,
                  std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    Z_MEM* mem = nullptr;
    int rc = Z_CERT_get_info(object, Z_CERT_INFO_MEM, &mem);
    if (rc != 0) return rc;
    switch (digest) {
    case Z_ALG_MD2:
    case Z_ALG_MD5: *length = kMd5Length; break;
    case Z_ALG_SHA1: *length = kSha1Length; break;
    default: return Z_ERR_BAD_VALUE;
    }
    if (buffer == nullptr) return 0;
    if (info != kEncodingInfo) return Z_ERR_BAD_VALUE;
    // *length already holds the needed size on this refusal: SHA-1 with size 16 returns
    // Z_ERR_BUFFER_TOO_SMALL and leaves 20 there.
    if (size < *length) return Z_ERR_BUFFER_TOO_SMALL;
    std::uint32_t derLength = 0;
    rc = Z_CERT_to_binary(object, 0, nullptr, &derLength);
    if (rc != 0) return rc;
    void* block = nullptr;
    // The first encoding call gave only the length; this block receives the bytes on the second.
    // An empty encoding still asks for one byte, so the request is never for zero.
    rc = zi_mem_alloc(mem, derLength == 0 ? 1 : derLength, &block);
    if (rc != 0) return rc;
    auto* der = static_cast<std::uint8_t*>(block);
    rc = Z_CERT_to_binary(object, derLength, der, &derLength);
    Z_CR_CTX* crypto = object->ctx->crCtx;
    if (rc == 0 && crypto == nullptr) rc = Z_ERR_FAILED;
    Z_CR* hasher = nullptr;
    if (rc == 0) rc = Z_CR_new_mem(crypto, mem, Z_CR_KIND_DIGEST, digest, 0, &hasher);
    if (rc == 0) rc = Z_CR_digest_init(hasher);
    if (rc == 0) rc = Z_CR_digest(hasher, der, derLength, buffer, length);
    // Each step above runs only while rc is 0 and none returns early, so both releases are reached
    // whatever failed after the allocation.
    static_cast<void>(Z_CR_free(hasher));
    zi_mem_free(mem, block);
    return rc;
}

int zi_cert_digest(Z_CERT* object, std::int32_t digest, std::uint32_t size, std::uint8_t* buffer,
                   std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    return zi_obj_digest(object, kEncodingInfo, digest, size, buffer, length);
}
