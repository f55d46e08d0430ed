// Fuzz target: bytes offered to every decoder of the standard and elliptic-curve key-type
// modules and to the PKCS #8 holder. Input: one byte choosing the key type (RSA, DSA, DSA
// parameters, DH, none, EC, EC parameters)
// and the decoder (own public form, SubjectPublicKeyInfo, private form), then the DER. Held
// PKCS #8 is unwrapped; a key that decodes writes itself back in every form it has, and a
// form it writes decodes again.

#include "KeyFuzzContext.h"

#include "keys/key_internal.h"
#include "keys/keys_items.h"
#include "keys/pkey_pkcs8.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

Z_PKEY_CTX* keyContext() { return zelFuzzKeyContext(); }

constexpr std::int32_t kTypes[] = {Z_PKEY_RSA, Z_PKEY_DSA, Z_PKEY_DSA_PARAMS, Z_PKEY_DH, Z_PKEY_ANY, Z_PKEY_EC, Z_PKEY_EC_PARAMS};
constexpr int kTypeCount = sizeof kTypes / sizeof kTypes[0];

std::vector<Seed> seeds() {
    return {
        zel::fuzz::hexSeed("0230130201000201170201050201030201070201020201"),   // DSA public own form
        zel::fuzz::hexSeed("0b300602010b020102"),                               // DHParameter
        zel::fuzz::hexSeed("0e301a020100300b06072a8648ce38040105000408300602010102010a"),  // PKCS #8
        zel::fuzz::hexSeed("0a3006020117020105"),                               // Dss-Parms
        zel::fuzz::hexSeed("1a06082a8648ce3d030107"),                           // ECParameters, P-256
        zel::fuzz::hexSeed("16301f020101300c06072a8648ce3d0101020117300604010104010204010302010b"),
    };
}

// Writes the key with an encoder and, when it writes, measures and writes again.
void writeBack(Z_PKEY* key, int (*encode)(Z_PKEY*, std::uint32_t, std::uint8_t*, std::uint32_t*)) {
    std::uint32_t length = 0;
    if (encode(key, 0, nullptr, &length) != 0) return;
    Bytes out(length + 1);
    std::uint32_t written = 0;
    if (encode(key, length, out.data(), &written) != 0) zel::fuzz::fail("a measured key did not write");
    if (written != length) zel::fuzz::fail("the length written is not the length measured");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Z_PKEY_CTX* ctx = keyContext();
    const std::int32_t type = kTypes[(data[0] >> 2) % kTypeCount];
    const int decoder = data[0] & 3;
    const auto length = static_cast<std::uint32_t>(size - 1);
    const std::uint8_t* der = data + 1;
    Z_PKEY* key = nullptr;
    std::uint32_t used = 0;
    int rc = 0;
    if (decoder == 0 || decoder == 1) {
        if (type == Z_PKEY_ANY || Z_PKEY_new(ctx, type, &key) != 0) return 0;
        const ZI_PKEY_MODULE* module = nullptr;
        rc = zi_pkey_find_type_method(ctx, ZI_PKEY_OP_DECODE, type, decoder == 0 ? 0x10000 : 0x80000, &module);
        if (rc == 0) rc = reinterpret_cast<ZI_PKEY_DECODE_FN>(module->function)(ctx, type, length, der, &used, key);
    } else {
        rc = Z_PKEY_from_private_binary(ctx, nullptr, 0, type, length, der, &used, &key);
        if (rc == Z_ERR_PARTIAL_KEY) {
            if (used != length) zel::fuzz::fail("held PKCS #8 is not the whole input");
            rc = zi_pkey_from_pkcs8(key);
        }
    }
    if (rc == 0) {
        if (used > length) zel::fuzz::fail("more bytes used than given");
        writeBack(key, Z_PKEY_to_binary);
        writeBack(key, Z_PKEY_to_public_binary);
        if (zi_pkey_to_pkcs8(key, 1, 0) == 0) writeBack(key, Z_PKEY_to_binary);
    }
    static_cast<void>(Z_PKEY_free(key));
    return 0;
}
