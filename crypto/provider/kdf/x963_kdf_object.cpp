// X9.63 key-derivation objects: a derivation context with the X9.63 method over the digest
// the item names, a copy of the shared secret (wiped when it goes) and of the shared
// information, and the output length.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_data.h"
#include "kernel/kdf/kdf_ctx.h"
#include "provider/kdf/kdf_lookup.h"
#include "provider/kdf/kdf_objects.h"

#include <cstring>

namespace {

// The block owns the derivation context and both copies. It starts zeroed, so a null secret or
// information pointer goes with length 0 until one is set.
struct X963State {
    Z_KDF_CTX* kdf;
    std::uint8_t* information;
    std::uint32_t informationLength;
    std::uint8_t* secret;
    std::uint32_t secretLength;
    std::uint32_t outputLength;
};

X963State* stateOf(Z_CR* object) { return static_cast<X963State*>(object->implState); }

// Copies first and releases the old value afterwards, so a failed allocation keeps the old value
// and its length together.
[[nodiscard]] int copyOf(Z_CR* object, const Z_DATA& given, std::uint8_t** copy, std::uint32_t* copyLength) {
    void* block = nullptr;
    int rc = zi_mem_alloc(object->mem, given.length, &block);
    if (rc != 0) return rc;
    if (given.length != 0) std::memcpy(block, given.data, given.length);
    zi_mem_free_wipe(object->mem, *copy, *copyLength);
    *copy = static_cast<std::uint8_t*>(block);
    *copyLength = given.length;
    return 0;
}

[[nodiscard]] int x963SetInfo(Z_CR* object, std::int32_t id, void* value) {
    X963State* s = stateOf(object);
    const auto* given = static_cast<const Z_DATA*>(value);
    switch (id) {
    case ZI_KDF_SET_SALT:
        // No shared information is said by not setting any: an empty value is refused like an
        // empty secret.
        if (given == nullptr || given->data == nullptr || given->length == 0) return Z_ERR_BAD_DATA;
        return copyOf(object, *given, &s->information, &s->informationLength);
    case ZI_KDF_SET_KEY_LENGTH:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        s->outputLength = static_cast<std::uint32_t>(*static_cast<const std::int32_t*>(value));
        return 0;
    case ZI_KDF_SET_SECRET:
        // Unlike the PBKDF password, an empty secret is refused, and the secret already stored
        // stays.
        if (given == nullptr || given->data == nullptr || given->length == 0) return Z_ERR_BAD_DATA;
        return copyOf(object, *given, &s->secret, &s->secretLength);
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

[[nodiscard]] int x963GetInfo(Z_CR* object, std::int32_t id, void* out) {
    switch (id) {
    case ZI_KDF_SET_KEY_LENGTH:
        if (out == nullptr) return Z_ERR_NULL_ARG;
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(stateOf(object)->outputLength);
        return 0;
    // These return 0 without writing to out or testing it, so a caller must not take 0 as a sign
    // that its Z_DATA was filled.
    case ZI_KDF_SET_SALT:
    case ZI_KDF_SET_SECRET:
        return 0;  // the copies are not handed out
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

[[nodiscard]] int x963Derive(Z_CR* object, std::uint8_t* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    X963State* s = stateOf(object);
    // An empty input still goes in: a non-null pointer with no bytes replaces the old one.
    static const std::uint8_t kNothing = 0;
    // Both inputs are handed over anew at each derive, so a changed secret or information takes
    // effect without rebuilding the context. With no information set the call gets the address of
    // kNothing and length 0, and that byte is not counted as input.
    ZiStatus rc = zi_kdf_ctx_set_inputs(s->kdf, s->secret != nullptr ? s->secret : &kNothing, s->secretLength,
                                   s->information != nullptr ? s->information : &kNothing, s->informationLength, 0);
    // One output item covers the whole key; out must have room for outputLength bytes, as no
    // buffer size is passed in.
    ZI_KDF_ITEM item = {out, s->outputLength};
    if (rc == ZI_ST_OK) rc = zi_kdf_ctx_derive(s->kdf, &item, 1);
    return zi_err_map_status(rc);
}

[[nodiscard]] int x963Attach(Z_CR* object, const Z_RES_ITEM* item) {
    const ZI_PROV_KDF_DATA* data = nullptr;
    int rc = Z_RES_ITEM_get_extra(item, &data);
    if (rc != 0) return rc;
    if (data == nullptr || data->type != ZI_KDF_TYPE_X963) return Z_ERR_BAD_TYPE;
    const Z_DIGEST_METHOD* digest = nullptr;
    // The digest is looked up before anything is allocated, so a failure up to here has nothing to
    // undo.
    rc = zi_prov_kdf_digest_method(object, data->digest, &digest);
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_mem_alloc_zero(object->mem, sizeof(X963State), &block);
    if (rc != 0) return rc;
    auto* s = static_cast<X963State*>(block);
    rc = zi_err_map_status(zi_kdf_ctx_new(&s->kdf, zi_kdf_x963_method(), object->mem));
    if (rc == 0) {
        // This setting takes the method pointer itself, where the PBKDF2 code passes the address
        // of a pointer; the cast just drops const.
        rc = zi_err_map_status(zi_kdf_ctx_set_info(s->kdf, ZI_KDF_SET_DIGEST, 0, const_cast<Z_DIGEST_METHOD*>(digest)));
    }
    // Undoes both steps at once. No secret has been copied in yet, so a plain free is enough, and
    // implState is not set on this path, so the object keeps no pointer to the freed block.
    if (rc != 0) {
        zi_release_done(zi_kdf_ctx_free(s->kdf));
        zi_mem_free(object->mem, s);
        return rc;
    }
    object->implState = s;
    return 0;
}

[[nodiscard]] int x963Detach(Z_CR* object) {
    X963State* s = stateOf(object);
    if (s == nullptr) return 0;
    // The context and the two copies go before the state that holds their pointers. Clearing
    // implState at the end makes a second detach return early.
    zi_release_done(zi_kdf_ctx_free(s->kdf));
    zi_mem_free_wipe(object->mem, s->secret, s->secretLength);
    zi_mem_free_wipe(object->mem, s->information, s->informationLength);
    zi_mem_free_wipe(object->mem, s, sizeof *s);
    object->implState = nullptr;
    return 0;
}

}  // namespace

const ZI_CR_KDF_IMPL zi_x963_kdf_object = {
    {{1, Z_CR_KIND_KDF}, x963Attach, x963Detach, nullptr, x963GetInfo, x963SetInfo},
    nullptr,
    x963Derive,
    {},
};
