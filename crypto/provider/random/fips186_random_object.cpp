// RANDOM_FIPS186: the FIPS 186-2 SHA-1 generator under the lock layer; RANDOM_FIPS186_MODQ
// puts the modulus layer between them, so that with a modulus set each value drawn is a number
// below it. Bytes seeded into the object first complete its key (XKEY, 40 bytes unless set
// otherwise); later bytes are XSEED. With automatic entropy on, a request first tops the key
// up from the entropy object; a request before the key is complete is refused.

#include "asn1/item.h"
#include "base/lock.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "provider/ops/op_common.h"
#include "provider/random/random_objects.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_data.h"

#include <algorithm>
#include <cstring>

namespace {

// Runs a keyed generator whose key is gathered from the caller, from the entropy object or from
// both. Seeding, top-ups and generate meet in the state's key buffer: keyCount says how much is
// filled, seedLength how much is needed, and generate refuses to run while the first is below the
// second. Key bytes are added by keyMaterial and dropped by forgetKey, with keyLock held. Settings
// enter at the top of the generator stack, and a changed test setting is recorded for reading back
// once the stack has accepted it.
constexpr ZI_RAND_METHOD_FN kStack[] = {zi_rand_fips186_method, zi_rand_lock_method, nullptr};
constexpr ZI_RAND_METHOD_FN kStackModQ[] = {zi_rand_fips186_method, zi_rand_modulus_method, zi_rand_lock_method,
                                            nullptr};
// The modulus setting and the argument the modulus layer takes it with.
constexpr std::int32_t kModulusId = 49012;
constexpr std::int32_t kModulusArgument = 32776;
constexpr std::uint32_t kMinSeed = 20;
// Also sizes the buffer in addEntropy and bounds what keyMaterial copies into the state's key
// array, so raising it means checking that array too.
constexpr std::uint32_t kMaxSeed = 64;
constexpr std::uint32_t kDefaultSeed = 40;
constexpr std::uint32_t kEntropyKeyBytes = 40;
constexpr std::int32_t kFastEntropy = 1;

[[nodiscard]] int toTop(ZI_RANDOM_STATE* s, std::int32_t id, std::int32_t argument, void* value) {
    return zi_err_map_status(zi_rand_ctx_set_info(s->top, id, argument, value));
}

// Appends to the key until it is complete, installing the whole key each time; the rest is
// XSEED. The caller holds the object's lock.
[[nodiscard]] int keyMaterial(ZI_RANDOM_STATE* s, const std::uint8_t* data, std::uint32_t length) {
    // With 40 bytes needed and 30 held, a call with 25 takes 10 to complete the key and leaves 15
    // for XSEED. A call with 5 installs a 35-byte key and leaves nothing to seed.
    if (s->keyCount < s->seedLength && length != 0) {
        const std::uint32_t take = std::min(length, s->seedLength - s->keyCount);
        std::memcpy(s->key + s->keyCount, data, take);
        s->keyCount += take;
        data += take;
        length -= take;
        Z_DATA key{s->keyCount, s->key};
        if (int rc = toTop(s, ZI_RAND_FIPS186, ZI_RAND_SUB_K, &key)) return rc;
    }
    if (length == 0) return 0;
    return zi_err_map_status(zi_rand_ctx_seed(s->top, data, length));
}

// Tops the key up with `count` bytes of entropy of `mode` (0: the bytes still missing).
[[nodiscard]] int addEntropy(Z_CR* object, ZI_RANDOM_STATE* s, std::int32_t mode, std::uint32_t count) {
    // Reports success with nothing added; if the key is still incomplete, fipsGenerate refuses the
    // request.
    if (s->flags & ZI_RANDOM_FLAG_NO_TOP_UP) return 0;
    if (count == 0) {
        // keyCount is clipped first so that the unsigned subtraction cannot wrap. With 12 of 40
        // bytes held, count becomes 28; with a full key it is 0 and no entropy is fetched.
        count = s->seedLength - std::min(s->keyCount, s->seedLength);
        if (count == 0) return 0;
    }
    // Keeps the request within the 64-byte buffer below.
    if (count > kMaxSeed) return Z_ERR_BAD_VALUE;
    if (int rc = zi_cr_random_ensure_entropy(object, s)) return rc;
    std::uint8_t bytes[kMaxSeed];
    std::uint32_t got = 0;
    int rc = Z_CR_random_get_entropy(s->entropy, count, mode, bytes, &got);
    // Uses the smaller of what was asked for and what was delivered. A short delivery is no error
    // here; the key just stays incomplete.
    if (rc == 0) rc = keyMaterial(s, bytes, std::min(got, count));
    // Reached after success and failure alike, so the key bytes do not stay behind on the stack.
    zi_mem_wipe(bytes, sizeof bytes);
    return rc;
}

// Holds the lock over counting, fetching and appending. Otherwise two threads could both see 28
// bytes missing and both fetch them, and the second lot would go in as XSEED.
[[nodiscard]] int lockedAddEntropy(Z_CR* object, ZI_RANDOM_STATE* s, std::int32_t mode, std::uint32_t count) {
    ZiLockGuard held(s->keyLock);
    return addEntropy(object, s, mode, count);
}

// Resets the object's copy alone; the generator is not told. The zero keyCount is what blocks
// requests until new key material arrives.
void forgetKey(ZI_RANDOM_STATE* s) {
    zi_mem_wipe(s->key, sizeof s->key);
    s->keyCount = 0;
}

bool modQ(const Z_RES_ITEM* item) { return item != nullptr && item->subtype == Z_ALG_RANDOM_FIPS186_MODQ; }

[[nodiscard]] int fipsAttach(Z_CR* object, const Z_RES_ITEM* item) {
    ZI_RANDOM_STATE* s = nullptr;
    int rc = zi_random_state_new(object, &s);
    if (rc != 0) return rc;
    rc = zi_cr_random_stack_init(object, s, modQ(item) ? kStackModQ : kStack);
    if (rc == 0) rc = zi_rand_set_digest_alg(object, s, Z_ALG_SHA1, ZI_RAND_FIPS186, ZI_RAND_SUB_DIGEST);
    // Without its lock the key would be used by two threads at once: no lock, no object.
    if (rc == 0 && object->sync != nullptr) rc = zi_lockset_new_lock(object->sync, object->mem, &s->keyLock);
    if (rc != 0) {
        zi_random_state_free(object, s);
        return rc;
    }
    // Automatic entropy is on from the start, so a request on an unseeded object fetches the 40
    // key bytes itself.
    s->flags = ZI_RANDOM_FLAG_AUTO_ENTROPY;
    s->seedLength = kDefaultSeed;
    s->keyCheck = 1;
    s->continuousTest = 1;
    return 0;
}

[[nodiscard]] int fipsSeed(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    ZI_RANDOM_STATE* s = zi_random_state_of(object);
    // Length 0 is accepted with any pointer and changes nothing.
    if (length != 0 && data == nullptr) return Z_ERR_NULL_ARG;
    ZiLockGuard held(s->keyLock);
    return keyMaterial(s, data, length);
}

[[nodiscard]] int fipsGenerate(Z_CR* object, std::uint32_t length, std::int32_t flags, std::uint8_t* buffer,
                               std::uint32_t* written) {
    ZI_RANDOM_STATE* s = zi_random_state_of(object);
    if (written != nullptr) *written = 0;
    if (s->flags & ZI_RANDOM_FLAG_AUTO_ENTROPY) {
        // Count 0 asks for the bytes still missing, so with a complete key this takes the lock but
        // no entropy.
        if (int rc = lockedAddEntropy(object, s, kFastEntropy, 0)) return rc;
    }
    // A key can still be short here when automatic entropy is off, top-ups are disabled, or the
    // entropy object delivered too little.
    if (s->keyCount < s->seedLength) return Z_ERR_FAILED;
    return zi_cr_random_generate(object, length, flags, buffer, written);
}

[[nodiscard]] int fipsSetInfo(Z_CR* object, std::int32_t id, void* value) {
    ZI_RANDOM_STATE* s = zi_random_state_of(object);
    std::int32_t n = 0;
    switch (id) {
    case ZI_RANDOM_NO_TOP_UP:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (n != 0) s->flags |= ZI_RANDOM_FLAG_NO_TOP_UP;
        else s->flags &= ~ZI_RANDOM_FLAG_NO_TOP_UP;
        return 0;
    case ZI_RANDOM_ENTROPY_SEED:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (n != 1 && n != 2) return Z_ERR_BAD_VALUE;
        // Asks for 40 bytes whatever the key holds. On a full key they become XSEED; on an empty
        // key of length 20 the first 20 fill it and the other 20 are XSEED.
        return lockedAddEntropy(object, s, n, kEntropyKeyBytes);
    case ZI_RANDOM_SEED_LENGTH: {
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (n < static_cast<std::int32_t>(kMinSeed) || n > static_cast<std::int32_t>(kMaxSeed)) return Z_ERR_BAD_VALUE;
        ZiLockGuard held(s->keyLock);
        // The stack has to accept the new length first; if it refuses, the object keeps its key
        // and length. After a change the key is gathered anew, because the old one was made for
        // another length.
        int rc = toTop(s, ZI_RAND_SET_BLOCK_LENGTH, n, nullptr);
        if (rc == 0) {
            forgetKey(s);
            s->seedLength = static_cast<std::uint32_t>(n);
        }
        return rc;
    }
    case ZI_RANDOM_AUTO_ENTROPY:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (n == 0) {
            s->flags &= ~ZI_RANDOM_FLAG_AUTO_ENTROPY;
            return 0;
        }
        // Set before the top-up, so if the top-up fails the next request tries again.
        s->flags |= ZI_RANDOM_FLAG_AUTO_ENTROPY;
        return lockedAddEntropy(object, s, kFastEntropy, 0);
    case ZI_RANDOM_KEY_CHECK: {
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (n < 0 || n > 2) return Z_ERR_BAD_VALUE;
        int rc = toTop(s, ZI_RAND_SET_KEY_CHECK, n, nullptr);
        // Recorded after the stack has accepted it, so fipsGetInfo does not report a refused
        // value.
        if (rc == 0) s->keyCheck = n;
        return rc;
    }
    case ZI_RANDOM_CONTINUOUS_TEST: {
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (n < 0 || n > 2) return Z_ERR_BAD_VALUE;
        int rc = toTop(s, ZI_RAND_SET_TEST, n, nullptr);
        if (rc == 0) s->continuousTest = n;
        return rc;
    }
    case ZI_RANDOM_RESTART_KEY: {
        ZiLockGuard held(s->keyLock);
        // With automatic entropy on and top-ups allowed, the next request fetches a whole new key
        // of seedLength bytes.
        forgetKey(s);
        return 0;
    }
    case kModulusId: {
        // The plain stack has no modulus layer to take this setting.
        if (!modQ(object->implItem)) return Z_ERR_NOT_SUPPORTED;
        const auto* modulus = static_cast<const Z_DATA*>(value);
        if (modulus == nullptr) return Z_ERR_NULL_ARG;
        // The length is stored in a signed 32-bit field below, where a larger value would turn
        // negative. An empty modulus passes this check and is left to the layer to judge.
        if (modulus->length > 0x7FFFFFFFu || (modulus->length != 0 && modulus->data == nullptr)) return Z_ERR_BAD_VALUE;
        Z_ITEM item{};
        item.data = modulus->data;
        item.length = static_cast<std::int32_t>(modulus->length);
        ZiLockGuard held(s->keyLock);
        return toTop(s, ZI_RAND_SET_MODULUS, kModulusArgument, &item);
    }
    default: return zi_cr_random_common_set(object, id, value);
    }
}

[[nodiscard]] int fipsGetInfo(Z_CR* object, std::int32_t id, void* out) {
    ZI_RANDOM_STATE* s = zi_random_state_of(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_RANDOM_KEY_CHECK: *static_cast<std::int32_t*>(out) = s->keyCheck; return 0;
    case ZI_RANDOM_CONTINUOUS_TEST: *static_cast<std::int32_t*>(out) = s->continuousTest; return 0;
    case ZI_RANDOM_NAME:
        if (modQ(object->implItem)) {
            *static_cast<const char**>(out) = "FIPS 186-2 SHA-1 Random With Modulus";
            return 0;
        }
        return zi_cr_random_common_get(object, id, out);
    default: return zi_cr_random_common_get(object, id, out);
    }
}

}  // namespace

const ZI_CR_RANDOM_IMPL zi_fips186_random_object = {
    {{1, Z_CR_KIND_RANDOM}, fipsAttach, zi_cr_random_detach, nullptr, fipsGetInfo, fipsSetInfo},
    fipsSeed,
    fipsGenerate,
};
