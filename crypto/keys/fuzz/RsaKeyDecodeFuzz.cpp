// Fuzz target: bytes offered to the RSA key decoders, public (RSAPrivateKey, SubjectPublicKeyInfo
// or RSAPublicKey) and private. Input: one byte choosing the decoder, then the DER. A key that
// decodes has a modulus and an exponent and writes itself back; one that does not is no key.

#include "KeyFuzzContext.h"

#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"
#include "keys/keys_items.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

Z_PKEY_CTX* keyContext() { return zelFuzzKeyContext(); }

std::vector<Seed> seeds() {
    // RSAPublicKey {n = 0xC5..., e = 65537}, the same in a SubjectPublicKeyInfo, and an
    // RSAPrivateKey of tiny numbers.
    return {
        zel::fuzz::hexSeed("00300c020500c5a1b2c30203010001"),
        zel::fuzz::hexSeed("003020300d06092a864886f70d0101010500030f00300c020500c5a1b2c30203010001"),
        zel::fuzz::hexSeed("01301b02010002013702010302010702010502010b020101020101020101"),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Z_PKEY_CTX* ctx = keyContext();
    const auto length = static_cast<std::uint32_t>(size - 1);
    Z_PKEY* key = nullptr;
    std::uint32_t used = 0;
    const int rc = (data[0] & 1) == 0
                       ? Z_PKEY_from_binary(ctx, 0, Z_PKEY_RSA, length, data + 1, &used, &key)
                       : Z_PKEY_from_private_binary(ctx, nullptr, 0, Z_PKEY_RSA, length, data + 1, &used, &key);
    if (rc != 0) {
        if (key != nullptr && rc != Z_ERR_PARTIAL_KEY) zel::fuzz::fail("a refused key was handed out");
        // PKCS #8 is held for a later unwrapping; the key is the caller's.
        static_cast<void>(Z_PKEY_free(key));
        return 0;
    }
    if (used > length) zel::fuzz::fail("more bytes used than given");
    Z_DATA n{}, e{};
    if (Z_PKEY_get_info(key, 16, &n) != 0 || Z_PKEY_get_info(key, 17, &e) != 0) zel::fuzz::fail("no modulus or exponent");
    std::uint32_t written = 0;
    if (Z_PKEY_to_public_binary(key, 0, nullptr, &written) == 0) {
        Bytes out(written);
        if (Z_PKEY_to_public_binary(key, written, out.data(), &written) != 0) zel::fuzz::fail("a measured key did not write");
    }
    static_cast<void>(Z_PKEY_free(key));
    return 0;
}
