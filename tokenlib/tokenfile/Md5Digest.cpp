#include "tokenfile/Md5Digest.h"

#include "tokenfile/TknStatus.h"
#include "ZEL/SecretMemory.h"
#include "z_alg.h"
#include "z_direct.h"

namespace {

constexpr std::uint32_t kMd5Bytes = 16;

}  // namespace

int md5Digest(std::uint8_t out[16], const std::uint8_t* data, int length) {
    if (out == nullptr || length < 0 || (data == nullptr && length > 0)) return kTknErrArgument;
    static const std::uint8_t kNothing = 0;
    if (data == nullptr) data = &kNothing;

    Z_DIRECT_DIGEST* digest = nullptr;
    std::uint8_t result[kMd5Bytes];
    int rc = Z_DIRECT_DIGEST_new(Z_ALG_MD5, &digest);
    if (rc == 0) rc = Z_DIRECT_DIGEST_init(digest);
    if (rc == 0) rc = Z_DIRECT_DIGEST_update(digest, data, static_cast<std::uint32_t>(length));
    if (rc == 0) rc = Z_DIRECT_DIGEST_final(digest, result);
    Z_DIRECT_DIGEST_free(digest);
    if (rc == 0) {
        for (std::uint32_t i = 0; i < kMd5Bytes; ++i) out[i] = result[i];
    }
    ZEL::secureWipe(result, sizeof result);
    return rc == 0 ? kTknOk : kTknErrCrypto;
}
