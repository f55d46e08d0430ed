/*
 * Computes an MD5 digest in one call by creating a toolkit memory object and digest context,
 * running init, update and final while each step succeeds, and releasing both on success and
 * failure alike.
 */
#include "tokenfile/Md5Digest.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/digest.h"
#include "kernel/md/md_methods.h"
#include "tokenfile/TknStatus.h"

namespace {

constexpr std::uint32_t kMd5Bytes = 16;

}  // namespace

int md5Digest(std::uint8_t out[16], const std::uint8_t* data, int length) {
    if (out == nullptr || length < 0 || (data == nullptr && length > 0)) return kTknErrArgument;
    // Null data with length 0 is pointed at a real byte, so the update receives a valid pointer
    // and reads nothing from it.
    static const std::uint8_t kNothing = 0;
    if (data == nullptr) data = &kNothing;

    Z_MEM* memory = nullptr;
    if (zi_mem_new_default(&memory) != 0) return kTknErrCrypto;
    Z_DIGEST_CTX* digest = nullptr;
    std::uint8_t result[kMd5Bytes];
    ZiStatus rc = zi_digest_ctx_new(&digest, zi_method_md5_k8_64(), memory);
    if (rc == 0) rc = zi_digest_init(digest);
    if (rc == 0) rc = zi_digest_update(digest, data, static_cast<std::uint32_t>(length));
    if (rc == 0) rc = zi_digest_final(digest, result);
    // The digest context was made from the memory object, so it is freed first.
    if (digest != nullptr) zi_release_done(zi_digest_ctx_free(digest));
    zi_mem_destroy(memory);
    if (rc == 0) {
        for (std::uint32_t i = 0; i < kMd5Bytes; ++i) out[i] = result[i];
    }
    zi_mem_wipe(result, sizeof result);
    return rc == 0 ? kTknOk : kTknErrCrypto;
}
