// PBKDF1 and PBKDF2 objects: they keep copies of the password and salt (wiped when replaced
// or released), the iteration count and the key length, and derive over the kernel HMAC or
// digest that the PRF or digest item of their crypto context names.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_cr.h"
#include "z_data.h"
#include "kernel/digest.h"
#include "kernel/kdf/pbkdf.h"
#include "kernel/mac/mac.h"
#include "provider/kdf/kdf_lookup.h"
#include "provider/kdf/kdf_objects.h"
#include "provider/ops/op_common.h"

#include <cstring>

namespace {

// Error-report codes (reason, function) of the PBKDF objects.
enum : std::int32_t {
    // Function and reason codes share one number range: 1201 is kFnSetSalt as a function and
    // kSaltNotEight as a reason. Just the argument position in note tells them apart, and swapping
    // the two still compiles.
    kFnSetSalt = 1201,
    kFnSetIterations = 1202,
    kFnSetKeyLength = 1203,
    kFnPbkdf1 = 1204,
    kFnPbkdf2 = 1205,
    kSaltNotEight = 1201,
    kSaltEmpty = 1202,
    kIterationsZero = 1203,
    kKeyLengthZero = 1204,
    kKeyLengthTooLong = 1205,
    kNoPassword = 1206,
    kNoIterations = 1207,
    kNoSalt = 1208,
    kNoKeyLength = 1209,
    kNoPrf = 1210,
    kWrongLength = 1211,
};

// PKCS #5 fixes the PBKDF1 salt at eight bytes; PBKDF2 has no such fixed length, so setSalt
// applies this to PBKDF1 alone.
constexpr std::uint32_t kPbkdf1SaltLength = 8;

// One block per object, made zeroed by pbkdfAttach and wiped by pbkdfDetach. In `stored`, a null
// pointer or a zero count means not set yet, which is what checkParameters tests for. The block
// owns the password and salt copies.
struct PbkdfState {
    // Because this points into the same block, a byte copy of the state would still aim at the
    // original.
    ZI_PBKDF_PARAMS* params;  // points at `stored`
    std::int32_t type;
    std::int32_t digest;
    std::uint32_t maximumLength;
    ZI_PBKDF_PARAMS stored;
};

PbkdfState* stateOf(Z_CR* object) { return static_cast<PbkdfState*>(object->implState); }

// Records the error and nothing more; the caller still has to return its own code. Reason comes
// before function here.
void note(Z_CR* object, std::int32_t reason, std::int32_t function) {
    object->method->errorNote(object, 0, reason, function);
}

// The new block is allocated and filled before the old one is released. A failed allocation
// therefore leaves the old value in place, and given may even point at the current copy, as
// pbkdfGetInfo hands it out.
[[nodiscard]] int replaceCopy(Z_CR* object, std::uint8_t** copy, std::uint32_t* copyLength, const Z_DATA& given) {
    void* block = nullptr;
    int rc = zi_mem_alloc(object->mem, given.length, &block);
    if (rc != 0) return rc;
    // With length 0 the data pointer may be null, which memcpy must not be given.
    if (given.length != 0) std::memcpy(block, given.data, given.length);
    // The wipe needs the old length, so this has to come before the two assignments that overwrite
    // pointer and length.
    zi_mem_free_wipe(object->mem, *copy, *copyLength);
    *copy = static_cast<std::uint8_t*>(block);
    *copyLength = given.length;
    return 0;
}

// Accepts a null data pointer just when the length is 0, so an empty password passes setPassword
// while a null pointer with a length is refused.
bool validBytes(const Z_DATA* given) {
    return given != nullptr && (given->data != nullptr || given->length == 0);
}

[[nodiscard]] int setPassword(Z_CR* object, PbkdfState* s, const Z_DATA* given) {
    if (!validBytes(given)) return Z_ERR_NULL_ARG;
    return replaceCopy(object, &s->stored.password, &s->stored.passwordLength, *given);
}

[[nodiscard]] int setSalt(Z_CR* object, PbkdfState* s, const Z_DATA* given) {
    if (!validBytes(given)) return Z_ERR_NULL_ARG;
    // The salt rule depends on the type fixed at attach: PBKDF1 takes 8 bytes exactly, so 7 or 16
    // are refused; PBKDF2 takes any length but 0. A refused salt leaves the stored one alone.
    if (s->type == ZI_KDF_TYPE_PBKDF1 && given->length != kPbkdf1SaltLength) {
        note(object, kSaltNotEight, kFnSetSalt);
        return Z_ERR_BAD_VALUE;
    }
    if (s->type == ZI_KDF_TYPE_PBKDF2 && given->length == 0) {
        note(object, kSaltEmpty, kFnSetSalt);
        return Z_ERR_BAD_VALUE;
    }
    return replaceCopy(object, &s->stored.salt, &s->stored.saltLength, *given);
}

[[nodiscard]] int setIterations(Z_CR* object, PbkdfState* s, std::uint32_t count) {
    // Zero is kept out because it marks a count that was not set.
    if (count == 0) {
        note(object, kIterationsZero, kFnSetIterations);
        return Z_ERR_BAD_VALUE;
    }
    s->stored.iterations = count;
    return 0;
}

[[nodiscard]] int setKeyLength(Z_CR* object, PbkdfState* s, std::uint32_t length) {
    if (length == 0) {
        note(object, kKeyLengthZero, kFnSetKeyLength);
        return Z_ERR_BAD_VALUE;
    }
    // The limit itself is allowed: with a maximum of 64, a length of 64 passes and 65 is refused.
    // The maximum comes from the item.
    if (length > s->maximumLength) {
        note(object, kKeyLengthTooLong, kFnSetKeyLength);
        return Z_ERR_BAD_VALUE;
    }
    s->stored.keyLength = length;
    return 0;
}

// The four values go through the same setters as the single settings, in this order, and the first
// failure stops the rest. Values already stored stay: a refused salt leaves the new password next
// to the old salt.
[[nodiscard]] int setAll(Z_CR* object, PbkdfState* s, const ZI_PBKDF_PARAMS* given) {
    if (given == nullptr) return Z_ERR_NULL_ARG;
    const Z_DATA password = {given->passwordLength, given->password};
    const Z_DATA salt = {given->saltLength, given->salt};
    // A null pointer is turned into a missing Z_DATA, so it is refused even with length 0. An
    // empty password given this way needs a non-null pointer.
    int rc = setPassword(object, s, given->password != nullptr ? &password : nullptr);
    if (rc == 0) rc = setSalt(object, s, given->salt != nullptr ? &salt : nullptr);
    if (rc == 0) rc = setIterations(object, s, given->iterations);
    if (rc == 0) rc = setKeyLength(object, s, given->keyLength);
    return rc;
}

[[nodiscard]] int pbkdfSetInfo(Z_CR* object, std::int32_t id, void* value) {
    PbkdfState* s = stateOf(object);
    std::int32_t n = 0;
    switch (id) {
    case ZI_KDF_SET_PASSWORD: return setPassword(object, s, static_cast<const Z_DATA*>(value));
    case ZI_KDF_SET_SALT: return setSalt(object, s, static_cast<const Z_DATA*>(value));
    case ZI_KDF_SET_ITERATIONS:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        return setIterations(object, s, static_cast<std::uint32_t>(n));
    case ZI_KDF_SET_KEY_LENGTH:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        // A negative length turns into a large unsigned one, -1 into 4294967295, and so meets the
        // maximum check in setKeyLength.
        return setKeyLength(object, s, static_cast<std::uint32_t>(n));
    case ZI_KDF_SET_PARAMS: return setAll(object, s, static_cast<const ZI_PBKDF_PARAMS*>(value));
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// Password and salt are given as pointers to the object's own copies, not as new ones. The caller
// must not free them, and they go stale once the value is set again or the object is detached.
[[nodiscard]] int pbkdfGetInfo(Z_CR* object, std::int32_t id, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    const ZI_PBKDF_PARAMS& p = stateOf(object)->stored;
    switch (id) {
    case ZI_KDF_SET_PASSWORD: *static_cast<Z_DATA*>(out) = {p.passwordLength, p.password}; return 0;
    case ZI_KDF_SET_SALT: *static_cast<Z_DATA*>(out) = {p.saltLength, p.salt}; return 0;
    case ZI_KDF_SET_ITERATIONS: *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(p.iterations); return 0;
    case ZI_KDF_SET_KEY_LENGTH: *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(p.keyLength); return 0;
    case ZI_KDF_SET_PARAMS: *static_cast<ZI_PBKDF_PARAMS*>(out) = p; return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// The checks every derive makes first, noted under the derivation's function code.
[[nodiscard]] int checkParameters(Z_CR* object, const ZI_PBKDF_PARAMS& p, std::int32_t function) {
    // The tests stop at the first missing value, so one call notes at most one reason. They tell
    // an unset value from a bad one, since the setters have already refused bad lengths and zero
    // counts.
    if (p.password == nullptr) {
        note(object, kNoPassword, function);
        return Z_ERR_NULL_ARG;
    }
    if (p.salt == nullptr) {
        note(object, kNoSalt, function);
        return Z_ERR_NULL_ARG;
    }
    if (p.iterations == 0) {
        note(object, kNoIterations, function);
        return Z_ERR_BAD_VALUE;
    }
    if (p.keyLength == 0) {
        note(object, kNoKeyLength, function);
        return Z_ERR_BAD_VALUE;
    }
    return 0;
}

// Builds a MAC context over the item's digest, keys it with the password, and runs PBKDF2 with
// that as its PRF. The context is owned by prf and released on each return path.
[[nodiscard]] int derivePbkdf2(Z_CR* object, const PbkdfState* s, std::uint8_t* out) {
    const ZI_PBKDF_PARAMS& p = s->stored;
    const Z_DIGEST_METHOD* mac = nullptr;
    const Z_DIGEST_METHOD* digest = nullptr;
    ZEL::UniquePtr<Z_DIGEST_CTX> prf;
    int rc = zi_prov_kdf_hmac_methods(object, s->digest, &mac, &digest);
    if (rc == 0) rc = zi_err_map_status(zi_digest_ctx_new(prf.out(), mac, object->mem));
    // The control call takes the address of a pointer to the method, hence the extra variable; the
    // cast drops const to fit that void pointer.
    void* inner = const_cast<Z_DIGEST_METHOD*>(digest);
    // The digest is chosen before the key is set, because HMAC key handling depends on the
    // digest's block size.
    if (rc == 0) rc = zi_err_map_status(zi_digest_ctx_ctrl(prf.get(), ZI_MAC_SET_DIGEST, nullptr, &inner));
    if (rc == 0) rc = zi_err_map_status(zi_digest_ctx_set_key(prf.get(), p.password, p.passwordLength));
    // Any failure in the chain above lands here under the one reason kNoPrf; the returned code
    // still tells which error it was.
    if (rc != 0) {
        note(object, kNoPrf, kFnPbkdf2);
        return rc;
    }
    // A true result means failure, and it is reported as a wrong length.
    if (zi_pbkdf2(prf.get(), p.salt, p.saltLength, p.iterations, out, p.keyLength)) {
        note(object, kWrongLength, kFnPbkdf2);
        return Z_ERR_BAD_VALUE;
    }
    return 0;
}

// PBKDF1 hashes password and salt directly, so the digest context gets no key and both go to
// zi_pbkdf1 as plain inputs.
[[nodiscard]] int derivePbkdf1(Z_CR* object, const PbkdfState* s, std::uint8_t* out) {
    const ZI_PBKDF_PARAMS& p = s->stored;
    const Z_DIGEST_METHOD* method = nullptr;
    ZEL::UniquePtr<Z_DIGEST_CTX> digest;
    int rc = zi_prov_kdf_digest_method(object, s->digest, &method);
    if (rc == 0) rc = zi_err_map_status(zi_digest_ctx_new(digest.out(), method, object->mem));
    if (rc != 0) {
        note(object, kNoPrf, kFnPbkdf1);
        return rc;
    }
    if (zi_pbkdf1(digest.get(), p.password, p.passwordLength, p.salt, p.saltLength, p.iterations, out, p.keyLength)) {
        note(object, kWrongLength, kFnPbkdf1);
        return Z_ERR_BAD_VALUE;
    }
    return 0;
}

// No buffer size is passed in: out must have room for the key length set on the object. The
// parameters are checked before any context is built.
[[nodiscard]] int pbkdfDerive(Z_CR* object, std::uint8_t* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    const PbkdfState* s = stateOf(object);
    const std::int32_t function = s->type == ZI_KDF_TYPE_PBKDF1 ? kFnPbkdf1 : kFnPbkdf2;
    if (int rc = checkParameters(object, s->stored, function)) return rc;
    return s->type == ZI_KDF_TYPE_PBKDF1 ? derivePbkdf1(object, s, out) : derivePbkdf2(object, s, out);
}

[[nodiscard]] int pbkdfAttach(Z_CR* object, const Z_RES_ITEM* item) {
    const ZI_PROV_KDF_DATA* data = nullptr;
    int rc = Z_RES_ITEM_get_extra(item, &data);
    if (rc != 0) return rc;
    // One object table serves both PBKDFs, so the type must come from the item, and an X9.63 item
    // is turned away.
    if (data == nullptr || (data->type != ZI_KDF_TYPE_PBKDF1 && data->type != ZI_KDF_TYPE_PBKDF2)) {
        return Z_ERR_BAD_TYPE;
    }
    void* block = nullptr;
    // The zeroing matters: it makes password and salt null and both counts 0, the unset marks, and
    // lets the first replaceCopy see an old value of null with length 0.
    rc = zi_mem_alloc_zero(object->mem, sizeof(PbkdfState), &block);
    if (rc != 0) return rc;
    auto* s = static_cast<PbkdfState*>(block);
    s->params = &s->stored;
    s->type = data->type;
    s->digest = data->digest;
    s->maximumLength = data->maximumLength;
    object->implState = s;
    return 0;
}

[[nodiscard]] int pbkdfDetach(Z_CR* object) {
    PbkdfState* s = stateOf(object);
    // A null state means there is nothing to release, so detaching twice returns 0.
    if (s == nullptr) return 0;
    // The copies go before the state, whose wipe destroys the pointers and lengths needed to
    // release them.
    zi_mem_free_wipe(object->mem, s->stored.password, s->stored.passwordLength);
    zi_mem_free_wipe(object->mem, s->stored.salt, s->stored.saltLength);
    zi_mem_free_wipe(object->mem, s, sizeof *s);
    object->implState = nullptr;
    return 0;
}

}  // namespace

const ZI_CR_KDF_IMPL zi_pbkdf_object = {
    {{1, Z_CR_KIND_KDF}, pbkdfAttach, pbkdfDetach, nullptr, pbkdfGetInfo, pbkdfSetInfo},
    nullptr,
    pbkdfDerive,
    {},
};
