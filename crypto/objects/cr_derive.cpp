// The key-derivation entry points: the object derives the key length set on it.

#include "objects/cr_internal.h"
#include "base/status.h"

namespace {

// Derives a key through the implementation bound to a key-derivation object; the second entry
// point first sets the caller's length on the object, then takes the same path as the first.
constexpr std::int32_t kKeyLengthSetting = 45002;

}  // namespace

int Z_CR_derive_key(Z_CR* object, std::uint8_t* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (object->method->header.kind != Z_CR_KIND_KDF) return Z_ERR_BAD_TYPE;
    if (object->impl == nullptr) return Z_ERR_INIT_NOT_CALLED;
    const auto* record = zi_cr_impl_as<ZI_CR_KDF_IMPL>(object);
    if (record->derive == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->derive(object, out);
}

int Z_CR_derive_key_len(Z_CR* object, std::uint32_t length, std::uint8_t* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (object->method->header.kind != Z_CR_KIND_KDF) return Z_ERR_BAD_TYPE;
    std::int32_t value = static_cast<std::int32_t>(length);
    int rc = Z_CR_set_info(object, kKeyLengthSetting, &value);
    // A refused length ends the call here, before the derive slot is reached and could write to
    // out.
    if (rc != 0) return rc;
    return Z_CR_derive_key(object, out);
}
