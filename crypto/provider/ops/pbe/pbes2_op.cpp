// The PBES2 (PKCS #5 version 2) cipher object: PBKDF2 with the HMAC its PRF setting names
// derives the key of one of eight CBC ciphers; the caller gives the IV.

#include "pbe_op.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "dispatch/cr_records.h"
#include "provider/kdf/kdf_objects.h"
#include "provider/ops/op_common.h"
#include "z_alg.h"
#include "z_cr.h"

#include <cstdint>
#include <cstring>

namespace {

// Encrypts and decrypts under a password with settings that the state itself keeps: password,
// salt, count, PRF and cipher. The setters check and store them, choosing a cipher creates the
// inner object at once, and the derivation object is built only at init from what is stored by
// then. A cipher must therefore be chosen before its key length, padding or RC2 and RC5 details,
// and a password or salt changed after init has no effect until the next init. The state owns both
// byte buffers and both objects; detach releases them.
struct Pbes2 {
    std::int32_t keyLength;  // bytes; 0: the inner cipher's own
    std::uint32_t passwordLength;
    std::uint8_t* password;
    std::uint32_t saltLength;
    std::uint8_t* salt;
    std::int32_t iterations;
    Z_CR* kdf;
    Z_CR* inner;
    std::int32_t direction;  // -1 until initialised
    std::int32_t prf;
    std::int32_t cipher;
};

// Yields null for an object without state; detach, duplicate, setCipher and zi_pbe_cipher_init
// test for that, while the other users expect attach to have run.
Pbes2* stateOf(const Z_CR* object) { return static_cast<Pbes2*>(object->implState); }

// Notes a reason under the settings place and returns `code`, so a setter can refuse in one
// statement.
[[nodiscard]] int refuse(Z_CR* object, std::int32_t reason, int code) {
    return zi_op_fail(object, reason, ZI_PBE_PLACE_PBES2_SETTINGS, code);
}

// The PBKDF2 of each PRF.
std::int32_t pbkdf2Of(std::int32_t prf) {
    switch (prf) {
    case Z_ALG_HMAC_SHA1: return Z_ALG_PBKDF2_HMAC_SHA1;
    case Z_ALG_HMAC_SHA224: return Z_ALG_PBKDF2_HMAC_SHA224;
    case Z_ALG_HMAC_SHA256: return Z_ALG_PBKDF2_HMAC_SHA256;
    case Z_ALG_HMAC_SHA384: return Z_ALG_PBKDF2_HMAC_SHA384;
    case Z_ALG_HMAC_SHA512: return Z_ALG_PBKDF2_HMAC_SHA512;
    default: return 0;
    }
}

// A cipher added here also needs a case in keyLengthFits, or every explicit key length for it will
// be refused.
bool isInnerCipher(std::int32_t cipher) {
    switch (cipher) {
    case Z_ALG_DES_CBC:
    case Z_ALG_RC2_CBC:
    case Z_ALG_DES_EDE3_CBC:
    case Z_ALG_RC2_40_CBC:
    case Z_ALG_RC5_CBC:
    case Z_ALG_AES_128_CBC:
    case Z_ALG_AES_192_CBC:
    case Z_ALG_AES_256_CBC: return true;
    default: return false;
    }
}

// The key lengths each inner cipher takes, in bytes.
bool keyLengthFits(std::int32_t cipher, std::int32_t length) {
    switch (cipher) {
    case Z_ALG_DES_CBC: return length == 8;
    case Z_ALG_RC2_CBC: return length >= 1 && length <= 128;
    case Z_ALG_DES_EDE3_CBC:
    case Z_ALG_AES_192_CBC: return length == 24;
    case Z_ALG_RC2_40_CBC: return length == 5;
    case Z_ALG_RC5_CBC: return length >= 1 && length <= 256;
    case Z_ALG_AES_128_CBC: return length == 16;
    case Z_ALG_AES_256_CBC: return length == 32;
    default: return false;
    }
}

// Clears pointer and length together, so a repeated call does nothing and the length never
// describes a freed block.
void releaseBytes(Z_CR* object, std::uint8_t** bytes, std::uint32_t* length) {
    if (*bytes != nullptr) zi_mem_free_wipe(object->mem, *bytes, *length);
    *bytes = nullptr;
    *length = 0;
}

// A copy of `given` in place of the old one, which is wiped.
[[nodiscard]] int replaceBytes(Z_CR* object, std::uint8_t** bytes, std::uint32_t* length, const Z_DATA& given) {
    void* block = nullptr;
    // Allocates before the old bytes are released, so a failed allocation leaves the old setting
    // intact. An empty value still gets a block of 1 byte: the pointer is then non-null, which is
    // how duplicate tells an empty salt from one never set.
    if (zi_mem_alloc(object->mem, given.length > 0 ? given.length : 1, &block) != 0) return Z_ERR_ALLOC_FAILURE;
    // Copying must come before the release, because `given` may point at the very buffer being
    // replaced, such as one obtained through getInfo. The length test keeps memcpy away from a
    // null pointer when an empty salt is given.
    if (given.length != 0) std::memcpy(block, given.data, given.length);
    releaseBytes(object, bytes, length);
    *bytes = static_cast<std::uint8_t*>(block);
    *length = given.length;
    return 0;
}

[[nodiscard]] int detach(Z_CR* object) {
    Pbes2* s = stateOf(object);
    if (s == nullptr) return 0;
    releaseBytes(object, &s->password, &s->passwordLength);
    releaseBytes(object, &s->salt, &s->saltLength);
    Z_CR_free(s->kdf);
    Z_CR_free(s->inner);
    zi_op_state_free(object, sizeof(Pbes2));
    return 0;
}

// Creates neither inner object; those wait for setCipher and zi_pbe_cipher_init. All fields but
// direction are used as if they started at zero, for example keyLength 0 for "not set", so the
// block has to come zeroed.
[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM*) {
    void* block = nullptr;
    if (zi_op_state_new(object, sizeof(Pbes2), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    stateOf(object)->direction = -1;
    return 0;
}

// An empty password is refused, unlike an empty salt, which setSalt accepts even with a null data
// pointer.
[[nodiscard]] int setPassword(Z_CR* object, Pbes2* s, const Z_DATA* given) {
    if (given == nullptr || given->data == nullptr) return Z_ERR_NULL_ARG;
    if (given->length == 0) {
        return zi_op_fail(object, ZI_PBE_REASON_EMPTY_PASSWORD, ZI_PBE_PLACE_PBES2_SETTINGS, Z_ERR_BAD_VALUE);
    }
    return replaceBytes(object, &s->password, &s->passwordLength, *given);
}

[[nodiscard]] int setSalt(Z_CR* object, Pbes2* s, const Z_DATA* given) {
    if (given == nullptr || (given->data == nullptr && given->length != 0)) {
        return refuse(object, ZI_PBE_REASON_NULL_SALT, Z_ERR_NULL_ARG);
    }
    return replaceBytes(object, &s->salt, &s->saltLength, *given);
}

// A count of 0 derives nothing; a negative one would run for billions of rounds.
[[nodiscard]] int setIterations(Z_CR* object, Pbes2* s, std::int32_t count) {
    if (count <= 0) return refuse(object, ZI_PBE_REASON_ZERO_COUNT, Z_ERR_BAD_VALUE);
    s->iterations = count;
    return 0;
}

[[nodiscard]] int setPrf(Z_CR* object, Pbes2* s, std::int32_t prf) {
    if (pbkdf2Of(prf) == 0) return refuse(object, ZI_PBE_REASON_BAD_ID, Z_ERR_BAD_VALUE);
    s->prf = prf;
    return 0;
}

// Creates the new inner cipher before freeing the old, so an unknown id or a failed creation keeps
// the previous cipher usable. Settings held by the old inner object, such as padding or RC2 bits,
// go away with it and must be given again.
[[nodiscard]] int setCipher(Z_CR* object, Pbes2* s, std::int32_t cipher) {
    if (s == nullptr) return refuse(object, ZI_PBE_REASON_NO_STATE, Z_ERR_FAILED);
    if (!isInnerCipher(cipher)) return refuse(object, ZI_PBE_REASON_BAD_ID, Z_ERR_BAD_VALUE);
    Z_CR* inner = nullptr;
    int rc = Z_CR_new_mem(object->ctx, object->mem, Z_CR_KIND_CIPHER, cipher, 0, &inner);
    if (rc != 0) return refuse(object, ZI_PBE_REASON_CIPHER_CREATE, rc);
    Z_CR_free(s->inner);
    s->inner = inner;
    s->cipher = cipher;
    return 0;
}

[[nodiscard]] int setKeyLength(Z_CR* object, Pbes2* s, std::int32_t length) {
    if (s->inner == nullptr) return refuse(object, ZI_PBE_REASON_NO_CIPHER, Z_ERR_FAILED);
    // Checked against the chosen cipher before the inner object sees it: for Z_ALG_AES_128_CBC a
    // length of 16 passes and 24 is refused.
    if (!keyLengthFits(s->cipher, length)) return refuse(object, ZI_PBE_REASON_KEY_LENGTH, Z_ERR_BAD_VALUE);
    int rc = Z_CR_set_info(s->inner, ZI_PBE_SET_KEY_LENGTH, &length);
    if (rc != 0) {
        zi_pbe_forward_error(object, s->inner, ZI_PBE_PLACE_PBES2_SETTINGS);
        return rc;
    }
    // Stored only after the inner cipher has accepted it, so the length derived at init agrees
    // with the one the inner cipher was given.
    s->keyLength = length;
    return 0;
}

// The RC2 and RC5 settings: for their own cipher only, within their ranges.
[[nodiscard]] int setCipherDetail(Z_CR* object, Pbes2* s, std::int32_t id, std::int32_t value) {
    if (s->inner == nullptr) return refuse(object, ZI_PBE_REASON_NO_CIPHER, Z_ERR_FAILED);
    bool inRange = false;
    std::int32_t rangeReason = 0;
    if (id == ZI_PBE_SET_RC2_BITS) {
        if (s->cipher != Z_ALG_RC2_CBC) return refuse(object, ZI_PBE_REASON_NOT_RC2, Z_ERR_NOT_SUPPORTED);
        // The unit is bits here, whereas key lengths are in bytes: the upper limit of 1024 equals
        // the 128 bytes that keyLengthFits allows for RC2.
        inRange = value >= 1 && value <= 1024;
        rangeReason = ZI_PBE_REASON_RC2_BITS;
    } else {
        if (s->cipher != Z_ALG_RC5_CBC) return refuse(object, ZI_PBE_REASON_NOT_RC5, Z_ERR_NOT_SUPPORTED);
        switch (id) {
        case ZI_PBE_SET_RC5_BLOCK:
            inRange = value == 8 || value == 16;
            rangeReason = ZI_PBE_REASON_RC5_BLOCK;
            break;
        case ZI_PBE_SET_RC5_ROUNDS:
            inRange = value == 8 || value == 12 || value == 16 || value == 255;
            rangeReason = ZI_PBE_REASON_RC5_ROUNDS;
            break;
        // Reached for ZI_PBE_SET_RC5_WORD alone, as setInfo sends no other id here. A further RC5
        // setting would need its own case, or it would be held to the word sizes.
        default:
            inRange = value == 64 || value == 128;
            rangeReason = ZI_PBE_REASON_RC5_WORD;
            break;
        }
    }
    if (!inRange) return refuse(object, rangeReason, Z_ERR_BAD_VALUE);
    // The inner cipher decides what it can run: RC5 refuses more rounds than it has.
    int rc = Z_CR_set_info(s->inner, id, &value);
    if (rc != 0) zi_pbe_forward_error(object, s->inner, ZI_PBE_PLACE_PBES2_SETTINGS);
    return rc;
}

// Applies the settings one by one and stops at the first refusal; those already applied stay. The
// key length is not part of the parameters and is set separately, after the cipher exists.
[[nodiscard]] int setAll(Z_CR* object, Pbes2* s, const ZI_CR_PBE_PARAMS* params) {
    if (params == nullptr) return Z_ERR_NULL_ARG;
    int rc = setPassword(object, s, &params->password);
    if (rc == 0) rc = setSalt(object, s, &params->salt);
    if (rc == 0) rc = setIterations(object, s, params->iterations);
    if (rc == 0) rc = setPrf(object, s, params->prf);
    if (rc == 0) rc = setCipher(object, s, params->innerCipher);
    return rc;
}

[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) {
    Pbes2* s = stateOf(object);
    std::int32_t number = 0;
    // Two passes: the ids here take a structure or are handed on with their pointer untouched. The
    // rest carry an integer and are handled after it has been read, so a new id that takes a
    // structure belongs in this first switch.
    switch (id) {
    case ZI_PBE_SET_PASSWORD: return setPassword(object, s, static_cast<const Z_DATA*>(value));
    case ZI_PBE_SET_SALT: return setSalt(object, s, static_cast<const Z_DATA*>(value));
    case ZI_PBE_SET_ALL: return setAll(object, s, static_cast<const ZI_CR_PBE_PARAMS*>(value));
    case ZI_PBE_SET_BUFFERING:
    case ZI_PBE_SET_PADDING_TYPE:
        if (s->inner == nullptr) return Z_ERR_FAILED;
        return Z_CR_set_info(s->inner, id, value);
    default: break;
    }
    // Runs before the id is known to be supported, so an unreadable value gives this error even
    // for an unknown id.
    if (int rc = zi_op_read_int(value, &number)) return rc;
    switch (id) {
    case ZI_PBE_SET_KEY_LENGTH:
    case ZI_PBE_SET_KDF_KEY_LENGTH: return setKeyLength(object, s, number);
    case ZI_PBE_SET_ITERATIONS: return setIterations(object, s, number);
    case ZI_PBE_SET_CIPHER: return setCipher(object, s, number);
    case ZI_PBE_SET_PRF: return setPrf(object, s, number);
    case ZI_PBE_SET_RC2_BITS:
    case ZI_PBE_SET_RC5_BLOCK:
    case ZI_PBE_SET_RC5_ROUNDS:
    case ZI_PBE_SET_RC5_WORD: return setCipherDetail(object, s, id, number);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    Pbes2* s = stateOf(object);
    switch (id) {
    case ZI_PBE_SET_KEY_LENGTH:
    case ZI_PBE_SET_KDF_KEY_LENGTH:
        // An explicit length wins. Without one, the inner cipher's own length is reported, and 0
        // while no cipher has been chosen.
        if (s->keyLength != 0 || s->inner == nullptr) return zi_op_give_int(out, s->keyLength);
        return Z_CR_get_info(s->inner, ZI_PBE_SET_KEY_LENGTH, out);
    // Hands out the state's own buffer, not a copy: the pointer is valid only until the password
    // is replaced or the object detached. The salt and the combined form below behave the same
    // way.
    case ZI_PBE_SET_PASSWORD: *static_cast<Z_DATA*>(out) = {s->passwordLength, s->password}; return 0;
    case ZI_PBE_SET_SALT: *static_cast<Z_DATA*>(out) = {s->saltLength, s->salt}; return 0;
    case ZI_PBE_SET_ITERATIONS: return zi_op_give_int(out, s->iterations);
    case ZI_PBE_SET_ALL:
        *static_cast<ZI_CR_PBE_PARAMS*>(out) = {{s->passwordLength, s->password}, {s->saltLength, s->salt},
                                                s->iterations, s->prf, s->cipher};
        return 0;
    case ZI_PBE_SET_CIPHER: return zi_op_give_int(out, s->cipher);
    case ZI_PBE_SET_PRF: return zi_op_give_int(out, s->prf);
    case ZI_PBE_SET_RC2_BITS:
    case ZI_PBE_SET_RC5_BLOCK:
    case ZI_PBE_SET_RC5_ROUNDS:
    case ZI_PBE_SET_RC5_WORD:
    case ZI_PBE_SET_BUFFERING:
    case ZI_PBE_SET_PADDING_TYPE:
        if (s->inner == nullptr) return Z_ERR_FAILED;
        return Z_CR_get_info(s->inner, id, out);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// A new key-derivation object of `algorithm` with the state's parameters.
[[nodiscard]] int makeKdf(Z_CR* object, const Pbes2* s, std::int32_t algorithm, std::uint32_t keyLength, Z_CR** out) {
    int rc = Z_CR_new_mem(object->ctx, object->mem, Z_CR_KIND_KDF, algorithm, 0, out);
    if (rc != 0) return rc;
    ZI_PBKDF_PARAMS params{s->passwordLength, s->password, s->saltLength, s->salt,
                           static_cast<std::uint32_t>(s->iterations), keyLength};
    rc = Z_CR_set_info(*out, ZI_PBE_SET_KDF_PARAMS, &params);
    if (rc != 0) {
        zi_pbe_forward_error(object, *out, ZI_PBE_PLACE_PBES2_INIT);
        Z_CR_free(*out);
        *out = nullptr;
    }
    return rc;
}

[[nodiscard]] int duplicate(Z_CR* source, Z_CR* target) {
    Pbes2* from = stateOf(source);
    Pbes2* to = stateOf(target);
    if (from == nullptr || to == nullptr) return Z_ERR_INIT_NOT_CALLED;
    // Null means never set, and the target then keeps what it has.
    if (from->password != nullptr) {
        int rc = replaceBytes(target, &to->password, &to->passwordLength, {from->passwordLength, from->password});
        if (rc != 0) return rc;
    }
    if (from->salt != nullptr) {
        int rc = replaceBytes(target, &to->salt, &to->saltLength, {from->saltLength, from->salt});
        if (rc != 0) return rc;
    }
    to->iterations = from->iterations;
    to->prf = from->prf;
    to->cipher = from->cipher;
    to->keyLength = from->keyLength;
    // A derivation object exists only once init has got as far as building one. It is rebuilt
    // rather than copied, with the source's algorithm and length but the target's own password,
    // salt and count, which is why those are copied first.
    if (from->kdf != nullptr) {
        std::int32_t algorithm = 0;
        std::int32_t length = 0;
        Z_CR* kdf = nullptr;
        int rc = Z_CR_get_info(from->kdf, Z_CR_INFO_ALGORITHM, &algorithm);
        if (rc == 0) rc = Z_CR_get_info(from->kdf, ZI_PBE_SET_KDF_KEY_LENGTH, &length);
        if (rc == 0) rc = makeKdf(target, to, algorithm, static_cast<std::uint32_t>(length), &kdf);
        if (rc != 0) return rc;
        // Reached only with a complete replacement in hand; on any earlier failure the target
        // keeps its old derivation object.
        Z_CR_free(to->kdf);
        to->kdf = kdf;
    }
    Z_CR* inner = nullptr;
    int rc = zi_pbe_copy_inner(from->inner, &inner);
    if (rc != 0) return rc;
    // The inner cipher and direction change last, together, so that direction describes the inner
    // cipher now held.
    Z_CR_free(to->inner);
    to->inner = inner;
    to->direction = from->direction;
    return 0;
}

}  // namespace

// Derives the key from the stored settings and keys the inner cipher with it and the caller's IV.
// For Z_ALG_AES_256_CBC with Z_ALG_HMAC_SHA256 and no explicit length, the inner cipher reports
// 32, Z_ALG_PBKDF2_HMAC_SHA256 is created for 32 bytes, and all 32 become the key. A key object
// must not be passed, since the password supplies the key.
int zi_pbe_cipher_init(Z_CR* object, Z_SKEY* key, const void* iv, std::int32_t direction) {
    if (key != nullptr) return Z_ERR_BAD_VALUE;
    Pbes2* s = object != nullptr ? stateOf(object) : nullptr;
    if (s == nullptr || s->inner == nullptr) return Z_ERR_FAILED;
    std::int32_t keyLength = s->keyLength;
    if (keyLength == 0) {
        int rc = Z_CR_get_info(s->inner, ZI_PBE_SET_KEY_LENGTH, &keyLength);
        if (rc != 0) return rc;
    }
    // The value is cast to unsigned further down, where a negative length would turn into a huge
    // allocation.
    if (keyLength <= 0) return Z_ERR_BAD_LENGTH;
    const std::int32_t algorithm = pbkdf2Of(s->prf);
    if (algorithm == 0) return Z_ERR_BAD_VALUE;

    // Each init builds a new derivation object, so settings changed since the last one take
    // effect. The pointer is cleared at once, because a failure in makeKdf would otherwise leave a
    // freed object for detach to free again.
    Z_CR_free(s->kdf);
    s->kdf = nullptr;
    int rc = makeKdf(object, s, algorithm, static_cast<std::uint32_t>(keyLength), &s->kdf);
    if (rc != 0) {
        zi_op_note(object, ZI_PBE_REASON_KDF_CREATE, ZI_PBE_PLACE_PBES2_INIT);
        return rc;
    }
    // Marked as secret and local to this call; the inner cipher receives the key through the key
    // object made in zi_pbe_key_inner.
    ZiMemBlock derived(object->mem, ZiMemBlock::Contents::Secret);
    if (derived.allocate(static_cast<std::uint32_t>(keyLength)) != ZI_ST_OK) return Z_ERR_ALLOC_FAILURE;
    rc = Z_CR_derive_key(s->kdf, derived.get<std::uint8_t>());
    if (rc != 0) {
        zi_pbe_forward_error(object, s->kdf, ZI_PBE_PLACE_PBES2_INIT);
        return rc;
    }
    rc = zi_pbe_key_inner(object, s->inner, derived.get<std::uint8_t>(), static_cast<std::uint32_t>(keyLength), iv,
                          direction, ZI_PBE_PLACE_PBES2_INIT);
    // Any direction other than 1 is stored as 0, matching the choice zi_pbe_key_inner makes. A
    // failure leaves the earlier value.
    if (rc == 0) s->direction = direction == 1 ? 1 : 0;
    return rc;
}

// The init slot is the one function here outside the unnamed namespace, so it can also be called
// by name; that is why it tests `object` for null while the other slots do not.
const ZI_CR_CIPHER_IMPL zi_pbes2_op_impl = {
    {{1, Z_CR_KIND_CIPHER}, attach, detach, duplicate, getInfo, setInfo},
    zi_pbe_cipher_init,
    ZiPbeDataSlots<Pbes2>::oneShot,
    ZiPbeDataSlots<Pbes2>::update,
    ZiPbeDataSlots<Pbes2>::final,
};
