// Key-object entry points: every encode, decode and compare goes key type → type bit →
// the key-type module of that operation, found through the key's context.

#include "keys/pkey_services.h"
#include "base/status.h"
#include "keys/key_internal.h"

namespace {

// Fronts key objects for callers: creation goes through the context's control slot, while copy,
// free, info and reference calls go through the method table the key carries, with a null key or
// table refused before a slot is read. Encoding, decoding and comparing instead run a function
// from a module looked up for that operation. For encoding and comparing the key supplies its own
// type and context; a decode takes both from the caller, because the key may not exist yet. A
// decode that made its own key frees it on failure and stores it for the caller only once the
// outcome is accepted.
bool hasTable(const void* object) { return object != nullptr && zi_obj_method(object) != nullptr; }

// A null mem is passed on as it is: the context's new-key command falls back to the context's own
// memory. The request lives on this stack frame, so a control slot must not keep a pointer to it.
[[nodiscard]] int newKey(Z_PKEY_CTX* ctx, Z_MEM* mem, std::int32_t type, Z_PKEY** out) {
    if (!hasTable(ctx) || out == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method->control == nullptr) return Z_ERR_NOT_SUPPORTED;
    ZI_PKEY_NEW_REQUEST request{type, mem, out};
    return ctx->method->control(ctx, Z_PKEY_CTX_CTRL_NEW_KEY, &request);
}

// The module function of an operation, or Z_ERR_NOT_SUPPORTED when the module has none.
template <typename Fn>
[[nodiscard]] int moduleFunction(Z_PKEY_CTX* ctx, std::int32_t operation, std::int32_t type, Fn* out) {
    const ZI_PKEY_MODULE* module = nullptr;
    int rc = zi_pkey_find_type_method(ctx, operation, type, ZI_PKEY_CLASS_CODEC, &module);
    if (rc != 0) return rc;
    // The module keeps its function under one general pointer type, so the cast below is right
    // only when Fn is the signature of that operation. Callers pair the two by hand, for example
    // ZI_PKEY_OP_DECODE with ZI_PKEY_DECODE_FN.
    if (module == nullptr || module->function == nullptr) return Z_ERR_NOT_SUPPORTED;
    *out = reinterpret_cast<Fn>(module->function);
    return 0;
}

[[nodiscard]] int encode(Z_PKEY* key, std::int32_t operation, std::uint32_t size, std::uint8_t* buffer,
                         std::uint32_t* length) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t type = 0;
    Z_PKEY_CTX* ctx = nullptr;
    int rc = Z_PKEY_get_info(key, Z_PKEY_INFO_TYPE, &type);
    if (rc == 0) rc = Z_PKEY_get_info(key, Z_PKEY_INFO_CTX, &ctx);
    if (rc != 0) return rc;
    ZI_PKEY_ENCODE_FN function = nullptr;
    rc = moduleFunction(ctx, operation, type, &function);
    return rc != 0 ? rc : function(key, size, buffer, length);
}

// With *key null, a key of the given type is made and stored in *key only after the decode
// succeeds. With *key set, that key is decoded into in place.
[[nodiscard]] int fromBinary(Z_PKEY_CTX* ctx, Z_MEM* mem, std::int32_t type, std::uint32_t length,
                             const std::uint8_t* data, std::uint32_t* consumed, Z_PKEY** key) {
    if (ctx == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    Z_PKEY* made = nullptr;
    if (*key == nullptr) {
        int rc = newKey(ctx, mem, type, &made);
        if (rc != 0) return rc;
    }
    Z_PKEY* target = made != nullptr ? made : *key;
    ZI_PKEY_DECODE_FN function = nullptr;
    int rc = moduleFunction(ctx, ZI_PKEY_OP_DECODE, type, &function);
    if (rc == 0) rc = function(ctx, type, length, data, consumed, target);
    if (rc != 0) {
        // When the caller supplied the key, made is null and Z_PKEY_free turns it away, so the
        // caller's key is not freed by a failed decode.
        Z_PKEY_free(made);
        return rc;
    }
    if (made != nullptr) *key = made;
    return 0;
}

}  // namespace

int zi_pkey_find_type_method(Z_PKEY_CTX* ctx, std::int32_t operation, std::int32_t keyType, std::uint32_t classBits,
                             const ZI_PKEY_MODULE** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    std::uint32_t bit = 0;
    int rc = zi_pkey_type_to_flag(keyType, &bit);
    if (rc != 0) return rc;
    // Type and class share one word of criteria bits: a type bit of 0x4 with class bits 0x100
    // would search for 0x104.
    return zi_ctx_find_resource_data(ctx, ZI_RES_PKEY, operation, bit | classBits, nullptr, out);
}

int Z_PKEY_new(Z_PKEY_CTX* ctx, std::int32_t keyType, Z_PKEY** out) { return newKey(ctx, nullptr, keyType, out); }

int Z_PKEY_new_mem(Z_PKEY_CTX* ctx, Z_MEM* mem, std::int32_t keyType, Z_PKEY** out) {
    return newKey(ctx, mem, keyType, out);
}

int Z_PKEY_from_binary(Z_PKEY_CTX* ctx, std::int32_t, std::int32_t keyType, std::uint32_t length,
                       const std::uint8_t* data, std::uint32_t* consumed, Z_PKEY** key) {
    return fromBinary(ctx, nullptr, keyType, length, data, consumed, key);
}

int Z_PKEY_from_binary_mem(Z_PKEY_CTX* ctx, Z_MEM* mem, std::int32_t, std::int32_t keyType, std::uint32_t length,
                           const std::uint8_t* data, std::uint32_t* consumed, Z_PKEY** key) {
    return fromBinary(ctx, mem, keyType, length, data, consumed, key);
}

int Z_PKEY_from_private_binary(Z_PKEY_CTX* ctx, Z_MEM* mem, std::int32_t, std::int32_t keyType, std::uint32_t length,
                               const std::uint8_t* data, std::uint32_t* consumed, Z_PKEY** key) {
    if (ctx == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) {
        int rc = Z_PKEY_CTX_get_mem(ctx, &mem);
        if (rc != 0) return rc;
    }
    Z_PKEY* made = nullptr;
    // The module gets the address of this local pointer, not of *key, so a replaced key reaches
    // the caller only if the outcome is accepted below.
    Z_PKEY* working = *key;
    if (working == nullptr) {
        int rc = newKey(ctx, mem, keyType, &made);
        if (rc != 0) return rc;
        working = made;
    }
    ZI_PKEY_DECODE_PRIVATE_FN function = nullptr;
    int rc = moduleFunction(ctx, ZI_PKEY_OP_DECODE_PRIVATE, keyType, &function);
    // The module may replace the key it is given.
    if (rc == 0) rc = function(ctx, keyType, length, data, consumed, &working);
    // A partial key is handed over together with its non-zero code, so a caller must look at *key
    // and take charge of it for that code as well as for 0.
    if (rc == 0 || rc == Z_ERR_PARTIAL_KEY) {
        *key = working;
        return rc;
    }
    // Only a key made by this call is given up. If the module put another key in its place, that
    // one is freed, not the pointer first made.
    if (made != nullptr) Z_PKEY_free(working != nullptr ? working : made);
    return rc;
}

int Z_PKEY_to_binary(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    return encode(key, ZI_PKEY_OP_ENCODE, size, buffer, length);
}

int Z_PKEY_to_public_binary(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    return encode(key, ZI_PKEY_OP_ENCODE_PUBLIC, size, buffer, length);
}

int Z_PKEY_cmp(Z_PKEY* a, Z_PKEY* b, std::int32_t* result) {
    if (a == nullptr || b == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t type = Z_PKEY_get_type(a);
    // Keys of different types are an error, not an unequal result, and *result is left unwritten.
    // The shared type then lets the context of a alone choose the compare function.
    if (type != Z_PKEY_get_type(b)) return Z_ERR_BAD_DATA;
    Z_PKEY_CTX* ctx = Z_PKEY_get_ctx(a);
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    ZI_PKEY_COMPARE_FN function = nullptr;
    int rc = moduleFunction(ctx, ZI_PKEY_OP_COMPARE, type, &function);
    return rc != 0 ? rc : function(a, b, result);
}

int Z_PKEY_copy(Z_PKEY* key, Z_PKEY* target, std::int32_t flags) {
    if (!hasTable(key) || target == nullptr) return Z_ERR_NULL_ARG;
    if (key->method->copy == nullptr) return Z_ERR_NOT_SUPPORTED;
    return key->method->copy(key, target, flags);
}

int Z_PKEY_dup(Z_PKEY* key, Z_MEM* mem, std::int32_t flags, Z_PKEY** out) {
    if (!hasTable(key) || out == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t type = 0;
    Z_PKEY_CTX* ctx = nullptr;
    int rc = Z_PKEY_get_info(key, Z_PKEY_INFO_TYPE, &type);
    if (rc == 0) rc = Z_PKEY_get_info(key, Z_PKEY_INFO_CTX, &ctx);
    // Without memory from the caller the duplicate uses the memory of the key it is copied from.
    if (rc == 0 && mem == nullptr) rc = Z_PKEY_get_info(key, Z_PKEY_INFO_MEM, &mem);
    if (rc != 0) return rc;
    // Checked before the new key is made, so an unsupported copy leaves nothing to free.
    if (key->method->copy == nullptr) return Z_ERR_NOT_SUPPORTED;
    Z_PKEY* copy = nullptr;
    rc = newKey(ctx, mem, type, &copy);
    if (rc != 0) return rc;
    rc = key->method->copy(key, copy, flags);
    if (rc != 0) {
        Z_PKEY_free(copy);
        return rc;
    }
    *out = copy;
    return 0;
}

int Z_PKEY_get_info(Z_PKEY* key, std::int32_t id, void* out) {
    if (!hasTable(key) || out == nullptr) return Z_ERR_NULL_ARG;
    if (key->method->getInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return key->method->getInfo(key, id, out);
}

int Z_PKEY_set_info(Z_PKEY* key, std::int32_t id, void* value) {
    if (!hasTable(key)) return Z_ERR_NULL_ARG;
    if (key->method->setInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return key->method->setInfo(key, id, value);
}

// Through the key's own typed slot, as the generic free would, without calling it through a
// pointer of another type.
int Z_PKEY_free(Z_PKEY* key) {
    if (!hasTable(key)) return Z_ERR_NULL_ARG;
    if (key->method->free == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The slot's own code is dropped: 0 from here tells only that a free slot was found and
    // called.
    static_cast<void>(key->method->free(key));
    return 0;
}

int Z_PKEY_reference(Z_PKEY* key) {
    if (!hasTable(key)) return Z_ERR_NULL_ARG;
    if (key->method->control == nullptr) return Z_ERR_NOT_SUPPORTED;
    return key->method->control(key, Z_PKEY_CTRL_REFERENCE, nullptr);
}

// Answers -1 when the type cannot be read, so callers need no separate error code.
std::int32_t Z_PKEY_get_type(Z_PKEY* key) {
    std::int32_t type = -1;
    return Z_PKEY_get_info(key, Z_PKEY_INFO_TYPE, &type) == 0 ? type : -1;
}

// A failed query answers 0 too, so 0 does not tell a failure from a reported size of zero bits.
std::int32_t Z_PKEY_get_num_bits(Z_PKEY* key) {
    std::int32_t bits = 0;
    return Z_PKEY_get_info(key, Z_PKEY_INFO_BITS, &bits) == 0 ? bits : 0;
}

Z_PKEY_CTX* Z_PKEY_get_ctx(Z_PKEY* key) {
    Z_PKEY_CTX* ctx = nullptr;
    return Z_PKEY_get_info(key, Z_PKEY_INFO_CTX, &ctx) == 0 ? ctx : nullptr;
}
