// The key codec the key-wrap objects find in the resource list: a secret key is wrapped as
// its bytes, so that a wrapped key reads the same to any RFC 3394 peer, and an unwrapped key
// becomes a secret key in the wrap object's library context and memory.

#include "provider/key_codec.h"

#include "dispatch/cr_records.h"
#include "dispatch/providers.h"
#include "provider/ops/op_records.h"

#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>

namespace {

[[nodiscard]] int encodeKey(Z_CR*, Z_SKEY* key, std::uint8_t* out, std::uint32_t* outLength) {
    if (key == nullptr || outLength == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA bytes{0, nullptr};
    const int rc = Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &bytes);
    if (rc != 0) return rc;
    if (bytes.data == nullptr || bytes.length == 0) return Z_ERR_NOT_AVAILABLE;
    if (out != nullptr) {
        if (*outLength < bytes.length) return Z_ERR_BUFFER_TOO_SMALL;
        std::memcpy(out, bytes.data, bytes.length);
    }
    *outLength = bytes.length;
    return 0;
}

[[nodiscard]] int decodeKey(Z_CR* object, const std::uint8_t* in, std::uint32_t length, Z_SKEY** key) {
    if (object == nullptr || key == nullptr || (in == nullptr && length != 0)) return Z_ERR_NULL_ARG;
    Z_LIB_CTX* lib = nullptr;
    const int rc = Z_CR_CTX_get_info(object->ctx, Z_CR_CTX_INFO_LIB_CTX, &lib);
    if (rc != 0) return rc;
    Z_DATA bytes{length, const_cast<std::uint8_t*>(in)};
    return Z_SKEY_new_mem(lib, object->mem, 0, &bytes, key);
}

const ZI_CR_KEY_CODEC kCodec = {encodeKey, decodeKey};
const Z_RES_ITEM kCodecItem = {ZI_RES_CR_GLUE, ZI_RES_KEY_CODEC, ZI_KEY_CODEC_ENCODE | ZI_KEY_CODEC_DECODE,
                               &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kCodec};
const Z_RES_ITEM* const kItems[] = {&kCodecItem, nullptr};

}  // namespace

Z_RES_LIST zi_prov_key_codec_items() { return kItems; }
